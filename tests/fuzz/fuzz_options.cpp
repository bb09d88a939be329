// The option parser: the input is the command line, arguments separated by
// NUL bytes. Each argument lives in its own allocation, so reading past one
// is caught.
//
// Properties: every path the parse keeps is one of the arguments, never a
// pointer into the middle of one or past the end; the window size that the
// scale gives stays within the window limit; the ROM-set failure text built
// from the ROM path fits any buffer it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/machine_state.h"
#include "frontend/options.h"
#include "frontend/startup.h"
#include "frontend/windowed.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::unique_ptr<char[]>> storage;
    auto add = [&](const char* text, size_t n) {
        storage.emplace_back(new char[n + 1]);
        std::memcpy(storage.back().get(), text, n);
        storage.back()[n] = '\0';
    };
    add("skarnvale", 9);
    size_t start = 0;
    for (size_t i = 0; i <= size && storage.size() < 64; ++i) {
        if (i == size || data[i] == 0) {
            add(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    }
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.get());
    argv.push_back(nullptr);
    const int argc = int(argv.size()) - 1;

    RunOptions opts;
    use_recompiled = 1;
    parse_options(argc, argv.data(), &opts);
    auto is_argument = [&](const char* p) {
        if (!p) return true;
        for (int i = 1; i < argc; ++i)
            if (p == argv[i]) return true;
        return false;
    };
    if (!is_argument(opts.rom_path) || !is_argument(opts.dump_dir) || !is_argument(opts.hash_path) ||
        !is_argument(opts.script_path))
        fuzz::fail("a kept path is not one of the arguments");

    int scale = 0;
    if (effective_window_scale(opts.window_scale, &scale) && (scale < 1 || scale * 256 > kMaxWindowSide))
        fuzz::fail("window scale outside the window limit");

    for (int i = 1; i < argc; ++i) {
        (void)read_decimal(argv[i]);
        (void)read_hex_byte(argv[i]);
    }
    if (opts.rom_path) {
        const size_t sizes[] = {1, 16, 1200};
        for (size_t n : sizes) {
            std::vector<char> text(n);
            format_rom_failure(text.data(), n, opts.rom_path);
            if (std::memchr(text.data(), 0, n) == nullptr) fuzz::fail("failure text not terminated");
        }
    }
    use_recompiled = 1;
    return 0;
}
