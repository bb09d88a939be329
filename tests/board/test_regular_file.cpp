// Files read whole are opened only when they are regular files, and without
// blocking on the way to finding out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/regular_file.h"
#include "tests/support/rom_fixture.h"

namespace fs = std::filesystem;

namespace {

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        std::ofstream(dir / "plain") << "data";
        fs::create_directory(dir / "folder");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        fs::create_symlink(dir / "plain", dir / "link");
    }
    rom_fixture::TempDir temp;
    fs::path dir;
};

TEST_F(RegularFile, OnlyRegularFilesOpenAndTheRestSayWhy) {
    struct Case {
        std::string path;
        const char* reason;  // null: opens
    };
    const Case cases[] = {
        {(dir / "plain").string(), nullptr},
        {(dir / "link").string(), nullptr},  // a link to a regular file is one
        {(dir / "folder").string(), "Is a directory"},
        {(dir / "fifo").string(), "not a regular file"},  // no writer: must not wait for one
        {"/dev/zero", "not a regular file"},
        {(dir / "absent").string(), "No such file or directory"},
    };
    for (const Case& c : cases) {
        const char* reason = "untouched";
        FILE* f = fopen_regular_file(c.path.c_str(), &reason);
        if (!c.reason) {
            ASSERT_NE(f, nullptr) << c.path << ": " << reason;
            char buf[8] = {};
            EXPECT_EQ(fread(buf, 1, sizeof buf, f), 4u);
            EXPECT_STREQ(reason, "untouched");
            fclose(f);
        } else {
            EXPECT_EQ(f, nullptr) << c.path;
            EXPECT_STREQ(reason, c.reason) << c.path;
        }
    }
}

TEST_F(RegularFile, PathsMeetAtTheSameFileWhateverTheirSpelling) {
    FileId plain{}, link{}, dotted{}, folder{};
    ASSERT_EQ(file_id_of_path((dir / "plain").c_str(), &plain), 1);
    ASSERT_EQ(file_id_of_path((dir / "link").c_str(), &link), 1);
    ASSERT_EQ(file_id_of_path((dir / "folder/../plain").c_str(), &dotted), 1);
    ASSERT_EQ(file_id_of_path((dir / "folder").c_str(), &folder), 1);
    EXPECT_TRUE(plain == link);
    EXPECT_TRUE(plain == dotted);
    EXPECT_FALSE(plain == folder);
    FileId none{};
    EXPECT_EQ(file_id_of_path((dir / "absent").c_str(), &none), 0);

    const int fd = open_regular_file((dir / "link").c_str(), nullptr);
    ASSERT_GE(fd, 0);
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(file_id_of_stat(st) == plain);
    close(fd);
}

// Where a write would land, for files that are there and files still to be
// made: spellings of one place meet, different places do not.
TEST_F(RegularFile, WritesMeetAtOnePlaceWhetherOrNotTheFileIsThereYet) {
    fs::create_symlink("new.txt", dir / "dangling");
    fs::create_symlink("folder", dir / "folder_link");
    const std::string d = dir.string();
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {d + "/plain", d + "/link", true},
        {d + "/plain", d + "/folder/../plain", true},
        {d + "/new.txt", d + "/folder/../new.txt", true},
        {d + "/new.txt", d + "/dangling", true},  // the write through the link makes new.txt
        {d + "/folder/new.txt", d + "/folder_link/new.txt", true},
        {d + "/new.txt", d + "/folder/new.txt", false},
        {d + "/new.txt", d + "/other.txt", false},
        {d + "/plain", d + "/folder/plain", false},
        {d + "/plain", d + "/fifo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        WritePlace a, b;
        ASSERT_EQ(write_place_of_path(c.a.c_str(), &a), 1);
        ASSERT_EQ(write_place_of_path(c.b.c_str(), &b), 1);
        EXPECT_EQ(same_write_place(a, b), c.same);
    }

    // No write can land in a folder that is not there, or behind a loop.
    fs::create_symlink("loop", dir / "loop");
    WritePlace nowhere;
    EXPECT_EQ(write_place_of_path((dir / "absent/new.txt").c_str(), &nowhere), 0);
    EXPECT_EQ(write_place_of_path((dir / "plain/new.txt").c_str(), &nowhere), 0);
    EXPECT_EQ(write_place_of_path((dir / "loop").c_str(), &nowhere), 0);

    // /dev/stdout leads through /proc to whatever standard output is, even a
    // pipe that no path spells.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(1);
    dup2(fds[1], 1);
    WritePlace through_proc;
    const int found = write_place_of_path("/dev/stdout", &through_proc);
    dup2(saved, 1);
    close(saved);
    struct stat st;
    ASSERT_EQ(fstat(fds[1], &st), 0);
    close(fds[0]);
    close(fds[1]);
    ASSERT_EQ(found, 1);
    EXPECT_TRUE(through_proc.exists);
    EXPECT_TRUE(through_proc.id == file_id_of_stat(st));
}

}  // namespace
