// Phase advance, the operators of each channel, and the output stage.
//
// The arithmetic follows the chip's own: operators work in the log domain
// (a quarter-wave log-sine table plus attenuation, turned back into a linear
// 14-bit value through an exponential table), phases are 20-bit counters and
// the output goes through the floating-point format of the companion DAC.
#include <algorithm>
#include <cmath>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

struct Tables {
    uint16_t log_sine[256];  // -log2(sin) of a quarter wave, 8 fraction bits
    uint16_t exponent[256];  // (2^(i/256) - 1) x 1024

    Tables() {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 256; ++i) {
            double s = std::sin((2 * i + 1) * pi / 1024.0);
            log_sine[i] = uint16_t(std::lround(-std::log2(s) * 256.0));
            exponent[i] = uint16_t(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
        }
    }
};

// Built before main; nothing runs the chip during static initialisation.
const Tables kTables;

// From this total attenuation on an operator is silent whatever its phase:
// the log-sine adds at least 0 and the exponential table ends at 13 octaves.
constexpr uint32_t kSilent = (13u << 8) >> 2;

// Attenuation (1/256 steps of log2) to a 13-bit magnitude.
inline int32_t attenuation_to_volume(uint32_t a) {
    // Past 13 octaves the shift leaves nothing: a shift of 31 does the same
    // without a branch the waveform's sign makes unpredictable.
    const uint32_t octave = a >> 8;
    return int32_t(((kTables.exponent[~a & 0xff] | 0x400u) << 2) >> (octave < 13 ? octave : 31));
}

// One operator: 10-bit phase (sign, mirror, 8-bit quarter index) and a
// 10-bit total attenuation to a signed 14-bit value.
inline int32_t operator_wave(uint32_t phase10, uint32_t attenuation) {
    if (attenuation >= kSilent) return 0;
    // The quarter wave mirrored in the second and fourth quarters, negated
    // in the second half; done with masks, as the phase makes any branch a
    // coin toss.
    const uint32_t index = (phase10 ^ (0u - ((phase10 >> 8) & 1))) & 0xff;
    const int32_t v = attenuation_to_volume(kTables.log_sine[index] + (attenuation << 2));
    const int32_t negative = -int32_t((phase10 >> 9) & 1);
    return (v ^ negative) - negative;
}

// The test register's bit 4 inverts the sign bit of the operator's 14-bit
// two's-complement output: 0 becomes -8192, a negative value turns
// positive.
inline int32_t invert_sign(int32_t v) { return v >= 0 ? v - 8192 : v + 8192; }

// The noise output: a sign from the noise generator on the slot's level
// taken linearly (inverted, top eight bits) rather than through the
// exponential table. At the bottom the negative side reads -1, and -8 once
// the attenuation's top nine bits are all set (1022 and 1023).
inline int32_t noise_output(uint32_t attenuation, uint32_t bit) {
    const int32_t magnitude = int32_t((~attenuation & 0x3ff) >> 2) << 3;
    if (bit) return magnitude;
    if (magnitude) return ~magnitude;
    return attenuation >= 0x3fe ? -8 : -1;
}

// The output accumulator is 18 bits wide and wraps; the sum is then clipped
// to 16 bits for the companion DAC, which takes a 10-bit mantissa and a
// 3-bit exponent, so loud output loses its low bits.
inline int32_t dac_output(int32_t sum) {
    const int32_t v = std::clamp(int32_t(uint32_t(sum) << 14) >> 14, -32768, 32767);
    int shift = 0;
    int32_t m = v;
    while (shift < 6 && (m < -512 || m > 511)) {
        m >>= 1;
        ++shift;
    }
    return m * (1 << shift);
}

}  // namespace

// Each slot's phase takes the increment it formed at s in its pass (at
// s + 8); a slot keyed on in this pass starts from 0 instead. An idle slot
// is silent, so its phase is left standing and brought up to date only
// when it matters: before its increment changes, and when the test
// register's bit 5 (every operator at full level) or bit 3 may be read.
void OpmEngine::advance_phases() {
    const uint32_t freeze = st_.test_phase ? 0 : idle_ & ~restarted_;
    if (freeze != frozen_) {
        for (uint32_t bits = frozen_ & ~freeze; bits; bits &= bits - 1) catch_up_phase(__builtin_ctz(bits));
        for (uint32_t bits = freeze & ~frozen_; bits; bits &= bits - 1) frozen_since_[__builtin_ctz(bits)] = phase_passes_;
        frozen_ = freeze;
    }
    for (uint32_t bits = restarted_; bits; bits &= bits - 1) st_.phase[__builtin_ctz(bits)] = 0;
    // The test register's bit 3 holds the adder's other input at 0.
    const uint32_t moving = ~(restarted_ | frozen_);
    for (uint32_t bits = moving & st_.phase_test; bits; bits &= bits - 1) st_.phase[__builtin_ctz(bits)] = 0;
    for (uint32_t bits = moving; bits; bits &= bits - 1) {
        const int slot = __builtin_ctz(bits);
        st_.phase[slot] = (st_.phase[slot] + increment_[slot]) & 0xfffff;
    }
    ++phase_passes_;
}

// A standing slot's phase as the passes since it stood would have left it:
// its increment has not changed meanwhile, nor has the test register's
// bit 3 been set.
uint32_t OpmEngine::caught_up_phase(int slot) const {
    if (!((frozen_ >> slot) & 1)) return st_.phase[slot];
    return (st_.phase[slot] + (phase_passes_ - frozen_since_[slot]) * increment_[slot]) & 0xfffff;
}

void OpmEngine::catch_up_phase(int slot) {
    st_.phase[slot] = caught_up_phase(slot);
    frozen_since_[slot] = phase_passes_;
}

namespace {

// Which operators feed which, by algorithm (bit n: algorithm n). "Earlier"
// inputs come from the modulator's previous pass: M1 and C1 are computed
// too close before M2 and C2 (one channel apart) for this pass's value to
// be there. A modulator's 14-bit output shifted right once is a phase
// offset in the 10-bit phase.
constexpr uint8_t kM2FromEarlierM1 = 0x22, kM2FromC1 = 0x07, kC1FromM1 = 0x79;
constexpr uint8_t kC2FromM2 = 0x1f, kC2FromM1 = 0x24, kC2FromEarlierC1 = 0x08;
// Carriers by algorithm: M1 in 7, M2 in 5-7, C1 in 4-7, C2 in all.
constexpr uint8_t kCarriers[4] = {0x80, 0xe0, 0xf0, 0xff};  // M1, M2, C1, C2

// The attenuation the envelope unit hands the operator: level, TL and the
// AM latch given, limited to the 10 bits the operator takes.
inline uint32_t total_level(uint32_t level, const SlotRegisters& r, uint8_t am) {
    uint32_t a = level + (uint32_t(r.tl) << 3);
    if (r.am_on && r.ams) a += uint32_t(am) << (r.ams - 1);
    return a < kAttenuationMax ? a : uint32_t(kAttenuationMax);
}

}  // namespace

inline int32_t OpmEngine::feedback_input(int m1) const {
    const int fb = st_.slot[m1].feedback;
    return fb ? (st_.output[m1] + st_.output_before[m1]) >> (10 - fb) : 0;
}

// One operator as the test register's bits 4 and 5 leave it: bit 5 takes
// the attenuation as 0 (the envelope, TL and AM unheard), bit 4 inverts
// the output's sign bit, for the modulation and feedback paths too.
int32_t OpmEngine::operator_output(int slot, int32_t modulation, uint8_t am) const {
    const SlotRegisters& r = st_.slot[slot];
    const uint32_t attenuation = ((st_.level_test >> slot) & 1) ? 0 : total_level(st_.level[slot], r, am);
    const int32_t v = operator_wave((st_.phase[slot] >> 10) + uint32_t(modulation), attenuation);
    return ((st_.sign_test >> slot) & 1) ? invert_sign(v) : v;
}

// While the test register's bit 6 is set the status port reads the output
// stage's input at the last cycle of a sample: the operator unit's output
// for slot 18 (C1 of channel 2) of the pass that began in that sample,
// which this model runs in the next one. It is formed here, as that pass
// will form it: with the fields it will read, the LFO latches it will see
// (the LFO moves its latches on before the pass runs) and, for the
// algorithms in which M1 modulates C1, M1's output of the same pass.
void OpmEngine::latch_test_word() {
    refresh_slot_registers();
    constexpr int kM1Slot = 2 + kM1, kC1Slot = 2 + kC1;
    const int32_t m1 = operator_output(kM1Slot, feedback_input(kM1Slot), am_seen(kM1Slot, 1));
    const int32_t modulation = ((kC1FromM1 >> st_.slot[kC1Slot].connect) & 1) ? m1 >> 1 : 0;
    const int32_t v = operator_output(kC1Slot, modulation, am_seen(kC1Slot, 1));
    // 14 bits, bit 14 set, bit 15 a copy of the sign.
    st_.test_word = uint16_t((v & 0x3fff) | 0x4000 | ((v & 0x2000) << 2));
}

// The operators of the pass in slot order, each with the algorithm, pan and
// feedback it read itself. A slot's output is added in at s + 13, where the
// right output latches after slot 30 and the left after slot 14: slots 0-30
// reach the right output and 0-14 the left in this sample, the rest a
// sample later. Slot 31 may carry the noise instead of its operator (0F
// bit 7, read where its pan bits are read), signed by the noise generator
// at cycle 11 of its pass's sample.
void OpmEngine::run_operators(int32_t* out) {
    // The test register's bits 4 and 5 change what the operators give; the
    // usual pass is built without them.
    if (st_.test_output)
        run_operators_as<true>(out);
    else
        run_operators_as<false>(out);
}

template <bool kOutputTest>
void OpmEngine::run_operators_as(int32_t* out) {
    int32_t left = st_.late_left, right = 0;
    const OpmLateSlot& last = st_.late_slot31;
    if (last.pan & 0x40) left += last.output;
    if (last.pan & 0x80) right += last.output;
    int32_t late_left = 0;
    auto level_of = [&](int slot) { return total_level(st_.level[slot], st_.slot[slot], am_seen(slot)); };
    // The noise takes the level linearly, past the operator: bit 5 puts it
    // at full level, bit 4 leaves its sign alone.
    auto late_slot31 = [&](int32_t operator_output) {
        const SlotRegisters& r = st_.slot[31];
        const uint32_t level = kOutputTest && (st_.level_test >> 31) ? 0 : level_of(31);
        const int32_t v = r.noise ? noise_output(level, (st_.noise.sign >> 1) & 1) : operator_output;
        st_.late_slot31 = {v, r.pan};
    };
    auto emit = [&](int slot, int32_t v) {
        const uint8_t pan = st_.slot[slot].pan;
        (slot < 15 ? left : late_left) += v & -int32_t((pan >> 6) & 1);
        right += v & -int32_t(pan >> 7);
    };
    // The channels whose four slots are idle (none while the test register
    // may make an idle slot heard).
    const uint32_t idle_channels = kOutputTest ? 0 : idle_ & (idle_ >> 8) & (idle_ >> 16) & (idle_ >> 24);
    for (int ch = 0; ch < kChannels; ++ch) {
        const int m1 = ch + kM1, m2 = ch + kM2, c1 = ch + kC1, c2 = ch + kC2;
        // A channel whose four slots are idle and last gave 0 gives 0 again.
        const bool quiet = ((idle_channels >> ch) & 1) &&
                           (st_.output[m1] | st_.output[m2] | st_.output[c1] | st_.output[c2] |
                            st_.output_before[m1] | st_.output_before[c1]) == 0;
        if (quiet) {
            if (ch == 7) late_slot31(0);
            continue;
        }
        auto run = [&](int slot, int32_t modulation) {
            const int32_t v = kOutputTest ? operator_output(slot, modulation, am_seen(slot))
                                          : operator_wave((st_.phase[slot] >> 10) + uint32_t(modulation), level_of(slot));
            st_.output_before[slot] = st_.output[slot];
            st_.output[slot] = int16_t(v);
            return v;
        };
        // The modulation inputs follow the algorithm as the slot read it
        // for them; whether it is a carrier, as it read it for the output.
        // Both as masks: the algorithms vary by channel, so branches on
        // them mispredict.
        auto uses = [&](int slot, uint8_t table) { return -int32_t((table >> st_.slot[slot].connect) & 1); };
        auto carrier = [&](int slot, uint8_t table) { return -int32_t((table >> st_.slot[slot].carrier_connect) & 1); };

        const int32_t out_m1 = run(m1, feedback_input(m1));
        emit(m1, out_m1 & carrier(m1, kCarriers[0]));

        const int32_t m2_in = (st_.output_before[m1] & uses(m2, kM2FromEarlierM1)) + (st_.output[c1] & uses(m2, kM2FromC1));
        const int32_t out_m2 = run(m2, m2_in >> 1);
        emit(m2, out_m2 & carrier(m2, kCarriers[1]));

        const int32_t out_c1 = run(c1, (out_m1 & uses(c1, kC1FromM1)) >> 1);
        emit(c1, out_c1 & carrier(c1, kCarriers[2]));

        const int32_t c2_in = (out_m2 & uses(c2, kC2FromM2)) + (out_m1 & uses(c2, kC2FromM1)) +
                              (st_.output_before[c1] & uses(c2, kC2FromEarlierC1));
        const int32_t out_c2 = run(c2, c2_in >> 1);
        if (ch == 7)
            late_slot31(out_c2);
        else
            emit(c2, out_c2);
    }
    st_.late_left = late_left;
    out[0] = dac_output(left);
    out[1] = dac_output(right);
}

}  // namespace opm
