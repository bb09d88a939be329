// The board's YM2151: one chip, clocked by whole lines. The timers count
// down in machine_state so that a save state carries them; the chip's inner
// state travels as its own stream plus the interrupt flag.
#include <cstring>
#include <vector>

#include "board/machine_state.h"
#include "board/sound_chips.h"
#include "board/ym_glue.h"

opm::OpmChip* ym_chip;
iface* ym_iface;

namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;  // 2^-15: the chip's 16-bit range to +-1.0

void kit_timer_elapsed(int timer) { ym_iface->engine->timer_elapsed(timer); }

// The chip exists from the first board_reset on; a bus access or a test that
// comes earlier gets it made then instead of touching a null chip.
inline void ensure_chip() {
    if (!ym_chip) ym_create();
}

}  // namespace

void iface::on_timer_request(int timer, int32_t duration) { machine_state.ym_timer[timer] = duration; }

void iface::on_irq_change(bool asserted) {
    irq_asserted = asserted;
    // Only a rising line raises; the pending level stays until the sound
    // processor acknowledges it.
    if (asserted) sound_irq_raise(4);
}

void ym_create(void) {
    if (ym_chip) {  // made already: one chip per process
        ym_chip->reset();
        return;
    }
    ym_iface = new iface;
    ym_chip = new opm::OpmChip(*ym_iface);
    ym_chip->reset();
}

void ym_reset(void) {
    ensure_chip();
    machine_state.ym_timer[0] = -1;
    machine_state.ym_timer[1] = -1;
    ym_chip->reset();
}

void ym_write(unsigned port, unsigned data) {
    ensure_chip();
    ym_chip->write(port & 1, uint8_t(data & 0xff));
}

unsigned ym_read_status(void) {
    ensure_chip();
    return ym_chip->read(1);
}

void ym_count_timers(int clocks, void (*elapsed)(int timer)) {
    for (int t = 0; t < 2; ++t) {
        int32_t& timer = machine_state.ym_timer[t];
        if (timer < 0) continue;
        timer -= clocks;
        while (timer <= 0) {
            const int32_t over = timer;
            timer = -1;
            elapsed(t);
            // Not re-armed, stopped, or re-armed with nothing to count: wait for the next line.
            if (timer <= 0) break;
            // The overshoot belongs to the new period, so a period shorter
            // than the overshoot expires again within this line.
            timer += over;
        }
    }
}

void ym_step_line(int clocks, float* left, float* right, int* count) {
    ensure_chip();
    ym_count_timers(clocks, kit_timer_elapsed);
    int n = 0;
    // Between lines the remainder is 0..63; a value from a damaged save
    // state must not make the loop below run past the frame's buffers.
    machine_state.ym_clock_remainder &= opm::kClocksPerSample - 1;
    machine_state.ym_clock_remainder += clocks;
    while (machine_state.ym_clock_remainder >= opm::kClocksPerSample) {
        machine_state.ym_clock_remainder -= opm::kClocksPerSample;
        int32_t out[2];
        ym_chip->generate(out, 1);
        left[n] = float(out[0]) * kSampleScale;
        right[n] = float(out[1]) * kSampleScale;
        ++n;
    }
    *count = n;
}

int ym_save_state(uint8_t* dst, int max) {
    ensure_chip();
    std::vector<uint8_t> blob;
    ym_chip->save_state(blob);
    blob.push_back(ym_iface->irq_asserted ? 1 : 0);
    if (blob.size() > size_t(max < 0 ? 0 : max)) return -1;
    std::memcpy(dst, blob.data(), blob.size());
    return int(blob.size());
}

int ym_restore_state(const uint8_t* src, int len) {
    // A refused blob (too short, or a stream the chip does not accept)
    // leaves the chip and its flag as they were.
    if (!src || len < 1) return -1;
    ensure_chip();
    if (!ym_chip->restore_state(src, size_t(len - 1))) return -1;
    ym_iface->irq_asserted = src[len - 1] != 0;
    return 0;
}

int ym_validate_state(const uint8_t* src, int len) {
    if (!src || len < 1) return 0;
    opm::OpmInterface scratch_intf;
    opm::OpmChip scratch(scratch_intf);
    return scratch.restore_state(src, size_t(len - 1)) ? 1 : 0;
}
