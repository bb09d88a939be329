// Processor state, models and contexts.
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "cpu/ea.h"

CpuState cpu;
i32 cycles_left;
i32 cycles_granted;
i32 dispatch_built;

namespace {

// One row per model, copied field by field into cpu by cpu_set_model; adj[8] is never read there.
struct ModelRow {
    u32 model_bit;
    u32 bus_mask;
    u32 sr_writable;
    u32 mmu_present;
    int cycle_class;
    i32 reset_instr_cycles;
    i32 adj[9];  // bcc_b_not_taken, bcc_w_not_taken, dbcc_loop, dbcc_expired, scc_dn_true,
                 // movem_w_shift, movem_l_shift, shift_count_shift, unused
};

// Index = CpuModel number; 0 is "Invalid CPU".
const ModelRow kModels[11] = {
    {},
    {0x001, 0x00ffffff, 0xa71f, 0, 0, 132, {-2, 2, -2, 2, 2, 2, 3, 1}},
    {0x004, 0x00ffffff, 0xa71f, 0, 1, 130, {-4, 0, 0, 6, 0, 2, 3, 1}},
    {0x008, 0x00ffffff, 0xf71f, 0, 2, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},
    {0x010, 0xffffffff, 0xf71f, 0, 2, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},
    {0x020, 0xffffffff, 0xf71f, 0, 3, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},
    {0x040, 0xffffffff, 0xf71f, 1, 3, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},
    {0x080, 0xffffffff, 0xf71f, 0, 4, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},
    {0x100, 0, 0xf71f, 1, 4, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},  // bus_mask left as it was
    {0x200, 0xffffffff, 0xf71f, 1, 4, 518, {-2, 0, 0, 4, 0, 2, 2, 0}},
    {0x400, 0xffffffff, 0xa71f, 0, 1, 130, {-4, 0, 0, 6, 0, 2, 3, 1}},
};

// Nothing calls the host routines; the slots exist because the image has them.
void host_hook_unused() {}

}  // namespace

const char* const cpu_model_names[11] = {"Invalid CPU", "M68000",   "M68010",   "M68EC020",
                                         "M68020",      "M68EC030", "M68030",   "M68EC040",
                                         "M68LC040",    "M68040",   "SCC68070"};

// The dispatch table is built on the first call only; the host hook slots are reset on every call.
void cpu_init(void) {
    if (!dispatch_built) {
        cpu_build_dispatch();
        dispatch_built = 1;
    }
    for (auto& hook : cpu.host_hooks) hook = host_hook_unused;
}

void cpu_set_model(unsigned model) {
    // Numbers outside 1-10 change nothing. Model 10 takes row 2 and then its own bus mask and
    // model bit, ending with mask 0xffffffff and bit 0x400; model 8 keeps the bus mask set before.
    if (model < 1 || model > 10) return;
    const ModelRow& m = kModels[model == 10 ? 2 : model];
    cpu.model_bit = m.model_bit;
    if (model != 8) cpu.bus_mask = m.bus_mask;
    cpu.sr_writable = m.sr_writable;
    cpu.mmu_present = m.mmu_present;
    cpu.base_cycles_ptr = opcode_cycles[m.cycle_class];
    cpu.exception_cycles_ptr = exception_cycles[m.cycle_class].data();
    cpu.reset_instr_cycles = m.reset_instr_cycles;
    cpu.adj_bcc_b_not_taken = m.adj[0];
    cpu.adj_bcc_w_not_taken = m.adj[1];
    cpu.adj_dbcc_loop = m.adj[2];
    cpu.adj_dbcc_expired = m.adj[3];
    cpu.adj_scc_dn_true = m.adj[4];
    cpu.movem_w_shift = m.adj[5];
    cpu.movem_l_shift = m.adj[6];
    cpu.shift_count_shift = m.adj[7];
    if (model == 10) {
        cpu.bus_mask = kModels[10].bus_mask;
        cpu.model_bit = kModels[10].model_bit;
    }
}

int cpu_context_size(void) { return kCpuContextSize; }

// With a null destination only the size is returned, so a caller can size its buffer first.
int cpu_save_context(void* dst) {
    if (dst) std::memcpy(dst, &cpu, kCpuContextSize);
    return kCpuContextSize;
}

void cpu_load_context(const void* src) {
    // A null source leaves the state unchanged; otherwise only the bytes before base_cycles_ptr
    // are read, and the fields from there on keep their values.
    if (!src) return;
    // The host slots keep this process's values: an image from another run
    // carries pointers that mean nothing here.
    constexpr size_t kHostSlots = offsetof(CpuState, base_cycles_ptr);
    std::memcpy(&cpu, src, kHostSlots);
}

u32 cpu_get_sr(void) {
    // C and X sit in bit 8 of their words, N and V in bit 7, and Z is set when z_word is 0; s_word
    // holds 4 and m_word 2, so shifting by 11 gives 0x2000 and 0x1000.
    return cpu.t1_word | cpu.t0_word | cpu.irq_mask | (cpu.s_word << 11) | (cpu.m_word << 11) |
           ((cpu.x_word >> 4) & 0x10) | ((cpu.n_word >> 4) & 0x08) | (cpu.z_word == 0 ? 4u : 0u) |
           ((cpu.v_word >> 6) & 0x02) | ((cpu.c_word >> 8) & 0x01);
}

void cpu_set_sr(u32 value) {
    // The mask 0xa71f, unlike 0xf71f, also clears T0 (bit 14) and M (bit 12).
    const u32 w = value & cpu.sr_writable;
    cpu.irq_mask = w & 0x700;
    m68k::set_ccr(w);
    // stack_slot() is read before and after S and M change: A7 goes into the old mode's slot and
    // is then reloaded from the new one.
    cpu.stack_bank[m68k::stack_slot()] = cpu.addr_regs[7];
    cpu.t1_word = w & 0x8000;
    cpu.t0_word = w & 0x4000;
    cpu.s_word = (w >> 11) & 4;
    cpu.m_word = (w >> 11) & 2;
    cpu.addr_regs[7] = cpu.stack_bank[m68k::stack_slot()];
}
