// Shifts and rotates: count rules, flags at the width boundaries, the
// per-bit charge, and the one-bit memory forms.
#include <cstdio>

#include "tests/support/cpu_fixture.h"

namespace {

// Bits of the condition-code byte: X is bit 4 down to C at bit 0. Each test masks sr() with 0x1f
// and compares it with an OR of these.
constexpr uint32_t kX = 0x10, kN = 0x08, kZ = 0x04, kV = 0x02, kC = 0x01;

class ShiftTest : public CpuFixture {};

// One register case sets D0, D1 and the CCR, runs a single opcode, and then checks D1, all five
// flags and the cycle count together.
struct RegisterCase {
    const char* what;
    uint16_t opcode;  // destination D1, count register D0 (or D1 itself)
    uint32_t d0, d1, ccr_before;
    uint32_t d1_after, ccr_after;
    // The base is 6 for byte and word sizes and 8 for long, plus 2 per bit shifted. For example,
    // LSL.L by 32 costs 8 + 64 = 72. A count register of 64 costs the bare 8, as if the count were
    // 0.
    int cycles;  // base + 2 per bit of count
};

TEST_F(ShiftTest, RegisterForms) {
    const RegisterCase cases[] = {
        {"ASR.L #8 (field 0)", 0xe081, 0, 0x80000000, 0, 0xff800000, kN, 8 + 16},
        {"LSL.L D0,D1 by 32", 0xe1a9, 32, 0x00000003, 0, 0, kX | kZ | kC, 8 + 64},
        {"LSL.L D0,D1 by 33", 0xe1a9, 33, 0xffffffff, kX | kC, 0, kZ, 8 + 66},
        {"LSR.W D0,D1 by 16", 0xe069, 16, 0x12348000, 0, 0x12340000, kX | kZ | kC, 6 + 32},
        {"ASR.L D0,D1 by 40, negative", 0xe0a1, 40, 0x80000000, 0, 0xffffffff, kX | kN | kC, 8 + 80},
        {"ASR.B D0,D1 by 9, positive", 0xe021, 9, 0x0000007f, kX | kC, 0, kZ, 6 + 18},
        {"count register 64 acts as 0", 0xe1a9, 64, 0x80000001, kX | kV | kC, 0x80000001, kX | kN, 8},
        {"count 0 of ROXR: C = X", 0xe031, 0, 0x00000000, kX, 0, kX | kZ | kC, 6},
        {"ASL.B #8 of 0xff", 0xe101, 0, 0xffffffff, 0, 0xffffff00, kX | kZ | kV | kC, 6 + 16},
        {"ASL.B #1 of 0xc0", 0xe301, 0, 0x000000c0, 0, 0x00000080, kX | kN | kC, 6 + 2},
        {"ASL.W #2 of 0x2000 overflows", 0xe541, 0, 0x00002000, 0, 0x00008000, kN | kV, 6 + 4},
        {"ASL.L D0,D1 by 40 of 1", 0xe1a1, 40, 0x00000001, 0, 0, kZ | kV, 8 + 80},
        {"ROL.B D0,D1 by 8", 0xe139, 8, 0x00000081, 0, 0x00000081, kN | kC, 6 + 16},
        {"ROR.L D0,D1 by 4, X kept", 0xe0b9, 4, 0x0000000f, kX, 0xf0000000, kX | kN | kC, 8 + 8},
        {"ROXR.B D0,D1 by 9", 0xe031, 9, 0x00000055, kX, 0x00000055, kX | kC, 6 + 18},
        {"ROXL.L D0,D1 by 33", 0xe1b1, 33, 0x80000000, 0, 0x80000000, kN, 8 + 66},
        {"ROXR.W #1 of 1 with X", 0xe251, 0, 0x00000001, kX, 0x00008000, kX | kN | kC, 6 + 2},
        {"ROXL.B #1 through X", 0xe311, 0, 0x00000080, kX, 0x00000001, kX | kC, 6 + 2},
        {"LSL.L D1,D1 counts with the old D1", 0xe3a9, 0, 0x00000003, 0, 0x00000018, 0, 8 + 6},
        {"LSR.B #1 keeps the upper bits", 0xe209, 0, 0xabcdef01, 0, 0xabcdef00, kX | kZ | kC, 6 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 0x2700 keeps supervisor mode and interrupt mask 7 under the case's five flag bits, so
        // nothing else runs inside the step.
        set_sr(0x2700 | c.ccr_before);
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        program({c.opcode});
        // step() runs the one instruction and returns the cycles it was charged.
        const int cycles = step();
        char want[16], got[16];
        // D1 and the flags are packed into one string, so a failure prints both at once.
        // "%08x/%02x" needs 12 bytes with the terminator, which fits in 16.
        std::snprintf(want, sizeof want, "%08x/%02x", c.d1_after, c.ccr_after);
        std::snprintf(got, sizeof got, "%08x/%02x", cpu.data_regs[1], sr() & 0x1f);
        EXPECT_STREQ(got, want);
        EXPECT_EQ(cycles, c.cycles);
    }
}

// The memory forms act on one word at (A0) and always shift by exactly one bit. Only the word and
// the flags are compared, never a count.
struct MemoryCase {
    const char* what;
    uint16_t opcode;  // on (A0)
    uint16_t before;
    uint32_t ccr_before;
    uint16_t after;
    uint32_t ccr_after;
};

TEST_F(ShiftTest, MemoryFormsShiftOneBit) {
    const MemoryCase cases[] = {
        {"ASL.W (A0) sign change", 0xe1d0, 0x4001, 0, 0x8002, kN | kV},
        {"ASL.W (A0) carry out", 0xe1d0, 0xc000, 0, 0x8000, kX | kN | kC},
        {"ASR.W (A0)", 0xe0d0, 0x8001, 0, 0xc000, kX | kN | kC},
        {"LSR.W (A0)", 0xe2d0, 0x8001, 0, 0x4000, kX | kC},
        {"LSL.W (A0)", 0xe3d0, 0x8000, 0, 0x0000, kX | kZ | kC},
        {"ROXR.W (A0) takes X into bit 15", 0xe4d0, 0x0000, kX, 0x8000, kN},
        {"ROXL.W (A0) takes X into bit 0", 0xe5d0, 0x8000, kX, 0x0001, kX | kC},
        {"ROR.W (A0) leaves X", 0xe6d0, 0x0001, kX, 0x8000, kX | kN | kC},
        {"ROL.W (A0) leaves X", 0xe7d0, 0x8000, 0, 0x0001, kC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_sr(0x2700 | c.ccr_before);
        cpu.addr_regs[0] = 0x3000;
        flat_bus::poke16(0x3000, c.before);
        program({c.opcode});
        // The expected traffic is exactly one word read of the operand and one write back to the
        // same address, with no other operand access.
        const auto accesses = step_accesses();
        const std::vector<BusAccess> want = {{'r', 16, 0x3000, c.before}, {'w', 16, 0x3000, c.after}};
        EXPECT_EQ(accesses, want);
        EXPECT_EQ(sr() & 0x1f, c.ccr_after);
        // Every row leaves cycles_left at 1 - 12 = -11, so the charge does not depend on the data
        // or the flags.
        EXPECT_EQ(cycles_left, 1 - 12);
    }
}

TEST_F(ShiftTest, MemoryFormsStepByAWordAndTakeOddAddresses) {
    // An odd A7 is accepted for a word operand: the read and write both go to 0x3001, and
    // postincrement still moves A7 by 2, to 0x3003.
    cpu.addr_regs[7] = 0x3001;
    flat_bus::poke16(0x3001, 0x0001);
    program({0xe2df});  // LSR.W (A7)+
    const auto accesses = step_accesses();
    const std::vector<BusAccess> want = {{'r', 16, 0x3001, 0x0001}, {'w', 16, 0x3001, 0x0000}};
    EXPECT_EQ(accesses, want);
    EXPECT_EQ(cpu.addr_regs[7], 0x3003u);

    // Predecrement also steps by a word: 0x4000 becomes 0x3ffe.
    cpu.addr_regs[2] = 0x4000;
    program({0xe3e2});  // LSL.W -(A2)
    step();
    EXPECT_EQ(cpu.addr_regs[2], 0x3ffeu);
}

}  // namespace
