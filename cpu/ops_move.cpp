// MOVE and MOVEA: source read before any destination extension word, then the
// destination written; MOVE sets N and Z from the value and clears V and C.
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

// A long pushed through -(An) reaches the bus as two words, the low word (at
// the higher address) first, as the chip's own write order has it.
template <Am M, Sz S> inline void move_write(unsigned r, u32 v) {
    if constexpr (M == PreDec && S == L) {
        const u32 a = A(r) -= 4;
        write16(a + 2, v & 0xffff);
        write16(a, v >> 16);
    } else {
        write_ea<M, S>(r, v);
    }
}

template <Am Src, Am Dst, Sz S> void move_ea_ea() {
    const u32 v = read_ea<Src, S>(src_reg());
    move_write<Dst, S>(dst_reg(), v);
    set_logic_flags<S>(v);
}

// MOVEA: the word form sign-extends; no flag changes.
template <Am Src, Sz S> void movea_ea_an() { A(dst_reg()) = sign_extend<S>(read_ea<Src, S>(src_reg())); }

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_move.inc"
