// Logical operations: AND, OR, EOR, NOT, ANDI, ORI and EORI. None of them
// touches X; all clear V and C and set N and Z from the result.
#include <functional>

#include "cpu/ea.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

using And = std::bit_and<u32>;
using Or = std::bit_or<u32>;
using Eor = std::bit_xor<u32>;
struct Not {
    u32 operator()(u32 d, u32) const { return ~d; }
};

// Where the second operand of a <ea>-destination form comes from.
enum Source { FromDn, FromImm, NoSource };

template <Source From, Sz S> inline u32 second_operand() {
    if constexpr (From == FromDn) return low<S>(D(dst_reg()));
    else if constexpr (From == FromImm) return fetch_imm<S>();  // before the ea's own extension words
    else return 0;
}

// AND <ea>,Dn and OR <ea>,Dn.
template <class Op, Am M, Sz S> void logic_ea_dn() {
    const u32 s = read_ea<M, S>(src_reg());
    u32& d = D(dst_reg());
    const u32 r = low<S>(Op{}(low<S>(d), s));
    set_low<S>(d, r);
    set_logic_flags<S>(r);
}

// AND/OR/EOR Dn,<ea>, ANDI/ORI/EORI #,<ea> and NOT <ea>: the destination is
// read once and written once at the same place.
template <class Op, Source From, Am M, Sz S> void logic_to_ea() {
    const u32 s = second_operand<From, S>();
    const auto dst = locate<M, S>(src_reg());
    const u32 r = low<S>(Op{}(dst.read(), s));
    dst.write(r);
    set_logic_flags<S>(r);
}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_logic.inc"
