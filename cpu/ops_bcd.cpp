// Decimal arithmetic on packed two-digit bytes: ABCD, SBCD, NBCD.
//
// The architecture leaves N and V undefined after these; the values stored
// here (N = bit 7 of the result, V from the uncorrected low digit) are this
// core's own and are part of the saved flag words. Like ADDX they only ever
// clear Z, so a multi-byte decimal number leaves Z set only if all of it is 0.
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

enum Kind { Abcd, Sbcd };

inline void store_decimal_flags(u32 r, u32 lo0, bool carry) {
    cpu.x_word = cpu.c_word = carry ? 0x100 : 0;
    cpu.n_word = r;
    cpu.z_word |= r & 0xff;
    cpu.v_word = ~lo0 & r;
}

// d + s + X in decimal; returns the result byte.
inline u32 abcd(u32 s, u32 d) {
    const u32 lo0 = (s & 0x0f) + (d & 0x0f) + flag_x();
    const u32 lo = lo0 > 9 ? lo0 + 6 : lo0;
    u32 r = lo + (s & 0xf0) + (d & 0xf0);
    const bool carry = r > 0x99;
    if (carry) r -= 0xa0;
    store_decimal_flags(r, lo0, carry);
    return r & 0xff;
}

// d - s - X in decimal; a negative digit or result shows up as a large
// unsigned value, which the same "> 9" and "> 0x99" tests catch.
inline u32 sbcd(u32 s, u32 d) {
    const u32 lo0 = (d & 0x0f) - (s & 0x0f) - flag_x();
    const u32 lo = lo0 > 9 ? lo0 - 6 : lo0;
    u32 r = (d & 0xf0) - (s & 0xf0) + lo;
    const bool carry = r > 0x99;
    if (carry) r += 0xa0;
    r &= 0xff;
    store_decimal_flags(r, lo0, carry);
    return r;
}

template <Kind K> inline u32 decimal(u32 s, u32 d) { return K == Abcd ? abcd(s, d) : sbcd(s, d); }

// ABCD/SBCD Dy,Dx: low bytes only.
template <Kind K> void decimal_dn() {
    u32& dx = D(dst_reg());
    set_low<B>(dx, decimal<K>(low<B>(D(src_reg())), low<B>(dx)));
}

// ABCD/SBCD -(Ay),-(Ax): source first; with Ax = Ay the source is the higher byte.
template <Kind K, Am Src, Am Dst> void decimal_mem() {
    const u32 s = read8(ea_address<Src, B>(src_reg()));
    const u32 a = ea_address<Dst, B>(dst_reg());
    write8(a, decimal<K>(s, read8(a)));
}

// NBCD: 0 - d - X in decimal. When d + X is 0 modulo 256 the result counts as
// zero and nothing is written back, not even to memory that was read.
template <Am M> void nbcd() {
    const auto op = locate<M, B>(src_reg());
    const u32 r = (0x9a - op.read() - flag_x()) & 0xff;
    if (r == 0x9a) {
        cpu.v_word = cpu.c_word = cpu.x_word = 0;
        cpu.n_word = r;
        return;
    }
    u32 r2 = r;
    cpu.v_word = 0;
    if ((r & 0x0f) == 0x0a) {
        r2 = ((r & 0xf0) + 0x10) & 0xff;
        cpu.v_word = ~r & r2;
    }
    op.write(r2);
    cpu.z_word |= r2;
    cpu.c_word = cpu.x_word = 0x100;
    cpu.n_word = r2;
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_bcd.inc"
