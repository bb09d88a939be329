// The envelope generator: key-on and key-off, attack, decay, sustain
// (decay 2) and release on a 10-bit attenuation.
#include <algorithm>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

// CSM key-on covers one pass of the slot cycle, which starts part-way
// through the cycle: the first slots are keyed on a sample later than the
// rest. The reference places the split between slots 2 and 8.
constexpr int kCsmFirstSlot = 5;

// Envelope steps. Below rate 48 a rate steps by 0 or 1 on one envelope clock
// in 2^(11 - rate/4), following an eight-step pattern by rate & 3; from 48 on
// it steps on every clock by 1, 2, 4 or 8 times a pattern of ones and twos,
// which the chip reads two places further on.
constexpr uint8_t kSlowSteps[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kFastSteps[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 1, 1, 2, 1, 1}, {1, 2, 1, 2, 1, 2, 1, 2}, {2, 2, 1, 2, 2, 2, 1, 2}};

// The envelope step of a rate on the envelope clock numbered counter.
inline int eg_step(int rate, uint32_t counter) {
    if (rate < 2) return 0;
    if (rate < 48) {
        const int shift = 11 - (rate >> 2);
        if (counter & ((1u << shift) - 1)) return 0;
        return kSlowSteps[rate & 3][(counter >> shift) & 7];
    }
    if (rate >= 60) return 8;
    return kFastSteps[rate & 3][counter & 7] << ((rate >> 2) - 12);
}

// A rate register (0-31) scaled by the key: twice the value plus the key
// code block shifted by 3 - KS; 0 stays 0.
inline int scaled_rate(int rate, int block, int ks) { return rate ? std::min(63, 2 * rate + (block >> (3 - ks))) : 0; }

}  // namespace

// Key-on and key-off take effect at the chip's next pass over the slot.
uint32_t OpmEngine::update_keys() {
    // Nothing to do unless register 08 was written or CSM is keying.
    if (!keys_dirty_ && !st_.csm_keyon) return 0;
    keys_dirty_ = st_.csm_keyon != 0;  // one more pass after CSM lets go
    uint32_t restarted = 0;
    for (int slot = 0; slot < kOperators; ++slot) {
        OpmOperatorState& op = st_.op[slot];
        const bool csm = st_.csm_keyon == (slot >= kCsmFirstSlot ? 2 : 1);
        op.key = uint8_t((op.key & 1) | (csm ? 2 : 0));
        const bool on = op.key != 0;
        if (on == (op.key_seen != 0)) continue;
        op.key_seen = on;
        if (on) {
            op.phase = 0;
            restarted |= 1u << slot;
            op.eg_state = kEgAttack;
            const uint8_t ks_ar = st_.regs[0x80 + slot];
            if (scaled_rate(ks_ar & 31, block_[slot], ks_ar >> 6) >= 62) op.attenuation = 0;
        } else {
            op.eg_state = kEgRelease;
        }
    }
    return restarted;
}

// Every sample the envelope moves on from a finished attack or decay; on
// every third sample it also steps its level, at the rate of the state it
// was in when the sample began.
void OpmEngine::clock_envelopes(bool tick) {
    const uint32_t counter = st_.eg_counter;
    uint32_t idle = 0;
    for (int slot = 0; slot < kOperators; ++slot) {
        OpmOperatorState& op = st_.op[slot];
        // A released envelope at full attenuation stays there.
        if (op.eg_state == kEgRelease && op.attenuation == kAttenuationMax) {
            idle |= 1u << slot;
            continue;
        }
        // Past 0x3f0 a decaying envelope is cut off: one sample later it
        // sits at full attenuation.
        const bool cut_off = op.eg_state != kEgAttack && op.attenuation >= 0x3f0;
        if (tick) {
            int rate;
            switch (op.eg_state) {
            case kEgAttack: rate = st_.regs[0x80 + slot] & 31; break;
            case kEgDecay: rate = st_.regs[0xa0 + slot] & 31; break;
            case kEgSustain: rate = st_.regs[0xc0 + slot] & 31; break;
            default: rate = (st_.regs[0xe0 + slot] & 15) * 2 + 1; break;
            }
            rate = scaled_rate(rate, block_[slot], st_.regs[0x80 + slot] >> 6);
            if (const int increment = eg_step(rate, counter)) {
                int a = op.attenuation;
                if (op.eg_state == kEgAttack)
                    a = rate >= 62 ? 0 : std::max(0, a + ((~a * increment) >> 4));
                else
                    a = std::min(kAttenuationMax, a + increment);
                op.attenuation = uint16_t(a);
            }
        }
        if (cut_off) op.attenuation = kAttenuationMax;
        if (op.eg_state == kEgAttack && op.attenuation == 0) op.eg_state = kEgDecay;
        if (op.eg_state == kEgDecay) {
            const int d1l = st_.regs[0xe0 + slot] >> 4;
            if (op.attenuation >= (d1l == 15 ? 0x3e0 : d1l << 5)) op.eg_state = kEgSustain;
        }
    }
    idle_slots_ = idle;
}

}  // namespace opm
