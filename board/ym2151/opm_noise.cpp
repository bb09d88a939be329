// The noise generator: a 16-bit register that rotates one bit per cycle and
// a 17th bit. While the step enable is on, the bit leaving bit 0 goes to the
// 17th bit and the bit entering bit 15 is bit 2 XOR the 17th bit (1 when
// all 17 bits are 0), so sixteen enabled cycles in a row make one step of a
// 17-bit shift register. A 5-bit counter counts at cycles 15 and 31 and is
// compared with NFRQ XOR 31 at every cycle; the enable follows the
// comparison one cycle later, and on a match the counter restarts at 0 at
// its next count. An NFRQ write (taken at cycle 3) can therefore switch the
// enable in the middle of a step, which steps only part of the register and
// changes the sequence for good.
#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

inline uint16_t rotate_right(uint16_t v, int n) {
    n &= 15;
    return n ? uint16_t((v >> n) | (v << (16 - n))) : v;
}

// Shifts the register through `cycles` cycles with the step enable on or
// off: off, it only turns round.
void shift(OpmNoise& n, int cycles, bool enable) {
    if (!enable) {
        n.reg = rotate_right(n.reg, cycles);
        return;
    }
    uint32_t reg = n.reg, bit16 = n.bit16;
    for (int i = 0; i < cycles; ++i) {
        const uint32_t in = (reg | bit16) ? ((reg >> 2) ^ bit16) & 1 : 1;
        bit16 = reg & 1;
        reg = (reg >> 1) | (in << 15);
    }
    n.reg = uint16_t(reg);
    n.bit16 = uint8_t(bit16);
}

}  // namespace

// Runs the noise generator through the current sample (one ahead of the
// pass): the output's sign (bit 0 at cycle 11) and the register where the
// LFO's noise waveform reads it (after cycles 13 and 29) come out of it.
//
// The comparison can change only when the counter counts (cycles 15 and 31)
// or NFRQ is taken (cycle 3), so the enable, one cycle behind it, holds
// over whole runs of cycles: the one it came in with at cycle 0, the
// comparison with the old NFRQ for cycles 1-3, with the new one for 4-16,
// and with the counter's next value for 17-31.
void OpmEngine::clock_noise() {
    OpmNoise& n = st_.noise;
    const int target_before = (st_.past[0][0x0f] & 31) ^ 31;
    const int target = (st_.regs[0x0f] & 31) ^ 31;
    const bool enable_0 = n.enable;
    const bool enable_1 = n.count == target_before;
    const bool enable_4 = n.count == target;
    const uint8_t count_16 = enable_4 ? 0 : uint8_t((n.count + 1) & 31);
    const bool enable_17 = count_16 == target;

    shift(n, 1, enable_0);
    shift(n, 3, enable_1);
    shift(n, 8, enable_4);  // through cycle 11
    n.sign = uint8_t((n.sign << 1) | (n.reg & 1));
    shift(n, 2, enable_4);  // through cycle 13
    n.tap[0] = n.reg;
    shift(n, 3, enable_4);
    shift(n, 13, enable_17);  // through cycle 29
    n.tap[1] = n.reg;
    shift(n, 2, enable_17);
    n.count = enable_17 ? 0 : uint8_t((count_16 + 1) & 31);
    n.enable = enable_17;
}

}  // namespace opm
