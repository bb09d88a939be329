// ABCD, SBCD and NBCD: results and condition codes (N and V by this core's
// own rule), the NBCD zero case that writes nothing, and the memory forms'
// order on A7.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

class Decimal : public CpuFixture {};

constexpr uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

TEST_F(Decimal, RegisterFormsByCase) {
    struct Case {
        const char* what;
        uint16_t opcode;  // source D1 (ABCD/SBCD), destination D0
        uint32_t s, d;
        uint32_t ccr_in;
        uint32_t result, ccr;
    };
    const Case cases[] = {
        {"ABCD 45+33", 0xc101, 0x45, 0x33, Z, 0x78, 0},
        {"ABCD 01+99: Z kept", 0xc101, 0x01, 0x99, Z, 0x00, X | Z | C},
        {"ABCD 99+99+X", 0xc101, 0x99, 0x99, X | Z, 0x99, X | N | V | C},
        {"ABCD 30+50", 0xc101, 0x30, 0x50, 0, 0x80, N | V},
        {"SBCD 00-01", 0x8101, 0x01, 0x00, Z, 0x99, X | N | C},
        {"SBCD 45-33", 0x8101, 0x33, 0x45, 0, 0x12, 0},
        {"SBCD 10-01", 0x8101, 0x01, 0x10, 0, 0x09, 0},
        {"SBCD 00-99-X: Z kept", 0x8101, 0x99, 0x00, X | Z, 0x00, X | Z | C},
        {"NBCD 00: zero case, Z kept", 0x4800, 0, 0x00, Z | C | V, 0x00, N | Z},
        {"NBCD 00: zero case, Z stays clear", 0x4800, 0, 0x00, 0, 0x00, N},
        {"NBCD 00-X", 0x4800, 0, 0x00, X | Z, 0x99, X | N | C},
        {"NBCD ff-X: zero case", 0x4800, 0, 0xff, X | Z, 0xff, N | Z},
        {"NBCD 20", 0x4800, 0, 0x20, 0, 0x80, X | N | V | C},
        {"NBCD 99", 0x4800, 0, 0x99, 0, 0x01, X | C},
        {"NBCD 01", 0x4800, 0, 0x01, 0, 0x99, X | N | C},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.data_regs[0] = 0xabcdef00 | c.d;
        cpu.data_regs[1] = 0x12345600 | c.s;
        set_sr(0x2700 | c.ccr_in);
        program({c.opcode});
        EXPECT_EQ(step(), 6) << c.what;
        EXPECT_EQ(cpu.data_regs[0], 0xabcdef00 | c.result) << c.what;
        EXPECT_EQ(cpu.data_regs[1], 0x12345600 | c.s) << c.what;
        EXPECT_EQ(sr() & 0x1f, c.ccr) << c.what;
    }
}

TEST_F(Decimal, FlagWordsOfTheZeroCaseAndOfTheRest) {
    cpu.data_regs[0] = 0;
    cpu.z_word = 0x77;
    program({0x4800});  // NBCD D0
    step();
    EXPECT_EQ(cpu.n_word, 0x9au);
    EXPECT_EQ(cpu.z_word, 0x77u);
    EXPECT_EQ(cpu.x_word | cpu.c_word | cpu.v_word, 0u);

    SetUp();
    cpu.data_regs[0] = 0x99;
    cpu.data_regs[1] = 0x99;
    cpu.x_word = 0x100;
    program({0xc101});  // ABCD D1,D0
    step();
    EXPECT_EQ(cpu.n_word, 0x99u);
    EXPECT_EQ(cpu.v_word, ~19u & 0x99u);  // NOT the uncorrected low digit sum AND the result
    EXPECT_EQ(cpu.x_word, 0x100u);
    EXPECT_EQ(cpu.c_word, 0x100u);
}

// A memory NBCD reads its byte; in the zero case it writes nothing back.
TEST_F(Decimal, NbcdZeroCaseReadsButDoesNotWrite) {
    struct Case {
        const char* what;
        uint8_t byte;
        bool x_in;
        Bus bus;
    };
    const Case cases[] = {
        {"00, X clear", 0x00, false, {{'r', 8, 0x3000, 0x00}}},
        {"ff, X set", 0xff, true, {{'r', 8, 0x3000, 0xff}}},
        {"00, X set", 0x00, true, {{'r', 8, 0x3000, 0x00}, {'w', 8, 0x3000, 0x99}}},
        {"01, X clear", 0x01, false, {{'r', 8, 0x3000, 0x01}, {'w', 8, 0x3000, 0x99}}},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[0] = 0x3000;
        cpu.x_word = c.x_in ? 0x100 : 0;
        flat_bus::poke8(0x3000, c.byte);
        program({0x4810});  // NBCD (A0)
        EXPECT_EQ(step_accesses(), c.bus) << c.what;
    }
}

// Multi-byte decimal numbers: -(Ay),-(Ax) walks down both, X carries and Z
// ends set only if every byte of the result was 0.
TEST_F(Decimal, MultiByteAddChainsXAndZ) {
    // 0x0199 + 0x0001 = 0x0200: low bytes give 00 with a carry (Z kept), high bytes 02.
    flat_bus::poke16(0x3000, 0x0199);
    flat_bus::poke16(0x4000, 0x0001);
    cpu.addr_regs[0] = 0x4002;  // source
    cpu.addr_regs[1] = 0x3002;  // destination
    program({0xc308, 0xc308});  // ABCD -(A0),-(A1) twice
    set_sr(0x2704);
    step();
    EXPECT_EQ(flat_bus::peek8(0x3001), 0x00);
    EXPECT_EQ(sr() & 0x1f, X | Z | C);
    step();
    EXPECT_EQ(flat_bus::peek16(0x3000), 0x0200);
    EXPECT_EQ(sr() & 0x1f, 0u);
    EXPECT_EQ(cpu.addr_regs[0], 0x4000u);
    EXPECT_EQ(cpu.addr_regs[1], 0x3000u);
}

TEST_F(Decimal, ByteRowsOnA7StepByTwo) {
    struct Case {
        const char* what;
        uint16_t opcode;
        OpHandler handler;
        Bus bus;
        uint32_t a1, a7;
        int cycles;
    };
    // A1 = 0x3000, A7 = 0x1000; the bytes below are 0x12 (at A7) and 0x34 (at A1).
    const Case cases[] = {
        {"ABCD -(A7),-(A7)", 0xcf0f, op_abcd_b_predeca7_predeca7,
         {{'r', 8, 0x0ffe, 0x12}, {'r', 8, 0x0ffc, 0x12}, {'w', 8, 0x0ffc, 0x24}}, 0x3000, 0x0ffc, 18},
        {"ABCD -(A1),-(A7)", 0xcf09, op_abcd_b_predec_predeca7,
         {{'r', 8, 0x2fff, 0x34}, {'r', 8, 0x0ffe, 0x12}, {'w', 8, 0x0ffe, 0x46}}, 0x2fff, 0x0ffe, 18},
        {"SBCD -(A7),-(A1)", 0x830f, op_sbcd_b_predeca7_predec,
         {{'r', 8, 0x0ffe, 0x12}, {'r', 8, 0x2fff, 0x34}, {'w', 8, 0x2fff, 0x22}}, 0x2fff, 0x0ffe, 18},
        {"SBCD -(A7),-(A7)", 0x8f0f, op_sbcd_b_predeca7_predeca7,
         {{'r', 8, 0x0ffe, 0x12}, {'r', 8, 0x0ffc, 0x12}, {'w', 8, 0x0ffc, 0x00}}, 0x3000, 0x0ffc, 18},
        {"NBCD (A7)+", 0x481f, op_nbcd_b_postinca7, {{'r', 8, 0x1000, 0x12}, {'w', 8, 0x1000, 0x88}}, 0x3000,
         0x1002, 12},
        {"NBCD -(A7)", 0x4827, op_nbcd_b_predeca7, {{'r', 8, 0x0ffe, 0x12}, {'w', 8, 0x0ffe, 0x88}}, 0x3000,
         0x0ffe, 14},
    };
    for (const Case& c : cases) {
        SetUp();
        for (uint32_t a = 0x0ff8; a < 0x1004; ++a) flat_bus::poke8(a, 0x12);
        for (uint32_t a = 0x2ff8; a < 0x3004; ++a) flat_bus::poke8(a, 0x34);
        cpu.addr_regs[1] = 0x3000;
        cpu.addr_regs[7] = 0x1000;
        EXPECT_EQ(opcode_dispatch[c.opcode], c.handler) << c.what;
        program({c.opcode}, 0x6000);
        flat_bus::log.clear();
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(Bus(flat_bus::log.begin() + 1, flat_bus::log.end()), c.bus) << c.what;
        EXPECT_EQ(cpu.addr_regs[1], c.a1) << c.what;
        EXPECT_EQ(cpu.addr_regs[7], c.a7) << c.what;
    }
}

}  // namespace
