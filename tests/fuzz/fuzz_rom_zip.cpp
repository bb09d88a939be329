// The ROM-set loader on an archive: the input is the whole zip file.
//
// Whatever the archive holds, the load either refuses it (0) or leaves every
// decoded buffer in place; it never reads or writes outside its buffers,
// however the archive lies about names, sizes, methods or CRCs.
#include <cstddef>
#include <cstdint>

#include "board/rom_set.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_file("skarnvle.zip");
    fuzz::write_bytes(path, data, size);
    if (board_load_roms(path.c_str())) {
        for (int layer = 0; layer < 3; ++layer)
            if (!rom_data.tile_gfx[layer] || rom_data.tile_count[layer] == 0) fuzz::fail("tiles missing after a load");
        if (!rom_data.sprite_gfx || rom_data.sprite_count != 8192) fuzz::fail("sprites missing after a load");
    }
    return 0;
}
