// When a register write reaches each unit of each slot.
//
// The chip takes a write's data into the register at a cycle of its own
// (mode registers at cycle 3, a channel register at its channel's cycle, an
// operator register at its slot's), while each unit of a slot reads its
// registers at the unit's own cycle of the slot's pass (kReadCycle). Which
// pass first sees a write therefore depends on the register, the slot and
// the unit: a key code written for channel 0 reaches C1 and C2 in the same
// sample and M1 and M2 a sample later; an algorithm written for channel 4
// reaches its C2 before the sample it is written in has finished.
//
// A pass that starts in sample n reads, for each field, the register file
// as it stood after the writes of some sample between n + 1 and n - 2. The
// engine keeps the files of the last samples and runs each pass one sample
// after it starts, so the next sample's writes are in when a late unit
// needs them. A field is fetched again only while the files it may read
// differ, i.e. for a few samples after a write.
#include <cstring>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

// Floor division by the sample period, for cycle differences of either sign.
inline int samples_floor(int cycles) {
    return cycles >= 0 ? cycles / kCyclesPerSample : -((-cycles + kCyclesPerSample - 1) / kCyclesPerSample);
}

inline bool is_key_latch(int reg) { return reg >= kKeyLatch && reg < kKeyLatch + kChannels; }

// The cycle a register's write is taken at, for the slot a unit reads it
// for.
int register_take_cycle(int reg, int slot) {
    if (is_key_latch(reg)) return kKeyLatchTakeCycle;
    if (reg >= 0x40 && reg < 0x100) return slot >= 4 ? slot : kCyclesPerSample + slot;
    if (reg >= 0x20 && reg < 0x40) {
        // The first cycle from 4 on that falls on the channel.
        const int ch = slot & 7;
        return ch >= 4 ? ch : ch + 8;
    }
    return kModeTakeCycle;
}

// How many samples before a slot's pass the register file a unit reads
// dates from: -1 (the next sample's writes already) to 2. A read sees a
// write when it comes after the take cycle.
int files_back(int reg, int slot, Reads unit) {
    const int read = slot + kReadCycle[int(unit)];
    return samples_floor(register_take_cycle(reg, slot) - read) + 1;
}

// The register file a unit of the pass that starts in sample n reads when it
// reads back `back` samples (files_back); the engine runs that pass in
// sample n + 1, whose writes are the current file.
inline const uint8_t* file_for(const OpmState& st, int back) {
    return back < 0 ? st.regs : st.past[back];
}

// Fetches every field that a register feeds, for the slots it feeds (none
// for the registers only the timers, LFO and noise generator read, which
// read them themselves). Returns the slots whose frequency inputs it
// fetched: their step is made again.
uint32_t fetch_register(OpmState& st, int reg) {
    auto read = [&](int slot, Reads unit) { return file_for(st, files_back(reg, slot, unit))[reg]; };
    if (reg == 0x0f) {  // where slot 31's output goes
        st.slot[31].noise = read(31, Reads::kPan) >> 7;
        return 0;
    }
    if (reg == 0x01) {
        const uint8_t any = st.regs[0x01] | st.past[0][0x01] | st.past[1][0x01] | st.past[2][0x01];
        st.test_output = (any & 0x30) != 0;
        st.test_phase = (any & 0x28) != 0;
        st.phase_test = st.sign_test = st.level_test = 0;
        for (int slot = 0; slot < kOperators; ++slot) {
            st.phase_test |= uint32_t((read(slot, Reads::kPhaseAdd) >> 3) & 1) << slot;
            st.sign_test |= uint32_t((read(slot, Reads::kSignTest) >> 4) & 1) << slot;
            st.level_test |= uint32_t((read(slot, Reads::kFullLevel) >> 5) & 1) << slot;
        }
        return 0;
    }
    if (reg == kPmDepth) {
        for (int slot = 0; slot < kOperators; ++slot) st.slot[slot].pm_on = read(slot, Reads::kPitch) != 0;
        return ~0u;
    }
    if (reg < 0x20 || (reg >= 0x100 && !is_key_latch(reg))) return 0;
    // The four slots of a channel register, or the one of an operator register.
    const int first = reg < 0x40 ? (reg & 7) : (reg & 31);
    const int step = reg < 0x40 || reg >= kKeyLatch ? 8 : 32;
    for (int slot = first; slot < kOperators; slot += step) {
        SlotRegisters& r = st.slot[slot];
        if (is_key_latch(reg)) {
            static constexpr int kKeyBit[4] = {0, 2, 1, 3};  // M1 C1 M2 C2 in bits 0-3
            r.key_on = (read(slot, Reads::kKey) >> kKeyBit[slot >> 3]) & 1;
            st.key_on = (st.key_on & ~(1u << slot)) | uint32_t(r.key_on) << slot;
            continue;
        }
        switch (reg & 0xf8) {
        case 0x20: {
            r.connect = read(slot, Reads::kAlgorithm) & 7;
            r.carrier_connect = read(slot, Reads::kCarrier) & 7;
            r.feedback = (read(slot, Reads::kFeedback) >> 3) & 7;
            r.pan = read(slot, Reads::kPan) & 0xc0;
            break;
        }
        case 0x28:
        case 0x30: {
            // KC and KF share their take and read cycles: one file for both.
            const uint8_t* f = file_for(st, files_back(reg, slot, Reads::kPitch));
            r.key = uint16_t(((f[0x28 + (slot & 7)] & 0x7f) << 6) | (f[0x30 + (slot & 7)] >> 2));
            break;
        }
        case 0x38:
            r.pms = (read(slot, Reads::kPitch) >> 4) & 7;
            r.ams = read(slot, Reads::kLevels) & 3;
            break;
        default:
            switch (reg & 0xe0) {
            case 0x40: {
                const uint8_t v = read(slot, Reads::kIncrement);
                r.dt1 = (v >> 4) & 7;
                r.mul = v & 15;
                break;
            }
            case 0x60: r.tl = read(slot, Reads::kLevels) & 0x7f; break;
            case 0x80: {
                const uint8_t v = read(slot, Reads::kRates);
                r.ks = v >> 6;
                r.ar = v & 31;
                break;
            }
            case 0xa0:
                r.am_on = read(slot, Reads::kLevels) >> 7;
                r.d1r = read(slot, Reads::kRates) & 31;
                break;
            case 0xc0:
                r.dt2 = read(slot, Reads::kPitch) >> 6;
                r.d2r = read(slot, Reads::kRates) & 31;
                break;
            default: {
                const uint8_t v = read(slot, Reads::kRates);
                r.d1l = uint8_t((v >> 4) == 15 ? 31 : v >> 4);  // D1L 15 is the bottom
                r.rr = v & 15;
                break;
            }
            }
        }
    }
    if (reg >= 0x28 && reg < 0x40) return 0x01010101u << (reg & 7);
    if ((reg >= 0x40 && reg < 0x60) || (reg >= 0xc0 && reg < 0xe0)) return 1u << (reg & 31);
    return 0;
}

}  // namespace

// Brings the fields up to date for the pass about to run: those of every
// register a write changed in the last four samples.
void OpmEngine::refresh_slot_registers() {
    if (st_.quiet > kPastFiles) return;  // no change in the window: nothing to fetch
    constexpr int kWords = (kRegisterFile + 63) / 64;
    for (int word = 0; word < kWords; ++word) {
        uint64_t bits = 0;
        for (const auto& changed : st_.changed) bits |= changed[word];
        while (bits) {
            const int reg = word * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            pitch_dirty_ |= fetch_register(st_, reg);
        }
    }
}

// Sample n's files move one place back for the next pass. Four samples
// after the last change every file is the same and nothing needs to move.
void OpmEngine::advance_register_files() {
    if (st_.quiet >= kPastFiles + 1) return;
    std::memmove(st_.past[1], st_.past[0], sizeof st_.past[0] * (kPastFiles - 1));
    std::memcpy(st_.past[0], st_.regs, sizeof st_.regs);
    std::memmove(st_.changed[1], st_.changed[0], sizeof st_.changed[0] * kPastFiles);
    std::memset(st_.changed[0], 0, sizeof st_.changed[0]);
    ++st_.quiet;
}

// A write lands in the current file; the units take it at their own cycles.
void OpmEngine::set_register(int reg, uint8_t data) {
    if (st_.regs[reg] == data) return;
    st_.regs[reg] = data;
    st_.changed[0][reg / 64] |= uint64_t(1) << (reg % 64);
    st_.quiet = 0;
}

// Every field from the files as they stand, for a chip just reset or restored.
void fetch_all_registers(OpmState& st) {
    for (int reg = 0; reg < kRegisterFile; ++reg) fetch_register(st, reg);
}

}  // namespace opm
