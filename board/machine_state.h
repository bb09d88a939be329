// The board's whole emulated state, in the byte layout that save-state files
// carry, plus the board-core globals shared by the scheduler, buses and chips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AdpcmVoice {
    uint8_t playing;
    uint8_t pad[3];
    int32_t start;
    int32_t position;
    int32_t length;
    int32_t signal;
    int32_t step;
    int32_t volume;
};

struct AdpcmChip {
    AdpcmVoice voice[4];
    int32_t pending_phrase;  // -1: none
};

struct MachineState {
    int32_t version;
    uint16_t work_ram[32768];
    uint16_t sprite_ram[4096];
    uint16_t video_ram[3][8192];
    uint16_t palette_ram[1024];
    uint16_t sound_ram[32768];
    uint16_t video_regs[13];
    uint16_t sprite_list_latch[2][4096];
    uint16_t sprite_template_latch[2][4096];
    uint16_t sound_latch;
    uint16_t sound_reply;
    uint16_t io_reply;
    uint8_t irq_pending[2];
    uint8_t sound_reset;  // 0 running, 1 held, 2 released (reset pulse due)
    uint8_t sys;
    uint8_t p1;
    uint8_t p2;
    uint8_t dsw1;
    uint8_t dsw2;
    uint32_t frame_count;
    uint32_t current_line;
    AdpcmChip adpcm[2];
    int32_t ym_timer[2];
    int32_t ym_clock_remainder;
};

static_assert(sizeof(AdpcmVoice) == 28);
static_assert(sizeof(AdpcmChip) == 116);
static_assert(offsetof(MachineState, work_ram) == 0x00004);
static_assert(offsetof(MachineState, sprite_ram) == 0x10004);
static_assert(offsetof(MachineState, video_ram) == 0x12004);
static_assert(offsetof(MachineState, palette_ram) == 0x1e004);
static_assert(offsetof(MachineState, sound_ram) == 0x1e804);
static_assert(offsetof(MachineState, video_regs) == 0x2e804);
static_assert(offsetof(MachineState, sprite_list_latch) == 0x2e81e);
static_assert(offsetof(MachineState, sprite_template_latch) == 0x3281e);
static_assert(offsetof(MachineState, sound_latch) == 0x3681e);
static_assert(offsetof(MachineState, sound_reply) == 0x36820);
static_assert(offsetof(MachineState, io_reply) == 0x36822);
static_assert(offsetof(MachineState, irq_pending) == 0x36824);
static_assert(offsetof(MachineState, sound_reset) == 0x36826);
static_assert(offsetof(MachineState, sys) == 0x36827);
static_assert(offsetof(MachineState, p1) == 0x36828);
static_assert(offsetof(MachineState, p2) == 0x36829);
static_assert(offsetof(MachineState, dsw1) == 0x3682a);
static_assert(offsetof(MachineState, dsw2) == 0x3682b);
static_assert(offsetof(MachineState, frame_count) == 0x3682c);
static_assert(offsetof(MachineState, current_line) == 0x36830);
static_assert(offsetof(MachineState, adpcm) == 0x36834);
static_assert(offsetof(MachineState, ym_timer) == 0x3691c);
static_assert(offsetof(MachineState, ym_clock_remainder) == 0x36924);
static_assert(sizeof(MachineState) == 223528);

extern MachineState machine_state;

// Machine constants: every board clock derives from the line.
constexpr int kLinesPerFrame = 278;
constexpr int kMainCyclesPerLine = 768;    // 12 MHz
constexpr int kSoundCyclesPerLine = 448;   // 7 MHz
constexpr int kYmClocksPerLine = 224;      // 3.5 MHz
constexpr int kYmClocksPerSample = 64;
constexpr double kAdpcmSamplesPerLine = 64.0 / 33.0;
constexpr double kFrameRate = 56.20503597122302;  // 3.5 MHz / (224 x 278)
constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 224;

// Board-core state outside machine_state (not saved unless the save-state file says so).
extern uint8_t cpu_contexts[2][592];  // [0] main, [1] sound
extern int32_t cycle_balance[2];
extern int32_t active_cpu;  // 0/1 inside a slice, -1 between slices
extern int32_t bus_cpu;     // which memory map the bus functions decode
extern int32_t use_recompiled;
extern FILE* debug_trace_file;
extern int32_t board_initialised;
extern int32_t ym_frame_samples;
extern int32_t adpcm_frame_samples;
extern double adpcm_clock;
extern float ym_left[2048];
extern float ym_right[2048];
extern float adpcm_out[2][1024];

// Interrupt lines.
int pending_level(uint8_t pending);          // highest set bit among bits 7..1, else 0
void present_pending_level(int cpu_index);   // cpu_set_irq with that processor's pending level
void main_irq_raise(int bit);                // raiser rule: present at once only when live
void sound_irq_raise(int bit);
