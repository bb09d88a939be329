#include "frontend/startup.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/zip_archive.h"
#include "cpu/cpu.h"
#include "frontend/error_box.h"
#include "frontend/harness.h"
#include "frontend/output_file.h"
#include "frontend/rom_search.h"
#include "frontend/windowed.h"
#include "translated/pages.h"

void format_rom_failure(char* buf, size_t size, const char* path) {
    snprintf(buf, size,
             "Could not load the Skarnvale ROM set from:\n%s\n\nPut skarnvle.zip next to the program or pass its path.",
             path);
}

void format_rom_failure_box(char* buf, size_t size, const char* path, const char* report) {
    format_rom_failure(buf, size, path);
    size_t report_len = report ? strlen(report) : 0;
    while (report_len > 0 && report[report_len - 1] == '\n') --report_len;  // the box needs no last line feed
    if (report_len == 0 || size < 4) return;
    const size_t len = strlen(buf);
    const int n = snprintf(buf + len, size - len, "\n\n%.*s", int(report_len), report);
    if (n < 0 || len + size_t(n) >= size) memcpy(buf + size - 4, "...", 4);
}

void store_dip_switches(const RunOptions& opts) {
    machine_state.dsw1 = opts.dsw1_value;
    machine_state.dsw2 = opts.dsw2_value;
}

void reset_board_keeping_dips(const RunOptions& opts) {
    store_dip_switches(opts);
    board_reset();
    store_dip_switches(opts);
}

// Translated pages hold the program's opcode words as constants: they are
// only valid for the program images they were generated from.
static void choose_translated_pages() {
    if (!use_recompiled) return;
    if (!translated_pages_available) {
        use_recompiled = 0;
        return;
    }
    if (crc32_of(rom_data.main_program, sizeof rom_data.main_program) != translated_main_program_crc ||
        crc32_of(rom_data.sound_program, sizeof rom_data.sound_program) != translated_sound_program_crc) {
        use_recompiled = 0;
        fprintf(stderr, "the translated pages were made from other program images; running on the interpreter\n");
    }
}

// Asking for the name creates the directory, so the search asks only when it
// gets that far. A name too long to copy could not be a candidate either:
// with the set's name after it, it would not fit in the search's buffer.
static const char* ask_pref_dir() {
    static char dir[kRomPathBufSize];
    char* pref = SDL_GetPrefPath("recomp", "skarnvale");
    const int n = pref ? snprintf(dir, sizeof dir, "%s", pref) : -1;
    SDL_free(pref);
    return n >= 0 && size_t(n) < sizeof dir ? dir : nullptr;
}

static const char* search_rom_set(char* buf, size_t size) {
    char* base = SDL_GetBasePath();
    find_rom_set(rom_search_places_from_env(base, ask_pref_dir), buf, size);
    SDL_free(base);
    return buf;
}

// SDL2 falls back to a video driver that shows nothing when it finds no
// display (an SSH session, a server): the windowed run would then go on
// unseen and never end. Such a driver is fine when the user asked for it.
static bool env_set(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

static bool video_driver_shows_nothing() {
    if (env_set("SDL_VIDEODRIVER")) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

static void explain_missing_display() {
    if (env_set("SDL_VIDEODRIVER") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY")) return;
    fprintf(stderr, "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); --headless N runs without one\n");
}

// The trace is a debugging aid: a file it cannot write is named, but the run
// is not failed for it.
static void open_debug_trace() {
    const char* path = getenv("SKV_DBG");
    if (!path) return;
    debug_trace_file = fopen(path, "w");
    if (!debug_trace_file) report_output_failure(path, strerror(errno));
}

static void finish_debug_trace() {
    if (!debug_trace_file) return;
    errno = 0;
    if (fflush(debug_trace_file) != 0 || ferror(debug_trace_file))
        report_output_failure(getenv("SKV_DBG"), strerror(errno ? errno : EIO));
}

// An output opened for writing would destroy the ROM set if it named one of
// its files (say `--hash skarnvle.zip`, the set having been found by the
// search): every file the run is about to write is checked before any is
// opened, and one that is the set stops the run with nothing written.
static int outputs_spare_the_rom_set(const RunOptions& opts) {
    struct Output {
        const char* what;
        const char* path;
    };
    Output outputs[6];
    int count = 0;
    outputs[count++] = {"the debug trace", getenv("SKV_DBG")};
    if (opts.headless_frames == -1) {
        outputs[count++] = {"the self-test's state", "st_test.sav"};
    } else if (opts.headless_frames != 0) {
        outputs[count++] = {"the state hashes", opts.hash_path};
        outputs[count++] = {"the wave file", getenv("SKV_WAV")};
        outputs[count++] = {"an address list", opts.trace_pcs ? "trace_main.txt" : "missing_main.txt"};
        outputs[count++] = {"an address list", opts.trace_pcs ? "trace_snd.txt" : "missing_snd.txt"};
    }
    int spared = 1;
    for (int i = 0; i < count; ++i) {
        if (!outputs[i].path || !is_loaded_rom_file(outputs[i].path)) continue;
        fprintf(stderr, "refusing to write %s to %s: the ROM set was loaded from that file\n", outputs[i].what,
                outputs[i].path);
        spared = 0;
    }
    char hit[4096];
    if (opts.headless_frames > 0 && opts.dump_dir &&
        dump_hits_rom_set(opts.dump_dir, opts.headless_frames, hit, sizeof hit)) {
        fprintf(stderr, "refusing to write a bitmap to %s: the ROM set was loaded from that file\n", hit);
        spared = 0;
    }
    return spared;
}

int skarnvale_main(int argc, char** argv) {
    RunOptions opts;
    if (parse_options(argc, argv, &opts) == ParseOutcome::kHelp) {
        print_help(stdout);
        return 0;
    }
    const bool windowed = opts.headless_frames == 0;

    if (opts.trace_pcs) {
        use_recompiled = 0;
        set_pc_trace(1);
    }

    if (SDL_Init(windowed ? SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER : 0) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        if (windowed) explain_missing_display();
        return 1;
    }
    if (windowed && video_driver_shows_nothing()) {
        fprintf(stderr, "no display found (the platform layer chose its \"%s\" video driver, which shows nothing); "
                        "--headless N runs without one\n",
                SDL_GetCurrentVideoDriver());
        SDL_Quit();
        return 1;
    }

    static char rom_path_buf[kRomPathBufSize];
    const char* rom_path = opts.rom_path ? opts.rom_path : search_rom_set(rom_path_buf, sizeof rom_path_buf);
    if (!board_load_roms(rom_path)) {
        char text[1200];
        format_rom_failure(text, sizeof text, rom_path);
        fprintf(stderr, "%s\n", text);
        SDL_Quit();  // before the box, which needs the platform layer down
        if (windowed) {
            format_rom_failure_box(text, sizeof text, rom_path, rom_load_report());
            show_error_box("Skarnvale", text);
        }
        return 1;
    }

    if (!outputs_spare_the_rom_set(opts)) {
        SDL_Quit();
        return 1;
    }
    // The trace file is opened with "w": only once the ROM set is loaded can
    // it be told apart from the set's own files.
    open_debug_trace();

    choose_translated_pages();
    reset_board_keeping_dips(opts);
    printf("Skarnvale: %s mode, ROM %s\n", use_recompiled ? "recompiled" : "interpreter", rom_path);
    fflush(stdout);

    const char* script_reason = "";
    if (opts.script_path && !read_script(opts.script_path, &script_reason))
        fprintf(stderr, "can't open script %s: %s\n", opts.script_path, script_reason);

    int code;
    if (opts.headless_frames == -1)
        code = run_savestate_self_test();
    else if (opts.headless_frames != 0)
        code = run_headless(opts);
    else
        code = run_windowed(opts);  // shuts the platform layer down itself
    finish_debug_trace();
    if (!windowed) SDL_Quit();
    return code;
}
