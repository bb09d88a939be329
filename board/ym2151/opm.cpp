// YM2151 synthesis: phase generator, envelope generator, LFO, noise,
// operator connections, timers and status.
//
// The arithmetic follows the chip's own: operators work in the log domain
// (a quarter-wave log-sine table plus attenuation, turned back into a linear
// 14-bit value through an exponential table), phases are 20-bit counters, the
// envelope is a 10-bit attenuation clocked every third sample, and the output
// goes through the floating-point format of the companion DAC.
#include "board/ym2151/opm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace opm {

namespace {

// The chip's pitch table is built so that key code 4A (A4) gives 440 Hz at
// this input clock; other clocks scale every pitch with them.
constexpr double kReferenceClock = 3579545.0;
constexpr int kStepsPerOctave = 768;  // 12 semitones x 64 key-fraction steps
constexpr int kKeyIndexMax = 8 * kStepsPerOctave - 1;
constexpr int kEgClockDivider = 3;    // the envelope advances every third sample
constexpr int kAttenuationMax = 0x3ff;
constexpr uint32_t kLfoStepThreshold = 1u << 22;
constexpr uint32_t kBusyClocks = 64;

// Operator slots of a channel in register order.
constexpr int kM1 = 0, kM2 = 8, kC1 = 16, kC2 = 24;

struct Tables {
    uint16_t log_sine[256];   // -log2(sin) of a quarter wave, 8 fraction bits
    uint16_t exponent[256];   // (2^(i/256) - 1) x 1024
    uint16_t key_step[kStepsPerOctave];  // phase step of one octave, before the block shift

    Tables() {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 256; ++i) {
            double s = std::sin((2 * i + 1) * pi / 1024.0);
            log_sine[i] = uint16_t(std::lround(-std::log2(s) * 256.0));
            exponent[i] = uint16_t(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
        }
        // Step of A (index 512 from C#) at block 4, where the step is shifted
        // left by 4 and halved: 440 Hz at the reference clock's sample rate.
        const double a4_increment = 440.0 * double(1 << 20) * kClocksPerSample / kReferenceClock;
        for (int i = 0; i < kStepsPerOctave; ++i)
            key_step[i] = uint16_t(std::lround(a4_increment / 8.0 * std::exp2((i - 512) / 768.0)));
    }
};

// Built before main; nothing runs the chip during static initialisation.
const Tables kTables;

// DT1 detune in phase steps, by DT1 & 3 and the 5-bit key code (KC >> 2);
// DT1 4-7 subtract the same amounts.
constexpr uint8_t kDetune[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// DT2 raises the key by 0, 600, 781 and 950 cents (in 1/64 semitone steps).
constexpr int16_t kDt2Offset[4] = {0, 384, 500, 608};

// PMS: pitch deviation at full LFO depth of 0, 5, 10, 20, 50, 100, 400 and
// 700 cents; scale of the LFO's +-127 in 1/256 key-fraction steps.
constexpr int16_t kPmsScale[8] = {0, 7, 13, 26, 64, 129, 516, 903};

// Envelope increments: eight-step patterns. Rates below 48 share four
// patterns and differ by how often they are applied; from 48 on the chip
// applies a pattern every envelope clock with growing increments.
constexpr uint8_t kEgIncrement[18][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8}, {4, 8, 8, 8, 4, 8, 8, 8},
    {8, 8, 8, 8, 8, 8, 8, 8}, {0, 0, 0, 0, 0, 0, 0, 0},
};

int eg_increment_row(int rate) {
    if (rate < 2) return 17;
    if (rate < 48) return rate & 3;
    if (rate < 60) return 4 + rate - 48;
    return 16;
}

// Attenuation (1/256 steps of log2) to a 13-bit magnitude.
inline int32_t attenuation_to_volume(uint32_t a) {
    if (a >= (13u << 8)) return 0;
    return int32_t(((kTables.exponent[~a & 0xff] | 0x400u) << 2) >> (a >> 8));
}

// One operator: 10-bit phase (sign, mirror, 8-bit quarter index) and a
// 10-bit envelope attenuation to a signed 14-bit value.
inline int32_t operator_wave(uint32_t phase10, uint32_t attenuation) {
    uint32_t index = phase10 & 0xff;
    if (phase10 & 0x100) index ^= 0xff;
    int32_t v = attenuation_to_volume(kTables.log_sine[index] + (attenuation << 2));
    return (phase10 & 0x200) ? -v : v;
}

// The companion DAC takes a 10-bit mantissa and a 3-bit exponent, so loud
// output loses its low bits.
inline int32_t dac_roundtrip(int32_t v) {
    v = std::clamp(v, -32768, 32767);
    int shift = 0;
    int32_t m = v;
    while (shift < 6 && (m < -512 || m > 511)) {
        m >>= 1;
        ++shift;
    }
    return m * (1 << shift);
}

}  // namespace

void OpmInterface::on_mode_write(uint8_t data) {
    if (engine) engine->mode_write(data);
}

void OpmInterface::on_interrupt_check() {
    if (engine) engine->check_interrupts();
}

namespace {

void power_on_state(OpmState& st) {
    std::memset(&st, 0, sizeof st);
    // Both outputs on: a channel sounds before its pan register is written.
    for (int ch = 0; ch < kChannels; ++ch) st.regs[0x20 + ch] = 0xc0;
    for (OpmOperatorState& op : st.op) {
        op.attenuation = kAttenuationMax;
        op.eg_state = kEgRelease;
    }
    st.noise_lfsr = 1;
}

}  // namespace

OpmEngine::OpmEngine(OpmInterface& intf) : intf_(intf) {
    power_on_state(st_);
}

void OpmEngine::reset() {
    bool had_irq = st_.irq != 0;
    power_on_state(st_);
    steps_dirty_ = true;
    lfo_am_ = 0;
    lfo_pm_ = 0;
    intf_.on_timer_request(0, -1);
    intf_.on_timer_request(1, -1);
    if (had_irq) intf_.on_irq_change(false);
}

int32_t OpmEngine::timer_period(int timer) const {
    if (timer == 0) return kClocksPerSample * (1024 - ((st_.regs[0x10] << 2) | (st_.regs[0x11] & 3)));
    return 1024 * (256 - st_.regs[0x12]);
}

void OpmEngine::write(uint8_t reg, uint8_t data) {
    if (reg == 0x14) {
        // Timer control goes through the host, which may want to see it first.
        intf_.on_mode_write(data);
        return;
    }
    st_.regs[reg] = data;
    if ((reg >= 0x28 && reg < 0x60) || (reg >= 0xc0 && reg < 0xe0)) steps_dirty_ = true;
    switch (reg) {
    case 0x08: {
        int ch = data & 7;
        static constexpr int kKeyOnSlot[4] = {kM1, kC1, kM2, kC2};  // bits 3..6
        for (int i = 0; i < 4; ++i) {
            int slot = ch + kKeyOnSlot[i];
            key_update(slot, uint8_t((st_.op[slot].key & 2) | ((data >> (3 + i)) & 1)));
        }
        break;
    }
    case 0x19:
        if (data & 0x80)
            st_.pmd = data & 0x7f;
        else
            st_.amd = data & 0x7f;
        break;
    case 0x1b:
        intf_.on_external_write(0, 0, uint8_t(data >> 6));
        break;
    default:
        break;
    }
}

void OpmEngine::mode_write(uint8_t data) {
    st_.regs[0x14] = data;
    if (data & 0x10) st_.status &= uint8_t(~1u);
    if (data & 0x20) st_.status &= uint8_t(~2u);
    // A timer loads its period when its load bit goes from 0 to 1 and stops
    // when it goes back; writing 1 again leaves a running timer alone.
    for (int t = 0; t < 2; ++t) {
        bool load = (data >> t) & 1;
        if (load && !st_.timer_running[t]) {
            st_.timer_running[t] = 1;
            intf_.on_timer_request(t, timer_period(t));
        } else if (!load && st_.timer_running[t]) {
            st_.timer_running[t] = 0;
            intf_.on_timer_request(t, -1);
        }
    }
    intf_.on_interrupt_check();
}

void OpmEngine::check_interrupts() {
    uint8_t irq = (st_.status & (st_.regs[0x14] >> 2) & 3) ? 1 : 0;
    if (irq != st_.irq) {
        st_.irq = irq;
        intf_.on_irq_change(irq != 0);
    }
}

void OpmEngine::timer_elapsed(int timer) {
    if (timer < 0 || timer > 1 || !st_.timer_running[timer]) return;
    if (st_.regs[0x14] & (4 << timer)) st_.status |= uint8_t(1 << timer);
    // CSM: every overflow of timer A keys on all operators for one sample.
    if (timer == 0 && (st_.regs[0x14] & 0x80)) {
        for (int slot = 0; slot < kOperators; ++slot) key_update(slot, st_.op[slot].key | 2);
        st_.csm_keyon = 1;
    }
    intf_.on_timer_request(timer, timer_period(timer));
    intf_.on_interrupt_check();
}

uint8_t OpmEngine::status() const {
    return uint8_t((st_.status & 3) | (intf_.on_busy_query() ? 0x80 : 0));
}

int OpmEngine::effective_rate(int slot, int rate) const {
    if (rate == 0) return 0;
    int ch = slot & 7;
    int key_code = (st_.regs[0x28 + ch] & 0x7f) >> 2;
    int key_scale = st_.regs[0x80 + slot] >> 6;
    return std::min(63, rate + (key_code >> (3 - key_scale)));
}

void OpmEngine::key_update(int slot, uint8_t key) {
    OpmOperatorState& op = st_.op[slot];
    uint8_t old = op.key;
    op.key = key;
    if (!old && key) {
        op.phase = 0;
        op.eg_state = kEgAttack;
        if (effective_rate(slot, (st_.regs[0x80 + slot] & 31) * 2) >= 62) op.attenuation = 0;
    } else if (old && !key) {
        op.eg_state = kEgRelease;
    }
}

void OpmEngine::clock_envelopes() {
    const uint32_t counter = st_.eg_counter;
    for (int slot = 0; slot < kOperators; ++slot) {
        OpmOperatorState& op = st_.op[slot];
        if (op.eg_state == kEgAttack && op.attenuation == 0) op.eg_state = kEgDecay;
        if (op.eg_state == kEgDecay) {
            int d1l = st_.regs[0xe0 + slot] >> 4;
            int sustain = d1l == 15 ? 0x3e0 : d1l << 5;
            if (op.attenuation >= sustain) op.eg_state = kEgSustain;
        }
        int rate;
        switch (op.eg_state) {
        case kEgAttack: rate = (st_.regs[0x80 + slot] & 31) * 2; break;
        case kEgDecay: rate = (st_.regs[0xa0 + slot] & 31) * 2; break;
        case kEgSustain: rate = (st_.regs[0xc0 + slot] & 31) * 2; break;
        default: rate = (st_.regs[0xe0 + slot] & 15) * 4 + 2; break;
        }
        rate = effective_rate(slot, rate);
        int shift = rate >= 48 ? 0 : 11 - (rate >> 2);
        if (counter & ((1u << shift) - 1)) continue;
        int increment = kEgIncrement[eg_increment_row(rate)][(counter >> shift) & 7];
        int a = op.attenuation;
        if (op.eg_state == kEgAttack) {
            if (rate >= 62)
                a = 0;
            else
                a = std::max(0, a + ((~a * increment) >> 4));
        } else {
            a = std::min(kAttenuationMax, a + increment);
        }
        op.attenuation = uint16_t(a);
    }
}

void OpmEngine::clock_lfo() {
    if (st_.regs[0x01] & 0x02) {
        // The test register's LFO reset holds the LFO at its start.
        st_.lfo_phase = 0;
        st_.lfo_counter = 0;
    } else {
        uint32_t lfrq = st_.regs[0x18];
        st_.lfo_counter += (16 + (lfrq & 15)) << (lfrq >> 4);
        if (st_.lfo_counter >= kLfoStepThreshold) {
            st_.lfo_counter -= kLfoStepThreshold;
            st_.lfo_phase = uint8_t(st_.lfo_phase + 1);
            st_.lfo_noise = uint8_t(st_.noise_lfsr);
        }
    }
    int p = st_.lfo_phase;
    int am, pm;
    switch (st_.regs[0x1b] & 3) {
    case 0:  // sawtooth
        am = 255 - p;
        pm = p < 128 ? p : p - 256;
        break;
    case 1:  // square
        am = p < 128 ? 255 : 0;
        pm = p < 128 ? 127 : -128;
        break;
    case 2:  // triangle
        am = p < 128 ? 255 - 2 * p : 2 * p - 256;
        pm = p < 64 ? 2 * p : p < 192 ? 255 - 2 * p : 2 * p - 511;
        break;
    default:  // noise, sampled at each LFO step
        am = st_.lfo_noise;
        pm = st_.lfo_noise - 128;
        break;
    }
    lfo_am_ = (am * st_.amd) >> 7;
    lfo_pm_ = (pm * st_.pmd) / 128;
}

void OpmEngine::clock_noise() {
    // The noise shift register steps every 32 x (32 - NFRQ) input clocks,
    // i.e. up to twice a sample.
    int period = 32 - (st_.regs[0x0f] & 31);
    for (int half = 0; half < 2; ++half) {
        if (++st_.noise_counter >= period) {
            st_.noise_counter = 0;
            uint32_t bit = (st_.noise_lfsr ^ (st_.noise_lfsr >> 3)) & 1;
            st_.noise_lfsr = (st_.noise_lfsr >> 1) | (bit << 16);
        }
    }
}

int32_t OpmEngine::channel_output(int ch, const uint32_t* attenuation) {
    const uint8_t connect = st_.regs[0x20 + ch];
    const int feedback = (connect >> 3) & 7;
    auto op = [&](int slot, int32_t modulation) {
        return operator_wave((st_.op[slot].phase >> 10) + uint32_t(modulation), attenuation[slot]);
    };
    auto carrier2 = [&](int32_t modulation) {
        if (ch == 7 && (st_.regs[0x0f] & 0x80)) {
            int32_t v = attenuation_to_volume(attenuation[ch + kC2] << 2);
            return (st_.noise_lfsr & 1) ? v : -v;
        }
        return op(ch + kC2, modulation);
    };

    // M1 modulates itself with the average of its last two outputs.
    int32_t fb_mod = feedback ? (st_.feedback[ch][0] + st_.feedback[ch][1]) >> (10 - feedback) : 0;
    int32_t m1 = op(ch + kM1, fb_mod);
    st_.feedback[ch][1] = st_.feedback[ch][0];
    st_.feedback[ch][0] = int16_t(m1);

    // A modulator's 14-bit output shifted right once is a phase offset in the
    // 10-bit phase: full output swings the carrier by +-4 periods.
    int32_t c1, m2, c2;
    switch (connect & 7) {
    case 0:  // M1 > C1 > M2 > C2
        c1 = op(ch + kC1, m1 >> 1);
        m2 = op(ch + kM2, c1 >> 1);
        return carrier2(m2 >> 1);
    case 1:  // (M1 + C1) > M2 > C2
        c1 = op(ch + kC1, 0);
        m2 = op(ch + kM2, (m1 + c1) >> 1);
        return carrier2(m2 >> 1);
    case 2:  // (M1 + (C1 > M2)) > C2
        c1 = op(ch + kC1, 0);
        m2 = op(ch + kM2, c1 >> 1);
        return carrier2((m1 + m2) >> 1);
    case 3:  // ((M1 > C1) + M2) > C2
        c1 = op(ch + kC1, m1 >> 1);
        m2 = op(ch + kM2, 0);
        return carrier2((c1 + m2) >> 1);
    case 4:  // (M1 > C1) + (M2 > C2)
        c1 = op(ch + kC1, m1 >> 1);
        m2 = op(ch + kM2, 0);
        return c1 + carrier2(m2 >> 1);
    case 5:  // M1 > each of C1, M2, C2
        c1 = op(ch + kC1, m1 >> 1);
        m2 = op(ch + kM2, m1 >> 1);
        return c1 + m2 + carrier2(m1 >> 1);
    case 6:  // (M1 > C1) + M2 + C2
        c1 = op(ch + kC1, m1 >> 1);
        m2 = op(ch + kM2, 0);
        c2 = carrier2(0);
        return c1 + m2 + c2;
    default:  // all four carriers
        c1 = op(ch + kC1, 0);
        m2 = op(ch + kM2, 0);
        c2 = carrier2(0);
        return m1 + c1 + m2 + c2;
    }
}

// Key code and fraction, DT2 and the LFO's bend move along the key scale;
// DT1 and MUL act on the resulting phase step.
uint32_t OpmEngine::compute_step(int slot, int bend) const {
    const int ch = slot & 7;
    const int kc = st_.regs[0x28 + ch] & 0x7f;
    const int note = kc & 15;
    int idx = (kc >> 4) * kStepsPerOctave + (note - (note >> 2)) * 64 + (st_.regs[0x30 + ch] >> 2);
    idx = std::clamp(idx + kDt2Offset[st_.regs[0xc0 + slot] >> 6] + bend, 0, kKeyIndexMax);
    int32_t step = int32_t((uint32_t(kTables.key_step[idx % kStepsPerOctave]) << (idx / kStepsPerOctave)) >> 1);
    const int dt1 = (st_.regs[0x40 + slot] >> 4) & 7;
    const int detune = kDetune[dt1 & 3][kc >> 2];
    step = (step + ((dt1 & 4) ? -detune : detune)) & 0x1ffff;
    const int mul = st_.regs[0x40 + slot] & 15;
    return uint32_t(mul ? step * mul : step >> 1);
}

void OpmEngine::generate(int32_t* out) {
    clock_lfo();
    clock_noise();

    uint32_t attenuation[kOperators];
    for (int slot = 0; slot < kOperators; ++slot) {
        int ch = slot & 7;
        uint32_t a = st_.op[slot].attenuation + ((st_.regs[0x60 + slot] & 0x7fu) << 3);
        int ams = st_.regs[0x38 + ch] & 3;
        if (ams && (st_.regs[0xa0 + slot] & 0x80)) a += uint32_t(lfo_am_) << (ams - 1);
        attenuation[slot] = std::min<uint32_t>(a, kAttenuationMax);
    }

    int32_t left = 0, right = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        int32_t v = channel_output(ch, attenuation);
        if (st_.regs[0x20 + ch] & 0x40) left += v;
        if (st_.regs[0x20 + ch] & 0x80) right += v;
    }

    // Advance the phases. Steps change only with the pitch registers, except
    // on channels that the LFO bends this sample.
    if (steps_dirty_) {
        for (int slot = 0; slot < kOperators; ++slot) phase_step_[slot] = compute_step(slot, 0);
        steps_dirty_ = false;
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const int pms = (st_.regs[0x38 + ch] >> 4) & 7;
        const int bend = pms ? (lfo_pm_ * kPmsScale[pms]) >> 8 : 0;
        for (int slot = ch; slot < kOperators; slot += 8) {
            const uint32_t step = bend ? compute_step(slot, bend) : phase_step_[slot];
            st_.op[slot].phase = (st_.op[slot].phase + step) & 0xfffff;
        }
    }

    if (++st_.eg_divider >= kEgClockDivider) {
        st_.eg_divider = 0;
        ++st_.eg_counter;
        clock_envelopes();
    }

    if (st_.csm_keyon) {
        st_.csm_keyon = 0;
        for (int slot = 0; slot < kOperators; ++slot) key_update(slot, st_.op[slot].key & 1);
    }

    out[0] = dac_roundtrip(left);
    out[1] = dac_roundtrip(right);
}

OpmChip::OpmChip(OpmInterface& intf) : engine_(intf) { intf.engine = &engine_; }

void OpmChip::reset() { engine_.reset(); }

void OpmChip::write(uint32_t port, uint8_t data) {
    if (port & 1) {
        engine_.write(engine_.state().address, data);
        engine_.busy_started(kBusyClocks);
    } else {
        engine_.set_address(data);
    }
}

uint8_t OpmChip::read(uint32_t) { return engine_.status(); }

void OpmChip::generate(int32_t* out, uint32_t samples) {
    for (uint32_t i = 0; i < samples; ++i) engine_.generate(out + 2 * i);
}

}  // namespace opm
