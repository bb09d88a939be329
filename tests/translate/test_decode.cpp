// The page generator's decoding: instruction lengths, charges, which
// instructions are flow, and the static successors a flow case compares.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "tools/translate/decode.h"

namespace {

// One instruction's words, written at A, and what decoding them must give: the length in bytes,
// whether it is flow, and its successors in order.
struct Case {
    std::vector<uint16_t> words;
    uint32_t length;
    bool flow;
    std::vector<uint32_t> successors;  // relative to the instruction at 0x1000 unless absolute (>= 0x10000)
    const char* what;
};

// Every case is decoded at this address, and relative successors are added to it.
constexpr uint32_t A = 0x1000;

// Each test gets a fresh zero-filled 128 KiB image, with only the TRAP #7 vector set.
class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        cpu_init();
        // The image ends at 0x20000; decoding at or past that point is refused, as the last test
        // checks.
        program.assign(0x20000, 0);
        // TRAP #7's vector (39) holds its handler's address.
        put_long(4 * 39, 0x00012340);
    }
    // High byte first, as 68000 memory is laid out.
    void put_word(uint32_t a, uint16_t w) {
        program[a] = uint8_t(w >> 8);
        program[a + 1] = uint8_t(w);
    }
    void put_long(uint32_t a, uint32_t v) {
        put_word(a, uint16_t(v >> 16));
        put_word(a + 2, uint16_t(v));
    }
    std::vector<uint8_t> program;
};

// Relative successors are small, so anything at or above 0x10000 is taken as already absolute. For
// BNE.B 0x6604, {6, 2} becomes 0x1006 (branch target) and 0x1002 (fall-through).
uint32_t at(uint32_t v) { return v >= 0x10000 ? v : A + v; }

}  // namespace

// A taken target comes before the fall-through. Indirect targets (JMP (A0), RTS, RTE) give none.
// TRAP #7 gives its handler, read from the vector, and then the next instruction. Status-register
// writes, DIVU and STOP are flow with only the next instruction as successor.
TEST_F(DecodeTest, LengthsKindsAndSuccessors) {
    const Case cases[] = {
        {{0x4e71}, 2, false, {}, "NOP"},
        {{0x33c7, 0x0001, 0x0000}, 6, false, {}, "MOVE.W D7,(xxx).L"},
        {{0x33fc, 0x1234, 0x0001, 0x0000}, 8, false, {}, "MOVE.W #imm,(xxx).L"},
        {{0x0c90, 0x1234, 0x5678}, 6, false, {}, "CMPI.L #,(A0)"},
        {{0x0030, 0x0012, 0x1004}, 6, false, {}, "ORI.B #,(d8,A0,D1)"},
        {{0x48e7, 0xfffe}, 4, false, {}, "MOVEM.L list,-(A7)"},
        {{0x4cdf, 0x7fff}, 4, false, {}, "MOVEM.L (A7)+,list"},
        {{0x0838, 0x0003, 0x1234}, 6, false, {}, "BTST #3,(xxx).W"},
        {{0x5048}, 2, false, {}, "ADDQ.W #8,A0"},
        {{0xe748}, 2, false, {}, "LSL.W #3,D0"},
        {{0x7001}, 2, false, {}, "MOVEQ"},
        {{0x4e50, 0xfff8}, 4, false, {}, "LINK A0,#-8"},
        {{0x0108, 0x0010}, 4, false, {}, "MOVEP.W (16,A0),D0"},
        {{0x003c, 0x0010}, 4, false, {}, "ORI #,CCR is plain"},
        {{0x40c0}, 2, false, {}, "MOVE SR,D0 is plain"},
        {{0x6604}, 2, true, {6, 2}, "BNE.B"},
        {{0x6600, 0x0010}, 4, true, {0x12, 4}, "BNE.W"},
        {{0x6100, 0xfffe}, 4, true, {0, 4}, "BSR.W to itself"},
        {{0x60fe}, 2, true, {0}, "BRA.B to itself"},
        {{0x51c8, 0xfffe}, 4, true, {0, 4}, "DBF D0 on itself"},
        {{0x4eb9, 0x0001, 0x2345}, 6, true, {0x12345, 6}, "JSR (xxx).L"},
        {{0x4e90}, 2, true, {2}, "JSR (A0)"},
        {{0x4ef9, 0x0001, 0x2000}, 6, true, {0x12000}, "JMP (xxx).L"},
        {{0x4ed0}, 2, true, {}, "JMP (A0)"},
        {{0x4e75}, 2, true, {}, "RTS"},
        {{0x4e73}, 2, true, {}, "RTE"},
        {{0x4e47}, 2, true, {0x12340, 2}, "TRAP #7"},
        {{0x46fc, 0x2700}, 4, true, {4}, "MOVE #imm,SR"},
        {{0x027c, 0xf8ff}, 4, true, {4}, "ANDI #,SR"},
        {{0x4e60}, 2, true, {2}, "MOVE A0,USP"},
        {{0x80fc, 0x0003}, 4, true, {4}, "DIVU #3,D0"},
        {{0x4e72, 0x2000}, 4, true, {4}, "STOP"},
        {{0x4afc}, 2, true, {}, "ILLEGAL"},
        {{0x0008}, 2, true, {}, "a word that is no instruction"},
        {{0xa000}, 2, true, {}, "line A"},
        {{0xf200}, 2, true, {}, "line F"},
    };
    for (const Case& c : cases) {
        // Each case writes only its own words. Bytes left by a longer earlier case lie past this
        // case's length.
        for (size_t i = 0; i < c.words.size(); ++i) put_word(A + 2 * uint32_t(i), c.words[i]);
        Instruction in;
        ASSERT_TRUE(decode_instruction(program.data(), uint32_t(program.size()), A, in)) << c.what;
        EXPECT_EQ(in.length, c.length) << c.what;
        EXPECT_EQ(in.flow, c.flow) << c.what;
        EXPECT_EQ(in.opcode, c.words[0]) << c.what;
        // The charge is the cycle table's entry for the opcode in row 0.
        EXPECT_EQ(in.charge, opcode_cycles[0][c.words[0]]) << c.what;
        // This is an ASSERT because the loop below indexes successors up to the expected count.
        ASSERT_EQ(in.successor_count, int(c.successors.size())) << c.what;
        for (size_t k = 0; k < c.successors.size(); ++k) EXPECT_EQ(in.successors[k], at(c.successors[k])) << c.what;
    }
}

TEST_F(DecodeTest, HandlerNamesAreThoseTheTableGives) {
    // 0x3028 is MOVE.W (d16,A0),D0.
    put_word(A, 0x3028);
    Instruction in;
    ASSERT_TRUE(decode_instruction(program.data(), uint32_t(program.size()), A, in));
    EXPECT_EQ(in.handler, "op_move_w_disp_dn");
    put_word(A, 0x60ff);  // the 0xFF displacement row shares the byte handler
    ASSERT_TRUE(decode_instruction(program.data(), uint32_t(program.size()), A, in));
    EXPECT_EQ(in.handler, "op_bra_b");
}

TEST_F(DecodeTest, InstructionsOutsideTheImageAreRefused) {
    Instruction in;
    // A 68000 instruction must start on an even address.
    EXPECT_FALSE(decode_instruction(program.data(), uint32_t(program.size()), 0x1001, in)) << "odd address";
    put_word(0x1fffc, 0x4ef9);  // JMP (xxx).L whose address would run past the end
    EXPECT_FALSE(decode_instruction(program.data(), uint32_t(program.size()), 0x1fffc, in));
    // 0x20000 is the image size, so its first byte is already outside.
    EXPECT_FALSE(decode_instruction(program.data(), uint32_t(program.size()), 0x20000, in));
}
