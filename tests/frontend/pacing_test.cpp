#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/machine_state.h"
#include "frontend/pacing.h"

namespace {

// A pretend performance counter at 1 MHz: every reading costs a tick, a
// delay moves it on by whole milliseconds.
struct FakeClock {
    static uint64_t now;
    static uint64_t reads;
    static std::vector<uint32_t> delays;
    static uint64_t counter() {
        ++reads;
        return now++;
    }
    static void delay(uint32_t ms) {
        delays.push_back(ms);
        now += uint64_t(ms) * 1000;
    }
    static void reset(uint64_t start) {
        now = start;
        reads = 0;
        delays.clear();
    }
};
uint64_t FakeClock::now;
uint64_t FakeClock::reads;
std::vector<uint32_t> FakeClock::delays;

constexpr uint64_t kFreq = 1000000;

TEST(Pacing, PeriodAndResyncLimitFromTheCounterFrequency) {
    FramePacer p;
    pacer_init(&p, kFreq, 5000);
    EXPECT_EQ(p.frame_period, 17792u);  // 62,272 / 3.5 MHz = 17.792 ms
    EXPECT_EQ(p.resync_limit, 250000u);
    EXPECT_EQ(p.pacing_mark, 5000u);
    pacer_init(&p, 1000000000, 0);
    EXPECT_EQ(p.frame_period, uint64_t(1000000000 / kFrameRate));
}

TEST(Pacing, EarlyFrameSleepsThenSpinsToTheDeadline) {
    FramePacer p;
    pacer_init(&p, kFreq, 0);
    FakeClock::reset(2000);  // 2 ms of work done: 15.79 ms to go
    pace_frame(&p, FakeClock::counter, FakeClock::delay);
    ASSERT_EQ(FakeClock::delays.size(), 1u);
    EXPECT_EQ(FakeClock::delays[0], 14u);         // 15 whole ms, one kept for the spin
    EXPECT_GE(FakeClock::now, p.frame_period);    // left no earlier than the deadline
    EXPECT_LE(FakeClock::now, p.frame_period + 1);
    EXPECT_EQ(p.pacing_mark, p.frame_period);     // the next deadline builds on this one
}

TEST(Pacing, ShortWaitOnlySpins) {
    FramePacer p;
    pacer_init(&p, kFreq, 0);
    FakeClock::reset(p.frame_period - 1500);  // 1.5 ms left: no sleep of 0 ms
    pace_frame(&p, FakeClock::counter, FakeClock::delay);
    EXPECT_TRUE(FakeClock::delays.empty());
    EXPECT_GE(FakeClock::now, p.frame_period);
    EXPECT_EQ(p.pacing_mark, p.frame_period);
}

TEST(Pacing, LateFramesCatchUpAndVeryLateOnesRestart) {
    struct Case {
        uint64_t now;          // counter at the pacing step
        uint64_t mark_after;   // expected pacing_mark
    };
    const uint64_t deadline = 17792;
    const Case cases[] = {
        {deadline, deadline},                       // exactly on time: no wait
        {deadline + 1000, deadline},                // a little late: shorter waits make it up
        {deadline + 250000, deadline},              // a quarter second late still catches up
        {deadline + 250001, deadline + 250001},     // beyond: the schedule restarts from now
        {deadline + 5000000, deadline + 5000000},   // a window drag of seconds
    };
    for (const Case& c : cases) {
        FramePacer p;
        pacer_init(&p, kFreq, 0);
        FakeClock::reset(c.now);
        pace_frame(&p, FakeClock::counter, FakeClock::delay);
        EXPECT_EQ(p.pacing_mark, c.mark_after) << c.now;
        EXPECT_EQ(FakeClock::reads, 1u) << c.now;  // no spin when late
        EXPECT_TRUE(FakeClock::delays.empty());
    }
}

TEST(Pacing, SteadyRunKeepsTheBoardRate) {
    // 1000 frames of 5 ms work each end on the 1000th deadline, not later.
    FramePacer p;
    pacer_init(&p, kFreq, 0);
    FakeClock::reset(0);
    for (int i = 0; i < 1000; ++i) {
        FakeClock::now += 5000;
        pace_frame(&p, FakeClock::counter, FakeClock::delay);
    }
    EXPECT_EQ(p.pacing_mark, 1000 * p.frame_period);
    EXPECT_LE(FakeClock::now, 1000 * p.frame_period + 2);
}

}  // namespace
