// The two memory maps as the processors see them: mirrors, lanes, registers,
// latches, the I/O command port and the sound side's chip ports.
#include <gtest/gtest.h>

#include <cstring>

#include "board/bus.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "cpu/cpu.h"

namespace {

class BusTest : public testing::Test {
protected:
    void SetUp() override {
        std::memset(&machine_state, 0, sizeof machine_state);
        machine_state.io_reply = 6;
        machine_state.sys = machine_state.p1 = machine_state.p2 = machine_state.dsw1 = 0xff;
        machine_state.dsw2 = 0xbf;
        for (uint32_t i = 0; i < sizeof rom_data.main_program; ++i) rom_data.main_program[i] = uint8_t(i * 7 + 1);
        for (uint32_t i = 0; i < sizeof rom_data.sound_program; ++i) rom_data.sound_program[i] = uint8_t(i * 5 + 3);
        bus_cpu = 0;
        active_cpu = -1;
        cpu.irq_line = 0;
        cpu.nmi_latch = 0;
    }
    void TearDown() override { active_cpu = -1; bus_cpu = 0; }
};

TEST_F(BusTest, MainProgramRomReadsInByteOrderAndIgnoresWrites) {
    EXPECT_EQ(bus_read16(0x000000), 0x0108u);
    EXPECT_EQ(bus_read16(0x000001), 0x0108u);  // odd address: the aligned word
    EXPECT_EQ(bus_read8(0x000000), 0x01u);
    EXPECT_EQ(bus_read8(0x000001), 0x08u);
    EXPECT_EQ(bus_read32(0x000000), 0x0108'0f16u);
    const uint32_t last = 0x07fffe;
    EXPECT_EQ(bus_read16(last), uint32_t(uint8_t(last * 7 + 1)) << 8 | uint8_t(last * 7 + 8));
    EXPECT_EQ(bus_read16(0x200000), bus_read16(0x000000));  // the main space repeats every 2 MB
    EXPECT_EQ(bus_read16(0xe00002), bus_read16(0x000002));
    bus_write16(0x000000, 0xdead);
    bus_write8(0x000001, 0x55);
    EXPECT_EQ(bus_read16(0x000000), 0x0108u);
    EXPECT_EQ(bus_read16(0x080000), 0u);  // past the ROM: unmapped
}

TEST_F(BusTest, WorkRamLanesAndMirrors) {
    bus_write16(0x1c0000, 0xabcd);
    bus_write8(0x1c0001, 0x12);
    EXPECT_EQ(bus_read16(0x1c0000), 0xab12u);
    bus_write8(0x1c0000, 0x34);
    EXPECT_EQ(bus_read16(0x1c0000), 0x3412u);
    EXPECT_EQ(machine_state.work_ram[0], 0x3412u);

    bus_write16(0x1d0000, 0x5678);
    for (uint32_t a : {0x1c0000u, 0x1e0000u, 0x1f0000u, 0x3d0000u, 0xfd0000u}) EXPECT_EQ(bus_read16(a), 0x5678u) << std::hex << a;

    bus_write32(0x1cfffe, 0x11223344);  // straddles the end of one mirror into the next
    EXPECT_EQ(machine_state.work_ram[0x7fff], 0x1122u);
    EXPECT_EQ(machine_state.work_ram[0], 0x3344u);
    EXPECT_EQ(bus_read32(0x1cfffe), 0x11223344u);
    EXPECT_EQ(bus_read32(0x1ffffe), 0x11220108u);  // the low half wraps round to ROM at 0
}

TEST_F(BusTest, VideoPaletteAndSpriteRamWindows) {
    struct Case { uint32_t addr; uint16_t* cell; };
    MachineState& m = machine_state;
    const Case cases[] = {
        {0x0e0000, &m.video_ram[0][0]},      {0x0e4000, &m.video_ram[0][0]},  // 16 KB shown twice
        {0x0e3ffe, &m.video_ram[0][0x1fff]}, {0x0e8002, &m.video_ram[1][1]},
        {0x0ec002, &m.video_ram[1][1]},      {0x0f0000, &m.video_ram[2][0]},
        {0x0f7ffe, &m.video_ram[2][0x1fff]}, {0x0f8000, &m.palette_ram[0]},
        {0x0f87fe, &m.palette_ram[0x3ff]},   {0x0d2000, &m.sprite_ram[0]},
        {0x0d3ffe, &m.sprite_ram[0xfff]},
    };
    uint16_t value = 0x1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        ++value;
        bus_write16(c.addr, value);
        EXPECT_EQ(*c.cell, value);
        EXPECT_EQ(bus_read16(c.addr + 1), value);
        bus_write8(c.addr + 1, 0xee);
        EXPECT_EQ(*c.cell, (value & 0xff00) | 0xee);
    }
    for (uint32_t a : {0x0f8800u, 0x0d1ffeu, 0x0d4000u, 0x0dfffeu, 0x0f9000u, 0x100000u, 0x1bfffeu}) {
        bus_write16(a, 0x7777);
        EXPECT_EQ(bus_read16(a), 0u) << std::hex << a;
    }
}

TEST_F(BusTest, RegistersAndTheWriteOnlyOnes) {
    struct Case { uint32_t addr; int reg; bool readable; };
    const Case cases[] = {
        {0x0c2000, 0, true},  {0x0c2002, 1, true}, {0x0c2004, 2, true},   {0x0c2008, 3, true},
        {0x0c200a, 4, true},  {0x0c200c, 5, true}, {0x0c2100, 6, true},   {0x0c2102, 7, true},
        {0x0c2104, 8, true},  {0x0c2208, 9, false}, {0x0c2200, 10, true}, {0x0c2108, 11, false},
        {0x0c2308, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        const uint16_t value = uint16_t(0xa100 + c.reg);  // bit 4 of reg 12 stays clear
        bus_write16(c.addr, value);
        EXPECT_EQ(machine_state.video_regs[c.reg], value);
        EXPECT_EQ(bus_read16(c.addr), c.readable ? value : 0u);
        bus_write8(c.addr, 0x3c);  // high lane only
        EXPECT_EQ(machine_state.video_regs[c.reg], uint16_t(0x3c00 | (value & 0xff)));
    }
    EXPECT_EQ(machine_state.sound_reset, 0);
    bus_write16(0x0c2006, 0x1234);  // between registers: nothing
    EXPECT_EQ(bus_read16(0x0c2006), 0u);
}

TEST_F(BusTest, SoundResetBitSequence) {
    struct Step { uint32_t addr; uint32_t value; bool byte; uint8_t sound_reset; };
    const Step steps[] = {
        {0x0c2308, 0x0001, false, 0},  // bit 4 clear, was clear: nothing
        {0x0c2308, 0x0010, false, 1},  // set: held
        {0x0c2308, 0x0011, false, 1},  // set again: held (and the chips reset again)
        {0x0c2308, 0x0001, false, 2},  // cleared after set: released
        {0x0c2308, 0x0000, false, 2},  // clear after clear leaves the pending pulse
        {0x0c2309, 0x0010, true, 1},   // the odd byte is bit 4's lane
        {0x0c2308, 0x0000, true, 1},   // high lane: bit 4 stays set, so still held
        {0x0c2309, 0x0000, true, 2},
    };
    for (const Step& s : steps) {
        if (s.byte) bus_write8(s.addr, s.value); else bus_write16(s.addr, s.value);
        EXPECT_EQ(machine_state.sound_reset, s.sound_reset) << std::hex << s.addr << " " << s.value;
    }
    // A pulse already due is not cancelled by unrelated writes.
    machine_state.sound_reset = 2;
    bus_write16(0x0c2308, 0x0001);
    EXPECT_EQ(machine_state.sound_reset, 2);
}

TEST_F(BusTest, SoundLatchTakesTheWholeDataWordAndRaisesSoundLevel2) {
    active_cpu = 0;  // the main processor writes it during its slice
    cpu.irq_line = 0x300;
    bus_write8(0x0c8001, 0x34);
    EXPECT_EQ(machine_state.sound_latch, 0x3434u);
    EXPECT_EQ(machine_state.irq_pending[1], 0x04u);
    EXPECT_EQ(machine_state.irq_pending[0], 0u);
    EXPECT_EQ(cpu.irq_line, 0x300u);  // the live processor is the main one: nothing presented
    bus_write16(0x0c8000, 0xbeef);
    EXPECT_EQ(machine_state.sound_latch, 0xbeefu);

    bus_cpu = 1;
    EXPECT_EQ(bus_read16(0x040000), 0xbeefu);
    EXPECT_EQ(bus_read16(0x060000), 0xbeefu);
    EXPECT_EQ(bus_read16(0x060001), 0xbeefu);
    EXPECT_EQ(bus_read8(0x040000), 0xbeu);
    EXPECT_EQ(bus_read16(0x050000), 0u);
    EXPECT_EQ(bus_read16(0x040002), 0u);
}

TEST_F(BusTest, IoCommandPortReplies) {
    machine_state.p1 = 0x7e;
    machine_state.p2 = 0xfe;
    machine_state.dsw1 = 0xf7;
    machine_state.dsw2 = 0xbd;
    machine_state.sys = 0xef;
    struct Case { uint32_t command; uint16_t reply; };
    const Case cases[] = {{0x06, 0x0006}, {0x52, 0x007e}, {0x53, 0xfffe}, {0x54, 0x00f7},
                          {0x55, 0x00bd}, {0x56, 0xffef}, {0xf2, 0x000d}, {0x1253, 0xfffe}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command);
        machine_state.io_reply = 0x4242;
        machine_state.irq_pending[0] = 0;
        bus_write16(0x0d8000, c.command);
        EXPECT_EQ(bus_read16(0x0d8000), c.reply);
        EXPECT_EQ(machine_state.irq_pending[0], 0x04u);
    }
    // A byte write carries the command too, at either address.
    bus_write8(0x0d8000, 0x06);
    EXPECT_EQ(machine_state.io_reply, 6u);
    bus_write8(0x0d8001, 0x53);
    EXPECT_EQ(machine_state.io_reply, 0xfffeu);

    for (uint32_t unknown : {0x07u, 0x00u, 0x51u, 0x57u, 0xffu, 0x5200u}) {
        machine_state.irq_pending[0] = 0;
        bus_write16(0x0d8000, unknown);
        EXPECT_EQ(machine_state.io_reply, 0xfffeu) << std::hex << unknown;
        EXPECT_EQ(machine_state.irq_pending[0], 0u) << std::hex << unknown;
    }
    EXPECT_EQ(bus_read32(0x0d8000), 0xfffe0000u);  // 0x0d8002 is unmapped
}

TEST_F(BusTest, IoReplyPresentsMainLevel2OnlyDuringTheMainSlice) {
    active_cpu = 0;
    cpu.irq_line = 0;
    bus_write16(0x0d8000, 0x06);
    EXPECT_EQ(cpu.irq_line, 0x200u);

    machine_state.irq_pending[0] = 0x10;  // level 4 already pending
    bus_write16(0x0d8000, 0x06);
    EXPECT_EQ(cpu.irq_line, 0x400u);  // the highest pending level

    machine_state.irq_pending[0] = 0;
    active_cpu = -1;
    cpu.irq_line = 0;
    bus_write16(0x0d8000, 0x06);
    EXPECT_EQ(machine_state.irq_pending[0], 0x04u);
    EXPECT_EQ(cpu.irq_line, 0u);
}

TEST_F(BusTest, SoundReplyCrossesToTheMainSide) {
    bus_cpu = 1;
    bus_write8(0x060000, 0x9a);  // lanes ignored
    EXPECT_EQ(machine_state.sound_reply, 0x9a9au);
    bus_write16(0x040001, 0x1357);
    EXPECT_EQ(machine_state.sound_reply, 0x1357u);
    EXPECT_EQ(machine_state.irq_pending[0], 0u);
    bus_cpu = 0;
    EXPECT_EQ(bus_read16(0x0c8000), 0x1357u);
    EXPECT_EQ(bus_read8(0x0c8001), 0x57u);
}

TEST_F(BusTest, SoundMapRomRamAndUnmapped) {
    bus_cpu = 1;
    EXPECT_EQ(bus_read16(0x000000), 0x0308u);
    EXPECT_EQ(bus_read32(0x000004), uint32_t(0x17 << 24 | 0x1c << 16 | 0x21 << 8 | 0x26));
    EXPECT_EQ(bus_read16(0x01fffe), uint32_t(uint8_t(0x1fffe * 5 + 3)) << 8 | uint8_t(0x1ffff * 5 + 3));
    EXPECT_EQ(bus_read16(0x020000), 0u);
    EXPECT_EQ(bus_read16(0x200000), 0u);  // no 2 MB repeat on the sound side
    bus_write16(0x000000, 0xffff);
    EXPECT_EQ(bus_read16(0x000000), 0x0308u);

    bus_write16(0x0e0000, 0x2468);
    EXPECT_EQ(bus_read16(0x0f0000), 0x2468u);  // 64 KB shown twice
    bus_write8(0x0fffff, 0x77);
    EXPECT_EQ(machine_state.sound_ram[0x7fff], 0x0077u);
    bus_write8(0x0efffe, 0x66);
    EXPECT_EQ(bus_read16(0x0ffffe), 0x6677u);
    EXPECT_EQ(machine_state.work_ram[0], 0u);  // the main RAM is another map
    for (uint32_t a : {0x0dfffeu, 0x100000u, 0x0c2308u, 0x0a0000u, 0x0c0000u, 0x080004u})
        EXPECT_EQ(bus_read16(a), 0u) << std::hex << a;

    // The YM2151 status is in the low byte; its high byte, and so an even byte read, is 0.
    EXPECT_EQ(bus_read16(0x080000) & 0xff00u, 0u);
    EXPECT_EQ(bus_read8(0x080000), 0u);
    EXPECT_EQ(bus_read8(0x080002), 0u);
}

TEST_F(BusTest, SoundChipPortWritesTouchNoMemory) {
    // Chip behaviour belongs to the chips' own tests; here only that these
    // writes land nowhere in RAM or the latches on either lane.
    bus_cpu = 1;
    const MachineState before = machine_state;
    for (uint32_t a : {0x080000u, 0x080001u, 0x080002u, 0x080003u, 0x0a0000u, 0x0a0001u, 0x0c0000u, 0x0c0003u}) {
        bus_write8(a, 0x12);
        bus_write16(a, 0x1234);
    }
    EXPECT_EQ(std::memcmp(&before.sound_ram, &machine_state.sound_ram, sizeof before.sound_ram), 0);
    EXPECT_EQ(machine_state.sound_latch, before.sound_latch);
    EXPECT_EQ(machine_state.sound_reply, before.sound_reply);
}

}  // namespace
