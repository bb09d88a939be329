#include "frontend/startup.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/zip_archive.h"
#include "cpu/cpu.h"
#include "frontend/harness.h"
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
    if (const char* trace_path = getenv("SKV_DBG")) debug_trace_file = fopen(trace_path, "w");

    if (SDL_Init(windowed ? SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER : 0) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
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

    choose_translated_pages();
    reset_board_keeping_dips(opts);
    printf("Skarnvale: %s mode, ROM %s\n", use_recompiled ? "recompiled" : "interpreter", rom_path);
    fflush(stdout);

    if (opts.script_path && !read_script(opts.script_path))
        fprintf(stderr, "can't open script %s\n", opts.script_path);

    int code;
    if (opts.headless_frames == -1)
        code = run_savestate_self_test();
    else if (opts.headless_frames != 0)
        code = run_headless(opts);
    else
        return run_windowed(opts);  // shuts the platform layer down itself
    SDL_Quit();
    return code;
}
