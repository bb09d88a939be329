// ADDX, SUBX, NEG and NEGX: the raw flag words, X chaining with Z only ever
// cleared, the whole-register V word of the register negations, and the byte
// rows that step A7 by 2.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

class Extend : public CpuFixture {};

TEST_F(Extend, FlagWordsOfTheRegisterForms) {
    struct Case {
        const char* what;
        uint16_t opcode;
        uint32_t d0, d1;
        bool x_in;
        uint32_t z_in;
        uint32_t d0_after, x_c, n, z, v;
    };
    const Case cases[] = {
        // A carry out and a zero result: Z keeps its old word.
        {"ADDX.B D1,D0 ff+0+1", 0xd101, 0x000000ff, 0, true, 0, 0x00000000, 0x100, 0x100, 0, 0x100},
        {"ADDX.B D1,D0 keeps a clear Z", 0xd101, 0x000000ff, 0, true, 0x55, 0x00000000, 0x100, 0x100, 0x55, 0x100},
        {"ADDX.W D1,D0 7fff+0+1", 0xd141, 0x55557fff, 0, true, 0, 0x55558000, 0x80, 0x80, 0x8000, 0x80},
        {"ADDX.L D1,D0 ffffffff+0+1", 0xd181, 0xffffffff, 0, true, 0, 0, 0x1ff, 0, 0, 0},
        {"SUBX.B D1,D0 0-0-1", 0x9101, 0, 0, true, 0, 0xff, 0xffffffff, 0xffffffff, 0xff, 0},
        {"SUBX.L D1,D0 0-0-1", 0x9181, 0, 0, true, 0, 0xffffffff, 0x1ff, 0xff, 0xffffffff, 0},
        {"SUBX.W D1,D0 8000-0-1", 0x9141, 0x8000, 0, true, 0, 0x7fff, 0x7f, 0x7f, 0x7fff, 0x80},
        // NEG reads no flag word and stores Z outright.
        {"NEG.W D0 of 0", 0x4440, 0, 0, true, 0x1234, 0, 0, 0, 0, 0},
        {"NEG.L D0 of 80000000", 0x4480, 0x80000000, 0, false, 0, 0x80000000, 0x100, 0x80, 0x80000000, 0x80},
        {"NEGX.B D0 of 0, X set", 0x4000, 0, 0, true, 0, 0xff, 0xffffffff, 0xffffffff, 0xff, 0},
        {"NEGX.B D0 of 0, X clear", 0x4000, 0, 0, false, 0x1234, 0, 0, 0, 0x1234, 0},
        {"NEGX.B D0 of ff, X set", 0x4000, 0xff, 0, true, 0, 0, 0xffffff00, 0xffffff00, 0, 0},
        {"NEGX.L D0 of 1, X set", 0x4080, 1, 0, true, 0, 0xfffffffe, 0x1ff, 0xff, 0xfffffffe, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        cpu.x_word = c.x_in ? 0x100 : 0;
        cpu.z_word = c.z_in;
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.data_regs[0], c.d0_after) << c.what;
        EXPECT_EQ(cpu.x_word, c.x_c) << c.what;
        EXPECT_EQ(cpu.c_word, c.x_c) << c.what;
        EXPECT_EQ(cpu.n_word, c.n) << c.what;
        EXPECT_EQ(cpu.z_word, c.z) << c.what;
        EXPECT_EQ(cpu.v_word, c.v) << c.what;
    }
}

// The V word of NEG.B/.W and NEGX.B/.W on a register is the AND with the whole
// register: bit 7 is the operand's, the other bits are stored as they come.
TEST_F(Extend, RegisterNegationsTakeVFromTheWholeRegister) {
    struct Case {
        const char* what;
        uint16_t opcode;
        uint32_t d0;
        bool x_in;
        uint32_t d0_after, v;
    };
    const Case cases[] = {
        {"NEG.B D0", 0x4400, 0x12345680, false, 0x12345680, 0x12345680},
        {"NEG.W D0", 0x4440, 0xabcd8000, false, 0xabcd8000, 0x00abcd80},
        {"NEGX.B D0", 0x4000, 0x1234567f, true, 0x12345680, 0x12345600},
        {"NEGX.W D0", 0x4040, 0xffff0001, true, 0xfffffffe, 0x00ffff00},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.x_word = c.x_in ? 0x100 : 0;
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.data_regs[0], c.d0_after) << c.what;
        EXPECT_EQ(cpu.v_word, c.v) << c.what;
    }
    // In memory the operand is all there is: V = S AND R.
    SetUp();
    cpu.addr_regs[0] = 0x3000;
    flat_bus::poke8(0x3000, 0x80);
    program({0x4410});  // NEG.B (A0)
    EXPECT_EQ(step_accesses(), (Bus{{'r', 8, 0x3000, 0x80}, {'w', 8, 0x3000, 0x80}}));
    EXPECT_EQ(cpu.x_word, 0xffffff80u);
    EXPECT_EQ(cpu.c_word, 0xffffff80u);
    EXPECT_EQ(cpu.n_word, 0xffffff80u);
    EXPECT_EQ(cpu.z_word, 0x80u);
    EXPECT_EQ(cpu.v_word, 0x80u);
}

// A 64-bit add as two ADDX.L (low longs first): Z set beforehand stays set
// while every long of the result is 0, and X carries between them.
TEST_F(Extend, XChainsAndZIsOnlyCleared) {
    program({0xd181, 0xd583, 0x4084, 0xd181});  // ADDX.L D1,D0; ADDX.L D3,D2; NEGX.L D4; ADDX.L D1,D0
    cpu.data_regs[0] = 0;  // low longs
    cpu.data_regs[1] = 0;
    cpu.data_regs[2] = 1;  // high longs
    cpu.data_regs[3] = 0xffffffff;
    cpu.data_regs[4] = 0;
    set_sr(0x2704);  // Z set, X clear
    step();
    EXPECT_EQ(cpu.data_regs[0], 0u);
    EXPECT_EQ(sr() & 0x1f, 0x04u) << "low longs: 0, no carry";
    step();
    EXPECT_EQ(cpu.data_regs[2], 0u);
    EXPECT_EQ(sr() & 0x1f, 0x15u) << "high longs: 0 with a carry out, Z still set";
    // 0 - 0 - X(1) = -1: a non-zero result clears Z...
    step();
    EXPECT_EQ(cpu.data_regs[4], 0xffffffffu);
    EXPECT_EQ(sr() & 0x1f, 0x19u);
    // ...and a later zero result does not set it again.
    cpu.data_regs[1] = 0xffffffff;
    step();  // 0 + ffffffff + 1 = 0 with a carry
    EXPECT_EQ(cpu.data_regs[0], 0u);
    EXPECT_EQ(sr() & 0x1f, 0x11u);
}

TEST_F(Extend, MemoryFormsReadSourceThenDestinationAndWriteOnce) {
    struct Case {
        const char* what;
        uint16_t opcode;
        OpHandler handler;
        Bus bus;
        uint32_t a0, a1, a7;
    };
    // A0 = 0x3000, A1 = 0x4000, A7 = 0x1000; every byte there is 0x11, X clear.
    const Case cases[] = {
        {"ADDX.L -(A0),-(A1)", 0xd388, op_addx_l_predec_predec,
         {{'r', 32, 0x2ffc, 0x11111111}, {'r', 32, 0x3ffc, 0x11111111}, {'w', 32, 0x3ffc, 0x22222222}},
         0x2ffc, 0x3ffc, 0x1000},
        // The same register twice: the source lies above the destination.
        {"ADDX.W -(A0),-(A0)", 0xd148, op_addx_w_predec_predec,
         {{'r', 16, 0x2ffe, 0x1111}, {'r', 16, 0x2ffc, 0x1111}, {'w', 16, 0x2ffc, 0x2222}}, 0x2ffc, 0x4000, 0x1000},
        {"ADDX.B -(A1),-(A7)", 0xdf09, op_addx_b_predec_predeca7,
         {{'r', 8, 0x3fff, 0x11}, {'r', 8, 0x0ffe, 0x11}, {'w', 8, 0x0ffe, 0x22}}, 0x3000, 0x3fff, 0x0ffe},
        {"ADDX.B -(A7),-(A1)", 0xd30f, op_addx_b_predeca7_predec,
         {{'r', 8, 0x0ffe, 0x11}, {'r', 8, 0x3fff, 0x11}, {'w', 8, 0x3fff, 0x22}}, 0x3000, 0x3fff, 0x0ffe},
        {"SUBX.B -(A7),-(A7)", 0x9f0f, op_subx_b_predeca7_predeca7,
         {{'r', 8, 0x0ffe, 0x11}, {'r', 8, 0x0ffc, 0x11}, {'w', 8, 0x0ffc, 0x00}}, 0x3000, 0x4000, 0x0ffc},
        {"SUBX.B -(A0),-(A1)", 0x9308, op_subx_b_predec_predec,
         {{'r', 8, 0x2fff, 0x11}, {'r', 8, 0x3fff, 0x11}, {'w', 8, 0x3fff, 0x00}}, 0x2fff, 0x3fff, 0x1000},
    };
    for (const Case& c : cases) {
        SetUp();
        for (uint32_t base : {0x0ff0u, 0x2ff0u, 0x3ff0u})
            for (uint32_t i = 0; i < 16; ++i) flat_bus::poke8(base + i, 0x11);
        cpu.addr_regs[0] = 0x3000;
        cpu.addr_regs[1] = 0x4000;
        cpu.addr_regs[7] = 0x1000;
        EXPECT_EQ(opcode_dispatch[c.opcode], c.handler) << c.what;
        program({c.opcode}, 0x6000);
        EXPECT_EQ(step_accesses(), c.bus) << c.what;
        EXPECT_EQ(cpu.addr_regs[0], c.a0) << c.what;
        EXPECT_EQ(cpu.addr_regs[1], c.a1) << c.what;
        EXPECT_EQ(cpu.addr_regs[7], c.a7) << c.what;
    }
}

TEST_F(Extend, NegationByteRowsOnA7StepByTwo) {
    struct Case {
        const char* what;
        uint16_t opcode;
        OpHandler handler;
        uint32_t reg, before, after;
        int cycles;
    };
    const Case cases[] = {
        {"NEG.B (A7)+", 0x441f, op_neg_b_postinca7, 7, 0x3000, 0x3002, 12},
        {"NEG.B -(A7)", 0x4427, op_neg_b_predeca7, 7, 0x3000, 0x2ffe, 14},
        {"NEGX.B (A7)+", 0x401f, op_negx_b_postinca7, 7, 0x3000, 0x3002, 12},
        {"NEGX.B -(A7)", 0x4027, op_negx_b_predeca7, 7, 0x3000, 0x2ffe, 14},
        {"NEG.B (A6)+", 0x441e, op_neg_b_postinc, 6, 0x3000, 0x3001, 12},
        {"NEGX.B -(A6)", 0x4026, op_negx_b_predec, 6, 0x3000, 0x2fff, 14},
        {"NEG.W -(A7)", 0x4467, op_neg_w_predec, 7, 0x3000, 0x2ffe, 14},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[c.reg] = c.before;
        EXPECT_EQ(opcode_dispatch[c.opcode], c.handler) << c.what;
        program({c.opcode});
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.addr_regs[c.reg], c.after) << c.what;
    }
}

// None of these handlers charges anything beyond its row's base cycles.
TEST_F(Extend, CostIsTheBaseCyclesAlone) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        int cycles;
    };
    const Case cases[] = {
        {"ADDX.B D1,D0", {0xd101}, 4},
        {"ADDX.L D1,D0", {0xd181}, 8},
        {"SUBX.L -(A0),-(A1)", {0x9388}, 30},
        {"NEG.L D0", {0x4480}, 6},
        {"NEG.L (d16,A0)", {0x44a8, 0x0010}, 24},
        {"NEGX.W (xxx).L", {0x4079, 0x0000, 0x3000}, 20},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[0] = 0x3000;
        cpu.addr_regs[1] = 0x4000;
        program(c.words);
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.pc, kProgram + 2 * c.words.size()) << c.what;
    }
}

}  // namespace
