// The save-state loader on arbitrary files.
//
// Set-up, once: a board running two small hand-assembled programs, a few
// frames in, saved as the known-good state.
//
// Input: the first byte chooses the form. Even: the rest is the whole file.
// Odd: the rest edits the known-good file, so that every field deep inside it
// is reachable: records of a 3-byte offset (little-endian, modulo the file
// size), a length byte and that many bytes written there; a length of 0 cuts
// the file at the offset.
//
// Properties: a refused file changes nothing at all (machine_state, both saved
// contexts, the live processor, the balances, the YM2151); an accepted file
// runs frames without a fault, and what the machine then saves loads again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/sound_chips.h"
#include "cpu/cpu.h"
#include "tests/fuzz/fuzz_board.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Main program: vectors, then
//   0x400: move.w #0x2000,%sr
//   0x404: addq.w #1,0x1c0000
//   0x40a: move.w 0x1c0000,0x0f8000      (palette word 0)
//   0x414: move.w 0x1c0000,0x0c8000      (sound latch: sound level 2)
//   0x41e: bra.s 0x404
const uint16_t kMainCode[] = {0x46fc, 0x2000, 0x5279, 0x001c, 0x0000, 0x33f9, 0x001c, 0x0000,
                              0x000f, 0x8000, 0x33f9, 0x001c, 0x0000, 0x000c, 0x8000, 0x60e4};
// Sound program:
//   0x100: move.w #0x2000,%sr
//   0x104: addq.w #1,0x0e0000
//   0x10a: bra.s 0x104
const uint16_t kSoundCode[] = {0x46fc, 0x2000, 0x5279, 0x000e, 0x0000, 0x60f8};

void install_programs() {
    fuzz::install_vectors();
    fuzz::put_words(rom_data.main_program, 0x400, kMainCode, std::size(kMainCode));
    fuzz::put_words(rom_data.sound_program, 0x100, kSoundCode, std::size(kSoundCode));
    fuzz::install_graphics_and_samples();
}

// Everything a refused load must leave alone.
struct Snapshot {
    MachineState machine;
    uint8_t contexts[2][592];
    int32_t balances[2];
    uint8_t live[kCpuContextSize];
    uint8_t ym[4096];
    int ym_size;

    void take() {
        std::memcpy(&machine, &machine_state, sizeof machine);
        std::memcpy(contexts, cpu_contexts, sizeof contexts);
        std::memcpy(balances, cycle_balance, sizeof balances);
        cpu_save_context(live);
        ym_size = ym_save_state(ym, sizeof ym);
    }
    bool same_as(const Snapshot& o) const {
        return std::memcmp(&machine, &o.machine, sizeof machine) == 0 &&
               std::memcmp(contexts, o.contexts, sizeof contexts) == 0 &&
               std::memcmp(balances, o.balances, sizeof balances) == 0 &&
               std::memcmp(live, o.live, sizeof live) == 0 && ym_size == o.ym_size &&
               std::memcmp(ym, o.ym, size_t(ym_size > 0 ? ym_size : 0)) == 0;
    }
};

std::vector<uint8_t> good_state;
std::string good_path, input_path, resave_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    good_path = fuzz::scratch_file("good.sav");
    input_path = fuzz::scratch_file("input.sav");
    resave_path = fuzz::scratch_file("resave.sav");
    install_programs();
    fuzz::power_on();
    for (int i = 0; i < 20; ++i) fuzz::run_frame();
    if (!board_save_state(good_path.c_str())) fuzz::fail("the known-good state cannot be saved");
    good_state = rom_fixture::read_file(good_path);
    if (!board_load_state(good_path.c_str())) fuzz::fail("the known-good state does not load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file;
    if (data[0] % 2 == 0) {
        file.assign(data + 1, data + size);
    } else {
        file = good_state;
        size_t at = 1;
        while (at + 4 <= size && !file.empty()) {
            const size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % file.size();
            const size_t length = data[at + 3];
            at += 4;
            if (length == 0) {
                file.resize(offset);
                continue;
            }
            for (size_t i = 0; i < length && at < size; ++i, ++at)
                if (offset + i < file.size()) file[offset + i] = data[at];
        }
    }
    fuzz::write_bytes(input_path, file.data(), file.size());

    static Snapshot before, after;
    before.take();
    if (!board_load_state(input_path.c_str())) {
        after.take();
        if (!before.same_as(after)) fuzz::fail("a refused state changed the running machine");
        return 0;
    }
    for (int i = 0; i < 2; ++i) fuzz::run_frame();
    if (!board_save_state(resave_path.c_str())) fuzz::fail("an accepted state cannot be saved again");
    if (!board_load_state(resave_path.c_str())) fuzz::fail("the save of an accepted state is refused");
    fuzz::run_frame();
    if (!board_load_state(good_path.c_str())) fuzz::fail("the known-good state no longer loads");
    return 0;
}
