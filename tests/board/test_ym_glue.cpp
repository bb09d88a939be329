// The YM2151 glue: timer countdown by lines with the overshoot carried, the
// sample clock, the interrupt line and the save-state blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/machine_state.h"
#include "board/sound_chips.h"
#include "board/ym_glue.h"

namespace {

class YmGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&machine_state, 0, sizeof machine_state);
        active_cpu = -1;
        if (!ym_chip) ym_create();
        ym_reset();
    }
    void reg(uint8_t r, uint8_t v) {
        ym_write(0, r);
        ym_write(1, v);
    }
    void start_timer_a(int na, uint8_t mode = 0x05) {
        reg(0x10, uint8_t(na >> 2));
        reg(0x11, uint8_t(na & 3));
        reg(0x14, mode);
    }
    int line(std::vector<float>* left = nullptr, std::vector<float>* right = nullptr) {
        float l[8], r[8];
        int n = -1;
        ym_step_line(kYmClocksPerLine, l, r, &n);
        if (left) left->insert(left->end(), l, l + n);
        if (right) right->insert(right->end(), r, r + n);
        return n;
    }
    // A sine on channel 0 and a two-operator voice on channel 1.
    void play_something() {
        for (int ch = 0; ch < 2; ++ch) {
            reg(uint8_t(0x20 + ch), uint8_t(0xc0 | (ch ? 4 : 7)));
            reg(uint8_t(0x28 + ch), uint8_t(0x4a + 3 * ch));
            for (int slot = ch; slot < 32; slot += 8) {
                reg(uint8_t(0x40 + slot), 1);
                reg(uint8_t(0x60 + slot), slot == ch ? 0 : 30);
                reg(uint8_t(0x80 + slot), 25);
                reg(uint8_t(0xa0 + slot), 4);
                reg(uint8_t(0xe0 + slot), 0x35);
            }
            reg(0x08, uint8_t(ch | (ch ? 0x78 : 0x08)));
        }
    }
};

// Run alone (as ctest runs each test) this is the process's first use of the
// chip: a bus write before any board reset must not meet a missing chip.
TEST(YmGlueFirstUse, AWriteBeforeTheFirstResetMakesTheChip) {
    std::memset(&machine_state, 0, sizeof machine_state);
    ym_write(0, 0x14);
    ym_write(1, 0x00);
    ym_write(1, 0x01);
    ASSERT_NE(ym_chip, nullptr);
    // Timer A at 0: loaded in the next sample, then 1024 samples.
    EXPECT_EQ(machine_state.ym_timer[0], 65536 + 64 + 32);
    opm::OpmChip* chip = ym_chip;
    ym_create();  // the first board reset: the same chip, reset
    EXPECT_EQ(ym_chip, chip);
    EXPECT_EQ(machine_state.ym_timer[0], -1);
}

TEST_F(YmGlueTest, AfterResetBothTimersAreStoppedAndSkipped) {
    EXPECT_EQ(machine_state.ym_timer[0], -1);
    EXPECT_EQ(machine_state.ym_timer[1], -1);
    for (int i = 0; i < 300; ++i) line();
    EXPECT_EQ(machine_state.ym_timer[0], -1);
    EXPECT_EQ(machine_state.ym_timer[1], -1);
    EXPECT_EQ(machine_state.irq_pending[1], 0);
    // A running timer is stopped by the next reset too.
    start_timer_a(1000);
    EXPECT_GT(machine_state.ym_timer[0], 0);
    ym_reset();
    EXPECT_EQ(machine_state.ym_timer[0], -1);
}

// The chip counts its timers itself; the glue's countdown, started with the
// time to the first overflow, reports it within the line whose samples
// reach it, and the chip's re-arms keep it a period apart.
TEST_F(YmGlueTest, TimerAOfThreeSamplesFlagsInTheSecondLine) {
    // Loaded in the next sample, 1021 steps past 1023 three samples later:
    // the fifth sample (288 clocks: 3 + 1 samples, and half a sample so that
    // a host counting after each sample has counted it).
    start_timer_a(1021);
    EXPECT_EQ(machine_state.ym_timer[0], 288);
    line();  // samples 0-2
    EXPECT_EQ(machine_state.ym_timer[0], 64);
    EXPECT_EQ(ym_read_status() & 3, 0u);
    EXPECT_EQ(machine_state.irq_pending[1], 0);
    line();  // samples 3-6
    EXPECT_EQ(machine_state.ym_timer[0], 32);  // re-armed with 192, minus the 160 overshoot
    EXPECT_EQ(ym_read_status() & 3, 1u);
    EXPECT_EQ(machine_state.irq_pending[1], 0x10);
    EXPECT_EQ(pending_level(machine_state.irq_pending[1]), 4);
    EXPECT_TRUE(ym_iface->irq_asserted);
}

TEST_F(YmGlueTest, TimerBPeriodCountsAcrossLines) {
    // Timer B steps when the chip's own divide-by-16 wraps (sample 15 after
    // reset): loaded with 255 right after reset it overflows there, in the
    // fifth line, and the countdown (15.5 samples) says so in that line.
    reg(0x12, 255);
    reg(0x14, 0x0a);
    const int32_t first = 15 * 64 + 32;
    EXPECT_EQ(machine_state.ym_timer[1], first);
    for (int i = 0; i < 4; ++i) line();
    EXPECT_EQ(machine_state.ym_timer[1], first - 4 * 224);
    EXPECT_EQ(ym_read_status() & 3, 0u);
    EXPECT_EQ(machine_state.irq_pending[1], 0);
    line();
    EXPECT_EQ(machine_state.ym_timer[1], 1024 - (5 * 224 - first));
    EXPECT_EQ(ym_read_status() & 3, 2u);
    EXPECT_EQ(machine_state.irq_pending[1], 0x10);
}

TEST_F(YmGlueTest, DeassertionLeavesThePendingLevel) {
    start_timer_a(1021);
    line();
    line();
    ASSERT_TRUE(ym_iface->irq_asserted);
    reg(0x14, 0x15);  // reset flag A
    EXPECT_FALSE(ym_iface->irq_asserted);
    EXPECT_EQ(ym_read_status() & 3, 0u);
    EXPECT_EQ(pending_level(machine_state.irq_pending[1]), 4);
}

TEST_F(YmGlueTest, TimerWithoutIrqEnableRunsButRaisesNothing) {
    start_timer_a(1021, 0x01);
    for (int i = 0; i < 10; ++i) line();
    EXPECT_GT(machine_state.ym_timer[0], 0);
    EXPECT_EQ(machine_state.irq_pending[1], 0);
    EXPECT_EQ(ym_read_status(), 0u);
}

// The countdown loop against a chip that re-arms with a chosen duration.
constexpr int32_t kNoRearm = 0x7fffffff;
int32_t rearm_with;
int elapsed_calls[2];
void fake_elapsed(int t) {
    ++elapsed_calls[t];
    if (rearm_with != kNoRearm) machine_state.ym_timer[t] = rearm_with;
}

TEST(YmTimerCountdown, LineCases) {
    struct Case {
        const char* what;
        int32_t start, rearm;
        int expiries;
        int32_t after;
    };
    const Case cases[] = {
        {"stopped timers are skipped", -1, 100, 0, -1},
        {"one clock short of expiring", 225, 100, 0, 1},
        {"reaching exactly 0 expires", 224, 300, 1, 300},
        {"overshoot carried into the new period", 100, 300, 1, 300 - 124},
        {"period shorter than the overshoot expires again", 10, 64, 4, 42},
        {"re-armed with 0 waits at 0", 100, 0, 1, 0},
        {"re-armed with a stop", 100, -1, 1, -1},
        {"not re-armed", 100, kNoRearm, 1, -1},
    };
    for (const Case& c : cases) {
        machine_state.ym_timer[0] = c.start;
        machine_state.ym_timer[1] = -1;
        rearm_with = c.rearm;
        elapsed_calls[0] = elapsed_calls[1] = 0;
        ym_count_timers(224, fake_elapsed);
        EXPECT_EQ(elapsed_calls[0], c.expiries) << c.what;
        EXPECT_EQ(machine_state.ym_timer[0], c.after) << c.what;
        EXPECT_EQ(elapsed_calls[1], 0) << c.what;
    }
    // A countdown left at 0 expires on the next line.
    machine_state.ym_timer[0] = 0;
    rearm_with = 0;
    elapsed_calls[0] = 0;
    ym_count_timers(224, fake_elapsed);
    EXPECT_EQ(elapsed_calls[0], 1);
    EXPECT_EQ(machine_state.ym_timer[0], 0);
    // Timer B is counted after A, with the same rules.
    machine_state.ym_timer[0] = 500;
    machine_state.ym_timer[1] = 200;
    rearm_with = 1000;
    elapsed_calls[0] = elapsed_calls[1] = 0;
    ym_count_timers(224, fake_elapsed);
    EXPECT_EQ(machine_state.ym_timer[0], 276);
    EXPECT_EQ(machine_state.ym_timer[1], 976);
    EXPECT_EQ(elapsed_calls[1], 1);
}

TEST_F(YmGlueTest, SampleClockGivesThreeOrFourSamplesPerLine) {
    for (auto [remainder, samples, left] : {std::tuple{0, 3, 32}, {32, 4, 0}, {31, 3, 63}, {63, 4, 31}}) {
        machine_state.ym_clock_remainder = remainder;
        EXPECT_EQ(line(), samples) << "from " << remainder;
        EXPECT_EQ(machine_state.ym_clock_remainder, left) << "from " << remainder;
    }
    // A frame of 278 lines gives 973 samples: 62,272 clocks.
    machine_state.ym_clock_remainder = 0;
    int total = 0;
    for (int i = 0; i < kLinesPerFrame; ++i) total += line();
    EXPECT_EQ(total, 973);
    EXPECT_EQ(machine_state.ym_clock_remainder, 0);
}

TEST_F(YmGlueTest, DamagedClockRemainderCannotOverrunTheLine) {
    machine_state.ym_clock_remainder = 0x7fffff00;
    EXPECT_LE(line(), 4);
    EXPECT_LT(machine_state.ym_clock_remainder, 64);
}

TEST_F(YmGlueTest, SamplesAreTheChipsOutputTimesTwoToTheMinus15) {
    play_something();
    std::vector<float> l, r;
    for (int i = 0; i < 300; ++i) line(&l, &r);
    float biggest = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        float scaled = l[i] * 32768.0f;
        ASSERT_EQ(scaled, std::floor(scaled)) << i;
        ASSERT_LE(std::fabs(l[i]), 1.0f);
        biggest = std::max(biggest, std::fabs(l[i]));
    }
    EXPECT_GT(biggest, 0.2f);
    // Panned centre: both sides as loud (the left takes slots 15-31 a
    // sample later, so single samples differ).
    EXPECT_NEAR(*std::max_element(r.begin(), r.end()), *std::max_element(l.begin(), l.end()), 0.01f);
}

TEST_F(YmGlueTest, BlobIsTheChipStreamAndTheIrqFlag) {
    start_timer_a(1021);
    line();
    line();
    uint8_t buf[4096];
    int len = ym_save_state(buf, 4096);
    ASSERT_GT(len, 1);
    EXPECT_EQ(buf[len - 1], 1);
    EXPECT_EQ(ym_validate_state(buf, len), 1);
    // One byte too small for the blob: -1 and nothing copied (as a 4097-byte blob against 4096).
    std::vector<uint8_t> small(size_t(len), 0xee);
    EXPECT_EQ(ym_save_state(small.data(), len - 1), -1);
    EXPECT_EQ(small, std::vector<uint8_t>(size_t(len), 0xee));
    EXPECT_EQ(ym_save_state(small.data(), len), len);
    reg(0x14, 0x15);
    EXPECT_EQ(ym_save_state(buf, 4096), len);
    EXPECT_EQ(buf[len - 1], 0);
}

TEST_F(YmGlueTest, RestoreReproducesTheFollowingLines) {
    play_something();
    start_timer_a(900);
    for (int i = 0; i < 100; ++i) line();
    uint8_t blob[4096];
    int len = ym_save_state(blob, 4096);
    int32_t timers[2] = {machine_state.ym_timer[0], machine_state.ym_timer[1]};
    int32_t remainder = machine_state.ym_clock_remainder;
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) line(&first);

    ym_reset();  // the chip moves on; the board restores machine_state and the blob
    machine_state.ym_timer[0] = timers[0];
    machine_state.ym_timer[1] = timers[1];
    machine_state.ym_clock_remainder = remainder;
    ASSERT_EQ(ym_restore_state(blob, len), 0);
    std::vector<float> again;
    for (int i = 0; i < 1000; ++i) line(&again);
    EXPECT_EQ(again, first);
}

TEST_F(YmGlueTest, RestoreTakesTheFlagFromTheLastByte) {
    uint8_t blob[4096];
    int len = ym_save_state(blob, 4096);
    blob[len - 1] = 1;
    ASSERT_EQ(ym_restore_state(blob, len), 0);
    EXPECT_TRUE(ym_iface->irq_asserted);
    blob[len - 1] = 0;
    ASSERT_EQ(ym_restore_state(blob, len), 0);
    EXPECT_FALSE(ym_iface->irq_asserted);
}

TEST_F(YmGlueTest, DamagedBlobsAreRefusedAndTheLiveChipIsUntouched) {
    uint8_t good[4096];
    const int len = ym_save_state(good, 4096);
    play_something();
    start_timer_a(1021);
    line();
    uint8_t before[4096];
    const int before_len = ym_save_state(before, 4096);

    std::vector<std::vector<uint8_t>> bad;
    for (int cut : {1, 2, 5, len / 2, len - 1}) bad.emplace_back(good, good + cut);
    bad.emplace_back(good, good + len);
    bad.back()[0] ^= 0xff;  // not the chip's stream
    for (const std::vector<uint8_t>& b : bad) {
        EXPECT_EQ(ym_validate_state(b.data(), int(b.size())), 0) << b.size() << " bytes";
        EXPECT_EQ(ym_restore_state(b.data(), int(b.size())), -1) << b.size() << " bytes";
        uint8_t now[4096];
        ASSERT_EQ(ym_save_state(now, 4096), before_len);
        EXPECT_EQ(std::memcmp(now, before, size_t(before_len)), 0) << b.size() << " bytes";
    }
    EXPECT_EQ(ym_validate_state(good, 0), 0);
    EXPECT_EQ(ym_validate_state(nullptr, 10), 0);
    EXPECT_EQ(ym_restore_state(good, 0), -1);
    EXPECT_EQ(ym_validate_state(good, len), 1);
    // A blob padded to the file's 4096-byte limit (stream, zeros, flag) is accepted.
    uint8_t padded[4096] = {};
    std::memcpy(padded, good, size_t(len - 1));
    padded[4095] = 1;
    EXPECT_EQ(ym_validate_state(padded, 4096), 1);
    EXPECT_EQ(ym_restore_state(padded, 4096), 0);
    EXPECT_TRUE(ym_iface->irq_asserted);
}

}  // namespace
