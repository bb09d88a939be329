// Opcode patterns and the dispatch and cycle tables built from them.
#pragma once

#include <array>

#include "cpu/cpu.h"

using OpHandler = void (*)();

struct OpcodePattern {
    OpHandler handler;
    u32 mask;
    u32 match;
    u8 base_cycles[5];  // 68000, 68010, 68020, 68030, 68040; 0: no instruction of that class
};

// 1,967 rows in mask-group order, then one all-zero end row.
extern const OpcodePattern* const opcode_patterns;
extern const int opcode_pattern_count;

extern OpHandler opcode_dispatch[65536];
extern u8 opcode_cycles[5][65536];
extern const std::array<std::array<u8, 256>, 5> exception_cycles;

// Entry n has the top n bits of the width set; all ones from the width on.
extern const std::array<u32, 65> top_bits_mask32;
extern const std::array<u16, 65> top_bits_mask16;
extern const std::array<u8, 65> top_bits_mask8;

void cpu_build_dispatch(void);
