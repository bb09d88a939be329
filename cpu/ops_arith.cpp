// ADD, ADDA, ADDI, ADDQ, SUB, SUBA, SUBI and SUBQ: one template per operand
// shape, each over add or subtract, mode and size.
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

enum class Op { Add, Sub };
using enum Op;

// d + s or d - s with the flag words of that operation (X = C).
template <Op O, Sz S> inline u32 alu(u32 s, u32 d) {
    if constexpr (O == Add) return add_flags<S>(s, d);
    else return sub_flags<S>(s, d);
}

// Address-register arithmetic: all 32 bits, no flag word touched.
template <Op O> inline void alu_an(u32& a, u32 s) { a = O == Add ? a + s : a - s; }

// A memory or data-register destination: located once, read once, written once.
template <Op O, Am M, Sz S> inline void alu_to_ea(u32 s) {
    const Operand<M, S> d = locate<M, S>(src_reg());
    d.write(alu<O, S>(s, d.read()));
}

// ADD, SUB <ea>,Dn
template <Op O, Am M, Sz S> void ea_to_dn() {
    const u32 s = read_ea<M, S>(src_reg());
    u32& d = D(dst_reg());
    set_low<S>(d, alu<O, S>(s, low<S>(d)));
}

// ADD, SUB Dn,<ea>
template <Op O, Am M, Sz S> void dn_to_ea() { alu_to_ea<O, M, S>(low<S>(D(dst_reg()))); }

// ADDA, SUBA: the word source is sign-extended; a source (An)+ or -(An) on the
// destination register has stepped it before it is added to.
template <Op O, Am M, Sz S> void ea_to_an() {
    const u32 s = sign_extend<S>(read_ea<M, S>(src_reg()));
    alu_an<O>(A(dst_reg()), s);
}

// ADDI, SUBI: the immediate comes before the destination's extension words.
template <Op O, Am M, Sz S> void imm_to_ea() { alu_to_ea<O, M, S>(fetch_imm<S>()); }

// ADDQ, SUBQ: quick data 1-8 (field 0 means 8); to An in both sizes over all
// 32 bits without flags.
template <Op O, Am M, Sz S> void quick_to_ea() {
    const u32 q = ((dst_reg() - 1) & 7) + 1;
    if constexpr (M == An) alu_an<O>(A(src_reg()), q);
    else alu_to_ea<O, M, S>(q);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_arith.inc"
