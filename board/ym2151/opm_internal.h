// Pieces of the YM2151 shared between its source files; not part of the
// chip's interface.
#pragma once

#include <cstdint>

#include "board/ym2151/opm.h"

namespace opm {

// Operator slots of a channel in register order.
constexpr int kM1 = 0, kM2 = 8, kC1 = 16, kC2 = 24;

constexpr int kAttenuationMax = 0x3ff;
constexpr int kCyclesPerSample = 32;  // one slot per internal cycle

// The state the chip's reset input leaves.
void power_on_state(OpmState& st);

// When the chip's units read their registers: the one table of read cycles
// the units share. The chip runs its 32 slots one per cycle; each unit of
// slot s works on it at its own cycle, counted from the start of the sample
// period in which the slot's pass begins (below 0: the period before; 32
// and above: the next). A write's data reaches a register at the register's
// take cycle of the period it is written in, and a unit sees it when it
// reads after that cycle (a read in the very cycle of a take does not).
//
// The frequency, key and envelope units make a slot's phase and envelope
// level in one pass; the operator and output units use them in the pass
// after, reading their own registers at their cycles of that pass.
enum class Reads : uint8_t {
    kPitch,      // KC, KF, PMS, DT2, PMD and the PM latch: the frequency number
    kIncrement,  // DT1, MUL: the phase increment (added at s + 8)
    kKey,        // the key-on bit, from the 08 latch or CSM
    kRates,      // AR, D1R, D2R, RR, KS and D1L (the level changes at s + 3)
    kLevels,     // TL, AM-EN, AMS and the AM latch, added to the level
    kAlgorithm,  // CON, choosing the modulation inputs
    kCarrier,    // CON, choosing whether the slot's output goes out
    kPan,        // the L/R bits (and 0F bit 7 for slot 31), as the output is added in
    kFeedback,   // FB, as M1's output is stored for its next pass (s + 15 of the pass before)
    kPhaseAdd,   // the test register's bit 3, as the phase adds the increment
    kFullLevel,  // the test register's bit 5, as the attenuation reaches the operator
    kSignTest,   // the test register's bit 4, as the operator's output is formed
    kCount
};
constexpr int kReadCycle[int(Reads::kCount)] = {-7, 0, -2, 0, 0, 0, 12, 13, 15 - kCyclesPerSample, 8, 2, 8};

// The LFO locks its latches at this cycle (opm_lfo.cpp); a slot reads the
// lock of its pass's sample when it reads after it, else the one before.
constexpr int kLfoLockCycle = 15;

// Mode registers (01, 0F, 10-1B) and the key-on latch are taken at these
// cycles; channel and operator registers at the cycle of their channel or
// slot (register_take_cycle).
constexpr int kModeTakeCycle = 3;
constexpr int kKeyLatchTakeCycle = 29;

// Every slot field from the register files as they stand.
void fetch_all_registers(OpmState& st);

// The 13-bit key (KC << 6 | KF) after the LFO's bend: pms 0 leaves it as it
// is but for moving an unused note code on to the next code.
int pm_key(int key, uint8_t pm_latch, int pms);

struct PhaseStep {
    uint32_t increment;  // 20-bit phase per sample
    uint8_t code;        // 5-bit key code, for DT1 and key scaling
};
PhaseStep phase_step(int key, int dt1, int dt2, int mul);

// The LFO keeps its latches of the last three samples, the newest (a
// sample ahead of the pass) first. `ahead` 1: as the pass after this one
// will see them, once the LFO has moved them on.
inline uint8_t OpmEngine::am_seen(int slot, int ahead) const {
    return st_.lfo.am[(slot + kReadCycle[int(Reads::kLevels)] > kLfoLockCycle ? 1 : 2) - ahead];
}
inline uint8_t OpmEngine::pm_seen(int slot) const {
    return st_.lfo.pm[slot + kReadCycle[int(Reads::kPitch)] > kLfoLockCycle ? 1 : 2];
}

}  // namespace opm
