/*
 * Tests find_rom_set, which tries candidate paths for the ROM set in a fixed order. It writes the
 * first one that opens into the caller's buffer and returns 1, or writes the bare name
 * skarnvle.zip and returns 0. RomSearchPlaces supplies optional places: a base directory, a
 * preference-directory callback, an AppImage path whose directory is searched, and a home
 * directory; rom_search_places_from_env fills them from the environment. The fixture builds a
 * scratch tree and moves the working directory into it, so relative candidates are checked too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/rom_search.h"
#include "frontend/startup.h"

namespace fs = std::filesystem;

namespace {

// The preference directory the search is given, and how often it asked for it.
std::string pref_dir_given;
// Counts callback calls, so a test can check that the preference directory is asked for only after
// the earlier candidates have all failed.
int pref_dir_asked = 0;

const char* ask_pref_dir() {
    ++pref_dir_asked;
    return pref_dir_given.c_str();
}

// A scratch tree with every place the search looks in, the working directory
// moved into it for the test's length.
class RomSearch : public ::testing::Test {
protected:
    // mkdtemp replaces the Xs of pattern in place; a failing ASSERT here stops the test before its
    // body runs. base and the preference directory end in '/' because the search appends file
    // names to them directly, whereas home gets "/Downloads/skarnvle.zip" appended; the AppImage
    // file itself is never created, only its directory is searched.
    void SetUp() override {
        char pattern[] = "/tmp/skv_romsearch_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* d : {"base/roms", "cwd/roms", "app/roms", "pref", "home/Downloads"})
            fs::create_directories(root / d);
        old_cwd = fs::current_path();
        fs::current_path(root / "cwd");
        base = (root / "base").string() + "/";
        pref_dir_given = (root / "pref").string() + "/";
        pref_dir_asked = 0;
        appimage = (root / "app" / "Skarnvale-x86_64.AppImage").string();
        home = (root / "home").string();
    }
    // The working directory is restored first so the scratch tree is not the current directory
    // when it is removed.
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }
    // An empty file is enough: the search only needs the candidate to open.
    static void touch(const fs::path& p) {
        FILE* f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr) << p;
        fclose(f);
    }
    RomSearchPlaces places() const { return {base.c_str(), ask_pref_dir, appimage.c_str(), home.c_str()}; }

    fs::path root, old_cwd;
    std::string base, appimage, home;
};

// Every candidate exists at once; each round expects the earliest remaining one, then deletes it.
// Working-directory candidates come back as relative paths, a directory named skarnvle counts, and
// the callback is reached only for the last two.
TEST_F(RomSearch, TakesTheFirstCandidateInOrder) {
    struct Candidate {
        fs::path file;     // created for the test
        std::string path;  // what the search hands to the loader
        bool directory;
        bool pref_asked;   // asking for the preference directory creates it
    };
    const std::string& pref = pref_dir_given;
    const std::vector<Candidate> order = {
        {root / "base/skarnvle.zip", base + "skarnvle.zip", false, false},
        {root / "cwd/skarnvle.zip", "skarnvle.zip", false, false},
        {root / "base/roms/skarnvle.zip", base + "roms/skarnvle.zip", false, false},
        {root / "cwd/roms/skarnvle.zip", "roms/skarnvle.zip", false, false},
        {root / "base/skarnvle", base + "skarnvle", true, false},
        {root / "cwd/skarnvle", "skarnvle", true, false},
        {root / "app/skarnvle.zip", (root / "app").string() + "/skarnvle.zip", false, false},
        {root / "app/roms/skarnvle.zip", (root / "app").string() + "/roms/skarnvle.zip", false, false},
        {root / "pref/skarnvle.zip", pref + "skarnvle.zip", false, true},
        {root / "home/Downloads/skarnvle.zip", home + "/Downloads/skarnvle.zip", false, true},
    };
    for (const Candidate& c : order) {
        if (c.directory)
            fs::create_directory(c.file);
        else
            touch(c.file);
    }
    // Remove the winner each round: the next one in the order must take over.
    for (const Candidate& c : order) {
        char buf[kRomPathBufSize];
        pref_dir_asked = 0;
        EXPECT_EQ(find_rom_set(places(), buf, sizeof buf), 1);
        EXPECT_EQ(std::string(buf), c.path);
        EXPECT_EQ(pref_dir_asked, c.pref_asked ? 1 : 0) << c.path;
        fs::remove(c.file);
    }
    char buf[kRomPathBufSize];
    EXPECT_EQ(find_rom_set(places(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "skarnvle.zip");
}

TEST_F(RomSearch, AFifoOfTheSetsNameDoesNotHangTheSearch) {
    // Opening a FIFO for reading would wait for a writer for ever; it is
    // taken like any other file that opens (the loader then refuses it).
    ASSERT_EQ(mkfifo((root / "cwd/skarnvle.zip").c_str(), 0600), 0);
    char buf[kRomPathBufSize];
    RomSearchPlaces p{nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(find_rom_set(p, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "skarnvle.zip");
}

// The base and preference files are ignored when their places are null, so the working directory's
// roms copy wins, and after it goes the fallback name is returned.
TEST_F(RomSearch, WithoutPlatformDirectoriesOnlyTheOthersAreTried) {
    touch(root / "base/skarnvle.zip");
    touch(root / "pref/skarnvle.zip");
    touch(root / "cwd/roms/skarnvle.zip");
    char buf[kRomPathBufSize];
    RomSearchPlaces p{nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(find_rom_set(p, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "roms/skarnvle.zip");
    fs::remove(root / "cwd/roms/skarnvle.zip");
    EXPECT_EQ(find_rom_set(p, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "skarnvle.zip");
}

// A value with no '/' is used whole as the directory, so the set inside a directory of that name
// is found by a relative path.
TEST_F(RomSearch, AppImageWithoutSlashIsItsOwnDirectory) {
    fs::create_directories(root / "cwd/Skarnvale.AppImage");
    touch(root / "cwd/Skarnvale.AppImage/skarnvle.zip");
    char buf[kRomPathBufSize];
    RomSearchPlaces p{nullptr, nullptr, "Skarnvale.AppImage", nullptr};
    EXPECT_EQ(find_rom_set(p, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Skarnvale.AppImage/skarnvle.zip");
}

TEST_F(RomSearch, EnvironmentSuppliesAppImageAndHomeOrUserProfile) {
    touch(root / "home/Downloads/skarnvle.zip");
    std::string profile = (root / "profile").string();
    fs::create_directories(root / "profile/Downloads");
    touch(root / "profile/Downloads/skarnvle.zip");

    const char* saved_home = getenv("HOME");
    // The value is copied because later setenv calls may invalidate getenv's pointer.
    std::string saved = saved_home ? saved_home : "";
    setenv("APPIMAGE", appimage.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("USERPROFILE", profile.c_str(), 1);
    char buf[kRomPathBufSize];

    // The places now come from APPIMAGE and HOME; app holds no set yet, so the home Downloads copy
    // is found.
    EXPECT_EQ(find_rom_set(rom_search_places_from_env(nullptr, nullptr), buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), home + "/Downloads/skarnvle.zip");

    touch(root / "app/roms/skarnvle.zip");
    EXPECT_EQ(find_rom_set(rom_search_places_from_env(nullptr, nullptr), buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), (root / "app").string() + "/roms/skarnvle.zip");
    fs::remove(root / "app/roms/skarnvle.zip");

    // A home that is no absolute path counts as unset, like no home at all.
    for (const char* unusable : std::initializer_list<const char*>{"", "home", nullptr}) {
        SCOPED_TRACE(unusable ? std::string("HOME=") + unusable : std::string("HOME unset"));
        if (unusable)
            setenv("HOME", unusable, 1);
        else
            unsetenv("HOME");
        // Each unusable HOME falls back to USERPROFILE, whose Downloads copy is found.
        EXPECT_EQ(find_rom_set(rom_search_places_from_env(nullptr, nullptr), buf, sizeof buf), 1);
        EXPECT_EQ(std::string(buf), profile + "/Downloads/skarnvle.zip");
    }

    unsetenv("APPIMAGE");
    setenv("USERPROFILE", "", 1);  // no "/Downloads/skarnvle.zip" either
    EXPECT_EQ(find_rom_set(rom_search_places_from_env(nullptr, nullptr), buf, sizeof buf), 0);
    unsetenv("USERPROFILE");
    EXPECT_EQ(find_rom_set(rom_search_places_from_env(nullptr, nullptr), buf, sizeof buf), 0);
    if (saved_home) setenv("HOME", saved.c_str(), 1);
}

// A directory deep enough that "<dir>/skarnvle.zip" is over 1023 characters
// while the same path cut to 1023 characters names a file that exists.
TEST_F(RomSearch, PathsThatDoNotFitAreSkippedNeverCut) {
    // Pad with a last component so that dir + "/skarnvle.zip" is exactly 1024 characters.
    const size_t dir_size = 1024 - 13;
    // dir_size is 1011, so dir plus "/skarnvle.zip" (13 characters) is 1024; whole 200-character
    // components are added while room remains, and a last run of 'p's brings dir to exactly 1011
    // characters.
    std::string dir = root.string();
    while (dir.size() + 201 < dir_size - 1) dir += "/" + std::string(200, 'd');
    dir += "/" + std::string(dir_size - dir.size() - 1, 'p');
    ASSERT_EQ((dir + "/skarnvle.zip").size(), 1024u);
    fs::create_directories(dir);
    // The path cut to 1023 characters ends in "skarnvle.zi" and exists, so a search that truncated
    // instead of skipping would wrongly return it.
    std::string cut = (dir + "/skarnvle.zip").substr(0, 1023);  // ".../skarnvle.zi"
    touch(cut);
    touch(root / "home/Downloads/skarnvle.zip");

    char buf[kRomPathBufSize];
    std::string base_dir = dir + "/";
    std::string image = dir + "/x.AppImage";
    pref_dir_given = base_dir;
    RomSearchPlaces p{base_dir.c_str(), ask_pref_dir, image.c_str(), home.c_str()};
    EXPECT_EQ(find_rom_set(p, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), home + "/Downloads/skarnvle.zip");

    // The same with HOME itself too long: nothing fits, the fallback name stands.
    RomSearchPlaces q{base_dir.c_str(), nullptr, nullptr, dir.c_str()};
    // q's home is the long directory itself, so its Downloads path is too long as well.
    EXPECT_EQ(find_rom_set(q, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "skarnvle.zip");
}

TEST_F(RomSearch, LongAppImageNameStillFindsItsDirectory) {
    touch(root / "app/skarnvle.zip");
    // A 250-character name followed by 250-character components until the path reaches 1100
    // characters; none of it exists, only its directory part is used.
    std::string long_image = (root / "app").string() + "/" + std::string(250, 'a');
    while (long_image.size() < 1100) long_image += "/" + std::string(250, 'b');
    // The last '/' is past the 1023rd character: that directory is too long, skipped.
    char buf[kRomPathBufSize];
    RomSearchPlaces p{nullptr, nullptr, long_image.c_str(), nullptr};
    EXPECT_EQ(find_rom_set(p, buf, sizeof buf), 0);
    // A long file name after a short directory keeps that directory.
    std::string long_name = (root / "app").string() + "/" + std::string(1100, 'n');
    RomSearchPlaces q{nullptr, nullptr, long_name.c_str(), nullptr};
    // Here the last '/' ends the short root/app, so the 1100-character name is dropped and
    // root/app/skarnvle.zip is found.
    EXPECT_EQ(find_rom_set(q, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), (root / "app").string() + "/skarnvle.zip");
}

// Bytes past the 1200 given are set to 0x5a beforehand so a write beyond the size shows up; a
// 5000-character path is cut to 1199 characters plus the terminator, keeping the 43-character
// first line.
TEST(RomFailureMessage, NamesThePathAndStaysInsideItsBuffer) {
    char text[1200 + 16];
    memset(text, 0x5a, sizeof text);
    format_rom_failure(text, 1200, "skarnvle.zip");
    EXPECT_STREQ(text,
                 "Could not load the Skarnvale ROM set from:\nskarnvle.zip\n\n"
                 "Put skarnvle.zip next to the program or pass its path.");

    memset(text, 0x5a, sizeof text);
    std::string huge(5000, 'r');
    format_rom_failure(text, 1200, huge.c_str());
    EXPECT_EQ(strlen(text), 1199u);
    EXPECT_EQ(std::string(text, 43), "Could not load the Skarnvale ROM set from:\n");
    for (size_t i = 1200; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x5a);
}

// The box adds a blank line and the loader's report without its final newline, adds nothing for an
// empty report, and when forty repeated entries overflow the 1200 bytes it ends the text in "..."
// just before the terminator.
TEST(RomFailureMessage, BoxShowsTheLoadersLinesUnderTheTextAndCutsWithDots) {
    const std::string base =
        "Could not load the Skarnvale ROM set from:\nset.zip\n\nPut skarnvle.zip next to the program or pass its path.";
    char text[1200 + 16];
    format_rom_failure_box(text, 1200, "set.zip", "missing or wrong size: sk_09.rom\n  not in the archive\n");
    EXPECT_EQ(std::string(text), base + "\n\nmissing or wrong size: sk_09.rom\n  not in the archive");
    format_rom_failure_box(text, 1200, "set.zip", "");
    EXPECT_EQ(std::string(text), base);

    std::string report;
    for (int i = 0; i < 40; ++i) report += "missing or wrong size: sk_m01.rom\n  wrong size: 1 bytes, expected 524288\n";
    memset(text, 0x5a, sizeof text);
    format_rom_failure_box(text, 1200, "set.zip", report.c_str());
    ASSERT_EQ(strlen(text), 1199u);
    EXPECT_EQ(std::string(text).substr(0, base.size() + 2), base + "\n\n");
    EXPECT_EQ(std::string(text + 1196), "...");
    for (size_t i = 1200; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x5a);
}

}  // namespace
