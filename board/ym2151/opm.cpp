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

void OpmEngine::forget_derived() {
    for (uint64_t& from : pitch_from_) from = 0;
    pitch_dirty_ = ~0u;
    idle_ = 0;
    frozen_ = 0;
}

void OpmEngine::reset() {
    bool had_irq = st_.irq != 0;
    power_on_state(st_);
    forget_derived();
    intf_.on_timer_request(0, -1);
    intf_.on_timer_request(1, -1);
    if (had_irq) intf_.on_irq_change(false);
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

// One sample: the pass of the slot cycle that began in the previous sample
// period runs now, when this sample's writes are in for the units that read
// after them; its outputs (and the last pass's late ones) come out.
void OpmEngine::generate(int32_t* out) {
    if (st_.queue_count) take_queued_write();
    clock_timers();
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

    st_.sample_phase = uint8_t((st_.sample_phase + 1) & 15);
    advance_register_files();
    if (st_.regs[0x01] & 0x40) latch_test_word();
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
