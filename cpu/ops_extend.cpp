// Extended add and subtract (ADDX, SUBX) and negation (NEG, NEGX).
//
// ADDX, SUBX and NEGX take part in multi-precision arithmetic: they add in the
// extend bit and only ever clear Z, so a chain of them over a number of words
// leaves Z set only when every word of the result was 0.
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

enum Kind { Add, Sub, Neg, NegX };

// d + s + x (Add) or d - s - x (the others) with the add or subtract flag
// words. X in and the old Z are read before any flag word is stored. Returns
// the raw result; the caller stores its low bits.
template <Kind K, Sz S> inline u32 arith(u32 s, u32 d) {
    const u32 x = K == Neg ? 0 : flag_x();
    const u32 old_z = cpu.z_word;
    u32 r, carry, overflow;
    if constexpr (K == Add) {
        r = d + s + x;
        carry = (s & d) | (~r & (s | d));
        overflow = (s ^ r) & (d ^ r);
    } else {
        r = d - s - x;
        carry = (s & r) | (~d & (s | r));
        overflow = (s ^ d) & (r ^ d);
    }
    // Byte and word carries are bit 8 of the untruncated result itself; the
    // long carry has no bit 32 to live in and comes from the carry term.
    if constexpr (S == L) cpu.x_word = cpu.c_word = carry >> 23;
    else cpu.x_word = cpu.c_word = top_to_bit7<S>(r);
    cpu.v_word = top_to_bit7<S>(overflow);
    cpu.n_word = top_to_bit7<S>(r);
    cpu.z_word = K == Neg ? low<S>(r) : (old_z | low<S>(r));
    return r;
}

// ADDX/SUBX Dy,Dx.
template <Kind K, Sz S> void extended_dn() {
    u32& dx = D(dst_reg());
    set_low<S>(dx, arith<K, S>(low<S>(D(src_reg())), low<S>(dx)));
}

// ADDX/SUBX -(Ay),-(Ax): source first; with Ax = Ay the register steps twice.
template <Kind K, Am Src, Am Dst, Sz S> void extended_mem() {
    const u32 s = read_mem<S>(ea_address<Src, S>(src_reg()));
    const u32 a = ea_address<Dst, S>(dst_reg());
    write_mem<S>(a, arith<K, S>(s, read_mem<S>(a)));
}

// NEG and NEGX: 0 - s (- x).
template <Kind K, Am M, Sz S> void negate() {
    const auto op = locate<M, S>(src_reg());
    const u32 s = op.read();
    const u32 r = arith<K, S>(s, 0);
    // On a data register the overflow AND takes the whole register, not just
    // the operand: bit 7 comes out the same, the stored word keeps the rest.
    if constexpr (M == Dn && S != L) cpu.v_word = top_to_bit7<S>(D(op.reg) & r);
    op.write(r);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_extend.inc"
