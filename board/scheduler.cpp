// Power-on reset and the frame: 278 lines, each with its events, a main slice,
// a sound slice and the sound chips' share of the line.
#include <cstring>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/sound_chips.h"
#include "board/video.h"
#include "cpu/cpu.h"
#include "translated/pages.h"

namespace {

// Returns null unless recompiled code is enabled and its pages are available; otherwise index 0
// gets the main program's page table and any other index gets the sound program's.
const PageTable* pages_for(int cpu_index) {
    if (!use_recompiled || !translated_pages_available) return nullptr;
    return cpu_index == 0 ? &page_table_main : &page_table_sound;
}

// Runs after the slice and before the context is saved, so the live core still holds this
// processor's pc, status and registers.
void write_trace_line(int cpu_index) {
    if (!debug_trace_file) return;
    std::fprintf(debug_trace_file, "%u %d %d pc=%06x sr=%04x", machine_state.frame_count,
                 int(machine_state.current_line), cpu_index, cpu.pc, cpu_get_sr());
    for (u32 r : cpu.regs) std::fprintf(debug_trace_file, " %08x", r);
    std::fprintf(debug_trace_file, " b=%d\n", cycle_balance[cpu_index]);
}

// One processor's slice of a line: its context in, its pending level
// presented, the line's credit added, and out again.
void run_slice(int cpu_index, int credit) {
    // Set only while the core runs, and back to -1 before the context is saved.
    active_cpu = cpu_index;
    present_pending_level(cpu_index);
    // The balance carries across lines and may be negative after an overshoot: -3 plus a credit of
    // 10 runs 7 cycles; if the core uses 9, then -2 carries to the next line. A balance still at
    // or below zero skips this line.
    cycle_balance[cpu_index] += credit;
    if (cycle_balance[cpu_index] > 0)
        cycle_balance[cpu_index] -= cpu_run(pages_for(cpu_index), cycle_balance[cpu_index], cpu_index);
    active_cpu = -1;
    write_trace_line(cpu_index);
    cpu_save_context(cpu_contexts[cpu_index]);
}

void line_events(int line) {
    const int v = line - 16;
    if (line == 16) {
        machine_state.irq_pending[0] |= 1u << 2;
        video_draw_sprites();
        video_render_line(0);
    } else if (line == 96) {
        machine_state.irq_pending[0] |= 1u << 1;
        video_render_line(80);
    } else if (line == 240) {
        machine_state.irq_pending[0] |= 1u << 4;
        video_vblank_latch();
    } else if (line > 16 && line < 240) {
        video_render_line(v);
    }
}

// adpcm_clock keeps the fraction of a sample: a total of 1.7 renders one sample per chip and keeps
// 0.7.
void sound_chips_line() {
    bus_cpu = 0;
    int n = 0;
    ym_step_line(kYmClocksPerLine, ym_left + ym_frame_samples, ym_right + ym_frame_samples, &n);
    ym_frame_samples += n;
    adpcm_clock += kAdpcmSamplesPerLine;
    const int k = int(adpcm_clock);
    adpcm_clock -= k;
    if (k != 0) {
        adpcm_render(0, adpcm_out[0] + adpcm_frame_samples, k);
        adpcm_render(1, adpcm_out[1] + adpcm_frame_samples, k);
        adpcm_frame_samples += k;
    }
}

}  // namespace

void board_reset(void) {
    // A zero setting counts as unset and takes its default, so a reset keeps the player's inputs
    // and switches.
    const uint8_t sys = machine_state.sys ? machine_state.sys : 0xff;
    const uint8_t dsw1 = machine_state.dsw1 ? machine_state.dsw1 : 0xff;
    const uint8_t dsw2 = machine_state.dsw2 ? machine_state.dsw2 : 0xbf;
    std::memset(&machine_state, 0, sizeof machine_state);
    machine_state.io_reply = 6;
    machine_state.version = 1;
    machine_state.sys = sys;
    machine_state.dsw1 = dsw1;
    machine_state.dsw2 = dsw2;
    machine_state.p1 = machine_state.p2 = 0xff;
    std::memset(machine_state.video_ram, 0xff, sizeof machine_state.video_ram);

    if (!board_initialised) {
        cpu_init();
        std::memset(cpu_contexts, 0, sizeof cpu_contexts);
        ym_create();
        video_init();
        board_initialised = 1;
    }
    ym_reset();
    adpcm_reset(0);
    adpcm_reset(1);

    // The sound processor first: its vectors come from the sound program.
    bus_cpu = 1;
    // bus_cpu selects whose program the reset vectors are read from.
    cpu_set_model(1);
    cpu_reset();
    cpu_save_context(cpu_contexts[1]);
    cycle_balance[1] = 0;

    bus_cpu = 0;
    cpu_set_model(1);
    cpu_reset();
    cpu_save_context(cpu_contexts[0]);
    cycle_balance[0] = 0;
    // Leaves the main context live, as each frame also ends.
    cpu_load_context(cpu_contexts[0]);
    bus_cpu = 0;
}

void board_run_frame(void) {
    ym_frame_samples = 0;
    adpcm_frame_samples = 0;
    for (int line = 0; line < kLinesPerFrame; ++line) {
        machine_state.current_line = uint32_t(line);
        line_events(line);

        bus_cpu = 0;
        cpu_load_context(cpu_contexts[0]);
        run_slice(0, kMainCyclesPerLine);

        // sound_reset 1 holds the sound processor in reset, so its slice is skipped; 2 releases it
        // with one reset.
        if (machine_state.sound_reset != 1) {
            bus_cpu = 1;
            cpu_load_context(cpu_contexts[1]);
            if (machine_state.sound_reset == 2) {
                // The released reset line: one pulse on the sound processor.
                machine_state.irq_pending[1] = 0;
                machine_state.sound_reset = 0;
                cpu_reset();
                cycle_balance[1] = 0;
            }
            run_slice(1, kSoundCyclesPerLine);
        }

        sound_chips_line();
    }
    // Between frames the core holds the main processor, as board_load_state also leaves it.
    cpu_load_context(cpu_contexts[0]);
    machine_state.frame_count += 1;
}

uint32_t* board_framebuffer(void) { return video_framebuffer(); }
