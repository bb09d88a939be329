// A YM2151 on a recording interface, with helpers to set up voices and
// measure what comes out.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "board/ym2151/opm.h"
#include "tests/ym2151/counting_interface.h"

namespace opm_test {

constexpr double kBoardClock = 3500000.0;
constexpr double kSampleRate = kBoardClock / opm::kClocksPerSample;  // 54687.5 Hz
// Key code 4A is 440 Hz at the chip's usual 3.579545 MHz; pitch scales with the clock.
constexpr double kA4 = 440.0 * kBoardClock / 3579545.0;  // 430.22 Hz

// Operator slots of channel 0 in register order.
constexpr int kM1 = 0, kM2 = 8, kC1 = 16, kC2 = 24;

// Samples from the chip taking a key-on to the envelope acting on it: the
// key reaches the slots in the next pass, which runs a sample later.
constexpr int kKeyOnDelay = 2;
// Samples from that envelope pass to its first output, for slots 0-30 on
// the right output and 0-14 on the left: the operators work one pass
// behind the envelopes.
constexpr int kOutputLatency = 1;
// Key-on bits (register 0x08) of M1, C1, M2, C2.
inline int key_bit(int slot_base) {
    switch (slot_base) {
    case kM1: return 0x08;
    case kC1: return 0x10;
    case kM2: return 0x20;
    default: return 0x40;
    }
}

struct TimerRequest {
    int timer;
    int32_t duration;
};

class RecordingInterface : public opm::OpmInterface {
public:
    void on_timer_request(int timer, int32_t duration) override { timer_requests.push_back({timer, duration}); }
    void on_irq_change(bool asserted) override { irq_changes.push_back(asserted); }
    void on_external_write(uint32_t, uint32_t, uint8_t data) override { ct_pins.push_back(data); }

    std::vector<TimerRequest> timer_requests;
    std::vector<bool> irq_changes;
    std::vector<uint8_t> ct_pins;
};

class OpmFixture : public ::testing::Test {
protected:
    OpmFixture() : chip(intf) { chip.reset(); }

    void w(uint8_t reg, uint8_t data) {
        chip.write(0, reg);
        chip.write(1, data);
    }

    // One operator of channel ch at full level, sustained: attack instant,
    // no decay, fast release. The other operators are silent.
    void set_operator(int ch, int slot_base, int mul = 1, int dt1 = 0, int dt2 = 0, int tl = 0) {
        int slot = ch + slot_base;
        w(0x40 + slot, uint8_t((dt1 << 4) | mul));
        w(0x60 + slot, uint8_t(tl));
        w(0x80 + slot, 31);
        w(0xa0 + slot, 0);
        w(0xc0 + slot, uint8_t(dt2 << 6));
        w(0xe0 + slot, 0x0f);
    }

    void set_channel(int ch, int algorithm, int kc, int kf = 0, int feedback = 0, int pan = 0xc0) {
        w(0x20 + ch, uint8_t(pan | (feedback << 3) | algorithm));
        w(0x28 + ch, uint8_t(kc));
        w(0x30 + ch, uint8_t(kf << 2));
    }

    void key_on(int ch, int bits) { w(0x08, uint8_t(bits | ch)); }

    // Runs the chip until every queued write has reached it (the chip takes
    // one a sample); returns the samples run.
    int apply_writes() {
        int n = 0;
        for (int32_t s[2]; state().queue_count; ++n) chip.generate(s);
        return n;
    }
    // Key-on (or off) taken and acted on by the envelopes.
    void key_on_now(int ch, int bits) {
        key_on(ch, bits);
        apply_writes();
        render(kKeyOnDelay);
    }

    // A single sine: algorithm 7, only M1 keyed.
    void single_sine(int kc, int kf = 0, int mul = 1, int dt1 = 0, int dt2 = 0) {
        set_channel(0, 7, kc, kf);
        set_operator(0, kM1, mul, dt1, dt2);
        key_on(0, key_bit(kM1));
    }

    std::vector<int32_t> render(int n, int channel = 0) {
        std::vector<int32_t> out(n);
        int32_t s[2];
        for (int i = 0; i < n; ++i) {
            chip.generate(s);
            out[i] = s[channel];
        }
        return out;
    }

    const opm::OpmState& state() { return chip.engine().state(); }

    RecordingInterface intf;
    opm::OpmChip chip;
};

// Frequency from rising zero crossings, interpolated between samples.
inline double measure_frequency(const std::vector<int32_t>& s, size_t from = 0, size_t to = 0) {
    if (to == 0) to = s.size();
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++cycles;
        }
    }
    if (cycles < 1) return 0;
    return cycles * kSampleRate / (last - first);
}

inline double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

inline int32_t peak(const std::vector<int32_t>& s, size_t from = 0, size_t to = 0) {
    if (to == 0) to = s.size();
    int32_t p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(s[i]));
    return p;
}

}  // namespace opm_test
