// Operator connections, feedback, noise, output enables and the LFO.
#include <algorithm>

#include "opm_fixture.h"

using namespace opm_test;

namespace {

constexpr int kOps[4] = {kM1, kC1, kM2, kC2};
const char* const kOpNames[4] = {"M1", "C1", "M2", "C2"};

// Per algorithm: which operators reach the output, and which operator
// directly modulates which carrier.
struct Connection {
    uint8_t carriers;  // bit i = kOps[i]
    std::vector<std::pair<int, int>> modulates_carrier;  // (modulator index, carrier index)
};
const Connection kConnections[8] = {
    {0b1000, {{2, 3}}},                  // M1 > C1 > M2 > C2
    {0b1000, {{2, 3}}},                  // (M1 + C1) > M2 > C2
    {0b1000, {{0, 3}, {2, 3}}},          // (M1 + (C1 > M2)) > C2
    {0b1000, {{1, 3}, {2, 3}}},          // ((M1 > C1) + M2) > C2
    {0b1010, {{0, 1}, {2, 3}}},          // (M1 > C1) + (M2 > C2)
    {0b1110, {{0, 1}, {0, 2}, {0, 3}}},  // M1 > C1, M2, C2
    {0b1110, {{0, 1}}},                  // (M1 > C1) + M2 + C2
    {0b1111, {}},                        // four carriers
};

class VoiceTest : public OpmFixture {
protected:
    std::vector<int32_t> play(int algorithm, int keyed_ops, int feedback = 0, int n = 2000) {
        chip.reset();
        set_channel(0, algorithm, 0x4a, 0, feedback);
        for (int i = 0; i < 4; ++i) set_operator(0, kOps[i], i + 1);
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            if (keyed_ops & (1 << i)) bits |= key_bit(kOps[i]);
        key_on(0, bits);
        return render(n);
    }
};

TEST_F(VoiceTest, EachAlgorithmSoundsItsCarriersOnly) {
    for (int alg = 0; alg < 8; ++alg)
        for (int i = 0; i < 4; ++i) {
            bool carrier = kConnections[alg].carriers & (1 << i);
            int32_t p = peak(play(alg, 1 << i));
            if (carrier)
                EXPECT_GT(p, 8000) << "algorithm " << alg << " " << kOpNames[i];
            else
                EXPECT_EQ(p, 0) << "algorithm " << alg << " " << kOpNames[i];
        }
}

TEST_F(VoiceTest, EachAlgorithmModulatesItsCarriersFromTheRightOperators) {
    for (int alg = 0; alg < 8; ++alg)
        for (int c = 0; c < 4; ++c) {
            if (!(kConnections[alg].carriers & (1 << c))) continue;
            std::vector<int32_t> alone = play(alg, 1 << c);
            for (int m = 0; m < 4; ++m) {
                if (m == c || (kConnections[alg].carriers & (1 << m))) continue;
                bool expected = false;
                for (auto [mod, car] : kConnections[alg].modulates_carrier) expected |= (mod == m && car == c);
                bool changed = play(alg, (1 << c) | (1 << m)) != alone;
                EXPECT_EQ(changed, expected) << "algorithm " << alg << ": " << kOpNames[m] << " > " << kOpNames[c];
            }
        }
}

TEST_F(VoiceTest, AlgorithmSevenAddsItsFourCarriers) {
    std::vector<int32_t> sum(2000, 0);
    for (int i = 0; i < 4; ++i) {
        std::vector<int32_t> one = play(7, 1 << i);
        for (size_t k = 0; k < sum.size(); ++k) sum[k] += one[k];
    }
    std::vector<int32_t> all = play(7, 0b1111);
    // The DAC keeps a 10-bit mantissa, so loud sums lose low bits.
    for (size_t k = 0; k < sum.size(); ++k) ASSERT_NEAR(all[k], sum[k], 64 + std::abs(sum[k]) / 256) << k;
}

TEST_F(VoiceTest, FeedbackOnlyBendsM1) {
    std::vector<int32_t> plain = play(7, 0b0001, 0);
    // Without feedback M1 is the same sine as C1 at the same setting.
    chip.reset();
    set_channel(0, 7, 0x4a);
    set_operator(0, kC1, 1);
    key_on(0, key_bit(kC1));
    EXPECT_EQ(render(2000), plain);
    auto distance = [&](int fb) {
        std::vector<int32_t> bent = play(7, 0b0001, fb);
        int32_t d = 0;
        for (size_t k = 0; k < bent.size(); ++k) d = std::max(d, std::abs(bent[k] - plain[k]));
        return d;
    };
    // FB 1 (pi/16) barely bends the sine; FB 4 (pi/2) and up distort it strongly.
    int32_t slight = distance(1);
    EXPECT_GT(slight, 0);
    EXPECT_LT(slight, 1500);
    for (int fb = 4; fb < 8; ++fb) EXPECT_GT(distance(fb), 4 * slight) << "FB " << fb;
    // Feedback does not touch the other carriers.
    EXPECT_EQ(play(7, 0b0010, 7), play(7, 0b0010, 0));
}

TEST_F(VoiceTest, NoiseReplacesChannelEightsLastOperator) {
    auto run = [&](uint8_t noise_reg) {
        chip.reset();
        w(0x0f, noise_reg);
        set_channel(7, 7, 0x4a);
        set_operator(7, kC2);
        key_on(7, key_bit(kC2));
        return render(4000);
    };
    std::vector<int32_t> sine = run(0x00);
    std::vector<int32_t> noise = run(0x80 | 31);
    ASSERT_NE(noise, sine);
    // Noise is a full-level two-valued signal; count its sign changes.
    int flips = 0;
    for (size_t k = 1; k < noise.size(); ++k) {
        ASSERT_NEAR(std::abs(noise[k]), 8168, 16) << k;
        flips += (noise[k] > 0) != (noise[k - 1] > 0);
    }
    EXPECT_GT(flips, 1000);
    // A lower NFRQ clocks the noise more slowly.
    std::vector<int32_t> slow = run(0x80 | 0);
    int slow_flips = 0;
    for (size_t k = 1; k < slow.size(); ++k) slow_flips += (slow[k] > 0) != (slow[k - 1] > 0);
    EXPECT_LT(slow_flips * 8, flips);
    EXPECT_GT(slow_flips, 0);
    // On another channel NE changes nothing.
    chip.reset();
    w(0x0f, 0x9f);
    single_sine(0x4a);
    std::vector<int32_t> other = render(4000);
    chip.reset();
    single_sine(0x4a);
    EXPECT_EQ(render(4000), other);
}

TEST_F(VoiceTest, PanBitsRouteTheChannel) {
    for (auto [pan, left, right] : {std::tuple{0x40, true, false}, {0x80, false, true}, {0xc0, true, true}, {0x00, false, false}}) {
        chip.reset();
        set_channel(2, 7, 0x4a, 0, 0, pan);
        set_operator(2, kM1);
        key_on(2, key_bit(kM1));
        std::vector<int32_t> l(500), r(500);
        int32_t s[2];
        for (int k = 0; k < 500; ++k) {
            chip.generate(s);
            l[k] = s[0];
            r[k] = s[1];
        }
        EXPECT_EQ(peak(l) > 0, left) << "pan " << pan;
        EXPECT_EQ(peak(r) > 0, right) << "pan " << pan;
    }
}

TEST_F(VoiceTest, EightChannelsMixWithoutWrapping) {
    for (int ch = 0; ch < 8; ++ch) {
        set_channel(ch, 7, 0x4a);
        for (int op : kOps) set_operator(ch, op);
        key_on(ch, 0x78);
    }
    std::vector<int32_t> s = render(2000);
    // 32 carriers in phase clip at full scale instead of wrapping around.
    // (Through the DAC's 10-bit mantissa: 511 x 64 and -512 x 64.)
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32704);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
}

class LfoTest : public OpmFixture {
protected:
    void lfo(int lfrq, int wave, int amd, int pmd) {
        w(0x18, uint8_t(lfrq));
        w(0x1b, uint8_t(wave));
        w(0x19, uint8_t(amd));
        w(0x19, uint8_t(0x80 | pmd));
    }
};

TEST_F(LfoTest, FrequencyFromLfrq) {
    // LFRQ 255 is 52.9 Hz at 3.579545 MHz; LFRQ steps of 16 halve it.
    for (auto [lfrq, hz] : {std::pair{255, 52.9 * kBoardClock / 3579545.0}, {0xef, 52.9 / 2 * kBoardClock / 3579545.0},
                            {0xc0, 3.34}}) {
        chip.reset();
        lfo(lfrq, 0, 0, 0);
        // Samples for 256 LFO steps.
        int32_t s[2];
        int n = 0, steps = 0;
        uint8_t last = state().lfo_phase;
        while (steps < 512 && n < 1000000) {
            chip.generate(s);
            ++n;
            if (state().lfo_phase != last) {
                ++steps;
                last = state().lfo_phase;
            }
        }
        double measured = 2 * kSampleRate / n;
        EXPECT_NEAR(measured, hz, hz * 0.01) << "LFRQ " << lfrq;
    }
}

TEST_F(LfoTest, PitchModulationDepthByPms) {
    // A slow square LFO: the first half of its period bends up, the second down.
    for (auto [pms, cents_deviation] : {std::pair{7, 700.0}, {6, 400.0}, {5, 100.0}, {4, 50.0}}) {
        chip.reset();
        lfo(0xa0, 1, 0, 127);
        single_sine(0x4a);
        w(0x38, uint8_t(pms << 4));
        std::vector<int32_t> s = render(65536);
        double up = measure_frequency(s, 1000, 32000);
        double down = measure_frequency(s, 34000, 65000);
        EXPECT_NEAR(cents(up, kA4), cents_deviation, 8) << "PMS " << pms;
        EXPECT_NEAR(cents(down, kA4), -cents_deviation, 8) << "PMS " << pms;
    }
    // PMS 0 or PMD 0: no bend.
    chip.reset();
    lfo(0xa0, 1, 0, 0);
    single_sine(0x4a);
    w(0x38, 0x70);
    EXPECT_NEAR(cents(measure_frequency(render(30000), 100), kA4), 0, 1);
}

TEST_F(LfoTest, AmplitudeModulationDepthByAmsOnlyWhereEnabled) {
    for (auto [ams, db] : {std::pair{1, 23.8}, {2, 47.6}}) {
        chip.reset();
        lfo(0xa0, 1, 127, 0);
        single_sine(0x4a);
        w(0x38, uint8_t(ams));
        w(0xa0, 0x80);  // AMS-EN on M1
        std::vector<int32_t> s = render(65536);
        double quiet = peak(s, 1000, 32000), loud = peak(s, 34000, 65000);
        EXPECT_NEAR(20 * std::log10(loud / quiet), db, 0.6) << "AMS " << ams;
    }
    chip.reset();
    lfo(0xa0, 1, 127, 0);
    single_sine(0x4a);
    w(0x38, 3);  // AMS-EN off: no tremolo
    std::vector<int32_t> s = render(65536);
    EXPECT_EQ(peak(s, 1000, 32000), peak(s, 34000, 65000));
}

TEST_F(LfoTest, TestRegisterHoldsTheLfoAtItsStart) {
    lfo(255, 0, 0, 0);
    render(5000);
    EXPECT_NE(state().lfo_phase, 0);
    w(0x01, 0x02);
    render(5000);
    EXPECT_EQ(state().lfo_phase, 0);
    w(0x01, 0x00);
    render(5000);
    EXPECT_NE(state().lfo_phase, 0);
}

}  // namespace
