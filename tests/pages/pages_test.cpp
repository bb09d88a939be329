// The contract every page function keeps, checked on the pages generated for
// the test ROM set: what it does at an address that is not a case, with no
// cycles left, at a page end, on a flow instruction leaving the page, on a
// branch to itself; and what the run loop counts when no page covers pc.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "cpu/cpu.h"
#include "cpu/pc_bitmap.h"
#include "tools/translate/decode.h"
#include "translated/pages.h"

namespace {

// The settling delay at the start of the test ROM's main program:
//   0x40a  move.w #99,d7    (4 bytes)
//   0x40e  dbf d7,0x40e     (a branch to itself)
//   0x412  ...
constexpr uint32_t kMoveToD7 = 0x40a, kSelfDbf = 0x40e, kAfterDbf = 0x412;

class PagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        loaded = board_load_roms(SKV_TESTROM_ZIP);
        if (!loaded) return;
        board_reset();
        if (FILE* f = std::fopen(SKV_TRACE_MAIN, "r")) {
            unsigned a;
            while (std::fscanf(f, "%x", &a) == 1) traced.insert(a);
            std::fclose(f);
        }
    }
    void SetUp() override {
        if (!loaded) GTEST_SKIP() << "no test ROM set";
        ASSERT_TRUE(translated_pages_available);
        board_reset();
        bus_cpu = 0;
        cpu.addr_regs[7] = 0x1c6000;
    }
    static int call_page(uint32_t pc) {
        cpu.pc = pc;
        return page_table_main.entries[pc >> 12]();
    }
    static bool decode(uint32_t a, Instruction& in) {
        return decode_instruction(rom_data.main_program, sizeof rom_data.main_program, a, in);
    }
    static inline bool loaded = false;
    static inline std::set<uint32_t> traced;
};

}  // namespace

TEST_F(PagesTest, TheFixtureInstructionsAreWhereTheTestExpects) {
    Instruction in;
    ASSERT_TRUE(decode(kMoveToD7, in));
    EXPECT_EQ(in.handler, "op_move_w_imm_dn");
    ASSERT_TRUE(decode(kSelfDbf, in));
    EXPECT_EQ(in.handler, "op_dbf_w_dn");
    EXPECT_EQ(in.successors[0], kSelfDbf);
}

TEST_F(PagesTest, AnAddressThatIsNoCaseChangesNothing) {
    CpuState before;
    cycles_left = 500;
    cpu.pc = kMoveToD7 + 2;  // inside the MOVE
    std::memcpy(&before, &cpu, sizeof cpu);
    EXPECT_EQ(call_page(kMoveToD7 + 2), 0);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(cycles_left, 500);
}

TEST_F(PagesTest, EnteredWithNoCyclesLeftItStillRunsOneCase) {
    cycles_left = 0;
    cpu.data_regs[7] = 0x12340000;
    EXPECT_EQ(call_page(kMoveToD7), 1);
    EXPECT_EQ(cpu.data_regs[7], 0x12340063u);
    EXPECT_EQ(cpu.pc, kSelfDbf) << "exactly one case ran";
    EXPECT_EQ(cpu.instr_addr, kMoveToD7);
    EXPECT_EQ(cycles_left, -8);
}

TEST_F(PagesTest, ABranchToItselfLoopsInsideThePage) {
    cpu.data_regs[7] = 3;
    cycles_left = 35;  // three taken passes of 10, then the expiry's 14
    EXPECT_EQ(call_page(kSelfDbf), 1);
    EXPECT_EQ(cpu.data_regs[7] & 0xffff, 0xffffu);
    EXPECT_EQ(cpu.pc, kAfterDbf);
    EXPECT_EQ(cycles_left, 35 - 3 * 10 - 14);
}

TEST_F(PagesTest, FlowToAnotherPageReturnsWithPcThere) {
    // An unconditional call or jump whose static target lies in another page.
    for (uint32_t a : traced) {
        Instruction in;
        if (!decode(a, in) || !in.flow) continue;
        const bool unconditional = in.handler.rfind("op_bsr", 0) == 0 || in.handler == "op_jsr_absl" ||
                                   in.handler == "op_jmp_absl" || in.handler.rfind("op_bra", 0) == 0;
        if (!unconditional || (in.successors[0] >> 12) == (a >> 12)) continue;
        cycles_left = 1000;
        EXPECT_EQ(call_page(a), 1) << std::hex << a;
        EXPECT_EQ(cpu.pc, in.successors[0]) << std::hex << a;
        EXPECT_GT(cycles_left, 0) << "it returned for the page, not for the cycles";
        return;
    }
    GTEST_SKIP() << "the test ROM has no call across pages";
}

TEST_F(PagesTest, APageEndReturnsWithCyclesLeft) {
    for (uint32_t a : traced) {
        Instruction in;
        if (a >= 0x80000 || !decode(a, in) || in.flow) continue;
        const uint32_t next = a + in.length;
        if ((next >> 12) == (a >> 12) && traced.count(next)) continue;  // chains on
        cycles_left = 1000;
        cpu.addr_regs[0] = cpu.addr_regs[1] = cpu.addr_regs[2] = 0x1c5000;  // keep memory operands in RAM
        EXPECT_EQ(call_page(a), 1) << std::hex << a;
        EXPECT_EQ(cpu.pc, next) << std::hex << a;
        EXPECT_EQ(cycles_left, 1000 - in.charge) << std::hex << a;
        return;
    }
    GTEST_SKIP() << "no page end in the test ROM's trace";
}

TEST_F(PagesTest, AddressesNoPageCoversAreInterpretedAndCountedOnce) {
    // NOP, NOP, BRA to itself in work RAM, far beyond the last page.
    const uint16_t words[] = {0x4e71, 0x4e71, 0x60fe};
    for (int i = 0; i < 3; ++i) machine_state.work_ram[(0x7000 >> 1) + i] = words[i];
    cpu_forget_pc_bitmaps();
    cpu.pc = 0x1c7000;
    cpu.pending_reset_cycles = 0;
    cpu_run(&page_table_main, 40, 0);
    EXPECT_EQ(missing_pc_count(0), 3u);
    cpu.pc = 0x1c7000;
    cpu_run(&page_table_main, 40, 0);
    EXPECT_EQ(missing_pc_count(0), 3u) << "the same addresses are counted once";
    cpu_forget_pc_bitmaps();
}
