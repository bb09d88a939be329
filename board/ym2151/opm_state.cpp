// The chip's state as a byte stream: a tag and version, then every field of
// OpmState little-endian in a fixed order. A stream is accepted only whole
// and only with every field in range, so a damaged one cannot leave the chip
// half restored or index past its tables. Bytes after the stream are not
// read (a container may pad it).
//
// The slots' register fields are not in the stream: they follow from the
// register files, which are.
//
// Streams of versions 1 and 2 (saved before the chip ran its units at their
// own cycles) still load: the registers, timers, envelopes, phases and
// operator outputs they carry are taken, everything else starts as after a
// reset, and the chip carries on from there.
#include <cstring>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

constexpr uint8_t kStreamTag[3] = {'O', 'P', 'M'};
constexpr uint8_t kVersion = 4;

struct StreamWriter {
    std::vector<uint8_t>& out;
    void bytes(uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
    void u8(uint8_t& v) { out.push_back(v); }
    void u16(uint16_t& v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void i16(int16_t& v) {
        uint16_t u = uint16_t(v);
        u16(u);
    }
    void u32(uint32_t& v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t& v) {
        uint32_t u = uint32_t(v);
        u32(u);
    }
    void u64(uint64_t& v) {
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void skip(size_t) {}  // only older versions have fields to skip, and nothing writes them
};

struct StreamReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    const uint8_t* take(size_t n) {
        if (!ok || size - pos < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    void bytes(uint8_t* p, size_t n) {
        if (const uint8_t* s = take(n)) std::memcpy(p, s, n);
    }
    void u8(uint8_t& v) {
        if (const uint8_t* s = take(1)) v = s[0];
    }
    void u16(uint16_t& v) {
        if (const uint8_t* s = take(2)) v = uint16_t(s[0] | (s[1] << 8));
    }
    void i16(int16_t& v) {
        uint16_t u = 0;
        u16(u);
        v = int16_t(u);
    }
    void u32(uint32_t& v) {
        if (const uint8_t* s = take(4)) v = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
    }
    void i32(int32_t& v) {
        uint32_t u = 0;
        u32(u);
        v = int32_t(u);
    }
    void u64(uint64_t& v) {
        if (const uint8_t* s = take(8)) {
            v = 0;
            for (int i = 7; i >= 0; --i) v = v << 8 | s[i];
        }
    }
    void skip(size_t n) { take(n); }
};

// Streams before version 4 kept only whether each timer ran: a running
// timer starts its period again.
void take_old_timers(StreamReader& s, OpmState& st, const uint8_t* running) {
    if (running[0] > 1 || running[1] > 1) s.ok = false;
    OpmTimers& t = st.timers;
    t.a_load = running[0] & 1;
    if (running[0]) t.a_count = uint16_t((st.regs[0x10] << 2) | (st.regs[0x11] & 3));
    if (running[1]) t.b_count = st.regs[0x12];
}

// Version 3 also kept flags on their way, which show at once, and a CSM
// key-on under way, which is dropped.
void read_v3_timers(StreamWriter&, OpmState&) {}
void read_v3_timers(StreamReader& s, OpmState& st) {
    uint8_t running[2] = {}, pending[2] = {}, csm = 0;
    s.bytes(running, 2);
    s.bytes(pending, 2);
    s.u8(csm);
    if (csm > 4 || ((pending[0] | pending[1]) & ~3u)) s.ok = false;
    take_old_timers(s, st, running);
    st.status |= pending[0] | pending[1];
}

template <class Stream>
void transfer(Stream& s, OpmState& st, int version) {
    s.bytes(st.regs, sizeof st.regs);
    for (auto& file : st.past) s.bytes(file, sizeof file);
    for (auto& sample : st.changed)
        for (uint64_t& bits : sample) s.u64(bits);
    s.u8(st.quiet);
    s.u8(st.address);
    s.u8(st.queue_head);
    s.u8(st.queue_count);
    for (int i = 0; i < st.queue_count && i < kWriteQueue; ++i) s.bytes(st.queue[(st.queue_head + i) % kWriteQueue], 2);
    s.u8(st.reset_pass);
    s.u8(st.status);
    s.u8(st.irq);
    if (version >= 4) {
        OpmTimers& t = st.timers;
        s.u16(t.a_count);
        s.u8(t.b_count);
        s.u8(t.a_load);
        s.u8(t.flag_reset);
        s.u8(t.overflow);
        s.u8(t.carry_out);
        s.u8(t.csm_lock);
    } else {
        read_v3_timers(s, st);
    }
    s.u8(st.sample_phase);
    s.u8(st.eg_divider);
    s.u32(st.eg_counter);
    s.u32(st.key_seen);

    OpmLfo& l = st.lfo;
    s.u16(l.divider);
    s.u8(l.reload);
    s.u8(l.pulses);
    s.u8(l.extra);
    s.u8(l.extra_count);
    s.u16(l.word);
    if (version >= 4) {
        s.u8(l.frame_step);
        s.u16(l.frame_noise);
    } else {
        s.skip(4);  // version 3's frame latches: its position already holds the frame's step
    }
    s.u16(l.am_sum);
    s.u16(l.pm_sum);
    s.bytes(l.am, sizeof l.am);
    s.bytes(l.pm, sizeof l.pm);
    if (version < 4) s.skip(1);  // whether the LFO reset was held
    s.u8(l.lfrq_written);

    OpmNoise& n = st.noise;
    s.u16(n.reg);
    s.u8(n.bit16);
    s.u8(n.count);
    s.u8(n.enable);
    s.u16(n.tap[0]);
    s.u16(n.tap[1]);
    s.u8(n.sign);

    for (int slot = 0; slot < kOperators; ++slot) {
        s.u32(st.phase[slot]);
        s.u16(st.level[slot]);
        s.u8(st.eg_state[slot]);
        s.i16(st.output[slot]);
        s.i16(st.output_before[slot]);
    }
    // M1's last two outputs once more, where the stream has always had
    // them; a reader takes the operators' own.
    for (int ch = 0; ch < kChannels; ++ch) {
        int16_t last = st.output[ch], before = st.output_before[ch];
        s.i16(last);
        s.i16(before);
    }
    s.i32(st.late_left);
    s.i32(st.late_slot31.output);
    s.u8(st.late_slot31.pan);
    if (version >= 4) s.u16(st.test_word);
}

// Versions 1 and 2 begin alike: the 256 registers, the address, the two LFO
// depths, status, interrupt line and the two timers' running flags.
void read_old_registers(StreamReader& s, OpmState& st) {
    s.bytes(st.regs, 256);
    s.u8(st.address);
    s.u8(st.regs[kAmDepth]);
    s.u8(st.regs[kPmDepth]);
    s.u8(st.status);
    s.u8(st.irq);
    uint8_t running[2] = {};
    s.bytes(running, 2);
    take_old_timers(s, st, running);
}

// M1's last two outputs, for its feedback.
void read_old_feedback(StreamReader& s, OpmState& st) {
    for (int ch = 0; ch < kChannels; ++ch) {
        s.i16(st.output[ch]);
        s.i16(st.output_before[ch]);
    }
}

// An operator as both old versions hold it: phase, envelope, key bits.
// Returns the key-on register's bit.
uint8_t read_old_operator(StreamReader& s, OpmState& st, int slot) {
    uint8_t key = 0;
    s.u32(st.phase[slot]);
    s.u16(st.level[slot]);
    s.u8(st.eg_state[slot]);
    s.u8(key);
    return key;
}

void read_v1(StreamReader& s, OpmState& st, uint8_t* keys) {
    uint8_t csm_keyon = 0, lfo_noise = 0, noise_counter = 0, lfo_phase = 0;
    uint32_t lfo_counter = 0, noise_lfsr = 0;
    read_old_registers(s, st);
    s.u8(csm_keyon);
    s.u8(st.eg_divider);
    s.u8(lfo_phase);
    s.u8(lfo_noise);
    s.u8(noise_counter);
    s.u32(st.eg_counter);
    s.u32(lfo_counter);
    s.u32(noise_lfsr);
    read_old_feedback(s, st);
    for (int slot = 0; slot < kOperators; ++slot) {
        keys[slot] = read_old_operator(s, st, slot);
        st.key_seen |= uint32_t(keys[slot] & 1) << slot;
    }
    st.lfo.word = lfo_phase;
    if (csm_keyon > 1 || lfo_counter >= (1u << 22) || noise_counter >= 32 || noise_lfsr == 0 ||
        noise_lfsr >= (1u << 17))
        s.ok = false;
}

void read_v2(StreamReader& s, OpmState& st, uint8_t* keys) {
    uint8_t lfo_phase = 0, lfo_am = 0, lfo_pm = 0;
    read_old_registers(s, st);
    s.skip(3);  // pending flags and CSM: the old pipeline's, dropped
    s.u8(st.sample_phase);
    s.u8(st.eg_divider);
    s.u32(st.eg_counter);
    s.u8(lfo_phase);
    s.skip(4);  // tick counter and pending step
    s.u8(lfo_am);
    s.u8(lfo_pm);
    s.skip(7);   // PM magnitude, noise phase and register, reset bits
    s.skip(6);   // noise generator
    s.skip(65);  // the phase generator's copies of DT1/MUL and DT2
    read_old_feedback(s, st);
    for (int slot = 0; slot < kOperators; ++slot) {
        uint8_t seen = 0;
        keys[slot] = read_old_operator(s, st, slot);
        s.u8(seen);
        if (slot < kChannels) {  // M1: its outputs came with the feedback
            int16_t last = 0;
            s.i16(last);
        } else {
            s.i16(st.output[slot]);
            st.output_before[slot] = st.output[slot];
        }
        if (seen > 1) s.ok = false;
        st.key_seen |= uint32_t(seen) << slot;
    }
    s.skip(2 * kChannels * 3 * 4 + 2 * 2 + 1 + 4 + 4 + 2 + 1);  // the old output stage
    st.lfo.word = lfo_phase;
    for (uint8_t& am : st.lfo.am) am = lfo_am;
    for (uint8_t& pm : st.lfo.pm) pm = lfo_pm;
    if (st.sample_phase > 15) s.ok = false;
}

// An old stream's key bits become the channels' key-on latches; its
// register file is every file.
void settle_old_stream(OpmState& st, const uint8_t* keys) {
    static constexpr int kLatchBit[4] = {0, 2, 1, 3};  // M1 M2 C1 C2 -> bits M1 C1 M2 C2
    for (int ch = 0; ch < kChannels; ++ch) {
        uint8_t latch = 0;
        for (int op = 0; op < 4; ++op) latch |= uint8_t((keys[ch + 8 * op] & 1) << kLatchBit[op]);
        st.regs[kKeyLatch + ch] = latch;
    }
    for (auto& file : st.past) std::memcpy(file, st.regs, sizeof file);
    st.quiet = kPastFiles + 1;
    st.reset_pass = 0;
}

bool in_range(const OpmState& st) {
    auto file_ok = [](const uint8_t* f) {
        if (f[kAmDepth] > 127 || f[kPmDepth] > 127) return false;
        for (int ch = 0; ch < kChannels; ++ch)
            if (f[kKeyLatch + ch] > 15) return false;
        return true;
    };
    if (!file_ok(st.regs)) return false;
    for (const auto& file : st.past)
        if (!file_ok(file)) return false;
    constexpr int kWords = (kRegisterFile + 63) / 64;
    for (const auto& sample : st.changed)
        if (sample[kWords - 1] >> (kRegisterFile % 64)) return false;
    if (st.quiet > kPastFiles + 1 || st.reset_pass > 1) return false;
    if (st.queue_head >= kWriteQueue || st.queue_count > kWriteQueue) return false;
    if ((st.status & ~3u) || st.irq > 1) return false;
    const OpmTimers& t = st.timers;
    if (t.a_count > 1023 || t.a_load > 1 || ((t.flag_reset | t.overflow | t.carry_out) & ~3u) || t.csm_lock > 7)
        return false;
    if (st.sample_phase > 15 || st.eg_divider > 2) return false;
    const OpmLfo& l = st.lfo;
    if (l.divider > 0x7fff || l.reload > 3 || l.pulses > 15 || l.extra > 1 || l.extra_count > 15) return false;
    if (l.word > 0x1ff || l.frame_step > 1 || l.lfrq_written > 1) return false;
    const OpmNoise& n = st.noise;
    if (n.bit16 > 1 || n.count > 31 || n.enable > 1) return false;
    for (int slot = 0; slot < kOperators; ++slot) {
        if (st.phase[slot] >= (1u << 20) || st.level[slot] > kAttenuationMax || st.eg_state[slot] > kEgRelease)
            return false;
        for (int16_t v : {st.output[slot], st.output_before[slot]})
            if (v < -8192 || v > 8192) return false;
    }
    // The late left output adds up at most 16 slots' worth.
    if (st.late_left < -16 * 8192 || st.late_left > 16 * 8192) return false;
    const OpmLateSlot& last = st.late_slot31;
    if (last.output < -8192 || last.output > 8192 || (last.pan & 0x3f)) return false;
    return true;
}

}  // namespace

void OpmEngine::save_state(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kStreamTag, kStreamTag + sizeof kStreamTag);
    out.push_back(kVersion);
    OpmState copy = st_;
    // Standing phases are saved as the chip has them.
    for (int slot = 0; slot < kOperators; ++slot) copy.phase[slot] = caught_up_phase(slot);
    StreamWriter w{out};
    transfer(w, copy, kVersion);
}

bool OpmEngine::restore_state(const uint8_t* data, size_t size) {
    if (!data || size < sizeof kStreamTag + 1 || std::memcmp(data, kStreamTag, sizeof kStreamTag) != 0) return false;
    const uint8_t version = data[sizeof kStreamTag];
    if (version < 1 || version > kVersion) return false;
    // What a reset leaves, for the fields an older stream does not carry.
    OpmState incoming;
    power_on_state(incoming);
    StreamReader r{data, size, sizeof kStreamTag + 1};
    if (version >= 3) {
        transfer(r, incoming, version);
    } else {
        uint8_t keys[kOperators] = {};
        if (version == 1)
            read_v1(r, incoming, keys);
        else
            read_v2(r, incoming, keys);
        settle_old_stream(incoming, keys);
    }
    if (!r.ok || !in_range(incoming)) return false;
    fetch_all_registers(incoming);
    st_ = incoming;
    // Derived values follow from the restored state before the next sample.
    forget_derived();
    return true;
}

}  // namespace opm
