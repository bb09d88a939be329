// The LFO: a waveform position stepped by a rate divider, and two
// bit-serial multipliers that scale its waveform by the AM and PM depths
// into the latches the envelope and phase generators read.
//
// The chip keeps the position in a shift register that turns once every 16
// cycles, lowest bit first, in frames starting at cycles 15 and 31. As the
// bits pass, a step adds 1 (2 for the triangle) from the lowest bit up, and
// the waveform turns them into the bits of a multiplicand W that the
// multiplier takes a few cycles later. The noise waveform instead loads the
// bits of the noise generator's register while a step's frame runs, and W
// reads them as 0. The test register's LFO reset (01 bit 1) makes every bit
// that passes read 0, W included; a step still adds. Each bit reads the
// waveform, the reset and the depths at its own cycle, so a write taken in
// the middle of a frame reaches its later bits only.
//
// Timing, in cycles of the sample period (32 a sample, counted from the
// reset's release):
// - A prescaler steps the 15-bit rate divider at cycle 30 of every eighth
//   sample (7 modulo 8). The divider overflows after 2^(15 - LFRQ/16)
//   steps, and reloads two cycles after the overflow, or at cycle 5 of a
//   sample with an 18 write.
// - Each frame's step is locked in the cycle before the frame begins (14
//   and 30): an overflow in that very cycle steps the position.
//   The lock also latches the overflow for a 4-bit count of overflows,
//   never reloaded, which decides with LFRQ's low nibble (read 15 cycles
//   later) whether it earns an extra step in the next frame: the nibble's
//   bits 3-0 let through 8, 4, 2 and 1 of every 16 overflows, spread evenly.
// - The test register's bit 3 enables the divider's count in every cycle,
//   at any LFRQ: it then overflows every 2^(15 - LFRQ/16) + 2 cycles, and
//   only the overflows that meet a lock step the position or reach the count.
// - At each frame's start the position's bits 7 and 8 (s7, s8) are latched;
//   they mirror and sign the waveforms.
// - The test register's bit 2 steps the position in every frame.
// - Seven frames make one product: AM locks at cycle 15 of samples 4 (mod
//   8), PM at cycle 15 of samples 0 (mod 8), each summing depth bit (6 - j)
//   x W x 2^(7 - j) over its frames j = 0..6 and keeping the top byte of 16
//   bits; the PM latch's top bit is that byte's top bit XOR the sign (s7,
//   s8 for the triangle) the frame starting at the lock latches.
#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

enum Wave : uint8_t { kSaw = 0, kSquare = 1, kTriangle = 2, kNoise = 3 };

// A write is taken at cycle 3 and read from cycle 4: by the sixth bit of
// the frame that began at cycle 31.
constexpr int kFirstBitAfterWrite = 5;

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

// What a frame's bits read of the registers.
struct FrameRegisters {
    int wave;
    bool reset;
    uint8_t depth[2];  // AM, PM
};

// W's bits from the position's bits as they pass (v) and the frame's signs.
inline unsigned multiplicand(int wave, bool pm, unsigned v, bool s7, bool s8) {
    if (pm) return wave == kSquare ? 0x80u : (s7 ? ~v : v);
    switch (wave) {
    case kSquare: return s7 ? 0u : 0xffu;
    case kTriangle: return s8 ? v : ~v;
    default: return ~v;  // saw, noise
    }
}

// Frame j's addend to a product: bit m (m = 0 at the frame's first cycle)
// is depth bit (6 - j) read at that cycle AND W bit (m + j - 7); bits from
// `first_new` on read the new depth.
inline uint32_t addend(int j, unsigned w, uint8_t old_depth, uint8_t new_depth, int first_new) {
    const uint32_t x = uint32_t(w) << (7 - j);
    const uint32_t old_bits = (1u << first_new) - 1;
    return (((old_depth >> (6 - j)) & 1) ? x & old_bits : 0) | (((new_depth >> (6 - j)) & 1) ? x & ~old_bits : 0);
}

// One frame, the index-th of the eight samples' sixteen (AM multiplies
// frames 1-7, PM frames 9-15): the position's bits pass, stepping when
// `step`, and W goes into the product the frame belongs to. Its bits below
// `first_new` read the registers as `old` has them, the rest as `now` has.
void run_frame(OpmLfo& l, int index, bool step, uint16_t noise, const FrameRegisters& old, const FrameRegisters& now,
               int first_new) {
    const unsigned old_bits = (1u << first_new) - 1;
    const unsigned word = l.word;
    const bool s7 = (word >> 7) & 1, s8 = (word >> 8) & 1;
    const unsigned reset = (old.reset ? old_bits : 0) | (now.reset ? ~old_bits : 0);
    const unsigned load = step ? (old.wave == kNoise ? old_bits : 0) | (now.wave == kNoise ? ~old_bits : 0) : 0;
    const unsigned v = word & ~reset & ~load;
    // The step is added at the lowest bit, by the waveform that bit reads;
    // a carry into bits that load the noise is lost.
    const int first_wave = first_new ? old.wave : now.wave;
    const unsigned add = step && first_wave != kNoise ? (first_wave == kTriangle ? 2 : 1) : 0;
    l.word = uint16_t((((v + add) & ~load) | (noise & load)) & 0x1ff);

    const bool pm = index >= 9;
    const int j = pm ? index - 9 : index - 1;
    if (j < 0 || j > 6) return;
    const unsigned w = (multiplicand(old.wave, pm, v, s7, s8) & old_bits) | (multiplicand(now.wave, pm, v, s7, s8) & ~old_bits);
    uint16_t& sum = pm ? l.pm_sum : l.am_sum;
    sum = uint16_t(sum + addend(j, w & 0xff, old.depth[pm], now.depth[pm], first_new));
}

// The same frame when every bit reads the same registers.
inline void run_frame(OpmLfo& l, int index, bool step, uint16_t noise, const FrameRegisters& r) {
    const unsigned word = l.word;
    const unsigned v = r.reset ? 0 : word;
    const bool load = step && r.wave == kNoise;
    l.word = uint16_t(load ? noise & 0x1ff : (v + (step ? (r.wave == kTriangle ? 2 : 1) : 0)) & 0x1ff);
    const bool pm = index >= 9;
    const int j = pm ? index - 9 : index - 1;
    if (j < 0 || j > 6 || !((r.depth[pm] >> (6 - j)) & 1)) return;
    const unsigned w = multiplicand(r.wave, pm, load ? 0 : v, (word >> 7) & 1, (word >> 8) & 1) & 0xff;
    uint16_t& sum = pm ? l.pm_sum : l.am_sum;
    sum = uint16_t(sum + (w << (7 - j)));
}

// A lock's overflow goes to the extra-step count; returns the count its
// decision reads.
inline uint8_t count_overflow(OpmLfo& l) {
    const uint8_t n = l.pulses;
    l.pulses = uint8_t((n + 1) & 15);
    return n;
}

// Which of the divider's overflows in a sample meet the step locks.
struct Overflows {
    bool at14, at30;
};

// The divider through a sample with only the prescaler counting it: a
// reload pending from cycle 30 before (read before the sample's write), the
// 18 write's load at cycle 5, the prescaler's step at cycle 30.
inline Overflows run_divider(OpmLfo& l, const uint8_t* before, const uint8_t* after, bool prescaler) {
    if (l.reload) l.divider = divider_load(before[0x18]);
    if (l.lfrq_written) l.divider = divider_load(after[0x18]);
    l.reload = l.lfrq_written = 0;
    if (!prescaler || ++l.divider < 0x8000) return {false, false};
    l.divider &= 0x7fff;
    l.reload = 1;
    return {false, true};
}

// The same a cycle at a time, for a sample in which the test register's
// bit 3 counts the divider in every cycle it is read set (from cycle 4 for
// the sample's write), or that a reload from cycle 31 before reaches.
// A count and a load in one cycle leave the load; `reload` keeps the
// reloads that fall in the next sample's cycles 0 and 1 as bits 0 and 1.
Overflows run_divider_by_cycle(OpmLfo& l, const uint8_t* before, const uint8_t* after, bool prescaler) {
    Overflows of{false, false};
    uint64_t loads = l.reload | (l.lfrq_written ? 1u << 5 : 0);
    unsigned d = l.divider;
    for (int c = 0; c < 32; ++c) {
        const uint8_t* r = c >= 4 ? after : before;
        d += ((r[0x01] & 8) || (prescaler && c == 30)) ? 1 : 0;
        if (d & 0x8000) {
            d &= 0x7fff;
            loads |= uint64_t(1) << (c + 2);
            if (c == 14) of.at14 = true;
            if (c == 30) of.at30 = true;
        }
        if ((loads >> c) & 1) d = divider_load(r[0x18]);
    }
    l.divider = uint16_t(d);
    l.reload = uint8_t(loads >> 32);
    l.lfrq_written = 0;
    return of;
}

}  // namespace

// Runs the LFO through the current sample (one ahead of the pass, like the
// noise generator): the frame that began at cycle 31 of the sample before,
// the divider, the latches' locks at cycle 15 and the frame from 15 to 30.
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
    const FrameRegisters now{wave, bool(after[0x01] & 2), {after[kAmDepth], after[kPmDepth]}};
    const FrameRegisters old{before[0x1b] & 3, bool(before[0x01] & 2), {before[kAmDepth], before[kPmDepth]}};

    // The frame from cycle 31 of the sample before, which this sample's
    // write reaches part-way.
    const int frame = int((sample * 2 + 15) & 15);
    if (old.wave == now.wave && old.reset == now.reset && old.depth[0] == now.depth[0] && old.depth[1] == now.depth[1])
        run_frame(l, frame, l.frame_step, l.frame_noise, now);
    else
        run_frame(l, frame, l.frame_step, l.frame_noise, old, now, kFirstBitAfterWrite);

    // The divider's overflows that meet the locks at cycles 14 and 30.
    const bool count_test = (before[0x01] | after[0x01]) & 8;
    const Overflows of = count_test || l.reload > 1 ? run_divider_by_cycle(l, before, after, sample == 7)
                                                    : run_divider(l, before, after, sample == 7);

    // Cycle 13 decides the extra step for the overflow the last lock took,
    // at cycle 14 this one locks the step. The test register's bit 2 steps
    // every frame (read after the write).
    const uint8_t nibble = lfrq & 15;
    const bool step_test = after[0x01] & 4;
    const bool step15 = (l.extra && extra_step(nibble, l.extra_count)) || step_test || of.at14;
    l.extra = 0;
    const bool extra29 = of.at14 && extra_step(nibble, count_overflow(l));

    // Cycle 15: the locks, then the next frame, which reads every register
    // as written.
    if (sample == 4) {
        l.am[0] = uint8_t(l.am_sum >> 8);
        l.am_sum = 0;
    }
    if (sample == 0) {
        const bool down = (l.word >> (wave == kTriangle ? 8 : 7)) & 1;
        l.pm[0] = uint8_t((l.pm_sum >> 8) ^ (down ? 0x80 : 0));
        l.pm_sum = 0;
    }
    run_frame(l, int(sample * 2), step15, st_.noise.tap[0], now);

    // Cycle 30's lock: the overflow then, the extra step decided at 29 for
    // the one taken at 14, or bit 2.
    if (of.at30) {
        l.extra = 1;
        l.extra_count = count_overflow(l);
    }
    l.frame_step = of.at30 || extra29 || step_test;
    l.frame_noise = st_.noise.tap[1];
}

}  // namespace opm
