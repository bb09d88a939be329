// Timers A and B: periods in input clocks, when a flag shows, load/stop,
// flag reset, the interrupt line and CSM key-on.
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
    // Runs the chip until the status shows a flag; returns the samples run,
    // or -1 after `limit`.
    int run_to_flag(int limit = 5000) {
        for (int n = 1; n <= limit; ++n) {
            render(1);
            if (chip.read(1) & 3) return n;
        }
        return -1;
    }
};

// The samples at whose end the status first shows a flag, for a timer
// loaded (with its IRQ enable) before a given sample, counted from reset by
// a host that counts whole samples.
struct FlagCase {
    const char* what;
    uint8_t reg, value;  // the timer's period register
    uint8_t mode;        // register 14: load + IRQ enable
    int load_at;
    int first_flag;
};

TEST(TimerFlags, ShowAtTheSampleTheChipCountsTo) {
    const FlagCase cases[] = {
        // Timer A counts every sample from the next: 1024 - NA samples, then one more.
        {"A 1020: four samples", 0x10, 0xff, 0x05, 128, 133},
        {"A 512", 0x10, 0x80, 0x05, 131, 644},
        {"A 0: 1024 samples", 0x10, 0x00, 0x05, 128, 1153},
        // Timer B counts on every sixteenth sample of the chip's own count
        // (samples 15, 31, ... from reset): its first period starts at the
        // next of those, so loads at samples 128-142 all flag at once.
        {"B 255 at phase 0", 0x12, 0xff, 0x0a, 128, 143},
        {"B 200 at phase 0", 0x12, 200, 0x0a, 128, 1023},
        {"B 200 at phase 3", 0x12, 200, 0x0a, 131, 1023},
        {"B 200 at phase 14", 0x12, 200, 0x0a, 142, 1023},
        {"B 200 at phase 15", 0x12, 200, 0x0a, 143, 1039},
    };
    for (const FlagCase& c : cases) {
        CountingInterface intf;
        opm::OpmChip chip(intf);
        chip.reset();
        int32_t s[2];
        int flag_at = -1;
        for (int n = 0; n < 2000 && flag_at < 0; ++n) {
            if (n == 0) {
                chip.write(0, c.reg);
                chip.write(1, c.value);
            }
            if (n == c.load_at) {
                chip.write(0, 0x14);
                chip.write(1, c.mode);
            }
            chip.generate(s);
            intf.count(opm::kClocksPerSample);
            if (chip.read(1) & 3) flag_at = n;
        }
        EXPECT_EQ(flag_at, c.first_flag) << c.what;
    }
}

// A flag reset written in the sample of an overflow lands after it: the
// flag stays clear for that sample and the next overflow sets it again.
TEST(TimerFlags, AResetInTheSampleOfAnOverflowWins) {
    CountingInterface intf;
    opm::OpmChip chip(intf);
    chip.reset();
    auto w = [&](uint8_t r, uint8_t v) {
        chip.write(0, r);
        chip.write(1, v);
    };
    w(0x10, 0xff);
    w(0x11, 0x03);  // timer A every sample
    std::vector<int> status;
    int32_t s[2];
    for (int n = 0; n < 12; ++n) {
        if (n == 2) w(0x14, 0x05);
        if (n == 8) w(0x14, 0x15);
        chip.generate(s);
        intf.count(opm::kClocksPerSample);
        status.push_back(chip.read(1) & 1);
    }
    EXPECT_EQ(status, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1}));
}

TEST_F(TimerTest, ResetStopsBothTimers) {
    chip.reset();
    ASSERT_EQ(intf.timer_requests.size(), 2u);
    EXPECT_EQ(intf.timer_requests[0].timer, 0);
    EXPECT_LT(intf.timer_requests[0].duration, 0);
    EXPECT_EQ(intf.timer_requests[1].timer, 1);
    EXPECT_LT(intf.timer_requests[1].duration, 0);
}

TEST_F(TimerTest, PeriodsInInputClocks) {
    // A: 64 x (1024 - NA); B: 1024 x (256 - NB). An expiry re-arms the
    // whole period.
    for (auto [na, clocks] : {std::pair{0, 65536}, {1023, 64}, {1021, 192}, {512, 32768}, {0x2ab, 21824}}) {
        chip.reset();
        set_timer_a(na);
        w(0x14, 0x01);
        chip.engine().timer_elapsed(0);
        ASSERT_FALSE(intf.timer_requests.empty());
        EXPECT_EQ(last_request().timer, 0);
        EXPECT_EQ(last_request().duration, clocks) << "NA " << na;
        EXPECT_EQ(chip.engine().timer_period(0), clocks) << "NA " << na;
    }
    for (auto [nb, clocks] : {std::pair{0, 262144}, {255, 1024}, {200, 57344}}) {
        chip.reset();
        w(0x12, uint8_t(nb));
        w(0x14, 0x02);
        chip.engine().timer_elapsed(1);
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
    render(2);
    EXPECT_EQ(intf.timer_requests.size(), n);
    EXPECT_EQ(chip.read(1), 0);
}

// The flags and the line follow the chip's own count; the host's report
// only re-arms its countdown.
TEST_F(TimerTest, OverflowWithIrqEnableSetsTheFlagAndTheLine) {
    struct Case {
        int timer;
        uint8_t mode;        // load + IRQ enable
        uint8_t flag_reset;  // F-RESET bit
        int first;           // samples run to the first flag (written before the first)
        int period;
    };
    for (Case c : {Case{0, 0x05, 0x10, 5, 3}, Case{1, 0x0a, 0x20, 96, 96}}) {
        chip.reset();
        intf.irq_changes.clear();
        set_timer_a(1021);
        w(0x12, 250);
        w(0x14, c.mode);
        EXPECT_EQ(run_to_flag(), c.first) << "timer " << c.timer;
        EXPECT_EQ(chip.read(1), 1 << c.timer) << "timer " << c.timer;
        ASSERT_EQ(intf.irq_changes.size(), 1u);
        EXPECT_TRUE(intf.irq_changes[0]);
        // A report re-arms the host's countdown with the period and nothing else.
        intf.timer_requests.clear();
        chip.engine().timer_elapsed(c.timer);
        ASSERT_EQ(intf.timer_requests.size(), 1u);
        EXPECT_EQ(intf.timer_requests[0].duration, chip.engine().timer_period(c.timer));
        // The next overflow keeps the line up without reporting it again.
        render(c.period);
        EXPECT_EQ(intf.irq_changes.size(), 1u);
        // F-RESET clears the flag and drops the line at once; the timer runs on.
        intf.timer_requests.clear();
        w(0x14, uint8_t(c.mode | c.flag_reset));
        EXPECT_EQ(chip.read(1), 0);
        ASSERT_EQ(intf.irq_changes.size(), 2u);
        EXPECT_FALSE(intf.irq_changes[1]);
        EXPECT_TRUE(intf.timer_requests.empty());
        EXPECT_GT(run_to_flag(), 0) << "timer " << c.timer;
    }
}

TEST_F(TimerTest, OverflowWithoutIrqEnableSetsNoFlag) {
    set_timer_a(1023);
    w(0x12, 255);
    w(0x14, 0x03);
    render(40);
    EXPECT_EQ(state().timers.overflow, 1);  // timer A every sample; B not in this one
    EXPECT_EQ(chip.read(1), 0);
    EXPECT_TRUE(intf.irq_changes.empty());
}

// The flag stays until its reset, whatever the IRQ enable does meanwhile.
TEST_F(TimerTest, ClearingIrqEnableLeavesTheFlagAndTheLine) {
    set_timer_a(1021);
    w(0x14, 0x05);
    ASSERT_GT(run_to_flag(), 0);
    w(0x14, 0x01);
    render(20);
    EXPECT_EQ(chip.read(1), 1);
    ASSERT_EQ(intf.irq_changes.size(), 1u);
    EXPECT_TRUE(intf.irq_changes[0]);
}

TEST_F(TimerTest, ResetDropsAnAssertedLine) {
    set_timer_a(1021);
    w(0x14, 0x05);
    ASSERT_GT(run_to_flag(), 0);
    chip.reset();
    ASSERT_EQ(intf.irq_changes.size(), 2u);
    EXPECT_FALSE(intf.irq_changes[1]);
    EXPECT_EQ(chip.read(1), 0);
}

// Stopping timer A with its count at 1023 does not stop the overflow the
// next sample brings (the load bit is latched at cycle 1, after the step),
// nor its CSM key-on; a new 10/11 value written the sample before an
// overflow is the one loaded.
TEST_F(TimerTest, WritesJustBeforeAnOverflow) {
    set_timer_a(1020);
    w(0x14, 0x85);
    render(5);  // loaded in the second sample, 1023 after the fifth
    ASSERT_EQ(state().timers.a_count, 1023);
    w(0x14, 0x84);
    render(1);
    EXPECT_EQ(state().timers.overflow, 1);
    EXPECT_EQ(chip.read(1), 1);
    EXPECT_EQ(state().timers.csm_lock & 1, 1);
    render(1);
    EXPECT_EQ(state().timers.a_count, 0);

    // Written with the count at 1022 it is in for the overflow; written in
    // the overflow's own sample it lands after the reload.
    for (auto [samples, loaded] : {std::pair{4, 1000}, {5, 1020}}) {
        chip.reset();
        set_timer_a(1020);
        w(0x14, 0x01);
        render(samples);
        set_timer_a(1000);
        render(6 - samples);
        EXPECT_EQ(state().timers.a_count, loaded) << "written after " << samples << " samples";
    }
}

// The test register's bit 2 makes both counters step at every cycle.
TEST_F(TimerTest, TestBitCountsEveryCycle) {
    set_timer_a(0);
    w(0x14, 0x01);
    render(3);
    ASSERT_EQ(state().timers.a_count, 1);
    w(0x01, 0x04);
    render(1);  // taken at cycle 3, it steps from cycle 4: 28 steps after the one at cycle 1
    EXPECT_EQ(state().timers.a_count, 1 + 1 + 28);
    render(1);
    EXPECT_EQ(state().timers.a_count, 30 + 32);
    w(0x01, 0x00);
    render(1);  // cycles 0-3 step before it is taken
    EXPECT_EQ(state().timers.a_count, 62 + 4);
    render(1);
    EXPECT_EQ(state().timers.a_count, 67);
}

// CSM: an overflow (or load) of timer A keys on every operator for one pass
// of the chip's slot cycle, which starts part-way through: slots 5-31 in
// the pass of the overflow's sample (the key is read at cycle s - 2 and CSM
// keys from cycle 2), slots 0-4 in the one after. Our chip runs a pass the
// sample after it begins.
TEST_F(TimerTest, CsmKeysOnEveryOperatorForOnePassOfTheSlotCycle) {
    for (int slot = 0; slot < opm::kOperators; ++slot) w(uint8_t(0x80 + slot), 31);
    set_timer_a(1000);
    apply_writes();
    w(0x14, 0x01);
    render(2);
    w(0x14, 0x81);  // CSM on a running timer: no load, no key-on yet
    render(4);
    for (int slot = 0; slot < opm::kOperators; ++slot) EXPECT_EQ(state().eg_state[slot], opm::kEgRelease) << slot;
    while (state().timers.overflow == 0) render(1);
    render(1);
    for (int slot = 0; slot < opm::kOperators; ++slot) {
        EXPECT_EQ(state().eg_state[slot], slot >= 5 ? opm::kEgAttack : opm::kEgRelease) << slot;
        EXPECT_EQ(state().level[slot], slot >= 5 ? 0 : 1023) << slot;
    }
    render(1);
    for (int slot = 0; slot < opm::kOperators; ++slot)
        EXPECT_EQ(state().eg_state[slot], slot >= 5 ? opm::kEgRelease : opm::kEgAttack) << slot;
    render(1);
    for (int slot = 0; slot < opm::kOperators; ++slot) EXPECT_EQ(state().eg_state[slot], opm::kEgRelease) << slot;
    // Without CSM an overflow keys nothing.
    chip.reset();
    set_timer_a(1023);
    w(0x14, 0x01);
    render(10);
    EXPECT_EQ(state().eg_state[0], opm::kEgRelease);
}

TEST_F(TimerTest, CsmLeavesARegisterKeyOnHeld) {
    set_operator(0, kM1);
    set_timer_a(1020);
    w(0x14, 0x81);
    key_on(0, key_bit(kM1));
    apply_writes();
    render(12);
    EXPECT_NE(state().eg_state[kM1], opm::kEgRelease);
    EXPECT_EQ(state().eg_state[kM2], opm::kEgRelease);
}

TEST_F(TimerTest, ControlPinsGoToTheInterface) {
    w(0x1b, 0xc2);
    apply_writes();
    ASSERT_EQ(intf.ct_pins.size(), 1u);
    EXPECT_EQ(intf.ct_pins[0], 3);
}

}  // namespace
