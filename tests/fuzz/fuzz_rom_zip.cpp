// The ROM-set loader on an archive: the input is the whole zip file.
//
// Whatever the archive holds, the load either refuses it (0) and leaves
// rom_data as it was, or leaves every decoded buffer in place; it never reads
// or writes outside its buffers, however the archive lies about names, sizes,
// methods or CRCs.
#include <cstddef>
#include <cstdint>

#include "board/rom_set.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_file("skarnvle.zip");
    fuzz::write_bytes(path, data, size);
    fuzz::load_roms_checked(path.c_str());
    return 0;
}
