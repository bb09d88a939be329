// Loading and checking the ROM set from zip archives and directories, made on
// the fly: the good forms, every kind of bad input, and the decoded graphics.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/regular_file.h"
#include "board/rom_set.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/rom_fixture.h"

using namespace rom_fixture;

namespace {

struct LoadResult {
    int result;
    std::string messages;
};

// Every load also checks that the report holds exactly what went to standard error.
LoadResult load(const std::string& path, const RomEntry* table = rom_table) {
    testing::internal::CaptureStderr();
    const int result = load_roms_with_table(path.c_str(), table);
    LoadResult r{result, testing::internal::GetCapturedStderr()};
    EXPECT_EQ(std::string(rom_load_report()), r.messages) << "report differs from standard error for " << path;
    return r;
}

std::string missing_line(int row) { return std::string("missing or wrong size: ") + rom_table[row].name + "\n"; }

std::string missing_lines(std::initializer_list<int> rows) {
    std::string s;
    for (int row : rows) s += missing_line(row);
    return s;
}

std::string all_missing_lines() {
    return missing_lines({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

std::string wrong_size_line(uint64_t found, uint32_t expected) {
    return "  wrong size: " + std::to_string(found) + " bytes, expected " + std::to_string(expected) + "\n";
}

// The zip library's own texts differ from version to version: where a test
// only needs to know that one was given, "*" stands for any non-empty text
// after "  unreadable: " and after " is not a zip archive: ".
std::string mask_library_texts(const std::string& messages) {
    std::string out;
    size_t at = 0;
    while (at < messages.size()) {
        size_t end = messages.find('\n', at);
        end = end == std::string::npos ? messages.size() : end + 1;
        std::string line = messages.substr(at, end - at);
        for (const char* marker : {"  unreadable: ", " is not a zip archive: "}) {
            const size_t m = line.find(marker);
            const size_t text = m == std::string::npos ? m : m + std::strlen(marker);
            if (text != std::string::npos && line.size() > text + 1) line = line.substr(0, text) + "*\n";
        }
        out += line;
        at = end;
    }
    return out;
}

std::string upper(std::string name) {
    for (char& c : name) c = char(std::toupper(uint8_t(c)));
    return name;
}

const std::vector<Bytes>& set_a() {
    static const std::vector<Bytes> images = make_images(1);
    return images;
}

const std::vector<Bytes>& set_b() {
    static const std::vector<Bytes> images = make_images(2);
    return images;
}

// Everything a failed load must leave as it was, including the decoded graphics.
struct RomSnapshot {
    std::vector<uint8_t> fixed;
    uint8_t* tile_gfx[3];
    uint8_t* sprite_gfx;
    uint32_t gfx_crc[4];

    static RomSnapshot take() {
        RomSnapshot s;
        const auto* p = reinterpret_cast<const uint8_t*>(&rom_data);
        s.fixed.assign(p, p + sizeof rom_data);
        for (int l = 0; l < 3; ++l) {
            s.tile_gfx[l] = rom_data.tile_gfx[l];
            s.gfx_crc[l] = s.tile_gfx[l] ? uint32_t(crc32_z(0, s.tile_gfx[l], rom_data.tile_count[l] * 64)) : 0;
        }
        s.sprite_gfx = rom_data.sprite_gfx;
        s.gfx_crc[3] = s.sprite_gfx ? uint32_t(crc32_z(0, s.sprite_gfx, rom_data.sprite_count * 256)) : 0;
        return s;
    }
    bool operator==(const RomSnapshot& o) const {
        return fixed == o.fixed && std::memcmp(tile_gfx, o.tile_gfx, sizeof tile_gfx) == 0 &&
               sprite_gfx == o.sprite_gfx && std::memcmp(gfx_crc, o.gfx_crc, sizeof gfx_crc) == 0;
    }
};

void expect_loaded(const std::vector<Bytes>& images) {
    for (uint32_t i : {0u, 1u, 4660u, 262143u}) {
        ASSERT_EQ(rom_data.main_program[2 * i], images[0][i]) << i;
        ASSERT_EQ(rom_data.main_program[2 * i + 1], images[1][i]) << i;
    }
    for (uint32_t i : {0u, 1u, 65535u}) {
        ASSERT_EQ(rom_data.sound_program[2 * i], images[2][i]) << i;
        ASSERT_EQ(rom_data.sound_program[2 * i + 1], images[3][i]) << i;
    }
    EXPECT_EQ(0, std::memcmp(rom_data.adpcm_rom[0], images[9].data(), 262144));
    EXPECT_EQ(0, std::memcmp(rom_data.adpcm_rom[1], images[10].data(), 262144));
    EXPECT_EQ(0, std::memcmp(rom_data.priority_prom, images[11].data(), 512));
    EXPECT_EQ(rom_data.tile_count[0], 16384u);
    EXPECT_EQ(rom_data.tile_count[1], 16384u);
    EXPECT_EQ(rom_data.tile_count[2], 4096u);
    EXPECT_EQ(rom_data.sprite_count, 8192u);
    ASSERT_NE(rom_data.tile_gfx[2], nullptr);
    EXPECT_EQ(rom_data.tile_gfx[2][0], images[6][0] >> 4);
}

class RomSetTest : public testing::Test {
protected:
    // Starts every test from a loaded set A, so "untouched" has content to keep.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        write_dir_set(good.path(), set_a());
        ASSERT_EQ(load(good.path()).result, 1);
    }

    // The load fails with exactly these messages (library texts masked when
    // asked) and rom_data and the record of its files stay as they were.
    void expect_rejected(const std::string& path, const std::string& messages, bool mask = false) {
        const RomSnapshot before = RomSnapshot::take();
        const std::vector<FileId> files_before = loaded_files();
        const LoadResult r = load(path);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(mask ? mask_library_texts(r.messages) : r.messages, messages);
        EXPECT_TRUE(RomSnapshot::take() == before) << "rom_data changed by a failed load";
        EXPECT_TRUE(loaded_files() == files_before) << "a failed load changed the record of the set's files";
    }

    static std::vector<FileId> loaded_files() {
        return std::vector<FileId>(loaded_rom_files, loaded_rom_files + std::clamp(loaded_rom_file_count, 0, kRomCount));
    }

    std::string write_zip(const std::string& name, const std::vector<ZipEntry>& entries) {
        const std::string path = dir.file(name);
        write_file(path, build_zip(entries));
        return path;
    }

    TempDir good;  // a complete set A as a directory
    TempDir dir;   // the test's own files
};

TEST_F(RomSetTest, DirectoryFormLoadsEveryImage) {
    write_dir_set(dir.path(), set_b());
    const LoadResult r = load(dir.path());
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, "");
    expect_loaded(set_b());
}

TEST_F(RomSetTest, ZipMatchesNameAfterLastSlashIgnoringCase) {
    std::vector<ZipEntry> entries;
    for (int row = 0; row < kRomCount; ++row) {
        std::string name = rom_table[row].name;
        if (row % 2 == 0)
            for (char& c : name) c = char(std::toupper(uint8_t(c)));
        const std::string prefix = row < 6 ? "set/" : "a/b/";
        entries.push_back({prefix + name, set_b()[row], /*deflate=*/row % 3 == 0});
    }
    entries.insert(entries.begin(), ZipEntry{"set/", {}});  // a folder entry matches nothing
    const LoadResult r = load(write_zip("set.zip", entries));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, "");
    expect_loaded(set_b());
}

TEST_F(RomSetTest, FirstMatchingZipEntryWins) {
    std::vector<ZipEntry> entries = set_entries(set_b());
    entries.push_back({"other/SK_08.ROM", set_a()[2]});  // later duplicate of row 2: ignored
    entries.insert(entries.begin() + 3, ZipEntry{"dup/sk_07.rom", set_a()[3]});  // earlier duplicate of row 3: used
    ASSERT_EQ(load(write_zip("dup.zip", entries)).result, 1);
    EXPECT_EQ(rom_data.sound_program[0], set_b()[2][0]);
    EXPECT_EQ(rom_data.sound_program[2 * 777], set_b()[2][777]);
    EXPECT_EQ(rom_data.sound_program[1], set_a()[3][0]);
    EXPECT_EQ(rom_data.sound_program[2 * 777 + 1], set_a()[3][777]);
}

TEST_F(RomSetTest, FirstMatchingEntryOfWrongSizeIsNotReplacedByALaterOne) {
    std::vector<ZipEntry> entries = set_entries(set_b());
    Bytes short_prom(set_b()[11].begin(), set_b()[11].end() - 1);
    entries.insert(entries.begin(), ZipEntry{"QD-53271.08", short_prom});
    expect_rejected(write_zip("dup.zip", entries), missing_line(11) + wrong_size_line(511, 512));
}

TEST_F(RomSetTest, ImageOneByteShortOrLongIsRejected) {
    struct Case { int row; int delta; bool zip; };
    const Case cases[] = {{0, -1, false}, {0, +1, false}, {11, -1, false}, {11, +1, false},
                          {6, -1, true},  {6, +1, true},  {11, -1, true},  {11, +1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " delta " << c.delta << (c.zip ? " zip" : " dir"));
        std::vector<Bytes> images = set_b();
        if (c.delta < 0) images[c.row].pop_back(); else images[c.row].push_back(0x5a);
        const std::string expected = missing_line(c.row) + wrong_size_line(images[c.row].size(), rom_table[c.row].size);
        TempDir d;
        if (c.zip) {
            const std::string path = d.file("set.zip");
            write_file(path, build_zip(set_entries(images)));
            expect_rejected(path, expected);
        } else {
            write_dir_set(d.path(), images);
            expect_rejected(d.path(), expected);
        }
    }
}

TEST_F(RomSetTest, EveryMissingImageIsReportedInTableOrder) {
    write_dir_set(dir.path(), set_b());
    unlink(dir.file("qd-53271.08").c_str());
    unlink(dir.file("sk_m04.rom").c_str());
    unlink(dir.file("sk_03.rom").c_str());
    const std::string folder = "  not in the folder\n";
    expect_rejected(dir.path(), missing_line(0) + folder + missing_line(5) + folder + missing_line(11) + folder);

    std::vector<ZipEntry> entries = set_entries(set_b());
    entries.erase(entries.begin() + 9);
    entries.erase(entries.begin() + 1);
    const std::string archive = "  not in the archive\n";
    expect_rejected(write_zip("partial.zip", entries), missing_line(1) + archive + missing_line(9) + archive);
}

// A path that gives no images at all says why once, before the twelve lines,
// and the lines carry no reason of their own.
TEST_F(RomSetTest, PathThatIsNeitherZipNorSetSaysWhyOnceBeforeTwelveLines) {
    const std::string garbage = dir.file("garbage.zip");
    write_file(garbage, Bytes(1000, 0x41));
    const std::string empty = dir.file("empty.zip");
    write_file(empty, {});
    const std::string fifo = dir.file("fifo.zip");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string absent = dir.file("no_such_thing");
    const std::string under_file = garbage + "/skarnvle.zip";
    struct Case { std::string path, first_line; };
    const Case cases[] = {
        {garbage, garbage + " is not a zip archive: *\n"},
        {empty, empty + " is not a zip archive: *\n"},
        {absent, "cannot read " + absent + ": " + std::strerror(ENOENT) + "\n"},
        {under_file, "cannot read " + under_file + ": " + std::strerror(ENOTDIR) + "\n"},
        {fifo, fifo + " is neither a zip archive nor a folder\n"},
        {"/dev/null", "/dev/null is neither a zip archive nor a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        expect_rejected(c.path, c.first_line + all_missing_lines(), /*mask=*/true);
    }
    // A folder is searched: each image is simply not there.
    std::string lines;
    for (int row = 0; row < kRomCount; ++row) lines += missing_line(row) + "  not in the folder\n";
    expect_rejected(dir.path(), lines);
}

TEST_F(RomSetTest, BrokenArchivesAreRejectedWithoutHarm) {
    const Bytes zip = build_zip(set_entries(set_b()));
    const size_t eocd = zip.size() - 22;
    auto mutate = [&](auto change) {
        Bytes z = zip;
        change(z);
        return z;
    };
    struct Case { const char* what; Bytes data; };
    const Case cases[] = {
        {"cut in half", Bytes(zip.begin(), zip.begin() + zip.size() / 2)},
        {"last 10 bytes cut", Bytes(zip.begin(), zip.end() - 10)},
        {"central directory offset past the end", mutate([&](Bytes& z) { z[eocd + 19] = 0x7f; })},
        {"central directory size too large", mutate([&](Bytes& z) { z[eocd + 15] = 0x7f; })},
        {"entry count too large", mutate([&](Bytes& z) { z[eocd + 8] = 0xff; z[eocd + 10] = 0xff; })},
        {"name length past the directory", mutate([&](Bytes& z) {
             const size_t central = z[eocd + 16] | z[eocd + 17] << 8 | z[eocd + 18] << 16 | size_t(z[eocd + 19]) << 24;
             z[central + 28] = 0xff;
             z[central + 29] = 0xff;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("broken.zip");
        write_file(path, c.data);
        // An archive the reader refuses is no folder either: one line says so.
        expect_rejected(path, path + " is not a zip archive: *\n" + all_missing_lines(), /*mask=*/true);
    }
}

TEST_F(RomSetTest, CorruptEntryDataCountsAsMissing) {
    std::vector<ZipEntry> entries = set_entries(set_b());
    entries[4].deflate = true;    // damaged deflate stream
    entries[11].stated_crc = 0;   // stored, but the archive's own CRC disagrees
    Bytes zip = build_zip(entries);
    // The deflated entry is the fifth; its data starts after 30 header bytes and its name.
    size_t offset = 0;
    for (int row = 0; row < 4; ++row) offset += 30 + std::strlen(rom_table[row].name) + set_b()[row].size();
    offset += 30 + std::strlen(rom_table[4].name);
    for (size_t i = 100; i < 200; ++i) zip[offset + i] ^= 0xa5;
    const std::string path = dir.file("corrupt.zip");
    write_file(path, zip);
    const LoadResult r = load(path);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(mask_library_texts(r.messages),
              missing_line(4) + "  unreadable: *\n" + missing_line(11) + "  unreadable: *\n");
    // The stored entry's data is whole: only the library's CRC check can have refused it.
    EXPECT_NE(r.messages.find(missing_line(11) + "  unreadable: "), std::string::npos);
    EXPECT_NE(r.messages.substr(r.messages.find(missing_line(11))).find("CRC"), std::string::npos) << r.messages;
}

TEST_F(RomSetTest, NonRegularFilesCountAsMissing) {
    write_dir_set(dir.path(), set_b());
    const std::string folder = dir.file("sk_11.rom");
    unlink(folder.c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.file("sk_09.rom");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // reading it would wait forever for a writer
    const std::string device = dir.file("sk_m02.rom");
    unlink(device.c_str());
    ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);  // endless, and no regular file
    const std::string not_regular = "  unreadable: not a regular file\n";
    expect_rejected(dir.path(), missing_line(6) + not_regular + missing_line(8) + not_regular + missing_line(9) +
                                    "  unreadable: " + std::strerror(EISDIR) + "\n");
}

TEST_F(RomSetTest, HugeOrLyingSizesAreNeverReadIn) {
    // A sparse 4 GiB file costs no disk and must not be read.
    write_dir_set(dir.path(), set_b());
    const int fd = open(dir.file("sk_m01.rom").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);
    close(fd);
    expect_rejected(dir.path(), missing_line(4) + wrong_size_line(uint64_t(4) << 30, 524288));

    struct Case { const char* what; int row; ZipEntry entry; std::string detail; };
    const Case cases[] = {
        // Near 4 GiB stated: refused before any buffer is made.
        {"huge stated size", 0, {"sk_03.rom", set_b()[0], false, 0xfffffff0}, wrong_size_line(0xfffffff0, 262144)},
        // States the right size, inflates to 32 MiB: reading stops one byte past the stated size.
        {"zip bomb", 11, {"qd-53271.08", Bytes(32u << 20, 0), true, 512}, "  unreadable: *\n"},
        // States the right size but holds a byte less.
        {"short data", 11, {"qd-53271.08", Bytes(511, 1), false, 512}, "  unreadable: *\n"},
        {"short deflated data", 6, {"sk_09.rom", Bytes(131071, 2), true, 131072}, "  unreadable: *\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipEntry> entries = set_entries(set_b());
        entries[c.row] = c.entry;
        expect_rejected(write_zip("lying.zip", entries), missing_line(c.row) + c.detail, /*mask=*/true);
    }
}

TEST_F(RomSetTest, VeryLongEntryNamesAreHandled) {
    std::vector<ZipEntry> entries = set_entries(set_b());
    entries[0].name = std::string(4000, 'd') + "/" + "sk_03.rom";          // only the last part counts
    entries.insert(entries.begin(), ZipEntry{std::string(65000, 'x'), Bytes(16, 0)});  // matches nothing
    const LoadResult r = load(write_zip("long.zip", entries));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, "");
    expect_loaded(set_b());
}

// Pads dir with "/." to exactly `length` characters (dir names the same folder).
std::string padded_path(const std::string& dir, size_t length) {
    std::string p = dir;
    if ((length - p.size()) % 2) p += "/";
    while (p.size() < length) p += "/.";
    return p;
}

TEST_F(RomSetTest, PathsLongerThanTheLimitAreNotFoundNeverCut) {
    write_dir_set(dir.path(), set_b());
    // "<path>/sk_03.rom" is 1,024 characters: cut to 1,023 it would name "sk_03.ro",
    // which exists with the right size.
    write_file(dir.file("sk_03.ro"), set_b()[0]);
    const std::string too_long = padded_path(dir.path(), 1024 - 1 - std::strlen("sk_03.rom"));
    const LoadResult r = load(too_long);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.messages.find(missing_line(0) + "  unreadable: path too long\n"), std::string::npos) << r.messages;
    // Names looked for without regard to case obey the same limit.
    unlink(dir.file("sk_03.rom").c_str());
    write_file(dir.file("SK_03.ROM"), set_b()[0]);
    const LoadResult variant = load(too_long);
    EXPECT_EQ(variant.result, 0);
    EXPECT_NE(variant.messages.find(missing_line(0) + "  unreadable: path too long\n"), std::string::npos)
        << variant.messages;

    // The longest name, "qd-53271.08", just fits at 1,023 characters: the set
    // loads, the upper-case image included.
    const std::string fits = padded_path(dir.path(), 1023 - 1 - std::strlen("qd-53271.08"));
    const LoadResult ok = load(fits);
    EXPECT_EQ(ok.result, 1);
    EXPECT_EQ(ok.messages, "");
}

TEST_F(RomSetTest, OnlyAKnownMismatchingCrcWarnsAndTheImageIsUsed) {
    RomEntry table[kRomCount];
    std::copy(rom_table, rom_table + kRomCount, table);
    table[2].crc_known = true;
    table[2].crc32 = crc_of(set_b()[2]) ^ 0x00010000;  // wrong
    table[3].crc_known = true;
    table[3].crc32 = crc_of(set_b()[3]);  // right
    write_dir_set(dir.path(), set_b());
    const LoadResult r = load(dir.path(), table);
    EXPECT_EQ(r.result, 1);
    char expected[128];
    std::snprintf(expected, sizeof expected, "warning: sk_08.rom CRC %08x (expected %08x)\n",
                  crc_of(set_b()[2]), table[2].crc32);
    EXPECT_EQ(r.messages, expected);
    expect_loaded(set_b());

    // Warnings and size failures are reported together, row by row.
    unlink(dir.file("sk_02.rom").c_str());
    const LoadResult both = load(dir.path(), table);
    EXPECT_EQ(both.result, 0);
    EXPECT_EQ(both.messages, missing_line(1) + "  not in the folder\n" + expected);
}

TEST_F(RomSetTest, NoExpectedCrcIsInventedForTheRealSet) {
    for (int row = 0; row < kRomCount; ++row) EXPECT_FALSE(rom_table[row].crc_known) << rom_table[row].name;
}

TEST_F(RomSetTest, TilesDecodeToOnePenPerByte) {
    std::vector<Bytes> images = set_b();
    images[4][0] = 0x3a;             // layer 0, tile 0, row 0, pixels 0 and 1
    images[5][32 * 5 + 4 * 7 + 3] = 0xc4;  // layer 1, tile 5, row 7, pixels 6 and 7
    write_dir_set(dir.path(), images);
    ASSERT_EQ(load(dir.path()).result, 1);
    EXPECT_EQ(rom_data.tile_gfx[0][0], 3);
    EXPECT_EQ(rom_data.tile_gfx[0][1], 10);
    EXPECT_EQ(rom_data.tile_gfx[1][5 * 64 + 7 * 8 + 6], 0xc);
    EXPECT_EQ(rom_data.tile_gfx[1][5 * 64 + 7 * 8 + 7], 4);
    // Every pixel of a few tiles of every layer, first and last included.
    for (int layer = 0; layer < 3; ++layer) {
        const Bytes& src = images[4 + layer];
        const uint32_t count = rom_data.tile_count[layer];
        for (uint32_t t : {0u, 1u, count / 2 + 3, count - 1})
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const uint8_t b = src[t * 32 + y * 4 + x / 2];
                    ASSERT_EQ(rom_data.tile_gfx[layer][t * 64 + y * 8 + x], (x % 2) ? b & 15 : b >> 4)
                        << "layer " << layer << " tile " << t << " (" << x << "," << y << ")";
                }
    }
}

TEST_F(RomSetTest, SpritesAreBuiltFromFourCells) {
    std::vector<Bytes> images = set_b();
    images[7][3 * 32] = 0x90;  // cell 3 pixel (0,0) = 9
    images[7][1 * 32] = 0x50;  // cell 1 pixel (0,0) = 5
    images[7][2 * 32] = 0x0e;  // cell 2 pixel (1,0) = 14
    write_dir_set(dir.path(), images);
    ASSERT_EQ(load(dir.path()).result, 1);
    const uint8_t* s0 = rom_data.sprite_gfx;
    EXPECT_EQ(s0[8 * 16 + 8], 9);   // (8,8): bottom-right from cell 3
    EXPECT_EQ(s0[8 * 16 + 0], 5);   // (0,8): bottom-left from cell 1
    EXPECT_EQ(s0[0 * 16 + 9], 14);  // (9,0): top-right from cell 2
    // Every pixel of sprites at both ends of both images (sprite 4096 starts the second one).
    for (uint32_t s : {0u, 1u, 4095u, 4096u, 6000u, 8191u})
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t cell = 4 * s + (x >= 8 ? 2 : 0) + (y >= 8 ? 1 : 0);
                const Bytes& src = cell < 16384 ? images[7] : images[8];
                const uint8_t b = src[(cell % 16384) * 32 + (y % 8) * 4 + (x % 8) / 2];
                ASSERT_EQ(rom_data.sprite_gfx[s * 256 + y * 16 + x], (x % 2) ? b & 15 : b >> 4)
                    << "sprite " << s << " (" << x << "," << y << ")";
            }
}

TEST_F(RomSetTest, ASecondLoadReplacesContentInTheSameBuffers) {
    uint8_t* tiles = rom_data.tile_gfx[1];
    uint8_t* sprites = rom_data.sprite_gfx;
    write_dir_set(dir.path(), set_b());
    ASSERT_EQ(load(dir.path()).result, 1);
    EXPECT_EQ(rom_data.tile_gfx[1], tiles);
    EXPECT_EQ(rom_data.sprite_gfx, sprites);
    expect_loaded(set_b());
    ASSERT_EQ(load(good.path()).result, 1);
    expect_loaded(set_a());
}

// A folder's images are matched like a zip's entries, without regard to ASCII
// letter case, but the exact name always comes first.
TEST_F(RomSetTest, FolderNamesMatchWithoutRegardToCase) {
    struct File { std::string name; int set; };  // set: 1 = set A's image, 2 = set B's
    struct Case {
        const char* what;
        std::vector<File> row0_files;  // in the order they are made
        int loaded;                    // whose image row 0 holds after the load, 0: it fails
        std::string messages;
    };
    const Case cases[] = {
        {"upper case only", {{"SK_03.ROM", 2}}, 2, ""},
        {"mixed case only", {{"Sk_03.Rom", 2}}, 2, ""},
        {"exact name wins over a variant made later", {{"sk_03.rom", 2}, {"SK_03.ROM", 1}}, 2, ""},
        {"exact name wins over a variant made earlier", {{"SK_03.ROM", 1}, {"sk_03.rom", 2}}, 2, ""},
        // The exact name exists, so its wrong size is the answer; the variant is not tried.
        {"exact name of the wrong size", {{"sk_03.rom", 0}, {"SK_03.ROM", 2}}, 0,
         missing_line(0) + wrong_size_line(262143, 262144)},
        {"variant of the wrong size", {{"SK_03.ROM", 0}}, 0, missing_line(0) + wrong_size_line(262143, 262144)},
        {"a name that only looks alike", {{"sk_03.rom.bak", 2}, {"sk_03", 2}, {"SK-03.ROM", 2}}, 0,
         missing_line(0) + "  not in the folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_dir_set(d.path(), set_b());
        unlink(d.file("sk_03.rom").c_str());
        for (const File& f : c.row0_files) {
            const Bytes image = f.set == 1 ? set_a()[0] : f.set == 2 ? set_b()[0] : Bytes(262143, 0x11);
            ASSERT_TRUE(write_file(d.file(f.name), image));
        }
        if (c.loaded == 0) {
            expect_rejected(d.path(), c.messages);
            continue;
        }
        const LoadResult r = load(d.path());
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.messages, c.messages);
        const Bytes& expected = c.loaded == 1 ? set_a()[0] : set_b()[0];
        EXPECT_EQ(rom_data.main_program[0], expected[0]);
        EXPECT_EQ(rom_data.main_program[2 * 4660], expected[4660]);
    }

    // Every one of the 31 case variants at once (the exact name is not there):
    // the strcmp-smallest, all upper case, wins whichever order they are made
    // in and the folder lists them in.
    std::vector<std::string> variants;
    for (unsigned mask = 1; mask < 32; ++mask) {
        std::string name = "sk_03.rom";
        unsigned bit = 0;
        for (char& ch : name)
            if (std::isalpha(uint8_t(ch)) && (mask >> bit++ & 1)) ch = char(std::toupper(uint8_t(ch)));
        variants.push_back(name);
    }
    std::sort(variants.begin(), variants.end());
    ASSERT_EQ(variants.front(), "SK_03.ROM");
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "made in ascending order" : "made in descending order");
        TempDir d;
        write_dir_set(d.path(), set_b());
        unlink(d.file("sk_03.rom").c_str());
        for (size_t i = 0; i < variants.size(); ++i) {
            const size_t v = ascending ? i : variants.size() - 1 - i;
            ASSERT_TRUE(write_file(d.file(variants[v]), v == 0 ? set_b()[0] : set_a()[0]));
        }
        ASSERT_EQ(load(d.path()).result, 1);
        EXPECT_EQ(rom_data.main_program[0], set_b()[0][0]);
        EXPECT_EQ(rom_data.main_program[2 * 4660], set_b()[0][4660]);
    }

    // A whole set in upper case loads exactly like the set in lower case.
    TempDir upper_set;
    for (int row = 0; row < kRomCount; ++row) write_file(upper_set.file(upper(rom_table[row].name)), set_b()[row]);
    const LoadResult r = load(upper_set.path());
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, "");
    expect_loaded(set_b());
}

TEST_F(RomSetTest, AVariantThatIsNoRegularFileSaysSo) {
    write_dir_set(dir.path(), set_b());
    unlink(dir.file("sk_09.rom").c_str());
    ASSERT_EQ(mkdir(dir.file("SK_09.ROM").c_str(), 0700), 0);
    unlink(dir.file("sk_11.rom").c_str());
    ASSERT_EQ(mkfifo(dir.file("Sk_11.rom").c_str(), 0600), 0);
    expect_rejected(dir.path(), missing_line(6) + "  unreadable: " + std::strerror(EISDIR) + "\n" + missing_line(9) +
                                    "  unreadable: not a regular file\n");
}

TEST_F(RomSetTest, ReportHoldsTheLastLoadOnly) {
    unlink(good.file("sk_08.rom").c_str());
    const LoadResult failed = load(good.path());
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(std::string(rom_load_report()), missing_line(2) + "  not in the folder\n");
    write_dir_set(dir.path(), set_b());
    EXPECT_EQ(load(dir.path()).result, 1);
    EXPECT_STREQ(rom_load_report(), "");
}

// The files the set was read from are known by device and inode, whatever
// their names; a failed load keeps the record of the last good one.
TEST_F(RomSetTest, LoadRecordsTheFilesItReadFrom) {
    const std::string zip = write_zip("set.zip", set_entries(set_b()));
    ASSERT_EQ(load(zip).result, 1);
    FileId zip_id;
    ASSERT_TRUE(file_id_of_path(zip.c_str(), &zip_id));
    ASSERT_EQ(loaded_rom_file_count, 1);
    EXPECT_TRUE(loaded_rom_files[0] == zip_id);

    // A folder with one image under an upper-case name and one behind a link.
    TempDir set;
    write_dir_set(set.path(), set_b());
    ASSERT_EQ(rename(set.file("sk_m03.rom").c_str(), set.file("SK_M03.ROM").c_str()), 0);
    const std::string linked = dir.file("prom elsewhere");
    ASSERT_EQ(rename(set.file("qd-53271.08").c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink(linked.c_str(), set.file("qd-53271.08").c_str()), 0);
    ASSERT_EQ(load(set.path()).result, 1);
    ASSERT_EQ(loaded_rom_file_count, kRomCount);
    for (int row = 0; row < kRomCount; ++row) {
        const std::string name = row == 7 ? "SK_M03.ROM" : row == 11 ? "prom elsewhere" : rom_table[row].name;
        const std::string path = row == 11 ? linked : set.file(name);
        FileId id;
        ASSERT_TRUE(file_id_of_path(path.c_str(), &id)) << path;
        EXPECT_TRUE(loaded_rom_files[row] == id) << name;
    }
    // Loads that fail through a zip or a folder leave the record alone (checked by expect_rejected).
    unlink(set.file("sk_02.rom").c_str());
    expect_rejected(set.path(), missing_line(1) + "  not in the folder\n");
    std::vector<ZipEntry> entries = set_entries(set_b());
    entries.pop_back();
    expect_rejected(write_zip("partial.zip", entries), missing_line(11) + "  not in the archive\n");
}

// Root reads past permissions: these cases run as an ordinary user whoever
// runs the tests.
TEST_F(RomSetTest, UnreadableZipSaysSo) {
    as_ordinary_user(dir.path(), [&] {
        const std::string zip = write_zip("locked.zip", set_entries(set_b()));
        ASSERT_EQ(chmod(zip.c_str(), 0), 0);
        expect_rejected(zip, "cannot read " + zip + ": " + std::strerror(EACCES) + "\n" + all_missing_lines());
    });
}

TEST_F(RomSetTest, FolderThatCannotBeListedIsNamedOnlyWhenItMatters) {
    // The folder must be writable again for the fixture to remove it, whatever fails.
    struct Unlock {
        std::string path;
        ~Unlock() { chmod(path.c_str(), 0700); }
    } unlock{dir.path()};
    as_ordinary_user(dir.path(), [&] {
        write_dir_set(dir.path(), set_b());
        // Search but no read permission: exact names still open.
        ASSERT_EQ(chmod(dir.path().c_str(), 0300), 0);
        const LoadResult exact = load(dir.path());
        EXPECT_EQ(exact.result, 1);
        EXPECT_EQ(exact.messages, "");
        // A name that must be looked for cannot be: the folder is why.
        ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
        ASSERT_EQ(rename(dir.file("sk_10.rom").c_str(), dir.file("SK_10.ROM").c_str()), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0300), 0);
        expect_rejected(dir.path(), "cannot read " + dir.path() + ": " + std::strerror(EACCES) + "\n" + missing_line(10));
        // An image that cannot be read says so itself.
        ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
        ASSERT_EQ(rename(dir.file("SK_10.ROM").c_str(), dir.file("sk_10.rom").c_str()), 0);
        ASSERT_EQ(chmod(dir.file("sk_07.rom").c_str(), 0), 0);
        expect_rejected(dir.path(), missing_line(3) + "  unreadable: " + std::strerror(EACCES) + "\n");
    });
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST_F(RomSetTest, FailedLoadsLeaveNoFilesOpen) {
    const int before = open_descriptors();
    write_file(dir.file("garbage.zip"), Bytes(100, 7));
    Bytes cut = build_zip(set_entries(set_b()));
    cut.erase(cut.end() - 5, cut.end());
    write_file(dir.file("cut.zip"), cut);
    std::vector<ZipEntry> entries = set_entries(set_b());
    entries[11].stated_crc = 0;
    write_zip("crc.zip", entries);
    // A folder whose names differ in case is listed to find them.
    TempDir upper_set;
    for (int row = 0; row < kRomCount; ++row) write_file(upper_set.file(upper(rom_table[row].name)), set_b()[row]);
    for (int i = 0; i < 3; ++i) {
        load(dir.file("garbage.zip"));
        load(dir.file("cut.zip"));
        load(dir.file("crc.zip"));
        load(dir.path());
        load(upper_set.path());
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
