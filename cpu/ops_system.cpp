// Status-register and system instructions: MOVE to and from SR and CCR,
// ANDI/EORI/ORI to CCR and SR, MOVE USP, STOP, RESET, and the exception rows.
#include <functional>

#include "cpu/ea.h"
#include "cpu/exceptions.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

using And = std::bit_and<u32>;
using Or = std::bit_or<u32>;
using Eor = std::bit_xor<u32>;

// ILLEGAL, line A and line F: the frame holds the instruction's own address.
template <unsigned Vector> void instruction_exception() { cpu_instruction_exception(Vector); }

// User mode traps before the instruction fetches or reads anything.
template <void (*Body)()> void privileged() {
    if (!cpu.s_word) {
        cpu_privilege_violation();
        return;
    }
    Body();
}

// Every SR write lets an interrupt above the new mask in before the next
// instruction, with that instruction's address in its frame.
inline void write_sr(u32 value) {
    cpu_set_sr(value);
    cpu_check_interrupts();
}

template <Am M> void move_from_sr() { write_ea<M, W>(src_reg(), cpu_get_sr()); }

template <Am M> void move_to_ccr() { set_ccr(read_ea<M, W>(src_reg())); }

template <Am M> void move_to_sr() { write_sr(read_ea<M, W>(src_reg())); }

// Only bits 0-4 of the result count, so the byte immediate needs no masking.
template <class Op> void logic_to_ccr() { set_ccr(Op{}(cpu_get_sr() & 0x1f, fetch16())); }

template <class Op> void logic_to_sr() { write_sr(Op{}(cpu_get_sr(), fetch16())); }

// With A7 as the register, the live supervisor stack pointer is the one moved.
void move_to_usp() { cpu.stack_bank[0] = A(src_reg()); }
void move_from_usp() { A(src_reg()) = cpu.stack_bank[0]; }

// Signals nothing to the board: only the time passes.
void reset_instruction() { cycles_left -= cpu.reset_instr_cycles; }

void stop() {
    const u32 sr = fetch16();
    cpu.stop_state |= 1;
    write_sr(sr);
    // Give up the slice: after the caller subtracts the base cycles the budget
    // is spent, also when an interrupt was taken above.
    const i32 base = base_cycles();
    if (cycles_left >= base) cycles_left = base;
    else cycles_left %= base;
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_system.inc"
