// MOVEM: register lists to and from memory. The mask word always comes
// before the mode's extension words; no flag changes.
#include <bit>

#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

template <Sz S> inline void charge_per_register(u32 mask) {
    const i32 shift = S == W ? cpu.movem_w_shift : cpu.movem_l_shift;
    cycles_left -= std::popcount(mask) << shift;
}

// Stores D0-D7 then A0-A7 at ascending addresses. To -(An) the mask runs the
// other way (bit 0 = A7) and the list is written downwards from An, highest
// register first; a long goes out as two words, low word first. Registers are
// read as they are moved and An is written back last, so a listed An stores
// its value from before the instruction.
template <Am M, Sz S> void movem_to_memory() {
    const u32 mask = fetch16();
    if constexpr (M == PreDec) {
        u32 a = A(src_reg());
        for (u32 m = mask; m; m &= m - 1) {
            const u32 v = cpu.regs[15 - std::countr_zero(m)];
            if constexpr (S == L) {
                write16(a - 2, v & 0xffff);
                write16(a - 4, v >> 16);
            } else {
                write16(a - 2, v);
            }
            a -= u32(S);
        }
        A(src_reg()) = a;
    } else {
        u32 a = ea_address<M, S>(src_reg());
        for (u32 m = mask; m; m &= m - 1) {
            write_mem<S>(a, cpu.regs[std::countr_zero(m)]);
            a += u32(S);
        }
    }
    charge_per_register<S>(mask);
}

// Loads D0-D7 then A0-A7 from ascending addresses; words are sign-extended
// into the whole register. For (An)+ the final address replaces An, also
// when An was in the list.
template <Am M, Sz S> void movem_to_registers() {
    const u32 mask = fetch16();
    u32 a = ea_address<M == PostInc ? Ind : M, S>(src_reg());
    for (u32 m = mask; m; m &= m - 1) {
        cpu.regs[std::countr_zero(m)] = sign_extend<S>(read_mem<S>(a));
        a += u32(S);
    }
    if constexpr (M == PostInc) A(src_reg()) = a;
    charge_per_register<S>(mask);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_movem.inc"
