// Shifts and rotates: ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR on a data
// register (count 1-8 from the opcode or 0-63 from a register) or on a memory
// word (one bit). Each operation is one struct whose apply<S>(v, count) takes
// the operand and a count of at least 1, stores the flag words and returns
// the result; plain shifts on wide host integers, no loops.
#include <cstdint>

#include "cpu/dispatch.h"
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

using u64 = uint64_t;

// Entry n has the top n bits of the operand width set, all ones from the width on.
template <Sz S> inline u32 top_bits(u32 n) {
    if constexpr (S == B) return top_bits_mask8[n];
    else if constexpr (S == W) return top_bits_mask16[n];
    else return top_bits_mask32[n];
}

// C (and X where the operation changes it) in bit 8, V in bit 7.
template <Sz S, bool SetsX> inline u32 shift_flags(u32 r, u32 carry, bool overflow) {
    cpu.n_word = top_to_bit7<S>(r);
    cpu.z_word = r;
    cpu.v_word = overflow ? 0x80 : 0;
    cpu.c_word = carry << 8;
    if constexpr (SetsX) cpu.x_word = cpu.c_word;
    return r;
}

// Right shifts: ASR fills from the top with the sign, LSR with zeros. Past the
// width every bit has left: the carry is then the fill bit.
template <bool Arithmetic> struct ShiftRight {
    static constexpr bool kThroughX = false;
    template <Sz S> static u32 apply(u32 v, u32 count) {
        const bool negative = Arithmetic && (v & kMsb<S>);
        const u32 r = u32(u64(v) >> count) | (negative ? top_bits<S>(count) : 0);
        const u32 carry = count <= u32(kBits<S>) ? (v >> (count - 1)) & 1 : u32(negative);
        return shift_flags<S, true>(r, carry, false);
    }
};

// Left shifts: past the width the result and the carry are 0. ASL's V says
// the sign changed at some step, i.e. the top count + 1 bits were not all
// equal; from the width on every bit leaves, so any non-zero operand
// overflows, which the table cannot say (its entries there are all ones).
template <bool Arithmetic> struct ShiftLeft {
    static constexpr bool kThroughX = false;
    template <Sz S> static u32 apply(u32 v, u32 count) {
        const u64 wide = u64(v) << count;
        bool overflow = false;
        if constexpr (Arithmetic) {
            if (count < u32(kBits<S>)) {
                const u32 top = v & top_bits<S>(count + 1);
                overflow = top != 0 && top != top_bits<S>(count + 1);
            } else {
                overflow = v != 0;
            }
        }
        return shift_flags<S, true>(low<S>(u32(wide)), u32(wide >> kBits<S>) & 1, overflow);
    }
};

// A right rotation by n is a left rotation by (bits - n) modulo the bits turned.
template <bool Left> inline u32 left_amount(u32 n, u32 bits) { return Left ? n : (bits - n) % bits; }

// C is the last bit carried round: bit 0 of the result for ROL, its top bit
// for ROR, also when the count is a multiple of the width. X stays.
template <bool Left> struct Rotate {
    static constexpr bool kThroughX = false;
    template <Sz S> static u32 apply(u32 v, u32 count) {
        constexpr u32 w = kBits<S>;
        const u32 n = left_amount<Left>(count & (w - 1), w);
        const u32 r = low<S>(v << n | v >> ((w - n) & (w - 1)));
        return shift_flags<S, false>(r, Left ? r & 1 : r >> (w - 1), false);
    }
};

// Rotations through X turn a quantity of width + 1 bits, X above the top bit;
// the bit that ends in the X position is the new X and C.
template <bool Left> struct RotateThroughX {
    static constexpr bool kThroughX = true;
    template <Sz S> static u32 apply(u32 v, u32 count) {
        constexpr u32 w = kBits<S>;
        const u32 n = left_amount<Left>(count % (w + 1), w + 1);
        const u64 q = u64(flag_x()) << w | v;
        const u64 r = (q << n | q >> (w + 1 - n)) & ((u64(1) << (w + 1)) - 1);
        return shift_flags<S, true>(low<S>(u32(r)), u32(r >> w) & 1, false);
    }
};

using Asr = ShiftRight<true>;
using Lsr = ShiftRight<false>;
using Asl = ShiftLeft<true>;
using Lsl = ShiftLeft<false>;
using Rol = Rotate<true>;
using Ror = Rotate<false>;
using Roxl = RotateThroughX<true>;
using Roxr = RotateThroughX<false>;

enum CountFrom { CountInOpcode, CountInRegister };

// The count is read before the destination is written (LSL.L D1,D1 shifts by
// D1's old value). Each bit of count costs 2 cycles, the full register count
// up to 63 included; a register count of 0 costs nothing and only sets the flags.
template <class Op, CountFrom From, Sz S> void shift_register() {
    u32 count;
    if constexpr (From == CountInOpcode) count = (((cpu.opcode >> 9) - 1) & 7) + 1;  // field 0 means 8
    else count = D(dst_reg()) & 63;
    u32& d = D(src_reg());
    const u32 v = low<S>(d);
    if (From == CountInRegister && count == 0) {
        set_logic_flags<S>(v);
        if constexpr (Op::kThroughX) cpu.c_word = cpu.x_word;
        return;
    }
    cycles_left -= i32(count << cpu.shift_count_shift);
    set_low<S>(d, Op::template apply<S>(v, count));
}

// One word, one bit: read once and written once at the same address.
template <class Op, Am M> void shift_memory() {
    const auto word = locate<M, W>(src_reg());
    word.write(Op::template apply<W>(word.read(), 1));
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_shift.inc"
