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
    if (a >= (13u << 8)) return 0;
    return int32_t(((kTables.exponent[~a & 0xff] | 0x400u) << 2) >> (a >> 8));
}

// One operator: 10-bit phase (sign, mirror, 8-bit quarter index) and a
// 10-bit total attenuation to a signed 14-bit value.
inline int32_t operator_wave(uint32_t phase10, uint32_t attenuation) {
    if (attenuation >= kSilent) return 0;
    uint32_t index = phase10 & 0xff;
    if (phase10 & 0x100) index ^= 0xff;
    int32_t v = attenuation_to_volume(kTables.log_sine[index] + (attenuation << 2));
    return (phase10 & 0x200) ? -v : v;
}

// The noise output: a sign from the noise generator on the slot's level
// taken linearly (inverted, top eight bits) rather than through the
// exponential table. Fully attenuated, the negative side still reads -8.
inline int32_t noise_output(uint32_t attenuation, uint32_t bit) {
    const int32_t magnitude = int32_t((~attenuation & 0x3ff) >> 2) << 3;
    if (bit) return magnitude;
    return magnitude ? ~magnitude : -8;
}

// The noise generator's output takes this many samples to reach the output
// stage.
constexpr int kNoiseOutputDelay = 2;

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

// A slot's step for a key, with DT1, MUL and DT2 as the phase generator has them.
PhaseStep OpmEngine::slot_step(int slot, int key) const {
    return phase_step(key, (st_.pg_dt1_mul[slot] >> 4) & 7, st_.pg_dt2[slot] >> 6, st_.pg_dt1_mul[slot] & 15);
}

// Steps from the registers alone; channels the LFO bends are stepped anew.
void OpmEngine::refresh_steps() {
    for (int slot = 0; slot < kOperators; ++slot) {
        const PhaseStep step = slot_step(slot, pm_key(channel_key(st_.regs, slot & 7), 0, 0));
        phase_inc_[slot] = step.increment;
        block_[slot] = step.block;
    }
    for (int& latch : bent_for_) latch = -1;
    steps_dirty_ = false;
}

// The phases move on before the operators read them; a slot keyed on this
// sample starts from 0 instead.
void OpmEngine::advance_phases(uint32_t restarted) {
    idle_slots_ &= ~restarted;  // keyed on this sample: no longer idle
    const uint32_t skip = restarted | idle_slots_;
    for (int ch = 0; ch < kChannels; ++ch) {
        const int pms = (st_.regs[0x38 + ch] >> 4) & 7;
        const uint32_t* inc = phase_inc_;
        // +0 changes nothing; -0 keeps an unused note code where it is.
        if (pms && st_.lfo_pm) {
            if (bent_for_[ch] != st_.lfo_pm) {
                bent_for_[ch] = st_.lfo_pm;
                const int key = pm_key(channel_key(st_.regs, ch), st_.lfo_pm, pms);
                for (int slot = ch; slot < kOperators; slot += 8) bent_inc_[slot] = slot_step(slot, key).increment;
            }
            inc = bent_inc_;
        }
        // An idle slot's phase need not move: nothing hears it before a
        // key-on sets it to 0.
        for (int slot = ch; slot < kOperators; slot += 8)
            if (!(skip >> slot & 1)) st_.op[slot].phase = (st_.op[slot].phase + inc[slot]) & 0xfffff;
    }
}

// One channel's four operators in the chip's order M1, M2, C1, C2; parts
// receives the carriers' sum by where their slots fall.
void OpmEngine::run_channel(int ch, int32_t* parts) {
    const int ams = st_.regs[0x38 + ch] & 3;
    const uint32_t am = ams ? uint32_t(st_.lfo_am) << (ams - 1) : 0;
    // The envelope plus total level, plus the LFO's AM where the slot takes it.
    auto level = [&](int slot) {
        uint32_t a = st_.op[slot].attenuation + ((st_.regs[0x60 + slot] & 0x7fu) << 3);
        if (st_.regs[0xa0 + slot] & 0x80) a += am;
        return std::min<uint32_t>(a, kAttenuationMax);
    };
    if (ch == 7) st_.noise_level[st_.carrier_slot] = uint16_t(level(ch + kC2));

    // A channel whose four slots are idle and last gave 0 gives 0 again:
    // nothing to compute.
    if (((idle_slots_ >> ch) & 0x01010101u) == 0x01010101u &&
        (st_.op[ch + kM1].output | st_.op[ch + kM2].output | st_.op[ch + kC1].output | st_.op[ch + kC2].output |
         st_.feedback[ch][0] | st_.feedback[ch][1]) == 0)
        return;

    const uint8_t connect = st_.regs[0x20 + ch];
    const int algorithm = connect & 7;
    const int feedback = (connect >> 3) & 7;
    auto run = [&](int slot, int32_t modulation) {
        OpmOperatorState& op = st_.op[slot];
        const int32_t v = operator_wave((op.phase >> 10) + uint32_t(modulation), level(slot));
        op.output = int16_t(v);
        return v;
    };

    // An operator's input from one computed less than half a slot cycle
    // before it, or after it, is that operator's previous output: M1 into
    // M2 (algorithms 1 and 5), C1 into M2 (0-2) and C1 into C2 (3).
    const int32_t prev_m1 = st_.op[ch + kM1].output;
    const int32_t prev_c1 = st_.op[ch + kC1].output;

    // M1 modulates itself with the average of its last two outputs.
    const int32_t fb_mod = feedback ? (st_.feedback[ch][0] + st_.feedback[ch][1]) >> (10 - feedback) : 0;
    const int32_t out_m1 = run(ch + kM1, fb_mod);
    st_.feedback[ch][1] = st_.feedback[ch][0];
    st_.feedback[ch][0] = int16_t(out_m1);

    // A modulator's 14-bit output shifted right once is a phase offset in
    // the 10-bit phase.
    static constexpr uint8_t kM2FromM1 = 0x22, kM2FromC1 = 0x07, kC1FromM1 = 0x79;
    static constexpr uint8_t kC2FromM2 = 0x1f, kC2FromM1 = 0x24, kC2FromC1 = 0x08;
    const uint8_t bit = uint8_t(1u << algorithm);
    const int32_t m2_in = ((kM2FromM1 & bit) ? prev_m1 : 0) + ((kM2FromC1 & bit) ? prev_c1 : 0);
    const int32_t out_m2 = run(ch + kM2, m2_in >> 1);
    const int32_t out_c1 = run(ch + kC1, ((kC1FromM1 & bit) ? out_m1 : 0) >> 1);
    const int32_t c2_in = ((kC2FromM2 & bit) ? out_m2 : 0) + ((kC2FromM1 & bit) ? out_m1 : 0) +
                          ((kC2FromC1 & bit) ? prev_c1 : 0);
    const int32_t out_c2 = run(ch + kC2, c2_in >> 1);

    // The outputs take slots 0-14 from this pass of the slot cycle and the
    // rest from the previous pass (left), or slot 31 alone from the previous
    // pass (right), so carriers are kept apart by where their slot falls.
    auto carry = [&](int slot, int32_t v) { parts[slot < 15 ? 0 : slot < 31 ? 1 : 2] += v; };
    if (algorithm == 7) carry(ch + kM1, out_m1);
    if (algorithm >= 5) carry(ch + kM2, out_m2);
    if (algorithm >= 4) carry(ch + kC1, out_c1);
    carry(ch + kC2, out_c2);
}

// The channel outputs reach the output stage two samples after the
// operators; the pan bits act there. Slot 31 reaches both outputs a sample
// late, and when the noise is on, the noise takes its place there.
void OpmEngine::output_stage(int32_t* out) {
    int32_t(*const delayed)[3] = st_.carriers[st_.carrier_slot];
    const int32_t last = (st_.regs[0x0f] & 0x80)
                             ? noise_output(st_.last_level, (st_.noise_bits >> kNoiseOutputDelay) & 1)
                             : st_.last_carrier;
    int32_t left = st_.late_left + ((st_.last_pan & 0x40) ? last : 0);
    int32_t right = (st_.last_pan & 0x80) ? last : 0;
    int32_t late_left = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        const uint8_t pan = st_.regs[0x20 + ch];
        int32_t* parts = delayed[ch];
        if (pan & 0x40) left += parts[0], late_left += parts[1];
        if (pan & 0x80) right += parts[0] + parts[1];
        if (ch == 7) {
            st_.last_carrier = parts[2];
            st_.last_pan = pan;
            st_.last_level = st_.noise_level[st_.carrier_slot];
        }
        parts[0] = parts[1] = parts[2] = 0;
        run_channel(ch, parts);
    }
    st_.late_left = late_left;
    st_.carrier_slot ^= 1;
    out[0] = dac_output(left);
    out[1] = dac_output(right);
}

}  // namespace opm
