// YM2151 (OPM) FM sound chip: eight four-operator channels, LFO, noise,
// two timers. One stereo sample per 64 input clocks.
//
// The chip reports timer requests, interrupt changes and its output pins
// through an OpmInterface; the host counts the timers down and calls
// OpmEngine::timer_elapsed when one runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace opm {

constexpr int kClocksPerSample = 64;
constexpr int kChannels = 8;
constexpr int kOperators = 32;  // register order: M1 x8, M2 x8, C1 x8, C2 x8

class OpmEngine;

// Callbacks from the chip to its host. The defaults suit a host that only
// needs timers and the interrupt line.
class OpmInterface {
public:
    virtual ~OpmInterface() = default;
    // A write to the mode register (0x14: timer load/enable/reset, CSM).
    virtual void on_mode_write(uint8_t data);
    // The chip's flags changed; the line must be re-evaluated.
    virtual void on_interrupt_check();
    // Start timer 0 (A) or 1 (B) for this many input clocks; negative stops it.
    virtual void on_timer_request(int timer, int32_t duration) { (void)timer, (void)duration; }
    // A data write keeps the chip busy for this many input clocks.
    virtual void on_busy_end(uint32_t clocks) { (void)clocks; }
    // Whether the chip is still busy (status bit 7).
    virtual bool on_busy_query() { return false; }
    virtual void on_irq_change(bool asserted) { (void)asserted; }
    virtual uint8_t on_external_read(uint32_t pin_group, uint32_t address) {
        (void)pin_group, (void)address;
        return 0;
    }
    // The CT1/CT2 output pins (register 0x1b bits 6-7), pin_group 0.
    virtual void on_external_write(uint32_t pin_group, uint32_t address, uint8_t data) {
        (void)pin_group, (void)address, (void)data;
    }

    OpmEngine* engine = nullptr;  // set when a chip is bound to this interface
};

enum EgState : uint8_t { kEgAttack = 0, kEgDecay = 1, kEgSustain = 2, kEgRelease = 3 };

// The register file as the chip's units read it: the 256 addresses, then
// places of their own for what shares an address: the key-on bits of each
// channel (register 08 names the channel in its data) and the two LFO
// depths (register 19 names the depth in its top bit).
constexpr int kKeyLatch = 0x100;  // + channel: bits 3-6 of its last 08 write, M1 C1 M2 C2
constexpr int kAmDepth = 0x108;
constexpr int kPmDepth = 0x109;
constexpr int kRegisterFile = 0x10a;
// Register files of the samples before the current one that a unit may
// still be reading (see opm_schedule.cpp).
constexpr int kPastFiles = 3;
// Data writes waiting for the chip (see OpmEngine::queue_write).
constexpr int kWriteQueue = 128;

// Every register field of one slot as the unit that reads it has it in the
// slot's current pass. Each unit reads at its own cycle, so after a write the
// fields of one slot can hold old and new values side by side.
struct SlotRegisters {
    uint16_t key;  // KC << 6 | KF
    uint8_t pms, dt2;
    uint8_t pm_on;  // PMD is not 0: without it the PM latch acts as +0
    uint8_t dt1, mul;
    uint8_t ar, d1r, d2r, rr, ks;
    uint8_t tl, d1l, am_on, ams;  // d1l in 32nds of the range: 0-14, and 31 for D1L 15
    uint8_t connect, carrier_connect, pan, feedback;
    uint8_t key_on;  // this slot's bit of its channel's key-on latch
    uint8_t noise;   // slot 31: it carries the noise (0F bit 7)
};

// The LFO (see opm_lfo.cpp).
struct OpmLfo {
    uint16_t divider;      // 15-bit rate divider
    uint8_t reload;        // reloads due at the next sample's cycles 0 and 1 (bits 0, 1)
    uint8_t pulses;        // 4-bit count of the overflows the step locks took since reset
    uint8_t extra;         // an overflow waits for its extra-step decision
    uint8_t extra_count;   // the overflow count that decision reads
    uint16_t word;         // 9-bit waveform position
    // The frame that began at the last cycle 31, finished in the next
    // sample: whether it steps the position, and the noise it would load.
    uint8_t frame_step;
    uint16_t frame_noise;
    uint16_t am_sum, pm_sum;  // the depth multiplies under way
    // The latches after the current sample, the one before and the one
    // before that.
    uint8_t am[3], pm[3];
    uint8_t lfrq_written;  // 18 was written in the current sample
};

// The noise generator (see opm_noise.cpp).
struct OpmNoise {
    uint16_t reg;    // rotates one bit per cycle
    uint8_t bit16;   // the 17th bit
    uint8_t count;   // 5-bit half-sample counter
    uint8_t enable;  // step enable, one cycle behind the comparison
    uint16_t tap[2]; // the register after cycles 13 and 29 of the last sample run, for the LFO
    uint8_t sign;    // bit 0 of the register at cycle 11 of the last samples run, newest in bit 0
};

// The two timers as the chip counts them, a sample at a time (see
// opm_timers.cpp).
struct OpmTimers {
    uint16_t a_count;    // timer A's 10-bit count
    uint8_t b_count;     // timer B's 8-bit count
    uint8_t a_load;      // register 14 bit 0 as timer A latched it at cycle 1
    uint8_t flag_reset;  // flag resets (14 bits 4-5) written, taken at cycle 3 of the next sample
    uint8_t overflow;    // bit 0 timer A, bit 1 timer B overflowed in the last sample
    uint8_t carry_out;   // the counters' overflows at the last cycle (only the test mode leaves any)
    // Bit n: timer A overflowed or loaded with CSM on at cycle 1 of the
    // sample n before the next (its key-on lasts from cycle 2 to cycle 1).
    uint8_t csm_lock;
};

// Slot 31 on its way to the outputs: its output (or the noise) and its pan
// bits.
struct OpmLateSlot {
    int32_t output;
    uint8_t pan;
};

// Everything that changes while the chip runs; saved and restored whole.
struct OpmState {
    uint8_t regs[kRegisterFile];  // as written up to now
    // The register files after the writes of the last three samples, the
    // newest first, and which registers each of the last four samples
    // changed (the current one first).
    uint8_t past[kPastFiles][kRegisterFile];
    uint64_t changed[kPastFiles + 1][(kRegisterFile + 63) / 64];
    uint8_t quiet;  // samples since a register last changed, up to 4
    uint8_t address;
    uint8_t queue[kWriteQueue][2];  // register, data; oldest at queue_head
    uint8_t queue_head, queue_count;
    uint8_t reset_pass;  // the next pass is the one the reset input held

    // Timers and status (see opm_timers.cpp).
    uint8_t status;  // bit 0 timer A flag, bit 1 timer B flag
    uint8_t irq;     // the interrupt line as last reported
    OpmTimers timers;
    uint8_t sample_phase;  // samples since reset, modulo 16: the chip's own divide-by-16

    // Derived from the register files (not in the stream): each slot's
    // fields as its units read them in the pass being run.
    SlotRegisters slot[kOperators];
    uint32_t key_on;  // the slots' key_on fields as one mask
    uint32_t phase_test;  // slots whose phase adder reads test register bit 3: the phase takes the increment alone
    // Slots whose operator reads the test register's bit 4 (its output's
    // sign bit inverted) and bit 5 (at full level whatever its envelope).
    uint32_t sign_test, level_test;
    // Whether any of the register files a slot may read holds the test
    // register's bits 4-5 (what the operators give) or 3 and 5 (what makes
    // an idle slot's phase matter).
    uint8_t test_output, test_phase;

    // Envelope generator.
    uint8_t eg_divider;   // the pass being run, modulo 3: the envelope steps in pass 2
    uint32_t eg_counter;  // envelope clocks
    uint32_t key_seen;    // each slot's key as its envelope last acted on it

    OpmLfo lfo;
    OpmNoise noise;

    uint32_t phase[kOperators];     // 20 bits; one waveform period
    uint16_t level[kOperators];     // envelope, 10 bits, 0 = loudest, 0.09375 dB a step
    uint8_t eg_state[kOperators];   // EgState
    int16_t output[kOperators];     // last output, 14 bits signed
    // The one before: what an operator too close behind reads, and with the
    // last the two outputs M1's feedback averages.
    int16_t output_before[kOperators];

    // Output stage: what the last pass left for this sample's outputs:
    // slots 15-30 on the left, and slot 31.
    int32_t late_left;
    OpmLateSlot late_slot31;

    // What the status port reads while the test register's bit 6 is set:
    // the operator output that the output stage takes at the last cycle of
    // the sample (slot 18 of the pass under way), sign-extended from 14
    // bits with bit 14 set.
    uint16_t test_word;
};

class OpmEngine {
public:
    explicit OpmEngine(OpmInterface& intf);
    OpmEngine(const OpmEngine&) = delete;
    OpmEngine& operator=(const OpmEngine&) = delete;

    void reset();
    // A data write as the chip takes it, in the sample about to run.
    void write(uint8_t reg, uint8_t data);
    // A data write from the host: the chip takes one a sample, in order.
    void queue_write(uint8_t reg, uint8_t data);
    void set_address(uint8_t address) { st_.address = address; }
    void busy_started(uint32_t clocks) { intf_.on_busy_end(clocks); }
    void mode_write(uint8_t data);
    void check_interrupts();
    // The host counted a timer's requested duration down: the chip re-arms
    // it. The chip counts its timers itself (opm_timers.cpp), so the flags,
    // the interrupt and CSM follow its own count whenever the host reports.
    void timer_elapsed(int timer);
    uint8_t status() const;
    void generate(int32_t* out);  // one sample: out[0] left, out[1] right

    int32_t timer_period(int timer) const;  // in input clocks
    const OpmState& state() const { return st_; }

    void save_state(std::vector<uint8_t>& out) const;
    bool restore_state(const uint8_t* data, size_t size);

private:
    // The LFO latches as slot s of the pass being run reads them.
    uint8_t am_seen(int slot, int ahead = 0) const;
    uint8_t pm_seen(int slot) const;
    void clock_timers();
    void set_interrupt_line(bool asserted);
    void take_queued_write();
    void set_register(int reg, uint8_t data);
    void refresh_slot_registers();
    void advance_register_files();
    void clock_lfo();
    void clock_noise();
    void update_pitch();
    void clock_envelopes();
    void advance_phases();
    void run_operators(int32_t* out);
    template <bool kOutputTest>
    void run_operators_as(int32_t* out);
    // The operator unit's output for one slot of the pass being run, the AM
    // latch given.
    int32_t operator_output(int slot, int32_t modulation, uint8_t am) const;
    // M1's self-modulation: the average of its last two outputs, scaled by FB.
    int32_t feedback_input(int m1) const;
    void latch_test_word();

    OpmInterface& intf_;
    OpmState st_;
    // Derived, not state: recomputed from st_ when needed.
    uint32_t increment_[kOperators] = {};
    uint8_t code_[kOperators] = {};     // 5-bit key code after the LFO bend and DT2
    uint64_t pitch_from_[kOperators] = {};  // the inputs increment_ was made from; 0: none
    uint32_t pitch_dirty_ = ~0u;  // slots whose frequency inputs may have changed
    uint32_t pm_slots_ = 0;       // slots the LFO bends (PMS and PMD not 0)
    uint8_t pm_made_for_[2] = {};  // the PM latches the bent slots' steps were made for
    uint32_t restarted_ = 0;  // slots keyed on in this pass: their phase starts at 0
    uint32_t idle_ = 0;       // slots released to full attenuation and not keyed
    // Idle slots whose phase is left standing while nothing can hear it,
    // the phase passes run so far, and the pass each slot stood from: its
    // phase is brought up to date when it is heard again or its increment
    // changes (catch_up_phase).
    uint32_t frozen_ = 0;
    uint32_t phase_passes_ = 0;
    uint32_t frozen_since_[kOperators] = {};
    void catch_up_phase(int slot);
    uint32_t caught_up_phase(int slot) const;
    // Drops what the engine keeps derived from the state (pitch steps,
    // idle and standing slots), after the state is replaced wholesale.
    void forget_derived();
    // The timer flags as the port and the interrupt line see them: a reset
    // written and not yet taken counts as taken.
    uint8_t visible_flags() const { return st_.status & ~st_.timers.flag_reset & 3; }
};

class OpmChip {
public:
    explicit OpmChip(OpmInterface& intf);
    OpmChip(const OpmChip&) = delete;
    OpmChip& operator=(const OpmChip&) = delete;

    void reset();
    void write(uint32_t port, uint8_t data);  // port 0 address, port 1 data
    uint8_t read(uint32_t port);              // the status byte
    void generate(int32_t* out, uint32_t samples = 1);  // 2 x samples values, L/R interleaved

    void save_state(std::vector<uint8_t>& out) const { engine_.save_state(out); }
    // Reads from offset 0; refuses (false, nothing changed) a stream that is
    // short or malformed. Bytes after the stream are ignored.
    bool restore_state(const std::vector<uint8_t>& in) { return engine_.restore_state(in.data(), in.size()); }
    bool restore_state(const uint8_t* data, size_t size) { return engine_.restore_state(data, size); }

    OpmEngine& engine() { return engine_; }

private:
    OpmEngine engine_;
};

}  // namespace opm
