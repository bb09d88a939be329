// Timers A and B: periods in input clocks, load/stop, flags, the interrupt
// line, status and CSM key-on.
#include "opm_fixture.h"

using namespace opm_test;

namespace {

class TimerTest : public OpmFixture {
protected:
    TimerTest() { intf.timer_requests.clear(); }
    void set_timer_a(int na) {
        w(0x10, uint8_t(na >> 2));
        w(0x11, uint8_t(na & 3));
    }
    TimerRequest last_request() { return intf.timer_requests.back(); }
};

TEST_F(TimerTest, ResetStopsBothTimers) {
    chip.reset();
    ASSERT_EQ(intf.timer_requests.size(), 2u);
    EXPECT_EQ(intf.timer_requests[0].timer, 0);
    EXPECT_LT(intf.timer_requests[0].duration, 0);
    EXPECT_EQ(intf.timer_requests[1].timer, 1);
    EXPECT_LT(intf.timer_requests[1].duration, 0);
}

TEST_F(TimerTest, PeriodsInInputClocks) {
    // A: 64 x (1024 - NA); B: 1024 x (256 - NB).
    for (auto [na, clocks] : {std::pair{0, 65536}, {1023, 64}, {1021, 192}, {512, 32768}, {0x2ab, 21824}}) {
        chip.reset();
        set_timer_a(na);
        w(0x14, 0x01);
        ASSERT_FALSE(intf.timer_requests.empty());
        EXPECT_EQ(last_request().timer, 0);
        EXPECT_EQ(last_request().duration, clocks) << "NA " << na;
    }
    for (auto [nb, clocks] : {std::pair{0, 262144}, {255, 1024}, {200, 57344}}) {
        chip.reset();
        w(0x12, uint8_t(nb));
        w(0x14, 0x02);
        EXPECT_EQ(last_request().timer, 1);
        EXPECT_EQ(last_request().duration, clocks) << "NB " << nb;
    }
}

TEST_F(TimerTest, LoadStartsOnceAndClearingItStops) {
    set_timer_a(1021);
    w(0x14, 0x01);
    size_t n = intf.timer_requests.size();
    w(0x14, 0x01);  // still loaded: the running timer is left alone
    w(0x14, 0x11);
    EXPECT_EQ(intf.timer_requests.size(), n);
    w(0x14, 0x00);
    EXPECT_EQ(last_request().timer, 0);
    EXPECT_LT(last_request().duration, 0);
    // A stale expiry of a stopped timer changes nothing.
    n = intf.timer_requests.size();
    chip.engine().timer_elapsed(0);
    EXPECT_EQ(intf.timer_requests.size(), n);
    EXPECT_EQ(chip.read(1), 0);
}

TEST_F(TimerTest, ExpiryWithIrqEnableSetsTheFlagAndTheLineAndReArms) {
    struct Case {
        int timer;
        uint8_t mode;       // load + IRQ enable
        uint8_t flag_reset;  // F-RESET bit
    };
    for (Case c : {Case{0, 0x05, 0x10}, Case{1, 0x0a, 0x20}}) {
        chip.reset();
        intf.irq_changes.clear();
        set_timer_a(1021);
        w(0x12, 250);
        w(0x14, c.mode);
        int32_t period = chip.engine().timer_period(c.timer);
        intf.timer_requests.clear();
        chip.engine().timer_elapsed(c.timer);
        EXPECT_EQ(chip.read(1), 1 << c.timer) << "timer " << c.timer;
        ASSERT_EQ(intf.irq_changes.size(), 1u);
        EXPECT_TRUE(intf.irq_changes[0]);
        ASSERT_EQ(intf.timer_requests.size(), 1u);
        EXPECT_EQ(intf.timer_requests[0].timer, c.timer);
        EXPECT_EQ(intf.timer_requests[0].duration, period);
        // A second expiry keeps the line up without reporting it again.
        chip.engine().timer_elapsed(c.timer);
        EXPECT_EQ(intf.irq_changes.size(), 1u);
        // F-RESET clears the flag and drops the line; the timer keeps running.
        intf.timer_requests.clear();
        w(0x14, uint8_t(c.mode | c.flag_reset));
        EXPECT_EQ(chip.read(1), 0);
        ASSERT_EQ(intf.irq_changes.size(), 2u);
        EXPECT_FALSE(intf.irq_changes[1]);
        EXPECT_TRUE(intf.timer_requests.empty());
    }
}

TEST_F(TimerTest, ExpiryWithoutIrqEnableOnlyReArms) {
    w(0x14, 0x03);
    intf.timer_requests.clear();
    chip.engine().timer_elapsed(0);
    chip.engine().timer_elapsed(1);
    EXPECT_EQ(chip.read(1), 0);
    EXPECT_TRUE(intf.irq_changes.empty());
    EXPECT_EQ(intf.timer_requests.size(), 2u);
}

TEST_F(TimerTest, ClearingIrqEnableDropsTheLine) {
    w(0x14, 0x05);
    chip.engine().timer_elapsed(0);
    ASSERT_EQ(intf.irq_changes.size(), 1u);
    w(0x14, 0x01);
    ASSERT_EQ(intf.irq_changes.size(), 2u);
    EXPECT_FALSE(intf.irq_changes[1]);
}

TEST_F(TimerTest, ResetDropsAnAssertedLine) {
    w(0x14, 0x05);
    chip.engine().timer_elapsed(0);
    chip.reset();
    ASSERT_EQ(intf.irq_changes.size(), 2u);
    EXPECT_FALSE(intf.irq_changes[1]);
    EXPECT_EQ(chip.read(1), 0);
}

TEST_F(TimerTest, CsmKeysOnEveryOperatorForOneSample) {
    for (int slot = 0; slot < opm::kOperators; ++slot) w(uint8_t(0x80 + slot), 31);
    w(0x14, 0x81);
    render(4);
    EXPECT_EQ(state().op[5].eg_state, opm::kEgRelease);
    chip.engine().timer_elapsed(0);
    for (int slot = 0; slot < opm::kOperators; ++slot) {
        EXPECT_EQ(state().op[slot].eg_state, opm::kEgAttack) << slot;
        EXPECT_EQ(state().op[slot].attenuation, 0) << slot;
    }
    render(1);
    for (int slot = 0; slot < opm::kOperators; ++slot) EXPECT_EQ(state().op[slot].eg_state, opm::kEgRelease) << slot;
    // Without CSM an expiry keys nothing.
    chip.reset();
    w(0x14, 0x01);
    chip.engine().timer_elapsed(0);
    EXPECT_EQ(state().op[0].eg_state, opm::kEgRelease);
}

TEST_F(TimerTest, CsmLeavesARegisterKeyOnHeld) {
    set_operator(0, kM1);
    w(0x14, 0x81);
    key_on(0, key_bit(kM1));
    chip.engine().timer_elapsed(0);
    render(2);
    EXPECT_NE(state().op[kM1].eg_state, opm::kEgRelease);
    EXPECT_EQ(state().op[kM2].eg_state, opm::kEgRelease);
}

TEST_F(TimerTest, ControlPinsGoToTheInterface) {
    w(0x1b, 0xc2);
    ASSERT_EQ(intf.ct_pins.size(), 1u);
    EXPECT_EQ(intf.ct_pins[0], 3);
}

}  // namespace
