// YM2151 registers, timers and status, and the order of one sample.
//
// The chip computes its 32 operator slots one after another in a fixed
// cycle (M1 of channels 0-7, then M2, C1, C2), one cycle per output sample,
// with its units (phase and envelope generators, operators, output stage)
// working on different slots at once. This model runs each unit once per
// sample, in the order and with the delays the chip's pipeline gives; a
// write or a key-on therefore reaches the outputs a few samples later than
// in a naive model, exactly as it does on the chip.
#include "board/ym2151/opm.h"

#include <cstring>

#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

constexpr uint32_t kBusyClocks = 64;
constexpr int kEgClockDivider = 3;  // the envelope advances every third sample

// The noise generator's state, the LFO's tick counter and its noise
// register when the reset input is released, as the real chip leaves them.
constexpr uint32_t kNoiseAfterReset = 0x5080;
constexpr uint16_t kLfoTicksAfterReset = 60;
constexpr uint32_t kLfoNoiseAfterReset = 0x9;

}  // namespace

// The chip after its reset input: every register 0 (both outputs of every
// channel off), every envelope at full attenuation in its release.
void power_on_state(OpmState& st) {
    std::memset(&st, 0, sizeof st);
    for (OpmOperatorState& op : st.op) {
        op.attenuation = kAttenuationMax;
        op.eg_state = kEgRelease;
    }
    st.eg_divider = 1;
    st.noise_lfsr = kNoiseAfterReset;
    st.lfo_ticks = kLfoTicksAfterReset;
    st.lfo_noise_lfsr = kLfoNoiseAfterReset;
}

void OpmInterface::on_mode_write(uint8_t data) {
    if (engine) engine->mode_write(data);
}

void OpmInterface::on_interrupt_check() {
    if (engine) engine->check_interrupts();
}

OpmEngine::OpmEngine(OpmInterface& intf) : intf_(intf) { power_on_state(st_); }

void OpmEngine::reset() {
    bool had_irq = st_.irq != 0;
    power_on_state(st_);
    steps_dirty_ = true;
    keys_dirty_ = true;
    intf_.on_timer_request(0, -1);
    intf_.on_timer_request(1, -1);
    if (had_irq) intf_.on_irq_change(false);
}

int32_t OpmEngine::timer_period(int timer) const {
    if (timer == 0) return kClocksPerSample * (1024 - ((st_.regs[0x10] << 2) | (st_.regs[0x11] & 3)));
    return 16 * kClocksPerSample * (256 - st_.regs[0x12]);
}

void OpmEngine::write(uint8_t reg, uint8_t data) {
    if (reg == 0x14) {
        // Timer control goes through the host, which may want to see it first.
        intf_.on_mode_write(data);
        return;
    }
    st_.regs[reg] = data;
    if (reg >= 0x28 && reg < 0x40) steps_dirty_ = true;
    if ((reg >= 0x40 && reg < 0x60) || (reg >= 0xc0 && reg < 0xe0)) st_.pg_pending = 1;
    switch (reg) {
    case 0x08: {
        keys_dirty_ = true;
        int ch = data & 7;
        static constexpr int kKeyOnSlot[4] = {kM1, kC1, kM2, kC2};  // bits 3..6
        for (int i = 0; i < 4; ++i) {
            OpmOperatorState& op = st_.op[ch + kKeyOnSlot[i]];
            op.key = uint8_t((op.key & 2) | ((data >> (3 + i)) & 1));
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
    // A reset lands after an overflow in the same sample: it clears that
    // one too.
    st_.flag_pending[0] &= uint8_t(~(data >> 4) & 3);
    // A timer loads its period when its load bit goes from 0 to 1 and stops
    // when it goes back; writing 1 again leaves a running timer alone.
    for (int t = 0; t < 2; ++t) {
        bool load = (data >> t) & 1;
        if (load && !st_.timer_running[t]) {
            st_.timer_running[t] = 1;
            if (t == 0) csm_key_on();
            // Timer A counts every sample from the next one; timer B every
            // sixteenth sample of the chip's own count. The overflow is
            // reported half a sample before the sample whose slots it keys
            // on (CSM); any point in that sample would do for a host that
            // counts whole clocks.
            int32_t first = timer_period(t);
            if (t == 1) {
                const int to_tick = 16 - ((st_.sample_phase + 1) & 15);
                first += (to_tick - 17) * kClocksPerSample;
            }
            intf_.on_timer_request(t, first - kClocksPerSample / 2);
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

// CSM: every load and every overflow of timer A keys on all operators for
// one pass of the slot cycle.
void OpmEngine::csm_key_on() {
    if (st_.regs[0x14] & 0x80) st_.csm_keyon = 2;
}

void OpmEngine::timer_elapsed(int timer) {
    if (timer < 0 || timer > 1 || !st_.timer_running[timer]) return;
    if (st_.regs[0x14] & (4 << timer)) st_.flag_pending[1] |= uint8_t(1 << timer);
    if (timer == 0) csm_key_on();
    intf_.on_timer_request(timer, timer_period(timer));
}

uint8_t OpmEngine::status() const { return uint8_t((st_.status & 3) | (intf_.on_busy_query() ? 0x80 : 0)); }

void OpmEngine::generate(int32_t* out) {
    if (st_.flag_pending[0]) {
        st_.status |= st_.flag_pending[0];
        intf_.on_interrupt_check();
    }
    st_.flag_pending[0] = st_.flag_pending[1];
    st_.flag_pending[1] = 0;

    if (steps_dirty_) refresh_steps();
    clock_lfo();
    clock_noise();
    const bool tick = ++st_.eg_divider >= kEgClockDivider;
    if (tick) st_.eg_divider = 0;
    clock_envelopes(tick);
    if (tick) ++st_.eg_counter;
    advance_phases(update_keys());
    output_stage(out);

    if (st_.csm_keyon) --st_.csm_keyon;
    st_.sample_phase = uint8_t((st_.sample_phase + 1) & 15);
    if (st_.pg_pending) {
        st_.pg_pending = 0;
        std::memcpy(st_.pg_dt1_mul, st_.regs + 0x40, kOperators);
        std::memcpy(st_.pg_dt2, st_.regs + 0xc0, kOperators);
        steps_dirty_ = true;
    }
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
