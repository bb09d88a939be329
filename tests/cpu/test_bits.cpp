// BTST, BCHG, BCLR, BSET and TAS: bit numbers modulo 32 on registers and 8 in
// memory, one read and one write per memory operand (also when nothing
// changes), the byte rows on A7, and TAS's flags.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

class Bits : public CpuFixture {};

TEST_F(Bits, RegisterOperandsTakeTheBitNumberModulo32) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1;
        uint32_t d0_after;
        bool z;
        int cycles;
    };
    const Case cases[] = {
        {"BTST D1,D0 with 33 tests bit 1", {0x0300}, 0x00000002, 33, 0x00000002, false, 6},
        {"BTST D1,D0 with 31", {0x0300}, 0x7fffffff, 31, 0x7fffffff, true, 6},
        {"BCHG #0x81,D0 flips bit 1", {0x0840, 0x0081}, 0xf0000000, 0, 0xf0000002, true, 12},
        {"BCHG #0x7f81,D0: the upper byte is ignored", {0x0840, 0x7f81}, 0xf0000002, 0, 0xf0000000, false, 12},
        {"BSET D1,D0 with 63", {0x03c0}, 0, 63, 0x80000000, true, 8},
        {"BCLR D1,D0 with 16", {0x0380}, 0xffffffff, 16, 0xfffeffff, false, 10},
        {"BCLR #5,D0 already clear", {0x0880, 0x0005}, 0x00000000, 0, 0x00000000, true, 14},
        {"BSET #31,D0", {0x08c0, 0x001f}, 0x00000001, 0, 0x80000001, true, 12},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        set_sr(0x2700 | 0x1b);  // X N V C set: none of them may change
        program(c.words);
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.data_regs[0], c.d0_after) << c.what;
        EXPECT_EQ(sr() & 0x1f, 0x1bu | (c.z ? 0x04 : 0)) << c.what;
        EXPECT_EQ(cpu.pc, kProgram + 2 * c.words.size()) << c.what;
    }
}

TEST_F(Bits, MemoryOperandsAreOneByteReadAndWrittenOnce) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint8_t byte;
        Bus bus;
        bool z;
    };
    // A0 = A1 = 0x3000, D1 = 33.
    const Case cases[] = {
        {"BSET D1,(A0) with 33 sets bit 1", {0x03d0}, 0x00, {{'r', 8, 0x3000, 0x00}, {'w', 8, 0x3000, 0x02}}, true},
        {"BCHG #0x81,(A0) flips bit 1", {0x0850, 0x0081}, 0x03,
         {{'r', 16, 0x1002, 0x0081}, {'r', 8, 0x3000, 0x03}, {'w', 8, 0x3000, 0x01}}, false},
        // Nothing changes, but the byte is still written back.
        {"BCLR #3,(A1) already clear", {0x0891, 0x0003}, 0xf7,
         {{'r', 16, 0x1002, 0x0003}, {'r', 8, 0x3000, 0xf7}, {'w', 8, 0x3000, 0xf7}}, true},
        {"BTST D1,(A0) writes nothing", {0x0310}, 0x02, {{'r', 8, 0x3000, 0x02}}, false},
        // The bit number comes before the destination's extension words.
        {"BTST #7,(d16,A0)", {0x0828, 0x0007, 0x0010}, 0x80,
         {{'r', 16, 0x1002, 0x0007}, {'r', 16, 0x1004, 0x0010}, {'r', 8, 0x3010, 0x80}}, false},
        // PC-relative: based on the displacement word's own address (0x1004).
        {"BTST #0,(d16,PC)", {0x083a, 0x0000, 0x1ffc}, 0x01,
         {{'r', 16, 0x1002, 0x0000}, {'r', 16, 0x1004, 0x1ffc}, {'r', 8, 0x3000, 0x01}}, false},
        {"BTST D1,(d16,PC)", {0x033a, 0x1ffe}, 0x01, {{'r', 16, 0x1002, 0x1ffe}, {'r', 8, 0x3000, 0x01}}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[0] = cpu.addr_regs[1] = 0x3000;
        cpu.data_regs[1] = 33;
        flat_bus::poke8(0x3000, c.byte);
        flat_bus::poke8(0x3010, c.byte);
        program(c.words);
        EXPECT_EQ(step_accesses(), c.bus) << c.what;
        EXPECT_EQ(cpu.z_word == 0, c.z) << c.what;
    }
}

TEST_F(Bits, BtstOfAnImmediateTestsItsLowByte) {
    cpu.data_regs[0] = 11;  // 11 modulo 8 = bit 3
    program({0x013c, 0x000f});  // BTST D0,#0x0f
    EXPECT_EQ(step(), 8);
    EXPECT_NE(cpu.z_word, 0u);
    EXPECT_EQ(cpu.pc, kProgram + 4);
}

TEST_F(Bits, ByteRowsOnA7StepByTwo) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        OpHandler handler;
        unsigned reg;
        uint32_t after;
    };
    const Case cases[] = {
        {"BTST #0,(A7)+", {0x081f, 0}, op_btst_b_imm_postinca7, 7, 0x3002},
        {"BTST #0,(A2)+", {0x081a, 0}, op_btst_b_imm_postinc, 2, 0x3001},
        {"BSET D1,-(A7)", {0x03e7}, op_bset_b_dn_predeca7, 7, 0x2ffe},
        {"BCHG D1,(A7)+", {0x035f}, op_bchg_b_dn_postinca7, 7, 0x3002},
        {"BCLR #1,-(A7)", {0x08a7, 1}, op_bclr_b_imm_predeca7, 7, 0x2ffe},
        {"TAS (A7)+", {0x4adf}, op_tas_b_postinca7, 7, 0x3002},
        {"TAS -(A7)", {0x4ae7}, op_tas_b_predeca7, 7, 0x2ffe},
        {"TAS -(A3)", {0x4ae3}, op_tas_b_predec, 3, 0x2fff},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[c.reg] = 0x3000;
        EXPECT_EQ(opcode_dispatch[c.words[0]], c.handler) << c.what;
        program(c.words);
        step();
        EXPECT_EQ(cpu.addr_regs[c.reg], c.after) << c.what;
    }
}

TEST_F(Bits, TasSetsBit7AndTestsTheOldByte) {
    struct Case {
        const char* what;
        uint8_t byte;
        uint8_t after;
        uint32_t ccr;
    };
    const Case cases[] = {
        {"0x80", 0x80, 0x80, 0x18},  // X kept, N set
        {"0x7f", 0x7f, 0xff, 0x10},
        {"0x00", 0x00, 0x80, 0x14},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[0] = 0x3000;
        flat_bus::poke8(0x3000, c.byte);
        set_sr(0x2700 | 0x13);  // X V C set
        program({0x4ad0});  // TAS (A0)
        EXPECT_EQ(step_accesses(), (Bus{{'r', 8, 0x3000, c.byte}, {'w', 8, 0x3000, c.after}})) << c.what;
        EXPECT_EQ(sr() & 0x1f, c.ccr) << c.what;
    }
    // On a register N comes from the whole old value (bit 7 is the byte's).
    SetUp();
    cpu.data_regs[3] = 0x12345600;
    program({0x4ac3});  // TAS D3
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(cpu.data_regs[3], 0x12345680u);
    EXPECT_EQ(cpu.n_word, 0x12345600u);
    EXPECT_EQ(cpu.z_word, 0u);
    EXPECT_EQ(cpu.v_word | cpu.c_word, 0u);
}

}  // namespace
