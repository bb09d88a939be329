// Multiply, divide and bound check: MULU, MULS, DIVU, DIVS and CHK, each with
// a word source operand and a data register Dn (opcode bits 11-9).
//
// The multiplies charge extra cycles by the source word's bit pattern, as the
// chip's shift-and-add does; the divides always cost their row's base cycles.
// DIVU/DIVS by zero and an out-of-range CHK trap with the next instruction's
// address in the frame, at the flat cost of their exception.
#include <bit>

#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

constexpr unsigned kDivideByZero = 5;
constexpr unsigned kChk = 6;

// Two cycles per 1 bit of the source.
constexpr i32 mulu_extra(u32 s) { return 2 * std::popcount(s); }

// Two cycles per change between neighbouring bits of the sign-extended source,
// walking from bit 0 (bit -1 counting as 0) up to its highest set bit. Over all
// sixteen bits of the word that walk counts one change too many for a positive
// source: the fall from its top 1 to the 0 above it.
constexpr i32 muls_extra(u32 word) {
    const u32 changes = std::popcount((word ^ (word << 1)) & 0xffff);
    const u32 positive = word != 0 && (word & 0x8000) == 0;
    return 2 * i32(changes - positive);
}
static_assert(muls_extra(0x0000) == 0 && muls_extra(0x0001) == 2 && muls_extra(0x7fff) == 2);
static_assert(muls_extra(0x8000) == 2 && muls_extra(0xff00) == 2 && muls_extra(0xffff) == 2);
static_assert(muls_extra(0x0f0f) == 6 && muls_extra(0x1234) == 14);
static_assert(muls_extra(0x5555) == 30 && muls_extra(0xaaaa) == 30);

inline void store_product(u32& dn, u32 r) {
    dn = r;
    cpu.z_word = r;
    cpu.n_word = r >> 24;
    cpu.v_word = 0;
    cpu.c_word = 0;
}

template <Am M> void mulu() {
    const u32 s = read_ea<M, W>(src_reg());
    cycles_left -= mulu_extra(s);
    u32& dn = D(dst_reg());
    store_product(dn, s * low<W>(dn));
}

template <Am M> void muls() {
    const u32 s = read_ea<M, W>(src_reg());
    cycles_left -= muls_extra(s);
    u32& dn = D(dst_reg());
    store_product(dn, u32(i32(sign_extend<W>(s)) * i32(sign_extend<W>(dn))));
}

// A quotient that does not fit 16 bits sets V and leaves everything else,
// C included, as it was.
inline void divide_overflow() { cpu.v_word = 0x80; }

// `quotient` is the 16-bit quotient extended to 32 bits (zero-extended for
// DIVU, sign-extended for DIVS); N is its bit 15.
inline void store_quotient(u32& dn, u32 quotient, u32 remainder) {
    dn = (remainder << 16) | (quotient & 0xffff);
    cpu.z_word = quotient;
    cpu.n_word = u32(i32(quotient) >> 8);
    cpu.v_word = 0;
    cpu.c_word = 0;
}

template <Am M> void divu() {
    const u32 d = read_ea<M, W>(src_reg());
    if (d == 0) return cpu_raise_exception(kDivideByZero);
    u32& dn = D(dst_reg());
    const u32 q = dn / d;
    if (q > 0xffff) return divide_overflow();
    store_quotient(dn, q, dn % d);
}

template <Am M> void divs() {
    const i32 d = i32(sign_extend<W>(read_ea<M, W>(src_reg())));
    if (d == 0) return cpu_raise_exception(kDivideByZero);
    u32& dn = D(dst_reg());
    if (dn == 0x80000000u) {
        // The one quotient whose 32-bit division would itself overflow: by -1
        // it counts as 0; by anything else it cannot fit 16 bits.
        if (d != -1) return divide_overflow();
        dn = 0;
        cpu.n_word = cpu.z_word = cpu.v_word = cpu.c_word = 0;
        return;
    }
    const i32 q = i32(dn) / d;  // truncates toward zero; the remainder takes the dividend's sign
    const i32 m = i32(dn) - q * d;
    if (q != i32(int16_t(q))) return divide_overflow();
    store_quotient(dn, u32(q), u32(m));
}

template <Am M> void chk() {
    const i32 bound = i32(sign_extend<W>(read_ea<M, W>(src_reg())));
    const i32 x = i32(sign_extend<W>(D(dst_reg())));
    cpu.v_word = 0;
    cpu.c_word = 0;
    cpu.z_word = low<W>(u32(x));
    if (x >= 0 && x <= bound) return;
    cpu.n_word = x < 0 ? 0x80 : 0;
    cpu_raise_exception(kChk);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_muldiv.inc"
