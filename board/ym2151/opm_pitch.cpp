// Key code to phase increment, as the chip's phase generator forms it.
//
// The chip works on a 13-bit key (7-bit KC, 6-bit KF) in which three of
// every four note codes sound and the fourth (3, 7, B, F) is unused. The LFO
// bend and DT2 are added in that raw space; an addition that carries out of
// the low eight bits (note & 3 and KF) or lands on an unused code skips one
// code, which keeps the raw sum equal to the same number of semitones. The
// sounding key then selects a 12-bit frequency number from a table of 48
// segments (twelve notes, four KF quarters): each segment has a base and
// one of fifteen interpolation patterns over the low four KF bits. The
// octave shifts the frequency number; DT1 adds a small offset by key-code
// block, and MUL scales the 17-bit sum into the 20-bit phase.
#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

constexpr int kTopKey = 126 * 64 + 63;  // KC 126 KF 63: the highest the chip reaches

struct Segment {
    uint16_t base;
    uint8_t pattern;
};

// Twelve sounding notes (C#, D, D#, E, F, F#, G, G#, A, A#, B, C), four KF
// quarters each, in octave-2 frequency-number units.
constexpr Segment kSegments[48] = {
    {1299, 0},  {1318, 0},  {1337, 0},  {1356, 1},  {1376, 1},  {1396, 1},  {1416, 2},  {1437, 1},
    {1458, 2},  {1479, 2},  {1501, 3},  {1523, 3},  {1545, 3},  {1567, 3},  {1590, 4},  {1613, 4},
    {1637, 4},  {1660, 5},  {1685, 5},  {1709, 5},  {1734, 6},  {1759, 6},  {1785, 7},  {1811, 7},
    {1837, 7},  {1864, 8},  {1891, 8},  {1918, 9},  {1946, 9},  {1975, 9},  {2003, 10}, {2032, 11},
    {2062, 11}, {2092, 11}, {2122, 12}, {2153, 12}, {2185, 12}, {2216, 13}, {2249, 13}, {2281, 13},
    {2315, 13}, {2348, 13}, {2382, 14}, {2417, 14}, {2452, 14}, {2488, 14}, {2524, 14}, {2561, 14},
};

// Offsets over KF & 15 within a segment. The last row is what an unused
// note code reads: no base, only the interpolation.
constexpr uint8_t kPatterns[16][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17},
    {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18},
    {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16, 18, 19},
    {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 13, 14, 16, 17, 19, 20},
    {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 19, 20},
    {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22},
    {0, 1, 3, 4, 6, 7, 9, 10, 12, 14, 15, 17, 18, 20, 21, 23},
    {0, 1, 3, 4, 6, 8, 9, 11, 13, 14, 16, 17, 19, 21, 22, 24},
    {0, 1, 3, 4, 6, 8, 9, 11, 13, 15, 16, 18, 20, 21, 23, 24},
    {0, 1, 3, 5, 7, 8, 10, 12, 14, 15, 17, 19, 21, 22, 24, 26},
    {0, 1, 3, 5, 7, 8, 10, 12, 14, 16, 18, 19, 21, 23, 25, 26},
    {0, 1, 3, 5, 7, 9, 11, 12, 15, 16, 18, 20, 22, 24, 26, 27},
    {0, 1, 3, 5, 7, 9, 11, 12, 15, 17, 19, 20, 23, 24, 26, 28},
    {0, 2, 4, 6, 7, 10, 11, 14, 16, 18, 20, 22, 23, 26, 27, 30},
    {0, 2, 4, 6, 7, 10, 11, 14, 16, 18, 20, 22, 25, 28, 29, 32},
    {0, 2, 4, 6, 4, 6, 8, 10, 9, 11, 13, 15, 15, 17, 19, 21},
};
constexpr int kUnusedPattern = 15;

// DT1 offsets for DT1 1-3 by key-code block; DT1 5-7 subtract them.
constexpr uint8_t kDetune[3][32] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// DT2 in raw key units: 6, 7 3/4 and 9 1/2 semitones.
constexpr int kDt2Raw[4] = {0, 512, 628, 800};

inline bool unused_code(int key) { return ((key >> 6) & 3) == 3; }

// Adds d upward; skips a code on a carry out of (note & 3, KF) and, when
// asked, on landing on an unused code. A sum past 13 bits saturates.
inline int add_key(int key, int d, bool skip_unused) {
    int s = key + d;
    if (s >= 8192) return kTopKey;
    if ((key & 255) + (d & 255) >= 256 || (skip_unused && unused_code(s))) {
        s += 64;
        if (s >= 8192) return kTopKey;
    }
    return s;
}

}  // namespace

int pm_key(int key, uint8_t pm_latch, int pms) {
    if (pms == 0) pm_latch = 0;  // +0: only moves an unused code on
    const int m = pm_latch & 127;
    int v = pms <= 5 ? m >> (6 - pms) : m << (pms - 5);
    int d = v + 64 * (v / 192);  // semitones to raw units
    if (!(pm_latch & 0x80)) return add_key(key, d, true);
    int s = key - d;
    if (s >= 0 && (key & 255) < (d & 255)) s -= 64;
    return s < 0 ? 0 : s;
}

PhaseStep phase_step(int key, int dt1, int dt2, int mul) {
    // DT2 from an unused code (only the LFO's downward bend leaves one there)
    // may land on another unused code and stay.
    key = add_key(key, kDt2Raw[dt2], !unused_code(key));
    const int octave = key >> 10, note = (key >> 6) & 15, kf = key & 63;
    uint32_t fnum;
    if (unused_code(key)) {
        fnum = kPatterns[kUnusedPattern][kf & 15];
    } else {
        const Segment& seg = kSegments[(note - (note >> 2)) * 4 + (kf >> 4)];
        fnum = seg.base + kPatterns[seg.pattern][kf & 15];
    }
    const int code = key >> 8;
    int32_t s = int32_t((fnum << octave) >> 2);
    if (dt1 & 3) {
        const int detune = kDetune[(dt1 & 3) - 1][code];
        s += (dt1 & 4) ? -detune : detune;
    }
    s &= 0x1ffff;
    const uint32_t inc = mul ? (uint32_t(s) * uint32_t(mul)) & 0xfffff : uint32_t(s) >> 1;
    return {inc, uint8_t(code)};
}

// Each slot forms its frequency from the registers and the PM latch as it
// read them, so the four slots of a channel can be on different pitches for
// a sample after a write or a new latch. A slot's step is made again only
// when something it reads has changed.
void OpmEngine::update_pitch() {
    const OpmLfo& l = st_.lfo;
    if (l.pm[1] != pm_made_for_[0] || l.pm[2] != pm_made_for_[1]) {
        pm_made_for_[0] = l.pm[1];
        pm_made_for_[1] = l.pm[2];
        pitch_dirty_ |= pm_slots_;
    }
    uint32_t dirty = pitch_dirty_;
    pitch_dirty_ = 0;
    while (dirty) {
        const int slot = __builtin_ctz(dirty);
        dirty &= dirty - 1;
        const SlotRegisters& r = st_.slot[slot];
        const bool bent = r.pms && r.pm_on;
        pm_slots_ = (pm_slots_ & ~(1u << slot)) | (uint32_t(bent) << slot);
        const uint8_t pm = bent ? pm_seen(slot) : 0;
        const uint64_t from = uint64_t(r.key) | uint64_t(r.pms) << 13 | uint64_t(r.dt2) << 16 |
                              uint64_t(r.dt1) << 18 | uint64_t(r.mul) << 21 | uint64_t(pm) << 25 | uint64_t(1) << 33;
        if (pitch_from_[slot] == from) continue;
        pitch_from_[slot] = from;
        const PhaseStep step = phase_step(pm_key(r.key, pm, r.pms), r.dt1, r.dt2, r.mul);
        if ((frozen_ >> slot) & 1) catch_up_phase(slot);  // the passes it stood took the old step
        increment_[slot] = step.increment;
        code_[slot] = step.code;
    }
}

}  // namespace opm
