// Compare and test: raw flag words, X kept, operand order of CMPA and CMPM,
// bus traffic (reads only), the byte forms on A7.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

class Compare : public CpuFixture {};

// Condition-code bits as they sit in the low five bits of SR, X at bit 4 down to C at bit 0. The
// tests mask sr() with 0x1f, or with 0x0f where X is not part of the check.
constexpr uint32_t kX = 0x10, kN = 0x08, kZ = 0x04, kV = 0x02, kC = 0x01;

TEST_F(Compare, FlagsOfRegisterCompares) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1, a0, a1;
        uint32_t ccr;
        // The expected value is the word as left, not only the C bit it yields. For example, 0x7f
        // after CMP.B 0x80 - 0x01 still reads as C clear, and 0xffffffff after 0x01 - 0x02 reads
        // as C set.
        uint32_t c_word;  // raw, as the subtract formulas leave it
    };
    const Case cases[] = {
        {"CMP.B D1,D0: 0x80 - 0x01", {0xb001}, 0x80, 0x01, 0, 0, kX | kV, 0x7f},
        {"CMP.B D1,D0: 0x01 - 0x02", {0xb001}, 0x01, 0x02, 0, 0, kX | kN | kC, 0xffffffff},
        {"CMP.L D1,D0: equal", {0xb081}, 0x12345678, 0x12345678, 0, 0, kX | kZ, 0},
        {"CMP.W A1,D0: low words only", {0xb049}, 0xffff1234, 0, 0, 0x00011234, kX | kZ, 0},
        {"CMPA.W #0x8000,A0: sign-extended", {0xb0fc, 0x8000}, 0, 0, 0xffff8000, 0, kX | kZ, 0},
        {"CMPA.W #0xffff,A0", {0xb0fc, 0xffff}, 0, 0, 0x0000ffff, 0, kX | kC, 0x1ff},
        {"CMPA.W A1,A0: A1's low word as -1", {0xb0c9}, 0, 0, 0xffffffff, 0x0001ffff, kX | kZ, 0},
        {"CMPI.B #,D0: the high byte of the word ignored", {0x0c00, 0xff05}, 0x05, 0, 0, 0, kX | kZ, 0},
        {"TST.W D0: 0x8000", {0x4a40}, 0x00008000, 0, 0, 0, kX | kN, 0},
        {"TST.L D0: 0", {0x4a80}, 0, 0, 0, 0, kX | kZ, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // X, V and C start set. Every expected ccr keeps kX, because compares leave X alone, while
        // V and C must be recomputed by each case.
        set_sr(0x2700 | kX | kV | kC);
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        cpu.addr_regs[0] = c.a0;
        cpu.addr_regs[1] = c.a1;
        program(c.words);
        step();
        EXPECT_EQ(sr() & 0x1f, c.ccr) << c.what;
        EXPECT_EQ(cpu.c_word, c.c_word) << c.what;
        // A compare never writes its destination back, so D0 and A0 must hold their starting
        // values.
        EXPECT_EQ(cpu.data_regs[0], c.d0) << c.what;
        EXPECT_EQ(cpu.addr_regs[0], c.a0) << c.what;
        // Each instruction and extension word is 2 bytes, so PC lands just past the last word
        // listed.
        EXPECT_EQ(cpu.pc, kProgram + 2 * c.words.size()) << c.what;
    }
}

TEST_F(Compare, MemoryOperandsAreReadOnceAndNeverWritten) {
    // Each expected trace has reads only. In the TST.L row the short address 0x8000 sign-extends
    // and hits the bus at 0xff8000, not at the 0x8000 poked below, so it reads 0.
    const BusCase cases[] = {
        {"CMPI.L #,(xxx).L",
         {0x0cb9, 0x0000, 0x0010, 0x0000, 0x3000},
         {{'r', 32, 0x1002, 0x10}, {'r', 32, 0x1006, 0x3000}, {'r', 32, 0x3000, 0x00010002}}},
        {"CMPM.W (A2)+,(A2)+", {0xb54a}, {{'r', 16, 0x3000, 0x0001}, {'r', 16, 0x3002, 0x0002}}},
        {"CMPM.B (A7)+,(A7)+", {0xbf0f}, {{'r', 8, 0x8000, 0xaa}, {'r', 8, 0x8002, 0xcc}}},
        {"TST.L (0x8000).W", {0x4ab8, 0x8000}, {{'r', 16, 0x1002, 0x8000}, {'r', 32, 0xff8000, 0}}},
        {"CMPA.L (A3)+,A3", {0xb7db}, {{'r', 32, 0x3000, 0x00010002}}},
    };
    for (const BusCase& c : cases) {
        SetUp();
        cpu.addr_regs[2] = cpu.addr_regs[3] = 0x3000;
        flat_bus::poke32(0x3000, 0x00010002);
        // For CMPM.B (A7)+,(A7)+ the trace reads 0xaa at 0x8000 and 0xcc at 0x8002, skipping 0xbb,
        // because A7 steps by two per byte.
        flat_bus::poke32(0x8000, 0xaabbccdd);
        expect_bus(c);
    }
}

TEST_F(Compare, OperandOrderOfCmpmAndCmpa) {
    // CMPM.W (A2)+,(A2)+: the word at 0x3002 minus the word at 0x3000.
    cpu.addr_regs[2] = 0x3000;
    flat_bus::poke16(0x3000, 0x0002);
    flat_bus::poke16(0x3002, 0x0001);
    program({0xb54a});
    step();
    EXPECT_EQ(cpu.addr_regs[2], 0x3004u);
    // The result is 0x0001 - 0x0002, which is negative and borrows, giving N and C. X is left out
    // of the mask because this test does not set it.
    EXPECT_EQ(sr() & 0x0f, kN | kC);

    // CMPA.L (A3)+,A3 compares with the stepped register.
    SetUp();
    cpu.addr_regs[3] = 0x3000;
    flat_bus::poke32(0x3000, 0x3004);
    program({0xb7db});
    step();
    // A3 is stepped to 0x3004 before the compare, so the long read 0x3004 equals it and only Z is
    // set.
    EXPECT_EQ(cpu.addr_regs[3], 0x3004u);
    EXPECT_EQ(sr() & 0x0f, kZ);

    // CMPA.W -(A3),A3 compares with A3 - 2.
    SetUp();
    cpu.addr_regs[3] = 0x3002;
    flat_bus::poke16(0x3000, 0x3000);
    program({0xb6e3});
    step();
    // A3 drops from 0x3002 to 0x3000 first. The word 0x3000 read there, sign-extended to a long,
    // equals A3, so Z is set.
    EXPECT_EQ(sr() & 0x0f, kZ);
}

TEST_F(Compare, ByteStackFormsStepA7ByTwo) {
    // A7 starts at 0x2000. The -(A6) row is the contrast: it steps by one, while the A7 rows step
    // by two per operand, and by four for CMPM.
    const StepCase cases[] = {
        {"TST.B -(A7)", 0x4a27, op_tst_b_predeca7, 7, 0x1ffe},
        {"TST.B -(A6)", 0x4a26, op_tst_b_predec, 6, 0x1fff},
        {"TST.B (A7)+", 0x4a1f, op_tst_b_postinca7, 7, 0x2002},
        {"CMP.B (A7)+,D0", 0xb01f, op_cmp_b_postinca7_dn, 7, 0x2002},
        {"CMP.B -(A7),D0", 0xb027, op_cmp_b_predeca7_dn, 7, 0x1ffe},
        {"CMPI.B #,(A7)+", 0x0c1f, op_cmpi_b_imm_postinca7, 7, 0x2002},
        {"CMPI.B #,-(A7)", 0x0c27, op_cmpi_b_imm_predeca7, 7, 0x1ffe},
        {"CMPM.B (A7)+,(A7)+", 0xbf0f, op_cmpm_b_postinca7_postinca7, 7, 0x2004},
    };
    for (const StepCase& c : cases) {
        SetUp();
        expect_step(c);
    }

    // CMPM.B with A7 on one side steps A7 by 2 and the other register by 1.
    for (uint16_t opcode : {0xb50f, 0xbf0a}) {
        SetUp();
        cpu.addr_regs[2] = cpu.addr_regs[7] = 0x2000;
        program({opcode});
        step();
        EXPECT_EQ(cpu.addr_regs[7], 0x2002u) << std::hex << opcode;
        EXPECT_EQ(cpu.addr_regs[2], 0x2001u) << std::hex << opcode;
    }
    // The two mixed CMPM.B words dispatch to separate handlers, one for each side that A7 sits on.
    EXPECT_EQ(opcode_dispatch[0xb50f], op_cmpm_b_postinca7_postinc);
    EXPECT_EQ(opcode_dispatch[0xbf0a], op_cmpm_b_postinc_postinca7);
}

TEST_F(Compare, FormsThe68000LacksAreIllegal) {
    // TST An, TST with PC-relative or immediate operands, CMPI to PC-relative
    // operands, and CMP.B An,Dn.
    for (uint16_t w : {0x4a48, 0x4a88, 0x4a08, 0x4a3a, 0x4abc, 0x0c3a, 0x0cbb, 0x0c3c, 0xb008, 0xb60f})
        EXPECT_EQ(opcode_dispatch[w], op_illegal) << std::hex << w;
}

}  // namespace
