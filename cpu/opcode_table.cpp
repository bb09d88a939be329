// The opcode pattern table: all family rows, ordered by mask group.
#include <array>

#include "cpu/dispatch.h"
#include "cpu/handlers.h"

namespace {

// Later classes are never selected by this system; their columns repeat the 68000's.
#define OP(name, mask, match, c, body) {name, mask, match, {c, c, c, c, c}},
#define ROW(name, mask, match, c0, c1, c2, c3, c4) {name, mask, match, {c0, c1, c2, c3, c4}},
constexpr OpcodePattern kRows[] = {
#include "cpu/rows_all.inc"
};
#undef OP
#undef ROW

// The seven general rows first (masks 0xf000-0xfe00), then the grouped rows
// from fewer fixed bits to more, so that the most specific row wins a word.
constexpr u32 kGroupOrder[] = {0xf000, 0xf100, 0xf180, 0xf1c0, 0xfe00, 0xff00,
                               0xf1f8, 0xfff0, 0xf1ff, 0xfff8, 0xffff};
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

constexpr std::array<OpcodePattern, kRowCount + 1> ordered() {
    std::array<OpcodePattern, kRowCount + 1> out{};
    int k = 0;
    for (u32 mask : kGroupOrder)
        for (const OpcodePattern& row : kRows)
            if (row.mask == mask) out[k++] = row;
    return out;
}

constexpr bool every_mask_has_a_group() {
    for (const OpcodePattern& row : kRows) {
        bool found = false;
        for (u32 mask : kGroupOrder) found = found || row.mask == mask;
        if (!found) return false;
    }
    return true;
}
static_assert(every_mask_has_a_group(), "a row's mask is not one of the table's groups");

constexpr auto kOrdered = ordered();

}  // namespace

const OpcodePattern* const opcode_patterns = kOrdered.data();
const int opcode_pattern_count = kRowCount;
