// The test ROM set on the whole board: the images have the board's names and
// sizes, and both programs, run for a few seconds of board time, report
// through their results blocks that every busy job and every instruction
// self-check came out as the host computed, that every interrupt source and
// port answered, and that the picture and the sound are not empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/machine_state.h"
#include "tests/testrom/results.h"

namespace {

const std::string rom_dir = std::string(SKV_BINARY_DIR) + "/testrom/skarnvle";
const std::string rom_zip = std::string(SKV_BINARY_DIR) + "/testrom/skarnvle.zip";

long file_size(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

TEST(TestRomSet, ImagesHaveTheBoardsNamesAndSizes)
{
    const struct { const char* name; long size; } images[] = {
        {"sk_03.rom", 262144},  {"sk_02.rom", 262144},  {"sk_08.rom", 65536},   {"sk_07.rom", 65536},
        {"sk_m01.rom", 524288}, {"sk_m04.rom", 524288}, {"sk_09.rom", 131072},  {"sk_m03.rom", 524288},
        {"sk_m02.rom", 524288}, {"sk_11.rom", 262144},  {"sk_10.rom", 262144},  {"qd-53271.08", 512},
    };
    for (const auto& image : images) EXPECT_EQ(file_size(rom_dir + "/" + image.name), image.size) << image.name;
    EXPECT_GT(file_size(rom_zip), 0);
}

uint16_t main_word(uint32_t addr) { return machine_state.work_ram[(addr & 0xffff) >> 1]; }
uint32_t main_long(uint32_t addr) { return (uint32_t)main_word(addr) << 16 | main_word(addr + 2); }
uint16_t sound_word(uint32_t addr) { return machine_state.sound_ram[(addr & 0xffff) >> 1]; }
uint32_t sound_long(uint32_t addr) { return (uint32_t)sound_word(addr) << 16 | sound_word(addr + 2); }
uint8_t sound_byte(uint32_t addr)
{
    uint16_t w = sound_word(addr & ~1u);
    return (uint8_t)(addr & 1 ? w : w >> 8);
}

class TestRomRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        loaded = board_load_roms(rom_zip.c_str());
        if (!loaded) return;
        machine_state.dsw1 = 0x5a;
        machine_state.dsw2 = 0xa5;
        board_reset();
        std::vector<AudioFrame> audio(4096);
        for (int frame = 0; frame < frames; frame++) {
            if (frame == frames - 10) {
                machine_state.p1 = 0xee;
                machine_state.sys = 0xfd;
            }
            board_run_frame();
            int n = board_render_audio(audio.data(), 4096, 48000);
            for (int i = 0; i < n; i++) {
                peak = std::max(peak, std::abs((int)audio[i].left));
                peak = std::max(peak, std::abs((int)audio[i].right));
            }
            if (frame % 50 == 49) {
                const uint32_t* fb = board_framebuffer();
                seen.insert(fb, fb + 256 * 224);
            }
        }
        colours = seen.size();
    }
    static inline std::set<uint32_t> seen;
    static constexpr int frames = 400;
    static inline int loaded = 0;
    static inline int peak = 0;
    static inline size_t colours = 0;
};

TEST_F(TestRomRun, MainProgramReachesItsLoopAndTakesEveryInterrupt)
{
    ASSERT_TRUE(loaded);
    using namespace testrom;
    ASSERT_EQ(main_long(main_results + main_magic_at), main_magic);
    uint32_t frames_seen = main_long(main_results + frame_count_at);
    EXPECT_GT(frames_seen, frames - 40u);  // start-up takes a few frames
    EXPECT_LE(frames_seen, (uint32_t)frames);
    EXPECT_EQ(main_long(main_results + irq4_count_at), frames_seen);
    // A line-16 interrupt still pending when the program first opens the
    // mask merges with an I/O reply, so a few may go uncounted at the start.
    EXPECT_NEAR((double)main_long(main_results + irq1_count_at), frames_seen, 3.0);
    EXPECT_NEAR((double)main_long(main_results + irq2_count_at), frames_seen, 3.0);
}

TEST_F(TestRomRun, BusyJobsAndSelfChecksMatchTheHost)
{
    ASSERT_TRUE(loaded);
    using namespace testrom;
    EXPECT_GT(main_long(main_results + jobs_ok_at), 200u);
    EXPECT_EQ(main_long(main_results + jobs_bad_at), 0u);
    uint32_t rounds = main_long(main_results + selftest_rounds_at);
    EXPECT_GT(rounds, 10u);
    EXPECT_EQ(main_long(main_results + selftest_failures_at), 0u)
        << "last failed check " << main_word(main_results + selftest_last_failure_at);
    // each round divides by zero once, fails CHK twice, traps on V once and
    // runs one privileged instruction in user mode
    EXPECT_EQ(main_word(main_results + exception_counts_at), (uint16_t)rounds);
    EXPECT_EQ(main_word(main_results + exception_counts_at + 2), (uint16_t)(2 * rounds));
    EXPECT_EQ(main_word(main_results + exception_counts_at + 4), (uint16_t)rounds);
    EXPECT_EQ(main_word(main_results + exception_counts_at + 6), (uint16_t)rounds);
}

TEST_F(TestRomRun, InputPortAnswersEveryCommand)
{
    ASSERT_TRUE(loaded);
    using namespace testrom;
    const uint32_t r = main_results + io_replies_at;
    EXPECT_EQ(main_word(r + 0), 0x00ee);  // p1
    EXPECT_EQ(main_word(r + 2), 0xffff);  // 0xff00 | p2
    EXPECT_EQ(main_word(r + 4), 0x005a);  // dsw1
    EXPECT_EQ(main_word(r + 6), 0x00a5);  // dsw2
    EXPECT_EQ(main_word(r + 8), 0xfffd);  // 0xff00 | sys
    EXPECT_EQ(main_word(r + 10), 0x000d);
    EXPECT_EQ(main_word(main_results + io_timeouts_at), 0);
}

TEST_F(TestRomRun, SoundProgramRunsTheTuneAndAnswers)
{
    ASSERT_TRUE(loaded);
    using namespace testrom;
    ASSERT_EQ(sound_long(sound_results + sound_magic_at), sound_magic);
    // 100 ticks a second from YM2151 timer A; the sound CPU starts after the
    // main program lets it out of reset
    uint32_t ticks = sound_long(sound_results + ticks_at);
    EXPECT_GT(ticks, 550u);
    EXPECT_LT(ticks, 720u);
    EXPECT_GT(sound_word(sound_results + sound_jobs_ok_at), 20);
    EXPECT_EQ(sound_byte(sound_results + any_bad_at), 0);
    EXPECT_NE(sound_byte(sound_results + music_on_at), 0);
    // the reply the main CPU last read carries the sound CPU's last command
    uint16_t reply = main_word(main_results + sound_reply_at);
    EXPECT_EQ(reply >> 8, sound_byte(sound_results + last_command_at));
    EXPECT_EQ(reply & 0x80, 0);
}

TEST_F(TestRomRun, PictureAndSoundAreNotEmpty)
{
    ASSERT_TRUE(loaded);
    EXPECT_GT(colours, 150u);
    EXPECT_GT(peak, 2000);
    EXPECT_LT(peak, 32767);
}

}  // namespace
