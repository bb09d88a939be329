// The state stream: a restored chip continues exactly where the saved one
// was, and a damaged stream is refused without touching the chip.
#include <cstdio>

#include "opm_fixture.h"

using namespace opm_test;

namespace {

class StateTest : public OpmFixture {
protected:
    // A busy chip: three voices on different algorithms, vibrato and tremolo,
    // noise on channel 8, timers running, a pending flag.
    void busy_chip() {
        w(0x18, 0xd0);
        w(0x1b, 2);
        w(0x19, 60);
        w(0x19, 0x80 | 40);
        w(0x0f, 0x80 | 20);
        const int algorithms[3] = {0, 4, 5};
        for (int ch = 0; ch < 3; ++ch) {
            set_channel(ch, algorithms[ch], 0x4a + 4 * ch, 10 * ch, 5);
            w(uint8_t(0x38 + ch), 0x31);
            for (int op : {kM1, kC1, kM2, kC2}) {
                set_operator(ch, op, 1 + (op >> 3), 1, 0, op == kC2 ? 0 : 20);
                w(uint8_t(0x80 + ch + op), 18);
                w(uint8_t(0xa0 + ch + op), 0x80 | 6);
                w(uint8_t(0xe0 + ch + op), 0x24);
            }
            key_on(ch, 0x78);
        }
        set_channel(7, 7, 0x30);
        set_operator(7, kC2, 1, 0, 0, 10);
        key_on(7, key_bit(kC2));
        w(0x10, 0x80);
        w(0x12, 0x40);
        w(0x14, 0x0f);
        chip.engine().timer_elapsed(1);
        render(3000);
    }
    std::vector<uint8_t> save() {
        std::vector<uint8_t> v;
        chip.save_state(v);
        return v;
    }
};

TEST_F(StateTest, RestoreReproducesTheFollowingSamples) {
    busy_chip();
    std::vector<uint8_t> saved = save();
    std::vector<int32_t> first = render(20000, 0), first_right = render(2000, 1);
    ASSERT_GT(peak(first), 1000);
    ASSERT_TRUE(chip.restore_state(saved));
    EXPECT_EQ(render(20000, 0), first);
    EXPECT_EQ(render(2000, 1), first_right);
    // Into a fresh chip on another interface as well.
    RecordingInterface other_intf;
    opm::OpmChip other(other_intf);
    other.reset();
    ASSERT_TRUE(other.restore_state(saved));
    std::vector<int32_t> again(20000);
    int32_t s[2];
    for (int32_t& v : again) {
        other.generate(s);
        v = s[0];
    }
    EXPECT_EQ(again, first);
    EXPECT_EQ(other.read(1), 3);  // the timers' flags travelled too
    // Restoring reports no timer or interrupt callbacks: the host keeps those.
    EXPECT_EQ(other_intf.timer_requests.size(), 2u);  // the two from reset
    EXPECT_TRUE(other_intf.irq_changes.empty());
}

TEST_F(StateTest, SaveAppendsToTheVector) {
    std::vector<uint8_t> v = {1, 2, 3};
    chip.save_state(v);
    std::vector<uint8_t> alone = save();
    ASSERT_EQ(v.size(), alone.size() + 3);
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), v.begin() + 3));
    EXPECT_LT(alone.size(), 4095u);  // fits the board's save-state blob with its flag byte
}

// Where fields sit in a version-4 stream: the tag and version, the register
// file (266 bytes with the key-on latches and LFO depths) and the three
// before it, the change bits of four samples (160 bytes), 25 bytes of write
// queue (empty here), status and timers (from byte 7), envelope clock and
// keys, the LFO (22 bytes), the noise generator (10), then 11 bytes per slot
// (phase, level, envelope state, output and the one before).
constexpr size_t kFileBytes = 266;
constexpr size_t kChangedAt = 4 + 4 * kFileBytes;
constexpr size_t kTimersAt = kChangedAt + 160 + 7;
constexpr size_t kLfoAt = kChangedAt + 160 + 25;
constexpr size_t kNoiseAt = kLfoAt + 22;
constexpr size_t kOperatorsAt = kNoiseAt + 10;
constexpr size_t operator_at(int slot) { return kOperatorsAt + 11 * size_t(slot); }

TEST_F(StateTest, ShortOrMalformedStreamsAreRefusedAndChangeNothing) {
    busy_chip();
    std::vector<uint8_t> good = save();
    ASSERT_GT(good.size(), operator_at(32));
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    for (size_t len : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(100), good.size() / 2, good.size() - 1})
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + len)});
    auto patched = [&](const char* what, size_t at, uint8_t value) {
        Damage d{what, good};
        d.bytes[at] = value;
        cases.push_back(d);
    };
    patched("wrong tag", 0, 'X');
    patched("unknown version", 3, 5);
    patched("version 0", 3, 0);
    patched("AM depth above 127", 4 + 0x108, 0x80);
    patched("key-on latch above 15 in an earlier file", 4 + kFileBytes + 0x100, 0x10);
    patched("change bit past the register file", kChangedAt + 4 * 8 + 1, 0xff);
    patched("timer A count past 10 bits", kTimersAt + 1, 0x04);
    patched("CSM key-on record past three samples", kTimersAt + 7, 0x08);
    patched("LFO divider past 15 bits", kLfoAt + 1, 0x80);
    patched("LFO reload due past the next sample's cycle 1", kLfoAt + 2, 4);
    patched("LFO position past 9 bits", kLfoAt + 7, 0x02);
    patched("noise counter 32", kNoiseAt + 3, 32);
    patched("phase past 20 bits", operator_at(5) + 2, 0x10);
    patched("level above 1023", operator_at(5) + 5, 0x04);
    patched("envelope state 4", operator_at(5) + 6, 4);
    patched("output past 14 bits", operator_at(5) + 8, 0x40);
    patched("earlier output past 14 bits", operator_at(5) + 10, 0xc0);

    // Start the chip from a different state so that a partial restore would show.
    chip.reset();
    single_sine(0x4a);
    render(10);
    std::vector<uint8_t> before = save();
    for (const Damage& d : cases) {
        EXPECT_FALSE(chip.restore_state(d.bytes)) << d.what << " (" << d.bytes.size() << " bytes)";
        EXPECT_EQ(save(), before) << d.what;
    }
    EXPECT_FALSE(chip.restore_state(nullptr, 0));
    EXPECT_TRUE(chip.restore_state(good));
    // Padding after the stream is not part of it.
    std::vector<uint8_t> padded = good;
    padded.resize(4000, 0xcc);
    chip.reset();
    ASSERT_TRUE(chip.restore_state(padded));
    EXPECT_EQ(save(), good);
}

// Streams saved by earlier builds: version 1 (before the chip followed the
// real one's pipeline) and version 2 (before its units read their
// registers at their own cycles), each of three voices on algorithms 0, 4
// and 5 with vibrato and tremolo and noise on channel 8, 3000 samples after
// the key-ons. They load, keeping their registers, envelopes and phases,
// with everything they lack as after a reset, and the chip plays on from
// them.
std::vector<uint8_t> old_stream(int version) {
    std::vector<uint8_t> v;
    const std::string path = std::string(SKV_YM2151_FIXTURES) + "/opm_stream_v" + std::to_string(version) + ".bin";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) v.push_back(uint8_t(c));
        std::fclose(f);
    }
    return v;
}

TEST_F(StateTest, EarlierVersionsStillLoad) {
    for (auto [version, size] : {std::pair{1, size_t(572)}, {2, size_t(953)}, {3, size_t(1677)}}) {
        chip.reset();
        const std::vector<uint8_t> old = old_stream(version);
        ASSERT_EQ(old.size(), size) << "version " << version;
        ASSERT_EQ(old[3], version);
        ASSERT_TRUE(chip.restore_state(old)) << "version " << version;
        EXPECT_TRUE(std::equal(state().regs, state().regs + 256, old.begin() + 4)) << "version " << version;
        EXPECT_EQ(state().regs[0x20], 0xc0 | (5 << 3) | 0);  // channel 0's connection
        // The envelopes and phases came across; what the old stream lacked is as after a reset.
        int sounding = 0;
        for (uint16_t level : state().level) sounding += level < 1023;
        EXPECT_GE(sounding, 4) << "version " << version;
        EXPECT_EQ(state().timers.csm_lock, 0);
        if (version < 3) {
            EXPECT_EQ(state().lfo.extra, 0);
        }
        EXPECT_GT(peak(render(4000)), 1000) << "version " << version;
        // It saves as the current version and loads again.
        std::vector<uint8_t> now = save();
        EXPECT_EQ(now[3], 4);
        EXPECT_TRUE(chip.restore_state(now));
    }
}

TEST_F(StateTest, ADamagedVersion2StreamIsRefusedAndChangesNothing) {
    std::vector<uint8_t> old = old_stream(2);
    ASSERT_FALSE(old.empty());
    single_sine(0x4a);
    render(10);
    const std::vector<uint8_t> before = save();
    EXPECT_FALSE(chip.restore_state(std::vector<uint8_t>(old.begin(), old.end() - 1)));
    // Version 2 after the registers (263 bytes): pending flags and CSM, then
    // the 16-sample count.
    std::vector<uint8_t> bad_count = old;
    bad_count[4 + 263 + 3] = 16;
    EXPECT_FALSE(chip.restore_state(bad_count));
    EXPECT_EQ(save(), before);
}

TEST_F(StateTest, ADamagedVersion3StreamIsRefusedAndChangesNothing) {
    const std::vector<uint8_t> old = old_stream(3);
    ASSERT_FALSE(old.empty());
    single_sine(0x4a);
    render(10);
    const std::vector<uint8_t> before = save();
    EXPECT_FALSE(chip.restore_state(std::vector<uint8_t>(old.begin(), old.end() - 1)));
    // Version 3's timers after the status and line (as version 4's): two
    // running flags, two pending flags and a CSM count of at most 4.
    for (auto [at, value] : {std::pair{kTimersAt, 2}, {kTimersAt + 2, 4}, {kTimersAt + 4, 5}}) {
        std::vector<uint8_t> bad = old;
        bad[at] = uint8_t(value);
        EXPECT_FALSE(chip.restore_state(bad)) << "byte " << at << " = " << value;
    }
    EXPECT_EQ(save(), before);
}

TEST_F(StateTest, ADamagedVersion1StreamIsRefusedAndChangesNothing) {
    std::vector<uint8_t> old = old_stream(1);
    ASSERT_FALSE(old.empty());
    single_sine(0x4a);
    render(10);
    const std::vector<uint8_t> before = save();
    std::vector<uint8_t> cut(old.begin(), old.end() - 1);
    EXPECT_FALSE(chip.restore_state(cut));
    // Version 1 after the registers: address, AMD, PMD, status, IRQ, two
    // timer flags, CSM, envelope divider, LFO phase and noise, noise counter
    // (12 bytes), then the envelope clock, LFO counter and noise register.
    constexpr size_t kLfoCounterAt = 4 + 256 + 12 + 4, kNoiseAt = kLfoCounterAt + 4;
    std::vector<uint8_t> bad_lfo = old;
    bad_lfo[kLfoCounterAt + 3] = 0xff;  // its LFO counter past 2^22
    EXPECT_FALSE(chip.restore_state(bad_lfo));
    std::vector<uint8_t> bad_noise = old;
    for (size_t i = 0; i < 4; ++i) bad_noise[kNoiseAt + i] = 0;  // a stuck (all-zero) noise register
    EXPECT_FALSE(chip.restore_state(bad_noise));
    EXPECT_EQ(save(), before);
}

}  // namespace
