// Pieces of the YM2151 shared between its source files; not part of the
// chip's interface.
#pragma once

#include <cstdint>

namespace opm {

// Operator slots of a channel in register order, and the order the chip
// computes them in.
constexpr int kM1 = 0, kM2 = 8, kC1 = 16, kC2 = 24;

constexpr int kAttenuationMax = 0x3ff;

struct OpmState;
// The state the chip's reset input leaves.
void power_on_state(OpmState& st);

// The 13-bit key (KC << 6 | KF) after the LFO's bend: pms 0 leaves it as it
// is but for moving an unused note code on to the next code.
int pm_key(int key, uint8_t pm_latch, int pms);

struct PhaseStep {
    uint32_t increment;  // 20-bit phase per sample
    uint8_t block;       // 5-bit key-code block, for DT1 and key scaling
};
PhaseStep phase_step(int key, int dt1, int dt2, int mul);

// The key of a channel's KC and KF registers.
inline int channel_key(const uint8_t* regs, int ch) { return ((regs[0x28 + ch] & 0x7f) << 6) | (regs[0x30 + ch] >> 2); }

}  // namespace opm
