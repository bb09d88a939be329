// The phase generator against the real chip's pitch tables (data/facts,
// described in its README): every key code, key fraction and DT2, the DT1
// offsets combined with MUL, the LFO's bend of the key code and the unused
// note codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/ym2151/opm_internal.h"
#include "tests/support/gzip_file.h"

namespace {

const std::string kFacts = SKV_YM_REFERENCE_DATA "/facts";

// The rows of a tab-separated table after its header, as integers.
std::vector<std::vector<int>> read_table(const std::string& name) {
    std::vector<std::vector<int>> rows;
    std::string text;
    if (!read_gzip(kFacts + "/" + name, text)) return rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<int> row;
        int v;
        while (fields >> v) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

class PitchFacts : public ::testing::Test {
protected:
    // The increment and block for a key with no bend (an unused code moves on).
    static opm::PhaseStep unbent(int kc, int kf, int dt1, int dt2, int mul) {
        return opm::phase_step(opm::pm_key(kc * 64 + kf, 0, 0), dt1, dt2, mul);
    }
};

TEST_F(PitchFacts, EveryKeyCodeFractionAndDt2) {
    const auto rows = read_table("phase_inc.tsv.gz");  // kc kf dt2 inc
    ASSERT_EQ(rows.size(), 32768u);
    int wrong = 0;
    for (const auto& r : rows)
        if (unbent(r[0], r[1], 0, r[2], 1).increment != uint32_t(r[3]) && ++wrong <= 5)
            ADD_FAILURE() << "kc " << r[0] << " kf " << r[1] << " dt2 " << r[2];
    EXPECT_EQ(wrong, 0);
    const auto blocks = read_table("dt2_keycode.tsv.gz");  // kc kf dt2 kc_eff kf_eff block
    ASSERT_EQ(blocks.size(), 32768u);
    wrong = 0;
    for (const auto& r : blocks)
        if (unbent(r[0], r[1], 0, r[2], 1).code != r[5] && ++wrong <= 5)
            ADD_FAILURE() << "block of kc " << r[0] << " kf " << r[1] << " dt2 " << r[2];
    EXPECT_EQ(wrong, 0);
}

// DT1 adds its offset by block before MUL scales the 17-bit sum; MUL 0 halves it.
TEST_F(PitchFacts, Dt1AndMulOnEveryKey) {
    const auto inc = read_table("phase_inc.tsv.gz");
    const auto dt1 = read_table("dt1_offset.tsv.gz");  // block dt1 delta
    const auto blocks = read_table("dt2_keycode.tsv.gz");
    ASSERT_EQ(dt1.size(), 256u);
    int wrong = 0;
    for (size_t i = 0; i < inc.size(); ++i) {
        const int kc = inc[i][0], kf = inc[i][1], dt2 = inc[i][2], block = blocks[i][5];
        for (int d = 0; d < 8; ++d) {
            const uint32_t s = uint32_t(inc[i][3] + dt1[size_t(block * 8 + d)][2]) & 0x1ffff;
            for (int mul = 0; mul < 16; ++mul) {
                const uint32_t expected = mul ? (s * uint32_t(mul)) & 0xfffff : s >> 1;
                if (unbent(kc, kf, d, dt2, mul).increment != expected && ++wrong <= 5)
                    ADD_FAILURE() << "kc " << kc << " kf " << kf << " dt2 " << dt2 << " dt1 " << d << " mul " << mul;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The LFO's bend by PMS and latch magnitude, on keys whose bend lands on
// sounding codes, and the increments of keys left on an unused code.
TEST_F(PitchFacts, BendAndUnusedCodes) {
    const auto offsets = read_table("pm_offset.tsv.gz");  // pms pm offset_kf
    ASSERT_EQ(offsets.size(), 1024u);
    int wrong = 0;
    // An upward bend of d from kc 0 kf 0 (a sounding code, no carries) is d itself
    // while it stays on sounding codes below the first skip.
    for (const auto& r : offsets) {
        const int pms = r[0], m = r[1], d = r[2];
        if (pms == 0 || d >= 192) continue;
        if (opm::pm_key(0, uint8_t(m), pms) != d && ++wrong <= 5) ADD_FAILURE() << "PMS " << pms << " m " << m;
    }
    EXPECT_EQ(wrong, 0);
    const auto unused = read_table("unused_code_inc.tsv.gz");  // kc kf dt2 inc block
    ASSERT_EQ(unused.size(), 8192u);
    wrong = 0;
    for (const auto& r : unused) {
        // A downward bend of -0 keeps an unused code where it is.
        const opm::PhaseStep st = opm::phase_step(opm::pm_key(r[0] * 64 + r[1], 0x80, 1), 0, r[2], 1);
        if ((st.increment != uint32_t(r[3]) || st.code != r[4]) && ++wrong <= 5)
            ADD_FAILURE() << "unused kc " << r[0] << " kf " << r[1] << " dt2 " << r[2];
    }
    EXPECT_EQ(wrong, 0);
}

// The README's worked examples of the bend.
TEST_F(PitchFacts, WorkedBendExamples) {
    struct Case {
        int kc, kf, pms, latch;
        uint32_t inc;
    };
    const Case cases[] = {
        {74, 0, 5, 127, 8724},         {74, 10, 5, 127, 8808},       {64, 0, 7, 127, 8216},
        {66, 63, 7, 127, 9756},        {74, 0, 7, 0x80 | 127, 5212}, {4, 0, 5, 0x80 | 127, 364},
        {0, 10, 5, 0x80 | 127, 324},   {126, 0, 6, 127, 82976},      {67, 20, 5, 0, 6288},
        {67, 20, 5, 0x80, 16},         {67, 20, 5, 0x80 | 5, 16},    {3, 62, 6, 65, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opm::phase_step(opm::pm_key(c.kc * 64 + c.kf, uint8_t(c.latch), c.pms), 0, 0, 1).increment, c.inc)
            << "kc " << c.kc << " kf " << c.kf << " PMS " << c.pms << " latch " << c.latch;
}

}  // namespace
