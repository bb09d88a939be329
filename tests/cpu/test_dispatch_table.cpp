// The opcode pattern table and the dispatch and cycle tables built from it:
// row groups and counts, how the 65,536 words come out for the 68000, and the
// rows of later models, which the 68000 serves with its exception handlers.
#include <map>
#include <set>
#include <utility>

#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

constexpr int kRowsOfTheWholeTable = 1967;

// Every word a row covers: the row's match with each combination of its free bits.
template <typename F> void for_each_word(const OpcodePattern& row, F f) {
    const uint32_t free = ~row.mask & 0xffff;
    uint32_t bits = 0;
    do {
        f(row.match | bits);
        bits = (bits - free) & free;
    } while (bits != 0);
}

// Index of the row that wins each word (-1: none), by the builder's rules.
std::vector<int> winning_rows() {
    std::vector<int> owner(65536, -1);
    for (int i = 0; i < opcode_pattern_count; ++i) for_each_word(opcode_patterns[i], [&](uint32_t w) { owner[w] = i; });
    return owner;
}

class DispatchTable : public CpuFixture {
protected:
    static bool complete() { return opcode_pattern_count >= kRowsOfTheWholeTable; }
    static const u8* cycles68000() { return opcode_cycles[0]; }
};

// ---- what holds already, whatever families have landed ------------------

TEST_F(DispatchTable, RowsStandInMaskGroupsWithDistinctMatches) {
    const u32 order[] = {0xf000, 0xf100, 0xf180, 0xf1c0, 0xfe00, 0xff00, 0xf1f8, 0xfff0, 0xf1ff, 0xfff8, 0xffff};
    int group = 0;
    std::set<std::pair<u32, u32>> seen;
    for (int i = 0; i < opcode_pattern_count; ++i) {
        const OpcodePattern& row = opcode_patterns[i];
        while (group < 11 && order[group] != row.mask) ++group;
        ASSERT_LT(group, 11) << "row " << i << " with mask " << std::hex << row.mask << " is out of group order";
        EXPECT_EQ(row.match & ~row.mask, 0u) << "row " << i;
        EXPECT_TRUE(seen.insert({row.mask, row.match}).second)
            << "two rows with mask " << std::hex << row.mask << " and match " << row.match;
        EXPECT_NE(row.handler, nullptr);
    }
    const OpcodePattern& end = opcode_patterns[opcode_pattern_count];
    EXPECT_EQ(end.handler, nullptr);
    EXPECT_EQ(end.mask | end.match, 0u);
    EXPECT_EQ(opcode_patterns[0].handler, op_linea);
    EXPECT_EQ(opcode_patterns[0].match, 0xa000u);
    EXPECT_EQ(opcode_patterns[1].handler, op_linef);
    EXPECT_EQ(opcode_patterns[1].match, 0xf000u);
}

TEST_F(DispatchTable, BuiltTablesFollowTheMostSpecificRow) {
    const std::vector<int> owner = winning_rows();
    for (uint32_t w = 0; w < 65536; ++w) {
        const int i = owner[w];
        const OpHandler want = i < 0 ? op_illegal : opcode_patterns[i].handler;
        ASSERT_EQ(opcode_dispatch[w], want) << std::hex << w;
        for (int k = 0; k < 5; ++k) ASSERT_EQ(opcode_cycles[k][w], i < 0 ? 0 : opcode_patterns[i].base_cycles[k]);
    }
}

TEST_F(DispatchTable, LaterModelRowsAreExceptionRowsWithoutCycles) {
    int illegal_rows = 0, linef_rows = 0;
    std::set<uint32_t> illegal_words, linef_words;
    for (int i = 0; i < opcode_pattern_count; ++i) {
        const OpcodePattern& row = opcode_patterns[i];
        if (row.base_cycles[0] != 0) continue;
        if (row.handler == op_illegal) {
            ++illegal_rows;
            for_each_word(row, [&](uint32_t w) { illegal_words.insert(w); });
        } else if (row.handler == op_linef) {
            ++linef_rows;
            for_each_word(row, [&](uint32_t w) { linef_words.insert(w); });
        }
    }
    EXPECT_EQ(illegal_rows, 256);
    EXPECT_EQ(linef_rows, 10);
    EXPECT_EQ(illegal_words.size(), 1604u);
    EXPECT_EQ(linef_words.size(), 2561u);
}

TEST_F(DispatchTable, LineAAndLineF) {
    for (uint32_t w = 0xa000; w <= 0xafff; ++w) {
        ASSERT_EQ(opcode_dispatch[w], op_linea) << std::hex << w;
        ASSERT_EQ(cycles68000()[w], 4) << std::hex << w;
    }
    // Line F keeps 4 base cycles except where a later model's row lies over it.
    const std::pair<uint32_t, uint32_t> later[] = {{0xf000, 0xf4ff}, {0xf518, 0xf518}, {0xf600, 0xf6ff},
                                                   {0xf800, 0xf8ff}, {0xfa00, 0xfaff}, {0xfc00, 0xfcff},
                                                   {0xfe00, 0xfeff}};
    int fours = 0, zeros = 0;
    for (uint32_t w = 0xf000; w <= 0xffff; ++w) {
        ASSERT_EQ(opcode_dispatch[w], op_linef) << std::hex << w;
        bool in_later = false;
        for (auto [first, last] : later) in_later = in_later || (w >= first && w <= last);
        EXPECT_EQ(cycles68000()[w], in_later ? 0 : 4) << std::hex << w;
        (cycles68000()[w] == 4 ? fours : zeros) += 1;
    }
    EXPECT_EQ(fours, 1535);
    EXPECT_EQ(zeros, 2561);
    for (uint32_t w : {0xf000u, 0xf3ffu, 0xf4ffu, 0xf518u, 0xf620u, 0xfeffu}) EXPECT_EQ(cycles68000()[w], 0) << w;
    for (uint32_t w : {0xf500u, 0xf517u, 0xf700u, 0xffffu}) EXPECT_EQ(cycles68000()[w], 4) << w;
}

// Illegal words, line F words of either kind, later-model words: the frame
// holds the word's own address and the whole costs 34 cycles, whatever the
// table's base cycles; no operand word is consumed.
TEST_F(DispatchTable, ExceptionWordsCostTheirVectorsCycles) {
    struct Case {
        uint16_t word;
        uint32_t vector;
    };
    const Case cases[] = {
        {0x4afc, 4},  // ILLEGAL, base cycles 4
        {0x4afd, 4},  // no row
        {0x4afb, 4},  // no row
        {0x4e7a, 4},  // MOVEC
        {0x50fa, 4},  // TRAPT.W: its operand word is not fetched
        {0x4c00, 4},  // MULU.L
        {0xe8c0, 4},  // BFTST
        {0xf620, 11},  // MOVE16
        {0xf518, 11},  // PFLUSHA
        {0xf200, 11},  // floating point
        {0xf700, 11},  // plain line F, base cycles 4
        {0xa123, 10},
    };
    for (const Case& c : cases) {
        SetUp();
        program({c.word, 0x1234, 0x5678}, 0x2000);
        flat_bus::log.clear();
        EXPECT_EQ(step(), 34) << std::hex << c.word;
        const std::vector<BusAccess> want = {{'r', 16, 0x2000, c.word},
                                             {'w', 32, 0x7ffc, 0x2000},
                                             {'w', 16, 0x7ffa, 0x2700},
                                             {'r', 32, 4 * c.vector, 0x100 + 4 * c.vector}};
        EXPECT_EQ(flat_bus::log, want) << std::hex << c.word;
        EXPECT_EQ(cpu.pc, 0x100 + 4 * c.vector) << std::hex << c.word;
    }
}

// ---- what holds once every family's rows are in ---------------------------

TEST_F(DispatchTable, WholeTableCountsAndResults) {
    if (!complete())
        GTEST_SKIP() << "the pattern table holds " << opcode_pattern_count << " of its " << kRowsOfTheWholeTable
                     << " rows; the rest arrive with the remaining instruction families";
    EXPECT_EQ(opcode_pattern_count, kRowsOfTheWholeTable);

    std::map<u32, int> groups;
    for (int i = 0; i < opcode_pattern_count; ++i) ++groups[opcode_patterns[i].mask];
    const std::map<u32, int> want = {{0xf000, 2},   {0xf100, 1},   {0xf180, 1},   {0xf1c0, 2},
                                     {0xfe00, 1},   {0xff00, 18},  {0xf1f8, 533}, {0xfff0, 2},
                                     {0xf1ff, 343}, {0xfff8, 593}, {0xffff, 471}};
    EXPECT_EQ(groups, want);

    // Every row keeps at least one word, so every handler is reachable.
    const std::vector<int> owner = winning_rows();
    std::vector<bool> keeps(opcode_pattern_count, false);
    for (int i : owner)
        if (i >= 0) keeps[i] = true;
    std::set<OpHandler> dispatched(std::begin(opcode_dispatch), std::end(opcode_dispatch));
    for (int i = 0; i < opcode_pattern_count; ++i) {
        EXPECT_TRUE(keeps[i]) << "row " << i << " (mask " << std::hex << opcode_patterns[i].mask << ", match "
                              << opcode_patterns[i].match << ") keeps no word";
        EXPECT_TRUE(dispatched.count(opcode_patterns[i].handler)) << "row " << i;
    }

    // The 65,536 words: 45,814 instructions with base cycles, RESET (which
    // charges its own), 4,096 line A, 4,096 line F, ILLEGAL and 11,528 other
    // illegal words.
    int instructions = 0, illegal = 0, uncovered = 0, later_illegal = 0;
    for (uint32_t w = 0; w < 65536; ++w) {
        const OpHandler h = opcode_dispatch[w];
        if (cycles68000()[w] != 0 && h != op_illegal && h != op_linea && h != op_linef) ++instructions;
        if (h == op_illegal && cycles68000()[w] == 0) {
            ++illegal;
            (owner[w] < 0 ? uncovered : later_illegal) += 1;
        }
    }
    EXPECT_EQ(instructions, 45814);
    EXPECT_EQ(illegal, 11528);
    EXPECT_EQ(uncovered, 9924);
    EXPECT_EQ(later_illegal, 1604);

    EXPECT_EQ(opcode_dispatch[0x4afc], op_illegal);
    EXPECT_EQ(cycles68000()[0x4afc], 4);
    EXPECT_EQ(opcode_dispatch[0x4afd], op_illegal);
    EXPECT_EQ(cycles68000()[0x4afd], 0);
    EXPECT_NE(opcode_dispatch[0x4e70], op_illegal);  // RESET charges its own cycles
    EXPECT_EQ(cycles68000()[0x4e70], 0);

    // BRA: 0x6000 takes a word displacement; 0x6001-0x60ff share the byte
    // handler, 0x60ff through a row of its own.
    const OpHandler bra_w = opcode_dispatch[0x6000], bra_b = opcode_dispatch[0x6001];
    EXPECT_NE(bra_w, bra_b);
    for (uint32_t w = 0x6001; w <= 0x60ff; ++w) EXPECT_EQ(opcode_dispatch[w], bra_b) << std::hex << w;
    EXPECT_EQ(opcode_patterns[owner[0x6000]].mask, 0xffffu);
    EXPECT_EQ(opcode_patterns[owner[0x6080]].mask, 0xff00u);
    EXPECT_EQ(opcode_patterns[owner[0x60ff]].mask, 0xffffu);
}

}  // namespace
