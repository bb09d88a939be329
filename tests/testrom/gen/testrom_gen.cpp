// Builds the data images of the test ROM set and splits the two assembled
// programs into their even and odd byte images.
//
//   testrom_gen data ROMDIR INCDIR    graphics, sample and PROM images into
//                                     ROMDIR; include files for the programs
//                                     into INCDIR
//   testrom_gen split MAIN.BIN SOUND.BIN ROMDIR
//                                     the four program images into ROMDIR
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../common/busy.h"
#include "gen.h"

// Emits one `.word` directive per eight values, each masked to its low 16 bits, so a negative
// value such as -256 becomes 0xff00; with an empty vector only the label line is written.
void AsmText::words(const std::string& label, const std::vector<int>& v)
{
    if (!label.empty()) line(label + ":");
    for (size_t i = 0; i < v.size(); i += 8) {
        std::string s = "        .word   ";
        for (size_t k = i; k < v.size() && k < i + 8; k++) {
            char b[16];
            std::snprintf(b, sizeof b, "%s0x%04x", k > i ? "," : "", v[k] & 0xffff);
            s += b;
        }
        line(s);
    }
}

// Same layout as words, sixteen values a line, each masked to its low 8 bits.
void AsmText::bytes(const std::string& label, const std::vector<int>& v)
{
    if (!label.empty()) line(label + ":");
    for (size_t i = 0; i < v.size(); i += 16) {
        std::string s = "        .byte   ";
        for (size_t k = i; k < v.size() && k < i + 16; k++) {
            char b[16];
            std::snprintf(b, sizeof b, "%s0x%02x", k > i ? "," : "", v[k] & 0xff);
            s += b;
        }
        line(s);
    }
}

// Four values a line as eight hex digits; the 20-byte buffer fits a comma, "0x" and eight digits.
void AsmText::longs(const std::string& label, const std::vector<uint32_t>& v)
{
    if (!label.empty()) line(label + ":");
    for (size_t i = 0; i < v.size(); i += 4) {
        std::string s = "        .long   ";
        for (size_t k = i; k < v.size() && k < i + 4; k++) {
            char b[20];
            std::snprintf(b, sizeof b, "%s0x%08x", k > i ? "," : "", v[k]);
            s += b;
        }
        line(s);
    }
}

void AsmText::string(const std::string& label, const std::string& s)
{
    if (!label.empty()) line(label + ":");
    line("        .asciz  \"" + s + "\"");
}

// Returns false on failure after reporting it to stderr, so callers can chain writes with && and
// only check the result.
bool write_file(const std::string& path, const Bytes& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) { std::fprintf(stderr, "cannot create %s\n", path.c_str()); return false; }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The file is closed whether or not fwrite wrote everything, and a failing close also counts
    // as a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

bool write_text(const std::string& path, const std::string& text)
{
    return write_file(path, Bytes(text.begin(), text.end()));
}

namespace {

// Reads the whole file in 64 KiB chunks, replacing whatever `out` held before; a read error ends
// the loop just as end of file does.
bool read_file(const std::string& path, Bytes& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) { std::fprintf(stderr, "cannot open %s\n", path.c_str()); return false; }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Splits a program into the images of its even and odd bytes, padding the
// unused end of the ROM with 0xff.
bool split_program(const std::string& bin, size_t rom_size, const std::string& even_path,
                   const std::string& odd_path)
{
    Bytes prog;
    if (!read_file(bin, prog)) return false;
    // A program larger than the ROM is refused rather than cut short.
    if (prog.size() > rom_size) {
        std::fprintf(stderr, "%s is %zu bytes; the ROM holds %zu\n", bin.c_str(), prog.size(), rom_size);
        return false;
    }
    // Pads with 0xff up to the full ROM size so both halves come out exactly rom_size / 2 bytes
    // long.
    prog.resize(rom_size, 0xff);
    Bytes even(rom_size / 2), odd(rom_size / 2);
    // Byte 2i goes to the even image and byte 2i+1 to the odd one; for a 524288-byte ROM each
    // image holds 262144 bytes.
    for (size_t i = 0; i < rom_size / 2; i++) {
        even[i] = prog[2 * i];
        odd[i] = prog[2 * i + 1];
    }
    return write_file(even_path, even) && write_file(odd_path, odd);
}

// Returns 0 when every image and include file was written and 1 otherwise; make_priority_prom may
// already have ended the process with status 1 if a mode's derived order differs from the intended
// one.
int make_data(const std::string& romdir, const std::string& incdir)
{
    IdList ids;
    GraphicsOut gfx;
    make_graphics(gfx, ids);
    SoundOut snd;
    make_sound(snd, ids);
    AsmText tables;
    // The priority PROM is built before anything else is added to `tables`, so its order and name
    // tables come first in main_tables.inc, ahead of the palette and sine table.
    Bytes prom = make_priority_prom(tables);

    tables.line("| Palette: layers 0, 1, 2 and sprites, 256 colours each.");
    tables.words("palette_data", gfx.palette);
    std::vector<int> sine(256);
    // Entry i is 256 * sin(2πi/256), rounded: i = 64 gives 256, i = 192 gives -256, which words
    // writes as 0xff00.
    for (int i = 0; i < 256; i++) sine[i] = (int)std::lround(std::sin(i * 2 * 3.14159265358979 / 256) * 256);
    tables.line("| Sine, 256 steps a turn, amplitude 256.");
    tables.words("sine_table", sine);

    AsmText expect;
    expect.line("| Digests that the busy jobs must produce.");
    std::vector<uint32_t> digests;
    // The digests are computed here on the host with the same busy_job code and job count, so the
    // programs can compare their own results against busy_expect.
    alignas(4) static uint8_t scratch[BUSY_SCRATCH_BYTES];
    for (uint32_t j = 0; j < BUSY_JOB_COUNT; j++) digests.push_back(busy_job(j, scratch));
    expect.longs("busy_expect", digests);

    std::string h = "/* Generated: numbers shared by the test-ROM programs. */\n#pragma once\n";
    std::string inc = "| Generated: numbers shared by the test-ROM programs.\n";
    // Each id goes into both the C header and the assembler include with the same name and value,
    // so both programs see the same numbers.
    for (auto& [name, value] : ids.ids) {
        char b[160];
        std::snprintf(b, sizeof b, "#define %s %d\n", name.c_str(), value);
        h += b;
        std::snprintf(b, sizeof b, "        .equ    %s, %d\n", name.c_str(), value);
        inc += b;
    }

    // The writes run in order and stop at the first one that fails, so later files are then left
    // unwritten.
    bool ok = write_file(romdir + "/sk_m01.rom", gfx.layer0) && write_file(romdir + "/sk_m04.rom", gfx.layer1) &&
              write_file(romdir + "/sk_09.rom", gfx.layer2) && write_file(romdir + "/sk_m03.rom", gfx.sprites_lo) &&
              write_file(romdir + "/sk_m02.rom", gfx.sprites_hi) && write_file(romdir + "/sk_11.rom", snd.adpcm0) &&
              write_file(romdir + "/sk_10.rom", snd.adpcm1) && write_file(romdir + "/qd-53271.08", prom) &&
              write_text(incdir + "/gen_ids.h", h) && write_text(incdir + "/gen_ids.inc", inc) &&
              write_text(incdir + "/main_tables.inc", tables.text) &&
              write_text(incdir + "/busy_expect.inc", expect.text) && write_text(incdir + "/song.inc", snd.song.text);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means the arguments matched neither form.
    if (argc == 4 && std::strcmp(argv[1], "data") == 0) return make_data(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "split") == 0) {
        std::string dir = argv[4];
        // The main program fills a 524288-byte ROM pair and the sound program a 131072-byte pair;
        // the sound split runs only if the main one succeeded.
        bool ok = split_program(argv[2], 524288, dir + "/sk_03.rom", dir + "/sk_02.rom") &&
                  split_program(argv[3], 131072, dir + "/sk_08.rom", dir + "/sk_07.rom");
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: testrom_gen data ROMDIR INCDIR | split MAIN.BIN SOUND.BIN ROMDIR\n");
    return 2;
}
