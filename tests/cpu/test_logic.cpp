// Logical operations: immediate widths, bus order of read-modify-write
// operands, the A7 byte step, raw flag words, X untouched.
#include "tests/support/cpu_fixture.h"

namespace {

class LogicTest : public CpuFixture {};

// The extension word is 0x1234 but only its low byte 0x34 is ANDed in, so D0 keeps its upper 24
// bits, and pc still moves past the whole word.
TEST_F(LogicTest, ByteImmediateUsesTheLowByteOfItsWord) {
    cpu.data_regs[0] = 0xffffffff;
    program({0x0200, 0x1234});  // ANDI.B #0x34,D0
    step();
    EXPECT_EQ(cpu.data_regs[0], 0xffffff34u);
    EXPECT_EQ(cpu.pc, kProgram + 4);
}

// The immediate and the absolute address are each fetched as one 32-bit read, before the operand
// is read. The write carries 0x00f0000f OR 0x12000034 = 0x12f0003f.
TEST_F(LogicTest, LongImmediateToAbsoluteLongBusOrder) {
    flat_bus::poke32(0x5000, 0x00f0000f);
    program({0x00b9, 0x1200, 0x0034, 0x0000, 0x5000});  // ORI.L #0x12000034,(0x5000).L
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {
        {'r', 32, kProgram + 2, 0x12000034},
        {'r', 32, kProgram + 6, 0x00005000},
        {'r', 32, 0x5000, 0x00f0000f},
        {'w', 32, 0x5000, 0x12f0003f},
    };
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(cpu.pc, kProgram + 10);
}

TEST_F(LogicTest, ByteOperandsOnA7StepByTwo) {
    // The A7 rows step by 2 and the matching A6 rows by 1, all from the same start of 0x3000.
    const struct {
        const char* what;
        uint16_t opcode;
        int reg;
        uint32_t after;
    } cases[] = {
        {"AND.B D1,(A7)+", 0xc31f, 7, 0x3002},
        {"AND.B D1,(A6)+", 0xc31e, 6, 0x3001},
        {"NOT.B -(A7)", 0x4627, 7, 0x2ffe},
        {"NOT.B -(A6)", 0x4626, 6, 0x2fff},
        {"OR.B (A7)+,D1", 0x821f, 7, 0x3002},
        {"EORI.B #,-(A7)", 0x0a27, 7, 0x2ffe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cpu.addr_regs[c.reg] = 0x3000;
        // The second word 0x00ff is the immediate for EORI.B.
        program({c.opcode, 0x00ff});
        step();
        EXPECT_EQ(cpu.addr_regs[c.reg], c.after);
    }
}

TEST_F(LogicTest, PcDisplacementBaseIsTheExtensionWord) {
    // The base is kProgram + 2, the extension word's address, so the operand comes from kProgram +
    // 0x42. ANDing it with 0x00ff leaves 0x00f0, and D0's upper word is untouched.
    flat_bus::poke16(kProgram + 2 + 0x40, 0x0ff0);
    cpu.data_regs[0] = 0xffff00ff;
    program({0xc07a, 0x0040});  // AND.W (0x40,PC),D0
    step();
    EXPECT_EQ(cpu.data_regs[0], 0xffff00f0u);
}

TEST_F(LogicTest, EorOfARegisterWithItselfClearsIt) {
    // All five flags start set. A zero z_word means Z is set, so sr gains Z (0x04) and keeps X
    // (0x10).
    set_sr(0x2700 | 0x1f);
    cpu.data_regs[3] = 0x89abcdef;
    program({0xb783});  // EOR.L D3,D3
    const int cycles = step();
    EXPECT_EQ(cpu.data_regs[3], 0u);
    EXPECT_EQ(cpu.z_word, 0u);
    EXPECT_EQ(cpu.n_word, 0u);
    EXPECT_EQ(cpu.v_word, 0u);
    EXPECT_EQ(cpu.c_word, 0u);
    EXPECT_EQ(sr() & 0x1f, 0x14u);  // X kept, Z set
    EXPECT_EQ(cycles, 8);
}

TEST_F(LogicTest, FlagWordsHoldTheResultAtItsSize) {
    // n_word is shifted so that bit 7 holds the sign. For NOT.W, 0 becomes 0xffff, so n_word =
    // 0xff and z_word = 0xffff. For NOT.L the result 0xff000000 gives n_word = 0xff.
    const struct {
        const char* what;
        uint16_t opcode;
        uint32_t d2_before, d2_after, n_word, z_word;
    } cases[] = {
        {"NOT.W D2 of 0", 0x4642, 0x12340000, 0x1234ffff, 0xff, 0xffff},
        {"NOT.B D2", 0x4602, 0x0000007f, 0x00000080, 0x80, 0x80},
        {"NOT.L D2", 0x4682, 0x00ffffff, 0xff000000, 0xff, 0xff000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_sr(0x2700 | 0x13);  // X, V, C
        cpu.data_regs[2] = c.d2_before;
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.data_regs[2], c.d2_after);
        EXPECT_EQ(cpu.n_word, c.n_word);
        EXPECT_EQ(cpu.z_word, c.z_word);
        EXPECT_EQ(sr() & 0x1f, 0x18u);  // X kept, N set, V and C cleared
    }
}

TEST_F(LogicTest, ReadModifyWriteOfAZeroWordStillWrites) {
    cpu.addr_regs[0] = 0x3000;
    // ORing in 0 changes nothing, yet the word is still read and then written back.
    program({0x0050, 0x0000});  // ORI.W #0,(A0)
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {
        {'r', 16, kProgram + 2, 0},
        {'r', 16, 0x3000, 0},
        {'w', 16, 0x3000, 0},
    };
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(cpu.z_word, 0u);
}

TEST_F(LogicTest, OddAddressGoesToTheBusUnchanged) {
    // The odd address 0x3001 reaches the bus as it is, with no trap or rounding. 0xffff0000 AND
    // 0x0f0f0f0f gives 0x0f0f0000.
    cpu.addr_regs[1] = 0x3001;
    cpu.data_regs[0] = 0x0f0f0f0f;
    flat_bus::poke32(0x3001, 0xffff0000);
    program({0xc191});  // AND.L D0,(A1)
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {{'r', 32, 0x3001, 0xffff0000}, {'w', 32, 0x3001, 0x0f0f0000}};
    EXPECT_EQ(accesses, want);
}

// The three costs that differ from their neighbours in the pattern table.
TEST_F(LogicTest, IrregularBaseCycles) {
    // The cases pair neighbouring forms so that both costs are fixed: EOR.L against AND.L, ANDI.L
    // against ORI.L, and AND.B # against ANDI.B.
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        int cycles;
    } cases[] = {
        {"EOR.L D0,D1", {0xb181}, 8},
        {"AND.L D0,D1", {0xc280}, 6},
        {"ANDI.L #,D1", {0x0281, 0, 0}, 14},
        {"ORI.L #,D1", {0x0081, 0, 0}, 16},
        {"AND.B #,D1", {0xc23c, 0}, 10},
        {"ANDI.B #,D1", {0x0201, 0}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program(c.words);
        EXPECT_EQ(step(), c.cycles);
    }
}

}  // namespace
