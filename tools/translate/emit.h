// Writing page functions and page tables as C++.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode.h"

struct ProgramPages {
    std::string prefix;            // "main" or "sound": page functions are <prefix>_page_XX
    std::string table;             // "page_table_main" or "page_table_sound"
    std::vector<Instruction> cases;  // sorted by address, one per address
};

// The whole generated source: the pages of both programs, their two tables,
// and the CRC-32 of the program images they were made from.
std::string emit_translation(const ProgramPages& main_pages, const ProgramPages& sound_pages, uint32_t main_crc,
                             uint32_t sound_crc);
