// The LFO: a 9-bit waveform position stepped by a rate divider, and two
// bit-serial multipliers that scale it by the AM and PM depths into the
// latches the envelope and phase generators read.
//
// Timing, in cycles of the sample period (32 a sample, counted from the
// reset's release):
// - A prescaler steps the 15-bit rate divider at cycle 30 of every eighth
//   sample (7 modulo 8). The divider overflows after 2^(15 - LFRQ/16)
//   steps: the position steps at cycle 31 and the divider reloads two
//   cycles after the overflow, or at cycle 5 of a sample with an 18 write.
// - A 4-bit count of overflows, never reloaded, decides with LFRQ's low
//   nibble (read at cycle 13 of the next sample) whether an overflow earns
//   an extra step at that sample's cycle 15: the nibble's bits 3-0 let
//   through 8, 4, 2 and 1 of every 16 overflows, spread evenly.
// - The multipliers work in frames of 16 cycles starting at cycles 15 and
//   31. A frame latches the position as it was before the frame's step; the
//   waveform turns it into a multiplicand W. Seven frames make one
//   product: AM locks at cycle 15 of samples 4 (mod 8), PM at cycle 15 of
//   samples 0 (mod 8), each summing depth bit (6 - j) x W x 2^(7 - j) over
//   frames j = 0..6 and keeping the top byte of 16 bits.
#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

enum Wave : uint8_t { kSaw = 0, kSquare = 1, kTriangle = 2, kNoise = 3 };

// OpmLfo::frame_bits
constexpr uint8_t kS7 = 1, kS8 = 2, kLoading = 4;

// The divider's value after a load: 2^(15 - hi) steps to its overflow.
inline uint16_t divider_load(uint8_t lfrq) {
    const int hi = lfrq >> 4;
    return hi ? uint16_t(0x8000 - (1u << (15 - hi))) : 0;
}

// Whether an overflow, the count-th since reset, earns an extra step.
inline bool extra_step(uint8_t nibble, unsigned count) {
    if (count == 15) return false;
    return ((nibble & 8) && !(count & 1)) || ((nibble & 4) && (count & 3) == 1) ||
           ((nibble & 2) && (count & 7) == 3) || ((nibble & 1) && count == 7);
}

struct Multiplicands {
    int am, pm;
};

// W of a frame for a waveform, from the frame's latched position: w (its
// low eight bits, read as 0 while the noise word loads), s7 and s8.
Multiplicands multiplicands(int wave, uint8_t w, uint8_t bits) {
    const bool s7 = bits & kS7, s8 = bits & kS8;
    if (bits & kLoading) w = 0;
    const int mirrored = s7 ? 255 - w : w;
    switch (wave) {
    case kSquare: return {s7 ? 0 : 255, 128};
    case kTriangle: return {s8 ? w : 255 - w, mirrored};
    default: return {255 - w, mirrored};  // saw, noise
    }
}

// A frame's W: the waveform register reaches bits 0-4 of W when a frame
// starts, bits 5-8 as soon as it is written.
Multiplicands frame_multiplicands(int frame_wave, int wave, uint8_t w, uint8_t bits) {
    const Multiplicands low = multiplicands(frame_wave, w, bits);
    if (frame_wave == wave) return low;
    const Multiplicands high = multiplicands(wave, w, bits);
    return {(low.am & 0x1f) | (high.am & ~0x1f), (low.pm & 0x1f) | (high.pm & ~0x1f)};
}

// Frame j's addend to a product: bit m (m = 0 at the frame's first cycle)
// is depth bit (6 - j) read at that cycle AND W bit (m + j - 7). A depth
// written during the frame reaches the bits from cycle 3 of its sample on:
// bits m >= `from` take new_depth, the rest old_depth.
inline uint32_t addend(int j, int w, uint8_t old_depth, uint8_t new_depth, int from) {
    const uint32_t x = uint32_t(w) << (7 - j);
    const uint32_t low = (1u << from) - 1;
    return (((old_depth >> (6 - j)) & 1) ? x & low : 0) | (((new_depth >> (6 - j)) & 1) ? x & ~low : 0);
}

}  // namespace

// Runs the LFO through the current sample (one ahead of the pass, like the
// noise generator): the frame that began at cycle 31 of the sample before,
// the locks at cycle 15, the frame from 15 to 30 and the step at 31.
void OpmEngine::clock_lfo() {
    OpmLfo& l = st_.lfo;
    l.am[2] = l.am[1], l.am[1] = l.am[0];
    l.pm[2] = l.pm[1], l.pm[1] = l.pm[0];
    // The register files before this sample's writes (cycles 0-2) and after.
    const uint8_t* before = st_.past[0];
    const uint8_t* after = st_.regs;
    const unsigned sample = st_.sample_phase & 7;
    const uint8_t lfrq = after[0x18];
    const int wave = after[0x1b] & 3;

    // A frame's addend to the product whose window it falls in: of the 16
    // frames of eight samples (two a sample, the first starting at cycle 31
    // of the sample before), AM takes frames 1-7, PM frames 9-15.
    auto add_frame = [&](int frame, const uint8_t* old_file, int from) {
        const Multiplicands m = frame_multiplicands(l.frame_wave, wave, l.frame_w, l.frame_bits);
        const int am_j = frame - 1, pm_j = frame - 9;
        if (am_j >= 0 && am_j <= 6)
            l.am_sum = uint16_t(l.am_sum + addend(am_j, m.am, old_file[kAmDepth], after[kAmDepth], from));
        if (pm_j >= 0 && pm_j <= 6)
            l.pm_sum = uint16_t(l.pm_sum + addend(pm_j, m.pm, old_file[kPmDepth], after[kPmDepth], from));
    };
    // Latches a frame at its start, then takes the step due there; the
    // waveform is read when a step is taken.
    auto start_frame = [&](bool step, uint16_t noise_tap) {
        l.frame_w = uint8_t(l.word);
        l.frame_bits = uint8_t(((l.word >> 7) & 1 ? kS7 : 0) | ((l.word >> 8) & 1 ? kS8 : 0));
        l.frame_wave = uint8_t(wave);
        if (!step) return;
        if (wave == kNoise) {
            // The position loads from the noise generator during this frame.
            // Its s7 is the one the last load left (0 since reset), which is
            // the position's own unless the waveform has only just become
            // the noise.
            l.frame_bits = uint8_t((l.frame_bits & ~kS7) | (l.noise_s7 ? kS7 : 0) | kLoading);
            l.word = noise_tap & 0x1ff;
            l.noise_s7 = (l.word >> 7) & 1;
        } else {
            l.word = uint16_t((l.word + (wave == kTriangle ? 2 : 1)) & 0x1ff);
        }
    };

    // The frame from cycle 31 of the sample before: this sample's writes
    // land at cycle 3, in its bit 4.
    add_frame(int((sample * 2 + 15) & 15), before, 4);

    // The test register's LFO reset (01 bit 1) clears the position at cycle
    // 3 of every sample it is held; the divider runs on, so a step taken
    // meanwhile lasts until the next clear. The PM lock of the sample the
    // reset starts in does not happen.
    const bool held = after[0x01] & 2;
    const bool reset_starts = held && !l.reset_held;
    l.reset_held = held;
    if (held) l.word = 0, l.noise_s7 = 0;

    // The divider reloads at cycle 0 after an overflow (before this sample's
    // write lands) and at cycle 5 of a sample with an 18 write, even of the
    // value it holds.
    if (l.reload) l.divider = divider_load(before[0x18]);
    if (l.lfrq_written) l.divider = divider_load(lfrq);
    l.reload = l.lfrq_written = 0;

    // Cycle 13 decides the last overflow's extra step, taken at cycle 15.
    const bool extra = l.extra && extra_step(lfrq & 15, l.extra_count);
    l.extra = 0;

    // Cycle 15: the locks and the next frame. The PM lock takes its sign
    // from the new frame's position, before its step.
    if (sample == 4) {
        l.am[0] = uint8_t(l.am_sum >> 8);
        l.am_sum = 0;
    }
    start_frame(extra, st_.noise.tap[0]);
    if (sample == 0) {
        const bool down = l.frame_bits & (wave == kTriangle ? kS8 : kS7);
        if (!reset_starts) l.pm[0] = uint8_t(((l.pm_sum >> 8) & 0x7f) | (down ? 0x80 : 0));
        l.pm_sum = 0;
    }
    add_frame(int(sample * 2), after, 0);  // no write lands in it

    // Cycle 30: every eighth sample the prescaler steps the divider; its
    // overflow steps the position at cycle 31.
    bool overflow = false;
    if (sample == 7 && ++l.divider >= 0x8000) {
        l.divider &= 0x7fff;
        overflow = true;
        l.reload = 1;
        l.extra = 1;
        l.extra_count = l.pulses;
        l.pulses = uint8_t((l.pulses + 1) & 15);
    }
    start_frame(overflow, st_.noise.tap[1]);
}

}  // namespace opm
