// Operator connections, feedback, noise, output enables and the LFO.
#include <algorithm>
#include <set>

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
        apply_writes();
        // The right output, where slots 0-30 all arrive with the same delay.
        return render(n, 1);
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
    apply_writes();
    EXPECT_EQ(render(2000, 1), plain);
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
        apply_writes();
        std::vector<int32_t> s = render(4000);
        return std::vector<int32_t>(s.begin() + kKeyOnDelay + kOutputLatency + 1, s.end());  // from the key-on on
    };
    std::vector<int32_t> sine = run(0x00);
    std::vector<int32_t> noise = run(0x80 | 31);
    ASSERT_NE(noise, sine);
    // Noise is a two-valued signal: the slot's inverted level taken linearly,
    // 1023 >> 2 << 3 = 2040 at full level (-2041 on the negative side; the
    // DAC's mantissa rounds it to -2044), a quarter of a sine's peak.
    int flips = 0;
    for (size_t k = 1; k < noise.size(); ++k) {
        ASSERT_TRUE(noise[k] == 2040 || noise[k] == -2044) << k << ": " << noise[k];
        flips += (noise[k] > 0) != (noise[k - 1] > 0);
    }
    EXPECT_GT(flips, 1000);
    // A lower NFRQ clocks the noise more slowly.
    std::vector<int32_t> slow = run(0x80 | 0);
    int slow_flips = 0;
    for (size_t k = 1; k < slow.size(); ++k) slow_flips += (slow[k] > 0) != (slow[k - 1] > 0);
    EXPECT_LT(slow_flips * 8, flips);
    EXPECT_GT(slow_flips, 0);
    // TL lowers it linearly too: TL 8 is 64 steps, 1916/1912 (DAC-rounded).
    chip.reset();
    w(0x0f, 0x80 | 16);
    set_channel(7, 7, 0x4a);
    set_operator(7, kC2, 1, 0, 0, 8);
    key_on(7, key_bit(kC2));
    apply_writes();
    std::vector<int32_t> quieter = render(2000);
    EXPECT_EQ(*std::max_element(quieter.begin() + 10, quieter.end()), 1912);
    EXPECT_EQ(*std::min_element(quieter.begin() + 10, quieter.end()), -1916);
    // On another channel NE changes nothing.
    chip.reset();
    w(0x0f, 0x9f);
    single_sine(0x4a);
    apply_writes();
    std::vector<int32_t> other = render(4000);
    chip.reset();
    single_sine(0x4a);
    apply_writes();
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

TEST_F(VoiceTest, EightChannelsAddUpInAnEighteenBitAccumulator) {
    for (int ch = 0; ch < 8; ++ch) {
        set_channel(ch, 7, 0x4a);
        for (int op : kOps) set_operator(ch, op);
    }
    apply_writes();
    // All eight key-ons in one sample, as the chip could take them.
    for (int ch = 0; ch < 8; ++ch) chip.engine().write(0x08, uint8_t(0x78 | ch));
    std::vector<int32_t> s = render(2000, 1);
    // 32 carriers in phase pass 2^17 on each peak: the accumulator wraps
    // and the wrapped sum is clipped to 16 bits for the DAC, so full scale
    // (511 x 64) turns straight into the most negative value (-512 x 64).
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32704);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
    bool wrapped = false;
    for (size_t k = 1; k < s.size(); ++k) wrapped |= s[k - 1] == 32704 && s[k] == -32768;
    EXPECT_TRUE(wrapped);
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

// Steps the LFO position has taken since `last`, for the sawtooth (one a
// step) on its 9-bit position.
inline int saw_steps(uint16_t now, uint16_t& last) {
    const int steps = (now - last) & 0x1ff;
    last = now;
    return steps;
}

TEST_F(LfoTest, FrequencyFromLfrq) {
    // LFRQ 255 is 52.9 Hz at 3.579545 MHz; LFRQ steps of 16 halve it.
    for (auto [lfrq, hz] : {std::pair{255, 52.9 * kBoardClock / 3579545.0}, {0xef, 52.9 / 2 * kBoardClock / 3579545.0},
                            {0xc0, 3.34}}) {
        chip.reset();
        lfo(lfrq, 0, 0, 0);
        // Samples for 512 steps: two periods of the 8-bit waveform.
        int32_t s[2];
        int n = 0, steps = 0;
        uint16_t last = state().lfo.word;
        while (steps < 512 && n < 1000000) {
            chip.generate(s);
            ++n;
            steps += saw_steps(state().lfo.word, last);
        }
        double measured = 2 * kSampleRate / n;
        EXPECT_NEAR(measured, hz, hz * 0.01) << "LFRQ " << lfrq;
    }
}

TEST_F(LfoTest, EveryRateTakesItsMantissaInSixteenthsPerPulse) {
    // The exponent sets how often the rate divider overflows, every
    // 2^(15 - e) steps of it (a step every 8 samples); every 16 overflows
    // take 16 steps plus the mantissa's. Odd mantissas need all four bits
    // that pick the extra steps, at the top rate and at slow rates alike.
    for (int lfrq : {0xff, 0xf1, 0xf6, 0xe8, 0xe3, 0xda, 0xc4, 0x80, 0x25}) {
        chip.reset();
        lfo(lfrq, 0, 0, 0);
        const int64_t period = int64_t(8) << (15 - (lfrq >> 4));
        render(int(2 * period));  // past the write and the first overflows
        int32_t s[2];
        int steps = 0;
        uint16_t last = state().lfo.word;
        for (int64_t n = 0; n < 16 * period; ++n) {
            chip.generate(s);
            steps += saw_steps(state().lfo.word, last);
        }
        EXPECT_EQ(steps, 16 + (lfrq & 15)) << "LFRQ " << std::hex << lfrq;
    }
}

// The depth multipliers lock AM at samples 4 (mod 8) and PM at samples 0,
// counted from the reset's release; nothing moves the latches in between.
TEST_F(LfoTest, LatchesLockAtTheirSamples) {
    lfo(0xff, 0, 127, 127);
    int32_t s[2];
    int am_changes = 0, pm_changes = 0;
    uint8_t am = state().lfo.am[0], pm = state().lfo.pm[0];
    for (int n = apply_writes(); n < 4096; ++n) {  // the sample the chip runs next
        chip.generate(s);
        if (state().lfo.am[0] != am) {
            ++am_changes;
            EXPECT_EQ(n & 7, 4) << "sample " << n;
        }
        if (state().lfo.pm[0] != pm) {
            ++pm_changes;
            EXPECT_EQ(n & 7, 0) << "sample " << n;
        }
        am = state().lfo.am[0];
        pm = state().lfo.pm[0];
    }
    // At the top rate the position moves between any two locks.
    EXPECT_GT(am_changes, 400);
    EXPECT_GT(pm_changes, 400);
}

TEST_F(LfoTest, PitchModulationDepthByPms) {
    // A slow square LFO: the first half of its period bends up, the second
    // down, by the latch's 127 times 4, 2, 1/2 or 1/4 sixty-fourths of a
    // semitone for PMS 7, 6, 5 and 4.
    for (auto [pms, cents_deviation] : {std::pair{7, 793.75}, {6, 396.875}, {5, 98.4375}, {4, 48.4375}}) {
        chip.reset();
        lfo(0xa0, 1, 0, 127);
        single_sine(0x4a);
        w(0x38, uint8_t(pms << 4));
        std::vector<int32_t> s = render(65536);
        double up = measure_frequency(s, 1000, 32000);
        double down = measure_frequency(s, 34000, 65000);
        EXPECT_NEAR(cents(up, kA4), cents_deviation, 4) << "PMS " << pms;  // the pitch table is within a few cents
        EXPECT_NEAR(cents(down, kA4), -cents_deviation, 4) << "PMS " << pms;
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

// The noise waveform takes its position from the noise generator at each
// step and holds it until the next: the AM latch changes at most once per
// step, and a different NFRQ (which clocks the noise generator) gives a
// different sequence.
TEST_F(LfoTest, NoiseWaveHoldsTheNoiseGeneratorsValueFromStepToStep) {
    auto am_sequence = [&](int lfrq, int noise_reg, int samples) {
        chip.reset();
        w(0x0f, uint8_t(noise_reg));
        lfo(lfrq, 3, 127, 127);
        std::vector<int> am;
        int32_t s[2];
        for (int i = 0; i < samples; ++i) {
            chip.generate(s);
            am.push_back(state().lfo.am[0]);
        }
        return am;
    };
    for (auto [lfrq, samples_per_step] : {std::pair{0xc4, 64}, {0xb0, 128}}) {
        const int steps = 200, samples = steps * samples_per_step;
        const std::vector<int> am = am_sequence(lfrq, 0, samples);
        int changes = 0;
        for (int i = 1; i < samples; ++i) changes += am[i] != am[i - 1];
        // A value repeats now and then, but rarely.
        EXPECT_GT(changes, steps * 9 / 10) << "LFRQ " << lfrq;
        EXPECT_LE(changes, steps + 1) << "LFRQ " << lfrq;
        EXPECT_NE(am_sequence(lfrq, 0x1f, samples), am) << "LFRQ " << lfrq;
    }
}

// The PM latch values each waveform gives at full depth, as measured on the
// chip: the square +/-127, the triangle +/-126 and -0, the noise all 256
// (its magnitude reaches 127 without the square's full-scale step).
TEST_F(LfoTest, EachWaveformLatchesThePmValuesTheChipGives) {
    struct Case {
        int wave;
        const char* name;
        int lowest, highest;  // signed, -0 counted as 0
        bool minus_zero;
        size_t codes;
    };
    for (const Case& c : {Case{1, "square", -127, 127, false, 2}, Case{2, "triangle", -126, 126, true, 254},
                          Case{3, "noise", -127, 127, true, 256}}) {
        chip.reset();
        lfo(0xe8, c.wave, 0, 127);
        std::set<int> codes;
        int32_t s[2];
        for (int i = 0; i < 400000; ++i) {
            chip.generate(s);
            if (i >= 64) codes.insert(state().lfo.pm[0]);
        }
        int lowest = 0, highest = 0;
        for (int v : codes) {
            const int value = v & 0x80 ? -(v & 127) : v;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        EXPECT_EQ(lowest, c.lowest) << c.name;
        EXPECT_EQ(highest, c.highest) << c.name;
        EXPECT_EQ(codes.count(0x80) == 1, c.minus_zero) << c.name;
        EXPECT_EQ(codes.size(), c.codes) << c.name;
    }
}

// Held, the test register's LFO reset clears the position every sample: only
// a step taken since the last clear lives on, so the AM latch stays at the
// top and the LFO moves again once the reset is let go.
TEST_F(LfoTest, TestRegisterHoldsTheLfoAtItsStart) {
    lfo(255, 0, 127, 0);
    render(5000);
    EXPECT_NE(state().lfo.word, 0);
    w(0x01, 0x02);
    int32_t s[2];
    for (int n = 0; n < 5000; ++n) {
        chip.generate(s);
        EXPECT_LE(state().lfo.word, 2) << "sample " << n;
        if (n >= 8) {
            EXPECT_GE(state().lfo.am[0], 251) << "sample " << n;
        }
    }
    w(0x01, 0x00);
    render(5000);
    EXPECT_GT(state().lfo.word, 2);
}

// The LFO reset against the real chip's output for three holds (600, 2 and
// 300 samples) of a triangle at LFRQ E8: the AM latch a while after each
// release. The divider runs on through a hold, so each release comes out
// of it at its own point of the rate's pattern.
TEST_F(LfoTest, ResetHoldsAndReleasesAsTheChipDoes) {
    struct Hold {
        int from, to, check, am;
    };
    static constexpr Hold kHolds[] = {{4000, 4600, 5804, 26}, {8000, 8002, 9004, 64}, {12000, 12300, 13196, 86}};
    // The reference case's writes, two samples apart.
    render(56);
    for (auto [reg, value] : {std::pair{0x18, 0xe8}, {0x19, 0x7f}, {0x19, 0xff}, {0x1b, 0x02}}) {
        w(uint8_t(reg), uint8_t(value));
        render(2);
    }
    int at = 64;
    for (const Hold& h : kHolds) {
        render(h.from - at);
        w(0x01, 0x02);
        render(h.to - h.from);
        w(0x01, 0x00);
        render(h.check + 1 - h.to);
        at = h.check + 1;
        EXPECT_EQ(state().lfo.am[0], h.am) << "hold " << h.from << "-" << h.to;
    }
}

// The sample the reset starts in locks no PM; the next lock, 8 samples on,
// takes the cleared position: +0 for the triangle.
TEST_F(LfoTest, ResetKeepsThePmLatchForItsFirstSample) {
    render(56);
    lfo(0xe8, 2, 0, 127);
    render(4000 - 56);
    const uint8_t before = state().lfo.pm[0];
    ASSERT_NE(before & 127, 0);
    w(0x01, 0x02);
    for (int n = 0; n < 8; ++n) {
        render(1);
        EXPECT_EQ(state().lfo.pm[0], before) << "sample " << n;
    }
    render(1);
    EXPECT_EQ(state().lfo.pm[0], 0);
}

// While the reset is held every position bit reads 0, so the multipliers
// take each waveform at its start: at full depth AM 253 for all three (W
// 255 in every frame), PM +0 for the saw and the triangle, and +127 for the
// square (W 128).
TEST_F(LfoTest, ResetHeldLatchesEachWaveformAtItsStart) {
    struct Case {
        int wave;
        uint8_t am, pm;
    };
    for (Case c : {Case{0, 253, 0x00}, Case{1, 253, 0x7f}, Case{2, 253, 0x00}}) {
        chip.reset();
        lfo(0xff, c.wave, 127, 127);
        render(3000);
        w(0x01, 0x02);
        render(40);
        for (int n = 0; n < 64; ++n) {
            render(1);
            ASSERT_EQ(state().lfo.am[0], c.am) << "wave " << c.wave << " sample " << n;
            ASSERT_EQ(state().lfo.pm[0], c.pm) << "wave " << c.wave << " sample " << n;
        }
    }
}

// The multipliers read the depth at every bit. At the reset's start
// position (W 255 in every frame) AMD 120 gives AM 239; 127 adds depth bits
// 2, 1 and 0, which the last three frames of the product take (W << 3,
// << 2 and << 1). Written in the sample that locks AM, the new
// depth reaches only the last frame's bits from the sixth on: 240, as the
// chip gives. Written the sample before, it reaches the last two frames
// whole and the one before from its sixth bit: 252.
TEST_F(LfoTest, ADepthWrittenDuringAFrameReachesItsLaterBits) {
    struct Case {
        int before_lock;  // samples between the write and the lock's sample
        uint8_t am;
    };
    for (Case c : {Case{1, 252}, Case{0, 240}, Case{-1, 239}}) {
        chip.reset();
        lfo(0xff, 0, 120, 0);
        w(0x01, 0x02);
        const int n = apply_writes();  // samples since reset; the next is sample n
        const int lock = n + 8 + ((4 - (n + 8)) & 7);
        render(lock - c.before_lock - n);
        w(0x19, 127);  // taken in sample lock - before_lock
        render(1 + std::max(c.before_lock, 0));
        EXPECT_EQ(state().lfo.am[0], c.am) << c.before_lock;
    }
}

}  // namespace
