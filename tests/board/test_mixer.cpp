// The mixer: frame counts with the carried fraction, gains, interpolation,
// soft clip and conversion; and a listening file of the whole sound path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/adpcm.h"
#include "board/board.h"
#include "board/machine_state.h"
#include "board/mixer.h"
#include "board/rom_set.h"
#include "board/sound_chips.h"
#include "board/ym_glue.h"

namespace {

// Every test starts with a zero carry, silent YM and ADPCM buffers, and the default per-frame
// counts of 973 YM and 540 ADPCM samples.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mix_carry = 0;
        std::fill(std::begin(ym_left), std::end(ym_left), 0.0f);
        std::fill(std::begin(ym_right), std::end(ym_right), 0.0f);
        // adpcm_out is filled as one block of two rows of 1024 floats each.
        std::fill(&adpcm_out[0][0], &adpcm_out[0][0] + 2 * 1024, 0.0f);
        ym_frame_samples = 973;
        adpcm_frame_samples = 540;
    }
    std::vector<AudioFrame> render(int max_frames = 4096, int rate = 48000) {
        // One extra frame past max_frames is set to a left value of -1, so any write beyond the
        // returned count shows up in the check below; a negative count is clamped to 0 for
        // indexing.
        std::vector<AudioFrame> out(size_t(std::max(max_frames, 0)) + 1, AudioFrame{-1, -1});
        int n = board_render_audio(out.data(), max_frames, rate);
        EXPECT_EQ(out[size_t(std::max(n, 0))].left, -1) << "wrote past the count";
        out.resize(size_t(std::max(n, 0)));
        return out;
    }
    static void fill_ym(float l, float r) {
        // Fills exactly the default 973 YM samples.
        std::fill(ym_left, ym_left + 973, l);
        std::fill(ym_right, ym_right + 973, r);
    }
};

// Also true for an empty vector, so tests that expect no frames check emptiness separately.
bool all_frames(const std::vector<AudioFrame>& f, int16_t l, int16_t r) {
    return std::all_of(f.begin(), f.end(), [&](const AudioFrame& a) { return a.left == l && a.right == r; });
}

TEST_F(MixerTest, SilentFrameGivesSilence) {
    std::vector<AudioFrame> f = render();
    EXPECT_EQ(f.size(), 854u);
    EXPECT_TRUE(all_frames(f, 0, 0));
}

TEST_F(MixerTest, GainsSoftClipAndConversion) {
    struct Case {
        float ym_left, ym_right;
        int16_t left, right;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 13106, 13106},      // x 0.8 x 0.5 = 0.4
        {2.5f, 2.5f, 28671, 28671},      // mixed 1.0 clips to 0.875
        {1.875f, 1.875f, 24575, 24575},  // mixed 0.75 passes the knee unchanged
        {-2.5f, -1.0f, -28671, -13106},
        {100.0f, -100.0f, 32715, -32715},  // mixed 40: the curve approaches +-1 without reaching it
        {0.0f, 1.0f, 0, 13106},
    };
    for (const Case& c : cases) {
        // Resetting the carry keeps every case at the 854 frames of the first render.
        mix_carry = 0;
        fill_ym(c.ym_left, c.ym_right);
        EXPECT_TRUE(all_frames(render(), c.left, c.right)) << c.ym_left << " " << c.ym_right;
    }
}

TEST_F(MixerTest, FrameCountsCarryTheFraction) {
    // 48000 / 56.205... = 854.016 host frames a board frame.
    EXPECT_EQ(render().size(), 854u);
    EXPECT_NEAR(mix_carry, 0.016, 0.0005);
    std::vector<int> longer;
    long total = 854;
    // Each call adds about 0.016 to the carry, so roughly every 62 or 63 calls the carry passes 1
    // and that call yields 855 frames.
    for (int call = 1; call < 1000; ++call) {
        size_t n = render().size();
        total += long(n);
        ASSERT_TRUE(n == 854 || n == 855) << call;
        if (n == 855) longer.push_back(call);
    }
    // 999 calls at about 0.016 each add up to about 16 extra frames, hence at least 15.
    ASSERT_GE(longer.size(), 15u);
    for (size_t k = 1; k < longer.size(); ++k) {
        int gap = longer[k] - longer[k - 1];
        EXPECT_TRUE(gap == 62 || gap == 63) << gap;
    }
    // With the carried fraction, 1000 frames together give the whole-number part of 1000 times the
    // exact ratio, with no drift.
    EXPECT_EQ(total, long(1000 * (48000 / kFrameRate)));
}

TEST_F(MixerTest, MaxFramesCutsAndDropsTheRest) {
    fill_ym(1.0f, 1.0f);
    std::vector<AudioFrame> f = render(100);
    EXPECT_EQ(f.size(), 100u);
    EXPECT_TRUE(all_frames(f, 13106, 13106));
    // The carry follows the full 854.016-frame computation, not the 100 frames actually written.
    EXPECT_NEAR(mix_carry, 0.016, 0.0005);  // the 754 frames cut off are not carried
    EXPECT_EQ(render().size(), 854u);
    // A zero or negative max_frames, or a zero rate, yields no frames; the sentinel at index 0
    // still has to survive.
    EXPECT_TRUE(render(0).empty());
    EXPECT_TRUE(render(-5).empty());
    EXPECT_TRUE(render(4096, 0).empty());
}

TEST_F(MixerTest, MonoAdpcmWhenTheFrameHasNoYmSamples) {
    ym_frame_samples = 0;
    // The fill lands in the buffer, but with a count of 0 none of it belongs to the frame.
    fill_ym(1.0f, -1.0f);  // ignored: not part of the frame
    std::fill(adpcm_out[0], adpcm_out[0] + 540, 0.5f);
    std::fill(adpcm_out[1], adpcm_out[1] + 540, 0.25f);
    // (0.5 + 0.25) x 0.3 x 0.5 = 0.1125
    EXPECT_TRUE(all_frames(render(), 3686, 3686));
    adpcm_frame_samples = 0;
    // With both counts at zero there is nothing to interpolate, and the output is silence.
    EXPECT_TRUE(all_frames(render(), 0, 0));
}

TEST_F(MixerTest, AdpcmAddsToBothChannels) {
    fill_ym(1.0f, 0.0f);
    std::fill(adpcm_out[0], adpcm_out[0] + 540, 0.5f);
    std::fill(adpcm_out[1], adpcm_out[1] + 540, 0.25f);
    // The left channel is YM 1.0 at 0.8 plus ADPCM 0.75 at 0.3, which is 1.025; halved that is
    // 0.5125, under the 0.75 knee and so unclipped; the right channel carries the ADPCM alone.
    EXPECT_TRUE(all_frames(render(), int16_t((0.8f + 0.225f) * 0.5f * 32767.0f), 3686));
}

TEST_F(MixerTest, InterpolatesLinearlyAndHoldsTheLastSample) {
    // Two YM samples 0 and 1.0 across the frame: a ramp over the first half,
    // then the last sample held (nothing past the frame's samples is read).
    ym_frame_samples = 2;
    ym_left[0] = 0.0f;
    ym_left[1] = 1.0f;
    // A sample just past the two counted ones; if the mixer read it, the held value would be far
    // above 13106.
    ym_left[2] = 50.0f;
    std::vector<AudioFrame> f = render();
    ASSERT_EQ(f.size(), 854u);
    // Over the first half the output ramps from 0 toward 0.4 times 32767, which is 13106.8, at
    // i/427 of the way.
    for (int i = 0; i < 427; ++i) EXPECT_NEAR(f[i].left, 13106.8 * i / 427.0, 1.0) << i;
    for (int i = 427; i < 854; ++i) EXPECT_EQ(f[i].left, 13106) << i;
    // The ADPCM stream is resampled at its own count.
    ym_frame_samples = 0;
    // Four ADPCM samples over 854 frames give about 213 frames per sample; the ADPCM path scales
    // by 0.3 and then 0.5, which is 0.15.
    adpcm_frame_samples = 4;
    const float steps[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    std::copy(steps, steps + 4, adpcm_out[0]);
    f = render();
    EXPECT_EQ(f[0].left, 0);
    // Frame 106 lies about halfway between samples 0 and 1, so about 0.075 times 32767, around
    // 2457.
    EXPECT_NEAR(f[854 / 8].left, 0.5 * 0.15 * 32767, 60);
    // By frame 427 the ramp has reached the held 1.0, giving 0.15 times 32767, truncated to 4915.
    EXPECT_EQ(f[427].left, int16_t(0.15f * 32767.0f));
}

TEST_F(MixerTest, RenderingTwiceGivesTheSameSound) {
    for (int i = 0; i < 973; ++i) ym_left[i] = ym_right[i] = std::sin(i * 0.05f) * 0.7f;
    // The second render starts with the carry of 0.016 that the first left behind, yet still
    // yields 854 frames with identical bytes.
    std::vector<AudioFrame> a = render(), b = render();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(AudioFrame)), 0);
}

TEST_F(MixerTest, CountsAreBoundedByTheBuffers) {
    // Counts far beyond the buffers' sizes are held to what the buffers allow, so the render still
    // gives the normal 854 frames.
    ym_frame_samples = 1 << 20;
    adpcm_frame_samples = 1 << 20;
    EXPECT_EQ(render().size(), 854u);
}

// ---- Listening file: a chord on four algorithms, then an ADPCM phrase ----

void write_wave(const std::string& path, const std::vector<AudioFrame>& frames) {
    // Writes a 44-byte PCM WAVE header: the RIFF size is 36 plus the data length, a 16-byte fmt
    // chunk, format 1, two channels, 48000 Hz, 4 bytes per frame, 16 bits; then each AudioFrame
    // follows as 4 raw bytes.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t data = uint32_t(frames.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(frames.data(), 4, frames.size(), f);
    std::fclose(f);
}

// Encodes a signal (-2048..2047) with the chips' own decoder as the model.
std::vector<uint8_t> adpcm_encode(const std::vector<int>& target) {
    // An odd sample count rounds up, so the last byte's low nibble stays 0.
    std::vector<uint8_t> out((target.size() + 1) / 2, 0);
    // The encoder keeps its own copy of the decoder's signal and step, starting from -2 and 0, and
    // must update them exactly as the decoder does for the chosen codes to track the target.
    int signal = -2, step = 0;
    const int adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    for (size_t i = 0; i < target.size(); ++i) {
        int best = 0, best_error = 1 << 30;
        for (int code = 0; code < 16; ++code) {
            int s = std::clamp(signal + adpcm_diff_table[step][code], -2048, 2047);
            // The strict comparison keeps the lowest code among equally close ones.
            if (std::abs(s - target[i]) < best_error) {
                best_error = std::abs(s - target[i]);
                best = code;
            }
        }
        signal = std::clamp(signal + adpcm_diff_table[step][best], -2048, 2047);
        step = std::clamp(step + adjust[best & 7], 0, 48);
        // Two codes per byte, the first in the high nibble.
        out[i / 2] |= uint8_t(i % 2 ? best : best << 4);
    }
    return out;
}

TEST(SoundDemo, WritesAChordAndAPhrase) {
    std::memset(&machine_state, 0, sizeof machine_state);
    active_cpu = -1;
    if (!ym_chip) ym_create();
    ym_reset();
    adpcm_reset(0);
    adpcm_reset(1);
    mix_carry = 0;

    // A falling, fading tone as phrase 1 of chip 0.
    std::vector<int> tone;
    double phase = 0;
    // 24000 samples at 30303 per second last about 0.79 s; the pitch falls from 770 Hz toward 110
    // Hz while the amplitude decays from 1800, inside the decoder's -2048 to 2047 range.
    for (int i = 0; i < 24000; ++i) {
        double t = i / 30303.0;
        phase += 2 * M_PI * (660.0 * std::exp(-t * 1.5) + 110.0) / 30303.0;
        tone.push_back(int(1800 * std::exp(-t * 2.0) * std::sin(phase)));
    }
    std::vector<uint8_t> coded = adpcm_encode(tone);
    std::memset(rom_data.adpcm_rom[0], 0, sizeof rom_data.adpcm_rom[0]);
    std::memcpy(rom_data.adpcm_rom[0] + 0x400, coded.data(), coded.size());
    const uint32_t start = 0x400, end = uint32_t(0x400 + coded.size() - 1);
    // Six bytes placed at offset 8: a zero, the start as two big-endian bytes, and the end as
    // three.
    const uint8_t entry[6] = {0, uint8_t(start >> 8), uint8_t(start), uint8_t(end >> 16), uint8_t(end >> 8), uint8_t(end)};
    std::memcpy(rom_data.adpcm_rom[0] + 8, entry, 6);

    // Each register write sends the register number to port 0 and then the value to port 1.
    auto reg = [](uint8_t r, uint8_t v) {
        ym_write(0, r);
        ym_write(1, v);
    };
    // C major over four channels, each on another algorithm; a bass on a fifth.
    struct Voice {
        int algorithm, feedback, kc;
    };
    const Voice voices[5] = {{4, 5, 0x3e}, {5, 3, 0x44}, {7, 0, 0x48}, {2, 6, 0x4e}, {0, 4, 0x2e}};
    reg(0x18, 0xc8);  // LFO for a little vibrato
    reg(0x19, 0x80 | 20);
    reg(0x1b, 2);
    for (int ch = 0; ch < 5; ++ch) {
        const Voice& v = voices[ch];
        reg(uint8_t(0x20 + ch), uint8_t((ch == 0 ? 0x40 : ch == 3 ? 0x80 : 0xc0) | (v.feedback << 3) | v.algorithm));
        reg(uint8_t(0x28 + ch), uint8_t(v.kc));
        reg(uint8_t(0x38 + ch), 0x20);
        // Bit i of each mask marks operator i, in the M1, C1, M2, C2 order below, as a carrier;
        // carriers get the value 14 at 0x60 and modulators get 32.
        const int carriers[8] = {0b1000, 0b1000, 0b1000, 0b1000, 0b1010, 0b1110, 0b1110, 0b1111};
        const int order[4] = {0, 16, 8, 24};  // M1, C1, M2, C2
        for (int i = 0; i < 4; ++i) {
            const int slot = ch + order[i];
            const bool carrier = carriers[v.algorithm] & (1 << i);
            reg(uint8_t(0x40 + slot), uint8_t(i == 1 ? 2 : 1));
            reg(uint8_t(0x60 + slot), uint8_t(carrier ? 14 : 32));
            reg(uint8_t(0x80 + slot), 28);
            reg(uint8_t(0xa0 + slot), 6);
            reg(uint8_t(0xc0 + slot), 2);
            reg(uint8_t(0xe0 + slot), 0x36);
        }
        // The 0x78 | ch write at register 0x08 starts each channel's note; writing ch alone at
        // frame 90 ends it.
        reg(0x08, uint8_t(0x78 | ch));
    }

    std::vector<AudioFrame> sound;
    double adpcm_fraction = 0;
    for (int frame = 0; frame < 200; ++frame) {
        if (frame == 90)
            for (int ch = 0; ch < 5; ++ch) reg(0x08, uint8_t(ch));
        if (frame == 110) {
            adpcm_write(0, 0x81);
            adpcm_write(0, 0x80);
        }
        // Per frame, both counts restart at 0; each line appends YM samples at the running count,
        // and the fractional ADPCM samples per line carry over in adpcm_fraction, so both chips
        // render the same whole number of samples at the same offset.
        ym_frame_samples = adpcm_frame_samples = 0;
        for (int line = 0; line < kLinesPerFrame; ++line) {
            int n;
            ym_step_line(kYmClocksPerLine, ym_left + ym_frame_samples, ym_right + ym_frame_samples, &n);
            ym_frame_samples += n;
            adpcm_fraction += kAdpcmSamplesPerLine;
            int k = int(adpcm_fraction);
            adpcm_fraction -= k;
            adpcm_render(0, adpcm_out[0] + adpcm_frame_samples, k);
            adpcm_render(1, adpcm_out[1] + adpcm_frame_samples, k);
            adpcm_frame_samples += k;
        }
        AudioFrame buf[4096];
        // Each frame's buffers are mixed into about 854 host frames at 48000 Hz, which are
        // appended to the sound.
        int n = board_render_audio(buf, 4096, 48000);
        sound.insert(sound.end(), buf, buf + n);
    }
    write_wave(std::string(SKV_BINARY_DIR) + "/sound_demo.wav", sound);

    // Gives the largest magnitude over both channels between two times in seconds, stopping at the
    // end of the sound; 200 frames come to about 3.56 s.
    auto section_peak = [&](double from_s, double to_s) {
        int p = 0;
        for (size_t i = size_t(from_s * 48000); i < size_t(to_s * 48000) && i < sound.size(); ++i)
            p = std::max({p, std::abs(int(sound[i].left)), std::abs(int(sound[i].right))});
        return p;
    };
    EXPECT_GT(section_peak(0.1, 1.5), 3000);  // the chord
    // The phrase begins at frame 110, about 1.96 s in.
    EXPECT_GT(section_peak(2.0, 2.4), 1000);  // the phrase
    // The soft clip approaches full scale without reaching it, so 32767 is never hit.
    EXPECT_LT(section_peak(0, 4), 32767);     // nothing clipped
}

}  // namespace
