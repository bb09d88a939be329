// Pending interrupt levels of the two processors: which level a pending byte
// presents, the acknowledge, and when a raiser reaches the live processor.
#include <gtest/gtest.h>

#include "board/machine_state.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"

namespace {

class IrqLinesTest : public testing::Test {
protected:
    void SetUp() override {
        machine_state.irq_pending[0] = machine_state.irq_pending[1] = 0;
        bus_cpu = 0;
        active_cpu = -1;
        cpu.irq_line = 0;
        cpu.nmi_latch = 0;
    }
    void TearDown() override { active_cpu = -1; bus_cpu = 0; }
};

// Each pending byte's level is the index of its highest set bit among bits 7 to 1, so bit 0 alone
// gives 0; for 0x16 (bits 4, 2 and 1) the level is 4.
TEST_F(IrqLinesTest, PendingLevelIsTheHighestOfBits7To1) {
    struct Case { uint8_t pending; int level; };
    const Case cases[] = {{0x00, 0}, {0x01, 0}, {0x02, 1}, {0x03, 1}, {0x04, 2}, {0x06, 2},
                          {0x16, 4}, {0x12, 4}, {0x10, 4}, {0x40, 6}, {0x80, 7}, {0xff, 7}, {0x81, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(pending_level(c.pending), c.level) << std::hex << int(c.pending);
        machine_state.irq_pending[1] = c.pending;
        // Preset to a nonzero line so a byte of level 0 must actively clear it rather than leave
        // the old value standing.
        cpu.irq_line = 0x500;
        present_pending_level(1);
        // The line holds the level shifted left by 8: level 4 presents 0x400, level 0 presents 0.
        EXPECT_EQ(cpu.irq_line, uint32_t(c.level) << 8) << std::hex << int(c.pending);
    }
}

// With bus_cpu 0, an acknowledge clears the acknowledged level's bit in byte 0 and presents what
// is left: 0x16 minus bit 2 is 0x12, still level 4, so the line stays 0x400; then 0x12 minus bit 4
// is 0x02, so the line drops to 0x100.
TEST_F(IrqLinesTest, AcknowledgeClearsTheLevelAndPresentsTheNextOne) {
    machine_state.irq_pending[0] = 0x16;
    machine_state.irq_pending[1] = 0x14;
    cpu.irq_line = 0x400;
    EXPECT_EQ(irq_acknowledge(2), -1);  // autovector
    EXPECT_EQ(machine_state.irq_pending[0], 0x12);
    EXPECT_EQ(machine_state.irq_pending[1], 0x14);  // the other processor's byte is untouched
    EXPECT_EQ(cpu.irq_line, 0x400u);
    EXPECT_EQ(irq_acknowledge(4), -1);
    EXPECT_EQ(machine_state.irq_pending[0], 0x02);
    EXPECT_EQ(cpu.irq_line, 0x100u);
    EXPECT_EQ(irq_acknowledge(1), -1);
    EXPECT_EQ(machine_state.irq_pending[0], 0x00);
    EXPECT_EQ(cpu.irq_line, 0u);

    // The sound map selected: the sound byte is the one acknowledged.
    bus_cpu = 1;
    cpu.irq_line = 0x400;
    EXPECT_EQ(irq_acknowledge(4), -1);
    EXPECT_EQ(machine_state.irq_pending[1], 0x04);
    EXPECT_EQ(cpu.irq_line, 0x200u);
}

// Acknowledging level 3, which is not set, leaves the byte as it was but still re-presents its
// level, which here is 0.
TEST_F(IrqLinesTest, AcknowledgeOfALevelNotPendingPresentsWhatIs) {
    machine_state.irq_pending[0] = 0x01;  // bit 0 is never a level
    cpu.irq_line = 0x300;
    EXPECT_EQ(irq_acknowledge(3), -1);
    EXPECT_EQ(machine_state.irq_pending[0], 0x01);
    EXPECT_EQ(cpu.irq_line, 0u);
}

TEST_F(IrqLinesTest, RaisersPresentOnlyWhenTheirProcessorIsLive) {
    // Each case names a raiser, the pending byte it must set, the bit, the value of active_cpu,
    // and whether the line must change.
    struct Case { void (*raise)(int); int target; int bit; int live; bool presented; };
    const Case cases[] = {
        {main_irq_raise, 0, 2, 0, true},   {main_irq_raise, 0, 2, 1, false},
        {main_irq_raise, 0, 4, -1, false}, {sound_irq_raise, 1, 4, 1, true},
        {sound_irq_raise, 1, 4, 0, false}, {sound_irq_raise, 1, 2, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " bit " << c.bit << " live " << c.live);
        machine_state.irq_pending[0] = machine_state.irq_pending[1] = 0;
        active_cpu = c.live;
        cpu.irq_line = 0x700;  // a value no raiser here would present
        c.raise(c.bit);
        // The bit is recorded whether or not its processor is live; only presenting it depends on
        // active_cpu.
        EXPECT_EQ(machine_state.irq_pending[c.target], 1u << c.bit);
        EXPECT_EQ(machine_state.irq_pending[1 - c.target], 0u);
        EXPECT_EQ(cpu.irq_line, c.presented ? uint32_t(c.bit) << 8 : 0x700u);
    }
}

// Raises OR into the byte: 0x10 | 0x04 = 0x14, and the line keeps level 4 even though the later
// raise was level 2.
TEST_F(IrqLinesTest, RaisedBitsAccumulateAndPresentTheHighest) {
    active_cpu = 1;
    sound_irq_raise(4);
    sound_irq_raise(2);
    EXPECT_EQ(machine_state.irq_pending[1], 0x14);
    EXPECT_EQ(cpu.irq_line, 0x400u);
}

}  // namespace
