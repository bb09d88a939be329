// skv_translate ROMSET TRACE_MAIN TRACE_SND OUT.cpp
//
// Reads a ROM set (zip or folder) and the executed-address lists that
// `skarnvale --headless N --trace` writes, and generates the page functions
// and page tables of both programs.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "board/rom_set.h"
#include "board/zip_archive.h"
#include "cpu/cpu.h"
#include "emit.h"

namespace {

// Parses each line's leading hex number and silently skips lines that do not parse; addresses are
// masked to 24 bits, and the set removes duplicates and sorts, which gives cases their address
// order.
std::set<uint32_t> read_list(const char* path, bool& ok) {
    std::set<uint32_t> out;
    FILE* f = std::fopen(path, "r");
    if (!f) {
        // ok is only ever cleared, so one flag covers both lists.
        ok = false;
        return out;
    }
    char line[64];
    while (std::fgets(line, sizeof line, f)) {
        unsigned a;
        if (std::sscanf(line, "%x", &a) == 1) out.insert(a & 0xffffff);
    }
    std::fclose(f);
    return out;
}

ProgramPages decode_all(const char* prefix, const uint8_t* program, uint32_t size, const std::set<uint32_t>& list,
                        int& skipped) {
    ProgramPages p;
    p.prefix = prefix;
    // Any prefix other than "main" gets the sound table name.
    p.table = std::string("page_table_") + (std::string(prefix) == "main" ? "main" : "sound");
    for (uint32_t a : list) {
        Instruction in;
        // Rejected addresses are counted in skipped rather than stopping the run.
        if (decode_instruction(program, size, a, in)) p.cases.push_back(in);
        else ++skipped;
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: skv_translate ROMSET TRACE_MAIN TRACE_SND OUT.cpp\n");
        return 2;
    }
    if (!board_load_roms(argv[1])) return 1;
    cpu_init();
    bool ok = true;
    // Both lists are read before ok is checked, so either failing stops the run.
    const auto main_list = read_list(argv[2], ok);
    const auto sound_list = read_list(argv[3], ok);
    if (!ok) {
        std::fprintf(stderr, "skv_translate: cannot read the address lists\n");
        return 1;
    }
    int skipped = 0;
    // Both programs add to the same skipped count, which is printed as one total.
    const ProgramPages main_pages =
        decode_all("main", rom_data.main_program, sizeof rom_data.main_program, main_list, skipped);
    const ProgramPages sound_pages =
        decode_all("sound", rom_data.sound_program, sizeof rom_data.sound_program, sound_list, skipped);
    const std::string code =
        emit_translation(main_pages, sound_pages, crc32_of(rom_data.main_program, sizeof rom_data.main_program),
                         crc32_of(rom_data.sound_program, sizeof rom_data.sound_program));
    std::ofstream out(argv[4], std::ios::trunc);
    out << code;
    out.close();
    // Checked after close, so failures to open and to write both report here.
    if (!out) {
        std::fprintf(stderr, "skv_translate: cannot write %s\n", argv[4]);
        return 1;
    }
    std::printf("skv_translate: main %zu cases, sound %zu cases, %d addresses outside the programs\n",
                main_pages.cases.size(), sound_pages.cases.size(), skipped);
    return 0;
}
