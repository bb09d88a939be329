// Building the 65,536-entry dispatch and cycle tables from the pattern rows.
#include "cpu/dispatch.h"

#include "cpu/handlers.h"

OpHandler opcode_dispatch[65536];
u8 opcode_cycles[5][65536];

namespace {

struct Run {
    int first, last;
    u8 cycles;
};

template <size_t N>
constexpr std::array<u8, 256> expand(const Run (&runs)[N]) {
    std::array<u8, 256> t{};
    for (const Run& r : runs)
        for (int v = r.first; v <= r.last; ++v) t[v] = r.cycles;
    return t;
}

constexpr Run kClass0[] = {{0, 0, 40},   {1, 1, 4},    {2, 3, 50},   {4, 4, 34},   {5, 5, 38},
                           {6, 6, 40},   {7, 11, 34},  {12, 14, 4},  {15, 15, 44}, {16, 23, 4},
                           {24, 31, 44}, {32, 47, 34}, {48, 255, 4}};
constexpr Run kClass1[] = {{0, 0, 40},   {1, 1, 4},    {2, 3, 126},  {4, 4, 38},   {5, 6, 44},
                           {7, 7, 34},   {8, 9, 38},   {10, 14, 4},  {15, 15, 44}, {16, 23, 4},
                           {24, 31, 46}, {32, 47, 38}, {48, 255, 4}};
constexpr Run kClass2[] = {{0, 1, 4},    {2, 3, 50},   {4, 4, 20},   {5, 5, 38},   {6, 6, 40},
                           {7, 7, 20},   {8, 8, 34},   {9, 9, 25},   {10, 11, 20}, {12, 14, 4},
                           {15, 15, 30}, {16, 23, 4},  {24, 31, 30}, {32, 47, 20}, {48, 255, 4}};

constexpr auto kExc0 = expand(kClass0);
constexpr auto kExc1 = expand(kClass1);
constexpr auto kExc2 = expand(kClass2);

template <typename T, int Bits>
constexpr std::array<T, 65> top_bits() {
    std::array<T, 65> t{};
    for (int n = 0; n <= 64; ++n) {
        uint64_t ones = (uint64_t(1) << Bits) - 1;
        // Keeps the top n of Bits bits, computed in 64 bits so that shifting by 32 stays defined;
        // for Bits 8 and n 3 it gives 0xff & ~0x1f = 0xe0, and n 0 gives 0.
        t[n] = n >= Bits ? T(ones) : T(ones & ~((uint64_t(1) << (Bits - n)) - 1));
    }
    return t;
}
constexpr auto kTop32 = top_bits<u32, 32>();
constexpr auto kTop16 = top_bits<u16, 16>();
constexpr auto kTop8 = top_bits<u8, 8>();

// The bits a grouped row leaves free, enumerated as the build needs them.
u32 free_bits(u32 mask) { return ~mask & 0xffff; }

void assign(const OpcodePattern& row, u32 word) {
    // Overwrites whatever an earlier row set for this word, so among overlapping rows the last one
    // wins.
    opcode_dispatch[word] = row.handler;
    for (int k = 0; k < 5; ++k) opcode_cycles[k][word] = row.base_cycles[k];
}

}  // namespace

// The last three classes (68020, 68030, 68040 in the header's order) share the third table.
const std::array<std::array<u8, 256>, 5> exception_cycles = {kExc0, kExc1, kExc2, kExc2, kExc2};

const std::array<u32, 65> top_bits_mask32 = kTop32;
const std::array<u16, 65> top_bits_mask16 = kTop16;
const std::array<u8, 65> top_bits_mask8 = kTop8;

void cpu_build_dispatch(void) {
    // Words that no row matches keep op_illegal and 0 cycles in every class.
    for (auto& h : opcode_dispatch) h = op_illegal;
    for (auto& table : opcode_cycles)
        for (auto& c : table) c = 0;

    int i = 0;
    // General rows: matched against every word, in table order.
    for (; opcode_patterns[i].handler && opcode_patterns[i].mask != 0xff00; ++i) {
        const OpcodePattern& row = opcode_patterns[i];
        for (u32 w = 0; w < 65536; ++w)
            if ((w & row.mask) == row.match) assign(row, w);
    }
    // Grouped rows: enumerate only the free bits (submask walk).
    for (; opcode_patterns[i].handler; ++i) {
        const OpcodePattern& row = opcode_patterns[i];
        const u32 free = free_bits(row.mask);
        u32 f = 0;
        do {
            assign(row, row.match | f);
            // Steps f to the next larger submask of free and wraps to 0 after free itself; for
            // free 0b101 it visits 0, 1, 4, 5, so each matching word is assigned once.
            f = (f - free) & free;
        } while (f != 0);
    }
}
