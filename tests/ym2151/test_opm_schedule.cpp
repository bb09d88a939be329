// When a write reaches each unit of each slot: the pass (counted from the
// sample the chip takes the write in) whose unit first reads the new value.
// The chip runs each slot's units at their own cycles, so one write can
// reach a channel's slots, and a slot's units, in different passes.
#include <functional>

#include "opm_fixture.h"

using namespace opm_test;

namespace {

struct Reach {
    const char* what;
    uint8_t reg, value;
    int slot;
    std::function<int(const opm::SlotRegisters&)> field;
    int pass;  // the first pass that reads the write, relative to its sample
};

int key_of(const opm::SlotRegisters& r) { return r.key >> 6; }

const Reach kReaches[] = {
    // KC of channel 0 is taken at cycle 8 and read at s - 7: C1 and C2
    // read it in the same pass, M1 and M2 a pass later.
    {"KC ch0 M1", 0x28, 0x4e, 0, key_of, 1},
    {"KC ch0 M2", 0x28, 0x4e, 8, key_of, 1},
    {"KC ch0 C1", 0x28, 0x4e, 16, key_of, 0},
    {"KC ch0 C2", 0x28, 0x4e, 24, key_of, 0},
    // Channel 4's registers are taken at cycle 4.
    {"KC ch4 M1", 0x2c, 0x4e, 4, key_of, 1},
    {"KC ch4 M2", 0x2c, 0x4e, 12, key_of, 0},
    {"PMS ch4 C2", 0x3c, 0x30, 28, [](const opm::SlotRegisters& r) { return r.pms; }, 0},
    // An operator register of slot s is taken at cycle s (slots 0-3 at the
    // start of the next sample) and read at cycle s: never in that pass.
    {"MUL slot 0", 0x40, 0x05, 0, [](const opm::SlotRegisters& r) { return r.mul; }, 2},
    {"MUL slot 4", 0x44, 0x05, 4, [](const opm::SlotRegisters& r) { return r.mul; }, 1},
    {"MUL slot 31", 0x5f, 0x05, 31, [](const opm::SlotRegisters& r) { return r.mul; }, 1},
    {"AR slot 3", 0x83, 0x1f, 3, [](const opm::SlotRegisters& r) { return r.ar; }, 2},
    {"D1L slot 20", 0xf4, 0x50, 20, [](const opm::SlotRegisters& r) { return r.d1l; }, 1},
    {"TL slot 2", 0x62, 0x20, 2, [](const opm::SlotRegisters& r) { return r.tl; }, 2},
    {"TL slot 10", 0x6a, 0x20, 10, [](const opm::SlotRegisters& r) { return r.tl; }, 1},
    {"DT2 slot 9", 0xc9, 0x80, 9, [](const opm::SlotRegisters& r) { return r.dt2; }, 1},
    // The key-on latch reaches every slot in the next pass.
    {"key-on slot 0", 0x08, 0x08, 0, [](const opm::SlotRegisters& r) { return r.key_on; }, 1},
    {"key-on slot 31", 0x08, 0x47, 31, [](const opm::SlotRegisters& r) { return r.key_on; }, 1},
    // The operator side: CON at s, the carrier and pan bits at s + 12 and
    // s + 13, which for C2 of channels 4-7 is already the next sample, so
    // the pass before the write's reads it.
    {"CON ch4 M1", 0x24, 0x05, 4, [](const opm::SlotRegisters& r) { return r.connect; }, 1},
    {"CON ch4 C2", 0x24, 0x05, 28, [](const opm::SlotRegisters& r) { return r.connect; }, 0},
    {"pan ch4 C1", 0x24, 0x40, 20, [](const opm::SlotRegisters& r) { return r.pan; }, 0},
    {"pan ch4 C2", 0x24, 0x40, 28, [](const opm::SlotRegisters& r) { return r.pan; }, -1},
    {"pan ch3 C2", 0x23, 0x40, 27, [](const opm::SlotRegisters& r) { return r.pan; }, 0},
    {"noise on slot 31", 0x0f, 0x80, 31, [](const opm::SlotRegisters& r) { return r.noise; }, -1},
    // FB is read as M1's output is stored for its next pass.
    {"FB ch1", 0x21, 0x38, 1, [](const opm::SlotRegisters& r) { return r.feedback; }, 1},
    // PMD is a mode register, taken at cycle 3 and read with the pitch.
    {"PMD slot 0", 0x19, 0x90, 0, [](const opm::SlotRegisters& r) { return r.pm_on; }, 1},
    {"PMD slot 31", 0x19, 0x90, 31, [](const opm::SlotRegisters& r) { return r.pm_on; }, 0},
};

TEST_F(OpmFixture, EachWriteReachesEachSlotsUnitsAtTheirPass) {
    for (const Reach& r : kReaches) {
        chip.reset();
        render(8);
        const int before = r.field(state().slot[r.slot]);
        constexpr int kWrite = 8;  // the write's sample: the chip takes it before running it
        chip.engine().write(r.reg, r.value);
        // Sample g runs the pass of sample g - 1.
        int first = -99;
        for (int g = kWrite; g < kWrite + 4 && first == -99; ++g) {
            render(1);
            if (r.field(state().slot[r.slot]) != before) first = (g - 1) - kWrite;
        }
        EXPECT_EQ(first, r.pass) << r.what;
    }
}

}  // namespace
