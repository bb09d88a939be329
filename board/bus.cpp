// The memory maps of the main and sound 68000s. Every access works on the
// aligned word; bytes and longs are thin wrappers around the word path.
#include "board/bus.h"

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/sound_chips.h"

namespace {

// Clearing bit 0 lands every access on its aligned word, and dropping bits above 20 makes 0x2c0000
// act as 0x0c0000.
constexpr uint32_t kMainWordMask = 0x1ffffe;  // the main space repeats every 2 MB
// The sound side keeps the whole 24-bit space; only bit 0 is cleared.
constexpr uint32_t kSoundWordMask = 0xfffffe;

constexpr uint32_t kMainRomEnd = 0x080000;
// Work RAM runs from here to the end of the 2 MB window, but it is indexed with 15 bits of word
// address, so its 64 KB repeats four times.
constexpr uint32_t kWorkRamBase = 0x1c0000;
// The 96 KB here holds three layers of 32 KB each; (w - base) >> 15 picks layer 0, 1 or 2.
constexpr uint32_t kVideoRamBase = 0x0e0000;
constexpr uint32_t kVideoRamEnd = 0x0f8000;
constexpr uint32_t kPaletteBase = 0x0f8000;
constexpr uint32_t kPaletteEnd = 0x0f8800;
constexpr uint32_t kSpriteRamBase = 0x0d2000;
constexpr uint32_t kSpriteRamEnd = 0x0d4000;
constexpr uint32_t kSoundLatchPort = 0x0c8000;  // write: sound latch; read: sound reply
constexpr uint32_t kIoCommandPort = 0x0d8000;

constexpr uint32_t kSoundRomEnd = 0x020000;
constexpr uint32_t kSoundRamBase = 0x0e0000;
constexpr uint32_t kSoundRamEnd = 0x100000;
// Clears bit 17 as well as bit 0, so the word at 0x060000 matches kSoundLatchMirror too.
constexpr uint32_t kLatchMirrorMask = 0xfdfffe;  // 0x040000 and 0x060000
constexpr uint32_t kSoundLatchMirror = 0x040000;
constexpr uint32_t kYmPorts = 0x080000;
constexpr uint32_t kAdpcm0Port = 0x0a0000;
constexpr uint32_t kAdpcm1Port = 0x0c0000;

constexpr int kSoundResetReg = 12;
constexpr uint16_t kSoundResetBit = 0x10;

// Big-endian: the even byte is the high half; callers keep w even and inside the ROM.
inline uint32_t rom_word(const uint8_t* rom, uint32_t w) { return uint32_t(rom[w]) << 8 | rom[w + 1]; }

// lanes is 0xffff for words and 0xff00 or 0x00ff for bytes; bits outside lanes keep the cell's old
// value.
inline void merge(uint16_t& cell, uint32_t data, uint32_t lanes) {
    cell = uint16_t((data & lanes) | (cell & ~lanes));
}

// Register index at a main-map word address, or -1.
inline int video_reg_index(uint32_t w) {
    switch (w) {
        case 0x0c2000: return 0;
        case 0x0c2002: return 1;
        case 0x0c2004: return 2;
        case 0x0c2008: return 3;
        case 0x0c200a: return 4;
        case 0x0c200c: return 5;
        case 0x0c2100: return 6;
        case 0x0c2102: return 7;
        case 0x0c2104: return 8;
        case 0x0c2208: return 9;
        case 0x0c2200: return 10;
        case 0x0c2108: return 11;
        case 0x0c2308: return 12;
        default: return -1;
    }
}

// Reg 9, 11 and 12 are write-only and read 0.
constexpr bool kRegReadable[13] = {true, true, true, true, true, true, true, true, true,
                                   false, true, false, false};

uint32_t main_read_io(uint32_t w) {
    MachineState& m = machine_state;
    if (w >= kVideoRamBase && w < kVideoRamEnd)
        return m.video_ram[(w - kVideoRamBase) >> 15][(w >> 1) & 0x1fff];
    if (w >= kPaletteBase && w < kPaletteEnd) return m.palette_ram[(w >> 1) & 0x3ff];
    if (w >= kSpriteRamBase && w < kSpriteRamEnd) return m.sprite_ram[(w >> 1) & 0xfff];
    const int reg = video_reg_index(w);
    // Registers marked unreadable still keep what was written; only the read returns 0.
    if (reg >= 0) return kRegReadable[reg] ? m.video_regs[reg] : 0;
    if (w == kSoundLatchPort) return m.sound_reply;
    if (w == kIoCommandPort) return m.io_reply;
    return 0;
}

// Answers of the I/O command port; false when the command has none.
bool io_command_reply(uint32_t command, uint16_t* reply) {
    const MachineState& m = machine_state;
    switch (command) {
        case 0x06: *reply = 0x0006; return true;
        case 0x52: *reply = m.p1; return true;
        // The high byte reads as all ones for these two inputs.
        case 0x53: *reply = 0xff00 | m.p2; return true;
        case 0x54: *reply = m.dsw1; return true;
        case 0x55: *reply = m.dsw2; return true;
        case 0x56: *reply = 0xff00 | m.sys; return true;
        case 0xf2: *reply = 0x000d; return true;
        default: return false;
    }
}

void write_video_reg(int reg, uint32_t data, uint32_t lanes) {
    MachineState& m = machine_state;
    const uint16_t old = m.video_regs[reg];
    merge(m.video_regs[reg], data, lanes);
    if (reg != kSoundResetReg) return;
    // Every write that leaves bit 4 set holds the sound side and resets its
    // chips again; only a clear after a set releases the processor.
    if (m.video_regs[reg] & kSoundResetBit) {
        m.sound_reset = 1;
        ym_reset();
        adpcm_reset(0);
        adpcm_reset(1);
    } else if (old & kSoundResetBit) {
        m.sound_reset = 2;
    }
}

void main_write_io(uint32_t w, uint32_t data, uint32_t lanes) {
    MachineState& m = machine_state;
    if (w >= kVideoRamBase && w < kVideoRamEnd) {
        merge(m.video_ram[(w - kVideoRamBase) >> 15][(w >> 1) & 0x1fff], data, lanes);
    } else if (w >= kPaletteBase && w < kPaletteEnd) {
        merge(m.palette_ram[(w >> 1) & 0x3ff], data, lanes);
    } else if (w >= kSpriteRamBase && w < kSpriteRamEnd) {
        merge(m.sprite_ram[(w >> 1) & 0xfff], data, lanes);
    } else if (const int reg = video_reg_index(w); reg >= 0) {
        write_video_reg(reg, data, lanes);
    } else if (w == kSoundLatchPort) {
        m.sound_latch = uint16_t(data);  // lanes ignored: a byte stands in both halves
        sound_irq_raise(2);
    } else if (w == kIoCommandPort) {
        uint16_t reply;
        // Only the low byte is the command; an unknown command leaves io_reply unchanged and
        // raises no interrupt.
        if (io_command_reply(data & 0xff, &reply)) {
            m.io_reply = reply;
            // The reply is stored before the interrupt, so the handler reads the new value.
            main_irq_raise(2);
        }
    }
    // Anything else, the program ROM included, is dropped.
}

uint32_t sound_read16(uint32_t a) {
    const uint32_t w = a & kSoundWordMask;
    if (w < kSoundRomEnd) return rom_word(rom_data.sound_program, w);
    if (w >= kSoundRamBase && w < kSoundRamEnd) return machine_state.sound_ram[(w >> 1) & 0x7fff];
    // Reading the latch leaves it as it is.
    if ((w & kLatchMirrorMask) == kSoundLatchMirror) return machine_state.sound_latch;
    // Both of the chip's ports read back the status, low byte only.
    if (w >= kYmPorts && w < kYmPorts + 4) return ym_read_status() & 0xff;
    return 0;
}

void sound_write16(uint32_t a, uint32_t data, uint32_t lanes) {
    const uint32_t w = a & kSoundWordMask;
    if (w >= kSoundRamBase && w < kSoundRamEnd) {
        merge(machine_state.sound_ram[(w >> 1) & 0x7fff], data, lanes);
    } else if ((w & kLatchMirrorMask) == kSoundLatchMirror) {
        machine_state.sound_reply = uint16_t(data);  // lanes ignored; raises nothing on the main side
    } else if (lanes & 0x00ff) {
        // The chips sit on the low data lines: an even byte write reaches none.
        if (w >= kYmPorts && w < kYmPorts + 4) {
            // 0x080000 goes to port 0 and 0x080002 to port 1.
            ym_write((w >> 1) & 1, data & 0xff);
        } else if (w >= kAdpcm0Port && w < kAdpcm0Port + 4) {
            adpcm_write(0, data & 0xff);
        } else if (w >= kAdpcm1Port && w < kAdpcm1Port + 4) {
            adpcm_write(1, data & 0xff);
        }
    }
}

}  // namespace

uint32_t bus_read16(uint32_t a) {
    // bus_cpu 0 selects the main map; any other value selects the sound map.
    if (bus_cpu == 0) {
        const uint32_t w = a & kMainWordMask;
        if (w < kMainRomEnd) return rom_word(rom_data.main_program, w);
        // Work RAM is tested before the I/O ranges because it fills the top of the window and
        // nothing lies above it.
        if (w >= kWorkRamBase) return machine_state.work_ram[(w >> 1) & 0x7fff];
        return main_read_io(w);
    }
    return sound_read16(a);
}

uint32_t bus_read8(uint32_t a) {
    const uint32_t word = bus_read16(a);
    return (a & 1) ? word & 0xff : word >> 8;
}

// a + 2 is not masked here; the word path masks it on each map.
uint32_t bus_read32(uint32_t a) { return bus_read16(a) << 16 | bus_read16(a + 2); }

void bus_write16_masked(uint32_t a, uint32_t data, uint32_t lanes) {
    if (bus_cpu == 0) {
        const uint32_t w = a & kMainWordMask;
        if (w >= kWorkRamBase) {
            merge(machine_state.work_ram[(w >> 1) & 0x7fff], data, lanes);
            return;
        }
        // ROM addresses reach main_write_io, which drops them.
        main_write_io(w, data, lanes);
        return;
    }
    sound_write16(a, data, lanes);
}

void bus_write8(uint32_t a, uint32_t v) {
    // The byte is copied into both halves so whichever lane is open carries it: 0x5a to an odd
    // address sends 0x5a5a with lanes 0x00ff.
    bus_write16_masked(a, (v & 0xff) * 0x0101, (a & 1) ? 0x00ff : 0xff00);
}

void bus_write16(uint32_t a, uint32_t v) { bus_write16_masked(a, v & 0xffff, 0xffff); }

void bus_write32(uint32_t a, uint32_t v) {
    bus_write16(a, v >> 16);  // high word first
    bus_write16(a + 2, v & 0xffff);
}
