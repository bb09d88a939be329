#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/machine_state.h"
#include "frontend/harness.h"

namespace fs = std::filesystem;

namespace {

class Script : public ::testing::Test {
protected:
    void SetUp() override { clear_script(); }
    void TearDown() override { clear_script(); }
    static void read_text(const std::string& text) {
        FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        ASSERT_NE(in, nullptr);
        read_script_lines(in);
        fclose(in);
    }
};

TEST_F(Script, KeepsWellFormedLinesAndTheLowByteOfEach) {
    read_text("0 fe ff\n"
              "0 fd ff\n"
              "# a comment\n"
              "5 12\n"
              "\n"
              "7 1ff 3\n"
              "x 1 2\n"
              "12 0x7f 80 trailing words\n");
    ASSERT_EQ(script_count, 4);
    EXPECT_EQ(script_entries[0].frame, 0u);
    EXPECT_EQ(script_entries[0].sys, 0xfe);
    EXPECT_EQ(script_entries[2].frame, 7u);
    EXPECT_EQ(script_entries[2].sys, 0xff);
    EXPECT_EQ(script_entries[2].p1, 0x03);
    EXPECT_EQ(script_entries[3].frame, 12u);
    EXPECT_EQ(script_entries[3].sys, 0x7f);
    EXPECT_EQ(script_entries[3].p1, 0x80);
}

TEST_F(Script, LastEntryOfAFrameWinsAndP2IsNeverScripted) {
    read_text("0 fe ff\n0 fd ef\n3 aa bb\n");
    machine_state.sys = 0x11;
    machine_state.p1 = 0x22;
    machine_state.p2 = 0x33;
    EXPECT_EQ(apply_script(1), 0);
    EXPECT_EQ(machine_state.sys, 0x11);
    EXPECT_EQ(apply_script(0), 1);
    EXPECT_EQ(machine_state.sys, 0xfd);
    EXPECT_EQ(machine_state.p1, 0xef);
    EXPECT_EQ(machine_state.p2, 0x33);
    EXPECT_EQ(apply_script(3), 1);
    EXPECT_EQ(machine_state.sys, 0xaa);
    EXPECT_EQ(machine_state.p1, 0xbb);
}

TEST_F(Script, ALineIsEverythingUpToItsNewlineHoweverLong) {
    // A long comment whose tail looks like an input, a long line that parses
    // from its start, and blanks before the numbers beyond any buffer's size.
    read_text("#" + std::string(254, 'x') + "10 00 00\n" +  //
              "20 cc dd" + std::string(300, ' ') + "30 ee ff\n" +  //
              std::string(5000, ' ') + "40 01 02\n" +  //
              std::string(100000, '#') + "\n" +  //
              "50 03 04");  // the last line needs no newline
    ASSERT_EQ(script_count, 3);
    EXPECT_EQ(script_entries[0].frame, 20u);
    EXPECT_EQ(script_entries[0].p1, 0xdd);
    EXPECT_EQ(script_entries[1].frame, 40u);
    EXPECT_EQ(script_entries[1].sys, 0x01);
    EXPECT_EQ(script_entries[2].frame, 50u);
}

// The look-up keeps its place from frame to frame; entries in any file order
// and frames asked in any order still find the file's last entry for them.
TEST_F(Script, LookUpFindsTheLastEntryOfAFrameInAnyOrder) {
    read_text("9 09 09\n2 02 02\n5 05 05\n2 22 22\n7 07 07\n");
    read_text("5 55 55\n");  // a second read adds to the first
    const struct {
        uint32_t frame;
        int matched;
        uint8_t sys;
    } asks[] = {{0, 0, 0}, {2, 1, 0x22}, {3, 0, 0}, {5, 1, 0x55}, {5, 1, 0x55}, {6, 0, 0}, {9, 1, 0x09},
                {10, 0, 0}, {2, 1, 0x22}, {7, 1, 0x07}, {1, 0, 0}, {9, 1, 0x09}, {0xffffffffu, 0, 0}};
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.frame);
        machine_state.sys = 0xee;
        EXPECT_EQ(apply_script(ask.frame), ask.matched);
        EXPECT_EQ(machine_state.sys, ask.matched ? ask.sys : 0xee);
    }
}

TEST_F(Script, ManyLinesAllKept) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += std::to_string(i) + " " + std::to_string(i & 0xff) + " 0\n";
    read_text(text);
    ASSERT_EQ(script_count, 1000);
    EXPECT_EQ(script_entries[999].frame, 999u);
}

TEST_F(Script, MissingFileIsReported) {
    EXPECT_EQ(read_script("/nonexistent/dir/script.txt"), 0);
    EXPECT_EQ(script_count, 0);
}

TEST(StateHash, FnvOfKnownStrings) {
    EXPECT_EQ(fnv1a(kFnvStart, nullptr, 0), 0x811c9dc5u);
    EXPECT_EQ(fnv1a(kFnvStart, reinterpret_cast<const uint8_t*>("a"), 1), 0xe40c292cu);
    EXPECT_EQ(fnv1a(kFnvStart, reinterpret_cast<const uint8_t*>("foobar"), 6), 0xbf9cf968u);
}

// The hash runs over bytes in a fixed order whatever the host: words low byte
// first, then pixels as B, G, R, A.
TEST(StateHash, CoversBothRamsAndThePictureInFileByteOrder) {
    static uint16_t work[32768], sound[32768];
    static uint32_t fb[256 * 224];
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 32768; ++i) {
        work[i] = uint16_t(i * 0x0123 + 7);
        sound[i] = uint16_t(i * 0x3210 + 1);
    }
    for (int i = 0; i < 256 * 224; ++i) fb[i] = 0xff000000u | uint32_t(i * 2654435761u >> 8);
    for (uint16_t w : work) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
    for (uint16_t w : sound) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
    for (uint32_t p : fb) bytes.insert(bytes.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
    ASSERT_EQ(bytes.size(), 65536u + 65536u + 229376u);
    uint32_t h = state_hash(work, sound, fb);
    EXPECT_EQ(h, fnv1a(kFnvStart, bytes.data(), bytes.size()));
    sound[32767] ^= 0x0100;
    EXPECT_NE(state_hash(work, sound, fb), h);
}

// A framebuffer whose every pixel names its own position.
void fill_positions(uint32_t* fb) {
    for (int row = 0; row < 224; ++row)
        for (int col = 0; col < 256; ++col)
            fb[row * 256 + col] = 0xff000000u | uint32_t(row) << 16 | uint32_t(col) << 8 | uint32_t((row + col) & 0xff);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TEST(FrameDump, HeaderAndRotatedBottomUpRows) {
    static uint32_t fb[256 * 224];
    static uint8_t image[kFrameDumpSize];
    fill_positions(fb);
    build_frame_dump(fb, image);
    EXPECT_EQ(image[0], 'B');
    EXPECT_EQ(image[1], 'M');
    EXPECT_EQ(le32(image + 2), 172086u);
    EXPECT_EQ(le32(image + 6), 0u);
    EXPECT_EQ(le32(image + 10), 54u);
    EXPECT_EQ(le32(image + 14), 40u);
    EXPECT_EQ(le32(image + 18), 224u);
    EXPECT_EQ(le32(image + 22), 256u);
    EXPECT_EQ(le16(image + 26), 1);
    EXPECT_EQ(le16(image + 28), 24);
    EXPECT_EQ(le32(image + 30), 0u);
    EXPECT_EQ(le32(image + 34), 172032u);
    for (int i = 38; i < 54; ++i) EXPECT_EQ(image[i], 0) << i;

    // Stored row j holds framebuffer column 255 - j, framebuffer rows 223 down to 0.
    int wrong = 0;
    for (int j = 0; j < 256; ++j)
        for (int x = 0; x < 224; ++x) {
            const uint8_t* p = image + 54 + j * 672 + x * 3;
            uint32_t want = fb[(223 - x) * 256 + (255 - j)];
            wrong += p[0] != uint8_t(want) || p[1] != uint8_t(want >> 8) || p[2] != uint8_t(want >> 16);
        }
    EXPECT_EQ(wrong, 0);
    // The image's top-left pixel (last stored row, first pixel) is the
    // framebuffer's bottom-left one: row 223, column 0.
    const uint8_t* top_left = image + 54 + 255 * 672;
    EXPECT_EQ(top_left[2], 223);
    EXPECT_EQ(top_left[1], 0);
}

TEST(FrameDump, NumberedEverySixtiethFrameAndTheLast) {
    struct Case {
        int frames;
        std::vector<int> numbers;  // n + 1 of every frame that leaves a bitmap
    };
    const Case cases[] = {
        {59, {59}}, {60, {60}}, {61, {60, 61}}, {120, {60, 120}}, {1, {1}}, {0, {}}, {-5, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int n = 0; n < c.frames; ++n)
            if (frame_dump_due(n, c.frames)) got.push_back(n + 1);
        EXPECT_EQ(got, c.numbers) << c.frames << " frames";
    }
}

TEST(FrameDump, UncreatableFileIsSkipped) {
    static uint32_t fb[256 * 224];
    EXPECT_EQ(write_frame_dump("/nonexistent/dir/frame_00060.bmp", fb), 0);
}

class WaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/skv_wave_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "out.wav").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<uint8_t> contents() const {
        std::vector<uint8_t> bytes(fs::file_size(path));
        FILE* f = fopen(path.c_str(), "rb");
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
        return bytes;
    }
    fs::path dir;
    std::string path;
};

TEST_F(WaveFile, SizesWrittenAtTheEndAgreeWithTheFile) {
    WaveWriter wave;
    ASSERT_EQ(wave_open(&wave, path.c_str()), 1);
    wave.data_limit = 20;  // exactly what comes: nothing is left out
    AudioFrame frames[5] = {{1, -1}, {-32768, 32767}, {0x1234, 0x5678}, {7, 8}, {9, 10}};
    wave_append(&wave, frames, 3);
    wave_append(&wave, frames + 3, 2);
    wave_append(&wave, frames, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(wave_finish(&wave), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<uint8_t> b = contents();
    ASSERT_EQ(b.size(), 44u + 20u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(&b[4]), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(&b[16]), 16u);
    EXPECT_EQ(le16(&b[20]), 1);
    EXPECT_EQ(le16(&b[22]), 2);
    EXPECT_EQ(le32(&b[24]), 48000u);
    EXPECT_EQ(le32(&b[28]), 192000u);
    EXPECT_EQ(le16(&b[32]), 4);
    EXPECT_EQ(le16(&b[34]), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(&b[40]), b.size() - 44);
    EXPECT_EQ(int16_t(le16(&b[44 + 4])), -32768);
    EXPECT_EQ(int16_t(le16(&b[44 + 6])), 32767);
    EXPECT_EQ(le16(&b[44 + 8]), 0x1234);
    EXPECT_EQ(le16(&b[44 + 18]), 10);
}

// The run's sound past the limit is left out: the file keeps what fits with
// a header that states it, and the writer names the file and counts the board
// frames (one append each) whose sound is not wholly in it.
TEST_F(WaveFile, StopsGrowingAtItsLimitWithSizesStillTrueAndSaysWhatIsLeftOut) {
    WaveWriter wave;
    ASSERT_EQ(wave_open(&wave, path.c_str()), 1);
    wave.data_limit = 40;  // ten frames
    AudioFrame frames[7] = {};
    for (int i = 0; i < 7; ++i) frames[i] = AudioFrame{int16_t(i + 1), int16_t(-(i + 1))};
    wave_append(&wave, frames, 7);
    wave_append(&wave, frames, 7);  // only three of these fit
    wave_append(&wave, frames, 7);  // none fits
    wave_append(&wave, frames, 0);  // a frame without sound loses nothing
    testing::internal::CaptureStderr();
    EXPECT_EQ(wave_finish(&wave), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + " holds at most 4 GiB of sound; the last 2 frames are not in it\n");
    std::vector<uint8_t> b = contents();
    ASSERT_EQ(b.size(), 44u + 40u);
    EXPECT_EQ(le32(&b[4]), 76u);
    EXPECT_EQ(le32(&b[40]), 40u);
    EXPECT_EQ(le16(&b[44 + 36]), 3);  // the tenth frame is the third of the second batch
}

// From its open on, the file is a wave file a player reads to its end: the
// header comes first, with both sizes unknown, so a run killed before its end
// still leaves one.
TEST_F(WaveFile, HeaderIsThereFromTheOpenWithSizesUnknown) {
    WaveWriter wave;
    ASSERT_EQ(wave_open(&wave, path.c_str()), 1);
    std::vector<uint8_t> b = contents();
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(&b[4]), 0xffffffffu);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(&b[24]), 48000u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(&b[40]), 0xffffffffu);
    AudioFrame f{1, 2};
    wave_append(&wave, &f, 1);
    EXPECT_EQ(wave_finish(&wave), 1);
    EXPECT_EQ(le32(&contents()[40]), 4u);
}

// A pipe cannot seek: it gets the header with the sizes unknown, then the same
// samples a file gets, and that is a success.
TEST_F(WaveFile, PipeGetsTheHeaderAndTheSameSamplesAsAFile) {
    AudioFrame frames[300];
    for (int i = 0; i < 300; ++i) frames[i] = AudioFrame{int16_t(i * 97 - 15000), int16_t(-i * 31)};
    const auto write_all = [&](const std::string& target) {
        WaveWriter wave;
        EXPECT_EQ(wave_open(&wave, target.c_str()), 1);
        for (int i = 0; i < 300; i += 100) wave_append(&wave, frames + i, 100);
        testing::internal::CaptureStderr();
        EXPECT_EQ(wave_finish(&wave), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    };
    write_all(path);
    const std::vector<uint8_t> file = contents();

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);  // 44 + 1200 bytes fit in the pipe: no reader needed while writing
    write_all("/dev/fd/" + std::to_string(ends[1]));
    close(ends[1]);
    std::vector<uint8_t> piped(file.size() + 1);
    size_t got = 0;
    for (ssize_t n; (n = read(ends[0], piped.data() + got, piped.size() - got)) > 0;) got += size_t(n);
    close(ends[0]);
    piped.resize(got);

    ASSERT_EQ(piped.size(), file.size());
    EXPECT_EQ(le32(&piped[4]), 0xffffffffu);
    EXPECT_EQ(le32(&piped[40]), 0xffffffffu);
    EXPECT_TRUE(std::equal(piped.begin() + 44, piped.end(), file.begin() + 44));
    EXPECT_TRUE(std::equal(piped.begin() + 8, piped.begin() + 40, file.begin() + 8));
}

TEST(WaveFileLimit, LargestDataSizeStillFitsBothFields) {
    EXPECT_EQ(kWaveDataLimit % 4, 0u);
    EXPECT_LE(kWaveDataLimit + 36, 0xffffffffull);
    EXPECT_GT(kWaveDataLimit + 4 + 36, 0xffffffffull);
    uint8_t header[44];
    build_wave_header(uint32_t(kWaveDataLimit), header);
    EXPECT_EQ(le32(header + 4), 0xfffffffcu);
    EXPECT_EQ(le32(header + 40), 0xffffffd8u);
}

TEST(WaveFileLimit, UncreatableFileWritesNothing) {
    WaveWriter wave;
    EXPECT_EQ(wave_open(&wave, "/nonexistent/dir/out.wav"), 0);
    AudioFrame f{1, 2};
    wave_append(&wave, &f, 1);
    wave_finish(&wave);
    EXPECT_FALSE(fs::exists("/nonexistent/dir/out.wav"));
}

TEST(AudioPeak, LargestMagnitudeOverBothChannels) {
    AudioFrame quiet[2] = {{100, -200}, {5, 5}};
    EXPECT_EQ(audio_peak(quiet, 2, 0), 200u);
    EXPECT_EQ(audio_peak(quiet, 2, 300), 300u);
    AudioFrame loudest{3, -32768};
    EXPECT_EQ(audio_peak(&loudest, 1, 0), 32768u);
    AudioFrame top{32767, 0};
    EXPECT_EQ(audio_peak(&top, 1, 0), 32767u);
    EXPECT_EQ(audio_peak(nullptr, 0, 17), 17u);
}

}  // namespace
