// Single-bit operations BTST, BCHG, BCLR, BSET (bit number in a data register
// or in an extension word) and the read-modify-write TAS.
//
// A data-register operand is 32 bits wide and takes the bit number modulo 32;
// any other operand is one byte and takes it modulo 8. Only Z changes.
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

enum Kind { Tst, Chg, Clr, Set };

template <Kind K> constexpr u32 apply(u32 operand, u32 mask) {
    if constexpr (K == Chg) return operand ^ mask;
    else if constexpr (K == Clr) return operand & ~mask;
    else return operand | mask;
}

// Number is Dn (the register of opcode bits 11-9) or Imm (a leading extension
// word, fetched before any of the destination's).
template <Kind K, Am Number, Am M> void bit_op() {
    const u32 number = Number == Dn ? D(dst_reg()) : fetch16();
    if constexpr (M == Dn) {
        u32& dn = D(src_reg());
        const u32 mask = 1u << (number & 31);
        cpu.z_word = dn & mask;
        if constexpr (K != Tst) dn = apply<K>(dn, mask);
    } else if constexpr (M == Imm) {
        // BTST Dn,#data: tests the low byte of the immediate word.
        cpu.z_word = fetch16() & (1u << (number & 7));
    } else {
        const u32 mask = 1u << (number & 7);
        const u32 a = ea_address<M, B>(src_reg());
        const u32 operand = read8(a);
        cpu.z_word = operand & mask;
        // Written back even when the bit already had its new value.
        if constexpr (K != Tst) write8(a, apply<K>(operand, mask));
    }
}

template <Am M> void tas() {
    const auto op = locate<M, B>(src_reg());
    const u32 b = op.read();
    cpu.v_word = 0;
    cpu.c_word = 0;
    // For a register N comes from the whole old value; bit 7 is b's either way.
    cpu.n_word = M == Dn ? D(op.reg) : b;
    cpu.z_word = b;
    op.write(b | 0x80);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_bits.inc"
