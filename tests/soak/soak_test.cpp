// Hours of play in miniature: the test ROM set runs 20,000 frames with random
// inputs from a script made with a fixed seed, once straight through and once
// with a save every 1,000 frames, a detour of other inputs, and a load that
// must bring the machine back. Every frame of the second run must hash like
// the same frame of the first: RAMs, picture and sound.
//
// SKV_SOAK_FRAMES overrides the length for longer runs by hand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/mixer.h"
#include "board/video.h"
#include "cpu/cpu.h"
#include "frontend/harness.h"
#include "tests/support/rom_fixture.h"

namespace {

constexpr uint32_t kDefaultFrames = 20000;
constexpr uint32_t kCheckpointEvery = 1000;
constexpr int kDetourFrames = 37;
constexpr uint64_t kScriptSeed = 0x5eed0014;

// splitmix64: a fixed seed gives the same script on every machine.
struct Random {
    uint64_t state;
    uint32_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
    // An active-low input byte: mostly idle, sometimes a few bits held.
    uint8_t input_byte() {
        const uint32_t r = next();
        if (r % 3 == 0) return 0xff;
        return uint8_t(~(r >> 8) | (r >> 16));
    }
};

uint32_t frames_to_run() {
    const char* text = std::getenv("SKV_SOAK_FRAMES");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? uint32_t(n) : kDefaultFrames;
}

// Input changes at random gaps of 1 to 40 frames, some frames given twice.
std::string make_script(uint32_t frames) {
    Random random{kScriptSeed};
    std::string text;
    char line[64];
    for (uint32_t frame = 0; frame < frames; frame += 1 + random.next() % 40) {
        const int lines = random.next() % 8 == 0 ? 2 : 1;
        for (int i = 0; i < lines; ++i) {
            std::snprintf(line, sizeof line, "%u %x %x\n", frame, random.input_byte(), random.input_byte());
            text += line;
        }
    }
    return text;
}

AudioFrame audio[4096];

// One frame as the headless harness runs it; the hash covers what the player
// sees and hears and both programs' RAM.
uint32_t run_frame() {
    apply_script(machine_state.frame_count);
    board_run_frame();
    const int n = board_render_audio(audio, 4096, 48000);
    uint32_t h = state_hash(machine_state.work_ram, machine_state.sound_ram, board_framebuffer());
    return fnv1a(h, reinterpret_cast<const uint8_t*>(audio), sizeof(AudioFrame) * size_t(n));
}

// A reset, like the 68000's own, leaves the data and address registers as they
// were, and the board's reset leaves the sprite layer and the two fractional
// clocks alone; a power cycle starts them all from the same values, so that
// both runs begin alike.
void power_on(const std::vector<uint8_t>& first_sprite_layer) {
    std::memset(&cpu, 0, offsetof(CpuState, base_cycles_ptr));
    machine_state.dsw1 = 0xff;
    machine_state.dsw2 = 0xbf;
    board_reset();
    video_restore_sprite_layer(first_sprite_layer.data());
    adpcm_clock = 0;
    mix_carry = 0;
}

class Soak : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        loaded_ = board_load_roms(SKV_TESTROM_ZIP);
    }
    void SetUp() override {
        if (!loaded_) GTEST_SKIP() << "no test ROM set at " << SKV_TESTROM_ZIP;
    }
    static inline int loaded_ = 0;
};

TEST_F(Soak, SavesAndLoadsAlongALongRunChangeNothing) {
    const uint32_t frames = frames_to_run();
    rom_fixture::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script = dir.file("soak_script.txt");
    const std::string state = dir.file("soak.sav");
    const std::string text = make_script(frames);
    ASSERT_TRUE(rom_fixture::write_file(script, rom_fixture::Bytes(text.begin(), text.end())));
    clear_script();
    ASSERT_TRUE(read_script(script.c_str()));
    ASSERT_GT(script_count, int(frames / 40));

    std::vector<uint8_t> first_sprite_layer(video_sprite_layer_size());
    video_snapshot_sprite_layer(first_sprite_layer.data());
    std::vector<uint32_t> straight(frames);
    power_on(first_sprite_layer);
    for (uint32_t n = 0; n < frames; ++n) straight[n] = run_frame();

    power_on(first_sprite_layer);
    Random detour{kScriptSeed ^ 0xde7002};
    std::vector<uint8_t> sprite_layer(video_sprite_layer_size());
    uint32_t checkpoints = 0;
    for (uint32_t n = 0; n < frames; ++n) {
        if (n > 0 && n % kCheckpointEvery == 0) {
            // Neither the sprite layer nor the two fractional clocks are in the
            // file; kept aside here as the harness's own self-test does.
            ASSERT_TRUE(board_save_state(state.c_str())) << "save at frame " << n;
            video_snapshot_sprite_layer(sprite_layer.data());
            const double adpcm_clock_saved = adpcm_clock, mix_carry_saved = mix_carry;
            for (int d = 0; d < kDetourFrames; ++d) {
                machine_state.sys = detour.input_byte();
                machine_state.p1 = detour.input_byte();
                board_run_frame();
                board_render_audio(audio, 4096, 48000);
            }
            ASSERT_TRUE(board_load_state(state.c_str())) << "load at frame " << n;
            video_restore_sprite_layer(sprite_layer.data());
            adpcm_clock = adpcm_clock_saved;
            mix_carry = mix_carry_saved;
            ASSERT_EQ(machine_state.frame_count, n) << "the load did not return to the saved frame";
            ++checkpoints;
        }
        ASSERT_EQ(run_frame(), straight[n]) << "frame " << n << " differs after " << checkpoints
                                            << " save, detour and load cycles";
    }
    EXPECT_EQ(checkpoints, (frames - 1) / kCheckpointEvery);
    std::printf("soak: %u frames, %u checkpoints, last hash %08x\n", frames, checkpoints, straight.back());
    clear_script();
}

}  // namespace
