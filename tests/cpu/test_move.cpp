// MOVE and MOVEA: what the real-hardware cases cannot see (bus order and
// widths, the byte forms on A7, same-register cases, which words have no row).
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

class Move : public CpuFixture {};

TEST_F(Move, LongToPredecrementWritesLowWordFirstAsTwoWords) {
    cpu.data_regs[0] = 0x11223344;
    cpu.addr_regs[0] = 0x1000;
    program({0x2100});  // MOVE.L D0,-(A0)
    EXPECT_EQ(step_accesses(), (Bus{{'w', 16, 0xffe, 0x3344}, {'w', 16, 0xffc, 0x1122}}));
    EXPECT_EQ(cpu.addr_regs[0], 0xffcu);
    EXPECT_EQ(flat_bus::peek32(0xffc), 0x11223344u);
}

TEST_F(Move, LongWritesElsewhereAreOneCall) {
    const BusCase cases[] = {
        {"MOVE.L D0,(A0)", {0x2080}, {{'w', 32, 0x3000, 0xcafef00d}}},
        {"MOVE.L D0,(A0)+", {0x20c0}, {{'w', 32, 0x3000, 0xcafef00d}}},
        {"MOVE.L #imm,(xxx).L",
         {0x23fc, 0x1234, 0x5678, 0x0000, 0x4000},
         {{'r', 32, 0x1002, 0x12345678}, {'r', 32, 0x1006, 0x4000}, {'w', 32, 0x4000, 0x12345678}}},
        // The source is read before the destination's extension word is fetched.
        {"MOVE.L (A1),(d16,A0)",
         {0x2151, 0x0010},
         {{'r', 32, 0x5000, 0x0badcafe}, {'r', 16, 0x1002, 0x0010}, {'w', 32, 0x3010, 0x0badcafe}}},
        {"MOVE.L (d8,A1,D1.W),-(A0)",
         {0x2131, 0x1004},
         {{'r', 16, 0x1002, 0x1004}, {'r', 32, 0x5006, 0x00c0ffee}, {'w', 16, 0x2ffe, 0xffee},
          {'w', 16, 0x2ffc, 0x00c0}}},
    };
    for (const BusCase& c : cases) {
        SetUp();
        cpu.data_regs[0] = 0xcafef00d;
        cpu.data_regs[1] = 0xffff0002;  // index -> 2 as a word
        cpu.addr_regs[0] = 0x3000;
        cpu.addr_regs[1] = 0x5000;
        flat_bus::poke32(0x5000, 0x0badcafe);
        flat_bus::poke32(0x5006, 0x00c0ffee);
        expect_bus(c);
    }
}

TEST_F(Move, ByteStackFormsStepA7ByTwoAndOtherRegistersByOne) {
    struct Case {
        const char* what;
        uint16_t opcode;
        OpHandler handler;
        unsigned reg;
        uint32_t reg_after;
        Bus bus;
    };
    const Case cases[] = {
        {"MOVE.B D0,-(A7)", 0x1f00, op_move_b_dn_predeca7, 7, 0xffe, {{'w', 8, 0xffe, 0x5a}}},
        {"MOVE.B (A7)+,D0", 0x101f, op_move_b_postinca7_dn, 7, 0x1002, {{'r', 8, 0x1000, 0x77}}},
        {"MOVE.B D0,(A7)+", 0x1ec0, op_move_b_dn_postinca7, 7, 0x1002, {{'w', 8, 0x1000, 0x5a}}},
        {"MOVE.B -(A7),D0", 0x1027, op_move_b_predeca7_dn, 7, 0xffe, {{'r', 8, 0xffe, 0x66}}},
        {"MOVE.B D0,-(A6)", 0x1d00, op_move_b_dn_predec, 6, 0xfff, {{'w', 8, 0xfff, 0x5a}}},
        {"MOVE.B (A6)+,D0", 0x101e, op_move_b_postinc_dn, 6, 0x1001, {{'r', 8, 0x1000, 0x77}}},
        // Reads and writes the same byte and leaves A7 where it was.
        {"MOVE.B (A7)+,-(A7)", 0x1f1f, op_move_b_postinca7_predeca7, 7, 0x1000,
         {{'r', 8, 0x1000, 0x77}, {'w', 8, 0x1000, 0x77}}},
        {"MOVE.B (A7)+,(A7)+", 0x1edf, op_move_b_postinca7_postinca7, 7, 0x1004,
         {{'r', 8, 0x1000, 0x77}, {'w', 8, 0x1002, 0x77}}},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(opcode_dispatch[c.opcode], c.handler) << c.what;
        cpu.data_regs[0] = 0x5a;
        cpu.addr_regs[c.reg] = 0x1000;
        flat_bus::poke8(0x1000, 0x77);
        flat_bus::poke8(0xffe, 0x66);
        program({c.opcode}, 0x2000);
        EXPECT_EQ(step_accesses(), c.bus) << c.what;
        EXPECT_EQ(cpu.addr_regs[c.reg], c.reg_after) << c.what;
    }
}

TEST_F(Move, SameRegisterCasesFollowTheStageOrder) {
    // Source stepped, then the destination formed from the changed register.
    cpu.addr_regs[1] = 0x3000;
    flat_bus::poke16(0x3000, 0xbeef);
    program({0x32d9});  // MOVE.W (A1)+,(A1)+
    EXPECT_EQ(step_accesses(), (Bus{{'r', 16, 0x3000, 0xbeef}, {'w', 16, 0x3002, 0xbeef}}));
    EXPECT_EQ(cpu.addr_regs[1], 0x3004u);

    // The destination index sees A0 after the source's step.
    SetUp();
    cpu.addr_regs[0] = 0x4000;
    cpu.addr_regs[1] = 0x10000;
    flat_bus::poke16(0x4000, 0x1234);
    program({0x3398, 0x8800});  // MOVE.W (A0)+,(0,A1,A0.L)
    step();
    EXPECT_EQ(flat_bus::peek16(0x14002), 0x1234);

    // The source An is the value before the destination's decrement.
    SetUp();
    cpu.addr_regs[0] = 0x2000;
    program({0x2108});  // MOVE.L A0,-(A0)
    step();
    EXPECT_EQ(flat_bus::peek32(0x1ffc), 0x2000u);

    // MOVEA (An)+,An: the value read overwrites the step.
    SetUp();
    cpu.addr_regs[0] = 0x4000;
    flat_bus::poke16(0x4000, 0x8000);
    program({0x3058});  // MOVEA.W (A0)+,A0
    step();
    EXPECT_EQ(cpu.addr_regs[0], 0xffff8000u);
}

TEST_F(Move, FlagsAndPartialRegisterWrites) {
    cpu.x_word = 0x100;
    cpu.c_word = 0x100;
    cpu.v_word = 0x80;
    cpu.data_regs[1] = 0x11223380;
    cpu.data_regs[2] = 0xaabbccdd;
    program({0x1401});  // MOVE.B D1,D2
    step();
    EXPECT_EQ(cpu.data_regs[2], 0xaabbcc80u);
    EXPECT_EQ(sr() & 0x1f, 0x18u);  // X kept, N set, Z V C clear

    SetUp();
    cpu.data_regs[1] = 0xffff0000;
    cpu.data_regs[2] = 0x12345678;
    program({0x3401});  // MOVE.W D1,D2: a zero word sets Z although D1 is not 0
    step();
    EXPECT_EQ(cpu.data_regs[2], 0x12340000u);
    EXPECT_EQ(cpu.z_word, 0u);

    // MOVEA leaves all five flag words as they were.
    SetUp();
    cpu.x_word = 0x1ab;
    cpu.n_word = 0x2cd;
    cpu.z_word = 0x3ef;
    cpu.v_word = 0x401;
    cpu.c_word = 0x523;
    program({0x307c, 0x8000});  // MOVEA.W #0x8000,A0
    step();
    EXPECT_EQ(cpu.addr_regs[0], 0xffff8000u);
    EXPECT_EQ(std::vector<uint32_t>({cpu.x_word, cpu.n_word, cpu.z_word, cpu.v_word, cpu.c_word}),
              std::vector<uint32_t>({0x1ab, 0x2cd, 0x3ef, 0x401, 0x523}));
}

TEST_F(Move, AddressesAreMaskedButRegistersKeepAllBits) {
    cpu.addr_regs[0] = 0x80103000;
    program({0x3018, 0x3038, 0x8000});  // MOVE.W (A0)+,D0; MOVE.W (0x8000).W,D0
    EXPECT_EQ(step_accesses(), (Bus{{'r', 16, 0x103000, 0}}));
    EXPECT_EQ(cpu.addr_regs[0], 0x80103002u);
    EXPECT_EQ(step_accesses(), (Bus{{'r', 16, 0x1004, 0x8000}, {'r', 16, 0xff8000, 0}}));
}

TEST_F(Move, WordsWithoutARowAreIllegal) {
    for (uint16_t w : {0x1008, 0x100f, 0x1040, 0x1e7c, 0x303d, 0x25fa})
        EXPECT_EQ(opcode_dispatch[w], op_illegal) << std::hex << w;
}

}  // namespace
