// The state stream: a restored chip continues exactly where the saved one
// was, and a damaged stream is refused without touching the chip.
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
    EXPECT_EQ(other.read(1), 2);  // timer B's flag travelled too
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

TEST_F(StateTest, ShortOrMalformedStreamsAreRefusedAndChangeNothing) {
    busy_chip();
    std::vector<uint8_t> good = save();
    const size_t ops = good.size() - 32 * 8;  // the operators close the stream, 8 bytes each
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
    patched("wrong version", 3, 2);
    patched("attenuation above 1023", ops + 5, 0x04);
    patched("envelope state 4", ops + 6, 4);
    patched("key bits 4", ops + 7, 4);
    patched("phase past 20 bits", ops + 2, 0x10);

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

}  // namespace
