// The LFO (AM and PM latches) and the noise generator.
#include <algorithm>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

struct LfoOut {
    int am;    // 0-255
    int sign;  // PM direction: 1 down
    int mag;   // PM magnitude 0-128 (128 only from the square)
};

// The waveforms at phase p. PM takes the signed wave's one's complement
// for its magnitude.
LfoOut lfo_wave(int wave, int p, int noise) {
    switch (wave) {
    case 0: {  // sawtooth: AM falls, PM rises
        const int sign = p >> 7;
        return {255 - p, sign, (sign ? ~p : p) & 127};
    }
    case 1:  // square
        return {p < 128 ? 255 : 0, p >> 7, 128};
    case 2: {  // triangle, PM a quarter cycle ahead of AM
        const int quarter = p >> 6, x = (p & 63) << 1;
        return {p < 128 ? 255 - 2 * p : 2 * p - 256, quarter >> 1, (quarter & 1) ? 127 - x : x};
    }
    default:  // noise: the sawtooth at the random phase the last pulse took
        return lfo_wave(0, noise, 0);
    }
}

// One step of a 17-bit shift register, as the noise generator and the LFO's
// noise register both step theirs: bits 0 and 3 feed bit 16.
inline uint32_t lfsr17_step(uint32_t r) { return (r >> 1) | (((r ^ (r >> 3)) & 1) << 16); }

// The PM latch's magnitude: the wave's scaled by PMD.
inline uint8_t pm_depth(int magnitude, int pmd) { return uint8_t(std::min(127, (magnitude * pmd) >> 7)); }

// The noise waveform's PM magnitude as the first half tick of a tick takes
// it: not the sawtooth's one's complement but the random phase's two's
// complement magnitude t (0-128), one more when the wave points down and one
// less when t is above 64. So 0x80 comes to 128 and the noise alone can
// latch +/-127, which the sawtooth never does. Measured against the chip's
// output (the cause in its logic is not known); the other half tick takes
// the plain sawtooth magnitude.
int noise_tick_magnitude(int x) {
    const int down = x >> 7;
    const int t = down ? 256 - x : x;
    return t + down - (t > 64 ? 1 : 0);
}

// Half ticks of the LFO fall on these samples of the chip's 16-sample count.
constexpr int kLfoStep = 3, kLfoCarry = 11;

// OpmState::lfo_reset: the reset was on last sample; the next PM latch
// takes the magnitude too.
constexpr uint8_t kLfoResetHeld = 1, kLfoResetReload = 2;

// Whether a pulse of the LFO takes one step more than its whole step: the
// mantissa's bits let through 8, 4, 2 and 1 of every 16 values of the four
// counter bits above the exponent's divider, each bit its own values (the
// lowest set counter bit picks the mantissa bit), so a mantissa m adds m
// steps per 16 pulses, spread evenly.
bool extra_step(int mantissa, unsigned count) {
    count &= 15;
    if (!count) return false;
    int lowest = 0;
    while (!((count >> lowest) & 1)) ++lowest;
    return (mantissa >> (3 - lowest)) & 1;
}

}  // namespace

// The LFO counts half ticks (every 8 samples) in a 20-bit counter whose low
// bit is the half and whose upper bits are the ticks (every 16 samples). The
// rate's exponent e (LFRQ >> 4) lets a half tick through when the counter's
// low 15 - e bits are 0: every half tick at e 15, every tick at e 14, one
// tick in 2^(14 - e) below. A pulse steps the phase once right after the AM
// latch has read it, and one step more half a tick later, before that half
// tick's AM latch, as the mantissa and the next four counter bits decide.
// The AM latch takes the wave at every half tick, and so does the PM's
// magnitude (the noise waveform's its own way at a tick's first half tick),
// which reaches the PM latch at its next update; the PM latch
// takes its sign from the phase every 8 samples.
//
// The test register's LFO reset (register 01 bit 1) does not stop the
// counters: ticks, pulses and extra steps run on. It clears the phase where
// the PM latch reads it and at each half tick before the AM latch, so a
// pulse's step survives until the next clear and a reset let go after a
// tick leaves the phase one step on. The sample the reset starts in latches
// no PM at all, and the next PM latch takes the magnitude with the sign,
// from the cleared phase if the reset is still on.
void OpmEngine::clock_lfo() {
    // The noise waveform has a shift register of its own, built like the
    // noise generator's but stepped every sample whatever NFRQ says.
    st_.lfo_noise_lfsr = lfsr17_step(st_.lfo_noise_lfsr);
    const int phase = st_.sample_phase;
    const int wave = st_.regs[0x1b] & 3;
    const uint8_t held = (st_.regs[0x01] >> 1) & 1;
    const bool reset_starts = held && !(st_.lfo_reset & kLfoResetHeld);
    if ((phase & 7) == 0) {
        if (held) st_.lfo_phase = 0;
        if (!reset_starts) {
            const LfoOut o = lfo_wave(wave, st_.lfo_phase, st_.lfo_noise);
            if (st_.lfo_reset & kLfoResetReload)
                st_.lfo_pm_magnitude = pm_depth(o.mag, st_.pmd);
            st_.lfo_pm = uint8_t((o.sign ? 0x80 : 0) | st_.lfo_pm_magnitude);
            st_.lfo_reset &= uint8_t(~kLfoResetReload);
        }
    }
    if (reset_starts) st_.lfo_reset |= kLfoResetReload;
    st_.lfo_reset = uint8_t((st_.lfo_reset & ~kLfoResetHeld) | held);
    if ((phase & 7) != kLfoStep) return;

    st_.lfo_phase = uint8_t(st_.lfo_phase + st_.lfo_step_pending);
    st_.lfo_step_pending = 0;
    if (held) st_.lfo_phase = 0;
    const LfoOut o = lfo_wave(wave, st_.lfo_phase, st_.lfo_noise);
    st_.lfo_am = uint8_t((o.am * st_.amd) >> 7);
    const bool noise_tick = wave == 3 && phase == kLfoStep;
    st_.lfo_pm_magnitude = pm_depth(noise_tick ? noise_tick_magnitude(st_.lfo_noise) : o.mag, st_.pmd);

    if (phase == kLfoStep && ++st_.lfo_ticks > 0x7fff) {
        st_.lfo_ticks = 0;
        st_.lfo_ticks_high = uint8_t((st_.lfo_ticks_high + 1) & 15);
    }
    const uint32_t half_ticks =
        ((uint32_t(st_.lfo_ticks_high) << 15 | st_.lfo_ticks) << 1) | (phase == kLfoCarry ? 1u : 0u);
    const int shift = 15 - (st_.regs[0x18] >> 4);
    if (half_ticks & ((1u << shift) - 1)) return;
    st_.lfo_step_pending = extra_step(st_.regs[0x18] & 15, half_ticks >> shift) ? 1 : 0;
    ++st_.lfo_phase;
    // A pulse (not its extra step) samples the noise: eight bits of the
    // LFO's register, its bits 13-15 becoming the low three and its bits 0-4
    // the high five.
    const uint32_t n = st_.lfo_noise_lfsr;
    st_.lfo_noise = uint8_t(((n >> 13) & 7) | ((n & 31) << 3));
}

// The noise generator: a 17-bit shift register stepped when a counter of
// half samples meets 31 - NFRQ, i.e. every 32 - NFRQ half samples.
void OpmEngine::clock_noise() {
    const int match = 31 - (st_.regs[0x0f] & 31);
    for (int half = 0; half < 2; ++half) {
        if (st_.noise_counter != match) {
            st_.noise_counter = uint8_t((st_.noise_counter + 1) & 31);
            continue;
        }
        st_.noise_counter = 0;
        st_.noise_lfsr = lfsr17_step(st_.noise_lfsr);
    }
    st_.noise_bits = uint8_t((st_.noise_bits << 1) | (st_.noise_lfsr & 1));
}

}  // namespace opm
