// Reset, interrupts and exceptions.
#include "cpu/exceptions.h"

#include "cpu/ea.h"

using namespace m68k;

namespace {

// Indexes the exception cycle table by the vector's low byte, so any vector number stays within
// 256 entries.
inline i32 exception_cycles_of(unsigned v) { return cpu.exception_cycles_ptr[v & 0xff]; }

void interrupt_entry(unsigned level) {
    const int answer = irq_acknowledge(int(level));
    unsigned vector;
    // Acknowledge answers: -1 gives the autovector 24 + level (level 3 gives 27), -2 gives 24, 0
    // to 255 is used as the vector, and anything else returns without taking the interrupt.
    if (answer == -1) vector = 24 + level;
    else if (answer == -2) vector = 24;
    else if (u32(answer) <= 255) vector = unsigned(answer);
    else return;
    const u32 sr = cpu_enter_exception();
    // Raises the mask to the accepted level, so requests at that level or below wait until the
    // mask is lowered.
    cpu.irq_mask = level << 8;
    // An interrupt reads its vector before it writes the frame.
    u32 target = read32(cpu.vector_base + 4 * vector);
    // A zero vector entry falls back to the entry at offset 60, which is vector 15.
    if (target == 0) target = read32(cpu.vector_base + 60);
    cpu_push_frame(cpu.pc, sr, vector);
    cpu.pc = target;
    cycles_left -= exception_cycles_of(vector);
}

void raise_with_frame_pc(unsigned vector, u32 frame_pc) {
    const u32 sr = cpu_enter_exception();
    cpu_push_frame(frame_pc, sr, vector);
    cpu.pc = read32(cpu.vector_base + 4 * vector);
    // The caller subtracts the base cycles afterwards, so the instruction
    // costs exactly the exception's cycles.
    cycles_left += base_cycles() - exception_cycles_of(vector);
}

}  // namespace

void cpu_reset(void) {
    cpu.stop_state = 0;
    cycles_left = 0;
    cpu.irq_mask = 0x700;
    cpu.irq_line = 0;
    cpu.vector_base = 0;
    // Saves the current A7 in its bank slot before the supervisor stack is loaded.
    cpu.stack_bank[stack_slot()] = cpu.addr_regs[7];
    cpu.addr_regs[7] = cpu.stack_bank[4];
    cpu.t1_word = cpu.t0_word = 0;
    cpu.s_word = 4;
    cpu.m_word = 0;
    cpu.mmu_enabled = cpu.access_mode = cpu.processing_state = cpu.virq_lines = 0;
    cpu.addr_regs[7] = bus_read32(0);
    cpu.pc = bus_read32(4 & cpu.bus_mask);
    cpu.pending_reset_cycles = exception_cycles_of(0);
}

u32 cpu_set_irq(int level) {
    const u32 old = cpu.irq_line;
    cpu.irq_line = u32(level) << 8;
    // Latches only on the rise to level 7, so a line held at 7 is taken once, even though 0x700
    // never exceeds the mask.
    if (cpu.irq_line == 0x700 && old != 0x700) cpu.nmi_latch = 1;
    return old;
}

void cpu_take_interrupt(unsigned level) { interrupt_entry(level); }

void cpu_check_interrupts(void) {
    if (cpu.nmi_latch) {
        // Clearing bit 0 wakes a stopped processor, but if any other stop bit remains set, nothing
        // is taken.
        cpu.stop_state &= ~1u;
        cpu.nmi_latch = 0;
        if (cpu.stop_state) return;
        interrupt_entry(7);
    } else if (cpu.irq_line > cpu.irq_mask) {
        cpu.stop_state &= ~1u;
        if (cpu.stop_state) return;
        interrupt_entry(cpu.irq_line >> 8);
    }
}

u32 cpu_enter_exception(void) {
    const u32 sr = cpu_get_sr();
    cpu.stack_bank[stack_slot()] = cpu.addr_regs[7];
    const u32 old_m = cpu.m_word;
    cpu.s_word = 4;
    cpu.t1_word = cpu.t0_word = 0;
    // Old M bit 1 selects bank slot 6 instead of 4.
    cpu.addr_regs[7] = cpu.stack_bank[4 | (old_m & 2)];
    return sr;
}

void cpu_push_frame(u32 pc, u32 sr, unsigned vector) {
    // When model_bit is 1, the frame has only pc and sr and no vector-offset word.
    if (cpu.model_bit != 1) push16(vector * 4);
    push32(pc);
    push16(sr);
}

void cpu_raise_exception(unsigned vector) { raise_with_frame_pc(vector, cpu.pc); }

void cpu_privilege_violation(void) { raise_with_frame_pc(8, cpu.instr_addr); }

void cpu_instruction_exception(unsigned vector) { raise_with_frame_pc(vector, cpu.instr_addr); }
