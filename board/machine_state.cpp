/*
 * Defines the board's shared state and keeps each processor's interrupt line in step with its
 * pending mask: raising sets a bit, acknowledging clears one, and both hand the highest remaining
 * level to the core.
 */
#include "board/machine_state.h"

#include "cpu/bus.h"
#include "cpu/cpu.h"

MachineState machine_state;

uint8_t cpu_contexts[2][592];
int32_t cycle_balance[2];
int32_t active_cpu = -1;
int32_t bus_cpu;
int32_t use_recompiled = 1;
FILE* debug_trace_file;
int32_t board_initialised;
int32_t ym_frame_samples;
int32_t adpcm_frame_samples;
double adpcm_clock;
float ym_left[2048];
float ym_right[2048];
float adpcm_out[2][1024];

// Bit n asks for level n and bit 0 is ignored, so a mask of 0x0a gives level 3.
int pending_level(uint8_t pending) {
    for (int level = 7; level >= 1; --level)
        if (pending & (1u << level)) return level;
    return 0;
}

void present_pending_level(int cpu_index) {
    cpu_set_irq(pending_level(machine_state.irq_pending[cpu_index]));
}

void main_irq_raise(int bit) {
    machine_state.irq_pending[0] |= uint8_t(1u << bit);
    if (active_cpu == 0) present_pending_level(0);
}

void sound_irq_raise(int bit) {
    machine_state.irq_pending[1] |= uint8_t(1u << bit);
    if (active_cpu == 1) present_pending_level(1);
}

int irq_acknowledge(int level) {
    // The bit is cleared for the processor whose bus cycle asked, and any lower level still
    // pending is presented straight after.
    machine_state.irq_pending[bus_cpu] &= uint8_t(~(1u << level));
    present_pending_level(bus_cpu);
    return -1;  // the board always answers with the autovector
}
