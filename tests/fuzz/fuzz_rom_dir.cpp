// The ROM-set loader on a folder: the input describes what the folder holds.
//
// Input: one byte for the form of the path, then records. A record is a kind
// byte (bits 0-1: regular file, folder, FIFO, link to /dev/zero; bits 2-7: the
// table row, or a stray name past the table), a length byte (0: the row's exact
// size, 1: one short, 2: one long, else that many bytes) and up to 8 pattern
// bytes that fill the file over and over. Files of the exact size make a full
// load, and so the whole decode, reachable from a few dozen input bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/rom_set.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void empty_folder(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

std::string folder_path(uint8_t form, const std::string& dir) {
    switch (form % 5) {
    case 0: return dir;
    case 1: return dir + "/";  // "dir//sk_03.rom" still names the file
    case 2: {
        // A path so long that "%s/%s" no longer fits in 1,023 characters: a
        // cut path could name another file, so every row must come out missing.
        std::string p = dir;
        while (p.size() < 1020) p += "/.";
        return p;
    }
    case 3: return dir + "/sk_03.rom";  // a file where a folder is expected
    default: return dir + "/no such folder";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = fuzz::scratch_file("set");
    static std::vector<uint8_t> content;
    mkdir(dir.c_str(), 0755);
    empty_folder(dir);
    if (size == 0) return 0;

    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t kind = data[at] & 3;
        const unsigned row = data[at] >> 2;
        const uint8_t length = data[at + 1];
        at += 2;
        const size_t pattern_size = std::min<size_t>(8, size - at);
        const uint8_t* pattern = data + at;
        at += pattern_size;

        const std::string name = row < kRomCount ? rom_table[row].name : "stray_" + std::to_string(row);
        const std::string file = dir + "/" + name;
        std::error_code ec;
        std::filesystem::remove_all(file, ec);
        if (kind == 1) {
            mkdir(file.c_str(), 0755);
        } else if (kind == 2) {
            mkfifo(file.c_str(), 0644);
        } else if (kind == 3) {
            symlink("/dev/zero", file.c_str());
        } else {
            const size_t exact = row < kRomCount ? rom_table[row].size : 512;
            const size_t bytes = length == 0 ? exact : length == 1 ? exact - 1 : length == 2 ? exact + 1 : length;
            content.resize(bytes);
            for (size_t i = 0; i < bytes; ++i) content[i] = pattern_size ? pattern[i % pattern_size] : 0;
            fuzz::write_bytes(file, content.data(), content.size());
        }
    }

    if (fuzz::load_roms_checked(folder_path(data[0], dir).c_str()) && data[0] % 5 >= 2)
        fuzz::fail("a load through a cut or wrong path succeeded");
    return 0;
}
