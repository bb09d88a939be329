// Operand access shared by every opcode handler: bus access with the address
// mask, extension-word fetches, the addressing modes as templates over mode and
// size, the flag-word rules and the condition tests.
//
// A family handler is a template over mode and size built from these pieces,
// for example
//     template <Am M, Sz S> void add_ea_dn() {
//         const u32 s = read_ea<M, S>(src_reg());
//         u32& d = cpu.data_regs[dst_reg()];
//         set_low<S>(d, add_flags<S>(s, low<S>(d)));
//     }
// and each pattern row names one instance of it (cpu/rows_*.inc).
#pragma once

#include "cpu/bus.h"
#include "cpu/cpu.h"

namespace m68k {

// ---- sizes -------------------------------------------------------------

enum class Sz : u32 { B = 1, W = 2, L = 4 };
using enum Sz;

template <Sz S> constexpr int kBits = 8 * int(S);
template <Sz S> constexpr u32 kMask = S == B ? 0xffu : S == W ? 0xffffu : 0xffffffffu;
template <Sz S> constexpr u32 kMsb = 1u << (kBits<S> - 1);

template <Sz S> constexpr u32 low(u32 v) { return v & kMask<S>; }
template <Sz S> constexpr u32 sign_extend(u32 v) {
    if constexpr (S == B) return u32(i32(int8_t(v)));
    else if constexpr (S == W) return u32(i32(int16_t(v)));
    else return v;
}
// Replaces the low bits of a register; the bits above the size stay.
template <Sz S> constexpr void set_low(u32& reg, u32 v) { reg = (reg & ~kMask<S>) | (v & kMask<S>); }
// The value moved so that the operand's top bit is bit 7 (the N flag word).
template <Sz S> constexpr u32 top_to_bit7(u32 r) {
    if constexpr (S == B) return r;
    else if constexpr (S == W) return r >> 8;
    else return r >> 24;
}

// ---- register fields ----------------------------------------------------

inline unsigned src_reg() { return cpu.opcode & 7; }
inline unsigned dst_reg() { return (cpu.opcode >> 9) & 7; }
inline u32& D(unsigned n) { return cpu.data_regs[n]; }
inline u32& A(unsigned n) { return cpu.addr_regs[n]; }

// The stack_bank slot of the current mode: 0 user, 4 supervisor, 6 master.
inline u32 stack_slot() { return cpu.s_word | ((cpu.s_word >> 1) & cpu.m_word); }

// ---- bus access ---------------------------------------------------------

inline u32 read8(u32 a) { return bus_read8(a & cpu.bus_mask); }
inline u32 read16(u32 a) { return bus_read16(a & cpu.bus_mask); }
inline u32 read32(u32 a) { return bus_read32(a & cpu.bus_mask); }
inline void write8(u32 a, u32 v) { bus_write8(a & cpu.bus_mask, v); }
inline void write16(u32 a, u32 v) { bus_write16(a & cpu.bus_mask, v); }
inline void write32(u32 a, u32 v) { bus_write32(a & cpu.bus_mask, v); }

// One bus call of the operand's size: a long is never split.
template <Sz S> inline u32 read_mem(u32 a) {
    if constexpr (S == B) return read8(a);
    else if constexpr (S == W) return read16(a);
    else return read32(a);
}
template <Sz S> inline void write_mem(u32 a, u32 v) {
    if constexpr (S == B) write8(a, v & 0xff);
    else if constexpr (S == W) write16(a, v & 0xffff);
    else write32(a, v);
}

inline u32 fetch16() {
    const u32 v = bus_read16(cpu.pc & cpu.bus_mask);
    cpu.pc += 2;
    return v;
}
inline u32 fetch32() {
    const u32 v = bus_read32(cpu.pc & cpu.bus_mask);
    cpu.pc += 4;
    return v;
}

// Stack traffic on the active A7.
inline void push32(u32 v) {
    A(7) -= 4;
    write32(A(7), v);
}
inline void push16(u32 v) {
    A(7) -= 2;
    write16(A(7), v);
}
inline u32 pop32() {
    const u32 v = read32(A(7));
    A(7) += 4;
    return v;
}
inline u32 pop16() {
    const u32 v = read16(A(7));
    A(7) += 2;
    return v;
}

// ---- addressing modes ---------------------------------------------------

enum class Am {
    Dn, An, Ind, PostInc, PreDec, Disp, Index, AbsW, AbsL, PcDisp, PcIndex, Imm,
    PostIncA7,  // byte (A7)+: steps by 2 to keep the stack word-aligned
    PreDecA7,   // byte -(A7)
};
using enum Am;

template <Am M> constexpr bool is_register = M == Dn || M == An;
template <Am M> constexpr bool is_memory = !is_register<M> && M != Imm;

// Index extension word: register from all sixteen, long when bit 11 is set,
// else its low word sign-extended; bits 8-10 (a scale on later models) ignored.
inline u32 indexed(u32 base, u32 ext) {
    const u32 r = cpu.regs[ext >> 12];
    const u32 index = (ext & 0x800) ? r : u32(i32(int16_t(r)));
    return base + u32(i32(int8_t(ext))) + index;
}

// Forms the address of a memory operand: fetches its extension words and
// applies the (An)+ / -(An) step. The A0-A6 byte forms step by 1; the dispatch
// sends A7 to the A7 forms, which step by 2.
template <Am M, Sz S> inline u32 ea_address(unsigned r) {
    if constexpr (M == Ind) return A(r);
    else if constexpr (M == PostInc) {
        const u32 a = A(r);
        A(r) = a + u32(S);
        return a;
    } else if constexpr (M == PreDec) return A(r) -= u32(S);
    else if constexpr (M == PostIncA7) {
        const u32 a = A(7);
        A(7) = a + (S == B ? 2 : u32(S));
        return a;
    } else if constexpr (M == PreDecA7) return A(7) -= (S == B ? 2 : u32(S));
    else if constexpr (M == Disp) {
        const u32 base = A(r);
        return base + sign_extend<W>(fetch16());
    } else if constexpr (M == Index) {
        const u32 base = A(r);
        return indexed(base, fetch16());
    } else if constexpr (M == AbsW) return sign_extend<W>(fetch16());
    else if constexpr (M == AbsL) return fetch32();
    else if constexpr (M == PcDisp) {
        const u32 base = cpu.pc;  // the extension word's own address
        return base + sign_extend<W>(fetch16());
    } else if constexpr (M == PcIndex) {
        const u32 base = cpu.pc;
        return indexed(base, fetch16());
    } else {
        static_assert(is_memory<M>, "not a memory mode");
        return 0;
    }
}

// An immediate of the size: bytes use the low 8 bits of a whole word.
template <Sz S> inline u32 fetch_imm() {
    if constexpr (S == L) return fetch32();
    else return fetch16() & kMask<S>;
}

// Reads a source operand (zero-extended to 32 bits).
template <Am M, Sz S> inline u32 read_ea(unsigned r) {
    if constexpr (M == Dn) return low<S>(D(r));
    else if constexpr (M == An) return low<S>(A(r));
    else if constexpr (M == Imm) return fetch_imm<S>();
    else return read_mem<S>(ea_address<M, S>(r));
}

// Writes a destination that is not read first (MOVE, CLR, Scc, MOVE from SR).
template <Am M, Sz S> inline void write_ea(unsigned r, u32 v) {
    if constexpr (M == Dn) set_low<S>(D(r), v);
    else write_mem<S>(ea_address<M, S>(r), v);
}

// A read-modify-write operand: located once, read once, written once at the
// same address.
template <Am M, Sz S> struct Operand {
    u32 addr;
    unsigned reg;
    u32 read() const {
        if constexpr (M == Dn) return low<S>(D(reg));
        else return read_mem<S>(addr);
    }
    void write(u32 v) const {
        if constexpr (M == Dn) set_low<S>(D(reg), v);
        else write_mem<S>(addr, v);
    }
};
template <Am M, Sz S> inline Operand<M, S> locate(unsigned r) {
    if constexpr (M == Dn) return {0, r};
    else return {ea_address<M, S>(r), r};
}

// ---- flag words -----------------------------------------------------------

// Logical, move and test results: N and Z from the result, V and C cleared, X kept.
template <Sz S> inline void set_logic_flags(u32 r) {
    r = low<S>(r);
    cpu.n_word = top_to_bit7<S>(r);
    cpu.z_word = r;
    cpu.v_word = 0;
    cpu.c_word = 0;
}

// d + s with the add flag words (X = C); returns the result truncated.
template <Sz S> inline u32 add_flags(u32 s, u32 d) {
    const u32 r = s + d;
    if constexpr (S == L) {
        cpu.x_word = cpu.c_word = ((s & d) | (~r & (s | d))) >> 23;
        cpu.v_word = ((s ^ r) & (d ^ r)) >> 24;
    } else {
        cpu.x_word = cpu.c_word = top_to_bit7<S>(r);
        cpu.v_word = top_to_bit7<S>((s ^ r) & (d ^ r));
    }
    cpu.n_word = top_to_bit7<S>(r);
    cpu.z_word = low<S>(r);
    return low<S>(r);
}

// The subtract flag words of d - s without X (compares); returns the raw result.
template <Sz S> inline u32 compare_flags(u32 s, u32 d) {
    const u32 r = d - s;
    if constexpr (S == L) {
        cpu.c_word = ((s & r) | (~d & (s | r))) >> 23;
        cpu.v_word = ((s ^ d) & (r ^ d)) >> 24;
    } else {
        cpu.c_word = top_to_bit7<S>(r);
        cpu.v_word = top_to_bit7<S>((s ^ d) & (r ^ d));
    }
    cpu.n_word = top_to_bit7<S>(r);
    cpu.z_word = low<S>(r);
    return r;
}

// d - s with the subtract flag words (X = C); returns the result truncated.
template <Sz S> inline u32 sub_flags(u32 s, u32 d) {
    const u32 r = compare_flags<S>(s, d);
    cpu.x_word = cpu.c_word;
    return low<S>(r);
}

inline bool flag_x() { return (cpu.x_word >> 8) & 1; }

// ---- conditions -----------------------------------------------------------

template <int C> inline bool condition() {
    const bool c = cpu.c_word & 0x100, v = cpu.v_word & 0x80, n = cpu.n_word & 0x80;
    const bool z = cpu.z_word == 0;
    const bool lt = (cpu.n_word ^ cpu.v_word) & 0x80;
    if constexpr (C == 0) return true;
    else if constexpr (C == 1) return false;
    else if constexpr (C == 2) return !c && !z;
    else if constexpr (C == 3) return c || z;
    else if constexpr (C == 4) return !c;
    else if constexpr (C == 5) return c;
    else if constexpr (C == 6) return !z;
    else if constexpr (C == 7) return z;
    else if constexpr (C == 8) return !v;
    else if constexpr (C == 9) return v;
    else if constexpr (C == 10) return !n;
    else if constexpr (C == 11) return n;
    else if constexpr (C == 12) return !lt;
    else if constexpr (C == 13) return lt;
    else if constexpr (C == 14) return !lt && !z;
    else return lt || z;
}

// Writes X, N, Z, V and C from bits 4-0 of a value (MOVE to CCR, RTR, ...).
inline void set_ccr(u32 w) {
    cpu.x_word = (w << 4) & 0x100;
    cpu.n_word = (w << 4) & 0x80;
    cpu.z_word = (w & 4) ? 0 : 1;
    cpu.v_word = (w << 6) & 0x80;
    cpu.c_word = (w << 8) & 0x100;
}

// ---- cycles -----------------------------------------------------------------

// The current class's base cycles of the opcode being executed.
inline i32 base_cycles() { return cpu.base_cycles_ptr[cpu.opcode & 0xffff]; }

// Remainder with the sign of the dividend: ends the slice once the caller
// subtracts the base cycles (idle loops, STOP).
inline void spend_rest_of_slice() {
    const i32 base = base_cycles();
    if (base != 0) cycles_left %= base;
}

}  // namespace m68k
