#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/ordinary_user.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "skarnvale [options] [path/to/skarnvle.zip | romdir]\n"
    "  --interp           run on the reference interpreter instead of recompiled code\n"
    "  --fullscreen       start fullscreen (default on Steam Deck)\n"
    "  --window SCALE     windowed at SCALE x\n"
    "  --headless N       run N frames without a window (testing)\n"
    "  --dump DIR         with --headless: write every 60th frame as BMP\n"
    "  --hash FILE        write a per-frame state hash (for verification)\n"
    "  --trace            record executed PCs (seeds for the recompiler)\n"
    "  --script FILE      scripted inputs: lines 'frame sys p1' (hex)\n"
    "  --dsw1 HEX --dsw2 HEX  dip switches (default ff / bf)\n";

std::string rom_failure(const std::string& path) {
    return "Could not load the Skarnvale ROM set from:\n" + path +
           "\n\nPut skarnvle.zip next to the program or pass its path.\n";
}

uint32_t le32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// Files the program left in a directory (the preference folder aside).
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name != ".local") names.insert(name);
    }
    return names;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/skv_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Needs the test ROM set; skips until it has been built.
class WithRomSet : public Program {
protected:
    void SetUp() override {
        if (!fs::exists(SKV_TESTROM_ZIP)) GTEST_SKIP() << "test ROM set not built: " << SKV_TESTROM_ZIP;
        Program::SetUp();
    }
    static std::string rom() { return SKV_TESTROM_ZIP; }
};

TEST_F(Program, HelpAnywhereExitsZeroBeforeThePlatformLayerStarts) {
    // A video driver that does not exist would make a windowed start fail:
    // help must come first.
    for (auto args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--window", "2", "nothere.zip", "--help", "--headless", "5"},
             // What the parse would have noted means nothing once help is asked for.
             {"--hahs", "h.txt", "--headless", "1x", "-h"}}) {
        ProgramRun r = run_program(args, dir, {{"SDL_VIDEODRIVER", "no-such-driver"}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kHelp);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(Program, RomSetThatDoesNotLoadIsFatal) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{"--headless", "5", "/nonexistent/skarnvle.zip"}, "/nonexistent/skarnvle.zip"},
        {{"--headless", "5", "--hash"}, "--hash"},           // a value-less last option is a ROM path
        {{"--test-savestate", "--bogus"}, "--bogus"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run_program(c.args, dir);
        EXPECT_EQ(r.exit_code, 1) << c.named;
        EXPECT_NE(r.err.find(rom_failure(c.named)), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.named;
    }
}

TEST_F(Program, PlatformLayerThatWillNotStartIsFatal) {
    ProgramRun r = run_program({"--window", "2", "/nonexistent/skarnvle.zip"}, dir,
                               {{"SDL_VIDEODRIVER", "no-such-driver"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("SDL_Init: ", 0), 0u) << r.err;
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;  // it stops before the ROM set
    // A headless run starts no subsystem, so the same driver does not stop it.
    ProgramRun headless = run_program({"--headless", "1", "/nonexistent/skarnvle.zip"}, dir,
                                      {{"SDL_VIDEODRIVER", "no-such-driver"}});
    EXPECT_EQ(headless.err.find("SDL_Init"), std::string::npos);
}

TEST_F(Program, SearchWithNothingFoundNamesTheDefault) {
    fs::path base = fs::path(SKV_PROGRAM).parent_path();
    for (const char* name : {"skarnvle.zip", "roms/skarnvle.zip", "skarnvle"})
        if (fs::exists(base / name)) GTEST_SKIP() << "a ROM set sits beside the program";
    ProgramRun r = run_program({"--headless", "3"}, dir);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(rom_failure("skarnvle.zip")), std::string::npos) << r.err;
}

TEST_F(Program, LongRomPathOnlyCutsTheMessage) {
    std::string path = "/nonexistent/" + std::string(3000, 'r') + ".zip";
    ProgramRun r = run_program({"--headless", "1", path}, dir);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_GE(r.err.size(), 1200u);
    std::string message = r.err.substr(r.err.size() - 1200);  // 1199 characters and the line feed
    EXPECT_EQ(message.substr(0, 43), "Could not load the Skarnvale ROM set from:\n");
    EXPECT_EQ(message.back(), '\n');
}

TEST_F(WithRomSet, HeadlessRunPrintsModeSummaryAndFallbackLines) {
    ProgramRun r = run_program({"--headless", "30", rom()}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // This program has no pages for the test ROM set: it runs on the interpreter.
    EXPECT_EQ(lines[0], "Skarnvale: interpreter mode, ROM " + rom());
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(30 frames in \d+\.\d\ds \(\d+\.\d fps, \d+\.\dx realtime\); audio peak \d+)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(interpreted fallback PCs: main \d+, sound \d+)"))) << lines[2];

    ProgramRun interp = run_program({"--interp", "--headless", "10", rom()}, dir);
    ASSERT_EQ(interp.exit_code, 0) << interp.err;
    lines = split_lines(interp.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Skarnvale: interpreter mode, ROM " + rom());
    EXPECT_EQ(lines[2], "interpreted fallback PCs: main 0, sound 0");
}

TEST_F(WithRomSet, HashLinesAreStableFromRunToRun) {
    ProgramRun a = run_program({"--headless", "120", "--hash", "a.txt", rom()}, dir);
    ProgramRun b = run_program({"--interp", "--hash", "b.txt", "--headless", "120", rom()}, dir);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    std::string ha = read_file(dir / "a.txt"), hb = read_file(dir / "b.txt");
    std::vector<std::string> lines = split_lines(ha);
    ASSERT_EQ(lines.size(), 120u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(std::regex_match(lines[i], std::regex(std::to_string(i) + " [0-9a-f]{8}"))) << lines[i];
    // Translated pages, where the build has them, must run the machine exactly as the interpreter does.
    EXPECT_EQ(ha, hb);
}

TEST_F(WithRomSet, DirectoryRomSetRunsLikeTheZip) {
    if (!fs::exists(SKV_TESTROM_DIR)) GTEST_SKIP() << "no ROM directory";
    ProgramRun zip = run_program({"--headless", "60", "--hash", "zip.txt", rom()}, dir);
    ProgramRun folder = run_program({"--headless", "60", "--hash", "dir.txt", SKV_TESTROM_DIR}, dir);
    ASSERT_EQ(zip.exit_code, 0) << zip.err;
    ASSERT_EQ(folder.exit_code, 0) << folder.err;
    EXPECT_EQ(read_file(dir / "zip.txt"), read_file(dir / "dir.txt"));
}

TEST_F(WithRomSet, SearchFindsTheSetInDownloadsAndTheWorkingDirectory) {
    fs::create_directories(dir / "Downloads");
    fs::copy_file(rom(), dir / "Downloads/skarnvle.zip");
    ProgramRun r = run_program({"--headless", "1"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_lines(r.out)[0], "Skarnvale: interpreter mode, ROM " + (dir / "Downloads/skarnvle.zip").string());

    fs::create_directories(dir / "roms");
    fs::copy_file(rom(), dir / "roms/skarnvle.zip");
    r = run_program({"--headless", "1"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_lines(r.out)[0], "Skarnvale: interpreter mode, ROM roms/skarnvle.zip");
}

// The platform layer creates the preference directory when asked for its
// name: a set found before the search gets there must leave none behind, in a
// home that has never seen the program.
TEST_F(WithRomSet, SearchMakesNoPreferenceDirectoryUnlessItGetsThere) {
    const fs::path base = fs::path(SKV_PROGRAM).parent_path();
    for (const char* name : {"skarnvle.zip", "roms/skarnvle.zip", "skarnvle"})
        if (fs::exists(base / name)) GTEST_SKIP() << "a ROM set sits beside the program";
    const fs::path home = dir / "home", data = dir / "data", run = dir / "run";
    fs::create_directories(run / "roms");
    fs::create_directories(dir / "app");
    const std::string app_set = (dir / "app/skarnvle.zip").string();
    fs::copy_file(rom(), app_set);
    struct Case {
        fs::path set;         // where the set is put for the run (none: nowhere)
        bool xdg_data_home;   // XDG_DATA_HOME set (inside the scratch folder) or unset
        bool appimage;
        std::string found;
    };
    const Case cases[] = {
        {run / "skarnvle.zip", false, false, "skarnvle.zip"},
        {run / "roms/skarnvle.zip", true, false, "roms/skarnvle.zip"},
        {{}, false, true, app_set},
        {{}, true, true, app_set},
    };
    for (const Case& c : cases) {
        fs::remove_all(home);
        fs::remove_all(data);
        fs::create_directories(home);
        if (!c.set.empty()) fs::copy_file(rom(), c.set);
        std::vector<EnvChange> env = {{"HOME", home.string()}, {"XDG_DATA_HOME", data.string(), !c.xdg_data_home}};
        if (c.appimage) env.push_back({"APPIMAGE", (dir / "app/Skarnvale.AppImage").string()});
        ProgramRun r = run_program({"--headless", "1"}, run, env);
        ASSERT_EQ(r.exit_code, 0) << c.found << "\n" << r.err;
        EXPECT_EQ(split_lines(r.out)[0], "Skarnvale: interpreter mode, ROM " + c.found);
        EXPECT_TRUE(fs::is_empty(home)) << c.found;
        EXPECT_FALSE(fs::exists(data)) << c.found;
        if (!c.set.empty()) fs::remove(c.set);
    }

    // With nothing nearer, the search gets there and takes the set it finds.
    // An XDG_DATA_HOME that is empty or relative counts as unset, as the XDG
    // rules say: taken as it stands, it would put the preference folder at the
    // root of the file system or under the working folder.
    const fs::path pref = home / ".local/share/recomp/skarnvale";
    fs::create_directories(pref);
    fs::copy_file(rom(), pref / "skarnvle.zip");
    const bool root_folder_there = fs::exists("/recomp");
    for (const EnvChange& data_home : {EnvChange{"XDG_DATA_HOME", "", true}, EnvChange{"XDG_DATA_HOME", ""},
                                       EnvChange{"XDG_DATA_HOME", "rel"}, EnvChange{"XDG_DATA_HOME", "./data"}}) {
        SCOPED_TRACE("XDG_DATA_HOME=" + (data_home.unset ? std::string("(unset)") : data_home.value));
        ProgramRun r = run_program({"--headless", "1"}, run, {{"HOME", home.string()}, data_home});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(split_lines(r.out)[0], "Skarnvale: interpreter mode, ROM " + (pref / "skarnvle.zip").string());
        EXPECT_EQ(files_in(run), std::set<std::string>{"roms"});
        if (!root_folder_there) {
            EXPECT_FALSE(fs::exists("/recomp"));
        }
    }

    // So does a HOME that is empty or relative, when the platform layer would
    // build the preference folder from it ("/.local/share/..." or one under
    // the working folder); the set under the real home is not found then.
    const bool root_local_there = fs::exists("/.local/share/recomp");
    for (const char* unusable : {"", "rh"}) {
        SCOPED_TRACE(std::string("HOME=") + unusable);
        ProgramRun r = run_program({"--headless", "1"}, run, {{"HOME", unusable}, {"XDG_DATA_HOME", "", true}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.substr(0, 31), "cannot read skarnvle.zip: No su") << r.err;
        EXPECT_EQ(files_in(run), std::set<std::string>{"roms"});
        if (!root_local_there) {
            EXPECT_FALSE(fs::exists("/.local/share/recomp"));
        }
    }
}

TEST_F(WithRomSet, FrameDumpsAreNumberedAndLaidOut) {
    fs::create_directories(dir / "d61");
    fs::create_directories(dir / "d59");
    ProgramRun r61 = run_program({"--headless", "61", "--dump", "d61", rom()}, dir);
    ProgramRun r59 = run_program({"--headless", "59", "--dump", "d59", rom()}, dir);
    ProgramRun r120 = run_program({"--headless", "120", "--dump", dir.string(), rom()}, dir);
    ASSERT_EQ(r61.exit_code, 0) << r61.err;
    ASSERT_EQ(r59.exit_code, 0);
    ASSERT_EQ(r120.exit_code, 0);
    EXPECT_EQ(files_in(dir / "d61"), (std::set<std::string>{"frame_00060.bmp", "frame_00061.bmp"}));
    EXPECT_EQ(files_in(dir / "d59"), (std::set<std::string>{"frame_00059.bmp"}));
    std::string bmp = read_file(dir / "d61/frame_00060.bmp");
    ASSERT_EQ(bmp.size(), 172086u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(bmp, 2), 172086u);
    EXPECT_EQ(le32(bmp, 10), 54u);
    EXPECT_EQ(le32(bmp, 18), 224u);
    EXPECT_EQ(le32(bmp, 22), 256u);
    EXPECT_EQ(le16(bmp, 28), 24);
    EXPECT_EQ(le32(bmp, 34), 172032u);
    // Frame 60 is the same picture whichever run wrote it.
    EXPECT_EQ(bmp, read_file(dir / "frame_00060.bmp"));
    EXPECT_TRUE(fs::exists(dir / "frame_00120.bmp"));

    // A dump folder that does not exist: the run goes on, names the first
    // bitmap it could not write, counts the rest, and fails.
    ProgramRun none = run_program({"--headless", "121", "--dump", "missing/dir", rom()}, dir);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "could not write missing/dir/frame_00060.bmp: No such file or directory\n"
                        "3 of 3 bitmaps could not be written\n");
    EXPECT_EQ(split_lines(none.out).size(), 3u) << none.out;
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(WithRomSet, WaveFileSizesAgreeAndPeakMatchesTheSummary) {
    ProgramRun r = run_program({"--headless", "100", rom()}, dir, {{"SKV_WAV", (dir / "out.wav").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string wav = read_file(dir / "out.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 24), 48000u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) % 4, 0u);
    // About 854 frames of sound per board frame at 48000 Hz.
    size_t frames = (wav.size() - 44) / 4;
    EXPECT_GT(frames, 100u * 850);
    EXPECT_LT(frames, 100u * 858);

    uint32_t peak = 0;
    for (size_t at = 44; at < wav.size(); at += 2) {
        int v = int16_t(le16(wav, at));
        peak = std::max<uint32_t>(peak, uint32_t(v < 0 ? -v : v));
    }
    std::smatch m;
    std::string summary = split_lines(r.out).at(1);
    ASSERT_TRUE(std::regex_search(summary, m, std::regex(R"(audio peak (\d+)$)"))) << summary;
    EXPECT_EQ(std::stoul(m[1]), peak);

}

// The harness's files mean nothing to the self-test: it says so and writes
// none of them.
TEST_F(WithRomSet, SaveStateSelfTestPasses) {
    ProgramRun r = run_program({"--test-savestate", "--hash", "h.txt", "--dump", "d", rom()}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(savestate OK \(([0-9a-f]{8}) / \1\))"))) << lines[1];
    EXPECT_EQ(r.err, "--hash and --dump only apply to a headless run (--headless N); the save-state self-test "
                     "ignores them\n");
    EXPECT_EQ(files_in(dir), std::set<std::string>{"st_test.sav"});
}

TEST_F(WithRomSet, SelfTestThatCannotSaveFails) {
    fs::create_directory(dir / "st_test.sav");  // a folder where the file should go
    ProgramRun r = run_program({"--test-savestate", rom()}, dir);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(split_lines(r.out).back(), "save failed");
    EXPECT_EQ(r.err, "could not save the state to st_test.sav: Is a directory\n");
    EXPECT_TRUE(fs::is_directory(dir / "st_test.sav"));
}

// A script that is no file to read is named with the reason, at once (a FIFO
// without a writer or an endless device would otherwise hold the start), and
// the run goes on without it.
TEST_F(WithRomSet, ScriptThatCannotBeReadIsReportedAndTheRunGoesOn) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        std::string script, reason;
    };
    const Case cases[] = {
        {"nothere.txt", "No such file or directory"},
        {"folder", "Is a directory"},
        {"fifo", "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run_program({"--headless", "5", "--script", c.script, "--hash", "h.txt", rom()}, dir, {}, 60);
        EXPECT_EQ(r.exit_code, 0) << c.script;
        EXPECT_EQ(r.err, "can't open script " + c.script + ": " + c.reason + "\n");
        EXPECT_EQ(split_lines(read_file(dir / "h.txt")).size(), 5u) << c.script;
    }
}

// The test ROM reads its inputs and DIP switches every frame, so both show in
// the state hash.
TEST_F(WithRomSet, ScriptedInputsApplyBeforeTheirFrameAndReplayTheSame) {
    FILE* f = fopen((dir / "script.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("# coin, then start, then up\n40 bf ff\n44 ff ff\n50 fe ff\n54 ff ff\n60 ff f7\nbad line\n", f);
    fclose(f);
    ProgramRun a = run_program({"--headless", "90", "--script", "script.txt", "--hash", "a.txt", rom()}, dir);
    ProgramRun b = run_program({"--headless", "90", "--script", "script.txt", "--hash", "b.txt", rom()}, dir);
    ProgramRun plain = run_program({"--headless", "90", "--hash", "plain.txt", rom()}, dir);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(read_file(dir / "a.txt"), read_file(dir / "b.txt"));
    std::vector<std::string> scripted = split_lines(read_file(dir / "a.txt"));
    std::vector<std::string> unscripted = split_lines(read_file(dir / "plain.txt"));
    ASSERT_EQ(scripted.size(), 90u);
    ASSERT_EQ(unscripted.size(), 90u);
    // The entry for frame 40 is stored before the run's frame 40, not
    // earlier; the last entry (p1 f7 from frame 60) stays held to the end.
    for (int n = 0; n < 40; ++n) EXPECT_EQ(scripted[n], unscripted[n]) << n;
    EXPECT_NE(scripted[89], unscripted[89]);
}

TEST_F(WithRomSet, DipSwitchesReachTheMachineThroughTheReset) {
    ProgramRun plain = run_program({"--headless", "60", "--hash", "plain.txt", rom()}, dir);
    ProgramRun same = run_program({"--headless", "60", "--dsw1", "ff", "--dsw2", "0xBF", "--hash", "same.txt", rom()}, dir);
    // 0 would become the default again in the reset; it must stay 0.
    ProgramRun zero = run_program({"--headless", "60", "--dsw1", "0", "--hash", "zero.txt", rom()}, dir);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_EQ(same.exit_code, 0);
    ASSERT_EQ(zero.exit_code, 0);
    EXPECT_EQ(read_file(dir / "plain.txt"), read_file(dir / "same.txt"));
    EXPECT_NE(read_file(dir / "plain.txt"), read_file(dir / "zero.txt"));
}

TEST_F(WithRomSet, TraceListsAreSortedAndAppended) {
    ProgramRun r = run_program({"--trace", "--headless", "20", rom()}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_lines(r.out)[0], "Skarnvale: interpreter mode, ROM " + rom());
    std::vector<std::string> main_list = split_lines(read_file(dir / "trace_main.txt"));
    ASSERT_FALSE(main_list.empty());
    for (size_t i = 0; i < main_list.size(); ++i) {
        ASSERT_TRUE(std::regex_match(main_list[i], std::regex("[0-9a-f]{6}"))) << main_list[i];
        ASSERT_EQ(std::stoul(main_list[i], nullptr, 16) % 2, 0u);
        if (i) {
            ASSERT_LT(main_list[i - 1], main_list[i]);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "missing_main.txt"));
    EXPECT_FALSE(fs::exists(dir / "missing_snd.txt"));

    ProgramRun again = run_program({"--trace", "--headless", "20", rom()}, dir);
    ASSERT_EQ(again.exit_code, 0);
    EXPECT_EQ(split_lines(read_file(dir / "trace_main.txt")).size(), 2 * main_list.size());
}

TEST_F(WithRomSet, DebugTraceHasALinePerSlice) {
    ProgramRun r = run_program({"--headless", "2", rom()}, dir, {{"SKV_DBG", (dir / "slices.txt").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = split_lines(read_file(dir / "slices.txt"));
    std::regex shape(R"(\d+ \d+ [01] pc=[0-9a-f]{6} sr=[0-9a-f]{4}( [0-9a-f]{8}){16} b=-?\d+)");
    size_t main_lines = 0;
    for (const std::string& l : lines) {
        ASSERT_TRUE(std::regex_match(l, shape)) << l;
        main_lines += l.find(" 0 pc=") != std::string::npos;
    }
    EXPECT_EQ(main_lines, 2u * 278);

    // A trace file that cannot be written means no trace, not a failed
    // run: named, with the reason, and the exit code stays 0.
    struct Case {
        std::string path, reason;
    };
    std::vector<Case> cases = {{"/nonexistent/dir/t.txt", "No such file or directory"}};
    if (access("/dev/full", W_OK) == 0) cases.push_back({"/dev/full", "No space left on device"});
    for (const Case& c : cases) {
        ProgramRun bad = run_program({"--headless", "1", rom()}, dir, {{"SKV_DBG", c.path}});
        EXPECT_EQ(bad.exit_code, 0) << bad.err;
        EXPECT_EQ(bad.err, "could not write " + c.path + ": " + c.reason + "\n");
    }
}

// Every negative count is a run of no frames, -1 too: only --test-savestate
// runs the self-test (and writes st_test.sav).
TEST_F(WithRomSet, NegativeFrameCountRunsNothingButStillReports) {
    std::ofstream(dir / "st_test.sav") << "keep\n";
    for (const char* count : {"-5", "-1"}) {
        SCOPED_TRACE(count);
        ProgramRun r = run_program({"--headless", count, "--hash", "h.txt", rom()}, dir);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 3u);
        // No frames, no rate.
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(0 frames in \d+\.\d\ds; audio peak 0)"))) << lines[1];
        EXPECT_EQ(read_file(dir / "h.txt"), "");
        EXPECT_EQ(read_file(dir / "st_test.sav"), "keep\n");
    }
}

// A variable set to nothing (as a script's blank variable gives) names no
// file: the run goes on as without it.
TEST_F(WithRomSet, EmptyVariablesCountAsUnset) {
    ProgramRun r = run_program({"--headless", "5", rom()}, dir, {{"SKV_WAV", ""}, {"SKV_DBG", ""}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(files_in(dir).empty());
}

// An output that names a file the ROM set was loaded from (by any spelling:
// the search's find, a link, another name of the same file) is refused before
// anything is written, and the set is left as it was.
TEST_F(WithRomSet, OutputsNeverReplaceTheRomSetTheyRead) {
    const std::string set = read_file(rom());
    const fs::path folder_set = dir / "set";
    struct Case {
        std::vector<std::string> args;
        std::vector<EnvChange> env;
        std::string named;   // the output's path as the message gives it
        fs::path rom_file;   // the file of the set that must stay as it was
    };
    const fs::path zip = dir / "skarnvle.zip";
    const Case cases[] = {
        // No path: the search finds the set in the working folder.
        {{"--headless", "30", "--hash", "skarnvle.zip"}, {}, "skarnvle.zip", zip},
        {{"--headless", "30", "--hash", "./link.txt", "skarnvle.zip"}, {}, "./link.txt", zip},
        {{"--headless", "5", "skarnvle.zip"}, {{"SKV_WAV", zip.string()}}, zip.string(), zip},
        {{"--headless", "5", "skarnvle.zip"}, {{"SKV_DBG", "skarnvle.zip"}}, "skarnvle.zip", zip},
        {{"--headless", "60", "--dump", ".", "skarnvle.zip"}, {}, "./frame_00060.bmp", zip},
        {{"--trace", "--headless", "5", "trace_main.txt"}, {}, "trace_main.txt", dir / "trace_main.txt"},
        {{"--test-savestate", "st_test.sav"}, {}, "st_test.sav", dir / "st_test.sav"},
        // A folder set: any of its images, also one whose name differs in case.
        {{"--headless", "5", "--hash", "set/sk_02.rom", "set"}, {}, "set/sk_02.rom", folder_set / "sk_02.rom"},
        {{"--headless", "5", "--hash", "set/../set/SK_03.ROM", "set"}, {}, "set/../set/SK_03.ROM", folder_set / "SK_03.ROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(rom(), zip);
        fs::create_symlink("skarnvle.zip", dir / "link.txt");
        fs::create_hard_link(zip, dir / "frame_00060.bmp");
        fs::copy_file(rom(), dir / "trace_main.txt");
        fs::copy_file(rom(), dir / "st_test.sav");
        fs::copy(SKV_TESTROM_DIR, folder_set);
        fs::rename(folder_set / "sk_03.rom", folder_set / "SK_03.ROM");
        const std::string image = read_file(c.rom_file);
        const std::set<std::string> before = files_in(dir);

        ProgramRun r = run_program(c.args, dir, c.env, 60);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(" to " + c.named + ": the ROM set was loaded from that file\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(c.rom_file), image);
        EXPECT_EQ(read_file(zip), set);
        EXPECT_EQ(files_in(dir), before) << "nothing written";
    }
}

// A harness run exists to leave its files: one it cannot create or write is
// named with the system's reason, the run goes on and writes what it can, and
// the exit code says it failed.
TEST_F(WithRomSet, UnwritableOutputsAreNamedAndFailTheRun) {
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        std::vector<EnvChange> env;
        std::string named, reason;
    };
    std::vector<Case> cases = {
        {{"--hash", "/nonexistent/d/h.txt"}, {}, "/nonexistent/d/h.txt", "No such file or directory"},
        {{"--hash", "folder"}, {}, "folder", "Is a directory"},
        {{"--dump", "/nonexistent/d"}, {}, "/nonexistent/d/frame_00005.bmp", "No such file or directory"},
        {{}, {{"SKV_WAV", "/nonexistent/d/x.wav"}}, "/nonexistent/d/x.wav", "No such file or directory"},
        {{}, {{"SKV_WAV", "folder"}}, "folder", "Is a directory"},
    };
    if (access("/dev/full", W_OK) == 0) {
        cases.push_back({{"--hash", "/dev/full"}, {}, "/dev/full", "No space left on device"});
        cases.push_back({{}, {{"SKV_WAV", "/dev/full"}}, "/dev/full", "No space left on device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // Beside the broken output, a good one: it is still written in full.
        const bool broken_hash = c.args.size() && c.args[0] == "--hash";
        std::vector<std::string> args = {"--headless", "5"};
        if (!broken_hash) args.insert(args.end(), {"--hash", "good.txt"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(rom());
        fs::remove(dir / "good.txt");
        ProgramRun r = run_program(args, dir, c.env, 60);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("could not write " + c.named + ": " + c.reason + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(split_lines(r.out).size(), 3u) << "the summary is printed all the same\n" << r.out;
        if (!broken_hash) {
            EXPECT_EQ(split_lines(read_file(dir / "good.txt")).size(), 5u);
        }
    }

    // The address lists: a folder in the way of one list does not stop the
    // other; a read-only working folder refuses both. Root writes there all
    // the same, so that run is an ordinary user's, with copies of the program
    // and the ROM set where that user can reach them.
    fs::create_directory(dir / "trace_main.txt");
    ProgramRun lists = run_program({"--trace", "--headless", "5", rom()}, dir);
    EXPECT_EQ(lists.exit_code, 1);
    EXPECT_EQ(lists.err, "could not write trace_main.txt: Is a directory\n");
    EXPECT_FALSE(read_file(dir / "trace_snd.txt").empty());
    const fs::path program = dir / "skarnvale", set = dir / "skarnvle.zip", ro = dir / "read-only";
    fs::copy_file(SKV_PROGRAM, program);
    fs::copy_file(rom(), set);
    fs::create_directory(ro);
    as_ordinary_user(dir.string(), [&] {
        fs::permissions(ro, fs::perms::owner_write, fs::perm_options::remove);
        ProgramRun r = run_program({"--trace", "--headless", "5", set.string()}, ro, {}, 60, program.string());
        fs::permissions(ro, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("could not write trace_main.txt: Permission denied\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("could not write trace_snd.txt: Permission denied\n"), std::string::npos) << r.err;
    });
}

// Without a display SDL2 falls back to a driver that shows nothing; the
// windowed run must say so and stop instead of running unseen for ever. A
// driver the user chose (as every other test here does) is taken as asked.
TEST_F(WithRomSet, WindowedRunWithoutADisplayStopsAndSaysWhy) {
    ProgramRun r = run_program({rom()}, dir,
                               {{"SDL_VIDEODRIVER", "", true}, {"DISPLAY", "", true}, {"WAYLAND_DISPLAY", "", true}},
                               60);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("no display found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless N"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "it stops before the ROM set";
}

// What the parse took otherwise than written is said on standard error; the
// run itself is the one the parse makes, as before.
TEST_F(WithRomSet, MistypedOptionIsSaidAndTheLastPathStillWins) {
    ProgramRun r = run_program({"--headless", "3", "--hahs", "h.txt", rom()}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "--hahs is not an option; taken as the ROM set path\n"
                     "the ROM set path --hahs is replaced by a later one, h.txt\n"
                     "the ROM set path h.txt is replaced by a later one, " + rom() + "\n");
    EXPECT_EQ(split_lines(r.out).size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "h.txt"));
}

// No output of a run may land on the input script, on the program's
// standard output or standard error, or on another output: the run is
// refused before anything is written, with one line naming both.
TEST_F(WithRomSet, OutputsNeverLandOnTheScriptOnAStandardStreamOrOnEachOther) {
    const std::string script = "0 ff ff\n40 bf ff\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<EnvChange> env;
        std::string line;
    };
    const std::string stdout_file = capture_path(dir, "stdout").string(), stderr_file = capture_path(dir, "stderr").string();
    const Case cases[] = {
        // The script.
        {{"--headless", "5", "--script", "in.txt", "--hash", "in.txt"}, {},
         "refusing to write the state hashes to in.txt: the input script (--script in.txt) is read from that file"},
        {{"--headless", "5", "--script", "./in.txt"}, {{"SKV_WAV", "in.txt"}},
         "refusing to write the wave file to in.txt: the input script (--script ./in.txt) is read from that file"},
        {{"--headless", "5", "--script", "in.txt"}, {{"SKV_DBG", "link.txt"}},
         "refusing to write the debug trace to link.txt: the input script (--script in.txt) is read from that file"},
        {{"--headless", "5", "--script", "missing_snd.txt"}, {},
         "refusing to write an address list to missing_snd.txt: the input script (--script missing_snd.txt) is read "
         "from that file"},
        {{"--test-savestate", "--script", "st_test.sav"}, {},
         "refusing to write the self-test's state to st_test.sav: the input script (--script st_test.sav) is read "
         "from that file"},
        {{"--headless", "60", "--dump", "d", "--script", "d/frame_00060.bmp"}, {},
         "refusing to write a bitmap to d/frame_00060.bmp: the input script (--script d/frame_00060.bmp) is read "
         "from that file"},
        // Two outputs, whether the file is there yet or not.
        {{"--headless", "5", "--hash", "x"}, {{"SKV_WAV", "x"}},
         "refusing to write the state hashes to x and the wave file to x: they are the same file"},
        {{"--headless", "5", "--hash", "d/../x"}, {{"SKV_DBG", "x"}},
         "refusing to write the debug trace to x and the state hashes to d/../x: they are the same file"},
        {{"--headless", "5"}, {{"SKV_WAV", "missing_main.txt"}},
         "refusing to write the wave file to missing_main.txt and an address list to missing_main.txt: they are the "
         "same file"},
        {{"--trace", "--headless", "5", "--hash", "trace_snd.txt"}, {},
         "refusing to write the state hashes to trace_snd.txt and an address list to trace_snd.txt: they are the same "
         "file"},
        {{"--headless", "120", "--dump", "d", "--hash", "d/frame_00120.bmp"}, {},
         "refusing to write the state hashes to d/frame_00120.bmp and a bitmap to d/frame_00120.bmp: they are the "
         "same file"},
        {{"--headless", "60", "--dump", "d"}, {{"SKV_WAV", "old.wav"}},
         "refusing to write the wave file to old.wav and a bitmap to d/frame_00060.bmp: they are the same file"},
        // A bitmap's name in the dump folder may be a link into another output
        // not made yet, or into another bitmap of the run; two bitmaps may be
        // one file.
        {{"--headless", "180", "--dump", "d", "--hash", "new.txt"}, {},
         "refusing to write the state hashes to new.txt and a bitmap to d/frame_00180.bmp: they are the same file"},
        {{"--headless", "300", "--dump", "d"}, {},
         "refusing to write a bitmap to d/frame_00300.bmp and a bitmap to d/frame_00240.bmp: they are the same file"},
        {{"--headless", "61", "--dump", "d"}, {},
         "refusing to write a bitmap to d/frame_00060.bmp and a bitmap to d/frame_00061.bmp: they are the same file"},
        {{"--test-savestate"}, {{"SKV_DBG", "./st_test.sav"}},
         "refusing to write the debug trace to ./st_test.sav and the self-test's state to st_test.sav: they are the "
         "same file"},
        // The program's own standard streams (here files).
        {{"--headless", "5", "--hash", "/dev/stdout"}, {},
         "refusing to write the state hashes to /dev/stdout: that file is the program's standard output"},
        {{"--headless", "5"}, {{"SKV_WAV", stdout_file}},
         "refusing to write the wave file to " + stdout_file + ": that file is the program's standard output"},
        {{"--headless", "5"}, {{"SKV_DBG", "/dev/stderr"}},
         "refusing to write the debug trace to /dev/stderr: that file is the program's standard error"},
        {{"--headless", "5", "--hash", stderr_file}, {},
         "refusing to write the state hashes to " + stderr_file + ": that file is the program's standard error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(dir);
        fs::create_directories(dir / "d");
        std::ofstream(dir / "in.txt") << script;
        fs::copy_file(dir / "in.txt", dir / "missing_snd.txt");
        fs::copy_file(dir / "in.txt", dir / "st_test.sav");
        fs::copy_file(dir / "in.txt", dir / "d/frame_00060.bmp");
        fs::create_hard_link(dir / "d/frame_00060.bmp", dir / "old.wav");  // one file, two names
        fs::create_symlink("in.txt", dir / "link.txt");
        fs::create_symlink("../new.txt", dir / "d/frame_00180.bmp");       // to an output not made yet
        fs::create_symlink("frame_00300.bmp", dir / "d/frame_00240.bmp");  // to a bitmap not made yet
        fs::create_hard_link(dir / "d/frame_00060.bmp", dir / "d/frame_00061.bmp");
        const std::set<std::string> before = files_in(dir), before_in_d = files_in(dir / "d");
        std::vector<std::string> args = c.args;
        args.push_back(rom());

        ProgramRun r = run_program(args, dir, c.env, 60);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_EQ(r.err, c.line + "\n");
        EXPECT_EQ(r.out, "") << "nothing printed";
        for (const char* name : {"in.txt", "missing_snd.txt", "st_test.sav", "d/frame_00060.bmp"})
            EXPECT_EQ(read_file(dir / name), script) << name;
        EXPECT_EQ(files_in(dir), before) << "nothing written";
        EXPECT_EQ(files_in(dir / "d"), before_in_d) << "nothing written";
    }

    // What stores nothing may be shared: a terminal or /dev/null takes any
    // number of outputs. A pipe of its own is another file than the
    // program's standard output.
    ProgramRun shared = run_program({"--headless", "5", "--hash", "/dev/null", rom()}, dir,
                                    {{"SKV_WAV", "/dev/null"}, {"SKV_DBG", "/dev/null"}}, 60);
    EXPECT_EQ(shared.exit_code, 0) << shared.err;
    EXPECT_EQ(shared.err, "");
    ProgramRun piped = run_program({"-c", "\"$1\" --headless 5 --hash >(wc -l > lines.txt) \"$2\"; wait", "sh",
                                    SKV_PROGRAM, rom()},
                                   dir, {}, 60, "/bin/bash");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    for (int i = 0; i < 50 && read_file(dir / "lines.txt").empty(); ++i) usleep(100000);
    EXPECT_EQ(read_file(dir / "lines.txt"), "5\n");
}

// A reader of the reports that goes away (`| head -1`) costs a finished run
// none of its files: they are complete before the summary goes out, and only
// then may the program end as any pipeline tool does.
TEST_F(WithRomSet, ReaderThatGoesAwayCostsTheRunNoFile) {
    for (const std::string reader : {"head -n 1 >/dev/null", "true"}) {
        SCOPED_TRACE(reader);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ProgramRun r = run_program({"-c",
                                    "SKV_WAV=p.wav \"$1\" --trace --headless 300 --hash p.txt \"$2\" | " + reader +
                                        "; echo \"${PIPESTATUS[0]}\" > status",
                                    "sh", SKV_PROGRAM, rom()},
                                   dir, {}, 120, "/bin/bash");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "a reader going away is no failure to report";
        // By SIGPIPE, as a pipeline tool ends; 0 only if the reader outlived the run.
        const std::string status = read_file(dir / "status");
        EXPECT_TRUE(status == "141\n" || status == "0\n") << status;
        EXPECT_EQ(split_lines(read_file(dir / "p.txt")).size(), 300u);
        const std::string wav = read_file(dir / "p.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
        EXPECT_GT(wav.size(), 44u + 300u * 850 * 4);
        EXPECT_FALSE(read_file(dir / "trace_main.txt").empty());
        EXPECT_FALSE(read_file(dir / "trace_snd.txt").empty());
    }
}

// Ctrl-C, SIGTERM or SIGHUP stop a run after the frame in progress: it
// finishes as a run of that many frames would (every hash line whole, the wave
// file's sizes true, the last frame's bitmap, the address lists, the summary)
// and then ends by the same signal, which is what shells and `timeout` expect.
TEST_F(WithRomSet, StoppedRunFinishesItsFilesThenEndsByTheSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove_all(dir);
        fs::create_directories(dir / "d");
        StartedProgram p = start_program({"--trace", "--headless", "1000000", "--hash", "h.txt", "--dump", "d", rom()},
                                         dir, {{"SKV_WAV", "w.wav"}});
        ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "d/frame_00060.bmp"); }));
        kill(p.pid, sig);
        ProgramRun r = finish_program(p);
        EXPECT_EQ(r.term_signal, sig) << r.exit_code << r.err;
        EXPECT_EQ(r.err, "");

        const std::vector<std::string> out = split_lines(r.out);
        ASSERT_EQ(out.size(), 3u) << r.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[1], m, std::regex(R"((\d+) frames in \d+\.\d\ds \(.*)"))) << out[1];
        const int frames = std::stoi(m[1]);
        EXPECT_GE(frames, 60);
        EXPECT_EQ(out[2], "interpreted fallback PCs: main 0, sound 0");

        const std::string hashes = read_file(dir / "h.txt");
        const std::vector<std::string> lines = split_lines(hashes);
        ASSERT_EQ(lines.size(), size_t(frames));
        EXPECT_EQ(hashes.back(), '\n');
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_TRUE(std::regex_match(lines[i], std::regex(std::to_string(i) + " [0-9a-f]{8}"))) << lines[i];

        const std::string wav = read_file(dir / "w.wav");
        ASSERT_GT(wav.size(), 44u + size_t(frames) * 850 * 4);
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);

        // Every 60th frame and the last frame run, each whole.
        std::set<std::string> bitmaps;
        const auto bitmap = [](int n) {
            char name[32];
            snprintf(name, sizeof name, "frame_%05d.bmp", n);
            return std::string(name);
        };
        for (int n = 60; n <= frames; n += 60) bitmaps.insert(bitmap(n));
        bitmaps.insert(bitmap(frames));
        EXPECT_EQ(files_in(dir / "d"), bitmaps);
        for (const std::string& name : bitmaps) EXPECT_EQ(fs::file_size(dir / "d" / name), 172086u) << name;

        EXPECT_FALSE(read_file(dir / "trace_main.txt").empty());
        EXPECT_FALSE(read_file(dir / "trace_snd.txt").empty());
    }
}

// A signal the program started with ignored stays ignored: nohup ignores
// SIGHUP so that a run outlives its terminal, and a script's background job
// ignores SIGINT. The run goes on until another signal stops it.
TEST_F(WithRomSet, IgnoredStopSignalsStayIgnored) {
    StartedProgram p = start_program({"--headless", "1000000", "--hash", "h.txt", rom()}, dir, {}, 300,
                                     {SIGHUP, SIGINT});
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "h.txt") && fs::file_size(dir / "h.txt") > 0; }));
    kill(p.pid, SIGHUP);
    kill(p.pid, SIGINT);
    usleep(300000);
    int status = 0;
    EXPECT_EQ(waitpid(p.pid, &status, WNOHANG), 0) << "the run ended";
    kill(p.pid, SIGTERM);
    ProgramRun r = finish_program(p);
    EXPECT_EQ(r.term_signal, SIGTERM);
    ASSERT_EQ(split_lines(r.out).size(), 3u) << r.out;
}

// A run ended at once leaves a wave file that players read: its header is
// written when the file is opened, the sizes stating a length not yet known.
// A second signal ends a run whose finish hangs (a pipe nobody reads) at once.
TEST_F(WithRomSet, RunEndedAtOnceLeavesAWaveFileWithItsHeader) {
    const auto expect_streaming_header = [](const std::string& wav) {
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(le32(wav, 40), 0xffffffffu);
    };
    {
        SCOPED_TRACE("SIGKILL");
        StartedProgram p = start_program({"--headless", "1000000", "--hash", "h.txt", rom()}, dir,
                                         {{"SKV_WAV", "w.wav"}});
        ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "h.txt") && fs::file_size(dir / "h.txt") > 0; }));
        kill(p.pid, SIGKILL);
        EXPECT_EQ(finish_program(p).term_signal, SIGKILL);
        expect_streaming_header(read_file(dir / "w.wav"));
    }
    {
        SCOPED_TRACE("a second SIGINT while the run waits on its wave pipe");
        const fs::path fifo = dir / "w.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // there, but never reading
        ASSERT_GE(reader, 0);
        StartedProgram p = start_program({"--headless", "1000000", rom()}, dir, {{"SKV_WAV", fifo.string()}});
        int queued = 0;
        ASSERT_TRUE(wait_until([&] { return ioctl(reader, FIONREAD, &queued) == 0 && queued >= 60000; }));
        kill(p.pid, SIGINT);
        usleep(300000);
        int status = 0;
        EXPECT_EQ(waitpid(p.pid, &status, WNOHANG), 0) << "the first signal only asks the run to stop";
        kill(p.pid, SIGINT);
        EXPECT_EQ(finish_program(p).term_signal, SIGINT);
        std::string head(44, '\0');
        ASSERT_EQ(read(reader, head.data(), head.size()), 44);
        expect_streaming_header(head);
        close(reader);
    }
}

// The self-test stopped by a signal has no verdict: no OK or MISMATCH line.
TEST_F(WithRomSet, StoppedSelfTestGivesNoVerdict) {
    StartedProgram p = start_program({"--test-savestate", rom()}, dir);
    ASSERT_TRUE(wait_until([&] { return read_file(capture_path(dir, "stdout")).find('\n') != std::string::npos; }));
    kill(p.pid, SIGINT);
    ProgramRun r = finish_program(p);
    EXPECT_EQ(r.term_signal, SIGINT);
    EXPECT_EQ(split_lines(r.out), std::vector<std::string>{"Skarnvale: interpreter mode, ROM " + rom()});
}

// A standard descriptor the caller closed is no place for a file: the run's
// files hold only their own data, and its reports and messages go nowhere.
TEST_F(WithRomSet, ClosedStandardDescriptorsTakeNoFile) {
    struct Case {
        std::string redirect;
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {">&-", {}, 0},
        {"2>&-", {"--dump", "missing/dir"}, 1},  // a message to write, and nowhere to write it
        {">&- 2>&- <&-", {"--dump", "missing/dir"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string extra;
        for (const std::string& a : c.args) extra += " " + a;
        ProgramRun r = run_program({"-c",
                                    "SKV_WAV=c.wav \"$1\" --headless 100 --hash c.txt" + extra + " \"$2\" " +
                                        c.redirect + "; echo $? > status",
                                    "sh", SKV_PROGRAM, rom()},
                                   dir, {}, 120, "/bin/bash");
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_file(dir / "status"), std::to_string(c.code) + "\n");
        const std::vector<std::string> lines = split_lines(read_file(dir / "c.txt"));
        ASSERT_EQ(lines.size(), 100u);
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_TRUE(std::regex_match(lines[i], std::regex(std::to_string(i) + " [0-9a-f]{8}"))) << lines[i];
        const std::string wav = read_file(dir / "c.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    }
}

// A report that cannot be written fails the run, as with the standard tools.
TEST_F(WithRomSet, StandardOutputThatCannotBeWrittenFailsTheRun) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::vector<std::string> cases[] = {
        {"--help"},
        {"--headless", "5", "--hash", "h.txt", rom()},
        {"--headless", "-5", rom()},
    };
    for (const std::vector<std::string>& c : cases) {
        std::string args;
        for (const std::string& a : c) args += " '" + a + "'";
        SCOPED_TRACE(args);
        ProgramRun r = run_program({"-c", "\"$1\"" + args + " > /dev/full", "sh", SKV_PROGRAM}, dir, {}, 60,
                                   "/bin/bash");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "could not write standard output: No space left on device\n");
    }
    EXPECT_EQ(split_lines(read_file(dir / "h.txt")).size(), 5u) << "the files are written all the same";
}

}  // namespace
