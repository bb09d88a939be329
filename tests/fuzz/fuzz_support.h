// Shared pieces of the fuzz targets: a scratch folder that lives as long as
// the process, whole-file writes, and a stop that libFuzzer reports as a crash
// with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sanitizer/common_interface_defs.h>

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

}  // namespace fuzz
