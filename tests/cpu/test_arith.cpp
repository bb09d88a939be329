// Add and subtract: the raw flag words the suite cannot see, bus order and
// widths of the read-modify-write forms, address-register forms, quick data.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

// Each table-driven test calls SetUp() again for every row, so each row starts from a fresh CPU
// and bus.
class Arith : public CpuFixture {};

// A defaulted equality operator lets EXPECT_EQ compare all five raw flag words at once.
struct FlagWords {
    uint32_t x, c, n, z, v;
    bool operator==(const FlagWords&) const = default;
};
FlagWords flag_words() { return {cpu.x_word, cpu.c_word, cpu.n_word, cpu.z_word, cpu.v_word}; }

// The table fixes the exact raw values each flag word holds after the operation, not just the
// resulting SR bits. Any change to how flags are stored must update it. The d0_after column also
// shows that byte and word operations keep the upper part of D0, as in 0x12345600 becoming
// 0x123456ff.
TEST_F(Arith, FlagWordsHoldTheRawResults) {
    struct Case {
        const char* what;
        uint16_t opcode;  // op D1,D0
        uint32_t d0, d1, d0_after;
        FlagWords words;
    };
    const Case cases[] = {
        {"ADD.B 1 to 0xff", 0xd001, 0x0000ffff, 1, 0x0000ff00, {0x100, 0x100, 0x100, 0, 0x101}},
        {"ADD.W 1 to 0x7fff", 0xd041, 0x7fff, 1, 0x8000, {0x80, 0x80, 0x80, 0x8000, 0x80}},
        {"ADD.L 1 to 0xffffffff", 0xd081, 0xffffffff, 1, 0, {0x1ff, 0x1ff, 0, 0, 0}},
        {"SUB.B 1 from 0", 0x9001, 0x12345600, 1, 0x123456ff, {0xffffffff, 0xffffffff, 0xffffffff, 0xff, 1}},
        {"SUB.W 1 from 0x8000", 0x9041, 0x8000, 1, 0x7fff, {0x7f, 0x7f, 0x7f, 0x7fff, 0x80}},
        {"SUB.L 1 from 0x80000000", 0x9081, 0x80000000, 1, 0x7fffffff, {0xff, 0xff, 0x7f, 0x7fffffff, 0x80}},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.data_regs[0], c.d0_after) << c.what;
        EXPECT_EQ(flag_words(), c.words) << c.what;
    }
}

// Each access is listed as kind, width, address and value. Worked: ADDI.B reads the byte 0x22 at
// 0x3001 and writes 0x22 + 0xab = 0xcd. SUBI.W at the odd address 0x3001 reads the word 0x2233,
// taken from the bytes poked at 0x3001 and 0x3002, and writes 0x2232, with no address error.
TEST_F(Arith, ReadModifyWriteIsOneReadAndOneWriteOfTheSize) {
    const BusCase cases[] = {
        // A long to -(An) stays one 32-bit read and one 32-bit write.
        {"ADD.L D0,-(A1)", {0xd1a1}, {{'r', 32, 0x4ffc, 0x10}, {'w', 32, 0x4ffc, 0x11}}},
        {"ADDI.L #,(xxx).L",
         {0x06b9, 0x0000, 0x0002, 0x0000, 0x4ffc},
         {{'r', 32, 0x1002, 2}, {'r', 32, 0x1006, 0x4ffc}, {'r', 32, 0x4ffc, 0x10}, {'w', 32, 0x4ffc, 0x12}}},
        // The byte immediate is the low byte of a whole word.
        {"ADDI.B #0x12ab,(A2)", {0x0612, 0x12ab}, {{'r', 16, 0x1002, 0x12ab}, {'r', 8, 0x3001, 0x22}, {'w', 8, 0x3001, 0xcd}}},
        {"SUBI.W #1,(A2) at an odd address", {0x0452, 0x0001}, {{'r', 16, 0x1002, 1}, {'r', 16, 0x3001, 0x2233}, {'w', 16, 0x3001, 0x2232}}},
        {"SUBQ.W #1,(xxx).L", {0x5379, 0x0000, 0x4ffc}, {{'r', 32, 0x1002, 0x4ffc}, {'r', 16, 0x4ffc, 0}, {'w', 16, 0x4ffc, 0xffff}}},
        {"ADD.W (d16,PC),D0", {0xd07a, 0x0010}, {{'r', 16, 0x1002, 0x10}, {'r', 16, 0x1012, 0}}},
    };
    for (const BusCase& c : cases) {
        SetUp();
        cpu.data_regs[0] = 1;
        cpu.addr_regs[1] = 0x5000;
        cpu.addr_regs[2] = 0x3001;
        flat_bus::poke32(0x4ffc, 0x10);
        flat_bus::poke32(0x3000, 0x11223344);
        expect_bus(c);
    }
}

// The expected addresses show the byte step: 0x2002 and 0x1ffe through A7, against 0x2001 and
// 0x1fff through A6 or A5.
TEST_F(Arith, ByteStackFormsStepA7ByTwo) {
    const StepCase cases[] = {
        {"ADD.B (A7)+,D0", 0xd01f, op_add_b_postinca7_dn, 7, 0x2002},
        {"ADD.B (A6)+,D0", 0xd01e, op_add_b_postinc_dn, 6, 0x2001},
        {"SUB.B -(A7),D0", 0x9027, op_sub_b_predeca7_dn, 7, 0x1ffe},
        {"ADD.B D0,(A7)+", 0xd11f, op_add_b_dn_postinca7, 7, 0x2002},
        {"SUB.B D0,-(A7)", 0x9127, op_sub_b_dn_predeca7, 7, 0x1ffe},
        {"ADDQ.B #1,-(A7)", 0x5227, op_addq_b_imm_predeca7, 7, 0x1ffe},
        {"ADDQ.B #1,-(A5)", 0x5225, op_addq_b_imm_predec, 5, 0x1fff},
        {"SUBQ.B #1,(A7)+", 0x531f, op_subq_b_imm_postinca7, 7, 0x2002},
        {"ADDI.B #1,-(A7)", 0x0627, op_addi_b_imm_predeca7, 7, 0x1ffe},
        {"SUBI.B #1,(A7)+", 0x041f, op_subi_b_imm_postinca7, 7, 0x2002},
    };
    for (const StepCase& c : cases) {
        SetUp();
        expect_step(c);
    }
}

// The flag words are preset to distinctive values so that any flag write by an address-register
// form shows up. Worked: ADDA.W sign-extends the word 0x8000 of D0 to 0xffff8000, and 0x10000 plus
// that gives 0x8000. SUBQ.W #1 from 0 gives the full 32-bit 0xffffffff.
TEST_F(Arith, AddressRegisterFormsUseAll32BitsAndNoFlags) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t a0, a0_after;
        int cycles;
    };
    const Case cases[] = {
        {"ADDQ.W #1,A0", {0x5248}, 0x0000ffff, 0x00010000, 4},
        {"SUBQ.W #1,A0", {0x5348}, 0, 0xffffffff, 8},
        {"ADDQ.L #8,A0", {0x5088}, 0x10, 0x18, 8},
        {"ADDA.W D0,A0", {0xd0c0}, 0x10000, 0x8000, 8},
        {"ADDA.L D0,A0", {0xd1c0}, 0x10000, 0x28000, 6},
        {"SUBA.W #,A0", {0x90fc, 0xffff}, 0x10, 0x11, 14},
        // The source's step happens before the register is added to.
        {"ADDA.W (A0)+,A0", {0xd0d8}, 0x3000, 0x3002 + 0x10, 12},
        {"SUBA.L -(A0),A0", {0x91e0}, 0x3008, 0x3004 - 0x10, 16},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.x_word = cpu.c_word = cpu.n_word = cpu.v_word = 0x1ff;
        cpu.z_word = 0x1234;
        cpu.data_regs[0] = 0x00018000;
        cpu.addr_regs[0] = c.a0;
        flat_bus::poke16(0x3000, 0x0010);
        flat_bus::poke32(0x3004, 0x00000010);
        program(c.words);
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.addr_regs[0], c.a0_after) << c.what;
        EXPECT_EQ(flag_words(), (FlagWords{0x1ff, 0x1ff, 0x1ff, 0x1234, 0x1ff})) << c.what;
    }
}

// SUBQ.B #8 on the low byte 0x08 gives 0x00, so the upper bytes 0xabcd00 stay and only Z is set in
// the low five SR bits.
TEST_F(Arith, QuickDataZeroMeansEight) {
    cpu.data_regs[0] = 0x10;
    program({0x5040, 0x5100});  // ADDQ.W #8,D0; SUBQ.B #8,D0
    step();
    EXPECT_EQ(cpu.data_regs[0], 0x18u);
    cpu.data_regs[0] = 0xabcd0008;
    step();
    EXPECT_EQ(cpu.data_regs[0], 0xabcd0000u);
    EXPECT_EQ(sr() & 0x1f, 0x04u);
}

// Calls each handler directly, with the state the dispatcher would set up: opcode, instr_addr, and
// pc just past the opcode word. cycles_left must stay at 100, which shows that the whole charge is
// the base value in opcode_cycles[0].
TEST_F(Arith, HandlersChargeNothingBeyondTheBaseCycles) {
    struct Case {
        OpHandler handler;
        std::vector<uint16_t> words;
        int base;
    };
    const Case cases[] = {
        {op_add_l_index_dn, {0xd2b0, 0x0000}, 20},
        {op_subq_w_imm_an, {0x5348}, 8},
        {op_addq_w_imm_an, {0x5248}, 4},
        {op_addi_l_imm_predec, {0x06a0, 0, 1}, 30},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[0] = 0x3000;
        flat_bus::load_words(kProgram, c.words);
        cpu.opcode = c.words[0];
        cpu.instr_addr = kProgram;
        cpu.pc = kProgram + 2;
        cycles_left = 100;
        c.handler();
        EXPECT_EQ(cycles_left, 100) << std::hex << c.words[0];
        EXPECT_EQ(opcode_cycles[0][c.words[0]], c.base) << std::hex << c.words[0];
    }
}

}  // namespace
