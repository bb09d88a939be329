// Address, stack-frame and register moves: LEA, PEA, LINK, UNLK, CLR, EXG,
// EXT, SWAP, MOVEQ and MOVEP. None has a variable cycle charge; those that
// set flags clear V and C and leave X.
#include <utility>

#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

template <Am M> void lea() { A(dst_reg()) = ea_address<M, L>(src_reg()); }

// The address is formed from the registers before the push, so PEA (A7)
// pushes the old A7.
template <Am M> void pea() { push32(ea_address<M, L>(src_reg())); }

// The displacement is fetched after the push. For LINK A7 the register is read
// after A7 has dropped, so the pushed long is the decremented stack pointer.
void link() {
    const unsigned r = src_reg();
    A(7) -= 4;
    write32(A(7), A(r));
    A(r) = A(7);
    A(7) += sign_extend<W>(fetch16());
}

// For UNLK A7 the loaded long replaces the stepped A7.
void unlk() {
    const unsigned r = src_reg();
    const u32 frame = A(r);
    A(7) = frame + 4;
    A(r) = read32(frame);
}

// Write-only: no read of the destination.
template <Am M, Sz S> void clr() {
    write_ea<M, S>(src_reg(), 0);
    set_logic_flags<S>(0);
}

// Register-file bases: 0 for a data register, 8 for an address register.
template <unsigned XBase, unsigned YBase> void exg() {
    std::swap(cpu.regs[XBase + dst_reg()], cpu.regs[YBase + src_reg()]);
}

// EXT.W widens the low byte into the low word, EXT.L the low word into the register.
template <Sz S> void ext() {
    u32& d = D(src_reg());
    const u32 r = sign_extend<S == W ? B : W>(d);
    set_low<S>(d, r);
    set_logic_flags<S>(r);
}

void swap_halves() {
    u32& d = D(src_reg());
    d = d >> 16 | d << 16;
    set_logic_flags<L>(d);
}

void moveq() {
    const u32 v = sign_extend<B>(cpu.opcode);
    D(dst_reg()) = v;
    set_logic_flags<L>(v);
}

// MOVEP moves single bytes at every other address, most significant first.
template <Sz S> void movep_to_memory() {
    const u32 a = A(src_reg()) + sign_extend<W>(fetch16());
    const u32 v = D(dst_reg());
    for (u32 k = 0; k < u32(S); ++k) write8(a + 2 * k, (v >> (8 * (u32(S) - 1 - k))) & 0xff);
}

template <Sz S> void movep_to_register() {
    const u32 a = A(src_reg()) + sign_extend<W>(fetch16());
    u32 v = 0;
    for (u32 k = 0; k < u32(S); ++k) v = v << 8 | read8(a + 2 * k);
    set_low<S>(D(dst_reg()), v);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_regmove.inc"
