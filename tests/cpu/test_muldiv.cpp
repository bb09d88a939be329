// MULU, MULS, DIVU, DIVS and CHK: the multiplies' data-dependent charge, the
// division results and overflow rule, and the divide-by-zero and CHK traps
// with their flat costs and frames.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

// Adds nothing to the fixture; the table tests call SetUp for each row to start from fresh state.
class MulDiv : public CpuFixture {};

// Condition-code bits as set_sr takes them, OR-ed with 0x2700, and as sr() & 0x1f returns them.
constexpr uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// The extra counts bit changes from the source's top set bit down through bit 0 and a 0 appended
// below it. For 0x1234 the top set bit is 12 and the changes 12/11, 10/9, 9/8, 6/5, 4/3, 3/2 and
// 2/1 make 7, so 14. 0x5555 gives 15 changes, so 30.
TEST_F(MulDiv, MulsChargesTwoCyclesPerBitChangeUpToTheTopSetBit) {
    struct Case {
        uint16_t source;
        int extra;
    };
    const Case cases[] = {{0x0000, 0},  {0x0001, 2},  {0x0002, 2},  {0x0003, 2},  {0x00ff, 2},
                          {0x7fff, 2},  {0x8000, 2},  {0xff00, 2},  {0xffff, 2},  {0x0f0f, 6},
                          {0x1234, 14}, {0x5555, 30}, {0xaaaa, 30}, {0x8001, 6},  {0x4000, 2}};
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = 3;
        // Only the low word is the source; the 0xabcd above it must change neither product nor
        // charge.
        cpu.data_regs[1] = 0xabcd0000 | c.source;
        program({0xc1c1});  // MULS D1,D0
        EXPECT_EQ(step(), 38 + c.extra) << std::hex << c.source;
        EXPECT_EQ(cpu.data_regs[0], uint32_t(3 * int16_t(c.source))) << std::hex << c.source;
    }
}

// The extra is 2 per set bit of the word source, e.g. 0x8421 with four bits adds 8. Memory and
// immediate sources start from 42 instead of 38.
TEST_F(MulDiv, MuluChargesTwoCyclesPerSetBit) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint16_t source;
        int cycles;
    };
    const Case cases[] = {
        {"MULU D1,D0 by ffff", {0xc0c1}, 0xffff, 38 + 32},
        {"MULU D1,D0 by 0", {0xc0c1}, 0x0000, 38},
        {"MULU D1,D0 by 8421", {0xc0c1}, 0x8421, 38 + 8},
        {"MULU (A0),D0 by 00ff", {0xc0d0}, 0x00ff, 42 + 16},
        {"MULU #imm,D0 by 0101", {0xc0fc, 0x0101}, 0x0101, 42 + 4},
    };
    for (const Case& c : cases) {
        SetUp();
        // Only D0's low word 0xffff is multiplied, so each product is 0xffff × source.
        cpu.data_regs[0] = 0x1234ffff;
        cpu.data_regs[1] = c.source;
        cpu.addr_regs[0] = 0x3000;
        flat_bus::poke16(0x3000, c.source);
        program(c.words);
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.data_regs[0], 0xffffu * c.source) << c.what;
    }
}

TEST_F(MulDiv, ProductsAndTheirFlags) {
    struct Case {
        const char* what;
        uint16_t opcode;
        uint32_t d0, d1;
        uint32_t product, ccr;
    };
    // X set beforehand, with V and C set to show that they are cleared.
    const Case cases[] = {
        {"MULU ffff*ffff", 0xc0c1, 0xffff, 0xffff, 0xfffe0001, X | N},
        {"MULU 0*ffff", 0xc0c1, 0xffff0000, 0xffff, 0, X | Z},
        {"MULS ffff*1", 0xc1c1, 0x00000001, 0xffff, 0xffffffff, X | N},
        {"MULS 8000*8000", 0xc1c1, 0x8000, 0x8000, 0x40000000, X},
    };
    // MULS 0x8000 × 0x8000 is (-32768)² = 0x40000000, positive, so no N. MULU 0xffff × 0xffff =
    // 0xfffe0001 sets N from bit 31.
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        set_sr(0x2700 | X | V | C);
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.data_regs[0], c.product) << c.what;
        EXPECT_EQ(sr() & 0x1f, c.ccr) << c.what;
    }
}

// The quotient goes to the low word and the remainder to the high word: 100 / 7 gives 14 and 2, so
// 0x0002000e. DIVS rounds toward zero and gives the remainder the dividend's sign. So -7 / 2 gives
// -3 and -1 (0xfffffffd), and 7 / -2 gives -3 and 1 (0x0001fffd).
TEST_F(MulDiv, DivisionsByCase) {
    struct Case {
        const char* what;
        uint16_t opcode;  // Dn = D0, source D1
        uint32_t d0, d1, ccr_in;
        uint32_t d0_after, ccr;
        int cycles;
    };
    // A signed quotient must fit -32768..32767. 0x8000 / 1 = 32768 sets V and keeps D0, while
    // 0x8000 / -1 = -32768 fits as 0x00008000 with N. N and Z follow the 16-bit quotient, and X is
    // kept in every row.
    const Case cases[] = {
        {"DIVU 100/7", 0x80c1, 100, 7, X | N | V | C, 0x0002000e, X, 140},
        {"DIVU 8000/1: N is bit 15", 0x80c1, 0x8000, 1, Z, 0x00008000, N, 140},
        {"DIVU 0/5", 0x80c1, 0, 5, N, 0, Z, 140},
        // Overflow sets V and nothing else: C stays set, N and Z as they were.
        {"DIVU 10000/1 overflows", 0x80c1, 0x00010000, 1, X | Z | C, 0x00010000, X | Z | V | C, 140},
        {"DIVU ffffffff/ffff overflows", 0x80c1, 0xffffffff, 0xffff, N, 0xffffffff, N | V, 140},
        {"DIVS -7/2", 0x81c1, 0xfffffff9, 2, 0, 0xfffffffd, N, 158},
        {"DIVS 7/-2", 0x81c1, 7, 0xfffe, 0, 0x0001fffd, N, 158},
        {"DIVS 80000000/-1 is 0", 0x81c1, 0x80000000, 0xffff, X | N | V | C, 0, X | Z, 158},
        {"DIVS 80000000/2 overflows", 0x81c1, 0x80000000, 2, C, 0x80000000, V | C, 158},
        {"DIVS 8000/1 overflows", 0x81c1, 0x8000, 1, 0, 0x8000, V, 158},
        {"DIVS 8000/-1 fits", 0x81c1, 0x8000, 0xffff, 0, 0x00008000, N, 158},
        {"DIVS -8000/1 fits", 0x81c1, 0xffff8000, 1, 0, 0x00008000, N, 158},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        set_sr(0x2700 | c.ccr_in);
        program({c.opcode});
        // The charge is flat in these rows: 140 for DIVU, 158 for DIVS.
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.data_regs[0], c.d0_after) << c.what;
        EXPECT_EQ(sr() & 0x1f, c.ccr) << c.what;
    }
}

// The flags live in separate words. On overflow only v_word is written, with 0x80, and the raw
// contents of the other words must survive, not just their flag bits.
TEST_F(MulDiv, OverflowTouchesOnlyTheVWord) {
    cpu.data_regs[0] = 0x00010000;
    cpu.data_regs[1] = 1;
    cpu.x_word = 0x1234;
    cpu.n_word = 0x5678;
    cpu.z_word = 0x9abc;
    cpu.c_word = 0xdef0;
    program({0x80c1});  // DIVU D1,D0
    step();
    EXPECT_EQ(cpu.v_word, 0x80u);
    EXPECT_EQ(cpu.x_word, 0x1234u);
    EXPECT_EQ(cpu.n_word, 0x5678u);
    EXPECT_EQ(cpu.z_word, 0x9abcu);
    EXPECT_EQ(cpu.c_word, 0xdef0u);
}

// Divide by zero and CHK out of range: the frame holds the next instruction's
// address and the status register with the instruction's flags; the whole
// instruction costs the exception's cycles, whatever its row's base cycles.
TEST_F(MulDiv, TrapsCostTheirExceptionAndStackTheNextAddress) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, ccr_in;
        Bus operand;  // the source read, before the frame
        uint32_t ccr, vector;
        int cycles;
    };
    // Divide by zero goes to vector 5 and keeps the flags as they were; CHK goes to vector 6. In
    // the (d16,A0) row the displacement word is read from 0x1002 before the source at 0x3010.
    const Case cases[] = {
        {"DIVU D1,D0 by 0", {0x80c1}, 5, X | N | C, {}, X | N | C, 5, 38},
        {"DIVS -(A3),D0 by 0", {0x81e3}, 5, Z | V, {{'r', 16, 0x3000, 0}}, Z | V, 5, 38},
        {"DIVU (d16,A0),D0 by 0", {0x80e8, 0x0010}, 5, 0, {{'r', 16, 0x1002, 0x0010}, {'r', 16, 0x3010, 0}}, 0, 5,
         38},
        // CHK: V and C cleared, Z from the low word of Dn, N by the side it left.
        {"CHK D1,D0 with -1", {0x4181}, 0xffff, X | Z | V | C, {}, X | N, 6, 40},
        {"CHK D1,D0 with 6 > 5", {0x4181}, 6, N | Z, {}, 0, 6, 40},
        {"CHK #imm,D0 with 0x10000 (low word 0) above -3", {0x41bc, 0xfffd}, 0x10000, N, {{'r', 16, 0x1002, 0xfffd}},
         Z, 6, 40},
        {"CHK (A0),D0 with -5 below -3", {0x4190}, 0xfffb, 0, {{'r', 16, 0x3000, 0xfffd}}, N, 6, 40},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        // 0x80c1 reads D1's low word, 0, as divisor and ignores the 0xffff0000 above it. The CHK
        // D1 rows read D1 as the bound 5.
        cpu.data_regs[1] = c.words[0] == 0x80c1 ? 0xffff0000 : 5;  // divisor 0, or CHK's bound 5
        cpu.addr_regs[0] = 0x3000;
        cpu.addr_regs[3] = 0x3002;
        flat_bus::poke16(0x3000, 0);
        flat_bus::poke16(0x3010, 0);
        // CHK (A0) reads its bound -3 (0xfffd) from memory; the other memory rows read 0 there as
        // a divisor.
        if (c.words[0] == 0x4190) flat_bus::poke16(0x3000, 0xfffd);
        set_sr(0x2700 | c.ccr_in);
        program(c.words);
        // The address after all the instruction's words, pushed by the frame as the return
        // address.
        const uint32_t next = kProgram + 2 * uint32_t(c.words.size());
        const uint32_t sr_pushed = 0x2700 | c.ccr;
        Bus want = c.operand;
        // Frame order: the 32-bit return address at 0x7ffc, then the status word at 0x7ffa, then
        // the vector entry. That entry is expected to read 0x100 + 4 × vector (0x114 for vector 5)
        // and becomes pc.
        want.push_back({'w', 32, 0x7ffc, next});
        want.push_back({'w', 16, 0x7ffa, sr_pushed});
        want.push_back({'r', 32, 4 * c.vector, 0x100 + 4 * c.vector});
        flat_bus::log.clear();
        EXPECT_EQ(step(), c.cycles) << c.what;
        // The first logged access is the opcode fetch, so the comparison starts after it.
        EXPECT_EQ(Bus(flat_bus::log.begin() + 1, flat_bus::log.end()), want) << c.what;
        EXPECT_EQ(cpu.pc, 0x100 + 4 * c.vector) << c.what;
        EXPECT_EQ(cpu.addr_regs[7], 0x7ffau) << c.what;
        EXPECT_EQ(sr(), sr_pushed) << c.what;
        // A trapping instruction leaves its destination register unchanged.
        EXPECT_EQ(cpu.data_regs[0], c.d0) << c.what;
    }
    // The -(A3) source was stepped before the trap.
    SetUp();
    cpu.addr_regs[3] = 0x3002;
    program({0x80e3});  // DIVU -(A3),D0
    step();
    EXPECT_EQ(cpu.addr_regs[3], 0x3000u);
}

// A pass needs 0 <= Dn.W <= bound. It sets Z from Dn.W, clears V and C, and keeps N and X, as the
// row entered with N | V | C ending at N | Z shows. A register bound costs 10, an immediate one
// 14.
TEST_F(MulDiv, ChkWithinBoundsPassesAtItsBaseCost) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t d0, d1, ccr_in, ccr;
        int cycles;
    };
    const Case cases[] = {
        {"0 within 0", {0x4181}, 0x12340000, 0, N | V | C, N | Z, 10},
        {"5 within 5", {0x4181}, 5, 5, Z, 0, 10},
        {"0x7fff within 0x7fff", {0x4181}, 0x7fff, 0x7fff, X, X, 10},
        {"3 within #4", {0x41bc, 0x0004}, 3, 0, 0, 0, 14},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = c.d0;
        cpu.data_regs[1] = c.d1;
        set_sr(0x2700 | c.ccr_in);
        program(c.words);
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.pc, kProgram + 2 * c.words.size()) << c.what;
        EXPECT_EQ(sr() & 0x1f, c.ccr) << c.what;
    }
    // A negative bound traps for every value.
    for (uint32_t d0 : {0u, 1u, 0xffffu, 0x8000u}) {
        SetUp();
        cpu.data_regs[0] = d0;
        cpu.data_regs[1] = 0xffff;
        program({0x4181});
        EXPECT_EQ(step(), 40) << d0;
        EXPECT_EQ(cpu.pc, 0x118u) << d0;
        EXPECT_EQ(sr() & N, (d0 & 0x8000) ? N : 0) << d0;
    }
}

// Word operands move A7 by 2 like any other address register. Both 0x2ffe and 0x3000 hold 3, so
// DIVU -(A7) divides 6 by 3 rather than trapping. Rows run without SetUp, each setting only its
// own register.
TEST_F(MulDiv, PostincrementAndPredecrementStepByTwoOnEveryRegister) {
    flat_bus::poke16(0x2ffe, 3);
    flat_bus::poke16(0x3000, 3);
    struct Case {
        uint16_t opcode;
        unsigned reg;
        uint32_t after;
    };
    const Case cases[] = {
        {0xc0df, 7, 0x3002},  // MULU (A7)+,D0
        {0xc1e7, 7, 0x2ffe},  // MULS -(A7),D0
        {0xc0da, 2, 0x3002},  // MULU (A2)+,D0
        {0x80e7, 7, 0x2ffe},  // DIVU -(A7),D0
    };
    for (const Case& c : cases) {
        cpu.addr_regs[c.reg] = 0x3000;
        cpu.data_regs[0] = 6;
        program({c.opcode});
        step();
        EXPECT_EQ(cpu.addr_regs[c.reg], c.after) << std::hex << c.opcode;
    }
}

}  // namespace
