// The chip's state as a byte stream: a tag and version, then every field of
// OpmState little-endian in a fixed order. A stream is accepted only whole
// and only with every field in range, so a damaged one cannot leave the chip
// half restored or index past its tables. Bytes after the stream are not
// read (a container may pad it).
#include <cstring>

#include "board/ym2151/opm.h"

namespace opm {

namespace {

constexpr uint8_t kStreamTag[4] = {'O', 'P', 'M', 1};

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
};

template <class Stream>
void transfer(Stream& s, OpmState& st) {
    s.bytes(st.regs, sizeof st.regs);
    s.u8(st.address);
    s.u8(st.amd);
    s.u8(st.pmd);
    s.u8(st.status);
    s.u8(st.irq);
    s.u8(st.timer_running[0]);
    s.u8(st.timer_running[1]);
    s.u8(st.csm_keyon);
    s.u8(st.eg_divider);
    s.u8(st.lfo_phase);
    s.u8(st.lfo_noise);
    s.u8(st.noise_counter);
    s.u32(st.eg_counter);
    s.u32(st.lfo_counter);
    s.u32(st.noise_lfsr);
    for (auto& fb : st.feedback) {
        s.i16(fb[0]);
        s.i16(fb[1]);
    }
    for (OpmOperatorState& op : st.op) {
        s.u32(op.phase);
        s.u16(op.attenuation);
        s.u8(op.eg_state);
        s.u8(op.key);
    }
}

bool in_range(const OpmState& st) {
    if (st.amd > 127 || st.pmd > 127 || (st.status & ~3u) || st.irq > 1 || st.csm_keyon > 1) return false;
    if (st.timer_running[0] > 1 || st.timer_running[1] > 1) return false;
    if (st.eg_divider >= 3 || st.noise_counter >= 32) return false;
    if (st.lfo_counter >= (1u << 22)) return false;
    if (st.noise_lfsr == 0 || st.noise_lfsr >= (1u << 17)) return false;
    for (const auto& fb : st.feedback)
        for (int16_t v : fb)
            if (v < -8192 || v > 8192) return false;
    for (const OpmOperatorState& op : st.op)
        if (op.phase >= (1u << 20) || op.attenuation > 0x3ff || op.eg_state > kEgRelease || op.key > 3) return false;
    return true;
}

}  // namespace

void OpmEngine::save_state(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kStreamTag, kStreamTag + sizeof kStreamTag);
    OpmState copy = st_;
    StreamWriter w{out};
    transfer(w, copy);
}

bool OpmEngine::restore_state(const uint8_t* data, size_t size) {
    if (!data || size < sizeof kStreamTag || std::memcmp(data, kStreamTag, sizeof kStreamTag) != 0) return false;
    OpmState incoming;
    std::memset(&incoming, 0, sizeof incoming);
    StreamReader r{data, size, sizeof kStreamTag};
    transfer(r, incoming);
    if (!r.ok || !in_range(incoming)) return false;
    st_ = incoming;
    // Derived values follow from the restored registers before the next sample.
    lfo_am_ = 0;
    lfo_pm_ = 0;
    steps_dirty_ = true;
    return true;
}

}  // namespace opm
