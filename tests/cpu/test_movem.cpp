// MOVEM: register order, address arithmetic, the bus traffic the board sees
// and the per-register charge.
#include "tests/support/cpu_fixture.h"

namespace {

// Fixture for the MOVEM tests. They read regs[0..7] as D0-D7 and regs[8..14] as A0-A6.
class MovemTest : public CpuFixture {
protected:
    // Gives each of D0-A6 a distinct value whose two halves differ, e.g. index 2 gets 0x20202122,
    // so a wrong register or a swapped word order shows up. A7 is left alone as the stack pointer.
    void fill_registers() {
        for (int i = 0; i < 15; ++i) cpu.regs[i] = 0x10101010u * uint32_t(i) + 0x0102;
    }
};

TEST_F(MovemTest, LongPushOfFifteenRegisters) {
    fill_registers();
    // In the predecrement form the mask runs backwards, bit 15 being D0 and bit 0 A7, so 0xfffe
    // names every register but A7.
    program({0x48e7, 0xfffe});  // MOVEM.L D0-D7/A0-A6,-(A7)
    const CpuState before = cpu;
    const auto accesses = step_accesses();

    // One read of the mask word, then each long split into two word writes: 15 × 2 = 30.
    ASSERT_EQ(accesses.size(), 1u + 30u);
    EXPECT_EQ(accesses[0], (BusAccess{'r', 16, kProgram + 2, 0xfffe}));
    // Highest register first, each one low word then high word, addresses descending.
    uint32_t addr = 0x8000;
    // Starting from 0x8000, the stack pointer before the step: k = 0 stores A6's low word at
    // 0x7ffe and k = 1 its high word at 0x7ffc, so each long still lands high word first in
    // memory.
    for (int k = 0; k < 30; ++k) {
        const int reg = 14 - k / 2;
        const uint32_t v = before.regs[reg];
        addr -= 2;
        EXPECT_EQ(accesses[1 + k], (BusAccess{'w', 16, addr, k % 2 == 0 ? (v & 0xffff) : (v >> 16)})) << k;
    }
    // Fifteen longs of 4 bytes lower A7 by 60, and the block reads back in register order with D0
    // at the lowest address.
    EXPECT_EQ(cpu.addr_regs[7], 0x8000u - 60);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(flat_bus::peek32(0x8000 - 60 + 4 * i), before.regs[i]) << i;
    // The charge is 8 plus 8 per long register, 8 + 15 × 8 = 128, taken from a budget that ends at
    // 1 minus it.
    EXPECT_EQ(cycles_left, 1 - (8 + 120));
}

TEST_F(MovemTest, LongPopOfFifteenRegisters) {
    for (int i = 0; i < 15; ++i) flat_bus::poke32(0x7000 + 4 * i, 0xa0000000u + uint32_t(i));
    cpu.addr_regs[7] = 0x7000;
    // Other modes use the normal order, bit 0 for D0 up to bit 14 for A6. 0x7fff leaves A7 out, so
    // the base steps only by 60.
    program({0x4cdf, 0x7fff});  // MOVEM.L (A7)+,D0-D7/A0-A6
    const auto accesses = step_accesses();

    // Loads read each long in one 32-bit access, not as the two word writes of the push.
    ASSERT_EQ(accesses.size(), 1u + 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(accesses[1 + i], (BusAccess{'r', 32, 0x7000u + 4 * i, 0xa0000000u + i}));
        EXPECT_EQ(cpu.regs[i], 0xa0000000u + i);
    }
    EXPECT_EQ(cpu.addr_regs[7], 0x7000u + 60);
    // Loads start from a base of 12, against 8 for stores, then add 8 per long.
    EXPECT_EQ(cycles_left, 1 - (12 + 120));
}

TEST_F(MovemTest, WordLoadSignExtendsIntoTheWholeRegister) {
    flat_bus::poke16(0x3000, 0x8000);
    cpu.addr_regs[0] = 0x3000;
    cpu.data_regs[0] = 0x12345678;
    // A word loaded into a register is sign-extended: 0x8000 becomes 0xffff8000, replacing the
    // high word 0x1234.
    program({0x4c98, 0x0001});  // MOVEM.W (A0)+,D0
    const int cycles = step();
    EXPECT_EQ(cpu.data_regs[0], 0xffff8000u);
    EXPECT_EQ(cpu.addr_regs[0], 0x3002u);
    // Base 12 plus 4 for the one word.
    EXPECT_EQ(cycles, 12 + 4);
}

TEST_F(MovemTest, WordStoreToPredecrementWritesDownwards) {
    cpu.data_regs[1] = 0xaaaa1111;
    cpu.addr_regs[2] = 0xbbbb2222;
    cpu.addr_regs[3] = 0x5000;
    program({0x48a3, 0x4020});  // MOVEM.W D1/A2,-(A3): bit 5 = A2, bit 14 = D1
    const auto accesses = step_accesses();
    // A2, the highest register in list order, goes first to 0x4ffe, then D1 to 0x4ffc. Only the
    // low words are written.
    const std::vector<BusAccess> want = {
        {'r', 16, kProgram + 2, 0x4020},
        {'w', 16, 0x4ffe, 0x2222},
        {'w', 16, 0x4ffc, 0x1111},
    };
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(cpu.addr_regs[3], 0x4ffcu);
    // 8 plus 4 per word for two words.
    EXPECT_EQ(cycles_left, 1 - (8 + 8));
}

TEST_F(MovemTest, PredecrementBaseInTheListStoresItsOldValue) {
    cpu.data_regs[0] = 0x11111111;
    cpu.addr_regs[0] = 0x6000;
    // Mask 0x8080 in reversed order: bit 15 is D0, bit 7 is A0.
    program({0x48e0, 0x0080 | 0x8000});  // MOVEM.L D0/A0,-(A0)
    step();
    EXPECT_EQ(flat_bus::peek32(0x5ff8), 0x11111111u);
    // A0's slot holds its value from before the instruction, 0x6000, not the 0x5ff8 it ends with.
    EXPECT_EQ(flat_bus::peek32(0x5ffc), 0x6000u);
    EXPECT_EQ(cpu.addr_regs[0], 0x5ff8u);
}

TEST_F(MovemTest, PostincrementBaseInTheListEndsAtTheFinalAddress) {
    flat_bus::poke32(0x6000, 0xdddddddd);
    flat_bus::poke32(0x6004, 0xeeeeeeee);
    cpu.addr_regs[0] = 0x6000;
    // Mask 0x0101 names D0 (bit 0) and A0 (bit 8). A0 must end past both longs, not at the loaded
    // 0xeeeeeeee.
    program({0x4cd8, 0x0101});  // MOVEM.L (A0)+,D0/A0
    step();
    EXPECT_EQ(cpu.data_regs[0], 0xddddddddu);
    EXPECT_EQ(cpu.addr_regs[0], 0x6008u);
}

TEST_F(MovemTest, EmptyMaskMovesNothingButConsumesItsWords) {
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        int base;
    } cases[] = {
        {"MOVEM.L -(A0)", {0x48e0, 0x0000}, 8},
        {"MOVEM.W (A0)+", {0x4c98, 0x0000}, 12},
        {"MOVEM.L (xxx).L", {0x4cf9, 0x0000, 0x0000, 0x3000}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cpu.addr_regs[0] = 0x6000;
        program(c.words);
        const auto accesses = step_accesses();
        EXPECT_EQ(cpu.addr_regs[0], 0x6000u);
        // pc moves past every extension word, the address long included.
        EXPECT_EQ(cpu.pc, kProgram + 2 * c.words.size());
        EXPECT_EQ(accesses.size(), c.words.size() == 4 ? 2u : 1u);  // the mask word, the address long
        EXPECT_EQ(cycles_left, 1 - c.base);
    }
}

TEST_F(MovemTest, PcRelativeLoadUsesTheDisplacementWordAddress) {
    flat_bus::poke16(kProgram + 4 + 0x20, 0x1234);
    program({0x4cba, 0x0001, 0x0020});  // MOVEM.W (d16,PC),D0: displacement word at +4
    step();
    EXPECT_EQ(cpu.data_regs[0], 0x1234u);
}

TEST_F(MovemTest, StoreWithOtherModesLeavesTheBaseAndWritesAscending) {
    cpu.data_regs[0] = 0x01020304;
    cpu.data_regs[7] = 0x0a0b0c0d;
    cpu.addr_regs[1] = 0x3000;
    // Mask 0x0081 in normal order names D0 and D7, stored at A1 + 16 = 0x3010 and up.
    program({0x48e9, 0x0081, 0x0010});  // MOVEM.L D0/D7,(16,A1)
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {
        {'r', 16, kProgram + 2, 0x0081},
        {'r', 16, kProgram + 4, 0x0010},
        {'w', 32, 0x3010, 0x01020304},
        {'w', 32, 0x3014, 0x0a0b0c0d},
    };
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(cpu.addr_regs[1], 0x3000u);
    // 12 plus 8 per long for two longs; A1 is only read, never stepped.
    EXPECT_EQ(cycles_left, 1 - (12 + 16));
}

}  // namespace
