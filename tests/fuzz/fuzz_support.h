// Shared pieces of the fuzz targets: a scratch folder that lives as long as
// the process, whole-file writes, and a stop that libFuzzer reports as a crash
// with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "board/rom_set.h"
#include "tests/support/rom_fixture.h"

namespace fuzz {

// One folder per fuzzer process, removed when the process ends normally.
inline const std::string& scratch_dir() {
    static rom_fixture::TempDir dir;
    if (dir.path().empty()) {
        std::fprintf(stderr, "fuzz: cannot create a scratch folder\n");
        std::abort();
    }
    return dir.path();
}

inline std::string scratch_file(const char* name) { return scratch_dir() + "/" + name; }

inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

// A broken property: abort, so that libFuzzer keeps the input as a crash. The
// line goes out through the sanitizer's report channel as well, which stays
// open when the run closes the targets' own standard error (-close_fd_mask=2).
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz: property broken: %s\n", what);
    const std::string summary = std::string("fuzz property broken: ") + what;
    __sanitizer_report_error_summary(summary.c_str());
    std::abort();
}

// A copy of everything a ROM-set load writes, to check that a refused load
// leaves rom_data exactly as it was.
struct RomDataCopy {
    std::vector<uint8_t> fixed, tiles[3], sprites;

    // resize keeps the capacity, so after the first copy nothing is allocated.
    static void copy(std::vector<uint8_t>& to, const uint8_t* p, size_t n) {
        to.resize(p ? n : 0);
        if (p) std::memcpy(to.data(), p, n);
    }
    void take() {
        copy(fixed, reinterpret_cast<const uint8_t*>(&rom_data), sizeof rom_data);
        for (int layer = 0; layer < 3; ++layer)
            copy(tiles[layer], rom_data.tile_gfx[layer], size_t(rom_data.tile_count[layer]) * 64);
        copy(sprites, rom_data.sprite_gfx, size_t(rom_data.sprite_count) * 256);
    }
    bool same_as(const RomDataCopy& o) const {
        if (fixed != o.fixed || sprites != o.sprites) return false;
        for (int layer = 0; layer < 3; ++layer)
            if (tiles[layer] != o.tiles[layer]) return false;
        return true;
    }
};

// Loads path and checks what the load promises: a success leaves the decoded
// graphics in place, a refusal changes nothing.
inline int load_roms_checked(const char* path) {
    static RomDataCopy before, after;
    before.take();
    const int loaded = board_load_roms(path);
    if (loaded) {
        for (int layer = 0; layer < 3; ++layer)
            if (!rom_data.tile_gfx[layer] || rom_data.tile_count[layer] == 0) fail("tiles missing after a load");
        if (!rom_data.sprite_gfx || rom_data.sprite_count != 8192) fail("sprites missing after a load");
    } else {
        after.take();
        if (!after.same_as(before)) fail("a refused ROM set changed rom_data");
    }
    return loaded;
}

}  // namespace fuzz
