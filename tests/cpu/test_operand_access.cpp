// Addressing-mode arithmetic, extension-word order, address masking and the
// flag-word rules shared by every handler.
#include "cpu/ea.h"
#include "tests/support/cpu_fixture.h"

using namespace m68k;
using namespace flat_bus;
using OperandTest = CpuFixture;

TEST_F(OperandTest, IndexWordsSelectSizeAndIgnoreScaleBits) {
    struct Case {
        uint16_t ext;
        uint32_t d1;
        uint32_t want;
    };
    const Case cases[] = {
        {0x1000, 0x0001ffff, 0x2000 - 1},        // D1.W: low word sign-extended
        {0x1800, 0x0001ffff, 0x2000 + 0x1ffff},  // D1.L: whole register
        {0x1600, 0x00000010, 0x2010},            // bits 9-10 (a later model's scale): no scaling
        {0x10fe, 0x00000000, 0x2000 - 2},        // displacement byte sign-extended
        {0x9800, 0x00000000, 0x2000 + 0x3000},   // A1.L as the index register
    };
    for (const Case& c : cases) {
        SetUp();
        program({c.ext});
        cpu.addr_regs[0] = 0x2000;
        cpu.addr_regs[1] = 0x3000;
        cpu.data_regs[1] = c.d1;
        EXPECT_EQ((ea_address<Index, W>(0)), c.want) << std::hex << c.ext;
        EXPECT_EQ(cpu.pc, 0x1002u);
    }
}

TEST_F(OperandTest, PcRelativeModesUseTheExtensionWordsOwnAddress) {
    program({0x0010});
    cpu.pc = 0x1002;  // the instruction at 0x1000, its first extension word at 0x1002
    flat_bus::load_words(0x1002, {0x0010});
    EXPECT_EQ((ea_address<PcDisp, W>(0)), 0x1012u);
    cpu.pc = 0x1002;
    cpu.data_regs[2] = 4;
    flat_bus::load_words(0x1002, {0x2002});
    EXPECT_EQ((ea_address<PcIndex, W>(0)), 0x1002u + 2 + 4);
}

TEST_F(OperandTest, AbsoluteShortIsSignExtendedAndMaskedOnTheBus) {
    program({0xfffe});
    const uint32_t a = ea_address<AbsW, W>(0);
    EXPECT_EQ(a, 0xfffffffeu);
    log.clear();
    read16(a);
    EXPECT_EQ(log.at(0), (BusAccess{'r', 16, 0xfffffe, 0}));
}

TEST_F(OperandTest, OddAddressesReachTheBusUnchanged) {
    cpu.addr_regs[0] = 0x80001001;  // high bits kept in the register, masked on the bus
    log.clear();
    read_ea<Ind, W>(0);
    EXPECT_EQ(log.at(0), (BusAccess{'r', 16, 0x001001, 0}));
    EXPECT_EQ(cpu.addr_regs[0], 0x80001001u);
}

TEST_F(OperandTest, ByteStepsOnA7KeepTheStackAligned) {
    cpu.addr_regs[0] = 0x2000;
    cpu.addr_regs[7] = 0x3000;
    ea_address<PostInc, B>(0);
    ea_address<PostIncA7, B>(7);
    EXPECT_EQ(cpu.addr_regs[0], 0x2001u);
    EXPECT_EQ(cpu.addr_regs[7], 0x3002u);
    EXPECT_EQ((ea_address<PreDecA7, B>(7)), 0x3000u);
    EXPECT_EQ((ea_address<PreDec, B>(0)), 0x2000u);
    EXPECT_EQ((ea_address<PreDec, L>(0)), 0x1ffcu);
}

TEST_F(OperandTest, ImmediatesTakeWholeWordsAndLongsInOneFetch) {
    program({0x12ab, 0x1234, 0x5678});
    EXPECT_EQ(fetch_imm<B>(), 0xabu);
    log.clear();
    EXPECT_EQ(fetch_imm<L>(), 0x12345678u);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].width, 32);
    EXPECT_EQ(cpu.pc, 0x1006u);
}

TEST_F(OperandTest, AddAndSubtractFlagWordsFollowTheirTables) {
    // ADD.B 0x80 + 0x80: the untruncated sum 0x100 still gives Z.
    EXPECT_EQ(add_flags<B>(0x80, 0x80), 0u);
    EXPECT_EQ(cpu.z_word, 0u);
    EXPECT_EQ(cpu.c_word & 0x100, 0x100u);
    EXPECT_EQ(cpu.x_word, cpu.c_word);
    EXPECT_EQ(cpu.v_word & 0x80, 0x80u);
    EXPECT_EQ(cpu.n_word & 0x80, 0u);
    // ADD.L 1 + 0xffffffff.
    add_flags<L>(1, 0xffffffff);
    EXPECT_EQ(cpu.c_word, 0x1ffu);
    EXPECT_EQ(cpu.z_word, 0u);
    // SUB.B 0 - 1.
    EXPECT_EQ(sub_flags<B>(1, 0), 0xffu);
    EXPECT_EQ(cpu.c_word, 0xffffffffu);
    EXPECT_EQ(cpu.v_word, 1u);
    // SUB.L 0x80000000 - 1.
    sub_flags<L>(1, 0x80000000);
    EXPECT_EQ(cpu.c_word, 0xffu);
    EXPECT_EQ(cpu.n_word, 0x7fu);
    EXPECT_EQ(cpu.v_word, 0x80u);
}

TEST_F(OperandTest, ConditionsReadTheFlagWords) {
    struct Case {
        uint32_t ccr;  // X N Z V C in bits 4-0
        uint16_t true_conditions;  // bit c set when condition c holds
    };
    const Case cases[] = {
        {0x00, 0b0101'0101'0101'0101},  // T CC NE VC PL GE GT HI
        {0x04, 0b1001'0101'1001'1001},  // Z: T LS CC EQ VC PL GE LE
        {0x0a, 0b0101'1010'0101'0101},  // N V: VS MI GE GT
        {0x01, 0b0101'0101'0110'1001},  // C: LS CS
    };
    for (const Case& c : cases) {
        set_ccr(c.ccr);
        const bool got[16] = {condition<0>(),  condition<1>(),  condition<2>(),  condition<3>(),
                              condition<4>(),  condition<5>(),  condition<6>(),  condition<7>(),
                              condition<8>(),  condition<9>(),  condition<10>(), condition<11>(),
                              condition<12>(), condition<13>(), condition<14>(), condition<15>()};
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(got[k], bool((c.true_conditions >> k) & 1)) << "ccr " << c.ccr << " condition " << k;
    }
}
