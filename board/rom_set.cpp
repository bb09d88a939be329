// Loads the twelve images, checks them, and turns them into rom_data.
#include "board/rom_set.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/zip_archive.h"

// The expected CRC-32 values of the real set are not known here, so every row
// leaves the comparison out instead of warning against an invented value.
const RomEntry rom_table[kRomCount] = {
    {"sk_03.rom", 0, false, 262144},   {"sk_02.rom", 0, false, 262144},
    {"sk_08.rom", 0, false, 65536},    {"sk_07.rom", 0, false, 65536},
    {"sk_m01.rom", 0, false, 524288},  {"sk_m04.rom", 0, false, 524288},
    {"sk_09.rom", 0, false, 131072},   {"sk_m03.rom", 0, false, 524288},
    {"sk_m02.rom", 0, false, 524288},  {"sk_11.rom", 0, false, 262144},
    {"sk_10.rom", 0, false, 262144},   {"qd-53271.08", 0, false, 512},
};

RomData rom_data;

namespace {

enum Row {
    kMainEven, kMainOdd, kSoundEven, kSoundOdd,
    kTiles0, kTiles1, kTiles2, kSpritesLow, kSpritesHigh,
    kAdpcm0, kAdpcm1, kPriorityProm,
};

constexpr uint32_t kTileCount[3] = {16384, 16384, 4096};
constexpr uint32_t kSpriteCount = 8192;
constexpr uint32_t kCellBytes = 32;     // packed 8 x 8 cell, two pens per byte
constexpr uint32_t kTileBytes = 64;     // decoded 8 x 8 tile
constexpr uint32_t kSpriteBytes = 256;  // decoded 16 x 16 sprite
constexpr size_t kMaxPath = 1024;       // "%s/%s" of at most 1,023 characters

bool ascii_equal_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned ca = uint8_t(*a), cb = uint8_t(*b);
        if (ca - 'A' < 26) ca += 'a' - 'A';
        if (cb - 'A' < 26) cb += 'a' - 'A';
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// What became of one row's image, kept until every row has been tried: a
// folder that cannot be listed is reported before all the rows.
enum class Outcome { kRead, kAbsent, kWrongSize, kUnreadable, kFolderUnlisted };

struct RowResult {
    Outcome outcome = Outcome::kAbsent;
    uint64_t found_size = 0;  // kWrongSize
    int folder_errno = 0;     // kFolderUnlisted
    char reason[256] = {};    // kUnreadable
    FileId file = {};         // kRead from a folder
    uint32_t crc = 0;         // kRead
};

uint8_t* unreadable(RowResult* result, const char* reason) {
    result->outcome = Outcome::kUnreadable;
    std::snprintf(result->reason, sizeof result->reason, "%s", reason ? reason : "unknown error");
    return nullptr;
}

uint8_t* wrong_size(RowResult* result, uint64_t size) {
    result->outcome = Outcome::kWrongSize;
    result->found_size = size;
    return nullptr;
}

// The first entry whose name after its last '/' matches wins; later ones are
// not looked at, even when the first has the wrong size.
uint8_t* read_zip_image(ZipArchive* zip, const RomEntry& row, RowResult* result) {
    const uint64_t count = zip_archive_entry_count(zip);
    for (uint64_t i = 0; i < count; ++i) {
        const char* name = zip_archive_entry_name(zip, i);
        if (!name) continue;
        const char* slash = std::strrchr(name, '/');
        if (!ascii_equal_nocase(slash ? slash + 1 : name, row.name)) continue;
        // The stated size is checked before anything is inflated, so a lying or
        // huge entry never gets a buffer of its own choosing.
        uint64_t size = 0;
        const char* why = nullptr;
        if (!zip_archive_entry_size(zip, i, &size, &why)) return unreadable(result, why);
        if (size != row.size) return wrong_size(result, size);
        auto* image = static_cast<uint8_t*>(std::malloc(row.size));
        if (!image) return unreadable(result, std::strerror(ENOMEM));
        if (!zip_archive_extract(zip, i, image, row.size, &why)) {
            std::free(image);
            return unreadable(result, why);
        }
        result->outcome = Outcome::kRead;
        return image;
    }
    result->outcome = Outcome::kAbsent;
    return nullptr;
}

// "%s/%s" into path; 0 when it does not fit, since a cut path could name another file.
int join_path(char (&path)[kMaxPath], const char* dir, const char* name) {
    const int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
    return n >= 0 && size_t(n) < sizeof path;
}

// The folder's entry whose name equals name but for ASCII letter case, the
// smallest by strcmp when several do, so that the choice never depends on the
// order the file system lists them in. 0 when the folder cannot be listed;
// otherwise 1, with found empty when no entry matches.
int find_case_variant(const char* dir, const char* name, char (&found)[256], int* error) {
    found[0] = 0;
    DIR* d = opendir(dir);
    if (!d) {
        *error = errno;
        return 0;
    }
    while (const dirent* entry = readdir(d)) {
        if (!ascii_equal_nocase(entry->d_name, name)) continue;
        if (!found[0] || std::strcmp(entry->d_name, found) < 0)
            std::snprintf(found, sizeof found, "%s", entry->d_name);
    }
    closedir(d);
    return 1;
}

// Reads the whole image from fd, which it closes. Only a regular file of the
// exact size is read: a multi-gigabyte file is never read in.
uint8_t* read_open_image(int fd, const RomEntry& row, RowResult* result) {
    struct stat st;
    uint8_t* image = nullptr;
    const bool stated = fstat(fd, &st) == 0;
    if (stated) result->file = file_id_of_stat(st);
    if (!stated)
        unreadable(result, std::strerror(errno));
    else if (uint64_t(st.st_size) != row.size)
        wrong_size(result, uint64_t(st.st_size));
    else if (!(image = static_cast<uint8_t*>(std::malloc(row.size))))
        unreadable(result, std::strerror(ENOMEM));
    uint32_t got = 0;
    while (image && got < row.size) {
        const ssize_t r = read(fd, image + got, row.size - got);
        if (r <= 0) {  // a short read counts as not found
            unreadable(result, r < 0 ? std::strerror(errno) : "file ended before its size");
            std::free(image);
            image = nullptr;
        } else {
            got += uint32_t(r);
        }
    }
    close(fd);
    if (image) result->outcome = Outcome::kRead;
    return image;
}

// The exact name comes first, so that a set that loads by its exact names
// loads the same; a name that differs only in letter case is looked for only
// when the exact one does not exist. A folder, FIFO or device counts as
// unreadable, and is never opened in a way that could block.
uint8_t* read_folder_image(const char* dir, const RomEntry& row, RowResult* result) {
    char path[kMaxPath];
    if (!join_path(path, dir, row.name)) return unreadable(result, "path too long");
    const char* why = nullptr;
    int fd = open_regular_file(path, &why);
    if (fd < 0) {
        struct stat st;
        if (stat(path, &st) == 0 || errno != ENOENT) return unreadable(result, why);
        char variant[256];
        if (!find_case_variant(dir, row.name, variant, &result->folder_errno)) {
            result->outcome = Outcome::kFolderUnlisted;
            return nullptr;
        }
        if (!variant[0]) {
            result->outcome = Outcome::kAbsent;
            return nullptr;
        }
        // A variant is as long as the exact name, which fitted.
        if (!join_path(path, dir, variant)) return unreadable(result, "path too long");
        fd = open_regular_file(path, &why);
        if (fd < 0) return unreadable(result, why);
    }
    return read_open_image(fd, row, result);
}

// Every line a load prints goes to standard error and into the report.
std::string load_report;

void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string line(size_t(n) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(size_t(n));
        std::fputs(line.c_str(), stderr);
        load_report += line;
    }
    va_end(again);
}

// Why the path as a whole gave no images; every row is then missing for it.
enum class PathProblem { kNone, kCannotRead, kNotZip, kNeither };

// Packed cells (8 x 8, rows of 4 bytes, high nibble first) to one pen per byte.
void decode_cells(const uint8_t* src, uint32_t count, uint8_t* dst) {
    for (uint32_t i = 0; i < count * kCellBytes; ++i) {
        dst[2 * i] = src[i] >> 4;
        dst[2 * i + 1] = src[i] & 0x0f;
    }
}

// Sprite s is cells 4s..4s+3 as its top-left, bottom-left, top-right and
// bottom-right quarters.
void assemble_sprites(const uint8_t* cells, uint8_t* sprites) {
    for (uint32_t s = 0; s < kSpriteCount; ++s) {
        for (uint32_t m = 0; m < 4; ++m) {
            const uint8_t* cell = cells + (4 * s + m) * kTileBytes;
            uint8_t* quarter = sprites + s * kSpriteBytes + 8 * (m & 1) * 16 + 8 * (m >> 1);
            for (uint32_t y = 0; y < 8; ++y) std::memcpy(quarter + y * 16, cell + y * 8, 8);
        }
    }
}

struct Images {
    uint8_t* row[kRomCount] = {};
    uint8_t* tiles[3] = {};
    uint8_t* cells = nullptr;
    uint8_t* sprites = nullptr;
    ~Images() {
        for (uint8_t* p : row) std::free(p);
        for (uint8_t* p : tiles) std::free(p);
        std::free(cells);
        std::free(sprites);
    }
};

// Decoded graphics keep their buffers across loads: the first load adopts the
// new buffer, later ones copy into the existing one, so no pointer handed out
// before ever dangles.
void commit_buffer(uint8_t*& target, uint8_t*& fresh, size_t bytes) {
    if (target) {
        std::memcpy(target, fresh, bytes);
    } else {
        target = fresh;
        fresh = nullptr;
    }
}

}  // namespace

FileId loaded_rom_files[kRomCount];
int loaded_rom_file_count;

const char* rom_load_report(void) { return load_report.c_str(); }

int board_load_roms(const char* path) { return load_roms_with_table(path, rom_table); }

int load_roms_with_table(const char* path, const RomEntry* table) {
    load_report.clear();
    // The decode below is built for the real images' sizes.
    for (int i = 0; i < kRomCount; ++i)
        if (table[i].size != rom_table[i].size) return 0;

    Images images;
    RowResult results[kRomCount];
    PathProblem problem = PathProblem::kNone;
    char problem_text[256] = {};
    const char* why = nullptr;
    ZipOpenFailure failure = kZipNoFile;
    ZipArchive* zip = zip_archive_open(path, &why, &failure);
    const bool from_zip = zip != nullptr;
    bool folder = false;
    if (!zip) {
        struct stat st;
        if (failure == kZipNotAnArchive) {
            problem = PathProblem::kNotZip;
        } else if (stat(path, &st) != 0) {
            problem = PathProblem::kCannotRead;
            why = std::strerror(errno);
        } else if (S_ISDIR(st.st_mode)) {
            folder = true;  // a folder need not be readable as a file to be searched
        } else if (S_ISREG(st.st_mode)) {
            problem = PathProblem::kCannotRead;  // why: the reason the open failed
        } else {
            problem = PathProblem::kNeither;
        }
        if (problem != PathProblem::kNone) std::snprintf(problem_text, sizeof problem_text, "%s", why);
    }

    int result = 1;
    for (int i = 0; i < kRomCount; ++i) {
        const RomEntry& row = table[i];
        RowResult& r = results[i];
        uint8_t* image = zip ? read_zip_image(zip, row, &r) : folder ? read_folder_image(path, row, &r) : nullptr;
        if (!image) {
            result = 0;
            // The folder is named only when it kept an image from being found.
            if (r.outcome == Outcome::kFolderUnlisted && problem == PathProblem::kNone) {
                problem = PathProblem::kCannotRead;
                std::snprintf(problem_text, sizeof problem_text, "%s", std::strerror(r.folder_errno));
            }
            continue;
        }
        r.crc = crc32_of(image, row.size);
        images.row[i] = image;
    }
    FileId files[kRomCount] = {};
    int file_count = 0;
    if (from_zip) {
        files[file_count++] = zip_archive_file(zip);
    } else {
        for (int i = 0; i < kRomCount; ++i) files[file_count++] = results[i].file;
    }
    zip_archive_close(zip);

    switch (problem) {
    case PathProblem::kNone: break;
    case PathProblem::kCannotRead: report("cannot read %s: %s\n", path, problem_text); break;
    case PathProblem::kNotZip: report("%s is not a zip archive: %s\n", path, problem_text); break;
    case PathProblem::kNeither: report("%s is neither a zip archive nor a folder\n", path); break;
    }
    for (int i = 0; i < kRomCount; ++i) {
        const RomEntry& row = table[i];
        const RowResult& r = results[i];
        if (images.row[i]) {
            if (row.crc_known && r.crc != row.crc32)
                report("warning: %s CRC %08x (expected %08x)\n", row.name, r.crc, row.crc32);
            continue;
        }
        report("missing or wrong size: %s\n", row.name);
        // With the path itself at fault every image is missing for that one reason.
        if (problem != PathProblem::kNone) continue;
        switch (r.outcome) {
        case Outcome::kAbsent: report("%s", from_zip ? "  not in the archive\n" : "  not in the folder\n"); break;
        case Outcome::kWrongSize:
            report("  wrong size: %llu bytes, expected %u\n", (unsigned long long)r.found_size, row.size);
            break;
        case Outcome::kUnreadable: report("  unreadable: %s\n", r.reason); break;
        case Outcome::kRead:
        case Outcome::kFolderUnlisted: break;
        }
    }
    if (!result) return 0;

    // Decode into fresh buffers first: rom_data changes only once nothing can fail.
    bool allocated = true;
    for (int layer = 0; layer < 3; ++layer) {
        images.tiles[layer] = static_cast<uint8_t*>(std::malloc(size_t(kTileCount[layer]) * kTileBytes));
        allocated = allocated && images.tiles[layer];
    }
    images.cells = static_cast<uint8_t*>(std::malloc(size_t(kSpriteCount) * 4 * kTileBytes));
    images.sprites = static_cast<uint8_t*>(std::malloc(size_t(kSpriteCount) * kSpriteBytes));
    if (!allocated || !images.cells || !images.sprites) {
        report("not enough memory for the ROM set\n");
        return 0;
    }
    for (int layer = 0; layer < 3; ++layer)
        decode_cells(images.row[kTiles0 + layer], kTileCount[layer], images.tiles[layer]);
    // Two 512 KB images form one 1 MB sprite image, the first one in front.
    const uint32_t half_cells = table[kSpritesLow].size / kCellBytes;
    decode_cells(images.row[kSpritesLow], half_cells, images.cells);
    decode_cells(images.row[kSpritesHigh], half_cells, images.cells + size_t(half_cells) * kTileBytes);
    assemble_sprites(images.cells, images.sprites);

    const uint8_t* main_even = images.row[kMainEven];
    const uint8_t* main_odd = images.row[kMainOdd];
    for (uint32_t i = 0; i < table[kMainEven].size; ++i) {
        rom_data.main_program[2 * i] = main_even[i];
        rom_data.main_program[2 * i + 1] = main_odd[i];
    }
    const uint8_t* sound_even = images.row[kSoundEven];
    const uint8_t* sound_odd = images.row[kSoundOdd];
    for (uint32_t i = 0; i < table[kSoundEven].size; ++i) {
        rom_data.sound_program[2 * i] = sound_even[i];
        rom_data.sound_program[2 * i + 1] = sound_odd[i];
    }
    std::memcpy(rom_data.adpcm_rom[0], images.row[kAdpcm0], sizeof rom_data.adpcm_rom[0]);
    std::memcpy(rom_data.adpcm_rom[1], images.row[kAdpcm1], sizeof rom_data.adpcm_rom[1]);
    std::memcpy(rom_data.priority_prom, images.row[kPriorityProm], sizeof rom_data.priority_prom);
    for (int layer = 0; layer < 3; ++layer) {
        rom_data.tile_count[layer] = kTileCount[layer];
        commit_buffer(rom_data.tile_gfx[layer], images.tiles[layer], size_t(kTileCount[layer]) * kTileBytes);
    }
    rom_data.sprite_count = kSpriteCount;
    commit_buffer(rom_data.sprite_gfx, images.sprites, size_t(kSpriteCount) * kSpriteBytes);
    std::copy(files, files + file_count, loaded_rom_files);
    loaded_rom_file_count = file_count;
    return 1;
}
