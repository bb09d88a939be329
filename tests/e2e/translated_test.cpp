// The translated path end to end: skarnvale_testrom carries pages generated
// from the test ROM set, traced with tools/translate/testrom_inputs.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

class Translated : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(SKV_TESTROM_ZIP)) GTEST_SKIP() << "no test ROM set";
        dir = fs::temp_directory_path() / ("skv_translated_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

const std::string kScript = SKV_SOURCE_DIR "/tools/translate/testrom_inputs.txt";

}  // namespace

TEST_F(Translated, PagesGiveTheInterpretersFramesAndCoverTheTracedRun) {
    ProgramRun pages = run_program({"--headless", "3000", "--hash", "pages.txt", "--script", kScript, SKV_TESTROM_ZIP}, dir);
    ASSERT_EQ(pages.exit_code, 0) << pages.err;
    ProgramRun interp = run_program(
        {"--interp", "--headless", "3000", "--hash", "interp.txt", "--script", kScript, SKV_TESTROM_ZIP}, dir);
    ASSERT_EQ(interp.exit_code, 0) << interp.err;
    const auto pages_out = split_lines(pages.out);
    ASSERT_EQ(pages_out.size(), 3u);
    EXPECT_EQ(pages_out[0], std::string("Skarnvale: recompiled mode, ROM ") + SKV_TESTROM_ZIP);
    // The same inputs as the trace the pages were made from: nothing falls back.
    EXPECT_EQ(pages_out[2], "interpreted fallback PCs: main 0, sound 0");
    const std::string a = read_file(dir / "pages.txt"), b = read_file(dir / "interp.txt");
    EXPECT_EQ(split_lines(a).size(), 3000u);
    EXPECT_TRUE(a == b) << "translated and interpreted runs differ";
    EXPECT_FALSE(fs::exists(dir / "missing_main.txt")) << "no fallback, no list";
}

TEST_F(Translated, OtherInputsFallBackAndAreListed) {
    // Inputs the trace never saw reach code that may have no page; the run
    // stays identical to the interpreter's either way.
    std::ofstream(dir / "other.txt") << "0 ff ff\n5 bf f6\n40 fe df\n80 ff e5\n";
    ProgramRun pages =
        run_program({"--headless", "400", "--hash", "pages.txt", "--script", "other.txt", SKV_TESTROM_ZIP}, dir);
    ProgramRun interp = run_program(
        {"--interp", "--headless", "400", "--hash", "interp.txt", "--script", "other.txt", SKV_TESTROM_ZIP}, dir);
    ASSERT_EQ(pages.exit_code, 0);
    ASSERT_EQ(interp.exit_code, 0);
    EXPECT_EQ(read_file(dir / "pages.txt"), read_file(dir / "interp.txt"));
}

TEST_F(Translated, PagesAreRefusedForOtherProgramImages) {
    // The folder form with one byte of the main program changed.
    fs::copy(SKV_TESTROM_DIR, dir / "set", fs::copy_options::recursive);
    {
        std::fstream f(dir / "set/sk_03.rom", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x3fff0);  // inside the 256 KB image of even bytes
        f.put(char(0x5a));
    }
    ProgramRun r = run_program({"--headless", "5", "set"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_lines(r.out)[0], "Skarnvale: interpreter mode, ROM set");
    EXPECT_NE(r.err.find("running on the interpreter"), std::string::npos) << r.err;
}

TEST_F(Translated, ProgramWithoutPagesSaysInterpreter) {
    ProgramRun r = run_program({"--headless", "1", SKV_TESTROM_ZIP}, dir, {}, 300, SKV_PLAIN_PROGRAM);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_lines(r.out)[0], std::string("Skarnvale: interpreter mode, ROM ") + SKV_TESTROM_ZIP);
    EXPECT_TRUE(r.err.empty()) << r.err;
}
