// Pitch: key code, key fraction, MUL, DT1 and DT2 measured from the output.
#include "opm_fixture.h"

using namespace opm_test;

namespace {

struct PitchCase {
    const char* what;
    int kc, kf, mul, dt2;
    double cents_from_a4;
};

class PitchTest : public OpmFixture, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(PitchTest, SoundsAtTheKeyCodesPitch) {
    const PitchCase& c = GetParam();
    single_sine(c.kc, c.kf, c.mul, 0, c.dt2);
    std::vector<int32_t> s = render(int(kSampleRate));  // one second
    double f = measure_frequency(s, 100);
    double expected = kA4 * std::exp2(c.cents_from_a4 / 1200.0);
    EXPECT_NEAR(cents(f, expected), 0.0, 5.0) << c.what << ": " << f << " Hz, expected " << expected;
}

// Notes of an octave run C#, D, D#, E, F, F#, G, G#, A, A#, B, C with codes
// 0,1,2,4,5,6,8,9,10,12,13,14; KF counts 1/64 of a semitone.
INSTANTIATE_TEST_SUITE_P(
    KeyCodes, PitchTest,
    ::testing::Values(PitchCase{"A4 = 430.2 Hz at 3.5 MHz", 0x4a, 0, 1, 0, 0},
                      PitchCase{"C5", 0x4e, 0, 1, 0, 300}, PitchCase{"C#4", 0x40, 0, 1, 0, -800},
                      PitchCase{"E4", 0x44, 0, 1, 0, -500}, PitchCase{"A3", 0x3a, 0, 1, 0, -1200},
                      PitchCase{"C#0 (lowest)", 0x00, 0, 1, 0, -5600}, PitchCase{"C7 (top)", 0x7e, 0, 1, 0, 3900},
                      PitchCase{"A4 + half a semitone", 0x4a, 32, 1, 0, 50},
                      PitchCase{"A4 + 63/64 semitone", 0x4a, 63, 1, 0, 100 * 63 / 64.0},
                      PitchCase{"MUL 0 halves", 0x4a, 0, 0, 0, -1200}, PitchCase{"MUL 2 doubles", 0x4a, 0, 2, 0, 1200},
                      PitchCase{"MUL 3 triples", 0x4a, 0, 3, 0, 1200 + 701.955},
                      PitchCase{"MUL 15", 0x3a, 0, 15, 0, 1200 * std::log2(15.0 / 2.0)},
                      PitchCase{"DT2 1 = +600 cents", 0x4a, 0, 1, 1, 600},
                      PitchCase{"DT2 2 = +781 cents", 0x4a, 0, 1, 2, 781},
                      PitchCase{"DT2 3 = +950 cents", 0x4a, 0, 1, 3, 950}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(OpmFixture, Dt1DetunesUpAndDownBySymmetricSteps) {
    single_sine(0x4a);
    double centre = measure_frequency(render(int(kSampleRate)), 100);
    // At key code 4A (5-bit key code 18) DT1 3 adds 9 phase steps a sample.
    double step_hz = 9 * kSampleRate / double(1 << 20);
    for (int dt1 : {3, 7}) {
        chip.reset();
        single_sine(0x4a, 0, 1, dt1);
        double f = measure_frequency(render(int(kSampleRate)), 100);
        EXPECT_NEAR(f - centre, dt1 == 3 ? step_hz : -step_hz, 0.05) << "DT1 " << dt1;
    }
    chip.reset();
    single_sine(0x4a, 0, 1, 4);  // DT1 4 is no detune
    EXPECT_NEAR(measure_frequency(render(int(kSampleRate)), 100), centre, 0.01);
}

TEST_F(OpmFixture, KeyOnStartsThePhaseAtZero) {
    single_sine(0x4a);
    apply_writes();
    std::vector<int32_t> s = render(kKeyOnDelay + 8 + kOutputLatency);
    // Silence until the output stage has the key-on pass; that sample is
    // the sine at phase 0 (the smallest positive value), then it rises.
    for (int k = 0; k < kKeyOnDelay + kOutputLatency - 1; ++k) EXPECT_EQ(s[k], 0) << k;
    const int32_t* first = s.data() + kKeyOnDelay + kOutputLatency - 1;
    EXPECT_GE(first[0], 0);
    EXPECT_LT(first[0], 64);
    EXPECT_GT(first[1], first[0]);
    EXPECT_GT(first[4], first[1]);
}

}  // namespace

namespace {

TEST_F(OpmFixture, PitchRegistersWrittenWhileSoundingTakeEffect) {
    single_sine(0x4a);
    EXPECT_NEAR(cents(measure_frequency(render(20000), 100), kA4), 0, 5);
    struct Write {
        uint8_t reg, value;
        double cents_from_a4;
    };
    for (Write wr : {Write{0x28, 0x4e, 300}, Write{0x30, 32 << 2, 350}, Write{0x40, 2, 1550}, Write{0xc0, 1 << 6, 2150}}) {
        w(wr.reg, wr.value);
        EXPECT_NEAR(cents(measure_frequency(render(20000), 100), kA4), wr.cents_from_a4, 5) << "register " << int(wr.reg);
    }
}

}  // namespace
