// The command line: what a run was asked to do.
#pragma once

#include <cstdint>
#include <cstdio>

struct RunOptions {
    int32_t headless_frames = 0;    // 0 windowed, else frames to run (none when negative); -1 with the self-test
    int test_savestate = 0;          // only --test-savestate asks for the self-test, not a count of -1
    const char* dump_dir = nullptr;  // strings point into argv, which outlives the run
    const char* hash_path = nullptr;
    const char* script_path = nullptr;
    const char* rom_path = nullptr;
    int trace_pcs = 0;
    int32_t fullscreen_mode = -1;  // -1: decided at start from the environment and display
    int32_t window_scale = 3;
    uint8_t dsw1_value = 0xff;
    uint8_t dsw2_value = 0xbf;
};

enum class ParseOutcome { kRun, kHelp };

enum class RunKind { kWindowed, kHeadless, kSelfTest };
RunKind run_kind(const RunOptions& opts);

// Reads argv[1..argc-1] into opts (which keeps its defaults where nothing is
// given). --interp clears use_recompiled as soon as it is seen. kHelp means
// -h/--help was met: the parse stopped there and the caller prints the help.
// What the parse took otherwise than the user may have meant (a word that
// looks like an option but is none, a ROM path that a later one replaces, a
// number read only in part) is told in one line each to notes, when given.
ParseOutcome parse_options(int argc, char** argv, RunOptions* opts, FILE* notes = nullptr);

void print_help(FILE* out);

// Number readers with the C library's "from the start" rules: blanks, sign,
// digits up to the first other character, no digits = 0.
int32_t read_decimal(const char* text);  // saturates at the int32 range
uint8_t read_hex_byte(const char* text);  // low 8 bits, negatives modulo 2^32
