// ROM set loading and checking: the twelve images and what they become.
#pragma once

#include <cstdint>

#include "board/regular_file.h"

struct RomEntry {
    const char* name;
    uint32_t crc32;
    bool crc_known;  // the expected CRC-32 values of the real set are not known to us
    uint32_t size;
};

constexpr int kRomCount = 12;
extern const RomEntry rom_table[kRomCount];

struct RomData {
    uint8_t main_program[524288];
    uint8_t sound_program[131072];
    uint8_t adpcm_rom[2][262144];
    uint8_t priority_prom[512];
    uint8_t* tile_gfx[3];
    uint32_t tile_count[3];
    uint8_t* sprite_gfx;
    uint32_t sprite_count;
};

extern RomData rom_data;

int board_load_roms(const char* path);
// Every line the last load printed to standard error, in order, as printed;
// empty after a load that printed nothing.
const char* rom_load_report(void);

// The files the last successful load read the set from (1 for a zip archive,
// one per image for a folder), so that no output is ever written over them.
// A failed load leaves them as they were.
extern FileId loaded_rom_files[kRomCount];
extern int loaded_rom_file_count;

// The same load against another table (tests check the CRC warning path with a known value).
int load_roms_with_table(const char* path, const RomEntry* table);
