// A board for the fuzz targets that run frames: programs set straight into
// rom_data, full-size patterned graphics and sample ROMs (so that no tile or
// sprite number falls outside them), and a power-on that starts every run the
// same way, whatever ran before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/mixer.h"
#include "board/rom_set.h"
#include "board/video.h"
#include "cpu/cpu.h"

namespace fuzz {

inline void put_long(uint8_t* rom, uint32_t at, uint32_t v) {
    rom[at] = uint8_t(v >> 24);
    rom[at + 1] = uint8_t(v >> 16);
    rom[at + 2] = uint8_t(v >> 8);
    rom[at + 3] = uint8_t(v);
}

inline void put_words(uint8_t* rom, uint32_t at, const uint16_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        rom[at + 2 * i] = uint8_t(words[i] >> 8);
        rom[at + 2 * i + 1] = uint8_t(words[i]);
    }
}

inline void fill_pattern(uint8_t* p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = uint8_t(seed >> 24);
    }
}

// Both programs start with their stack in their own RAM, the main one at
// 0x400 and the sound one at 0x100; every exception and interrupt vector leads
// to an RTE at 0x300 (main) or 0x200 (sound).
inline void install_vectors() {
    constexpr uint16_t kRte[] = {0x4e73};
    std::memset(rom_data.main_program, 0, sizeof rom_data.main_program);
    std::memset(rom_data.sound_program, 0, sizeof rom_data.sound_program);
    put_long(rom_data.main_program, 0, 0x001f0000);
    put_long(rom_data.main_program, 4, 0x400);
    put_long(rom_data.sound_program, 0, 0x000f0000);
    put_long(rom_data.sound_program, 4, 0x100);
    for (uint32_t vector = 2; vector < 64; ++vector) {
        put_long(rom_data.main_program, vector * 4, 0x300);
        put_long(rom_data.sound_program, vector * 4, 0x200);
    }
    put_words(rom_data.main_program, 0x300, kRte, 1);
    put_words(rom_data.sound_program, 0x200, kRte, 1);
}

inline void install_graphics_and_samples() {
    static std::vector<uint8_t> tiles[3], sprites;
    const uint32_t counts[3] = {16384, 16384, 4096};
    for (int layer = 0; layer < 3; ++layer) {
        tiles[layer].resize(size_t(counts[layer]) * 64);
        fill_pattern(tiles[layer].data(), tiles[layer].size(), 7 + layer);
        for (uint8_t& pen : tiles[layer]) pen &= 15;
        rom_data.tile_gfx[layer] = tiles[layer].data();
        rom_data.tile_count[layer] = counts[layer];
    }
    sprites.resize(8192 * 256);
    fill_pattern(sprites.data(), sprites.size(), 11);
    for (uint8_t& pen : sprites) pen &= 15;
    rom_data.sprite_gfx = sprites.data();
    rom_data.sprite_count = 8192;
    fill_pattern(rom_data.adpcm_rom[0], sizeof rom_data.adpcm_rom[0], 13);
    fill_pattern(rom_data.adpcm_rom[1], sizeof rom_data.adpcm_rom[1], 17);
    fill_pattern(rom_data.priority_prom, sizeof rom_data.priority_prom, 19);
    for (uint8_t& b : rom_data.priority_prom) b &= 15;
}

// A reset keeps the processor's data and address registers and leaves the
// video unit's layers and the two fractional clocks alone; a fuzz input must
// not depend on the inputs before it, so all of them start from zero here.
inline void power_on() {
    std::memset(&cpu, 0, offsetof(CpuState, base_cycles_ptr));
    board_reset();
    video_init();
    adpcm_clock = 0;
    mix_carry = 0;
}

inline void run_frame() {
    static AudioFrame audio[4096];
    board_run_frame();
    board_render_audio(audio, 4096, 48000);
}

}  // namespace fuzz
