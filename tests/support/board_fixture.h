// A board with small programs assembled in the test and minimal graphics,
// set straight into rom_data (no ROM set on disk needed).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "tests/support/m68k_asm.h"

class BoardFixture : public ::testing::Test {
protected:
    // Assembles and installs both programs, then resets the board.
    void boot(const std::string& main_source, const std::string& sound_source) {
        const auto main_bin = m68k_asm::assemble(main_source);
        const auto sound_bin = m68k_asm::assemble(sound_source);
        ASSERT_FALSE(main_bin.empty()) << "main program did not assemble";
        ASSERT_FALSE(sound_bin.empty()) << "sound program did not assemble";
        ASSERT_LE(main_bin.size(), sizeof rom_data.main_program);
        ASSERT_LE(sound_bin.size(), sizeof rom_data.sound_program);
        std::memset(rom_data.main_program, 0, sizeof rom_data.main_program);
        std::memset(rom_data.sound_program, 0, sizeof rom_data.sound_program);
        std::memcpy(rom_data.main_program, main_bin.data(), main_bin.size());
        std::memcpy(rom_data.sound_program, sound_bin.data(), sound_bin.size());
        static uint8_t tiles[3][64 * 16];
        static uint8_t sprites[256 * 4];
        std::memset(tiles, 15, sizeof tiles);
        std::memset(sprites, 15, sizeof sprites);
        for (int d = 0; d < 3; ++d) {
            rom_data.tile_gfx[d] = tiles[d];
            rom_data.tile_count[d] = 16;
        }
        rom_data.sprite_gfx = sprites;
        rom_data.sprite_count = 4;
        board_reset();
    }

    static uint16_t work_word(uint32_t address) { return machine_state.work_ram[(address >> 1) & 0x7fff]; }
    static uint16_t sound_word(uint32_t address) { return machine_state.sound_ram[(address >> 1) & 0x7fff]; }
};

// A sound program that idles in a branch to itself with interrupts enabled
// and counts its level-2 (latch) interrupts in its RAM at 0x0e0000.
inline const char* kIdleSoundProgram = R"(
    .org 0
    .long 0x0f0000
    .long start
    .org 0x68
    .long latch
    .org 0x100
start:
    move.w #0x2000,%sr
idle:
    bra.s idle
latch:
    addq.w #1,0x0e0000
    rte
)";
