// Program flow instructions and Scc: branches, calls, returns, DBcc, traps, NOP.
#include "cpu/ea.h"
#include "cpu/exceptions.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

void nothing() {}

// A processor waiting in a branch or jump to itself gives up the rest of its
// slice at once instead of spinning through the budget.
inline void idle_if_branch_to_itself() {
    if (cpu.pc == cpu.instr_addr) spend_rest_of_slice();
}

// Byte form: the displacement is the opcode's low byte. Word form: the
// displacement word, relative to its own address.
template <Sz S> inline u32 branch_target() {
    if constexpr (S == B) return cpu.pc + sign_extend<B>(cpu.opcode);
    else {
        const u32 base = cpu.pc;
        return base + sign_extend<W>(fetch16());
    }
}

// BRA (c = 0), BSR (c = 1) and Bcc; the rows whose displacement byte is 0xFF
// share the byte handler of their condition (a displacement of -1).
template <int C, Sz S> void branch() {
    if constexpr (C == 1) {
        const u32 target = branch_target<S>();  // the word form's return address is past its displacement
        push32(cpu.pc);
        cpu.pc = target;
    } else if (condition<C>()) {
        cpu.pc = branch_target<S>();
        if constexpr (C == 0) idle_if_branch_to_itself();
    } else if constexpr (S == B) {
        cycles_left -= cpu.adj_bcc_b_not_taken;
    } else {
        cpu.pc += 2;
        cycles_left -= cpu.adj_bcc_w_not_taken;
    }
}

template <int C> void dbcc() {
    if (condition<C>()) {
        cpu.pc += 2;
        return;
    }
    u32& counter = D(src_reg());
    set_low<W>(counter, counter - 1);
    if (low<W>(counter) != 0xffff) {
        cpu.pc = branch_target<W>();
        cycles_left -= cpu.adj_dbcc_loop;
    } else {
        cpu.pc += 2;
        cycles_left -= cpu.adj_dbcc_expired;
    }
}

// Control addressing modes: the size only matters to (An)+ and -(An), which
// JMP and JSR do not have.
template <Am M> inline u32 control_address() { return ea_address<M, L>(src_reg()); }

template <Am M> void jmp_ea() {
    cpu.pc = control_address<M>();
    idle_if_branch_to_itself();
}

// The target is formed from the registers as they were before the push.
template <Am M> void jsr_ea() {
    const u32 target = control_address<M>();
    push32(cpu.pc);
    cpu.pc = target;
}

void rts() { cpu.pc = pop32(); }

void rtr() {
    set_ccr(pop16());
    cpu.pc = pop32();
}

// Only the six-byte 68000 frame is popped; an interrupt above the restored
// mask is taken at once, with the popped pc in its frame.
void rte() {
    if (!cpu.s_word) {
        cpu_privilege_violation();
        return;
    }
    const u32 sr = pop16();
    cpu.pc = pop32();
    cpu_set_sr(sr);
    cpu_check_interrupts();
}

void trap() { cpu_raise_exception(32 + (cpu.opcode & 15)); }

void trapv() {
    if (cpu.v_word & 0x80) cpu_raise_exception(7);
}

// The destination is written without being read first.
template <int C, Am M> void scc() {
    const bool holds = condition<C>();
    write_ea<M, B>(src_reg(), holds ? 0xff : 0x00);
    if constexpr (M == Dn && C >= 2)
        if (holds) cycles_left -= cpu.adj_scc_dn_true;
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_flow.inc"
