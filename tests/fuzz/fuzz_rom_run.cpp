// What a ROM set's images hold is outside input as much as the archive around
// them: the board runs whatever program and priority PROM it was given.
//
// Input: a flag byte, then (when flag bit 2 is set) 512 bytes of priority
// PROM, then code. The code goes to the main program at 0x400 (flag bit 0),
// the sound program at 0x100 (bit 1), or both when neither bit is set; every
// vector leads to an RTE. The board powers on and runs two frames with sound.
// Nothing the programs do may touch memory outside the board's own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_board.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxCode = 16384;
std::vector<uint8_t> base_main, base_sound, base_prom;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_vectors();
    fuzz::install_graphics_and_samples();
    base_main.assign(rom_data.main_program, rom_data.main_program + 0x400 + kMaxCode);
    base_sound.assign(rom_data.sound_program, rom_data.sound_program + 0x100 + kMaxCode);
    base_prom.assign(rom_data.priority_prom, rom_data.priority_prom + sizeof rom_data.priority_prom);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    size_t at = 1;
    std::memcpy(rom_data.main_program, base_main.data(), base_main.size());
    std::memcpy(rom_data.sound_program, base_sound.data(), base_sound.size());
    std::memcpy(rom_data.priority_prom, base_prom.data(), base_prom.size());
    if ((flags & 4) && size - at >= sizeof rom_data.priority_prom) {
        std::memcpy(rom_data.priority_prom, data + at, sizeof rom_data.priority_prom);
        at += sizeof rom_data.priority_prom;
    }
    const size_t code = std::min(size - at, kMaxCode);
    const bool main = (flags & 1) || !(flags & 2);
    const bool sound = (flags & 2) || !(flags & 1);
    if (main) std::memcpy(rom_data.main_program + 0x400, data + at, code);
    if (sound) std::memcpy(rom_data.sound_program + 0x100, data + at, code);

    fuzz::power_on();
    fuzz::run_frame();
    fuzz::run_frame();
    return 0;
}
