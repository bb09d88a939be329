// The option parser: the input is the command line, arguments separated by
// NUL bytes. Each argument lives in its own allocation, so reading past one
// is caught.
//
// Properties: every path the parse keeps is one of the arguments, never a
// pointer into the middle of one or past the end; the window size that the
// scale gives fits the desktop; the ROM-set failure texts built from the ROM
// path fit any buffer they are given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

    // The notes quote the arguments back: any text must go through whole.
    static FILE* notes = fopen("/dev/null", "w");
    RunOptions opts;
    use_recompiled = 1;
    parse_options(argc, argv.data(), &opts, notes);
    auto is_argument = [&](const char* p) {
        if (!p) return true;
        for (int i = 1; i < argc; ++i)
            if (p == argv[i]) return true;
        return false;
    };
    if (!is_argument(opts.rom_path) || !is_argument(opts.dump_dir) || !is_argument(opts.hash_path) ||
        !is_argument(opts.script_path))
        fuzz::fail("a kept path is not one of the arguments");

    // Whatever the desktop (unknown included), the scale is at least 1, and
    // the window fits the desktop's usable area whenever scale 1 does.
    const int desktops[][2] = {{0, 0}, {1024, 768}, {1280, 800}, {200, 100}, {-1, 5000}};
    for (const auto& d : desktops) {
        const int scale = fitting_window_scale(opts.window_scale, d[0], d[1]);
        const int w = d[0] > 0 && d[1] > 0 ? d[0] : kMaxWindowSide, h = d[0] > 0 && d[1] > 0 ? d[1] : kMaxWindowSide;
        if (scale < 1 || (scale > 1 && (scale * 224 > w || scale * 256 > h)))
            fuzz::fail("window scale outside the desktop");
    }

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
            // The box's text takes the loader's report (here the path again) under it.
            format_rom_failure_box(text.data(), n, opts.rom_path, opts.rom_path);
            if (std::memchr(text.data(), 0, n) == nullptr) fuzz::fail("box text not terminated");
        }
    }
    use_recompiled = 1;
    return 0;
}
