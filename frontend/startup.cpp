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
#include "frontend/environment.h"
#include "frontend/error_box.h"
#include "frontend/harness.h"
#include "frontend/output_file.h"
#include "frontend/output_guard.h"
#include "frontend/rom_search.h"
#include "frontend/run_common.h"
#include "frontend/standard_streams.h"
#include "frontend/stop_signal.h"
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
    char* pref = ask_pref_path();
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
static bool video_driver_shows_nothing() {
    if (env_value("SDL_VIDEODRIVER")) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

static void explain_missing_display() {
    if (env_value("SDL_VIDEODRIVER") || env_value("DISPLAY") || env_value("WAYLAND_DISPLAY")) return;
    fprintf(stderr, "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); --headless N runs without one\n");
}

// The trace is a debugging aid: a file it cannot write is named, but the run
// is not failed for it.
static void open_debug_trace() {
    const char* path = env_value("SKV_DBG");
    if (!path) return;
    debug_trace_file = fopen(path, "w");
    if (!debug_trace_file) report_output_failure(path, strerror(errno));
}

static void finish_debug_trace() {
    if (!debug_trace_file) return;
    errno = 0;
    if (fflush(debug_trace_file) != 0 || ferror(debug_trace_file))
        report_output_failure(env_value("SKV_DBG"), strerror(errno ? errno : EIO));
}

// Notes on what the parse took otherwise than the user may have meant; they
// are held back until the parse is over, since a help request makes them moot.
static ParseOutcome parse_with_notes(int argc, char** argv, RunOptions* opts) {
    char* notes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&notes, &size);
    const ParseOutcome outcome = parse_options(argc, argv, opts, out);
    if (out) fclose(out);
    if (outcome == ParseOutcome::kRun && notes) fputs(notes, stderr);
    free(notes);
    return outcome;
}

static int start_and_run(int argc, char** argv) {
    RunOptions opts;
    if (parse_with_notes(argc, argv, &opts) == ParseOutcome::kHelp) {
        print_help(stdout);
        return 0;
    }
    const RunKind kind = run_kind(opts);
    const bool windowed = kind == RunKind::kWindowed;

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

    if (!run_outputs_are_safe(opts)) {
        SDL_Quit();
        return 1;
    }
    // From here on a headless run has files to finish; a stop before its
    // first frame is a run of no frames. The windowed run leaves Ctrl-C to
    // the platform layer, which turns it into a quit.
    if (!windowed) catch_stop_signals();
    // The trace file is opened with "w": only once the ROM set is loaded can
    // it be told apart from the set's own files.
    open_debug_trace();

    choose_translated_pages();
    reset_board_keeping_dips(opts);
    printf("Skarnvale: %s mode, ROM %s\n", use_recompiled ? "recompiled" : "interpreter", rom_path);
    flush_standard_output();

    const char* script_reason = "";
    if (opts.script_path && !read_script(opts.script_path, &script_reason))
        fprintf(stderr, "can't open script %s: %s\n", opts.script_path, script_reason);

    int code;
    if (windowed) {
        code = run_windowed(opts);  // shuts the platform layer down itself
    } else if (kind == RunKind::kSelfTest) {
        announce_ignored_options(opts, "the save-state self-test");
        code = run_savestate_self_test();
    } else {
        code = run_headless(opts);
    }
    finish_debug_trace();
    if (!windowed) SDL_Quit();
    return code;
}

int skarnvale_main(int argc, char** argv) {
    keep_standard_streams();
    ignore_unusable_data_home();
    const int code = finish_standard_output(start_and_run(argc, argv));
    end_by_stop_signal();
    return code;
}
