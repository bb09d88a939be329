// Timers A and B, their flags and the interrupt line, and CSM.
//
// The chip counts its timers itself, a sample at a time, as the real one
// does; the host's countdown (on_timer_request / timer_elapsed) is told when
// each timer should next run out and re-armed when it does, but the flags,
// the line and CSM's key-on follow the chip's own count, so they land on
// the same sample however coarsely the host counts.
//
// What happens in a sample, by cycle (a write's data lands in cycle 3,
// after the counters have stepped in that cycle):
// - Timer A latches register 14 bit 0 at cycle 1. While it was latched 0 the
//   count is held at 0. Latched 1, the count steps at cycle 1; stepping past
//   1023 is an overflow, and the count loads the 10/11 value at cycle 2 (the
//   value before the write). A latch that has just turned 1 loads it at
//   cycle 2 too: a load written in sample n counts from n + 1.
// - Timer B reads bit 1 at every cycle, so a write acts in its own sample: a
//   new 1 loads the 12 value at cycle 4, a 0 clears the count at cycle 4-5.
//   It steps at cycle 1 of every sixteenth sample (when the chip's
//   divide-by-16, counted from reset, wraps) and overflows past 255.
// - An overflow sets its flag (at cycle 1, with the IRQ enable as it was
//   before the write); a flag reset written clears it at cycle 3. The
//   interrupt line follows the flags a cycle late, whatever the enables do
//   afterwards.
// - CSM: at cycle 1, timer A's overflow or load with CSM on locks a key-on
//   of every slot that lasts from cycle 2 to cycle 1 of the next sample.
// - Test register bit 2 steps both counters at every cycle instead.
#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

// The counters' inputs for one sample: the registers before the write that
// lands at its cycle 2, and after.
struct TimerInputs {
    int a_reload[2];
    int b_reload[2];
    uint8_t mode[2];
    bool test[2];  // test register bit 2: count every cycle
};

struct SampleResult {
    uint8_t overflow;
    bool lock;
    // The flags the interrupt line follows at the sample's end: it takes
    // them a cycle late, which only shows when a flag is set at cycle 31.
    uint8_t line_flags;
};

// The whole sample cycle by cycle, as the chip runs it; only the test mode,
// which counts at every cycle, needs it.
SampleResult run_cycles(OpmTimers& t, uint8_t& status, const TimerInputs& in, uint8_t phase) {
    SampleResult r{};
    // What cycle 31 of the sample before left.
    const bool test_in = in.test[0];
    bool a_inc = test_in, a_of = t.carry_out & 1, a_do_load = a_of, a_do_reset = !t.a_load, a_temp = !t.a_load;
    bool a_load = t.a_load;
    const bool b_load_in = (in.mode[0] >> 1) & 1;
    bool b_inc = test_in, b_of = (t.carry_out >> 1) & 1, b_do_load = b_of, b_do_reset = !b_load_in, b_temp = !b_load_in;
    int a = t.a_count, b = t.b_count;
    for (int c = 0; c < kCyclesPerSample; ++c) {
        const int w = c >= kModeTakeCycle ? 1 : 0;  // the write lands after the counters' step
        int v = a + a_inc;
        a_of = v >> 10;
        if (a_do_reset) v = 0;
        if (a_do_load) v = in.a_reload[c > kModeTakeCycle ? 1 : 0];
        a = v & 1023;
        v = b + b_inc;
        b_of = v >> 8;
        if (b_do_reset) v = 0;
        if (b_do_load) v = in.b_reload[c > kModeTakeCycle ? 1 : 0];
        b = v & 255;
        const bool b_wrap = c == 0 && phase == 15;

        const uint8_t mode = in.mode[w];
        const bool test = in.test[w];
        if (c == 1) a_load = mode & 1;
        a_inc = test || (a_load && c == 0);
        a_do_load = a_of || (a_load && a_temp);
        a_do_reset = a_temp;
        a_temp = !a_load;
        const bool b_load = (mode >> 1) & 1;
        b_inc = test || (b_load && b_wrap);
        b_do_load = b_of || (b_load && b_temp);
        b_do_reset = b_temp;
        b_temp = !b_load;
        const uint8_t of = uint8_t(a_of | b_of << 1);
        r.overflow |= of;
        status |= of & (mode >> 2) & 3;
        if (c == kModeTakeCycle) status &= uint8_t(~t.flag_reset);
        if (c == 1) r.lock = a_do_load && (mode & 0x80);
        if (c == kCyclesPerSample - 2) r.line_flags = status;
    }
    t.a_count = uint16_t(a);
    t.b_count = uint8_t(b);
    t.a_load = a_load;
    t.carry_out = uint8_t(a_of | b_of << 1);
    return r;
}

// The same sample when nothing counts at every cycle: only cycles 0-4 do
// anything.
SampleResult run_sample(OpmTimers& t, uint8_t& status, const TimerInputs& in, uint8_t phase) {
    SampleResult r{};
    const bool a_was = t.a_load, a_now = in.mode[0] & 1;
    int a = a_was ? t.a_count + 1 : 0;  // cycle 1
    const bool a_of = a >> 10;
    a &= 1023;
    const bool a_do_load = a_of || (a_now && !a_was);
    if (a_do_load) a = in.a_reload[0];  // cycle 2
    if (!a_now) a = 0;                  // cycle 3
    r.lock = a_do_load && (in.mode[0] & 0x80);

    const bool b_was = (in.mode[0] >> 1) & 1, b_now = (in.mode[1] >> 1) & 1;
    int b = b_was ? t.b_count + (phase == 15) : 0;  // cycle 1
    const bool b_of = b >> 8;
    b &= 255;
    if (b_of) b = in.b_reload[0];        // cycle 2
    if (b_now && !b_was) b = in.b_reload[1];  // cycle 3
    if (!b_now) b = 0;                   // cycle 4

    r.overflow = uint8_t(a_of | b_of << 1);
    status |= r.overflow & (in.mode[0] >> 2) & 3;
    status &= uint8_t(~t.flag_reset);
    r.line_flags = status;
    t.a_count = uint16_t(a);
    t.b_count = uint8_t(b);
    t.a_load = a_now;
    return r;
}

inline int timer_a_value(const uint8_t* regs) { return (regs[0x10] << 2) | (regs[0x11] & 3); }

}  // namespace

// The current sample's counting, before its pass runs.
void OpmEngine::clock_timers() {
    OpmTimers& t = st_.timers;
    const uint8_t* before = st_.past[0];
    const uint8_t* after = st_.regs;
    // Both counts at 0 and staying there: nothing loaded, nothing counting
    // every cycle, nothing on its way.
    if (!(t.a_load | t.carry_out | t.flag_reset | t.csm_lock) && !((before[0x14] | after[0x14]) & 3) &&
        !((before[0x01] | after[0x01]) & 4) && st_.irq == (st_.status != 0)) {
        t.overflow = 0;
        return;
    }
    const TimerInputs in{{timer_a_value(before), timer_a_value(after)},
                         {before[0x12], after[0x12]},
                         {before[0x14], after[0x14]},
                         {bool(before[0x01] & 4), bool(after[0x01] & 4)}};
    const SampleResult r = in.test[0] || in.test[1] || t.carry_out ? run_cycles(t, st_.status, in, st_.sample_phase)
                                                                   : run_sample(t, st_.status, in, st_.sample_phase);
    t.overflow = r.overflow;
    t.flag_reset = 0;
    t.csm_lock = uint8_t((t.csm_lock << 1) | r.lock) & 7;
    set_interrupt_line(r.line_flags != 0);
}

// Register 14: the timers' load bits, IRQ enables and flag resets, and CSM.
// The chip takes it in the next sample; the host's countdown is started or
// stopped now.
void OpmEngine::mode_write(uint8_t data) {
    const uint8_t was = st_.regs[0x14];
    set_register(0x14, data);
    st_.timers.flag_reset |= uint8_t((data >> 4) & 3);
    for (int t = 0; t < 2; ++t) {
        const bool load = (data >> t) & 1, loaded = (was >> t) & 1;
        if (load && !loaded) {
            // Due when a host that counts after each sample has counted the
            // sample of the first overflow: A loads in the next sample and
            // steps from the one after; B steps when the divide-by-16 next
            // wraps after this sample.
            int32_t first;
            if (t == 0) {
                first = timer_period(0) + kClocksPerSample;
            } else {
                const int to_wrap = 1 + ((14 - st_.sample_phase) & 15);
                first = timer_period(1) - 16 * kClocksPerSample + to_wrap * kClocksPerSample;
            }
            intf_.on_timer_request(t, first + kClocksPerSample / 2);
        } else if (!load && loaded) {
            intf_.on_timer_request(t, -1);
        }
    }
    intf_.on_interrupt_check();
}

// The line is either flag.
void OpmEngine::check_interrupts() { set_interrupt_line(visible_flags()); }

void OpmEngine::set_interrupt_line(bool asserted) {
    if (asserted != bool(st_.irq)) {
        st_.irq = asserted;
        intf_.on_irq_change(asserted);
    }
}

int32_t OpmEngine::timer_period(int timer) const {
    if (timer == 0) return kClocksPerSample * (1024 - timer_a_value(st_.regs));
    return 16 * kClocksPerSample * (256 - st_.regs[0x12]);
}

void OpmEngine::timer_elapsed(int timer) {
    if (timer < 0 || timer > 1 || !((st_.regs[0x14] >> timer) & 1)) return;
    intf_.on_timer_request(timer, timer_period(timer));
}

// The test register's bit 6 puts the operator word latched for it on the
// status port instead (opm_operator.cpp): its low byte while bit 7 is set,
// else its high byte.
uint8_t OpmEngine::status() const {
    const uint8_t test = st_.regs[0x01];
    if (test & 0x40) return uint8_t(test & 0x80 ? st_.test_word : st_.test_word >> 8);
    return uint8_t(visible_flags() | (intf_.on_busy_query() ? 0x80 : 0));
}

}  // namespace opm
