// Status-register and system instructions: interrupts let in by SR writes,
// STOP giving up the slice, privilege violations, CCR arithmetic, USP, RESET.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

constexpr uint32_t kX = 0x10, kN = 0x08, kZ = 0x04, kV = 0x02, kC = 0x01;

class SystemTest : public CpuFixture {};

// The MOVE lowers the mask from 7 to 0 while level 4 is pending, and the interrupt is taken within
// the same step. The handler addresses read in these tests follow 0x100 + 4 * vector, so vector 8
// gives 0x120 below.
TEST_F(SystemTest, InterruptTakenInsideMoveToSr) {
    program({0x46fc, 0x2000});  // MOVE #0x2000,SR
    cpu_set_irq(4);             // below the mask of 7 when the slice starts
    const int cycles = step();

    EXPECT_EQ(cpu.pc, 0x100u + 4 * 28);  // autovector of level 4
    // The mask field sits in bits 8 to 10, so level 4 is stored as 0x400.
    EXPECT_EQ(cpu.irq_mask, 0x400u);
    // The frame is six bytes, a word of SR under a long return address, pushed from the supervisor
    // stack at 0x8000.
    EXPECT_EQ(cpu.addr_regs[7], 0x8000u - 6);
    EXPECT_EQ(flat_bus::peek16(0x8000 - 6), 0x2000);               // SR as the instruction wrote it
    EXPECT_EQ(flat_bus::peek32(0x8000 - 4), kProgram + 4);          // the next instruction
    // The one step's count covers both the MOVE and the interrupt entry.
    EXPECT_EQ(cycles, 16 + 44);
}

// ORI raises the mask to 7 first, so a level-3 request made afterwards stays pending. The NOP
// runs, the PC reaches kProgram + 6, and no acknowledge cycle is seen.
TEST_F(SystemTest, RaisedMaskMakesALaterLevelWait) {
    set_sr(0x2000);
    program({0x007c, 0x0700, 0x4e71});  // ORI #0x0700,SR ; NOP
    step();
    cpu_set_irq(3);
    step();
    EXPECT_EQ(cpu.pc, kProgram + 6);
    EXPECT_EQ(sr() & 0x0700, 0x0700u);
    EXPECT_TRUE(flat_bus::acknowledged.empty());
}

// Clearing S saves the supervisor A7 (0x8000) to stack_bank[4] and loads the user stack, 0x4000,
// into A7.
TEST_F(SystemTest, MoveToSrLeavingSupervisorSwapsStacks) {
    program({0x46fc, 0x0700});  // MOVE #0x0700,SR
    step();
    EXPECT_EQ(cpu.s_word, 0u);
    EXPECT_EQ(cpu.stack_bank[4], 0x8000u);
    EXPECT_EQ(cpu.addr_regs[7], 0x4000u);
    EXPECT_EQ(cpu.irq_mask, 0x700u);
}

TEST_F(SystemTest, MoveToSrDropsBitsThe68000DoesNotHave) {
    program({0x46fc, 0xffff});
    step();
    EXPECT_EQ(sr(), 0xa71fu);
}

// Every privileged form in user mode: the frame and the vector read are the
// only bus traffic after the opcode; no extension word or operand is read.
TEST_F(SystemTest, PrivilegeViolationComesBeforeAnyFetch) {
    // Each opcode is checked on a freshly set-up fixture, with extension word 0x0010 and a NOP
    // placed after it.
    const struct {
        const char* what;
        uint16_t opcode;
    } cases[] = {
        {"MOVE (d16,A0),SR", 0x46e8}, {"MOVE #imm,SR", 0x46fc}, {"ANDI #,SR", 0x027c},
        {"ORI #,SR", 0x007c},         {"EORI #,SR", 0x0a7c},    {"MOVE A0,USP", 0x4e60},
        {"MOVE USP,A0", 0x4e68},      {"RESET", 0x4e70},        {"STOP #", 0x4e72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_sr(0x0000);  // user mode, A7 = USP 0x4000
        cpu.addr_regs[0] = 0x2222;
        program({c.opcode, 0x0010, 0x4e71});
        const uint32_t user_sr = sr();
        const auto accesses = step_accesses();
        // The frame goes onto the supervisor stack at 0x8000. The long PC of the faulting
        // instruction is written first at 0x7ffc, then the user SR at 0x7ffa, then the vector-8
        // address at 0x20 is read.
        const std::vector<BusAccess> want = {
            {'w', 32, 0x7ffc, kProgram},
            {'w', 16, 0x7ffa, user_sr},
            {'r', 32, 0x20, 0x120},
        };
        EXPECT_EQ(accesses, want);
        EXPECT_EQ(cpu.pc, 0x120u);
        // The bank and A0 are unchanged, which shows that neither MOVE USP form ran before the
        // check. stop_state 0 shows the same for STOP.
        EXPECT_EQ(cpu.stack_bank[0], 0x4000u);
        EXPECT_EQ(cpu.addr_regs[0], 0x2222u);
        EXPECT_EQ(cpu.stop_state, 0u);
        EXPECT_EQ(cycles_left, 1 - 34);
    }
}

// Each form changes only the low five bits, and the 0x27 system byte is left alone. For MOVE
// #0xffea, the low byte 0xea keeps 0x0a, which is N | V. An OR with 0xe0 sets only bits above X,
// so it changes nothing.
TEST_F(SystemTest, CcrArithmetic) {
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t before, after;
    } cases[] = {
        {"ANDI #0xFB,CCR clears only Z", {0x023c, 0x00fb}, 0x1f, kX | kN | kV | kC},
        {"EORI #0x1F,CCR inverts all five", {0x0a3c, 0x001f}, kX | kZ, kN | kV | kC},
        {"ORI #0xE0,CCR changes nothing", {0x003c, 0x00e0}, kZ | kC, kZ | kC},
        {"MOVE #imm,CCR takes the low five bits", {0x44fc, 0xffea}, 0, kN | kV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_sr(0x2700 | c.before);
        program(c.words);
        step();
        EXPECT_EQ(sr(), 0x2700 | c.after);
        EXPECT_EQ(cpu.pc, kProgram + 4);
    }
}

TEST_F(SystemTest, MoveDnToCcr) {
    // Only the low byte 0x15 of D0 is used, and it gives X | Z | C.
    cpu.data_regs[0] = 0x1234ff15;
    program({0x44c0});
    const int cycles = step();
    EXPECT_EQ(sr() & 0x1f, kX | kZ | kC);
    EXPECT_EQ(cycles, 12);
}

// This model lets MOVE from SR run in user mode. It writes 0x0009 (N | C) into the low word and
// keeps the upper word of D0.
TEST_F(SystemTest, MoveFromSrInUserModeReplacesTheLowWordOnly) {
    set_sr(0x0000 | kN | kC);
    cpu.data_regs[0] = 0xabcd1234;
    program({0x40c0});
    step();
    EXPECT_EQ(cpu.data_regs[0], 0xabcd0009u);
}

// The destination is written without a prior read, so the only access is the word write at 0x2ffe.
TEST_F(SystemTest, MoveFromSrToMemoryWritesWithoutReading) {
    cpu.addr_regs[1] = 0x3000;
    program({0x40e1});  // MOVE SR,-(A1)
    const auto accesses = step_accesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0], (BusAccess{'w', 16, 0x2ffe, 0x2700}));
    EXPECT_EQ(cpu.addr_regs[1], 0x2ffeu);
}

// In supervisor mode A7 is the supervisor stack, 0x8000. MOVE A7,USP copies it into the bank, and
// MOVE USP,A1 reads it back from there.
TEST_F(SystemTest, MoveUspUsesTheLiveSupervisorStackForA7) {
    program({0x4e67, 0x4e69});  // MOVE A7,USP ; MOVE USP,A1
    step();
    EXPECT_EQ(cpu.stack_bank[0], 0x8000u);
    step();
    EXPECT_EQ(cpu.addr_regs[1], 0x8000u);
}

// The data registers are given distinct values, so the memcmp would catch any register that RESET
// altered. The SR must stay 0x2700.
TEST_F(SystemTest, ResetInstructionOnlyCostsTime) {
    for (int i = 0; i < 8; ++i) cpu.data_regs[i] = 0x1111u * i;
    program({0x4e70});
    const CpuState before = cpu;
    const int cycles = step();
    EXPECT_EQ(cycles, 132);
    EXPECT_EQ(0, std::memcmp(cpu.regs, before.regs, sizeof cpu.regs));
    EXPECT_EQ(cpu.pc, kProgram + 2);
    EXPECT_EQ(sr(), 0x2700u);
}

// STOP's own charge, seen from the handler: the budget shrinks to the base
// cycles (or its remainder) so the caller's subtraction ends the slice.
TEST_F(SystemTest, StopLeavesTheBaseCyclesOrTheRemainder) {
    // The table gives the rule by example: a budget of 500 becomes 4, budgets of 4 and 3 stay as
    // they are, and -7 becomes -3.
    const struct {
        i32 before, after_handler;
    } cases[] = {{500, 4}, {4, 4}, {3, 3}, {-7, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        SetUp();
        program({0x4e72, 0x2000});
        // The handler is called directly, so the fields a fetch would set are filled by hand, with
        // pc just past the opcode. The handler reads the immediate word, so pc ends at kProgram +
        // 4.
        cpu.opcode = 0x4e72;
        cpu.instr_addr = kProgram;
        cpu.pc = kProgram + 2;
        cycles_left = c.before;
        op_stop_imm();
        EXPECT_EQ(cycles_left, c.after_handler);
        EXPECT_EQ(cpu.stop_state, 1u);
        EXPECT_EQ(cpu.pc, kProgram + 4);
        EXPECT_EQ(sr(), 0x2000u);
    }
}

// The first slice runs STOP and still reports all 500 cycles used, with cycles_left at 0. A later
// slice of 300 makes no bus access and leaves the PC after STOP.
TEST_F(SystemTest, StopEndsTheSliceAndLaterSlicesPassIdle) {
    program({0x4e72, 0x2000, 0x4e71});
    EXPECT_EQ(cpu_run(nullptr, 500, 0), 500);
    EXPECT_EQ(cycles_left, 0);
    flat_bus::log.clear();
    EXPECT_EQ(cpu_run(nullptr, 300, 0), 300);
    EXPECT_TRUE(flat_bus::log.empty());
    EXPECT_EQ(cpu.pc, kProgram + 4);
}

// With a budget of 3, fewer than the 4 base cycles, the run reports 4 and leaves cycles_left at
// -1.
TEST_F(SystemTest, StopWithAShortBudgetOverrunsByOne) {
    program({0x4e72, 0x2000});
    EXPECT_EQ(cpu_run(nullptr, 3, 0), 4);
    EXPECT_EQ(cycles_left, -1);
}

// STOP sets the mask to 0 while level 4 is pending, so it wakes within the same run. The stacked
// PC is the address after STOP.
TEST_F(SystemTest, StopWokenAtOnceByAPendingLevel) {
    program({0x4e72, 0x2000});
    cpu_set_irq(4);
    EXPECT_EQ(cpu_run(nullptr, 500, 0), 500);
    EXPECT_EQ(cpu.stop_state, 0u);
    EXPECT_EQ(cpu.pc, 0x100u + 4 * 28);
    EXPECT_EQ(flat_bus::peek32(0x8000 - 4), kProgram + 4);  // the address after STOP
}

// The processor stays stopped through the first slice. A level raised between slices wakes it
// during the next one.
TEST_F(SystemTest, StoppedProcessorWakesOnALaterInterrupt) {
    program({0x4e72, 0x2000});
    cpu_run(nullptr, 100, 0);
    cpu_set_irq(2);
    cpu_run(nullptr, 100, 0);
    EXPECT_EQ(cpu.stop_state, 0u);
    EXPECT_EQ(flat_bus::peek32(0x8000 - 4), kProgram + 4);
}

}  // namespace
