// The chip's state as a byte stream: a tag and version, then every field of
// OpmState little-endian in a fixed order. A stream is accepted only whole
// and only with every field in range, so a damaged one cannot leave the chip
// half restored or index past its tables. Bytes after the stream are not
// read (a container may pad it).
//
// Version 1 streams (saved before the chip followed the real one's
// pipeline) still load: the fields they carry are taken, everything they
// lack starts as after a reset, and the chip carries on from there.
#include <cstring>

#include "board/ym2151/opm.h"
#include "board/ym2151/opm_internal.h"

namespace opm {

namespace {

constexpr uint8_t kStreamTag[3] = {'O', 'P', 'M'};
constexpr uint8_t kVersion = 2;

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
};

// The fields both versions begin with: registers, depths, flags, timers.
template <class Stream>
void transfer_registers(Stream& s, OpmState& st) {
    s.bytes(st.regs, sizeof st.regs);
    s.u8(st.address);
    s.u8(st.amd);
    s.u8(st.pmd);
    s.u8(st.status);
    s.u8(st.irq);
    s.u8(st.timer_running[0]);
    s.u8(st.timer_running[1]);
}

template <class Stream>
void transfer_feedback(Stream& s, OpmState& st) {
    for (auto& fb : st.feedback) {
        s.i16(fb[0]);
        s.i16(fb[1]);
    }
}

// An operator's phase, envelope and key bits, as both versions hold them.
template <class Stream>
void transfer_operator(Stream& s, OpmOperatorState& op) {
    s.u32(op.phase);
    s.u16(op.attenuation);
    s.u8(op.eg_state);
    s.u8(op.key);
}

template <class Stream>
void transfer(Stream& s, OpmState& st) {
    transfer_registers(s, st);
    s.u8(st.flag_pending[0]);
    s.u8(st.flag_pending[1]);
    s.u8(st.csm_keyon);
    s.u8(st.sample_phase);
    s.u8(st.eg_divider);
    s.u32(st.eg_counter);
    s.u8(st.lfo_phase);
    s.u8(st.lfo_ticks_high);
    s.u8(st.lfo_step_pending);
    s.u16(st.lfo_ticks);
    s.u8(st.lfo_am);
    s.u8(st.lfo_pm);
    s.u8(st.lfo_pm_magnitude);
    s.u8(st.lfo_noise);
    s.u32(st.lfo_noise_lfsr);
    s.u8(st.lfo_reset);
    s.u32(st.noise_lfsr);
    s.u8(st.noise_counter);
    s.u8(st.noise_bits);
    s.bytes(st.pg_dt1_mul, sizeof st.pg_dt1_mul);
    s.bytes(st.pg_dt2, sizeof st.pg_dt2);
    s.u8(st.pg_pending);
    transfer_feedback(s, st);
    for (OpmOperatorState& op : st.op) {
        transfer_operator(s, op);
        s.u8(op.key_seen);
        s.i16(op.output);
    }
    for (auto& sample : st.carriers)
        for (auto& parts : sample)
            for (int32_t& v : parts) s.i32(v);
    s.u16(st.noise_level[0]);
    s.u16(st.noise_level[1]);
    s.u8(st.carrier_slot);
    s.i32(st.late_left);
    s.i32(st.last_carrier);
    s.u16(st.last_level);
    s.u8(st.last_pan);
}

// The first version's layout; its LFO counted in 2^-22 steps, its noise
// counter and CSM flag meant other things, so those are read and dropped.
void transfer_v1(StreamReader& s, OpmState& st) {
    uint8_t csm_keyon = 0, lfo_noise = 0, noise_counter = 0;
    uint32_t lfo_counter = 0;
    transfer_registers(s, st);
    s.u8(csm_keyon);
    s.u8(st.eg_divider);
    s.u8(st.lfo_phase);
    s.u8(lfo_noise);
    s.u8(noise_counter);
    s.u32(st.eg_counter);
    s.u32(lfo_counter);
    s.u32(st.noise_lfsr);
    transfer_feedback(s, st);
    for (OpmOperatorState& op : st.op) {
        transfer_operator(s, op);
        op.key &= 1;
        op.key_seen = op.key;
    }
    // The phase generator's copies follow the registers the stream holds.
    std::memcpy(st.pg_dt1_mul, st.regs + 0x40, kOperators);
    std::memcpy(st.pg_dt2, st.regs + 0xc0, kOperators);
    st.lfo_noise = lfo_noise;
    if (csm_keyon > 1 || lfo_counter >= (1u << 22) || noise_counter >= 32) s.ok = false;
}

bool in_range(const OpmState& st) {
    if (st.amd > 127 || st.pmd > 127 || (st.status & ~3u) || st.irq > 1) return false;
    if (st.timer_running[0] > 1 || st.timer_running[1] > 1) return false;
    if ((st.flag_pending[0] | st.flag_pending[1]) & ~3u) return false;
    if (st.csm_keyon > 2 || st.sample_phase > 15 || st.eg_divider >= 3) return false;
    if (st.lfo_ticks_high > 15 || st.lfo_step_pending > 1 || st.lfo_ticks > 0x7fff) return false;
    if (st.lfo_pm_magnitude > 127) return false;
    if (st.noise_lfsr == 0 || st.noise_lfsr >= (1u << 17) || st.noise_counter >= 32) return false;
    if (st.lfo_noise_lfsr == 0 || st.lfo_noise_lfsr >= (1u << 17) || st.lfo_reset > 3) return false;
    if (st.pg_pending > 1 || st.carrier_slot > 1) return false;
    for (const auto& fb : st.feedback)
        for (int16_t v : fb)
            if (v < -8192 || v > 8192) return false;
    for (const OpmOperatorState& op : st.op) {
        if (op.phase >= (1u << 20) || op.attenuation > kAttenuationMax || op.eg_state > kEgRelease) return false;
        if (op.key > 3 || op.key_seen > 1 || op.output < -8192 || op.output > 8192) return false;
    }
    // A channel's carriers add up to at most four operators' worth.
    for (const auto& sample : st.carriers)
        for (const auto& parts : sample)
            for (int32_t v : parts)
                if (v < -4 * 8192 || v > 4 * 8192) return false;
    if (st.late_left < -32 * 8192 || st.late_left > 32 * 8192) return false;
    if (st.last_carrier < -4 * 8192 || st.last_carrier > 4 * 8192) return false;
    if (st.noise_level[0] > kAttenuationMax || st.noise_level[1] > kAttenuationMax || st.last_level > kAttenuationMax)
        return false;
    return true;
}

}  // namespace

void OpmEngine::save_state(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kStreamTag, kStreamTag + sizeof kStreamTag);
    out.push_back(kVersion);
    OpmState copy = st_;
    StreamWriter w{out};
    transfer(w, copy);
}

bool OpmEngine::restore_state(const uint8_t* data, size_t size) {
    if (!data || size < sizeof kStreamTag + 1 || std::memcmp(data, kStreamTag, sizeof kStreamTag) != 0) return false;
    const uint8_t version = data[sizeof kStreamTag];
    if (version != 1 && version != kVersion) return false;
    // What a reset leaves, for the fields an older stream does not carry.
    OpmState incoming;
    power_on_state(incoming);
    StreamReader r{data, size, sizeof kStreamTag + 1};
    if (version == 1)
        transfer_v1(r, incoming);
    else
        transfer(r, incoming);
    if (!r.ok || !in_range(incoming)) return false;
    st_ = incoming;
    // Derived values follow from the restored registers before the next sample.
    steps_dirty_ = true;
    keys_dirty_ = true;
    return true;
}

}  // namespace opm
