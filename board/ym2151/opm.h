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
struct PhaseStep;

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

struct OpmOperatorState {
    uint32_t phase;        // 20 bits; one waveform period
    uint16_t attenuation;  // envelope, 10 bits, 0 = loudest, 0.09375 dB a step
    uint8_t eg_state;      // EgState
    uint8_t key;           // bit 0 key-on register, bit 1 CSM key-on
    uint8_t key_seen;      // the key as the envelope last acted on it
    int16_t output;        // last output, 14 bits signed: modulation for later operators
};

// Everything that changes while the chip runs; saved and restored whole.
struct OpmState {
    uint8_t regs[256];
    uint8_t address;
    uint8_t amd;
    uint8_t pmd;

    // Timers and status.
    uint8_t status;  // bit 0 timer A flag, bit 1 timer B flag
    uint8_t irq;     // the interrupt line as last reported
    uint8_t timer_running[2];
    // Overflows reported by the host show in the status two samples later,
    // unless a flag reset comes first: [1] newly reported, [0] due next.
    uint8_t flag_pending[2];
    uint8_t csm_keyon;     // passes of the slot cycle the CSM key-on still covers (2, 1, 0)
    uint8_t sample_phase;  // samples since reset, modulo 16: the chip's own divide-by-16

    // Envelope generator.
    uint8_t eg_divider;
    uint32_t eg_counter;  // envelope clocks

    // LFO.
    uint8_t lfo_phase;
    uint8_t lfo_ticks_high;    // the tick counter's top four bits
    uint8_t lfo_step_pending;  // 1: the last pulse's extra step is due at the next half tick
    uint16_t lfo_ticks;        // the tick counter's low 15 bits
    uint8_t lfo_am;
    uint8_t lfo_pm;            // sign and magnitude
    uint8_t lfo_pm_magnitude;  // taken with the AM at each half tick, for the PM latch's next update
    uint8_t lfo_noise;         // the noise waveform's random phase, taken at each pulse
    uint32_t lfo_noise_lfsr;   // the LFO's own 17-bit noise register, stepped every sample
    uint8_t lfo_reset;         // bit 0: the test register's LFO reset was on last sample; bit 1: PM magnitude due

    // Noise generator.
    uint32_t noise_lfsr;
    uint8_t noise_counter;
    uint8_t noise_bits;  // the generator's output over the last eight samples, newest in bit 0

    // DT1/MUL and DT2 of each slot as the phase generator has them: a write
    // reaches the slots one sample after it reaches the channel registers.
    uint8_t pg_dt1_mul[kOperators];
    uint8_t pg_dt2[kOperators];
    uint8_t pg_pending;

    int16_t feedback[kChannels][2];  // last two outputs of M1
    OpmOperatorState op[kOperators];

    // Output stage. Each channel's carriers of the last two samples, by
    // where their slots fall (0-14, 15-30, 31), on their way to the outputs,
    // with slot 31's level for the noise; what the left output carries over
    // into the next sample; slot 31 (or the noise) waiting for both outputs.
    int32_t carriers[2][kChannels][3];
    uint16_t noise_level[2];
    uint8_t carrier_slot;
    int32_t late_left;
    int32_t last_carrier;
    uint16_t last_level;
    uint8_t last_pan;
};

class OpmEngine {
public:
    explicit OpmEngine(OpmInterface& intf);
    OpmEngine(const OpmEngine&) = delete;
    OpmEngine& operator=(const OpmEngine&) = delete;

    void reset();
    void write(uint8_t reg, uint8_t data);
    void set_address(uint8_t address) { st_.address = address; }
    void busy_started(uint32_t clocks) { intf_.on_busy_end(clocks); }
    void mode_write(uint8_t data);
    void check_interrupts();
    void timer_elapsed(int timer);
    uint8_t status() const;
    void generate(int32_t* out);  // one sample: out[0] left, out[1] right

    int32_t timer_period(int timer) const;  // in input clocks
    const OpmState& state() const { return st_; }

    void save_state(std::vector<uint8_t>& out) const;
    bool restore_state(const uint8_t* data, size_t size);

private:
    void csm_key_on();
    uint32_t update_keys();  // the slots whose phase restarts
    void clock_envelopes(bool tick);
    void clock_lfo();
    void clock_noise();
    PhaseStep slot_step(int slot, int key) const;
    void refresh_steps();
    void advance_phases(uint32_t restarted);
    void run_channel(int ch, int32_t* parts);
    void output_stage(int32_t* out);

    OpmInterface& intf_;
    OpmState st_;
    // Derived, not state: recomputed from st_ when needed.
    uint32_t phase_inc_[kOperators] = {};
    uint8_t block_[kOperators] = {};
    bool steps_dirty_ = true;
    bool keys_dirty_ = true;  // a key register changed since update_keys last looked
    // Slots released to full attenuation, as the envelopes left them this
    // sample: silent until a key-on, which also sets their phase to 0.
    uint32_t idle_slots_ = 0;
    // Steps of channels the LFO bends, for the PM latch they were made for.
    uint32_t bent_inc_[kOperators] = {};
    int bent_for_[kChannels] = {-1, -1, -1, -1, -1, -1, -1, -1};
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
