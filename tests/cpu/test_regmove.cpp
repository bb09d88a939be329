// Address, stack-frame and register moves: the A7 forms of LINK, UNLK, PEA
// and CLR, write-only CLR, sign extension, MOVEP byte lanes.
#include "tests/support/cpu_fixture.h"

namespace {

class RegMoveTest : public CpuFixture {};

// LINK writes A6 to the stack before it reads its displacement word, and the bus log must show
// that order. A6 takes the new stack pointer 0xffc; A7 then moves by -8 to 0xff4.
TEST_F(RegMoveTest, LinkPushesThenFetchesTheDisplacement) {
    cpu.addr_regs[6] = 0xaaaa5555;
    cpu.addr_regs[7] = 0x1000;
    program({0x4e56, 0xfff8});  // LINK A6,#-8
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {{'w', 32, 0xffc, 0xaaaa5555}, {'r', 16, kProgram + 2, 0xfff8}};
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(cpu.addr_regs[6], 0xffcu);
    EXPECT_EQ(cpu.addr_regs[7], 0xff4u);
}

// With A7 as the frame register, the long pushed is A7 after its 4-byte decrement, 0xffc.
TEST_F(RegMoveTest, LinkA7PushesTheDecrementedStackPointer) {
    cpu.addr_regs[7] = 0x1000;
    program({0x4e57, 0xfff8});  // LINK A7,#-8
    step();
    EXPECT_EQ(flat_bus::peek32(0xffc), 0xffcu);
    EXPECT_EQ(cpu.addr_regs[7], 0xff4u);
}

// UNLK moves A6 into A7, pops the saved long into A6 and steps past it, so A7 = 0x3000 + 4.
TEST_F(RegMoveTest, Unlink) {
    flat_bus::poke32(0x3000, 0x2000);
    cpu.addr_regs[6] = 0x3000;
    cpu.addr_regs[7] = 0x0800;
    program({0x4e5e});  // UNLK A6
    step();
    EXPECT_EQ(cpu.addr_regs[7], 0x3004u);
    EXPECT_EQ(cpu.addr_regs[6], 0x2000u);

    cpu.addr_regs[7] = 0x3000;
    program({0x4e5f});  // UNLK A7: the loaded long wins over the step
    step();
    EXPECT_EQ(cpu.addr_regs[7], 0x2000u);
}

// PEA (A7) pushes 0x1000, the address formed before the decrement, and reads no operand: one write
// only.
TEST_F(RegMoveTest, PeaPushesTheAddressFormedBeforeThePush) {
    cpu.addr_regs[7] = 0x1000;
    program({0x4857});  // PEA (A7)
    const auto accesses = step_accesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0], (BusAccess{'w', 32, 0xffc, 0x1000}));

    // The displacement counts from its own word at kProgram + 2. A7 is now 0xffc, so the push
    // lands at 0xff8.
    program({0x487a, 0x0100});  // PEA (0x100,PC)
    step();
    EXPECT_EQ(flat_bus::peek32(0xff8), kProgram + 2 + 0x100);
}

TEST_F(RegMoveTest, LeaIndexWithAWordIndex) {
    cpu.addr_regs[0] = 0x3000;
    cpu.data_regs[1] = 0x0001ffff;  // D1.W = -1
    program({0x43f0, 0x1004});      // LEA (4,A0,D1.W),A1
    step();
    // 0x3000 + 4 + (-1) = 0x3003, since the word index ignores D1's high word.
    EXPECT_EQ(cpu.addr_regs[1], 0x3003u);
}

// The write is the only bus access. Byte steps move A7 by 2, keeping it even, but move A0 by 1.
// Flags start as X N V C (0x1b).
TEST_F(RegMoveTest, ClrWritesOnceWithoutReading) {
    const struct {
        const char* what;
        uint16_t opcode;
        int reg;
        BusAccess write;
        uint32_t reg_after;
    } cases[] = {
        {"CLR.B -(A7)", 0x4227, 7, {'w', 8, 0xffe, 0}, 0xffe},
        {"CLR.B -(A0)", 0x4220, 0, {'w', 8, 0xfff, 0}, 0xfff},
        {"CLR.B (A7)+", 0x421f, 7, {'w', 8, 0x1000, 0}, 0x1002},
        {"CLR.W (A0)", 0x4250, 0, {'w', 16, 0x1000, 0}, 0x1000},
        {"CLR.L -(A0)", 0x42a0, 0, {'w', 32, 0xffc, 0}, 0xffc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_sr(0x2700 | 0x1b);  // X, N, V, C
        cpu.addr_regs[c.reg] = 0x1000;
        program({c.opcode});
        const auto accesses = step_accesses();
        ASSERT_EQ(accesses.size(), 1u);
        EXPECT_EQ(accesses[0], c.write);
        EXPECT_EQ(cpu.addr_regs[c.reg], c.reg_after);
        EXPECT_EQ(sr() & 0x1f, 0x14u);  // X kept, Z set, the rest clear
    }
}

TEST_F(RegMoveTest, ClrOfADataRegisterKeepsTheBitsAboveTheSize) {
    cpu.data_regs[4] = 0x12345678;
    program({0x4244});  // CLR.W D4
    step();
    // Only the low word is zeroed.
    EXPECT_EQ(cpu.data_regs[4], 0x12340000u);
}

// Each expected ccr is N (0x08) or Z (0x04) on top of the kept X; the V and C set beforehand must
// be cleared. EXT.W replaces only the low word, so 0xabcd stays.
TEST_F(RegMoveTest, SignExtensionsAndSwap) {
    const struct {
        const char* what;
        uint16_t opcode;
        uint32_t before, after, ccr;
    } cases[] = {
        {"EXT.W of 0x80", 0x4880, 0xabcd0080, 0xabcdff80, 0x08},
        {"EXT.W of 0", 0x4880, 0xabcd7f00, 0xabcd0000, 0x04},
        {"EXT.L of 0x8000", 0x48c0, 0x00008000, 0xffff8000, 0x08},
        {"SWAP", 0x4840, 0x80001234, 0x12348000, 0x00},
        {"SWAP of a negative result", 0x4840, 0x00008000, 0x80000000, 0x08},
        {"MOVEQ #-1", 0x70ff, 0, 0xffffffff, 0x08},
        {"MOVEQ #0", 0x7000, 0x12345678, 0, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_sr(0x2700 | 0x13);  // X, V, C
        cpu.data_regs[0] = c.before;
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.data_regs[0], c.after);
        EXPECT_EQ(sr() & 0x1f, 0x10 | c.ccr);  // X always kept
    }
}

TEST_F(RegMoveTest, ExchangeWholeRegisters) {
    set_sr(0x2700 | 0x1f);
    cpu.data_regs[1] = 0x11111111;
    cpu.addr_regs[2] = 0x22222222;
    program({0xc38a});  // EXG D1,A2
    step();
    EXPECT_EQ(cpu.data_regs[1], 0x22222222u);
    EXPECT_EQ(cpu.addr_regs[2], 0x11111111u);
    // EXG leaves every flag as it was, all five set here.
    EXPECT_EQ(sr() & 0x1f, 0x1fu);
}

// MOVEP.L writes D0's bytes at every second address, highest byte first. The bytes between keep
// 0xff, so the long at 0x3000 reads 0x11ff22ff.
TEST_F(RegMoveTest, MovepMovesAlternateBytesMostSignificantFirst) {
    cpu.data_regs[0] = 0x11223344;
    cpu.addr_regs[0] = 0x3000;
    flat_bus::poke32(0x3000, 0xffffffff);
    flat_bus::poke32(0x3004, 0xffffffff);
    program({0x01c8, 0x0000});  // MOVEP.L D0,(0,A0)
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {
        {'r', 16, kProgram + 2, 0},  {'w', 8, 0x3000, 0x11}, {'w', 8, 0x3002, 0x22},
        {'w', 8, 0x3004, 0x33},      {'w', 8, 0x3006, 0x44},
    };
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(flat_bus::peek32(0x3000), 0x11ff22ffu);

    cpu.data_regs[1] = 0xaaaaaaaa;
    // MOVEP.W (2,A0) reads 0x3002 and 0x3004, giving 0x22 and 0x33 as the low word; D1's high word
    // 0xaaaa is kept.
    program({0x0308, 0x0002});  // MOVEP.W (2,A0),D1
    step();
    EXPECT_EQ(cpu.data_regs[1], 0xaaaa2233u);
}

}  // namespace
