// CMP, CMPA, CMPI, CMPM and TST: flags only, no result written and X kept.
#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

// The register compared against is read after the operand's (An)+ or -(An)
// step, so CMPA.L (A3)+,A3 compares with the stepped A3.
template <Am M, Sz S> void cmp_ea_dn() {
    const u32 s = read_ea<M, S>(src_reg());
    compare_flags<S>(s, low<S>(D(dst_reg())));
}

// The word source is sign-extended and all 32 bits of An compared.
template <Am M, Sz S> void cmpa_ea_an() {
    const u32 s = sign_extend<S>(read_ea<M, S>(src_reg()));
    compare_flags<L>(s, A(dst_reg()));
}

// The immediate comes before the operand's extension words.
template <Am M, Sz S> void cmpi_imm_ea() {
    const u32 s = fetch_imm<S>();
    compare_flags<S>(s, read_ea<M, S>(src_reg()));
}

// (Ay)+ is read first, then (Ax)+ from the register as the first step left it.
template <Am Src, Am Dst, Sz S> void cmpm() {
    const u32 s = read_mem<S>(ea_address<Src, S>(src_reg()));
    const u32 d = read_mem<S>(ea_address<Dst, S>(dst_reg()));
    compare_flags<S>(s, d);
}

template <Am M, Sz S> void tst_ea() { set_logic_flags<S>(read_ea<M, S>(src_reg())); }

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_compare.inc"
