// Envelope generator: rates as the chip counts them (an envelope clock every
// third sample, eight-step increment patterns), key scaling, sustain level,
// total level.
#include <algorithm>

#include "opm_fixture.h"

using namespace opm_test;

namespace {

class EnvelopeTest : public OpmFixture {
protected:
    // M1 of channel 0 alone, with the given envelope registers.
    void voice(int kc, int ks, int ar, int d1r, int d1l, int d2r, int rr, int tl = 0) {
        set_channel(0, 7, kc);
        w(0x40, 1);
        w(0x60, uint8_t(tl));
        w(0x80, uint8_t((ks << 6) | ar));
        w(0xa0, uint8_t(d1r));
        w(0xc0, uint8_t(d2r));
        w(0xe0, uint8_t((d1l << 4) | rr));
    }
    int attenuation() { return state().level[kM1]; }
    // Samples until the envelope reaches the target attenuation (or -1).
    int samples_until(int target, int limit) {
        int32_t s[2];
        for (int n = 1; n <= limit; ++n) {
            chip.generate(s);
            if (attenuation() == target) return n;
        }
        return -1;
    }
};

struct DecayCase {
    int d1r, ks, kc;
    // 0 dB to silence: 1008 steps of 0.09375 dB, then the cut-off at 0x3f0
    // takes the envelope to 1023 at once.
    double samples;
};

// Effective rate = 2 x D1R + (5-bit key code >> (3 - KS)). Below 48 a rate
// applies its pattern every 2^(11 - rate/4) envelope clocks, adding 4 to 7
// steps per 8 applications; from 48 on it adds 1, 2, 4 or 8 steps every clock.
TEST_F(EnvelopeTest, DecayTimesFollowTheRateTable) {
    const DecayCase cases[] = {
        {13, 0, 0x0a, 129024},   // rate 26: 2.36 s at 3.5 MHz
        {15, 0, 0x0a, 64512},    // rate 30: half of rate 26
        {20, 0, 0x0a, 12096},    // rate 40
        {22, 0, 0x0a, 6048},     // rate 44
        {24, 0, 0x0a, 3024},     // rate 48: one step per envelope clock
        {26, 0, 0x0a, 1512},     // rate 52
        {31, 0, 0x0a, 378},      // rate 62: eight steps per clock, 7 ms
        {10, 0, 0x7e, 221184},   // rate 20 + 31 >> 3 = 23
        {10, 1, 0x7e, 110592},   // rate 20 + 31 >> 2 = 27
        {10, 3, 0x7e, 1728},     // rate 20 + 31 = 51
    };
    for (const DecayCase& c : cases) {
        chip.reset();
        voice(c.kc, c.ks, 31, c.d1r, 15, c.d1r, 15);
        key_on_now(0, key_bit(kM1));
        ASSERT_EQ(attenuation(), 0) << "AR 31 attacks at once";
        int n = samples_until(1023, int(c.samples * 1.1) + 100);
        EXPECT_NEAR(n, c.samples, c.samples * 0.015 + 6) << "D1R " << c.d1r << " KS " << c.ks << " KC " << c.kc;
    }
}

TEST_F(EnvelopeTest, ReleaseRateIsTwiceRrPlusOneOnTheDecayScale) {
    // RR 7 is rate 4 x 7 + 2 = 30, the same as D1R 15.
    voice(0x0a, 0, 31, 0, 0, 0, 7);
    key_on(0, key_bit(kM1));
    render(30);
    ASSERT_EQ(attenuation(), 0);
    key_on_now(0, 0);
    EXPECT_EQ(state().eg_state[kM1], opm::kEgRelease);
    EXPECT_NEAR(samples_until(1023, 80000), 64512, 64512 * 0.015);
}

TEST_F(EnvelopeTest, AttackHalvesEveryFourRateSteps) {
    int previous = 0;
    for (int ar : {10, 12, 14, 16, 18}) {
        chip.reset();
        voice(0x0a, 0, ar, 0, 0, 0, 15);
        key_on(0, key_bit(kM1));
        int n = samples_until(0, 400000);
        ASSERT_GT(n, 0) << "AR " << ar;
        if (previous) {
            EXPECT_NEAR(double(previous) / n, 2.0, 0.1) << "AR " << ar;
        }
        previous = n;
    }
    // The attack curve is exponential: it is much faster than a decay of the same rate (30, 64512 samples).
    EXPECT_LT(previous, 64512 / 4);
}

TEST_F(EnvelopeTest, AttackRateZeroNeverSoundsAndThirtyOneIsInstant) {
    voice(0x0a, 0, 0, 0, 0, 0, 15);
    key_on(0, key_bit(kM1));
    EXPECT_EQ(peak(render(20000)), 0);
    EXPECT_EQ(attenuation(), 1023);
    chip.reset();
    voice(0x4a, 0, 31, 0, 0, 0, 15);
    key_on(0, key_bit(kM1));
    EXPECT_GT(peak(render(64)), 8000);
}

TEST_F(EnvelopeTest, DecayStopsAtTheSustainLevel) {
    // D1L counts 3 dB (32 steps); D1L 15 means 93 dB.
    for (auto [d1l, level] : {std::pair{1, 32}, {4, 128}, {10, 320}, {15, 992}}) {
        chip.reset();
        voice(0x4a, 0, 31, 31, d1l, 0, 15);
        key_on(0, key_bit(kM1));
        render(2000);
        EXPECT_EQ(state().eg_state[kM1], opm::kEgSustain) << "D1L " << d1l;
        EXPECT_GE(attenuation(), level) << "D1L " << d1l;
        EXPECT_LT(attenuation(), level + 8) << "D1L " << d1l;
    }
}

TEST_F(EnvelopeTest, TotalLevelStepsAreThreeQuarterDecibels) {
    voice(0x4a, 0, 31, 0, 0, 0, 15, 0);
    key_on(0, key_bit(kM1));
    double full = peak(render(2000));
    ASSERT_GT(full, 8000);
    for (int tl : {8, 16, 24, 40}) {  // 6, 12, 18, 30 dB
        chip.reset();
        voice(0x4a, 0, 31, 0, 0, 0, 15, tl);
        key_on(0, key_bit(kM1));
        double p = peak(render(2000));
        EXPECT_NEAR(20 * std::log10(p / full), -0.75 * tl, 0.2) << "TL " << tl;
    }
    chip.reset();
    voice(0x4a, 0, 31, 0, 0, 0, 15, 127);
    key_on(0, key_bit(kM1));
    EXPECT_EQ(peak(render(2000)), 0);
}

TEST_F(EnvelopeTest, KeyOffReleasesAndKeyOnAgainRestartsTheAttack) {
    voice(0x4a, 0, 20, 0, 0, 0, 15);
    key_on_now(0, key_bit(kM1));
    EXPECT_EQ(state().eg_state[kM1], opm::kEgAttack);
    samples_until(0, 100000);
    key_on(0, 0);
    samples_until(1023, 10000);
    EXPECT_EQ(peak(render(100)), 0);
    key_on_now(0, key_bit(kM1));
    EXPECT_EQ(state().eg_state[kM1], opm::kEgAttack);
    EXPECT_EQ(state().phase[kM1], 0u);
}

// Decay, sustain and release stop counting at 0x3f0: the next pass puts
// the envelope at full attenuation in its release. Only the noise, which
// uses the level linearly, lets anyone hear the jump.
TEST_F(EnvelopeTest, ADecayingEnvelopeIsCutOffAt0x3f0) {
    voice(0x4a, 0, 31, 16, 15, 16, 15);  // rate 34: one step every 4 envelope clocks at most
    key_on_now(0, key_bit(kM1));
    int last = 0, n = 0;
    while (attenuation() < 0x3f0 && n++ < 200000) {
        last = attenuation();
        render(1);
    }
    ASSERT_LT(last, 0x3f0);
    ASSERT_LE(attenuation(), 0x3f1);
    EXPECT_EQ(state().eg_state[kM1], opm::kEgSustain);
    render(1);
    EXPECT_EQ(attenuation(), 1023);
    EXPECT_EQ(state().eg_state[kM1], opm::kEgRelease);
}

// From rate 48 on the envelope steps every envelope clock by a pattern of
// ones and twos times 1, 2 or 4: an attack at rate 59 (AR 14 plus 31 for
// KS 3 at key code 7E) takes 8/16 of its distance from 0 on three clocks
// and 4/16 on the fourth.
TEST_F(EnvelopeTest, FastRatesFollowTheirStepPattern) {
    voice(0x7e, 3, 14, 0, 0, 0, 15);
    key_on(0, key_bit(kM1));
    std::vector<int> levels = {1023};
    for (int n = 0; n < 60 && attenuation() > 0; ++n) {
        render(1);
        if (levels.back() != attenuation()) levels.push_back(attenuation());
    }
    ASSERT_GE(levels.size(), 9u);
    std::vector<int> sixteenths;  // the attack step: level -= (level + 1) x step / 16
    for (size_t k = 0; k + 1 < 9; ++k) sixteenths.push_back(((levels[k] - levels[k + 1]) << 4) / (levels[k] + 1));
    for (size_t k = 0; k + 4 <= sixteenths.size(); ++k) {
        EXPECT_EQ(std::count(sixteenths.begin() + k, sixteenths.begin() + k + 4, 4), 1) << k;
        EXPECT_EQ(std::count(sixteenths.begin() + k, sixteenths.begin() + k + 4, 8), 3) << k;
    }
}

// A pass that moves the state on takes no step, and a key-off in that pass
// releases from where the envelope stands: after an instant attack with D1L
// 0, the pass that finds the decay at level 0 (and would make it the
// sustain) hands the release a level of 0 even at the fastest D1R; a pass
// that finds the attack takes no step either.
TEST_F(EnvelopeTest, AKeyOffInAPassThatMovesOnTakesNoStep) {
    bool saw_decay_at_zero = false;
    for (int wait = -1; wait < 4; ++wait) {
        chip.reset();
        voice(0x4a, 0, 31, 31, 0, 31, 0);  // RR 0: the release barely moves
        apply_writes();
        // The key-off written `wait` samples after the key-on is taken (-1:
        // the sample before, so that they are taken one after the other).
        key_on(0, key_bit(kM1));
        if (wait >= 0) {
            apply_writes();
            render(wait);
        }
        key_on(0, 0);
        apply_writes();
        // The pass before the release and the one that starts it.
        render(1);
        uint8_t found = state().eg_state[kM1];
        int level = attenuation();
        for (int n = 0; n < 8 && state().eg_state[kM1] != opm::kEgRelease; ++n) {
            found = state().eg_state[kM1];
            level = attenuation();
            render(1);
        }
        ASSERT_EQ(state().eg_state[kM1], opm::kEgRelease) << "after " << wait;
        if ((found == opm::kEgDecay && level == 0) || found == opm::kEgAttack) {
            EXPECT_EQ(attenuation(), level) << "after " << wait;
            saw_decay_at_zero = saw_decay_at_zero || found == opm::kEgDecay;
        }
    }
    EXPECT_TRUE(saw_decay_at_zero);
}

// The test register's bit 0 clocks the envelopes on every pass instead of
// every third: a decay at rate 48 (one step per clock) moves three times
// as fast while it is set.
TEST_F(EnvelopeTest, TestBitZeroClocksTheEnvelopesEveryPass) {
    int moved[2];
    for (int test : {0, 1}) {
        chip.reset();
        w(0x01, uint8_t(test));
        voice(0x4a, 0, 31, 23, 15, 0, 15);  // 2 x 23 + 2 = 48
        key_on_now(0, key_bit(kM1));
        render(10);
        const int from = attenuation();
        render(300);
        moved[test] = attenuation() - from;
    }
    EXPECT_EQ(moved[0], 100);
    EXPECT_EQ(moved[1], 300);
}

}  // namespace
