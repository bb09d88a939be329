// The test register (01): what its bits do to the operators, the noise, the
// LFO, the envelope clock and the status port, and that what they leave in
// the chip survives a saved state.
#include <set>

#include "opm_fixture.h"

using namespace opm_test;

namespace {

// The sign bit of a 14-bit two's-complement output inverted.
int32_t inverted(int32_t v) { return v >= 0 ? v - 8192 : v + 8192; }

// A chip playing one sine on M1 of channel 0 (algorithm 7, no feedback) at
// a given TL, with the test register written as the key-on is.
struct SineChip {
    RecordingInterface intf;
    opm::OpmChip chip{intf};

    SineChip(int tl, uint8_t test) {
        chip.reset();
        w(0x20, 0xc7);
        w(0x28, 0x4a);
        w(0x40, 0x01);
        w(0x60, uint8_t(tl));
        w(0x80, 31);
        w(0xe0, 0x0f);
        w(0x01, test);
        w(0x08, 0x08);
    }
    void w(uint8_t reg, uint8_t data) {
        chip.write(0, reg);
        chip.write(1, data);
    }
    const opm::OpmState& state() { return chip.engine().state(); }
    void step() {
        int32_t s[2];
        chip.generate(s);
    }
};

// Bit 5 takes the attenuation as 0 (envelope, TL and AM unheard) and bit 4
// inverts the sign bit of every operator's output, silent ones included:
// the same sine at TL 48 under the test bits against the plain one.
TEST(TestRegister, BitsFourAndFiveChangeWhatEachOperatorGives) {
    struct Case {
        const char* what;
        uint8_t test;
        int reference_tl;  // the plain chip to compare M1 with
        bool inverts;
    };
    const Case cases[] = {
        {"bit 4: sign inverted", 0x10, 48, true},
        {"bit 5: full level", 0x20, 0, false},
        {"bits 4 and 5", 0x30, 0, true},
    };
    for (const Case& c : cases) {
        SineChip tested(48, c.test), plain(c.reference_tl, 0);
        for (int n = 0; n < 300; ++n) {
            tested.step();
            plain.step();
            if (n < 16) continue;  // the writes and the key-on (before it, bit 5 sounds M1 too)
            const int32_t want = plain.state().output[kM1];
            ASSERT_EQ(tested.state().output[kM1], c.inverts ? inverted(want) : want) << c.what << ", sample " << n;
            // M2 of channel 0 is never keyed: silent, so 0 (inverted, -8192).
            if (!(c.test & 0x20)) {
                ASSERT_EQ(tested.state().output[kM2], c.inverts ? -8192 : 0) << c.what;
            }
        }
    }
}

// The noise takes the slot's level linearly past the operator: bit 5 puts
// it at full level (a magnitude of 2040 either side), bit 4 leaves its
// sign alone.
TEST(TestRegister, TheNoiseGoesToFullLevelAndKeepsItsSign) {
    struct Case {
        const char* what;
        uint8_t test;
        std::set<int32_t> values;
    };
    const Case cases[] = {
        {"no test bits: TL 127 leaves the noise at the bottom", 0x00, {-8, 0}},
        {"bit 5", 0x20, {2040, -2041}},
        {"bits 4 and 5", 0x30, {2040, -2041}},
    };
    for (const Case& c : cases) {
        SineChip s(48, 0);
        s.w(0x27, 0x80);        // channel 7: algorithm 0, right output
        s.w(0x7f, 0x7f);        // its C2 at TL 127
        s.w(0x0f, 0x80 | 0x10);  // the noise on slot 31
        s.w(0x01, c.test);
        std::set<int32_t> seen;
        for (int n = 0; n < 600; ++n) {
            s.step();
            if (n >= 16) seen.insert(s.state().late_slot31.output);
        }
        if (c.test)
            EXPECT_EQ(seen, c.values) << c.what;
        else
            EXPECT_TRUE(std::includes(c.values.begin(), c.values.end(), seen.begin(), seen.end())) << c.what;
    }
}

// While bit 6 is set the status port reads the operator word the output
// stage takes at the end of the sample: slot 18's output of the pass the
// next sample runs, with bit 14 set and bit 15 a copy of the sign. Bit 7
// picks its low byte, else the high byte; without bit 6, the flags.
TEST(TestRegister, BitSixPutsSlot18OnTheStatusPort) {
    struct Case {
        const char* what;
        uint8_t test;
    };
    const Case cases[] = {{"high byte", 0x40}, {"low byte", 0xc0}, {"flags", 0x00}};
    for (const Case& c : cases) {
        SineChip s(0, 0);
        s.w(0x22, 0xc7);  // channel 2, algorithm 7
        s.w(0x2a, 0x3a);
        s.w(0x52, 0x03);  // C1 of channel 2: slot 18
        s.w(0x92, 31);
        s.w(0xf2, 0x0f);
        s.w(0x08, 0x10 | 2);
        s.w(0x01, c.test);
        for (int n = 0; n < 20; ++n) s.step();
        std::set<int> bytes;
        for (int n = 0; n < 400; ++n) {
            const uint8_t status = s.chip.read(1);
            s.step();
            const int32_t v = s.state().output[18];
            const uint16_t word = uint16_t((v & 0x3fff) | 0x4000 | (v < 0 ? 0x8000 : 0));
            const uint8_t want = !(c.test & 0x40) ? 0 : (c.test & 0x80) ? uint8_t(word) : uint8_t(word >> 8);
            ASSERT_EQ(status, want) << c.what << ", sample " << n;
            bytes.insert(status);
        }
        if (c.test) {
            EXPECT_GT(bytes.size(), 20u) << c.what << ": the sine is seen";
        }
    }
}

// How far the LFO's position moves over `samples` samples, counted from 16
// samples after LFRQ, the waveform and the test register are written.
int lfo_advance(uint8_t lfrq, uint8_t wave, uint8_t test, int samples) {
    SineChip s(0, 0);
    s.w(0x18, lfrq);
    s.w(0x1b, wave);
    s.w(0x01, test);
    for (int n = 0; n < 16; ++n) s.step();
    const uint16_t from = s.state().lfo.word;
    for (int n = 0; n < samples; ++n) s.step();
    return (s.state().lfo.word - from) & 0x1ff;
}

// Bit 2 steps the LFO's position in every frame, two frames a sample, at
// any LFRQ: one a step for the sawtooth, two for the triangle.
TEST(TestRegister, BitTwoStepsTheLfoInEveryFrame) {
    struct Case {
        const char* what;
        uint8_t test, wave;
        int advance;  // over 64 samples
    };
    const Case cases[] = {
        {"sawtooth", 0x04, 0, 128},
        {"triangle", 0x04, 2, 256},
        {"no test bits: LFRQ 0 stands still", 0x00, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lfo_advance(0x00, c.wave, c.test, 64), c.advance) << c.what;
}

// Bit 3 counts the LFO's rate divider in every cycle instead of every
// eighth sample. At LFRQ Fx it then overflows every third cycle, so every
// third step lock (two a sample) meets an overflow and steps the sawtooth;
// each of those also goes to the extra-step count, which LFRQ's low nibble
// 8 lets through every other time, in the frame after.
TEST(TestRegister, BitThreeCountsTheLfoDividerInEveryCycle) {
    struct Case {
        const char* what;
        uint8_t test, lfrq;
        int advance;  // over 96 samples, 192 frames
    };
    const Case cases[] = {
        {"F0 without bit 3: an overflow every eighth sample", 0x00, 0xf0, 12},
        {"F0: a third of the frames", 0x08, 0xf0, 64},
        {"F8: a half more from the extra steps", 0x08, 0xf8, 96},
    };
    for (const Case& c : cases) EXPECT_EQ(lfo_advance(c.lfrq, 0, c.test, 96), c.advance) << c.what;
}

// The divider reloads two cycles after it overflows, so under bit 3 an
// overflow late in a sample leaves a reload for the next one; a state saved
// then carries it.
TEST(TestRegister, AReloadDueInTheNextSampleTravelsInASavedState) {
    SineChip s(0, 0);
    s.w(0x18, 0xf0);
    s.w(0x01, 0x08);
    int n = 0;
    for (; n < 64 && s.state().lfo.reload < 2; ++n) s.step();
    ASSERT_GE(s.state().lfo.reload, 2) << "no overflow at cycle 31 within 64 samples";
    std::vector<uint8_t> saved;
    s.chip.save_state(saved);
    SineChip other(0, 0);
    ASSERT_TRUE(other.chip.restore_state(saved));
    for (n = 0; n < 200; ++n) {
        s.step();
        other.step();
        ASSERT_EQ(other.state().lfo.word, s.state().lfo.word) << "sample " << n;
    }
}

// The envelope clock's counter counts bit by bit; its bits from 3 on read
// bit 0 after the sample's write. A count that bit 0 alone started, in the
// pass whose sample's write clears it, stops short of bit 3.
TEST(TestRegister, ClearingBitZeroStopsTheCountersCarryAtBitThree) {
    struct Case {
        const char* what;
        uint32_t low_bits;  // the counter's bits 0-2 as the count starts
        bool carries;
    };
    const Case cases[] = {
        {"7: the carry into bit 3 is lost", 7, false},
        {"5: no carry to lose", 5, true},
    };
    for (const Case& c : cases) {
        SineChip s(0, 0);
        s.w(0x01, 0x01);
        for (int n = 0; n < 10; ++n) s.step();
        // Clear bit 0 two samples before the count that starts from the
        // wanted low bits, in a pass that is not one of every three.
        for (int n = 0; n < 200; ++n) {
            const opm::OpmState& st = s.state();
            if ((st.eg_counter & 7) == ((c.low_bits + 7) & 7) && st.eg_divider != 1) break;
            s.step();
        }
        ASSERT_EQ(s.state().eg_counter & 7, (c.low_bits + 7) & 7) << c.what;
        s.w(0x01, 0x00);
        s.step();
        const uint32_t before = s.state().eg_counter;
        ASSERT_EQ(before & 7, c.low_bits) << c.what;
        s.step();
        const uint32_t want = c.carries ? before + 1 : (before & ~7u) | ((before + 1) & 7);
        EXPECT_EQ(s.state().eg_counter, want) << c.what;
    }
}

// An idle slot is silent, but bit 5 lets it be heard: its phase turns on
// all the while, so it is where it would be had it turned every pass, and
// a saved state carries it so.
TEST(TestRegister, AnIdleSlotsPhaseIsWhereTheChipHasIt) {
    // One chip with bit 5 all along (every phase turns), one that sets it
    // only now, and one restored from the second's state just before.
    SineChip along(0, 0x20), late(0, 0x00);
    for (int n = 0; n < 3000; ++n) {
        along.step();
        late.step();
    }
    std::vector<uint8_t> saved;
    late.chip.save_state(saved);
    SineChip restored(0, 0x00);
    ASSERT_TRUE(restored.chip.restore_state(saved));
    late.w(0x01, 0x20);
    restored.w(0x01, 0x20);
    for (int n = 0; n < 8; ++n) {
        along.step();
        late.step();
        restored.step();
    }
    for (int slot : {kM2, kC1, kC2, 7 + kC2}) {
        EXPECT_EQ(late.state().phase[slot], along.state().phase[slot]) << "slot " << slot;
        EXPECT_EQ(restored.state().phase[slot], along.state().phase[slot]) << "slot " << slot;
    }
}

// The status word latched for bit 6 is part of the saved state.
TEST(TestRegister, TheStatusWordSurvivesASavedState) {
    SineChip s(0, 0x40);
    s.w(0x22, 0xc7);
    s.w(0x52, 0x01);
    s.w(0x92, 31);
    s.w(0x08, 0x10 | 2);
    for (int n = 0; n < 101; ++n) s.step();
    std::vector<uint8_t> saved;
    s.chip.save_state(saved);
    SineChip restored(0, 0);
    ASSERT_TRUE(restored.chip.restore_state(saved));
    EXPECT_EQ(restored.state().test_word, s.state().test_word);
    EXPECT_EQ(restored.chip.read(1), s.chip.read(1));
}

}  // namespace
