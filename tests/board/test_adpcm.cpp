// ADPCM sample chips: the difference table, command bytes, phrase start and
// end, decoding and the exact output values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/adpcm.h"
#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/sound_chips.h"

namespace {

constexpr float kLsb = 1.0f / 32768.0f;  // output of (volume x signal) / 2 = 1

class AdpcmTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(rom_data.adpcm_rom, 0, sizeof rom_data.adpcm_rom);
        adpcm_reset(0);
        adpcm_reset(1);
    }
    static void put24(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
    }
    void phrase(int chip, int p, uint32_t start, uint32_t end) {
        put24(rom_data.adpcm_rom[chip] + 8 * p, start);
        put24(rom_data.adpcm_rom[chip] + 8 * p + 3, end);
    }
    void bytes(int chip, uint32_t at, std::vector<uint8_t> b) {
        std::memcpy(rom_data.adpcm_rom[chip] + at, b.data(), b.size());
    }
    void play(int chip, int p, unsigned second) {
        adpcm_write(chip, 0x80u | unsigned(p));
        adpcm_write(chip, second);
    }
    std::vector<float> render(int chip, int n) {
        std::vector<float> out(size_t(n), 123.0f);
        for (int i = 0; i < n;) {
            int k = std::min(2, n - i);  // as the scheduler asks: 1 or 2 a line
            adpcm_render(chip, out.data() + i, k);
            i += k;
        }
        return out;
    }
    AdpcmVoice& voice(int chip, int v) { return machine_state.adpcm[chip].voice[v]; }
};

TEST_F(AdpcmTest, DifferenceTableFromTheStepSizes) {
    // Step sizes: 16 x 1.1^s truncated.
    const int32_t first[13] = {16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50};
    for (int s = 0; s < 13; ++s) EXPECT_EQ(adpcm_diff_table[s][7], first[s] / 8 + first[s] + first[s] / 2 + first[s] / 4) << s;
    const int32_t step0[8] = {2, 6, 10, 14, 18, 22, 26, 30};
    const int32_t step48[8] = {194, 582, 970, 1358, 1746, 2134, 2522, 2910};  // step size 1552
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(adpcm_diff_table[0][n], step0[n]);
        EXPECT_EQ(adpcm_diff_table[48][n], step48[n]);
    }
    EXPECT_EQ(adpcm_diff_table[46][7], 1282 / 8 + 1282 + 641 + 320);
    EXPECT_EQ(adpcm_diff_table[47][7], 1411 / 8 + 1411 + 705 + 352);
    for (int s = 0; s < kAdpcmSteps; ++s)
        for (int n = 0; n < 8; ++n) ASSERT_EQ(adpcm_diff_table[s][n + 8], -adpcm_diff_table[s][n]);
    EXPECT_EQ(adpcm_table_built, 1);
}

TEST_F(AdpcmTest, ResetClearsTheChipAndNothingIsPending) {
    std::memset(&machine_state.adpcm[1], 0x5a, sizeof(AdpcmChip));
    adpcm_reset(1);
    AdpcmChip zero{};
    zero.pending_phrase = -1;
    EXPECT_EQ(std::memcmp(&machine_state.adpcm[1], &zero, sizeof zero), 0);
    EXPECT_EQ(render(1, 4), std::vector<float>(4, 0.0f));
}

TEST_F(AdpcmTest, PlayCommandStartsTheChosenVoices) {
    phrase(0, 5, 0x1000, 0x1010);
    play(0, 5, 0xa3);  // voices 0 and 2, volume 3
    EXPECT_EQ(machine_state.adpcm[0].pending_phrase, -1);
    for (int v : {0, 2}) {
        EXPECT_EQ(voice(0, v).playing, 1) << v;
        EXPECT_EQ(voice(0, v).start, 0x1000);
        EXPECT_EQ(voice(0, v).position, 0);
        EXPECT_EQ(voice(0, v).length, 0x10 * 2 + 2);
        EXPECT_EQ(voice(0, v).signal, -2);
        EXPECT_EQ(voice(0, v).step, 0);
        EXPECT_EQ(voice(0, v).volume, 11);
    }
    EXPECT_EQ(voice(0, 1).playing, 0);
    EXPECT_EQ(voice(0, 3).playing, 0);
    EXPECT_EQ(voice(1, 0).playing, 0);  // the other chip is not involved
}

TEST_F(AdpcmTest, CommandBytesEdgeCases) {
    phrase(0, 0, 0x400, 0x500);
    phrase(0, 1, 0x600, 0x700);
    phrase(0, 2, 0x800, 0x800);  // empty
    phrase(0, 3, 0x900, 0x8ff);  // reversed

    // Bit 7 clear with bits 6-3 clear: nothing happens.
    play(0, 0, 0x20);  // voice 2
    adpcm_write(0, 0x07);
    EXPECT_EQ(voice(0, 2).playing, 1);
    EXPECT_EQ(machine_state.adpcm[0].pending_phrase, -1);

    // The byte after a phrase number plays, even with bit 7 set.
    adpcm_write(0, 0x80 | 1);
    EXPECT_EQ(machine_state.adpcm[0].pending_phrase, 1);
    adpcm_write(0, 0x80 | 0x09);
    EXPECT_EQ(machine_state.adpcm[0].pending_phrase, -1);
    EXPECT_EQ(voice(0, 0).playing, 1);
    EXPECT_EQ(voice(0, 0).start, 0x600);
    EXPECT_EQ(voice(0, 0).volume, 1);

    // A playing voice keeps its phrase; the pending phrase is still used up.
    play(0, 0, 0x80);
    EXPECT_EQ(voice(0, 0).start, 0x600);
    EXPECT_EQ(machine_state.adpcm[0].pending_phrase, -1);

    // Empty and reversed phrases start nothing.
    play(0, 2, 0x40);
    play(0, 3, 0x40);
    EXPECT_EQ(voice(0, 1).playing, 0);

    // Stop bits 6..3 stop voices 0..3 and leave their other fields.
    render(0, 6);
    int32_t position = voice(0, 2).position;
    adpcm_write(0, 0x20);  // bit 5 is voice 1, not 2
    EXPECT_EQ(voice(0, 2).playing, 1);
    adpcm_write(0, 0x10);
    EXPECT_EQ(voice(0, 2).playing, 0);
    EXPECT_EQ(voice(0, 2).position, position);
    EXPECT_EQ(voice(0, 2).start, 0x400);
    EXPECT_EQ(voice(0, 0).playing, 1);
    adpcm_write(0, 0x78);
    EXPECT_EQ(voice(0, 0).playing, 0);
}

TEST_F(AdpcmTest, VolumeTable) {
    const int32_t expected[16] = {32, 22, 16, 11, 8, 6, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
    phrase(0, 0, 0x400, 0x500);
    for (int v = 0; v < 16; ++v) {
        adpcm_reset(0);
        play(0, 0, 0x80u | unsigned(v));
        EXPECT_EQ(voice(0, 0).volume, expected[v]) << v;
    }
}

TEST_F(AdpcmTest, PhraseAddressesUseTheirLow18Bits) {
    phrase(0, 127, 0xfc0010, 0x000020);
    play(0, 127, 0x80);
    EXPECT_EQ(voice(0, 0).start, 0x10);
    EXPECT_EQ(voice(0, 0).length, 0x22);
}

TEST_F(AdpcmTest, ExactOutputOfTheFirstCodes) {
    // Codes 7, 15, 0, 8 from signal -2, step 0.
    phrase(0, 0, 0x400, 0x401);  // E = S + 1: four nibbles
    bytes(0, 0x400, {0x7f, 0x08});
    play(0, 0, 0x80);  // volume 32
    std::vector<float> out = render(0, 6);
    // 7: -2 + 30 = 28, step 8.  15: 28 - 63 = -35 (step size 34), step 16.
    // 0: -35 + 9 = -26 (step size 73), step 15.  8: -26 - 8 = -34 (step size 66), step 14.
    const int32_t products[4] = {32 * 28 / 2, 32 * -35 / 2, 32 * -26 / 2, 32 * -34 / 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], float(products[i]) * kLsb) << i;
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[5], 0.0f);
    EXPECT_EQ(out[0], 0.013671875f);
    EXPECT_EQ(out[1], -0.01708984375f);
    EXPECT_EQ(voice(0, 0).step, 14);
    EXPECT_EQ(voice(0, 0).playing, 0);  // stopped after its last nibble
    EXPECT_EQ(voice(0, 0).position, 4);
}

TEST_F(AdpcmTest, HalvingTruncatesTowardZero) {
    phrase(0, 0, 0x400, 0x401);
    bytes(0, 0x400, {0x7f});
    play(0, 0, 0x89);  // volume 1
    std::vector<float> out = render(0, 2);
    EXPECT_EQ(out[0], 14 * kLsb);
    EXPECT_EQ(out[1], -17 * kLsb);  // -35 / 2
}

TEST_F(AdpcmTest, VoicesAddUp) {
    phrase(0, 0, 0x400, 0x401);
    phrase(0, 1, 0x500, 0x501);
    bytes(0, 0x400, {0x70});
    bytes(0, 0x500, {0x40});
    play(0, 0, 0x80);
    play(0, 1, 0x40);
    std::vector<float> out = render(0, 1);
    EXPECT_EQ(out[0], float(32 * 28 / 2) * kLsb + float(32 * 16 / 2) * kLsb);
}

TEST_F(AdpcmTest, SignalAndStepStayInRange) {
    phrase(0, 0, 0x400, 0x4ff);
    std::vector<uint8_t> up(0x100, 0x77), down(0x100, 0xff);
    bytes(0, 0x400, up);
    play(0, 0, 0x80);
    std::vector<float> out = render(0, 200);
    EXPECT_EQ(voice(0, 0).signal, 2047);
    EXPECT_EQ(voice(0, 0).step, 48);
    // The loudest a voice gets: 32 x 2047 / 2 of 32768.
    EXPECT_EQ(out.back(), 32752 * kLsb);
    for (float v : out) EXPECT_LE(v, 32752 * kLsb);
    bytes(0, 0x400, down);
    adpcm_reset(0);
    play(0, 0, 0x80);
    out = render(0, 200);
    EXPECT_EQ(voice(0, 0).signal, -2048);
    EXPECT_EQ(out.back(), -32768 * kLsb);
    // Codes 0-3 take the step back down to 0 and no lower.
    std::vector<uint8_t> calm(0x100, 0x00);
    bytes(0, 0x400, calm);
    voice(0, 0).position = 0;
    render(0, 100);
    EXPECT_EQ(voice(0, 0).step, 0);
}

TEST_F(AdpcmTest, APhrasePlaysEveryNibbleThenStops) {
    phrase(1, 9, 0x2000, 0x2010);  // (0x10 x 2) + 2 = 34 nibbles
    std::vector<uint8_t> data(0x11, 0x11);
    bytes(1, 0x2000, data);
    play(1, 9, 0x10);  // voice 3
    std::vector<float> out = render(1, 40);
    for (int i = 0; i < 34; ++i) EXPECT_NE(out[i], 0.0f) << i;
    for (int i = 34; i < 40; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(voice(1, 3).playing, 0);
    // Stopped by its end, a voice can be started again.
    play(1, 9, 0x10);
    EXPECT_EQ(voice(1, 3).playing, 1);
}

TEST_F(AdpcmTest, AddressesWrapAt256Kb) {
    rom_data.adpcm_rom[0][0x3ffff] = 0x70;
    rom_data.adpcm_rom[0][0x00000] = 0x70;
    AdpcmVoice& v = voice(0, 0);
    v = AdpcmVoice{};
    v.playing = 1;
    v.start = 0x3ffff;
    v.length = 4;
    v.signal = -2;
    v.volume = 32;
    std::vector<float> out = render(0, 3);
    // Nibbles 0 and 1 from 0x3ffff, nibble 2 from 0x00000: code 7 twice, 0, then 7.
    EXPECT_EQ(out[0], float(32 * 28 / 2) * kLsb);
    // 28 + 4 (code 0 at step 8) + 56 (code 7 at step 7) = 88.
    EXPECT_EQ(out[1], float(32 * 32 / 2) * kLsb);
    EXPECT_EQ(out[2], float(32 * 88 / 2) * kLsb);
}

TEST_F(AdpcmTest, DamagedVoiceStateStaysInsideTheTables) {
    // Values a damaged save state could hold: the voice still decodes in range.
    AdpcmVoice& v = voice(1, 1);
    v.playing = 1;
    v.start = -5;
    v.position = 7;
    v.length = 100;
    v.signal = 99999;
    v.step = 1000;
    v.volume = 32;
    machine_state.adpcm[1].pending_phrase = 5000;
    std::vector<float> out = render(1, 4);
    for (float s : out) EXPECT_LE(std::fabs(s), 1.0f);
    EXPECT_GE(v.step, 0);
    EXPECT_LE(v.step, 48);
    adpcm_write(1, 0x80);  // completes the damaged pending phrase as phrase 5000 & 127
    EXPECT_EQ(machine_state.adpcm[1].pending_phrase, -1);
}

}  // namespace
