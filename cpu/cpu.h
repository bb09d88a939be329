// The 68000 processor core: one live processor state, the run loop, and the
// operations the board uses to reset, interrupt and switch between processors.
// The core reaches memory only through the bus functions of cpu/bus.h, which
// the board (or a test) supplies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translated/page_table.h"

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using i32 = int32_t;

// One 68000. Its bytes are the 592-byte context image that the save-state file
// stores unchanged, so field order, widths and offsets are a file format.
struct CpuState {
    u32 model_bit;
    union {
        struct {
            u32 data_regs[8];
            u32 addr_regs[8];
        };
        u32 regs[16];  // D0-D7 then A0-A7, as index words and MOVEM masks number them
    };
    u32 regs_snapshot[16];
    u32 instr_addr;  // instr_addr and pc sit side by side: callers store them together
    u32 pc;
    u32 stack_bank[7];  // [0] user, [4] supervisor, [6] master
    u32 vector_base;
    u32 ctl_regs[4];
    u32 opcode;
    u8 fpu_data_regs[128];
    u32 fpu_ctl_regs[3];
    u32 t1_word;
    u32 t0_word;
    u32 s_word;
    u32 m_word;
    u32 x_word;  // X in bit 8
    u32 n_word;  // N in bit 7
    u32 z_word;  // Z set exactly when 0
    u32 v_word;  // V in bit 7
    u32 c_word;  // C in bit 8
    u32 irq_mask;  // level << 8
    u32 irq_line;  // level << 8
    u32 stop_state;  // bit 0 stopped, bit 1 halted
    u32 prefetch_addr;
    u32 prefetch_data;
    u32 bus_mask;
    u32 sr_writable;
    u32 access_mode;
    u32 processing_state;
    u32 mmu_present;
    u32 mmu_enabled;
    u32 fpu_reset_flag;
    u32 pending_reset_cycles;
    i32 adj_bcc_b_not_taken;
    i32 adj_bcc_w_not_taken;
    i32 adj_dbcc_loop;
    i32 adj_dbcc_expired;
    i32 adj_scc_dn_true;
    i32 movem_w_shift;
    i32 movem_l_shift;
    i32 shift_count_shift;
    i32 reset_instr_cycles;
    u32 virq_lines;
    u32 nmi_latch;
    u8 pmmu_regs[24];
    // The three host slots: process-specific, never taken from a loaded image.
    const u8* base_cycles_ptr;
    const u8* exception_cycles_ptr;
    void (*host_hooks[11])();
};

static_assert(sizeof(void*) == 8, "the context image assumes 8-byte host pointers");
static_assert(offsetof(CpuState, data_regs) == 4);
static_assert(offsetof(CpuState, addr_regs) == 36);
static_assert(offsetof(CpuState, regs_snapshot) == 68);
static_assert(offsetof(CpuState, instr_addr) == 132);
static_assert(offsetof(CpuState, pc) == 136);
static_assert(offsetof(CpuState, stack_bank) == 140);
static_assert(offsetof(CpuState, vector_base) == 168);
static_assert(offsetof(CpuState, ctl_regs) == 172);
static_assert(offsetof(CpuState, opcode) == 188);
static_assert(offsetof(CpuState, fpu_data_regs) == 192);
static_assert(offsetof(CpuState, fpu_ctl_regs) == 320);
static_assert(offsetof(CpuState, t1_word) == 332);
static_assert(offsetof(CpuState, x_word) == 348);
static_assert(offsetof(CpuState, c_word) == 364);
static_assert(offsetof(CpuState, irq_mask) == 368);
static_assert(offsetof(CpuState, stop_state) == 376);
static_assert(offsetof(CpuState, bus_mask) == 388);
static_assert(offsetof(CpuState, pending_reset_cycles) == 416);
static_assert(offsetof(CpuState, adj_bcc_b_not_taken) == 420);
static_assert(offsetof(CpuState, reset_instr_cycles) == 452);
static_assert(offsetof(CpuState, nmi_latch) == 460);
static_assert(offsetof(CpuState, pmmu_regs) == 464);
static_assert(offsetof(CpuState, base_cycles_ptr) == 488);
static_assert(offsetof(CpuState, exception_cycles_ptr) == 496);
static_assert(offsetof(CpuState, host_hooks) == 504);
static_assert(sizeof(CpuState) == 592);

constexpr int kCpuContextSize = 592;

// The live processor and the budget of the current cpu_run call.
extern CpuState cpu;
extern i32 cycles_left;
extern i32 cycles_granted;
extern i32 dispatch_built;

// State, models and contexts.
void cpu_init(void);
void cpu_set_model(unsigned model);
int cpu_context_size(void);
int cpu_save_context(void* dst);
void cpu_load_context(const void* src);
void cpu_set_sr(u32 value);
u32 cpu_get_sr(void);

// Reset, interrupts and exceptions.
void cpu_reset(void);
u32 cpu_set_irq(int level);
void cpu_take_interrupt(unsigned level);
void cpu_check_interrupts(void);
u32 cpu_enter_exception(void);
void cpu_push_frame(u32 pc, u32 sr, unsigned vector);
void cpu_raise_exception(unsigned vector);
void cpu_privilege_violation(void);

// Run loop and address bitmaps.
int cpu_run(const PageTable* pages, int cycles, int cpu_index);
void set_pc_trace(int on);
u32 missing_pc_count(int cpu_index);
// Append the address lists; 0 when the file could not be opened or written,
// with errno saying why.
int write_missing_pcs(int cpu_index, const char* path);
int write_trace_pcs(int cpu_index, const char* path);
// Forgets both kinds of bitmap and the counts; for tests that need a fresh process view.
void cpu_forget_pc_bitmaps(void);

// Operand access (every address ANDed with bus_mask).
u32 cpu_fetch_imm16(void);
u32 cpu_fetch_imm32(void);
