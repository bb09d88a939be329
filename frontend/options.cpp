#include "frontend/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/machine_state.h"

int32_t read_decimal(const char* text) {
    long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

uint8_t read_hex_byte(const char* text) {
    // strtoul already negates in unsigned arithmetic, so "-1" arrives as all ones.
    return uint8_t(strtoul(text, nullptr, 16) & 0xff);
}

namespace {

// Whether the value is exactly the number the option keeps: digits, nothing
// after them, and within the range the option can hold.
bool read_exactly(const char* text, int base, long long lowest, long long highest) {
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text, &end, base);
    return errno != ERANGE && end != text && *end == '\0' && value >= lowest && value <= highest;
}

// A value below `lowest` is kept as written (the run decides what to make of
// it) and the note says what it is used as.
int32_t decimal_value(const char* option, const char* text, FILE* notes, int32_t lowest = INT32_MIN) {
    const int32_t value = read_decimal(text);
    if (notes && !read_exactly(text, 10, lowest, INT32_MAX))
        fprintf(notes, "%s %s: read as %d\n", option, text, int(value < lowest ? lowest : value));
    return value;
}

// A DIP bank is one byte: a number beyond it (7fff, -1) keeps only its low 8 bits.
uint8_t hex_byte_value(const char* option, const char* text, FILE* notes) {
    const uint8_t value = read_hex_byte(text);
    if (notes && !read_exactly(text, 16, 0, 0xff)) fprintf(notes, "%s %s: read as %02x\n", option, text, value);
    return value;
}

bool takes_value(const char* arg) {
    static const char* const kOptions[] = {"--headless", "--dump", "--hash", "--script", "--window", "--dsw1", "--dsw2"};
    for (const char* option : kOptions)
        if (strcmp(arg, option) == 0) return true;
    return false;
}

void note_rom_path(const char* arg, const char* earlier, FILE* notes) {
    if (!notes) return;
    if (arg[0] == '-')
        fprintf(notes, "%s %s; taken as the ROM set path\n", arg, takes_value(arg) ? "needs a value" : "is not an option");
    if (earlier) fprintf(notes, "the ROM set path %s is replaced by a later one, %s\n", earlier, arg);
}

}  // namespace

ParseOutcome parse_options(int argc, char** argv, RunOptions* opts, FILE* notes) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option that wants a value but is the last argument matches nothing
        // below and ends up as the ROM path, so the load names it and fails.
        bool has_value = i + 1 < argc;
        if (strcmp(arg, "--interp") == 0) {
            use_recompiled = 0;
        } else if (strcmp(arg, "--headless") == 0 && has_value) {
            opts->headless_frames = decimal_value(arg, argv[++i], notes);
            opts->test_savestate = 0;
        } else if (strcmp(arg, "--dump") == 0 && has_value) {
            opts->dump_dir = argv[++i];
        } else if (strcmp(arg, "--hash") == 0 && has_value) {
            opts->hash_path = argv[++i];
        } else if (strcmp(arg, "--script") == 0 && has_value) {
            opts->script_path = argv[++i];
        } else if (strcmp(arg, "--trace") == 0) {
            opts->trace_pcs = 1;
        } else if (strcmp(arg, "--test-savestate") == 0) {
            opts->headless_frames = -1;
            opts->test_savestate = 1;
        } else if (strcmp(arg, "--fullscreen") == 0) {
            opts->fullscreen_mode = 1;
        } else if (strcmp(arg, "--window") == 0 && has_value) {
            // A window has at least one pixel per board pixel.
            opts->window_scale = decimal_value(arg, argv[++i], notes, 1);
            opts->fullscreen_mode = 0;
        } else if (strcmp(arg, "--dsw1") == 0 && has_value) {
            opts->dsw1_value = hex_byte_value(arg, argv[++i], notes);
        } else if (strcmp(arg, "--dsw2") == 0 && has_value) {
            opts->dsw2_value = hex_byte_value(arg, argv[++i], notes);
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            return ParseOutcome::kHelp;
        } else {
            note_rom_path(arg, opts->rom_path, notes);
            opts->rom_path = arg;
        }
    }
    return ParseOutcome::kRun;
}

RunKind run_kind(const RunOptions& opts) {
    if (opts.test_savestate) return RunKind::kSelfTest;
    return opts.headless_frames != 0 ? RunKind::kHeadless : RunKind::kWindowed;
}

void print_help(FILE* out) {
    fputs("skarnvale [options] [path/to/skarnvle.zip | romdir]\n"
          "  --interp           run on the reference interpreter instead of recompiled code\n"
          "  --fullscreen       start fullscreen (default on Steam Deck)\n"
          "  --window SCALE     windowed at SCALE x\n"
          "  --headless N       run N frames without a window (testing)\n"
          "  --dump DIR         with --headless: write every 60th frame as BMP\n"
          "  --hash FILE        write a per-frame state hash (for verification)\n"
          "  --trace            record executed PCs (seeds for the recompiler)\n"
          "  --script FILE      scripted inputs: lines 'frame sys p1' (hex)\n"
          "  --dsw1 HEX --dsw2 HEX  dip switches (default ff / bf)\n",
          out);
}
