// The page tables a program is linked with. A build without generated pages
// links translated/no_pages.cpp, whose tables are empty and not available.
#pragma once

#include <cstdint>

#include "translated/page_table.h"

extern const PageTable page_table_main;
extern const PageTable page_table_sound;
// 1 when the tables hold generated pages; the CRC-32 of the program images
// they were generated from (pages are only valid for those images).
extern const int translated_pages_available;
extern const uint32_t translated_main_program_crc;
extern const uint32_t translated_sound_program_crc;
