// Loads the twelve images, checks them, and turns them into rom_data.
#include "board/rom_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The first entry whose name after its last '/' matches wins; later ones are
// not looked at, even when the first has the wrong size.
uint8_t* read_zip_image(ZipArchive* zip, const RomEntry& row) {
    const uint64_t count = zip_archive_entry_count(zip);
    for (uint64_t i = 0; i < count; ++i) {
        const char* name = zip_archive_entry_name(zip, i);
        if (!name) continue;
        const char* slash = std::strrchr(name, '/');
        if (!ascii_equal_nocase(slash ? slash + 1 : name, row.name)) continue;
        // The stated size is checked before anything is inflated, so a lying or
        // huge entry never gets a buffer of its own choosing.
        uint64_t size = 0;
        if (!zip_archive_entry_size(zip, i, &size) || size != row.size) return nullptr;
        auto* image = static_cast<uint8_t*>(std::malloc(row.size));
        if (image && !zip_archive_extract(zip, i, image, row.size)) {
            std::free(image);
            image = nullptr;
        }
        return image;
    }
    return nullptr;
}

uint8_t* read_file_image(const char* dir, const RomEntry& row) {
    char path[kMaxPath];
    const int n = std::snprintf(path, sizeof path, "%s/%s", dir, row.name);
    if (n < 0 || size_t(n) >= sizeof path) return nullptr;  // a cut path could name another file
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    uint8_t* image = nullptr;
    // Only a regular file of the exact size is read: a folder, FIFO or device
    // counts as missing, and a multi-gigabyte file is never read in.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == row.size)
        image = static_cast<uint8_t*>(std::malloc(row.size));
    uint32_t got = 0;
    while (image && got < row.size) {
        const ssize_t r = read(fd, image + got, row.size - got);
        if (r <= 0) {  // a short read counts as not found
            std::free(image);
            image = nullptr;
        } else {
            got += uint32_t(r);
        }
    }
    close(fd);
    return image;
}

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

int board_load_roms(const char* path) { return load_roms_with_table(path, rom_table); }

int load_roms_with_table(const char* path, const RomEntry* table) {
    // The decode below is built for the real images' sizes.
    for (int i = 0; i < kRomCount; ++i)
        if (table[i].size != rom_table[i].size) return 0;

    Images images;
    ZipArchive* zip = zip_archive_open(path);
    int result = 1;
    for (int i = 0; i < kRomCount; ++i) {
        const RomEntry& row = table[i];
        uint8_t* image = zip ? read_zip_image(zip, row) : read_file_image(path, row);
        if (!image) {
            std::fprintf(stderr, "missing or wrong size: %s\n", row.name);
            result = 0;
            continue;
        }
        const uint32_t crc = crc32_of(image, row.size);
        if (row.crc_known && crc != row.crc32)
            std::fprintf(stderr, "warning: %s CRC %08x (expected %08x)\n", row.name, crc, row.crc32);
        images.row[i] = image;
    }
    zip_archive_close(zip);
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
        std::fprintf(stderr, "not enough memory for the ROM set\n");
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
    return 1;
}
