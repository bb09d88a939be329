// YM2151 registers, timers and status, and the order of one sample.
//
// The chip works on its 32 operator slots one a cycle (M1 of channels 0-7,
// then M2, C1, C2), 32 cycles a sample, each of its units (key and
// envelope, frequency and phase, operator, output) on a slot of its own at
// any cycle. This model runs each unit over all the slots once a sample and
// gives each slot's unit the register values, key and LFO latches it would
// have read at its own cycle (opm_schedule.cpp): a write reaches the slots
// and units at the samples it reaches them on the chip.
#include "board/ym2151/opm.h"

#include <cstring>

#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

constexpr uint32_t kBusyClocks = 64;

}  // namespace

// The chip after its reset input: every register 0 (both outputs of every
// channel off), every envelope at full attenuation in its release, the
// noise generator and the LFO at 0.
void power_on_state(OpmState& st) {
    std::memset(&st, 0, sizeof st);
    for (int slot = 0; slot < kOperators; ++slot) {
        st.level[slot] = kAttenuationMax;
        st.eg_state[slot] = kEgRelease;
    }
    st.quiet = kPastFiles + 1;
    st.reset_pass = 1;
    fetch_all_registers(st);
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
    for (uint64_t& from : pitch_from_) from = 0;
    pitch_dirty_ = ~0u;
    idle_ = 0;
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
    set_register(reg, data);
    switch (reg) {
    case 0x08: set_register(kKeyLatch + (data & 7), uint8_t((data >> 3) & 15)); break;
    case 0x18: st_.lfo.lfrq_written = 1; break;
    case 0x19: set_register(data & 0x80 ? kPmDepth : kAmDepth, data & 0x7f); break;
    case 0x1b:
        intf_.on_external_write(0, 0, uint8_t(data >> 6));
        break;
    default:
        break;
    }
}

// The real chip is busy for a sample after each data write, and a program
// waits for it before the next; this one never reports busy (its host has
// no such wait), so a burst of writes queues here and reaches the chip one a
// sample, as it would have: a key-on written right after its patch finds the
// patch in place. The timer registers (10-14) act at once, as the host's
// timer counting expects, after whatever is queued before them. A write
// that finds the queue full goes to the chip at once rather than be lost.
void OpmEngine::queue_write(uint8_t reg, uint8_t data) {
    const bool timer = reg >= 0x10 && reg <= 0x14;
    while (st_.queue_count && (timer || st_.queue_count == kWriteQueue)) take_queued_write();
    if (timer) {
        write(reg, data);
        return;
    }
    uint8_t* entry = st_.queue[(st_.queue_head + st_.queue_count) % kWriteQueue];
    entry[0] = reg;
    entry[1] = data;
    ++st_.queue_count;
}

void OpmEngine::take_queued_write() {
    const uint8_t* next = st_.queue[st_.queue_head];
    write(next[0], next[1]);
    st_.queue_head = uint8_t((st_.queue_head + 1) % kWriteQueue);
    --st_.queue_count;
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
// one pass of the slot cycle, the pass after the next one to run.
void OpmEngine::csm_key_on() {
    if (st_.regs[0x14] & 0x80) st_.csm_keyon = 4;
}

void OpmEngine::timer_elapsed(int timer) {
    if (timer < 0 || timer > 1 || !st_.timer_running[timer]) return;
    if (st_.regs[0x14] & (4 << timer)) st_.flag_pending[1] |= uint8_t(1 << timer);
    if (timer == 0) csm_key_on();
    intf_.on_timer_request(timer, timer_period(timer));
}

uint8_t OpmEngine::status() const { return uint8_t((st_.status & 3) | (intf_.on_busy_query() ? 0x80 : 0)); }

// One sample: the pass of the slot cycle that began in the previous sample
// period runs now, when this sample's writes are in for the units that read
// after them; its outputs (and the last pass's late ones) come out.
void OpmEngine::generate(int32_t* out) {
    if (st_.queue_count) take_queued_write();
    if (st_.flag_pending[0]) {
        st_.status |= st_.flag_pending[0];
        intf_.on_interrupt_check();
    }
    st_.flag_pending[0] = st_.flag_pending[1];
    st_.flag_pending[1] = 0;

    refresh_slot_registers();
    clock_noise();
    clock_lfo();
    if (st_.reset_pass) {
        // The pass that began while the reset input was held: nothing in it.
        st_.reset_pass = 0;
        out[0] = out[1] = 0;
    } else {
        // The operators work one pass behind the envelope and phase
        // generators: this sample's operator pass takes the phases and levels
        // the last pass left, then the generators run the next pass.
        run_operators(out);
        update_pitch();
        clock_envelopes();
        advance_phases();
        st_.eg_divider = uint8_t(st_.eg_divider == 2 ? 0 : st_.eg_divider + 1);
    }

    if (st_.csm_keyon) --st_.csm_keyon;
    st_.sample_phase = uint8_t((st_.sample_phase + 1) & 15);
    advance_register_files();
}

OpmChip::OpmChip(OpmInterface& intf) : engine_(intf) { intf.engine = &engine_; }

void OpmChip::reset() { engine_.reset(); }

void OpmChip::write(uint32_t port, uint8_t data) {
    if (port & 1) {
        engine_.queue_write(engine_.state().address, data);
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
