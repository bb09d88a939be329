// The envelope generator: key-on and key-off, attack, decay, sustain
// (decay 2) and release on a 10-bit attenuation.
#include <algorithm>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

// CSM's key-on lasts from cycle 2 of the sample whose cycle 1 locked it to
// cycle 1 of the next: the slots that read their key after cycle 2 (5-31)
// take it in that sample's pass, slots 0-4 in the next.
constexpr int kCsmCycle = 2;
constexpr int kCsmFirstSlot = kCsmCycle + 1 - kReadCycle[int(Reads::kKey)];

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
// code (after the LFO's bend and DT2) shifted by 3 - KS; 0 stays 0.
inline int scaled_rate(int rate, int code, int ks) { return rate ? std::min(63, 2 * rate + (code >> (3 - ks))) : 0; }

}  // namespace

// Each slot's envelope in its pass: the key as read at s - 2, rates at s,
// levels at s + 2. A pass steps the level at the rate of the state the
// pass found and moves the state on (one state a pass) from the level the
// last pass left. The pass that first sees a key change acts on it instead:
// a key-on takes no step, only the instant attack; a key-off takes the step
// of the state it found, unless that state was the attack or was moving on.
void OpmEngine::clock_envelopes() {
    // The envelopes step on every third pass, or on every pass while the
    // test register's bit 0 is set. The envelope clock's counter reads the
    // bit as the pass begins, before that sample's write is taken; each
    // slot reads it with its rates.
    const bool every_third = st_.eg_divider == 2;
    const uint8_t* const pass_file = st_.past[0];   // after the writes of the pass's sample
    const uint8_t* const file_before = st_.past[1];
    if (every_third || (file_before[0x01] & 1)) ++st_.eg_counter;
    const uint32_t counter = st_.eg_counter - 1;
    // The counter counts bit by bit, its carry passing one bit a cycle; from
    // bit 3 on the carry reads the test register's bit 0 after that
    // sample's write. A count that only bit 0 started, in a sample whose
    // write clears it, stops there: bits 0-2 count, the carry into bit 3 is
    // lost.
    if (!every_third && (file_before[0x01] & 1) && !(pass_file[0x01] & 1))
        st_.eg_counter = (counter & ~7u) | ((counter + 1) & 7);
    constexpr uint32_t kEarlySlots = (1u << kModeTakeCycle) - 1;  // slots that read the bit before its take
    const uint32_t ticking = every_third ? ~0u
                                         : ((pass_file[0x01] & 1) ? ~kEarlySlots : 0) | ((file_before[0x01] & 1) ? kEarlySlots : 0);
    // The pass began in the sample before the current one, whose lock is
    // bit 1 of the timers' record.
    const uint8_t lock = st_.timers.csm_lock;
    const uint32_t csm_slots = ((lock & 2) ? ~0u << kCsmFirstSlot : 0) | ((lock & 4) ? ~(~0u << kCsmFirstSlot) : 0);
    const uint32_t keys = st_.key_on | csm_slots;
    const uint32_t edges = keys ^ st_.key_seen;
    st_.key_seen = keys;
    // A released envelope at full attenuation stays there until a key-on:
    // the slots idle in the last pass without one need no look.
    uint32_t idle = idle_ & ~edges;
    uint32_t restarted = 0;
    for (uint32_t todo = ~idle; todo; todo &= todo - 1) {
        const int slot = __builtin_ctz(todo);
        const uint32_t bit = 1u << slot;
        const SlotRegisters& r = st_.slot[slot];
        const uint8_t found = st_.eg_state[slot];
        int level = st_.level[slot];
        uint8_t state;
        bool step;
        if (edges & bit) {
            if (keys & bit) {
                restarted |= bit;
                state = kEgAttack;
                if (scaled_rate(r.ar, code_[slot], r.ks) >= 62) level = 0;
                step = false;
            } else {
                // A key-off takes the step of the state it found, unless that
                // state was the attack or was moving on.
                state = kEgRelease;
                step = (ticking & bit) && found != kEgAttack &&
                       !(found == kEgDecay && (level >> 4) == r.d1l << 1);
            }
        } else {
            if (found == kEgRelease && level == kAttenuationMax) {
                idle |= bit;
                continue;
            }
            // The state moves on from the level the last pass left: an
            // attack that reached 0 decays, a decay at D1L sustains. The chip
            // compares the level's top six bits with D1L (as a multiple of
            // 32) for equality: a decay step of at most 8 cannot jump the
            // band, but a D1L lowered below the level is never reached. A
            // pass that moves on takes no step.
            state = found;
            if (found == kEgAttack && level == 0)
                state = kEgDecay;
            else if (found == kEgDecay && (level >> 4) == r.d1l << 1)
                state = kEgSustain;
            step = (ticking & bit) && state == found;
        }
        // Past 0x3f0 a decaying envelope is cut off: one pass later it sits
        // at full attenuation in its release.
        const bool cut_off = found != kEgAttack && state != kEgAttack && level >= 0x3f0;
        if (step) {
            int rate;
            switch (found) {
            case kEgAttack: rate = r.ar; break;
            case kEgDecay: rate = r.d1r; break;
            case kEgSustain: rate = r.d2r; break;
            default: rate = r.rr * 2 + 1; break;
            }
            rate = scaled_rate(rate, code_[slot], r.ks);
            if (const int increment = eg_step(rate, counter)) {
                // Rates 62 and 63 attack at once only at a key-on; an attack
                // that reaches them later (a new AR or key code) stands still.
                if (found == kEgAttack)
                    level = rate >= 62 ? level : std::max(0, level + ((~level * increment) >> 4));
                else
                    level = std::min(kAttenuationMax, level + increment);
            }
        }
        if (cut_off) {
            level = kAttenuationMax;
            state = kEgRelease;
        }
        st_.eg_state[slot] = state;
        st_.level[slot] = uint16_t(level);
    }
    restarted_ = restarted;
    idle_ = idle;
}

}  // namespace opm
