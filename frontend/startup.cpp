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
static bool video_driver_shows_nothing() {
    const char* chosen = getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

static void explain_missing_display() {
    const char* chosen = getenv("SDL_VIDEODRIVER");
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((chosen && *chosen) || (x11 && *x11) || (wayland && *wayland)) return;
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
        if (windowed) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Skarnvale", text, nullptr);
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
