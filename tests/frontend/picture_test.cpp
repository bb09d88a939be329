#include <gtest/gtest.h>

#include <vector>

#include "frontend/picture.h"
#include "frontend/windowed.h"

namespace {

TEST(Picture, QuarterTurnClockwise) {
    std::vector<uint32_t> fb(256 * 224), out(224 * 256);
    for (int row = 0; row < 224; ++row)
        for (int col = 0; col < 256; ++col) fb[row * 256 + col] = uint32_t(row << 16 | col);
    rotate_frame(fb.data(), out.data());
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 224; ++x) ASSERT_EQ(out[y * 224 + x], fb[(223 - x) * 256 + y]) << x << "," << y;
    // The board's bottom-left corner ends at the top left, its top-left at the top right.
    EXPECT_EQ(out[0], uint32_t(223 << 16 | 0));
    EXPECT_EQ(out[223], uint32_t(0 << 16 | 0));
    EXPECT_EQ(out[255 * 224], uint32_t(223 << 16 | 255));
}

TEST(Picture, LetterboxKeepsTheShapeAndCentres) {
    struct Case {
        int w, h, tex_w, tex_h;
        Letterbox box;
    };
    const Case cases[] = {
        {672, 768, 224, 256, {0, 0, 672, 768}},      // the default window, exactly three times
        {672, 768, 256, 224, {0, 90, 672, 588}},     // unrotated in the same window: bars above and below
        {1920, 1080, 224, 256, {487, 0, 945, 1080}}, // fullscreen on a wide screen: bars at the sides
        {1280, 800, 256, 224, {183, 0, 914, 800}},
        {100, 1000, 224, 256, {0, 443, 100, 114}},
        {225, 257, 224, 256, {0, 0, 224, 257}},
    };
    for (const Case& c : cases) {
        Letterbox b = letterbox(c.w, c.h, c.tex_w, c.tex_h);
        EXPECT_EQ(b.x, c.box.x) << c.w << "x" << c.h;
        EXPECT_EQ(b.y, c.box.y) << c.w << "x" << c.h;
        EXPECT_EQ(b.w, c.box.w) << c.w << "x" << c.h;
        EXPECT_EQ(b.h, c.box.h) << c.w << "x" << c.h;
    }
}

TEST(WindowedSetup, WindowScaleFitsTheDesktop) {
    struct Case {
        int requested, usable_w, usable_h;
        int scale;
    };
    const Case cases[] = {
        {3, 1920, 1080, 3},  {0, 1920, 1080, 1},   {-5, 1920, 1080, 1},
        {64, 1024, 768, 3},  // 768 / 256: the height decides
        {64, 700, 2000, 3},  // 700 / 224: the width decides
        {3, 1366, 740, 2},   // a laptop's usable area below its panel
        {5, 200, 200, 1},    // a desktop smaller than the picture still gets scale 1
        {64, 0, 0, 64},      {65, 0, 0, 64},    {INT32_MAX, -1, -1, 64},  // unknown area: the largest window
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitting_window_scale(c.requested, c.usable_w, c.usable_h), c.scale)
            << c.requested << " on " << c.usable_w << "x" << c.usable_h;
}

TEST(WindowedSetup, FullscreenDecision) {
    EXPECT_TRUE(decide_fullscreen(1, false, false, false));
    EXPECT_FALSE(decide_fullscreen(0, true, true, true));
    EXPECT_TRUE(decide_fullscreen(-1, true, false, false));
    EXPECT_TRUE(decide_fullscreen(-1, false, true, false));
    EXPECT_TRUE(decide_fullscreen(-1, false, false, true));
    EXPECT_FALSE(decide_fullscreen(-1, false, false, false));
}

TEST(WindowedSetup, AudioQueueLimit) {
    EXPECT_TRUE(audio_queue_has_room(0, 48000));
    EXPECT_TRUE(audio_queue_has_room(23999, 48000));
    EXPECT_FALSE(audio_queue_has_room(24000, 48000));
    EXPECT_FALSE(audio_queue_has_room(100, 0));  // no device rate: nothing to queue to
}

}  // namespace
