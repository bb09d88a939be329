// Sprite latches and the sprite rasteriser over hand-made sprite lists and graphics.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/video.h"
#include "board/video_internal.h"

namespace {

constexpr int kSolid = 1;  // graphic 1: every pixel opaque, pen (3 x row + column) % 15
constexpr int kHoles = 2;  // graphic 2: pen 5 with pen-15 holes where (row + column) % 4 == 0

int solid_pen(int r, int c) { return (r * 3 + c) % 15; }

class Sprites : public ::testing::Test {
protected:
    static std::vector<uint8_t> gfx;
    uint8_t* saved_gfx = nullptr;
    uint32_t saved_count = 0;

    void SetUp() override {
        saved_gfx = rom_data.sprite_gfx;
        saved_count = rom_data.sprite_count;
        gfx.assign(8192 * 256, 15);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                gfx[kSolid * 256 + r * 16 + c] = uint8_t(solid_pen(r, c));
                gfx[kHoles * 256 + r * 16 + c] = (r + c) % 4 == 0 ? 15 : 5;
            }
        rom_data.sprite_gfx = gfx.data();
        rom_data.sprite_count = 8192;
        std::memset(&machine_state, 0, sizeof machine_state);
        video_init();
    }

    void TearDown() override {
        rom_data.sprite_gfx = saved_gfx;
        rom_data.sprite_count = saved_count;
    }

    static void set_template(int n, uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) {
        uint16_t* t = machine_state.work_ram + 0x4000 + n * 8 + 4;
        t[0] = t0;
        t[1] = t1;
        t[2] = t2;
        t[3] = t3;
    }

    static void set_entry(int list, int e, int n, uint16_t w1, uint16_t w2, uint16_t w3) {
        uint16_t* w = machine_state.sprite_ram + list * 1024 + e * 4;
        w[0] = uint16_t(n);
        w[1] = w1;
        w[2] = w2;
        w[3] = w3;
    }

    // A sprite from template n placed by the template alone (entry offsets 0).
    // Unused entries name template 0, which stays zero and so lies above row 16.
    static void place(int list, int e, int n, uint16_t t0, int x, int y, int graphic) {
        set_template(n, t0, uint16_t(x), uint16_t(y), uint16_t(graphic));
        set_entry(list, e, n, 0, 0, 0);
    }

    // Sprite RAM reaches the rasteriser after two vertical blanks.
    static void frame() {
        video_vblank_latch();
        video_vblank_latch();
        video_draw_sprites();
    }

    static uint16_t word(int colour, int pen, bool prio = false) {
        return uint16_t(0x8000 | (prio ? 0x4000 : 0) | colour << 4 | pen);
    }

    struct Box {
        int count = 0, top = 999, bottom = -1, left = 999, right = -1;
    };
    static Box drawn_box() {
        Box b;
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c)
                if (sprite_bitmap[r][c] != kSpriteEmpty) {
                    ++b.count;
                    b.top = std::min(b.top, r), b.bottom = std::max(b.bottom, r);
                    b.left = std::min(b.left, c), b.right = std::max(b.right, c);
                }
        return b;
    }

    static void clear_lists() {
        std::memset(machine_state.sprite_ram, 0, sizeof machine_state.sprite_ram);
        std::memset(machine_state.work_ram + 0x4000, 0, 8192);
    }
};

std::vector<uint8_t> Sprites::gfx;

TEST_F(Sprites, ClippedAtEveryEdgeAndNeverOutsideVisibleRows) {
    struct Case {
        uint16_t w1, t1, w2, t2;  // X and Y as entry + template
        int count, top, left;     // drawn pixels and the bitmap corner they start at
        int src_row, src_col;     // the graphic pixel found at that corner
    } cases[] = {
        {0, 100, 0, 100, 256, 100, 100, 0, 0},
        {0, 0x1fb, 0, 100, 11 * 16, 100, 0, 0, 5},     // X = -5: columns 0-10
        {0, 250, 0, 100, 6 * 16, 100, 250, 0, 0},      // X = 250: 6 columns
        {0, 255, 0, 100, 16, 100, 255, 0, 0},
        {0, 0x100, 0, 100, 0, 0, 0, 0, 0},             // X = -256
        {0, 100, 0, 5, 5 * 16, 16, 100, 11, 0},        // rows 16-20 only
        {0, 100, 0, 230, 10 * 16, 230, 100, 0, 0},     // rows 230-239 only
        {0, 100, 0, 224, 256, 224, 100, 0, 0},
        {0, 100, 0, 0x1f6, 0, 0, 0, 0, 0},             // Y = -10: all above row 16
        {0, 100, 0, 240, 0, 0, 0, 0, 0},
        {0xfff0, 0x74, 0x0200, 100, 256, 100, 100, 0, 0},  // 16-bit sum, then 9 bits
        {0x00f0, 0x0010, 0, 100, 0, 0, 0, 0, 0},       // 0xf0 + 0x10 = 0x100: -256
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "X " << k.w1 << "+" << k.t1 << " Y " << k.w2 << "+" << k.t2);
        clear_lists();
        set_template(5, 0x0007, k.t1, k.t2, kSolid);
        set_entry(0, 0, 5, k.w1, k.w2, 0);
        frame();
        Box b = drawn_box();
        EXPECT_EQ(b.count, k.count);
        if (k.count == 0) continue;
        EXPECT_EQ(b.top, k.top);
        EXPECT_EQ(b.left, k.left);
        EXPECT_GE(b.top, 16);
        EXPECT_LE(b.bottom, 239);
        EXPECT_EQ(sprite_bitmap[k.top][k.left], word(7, solid_pen(k.src_row, k.src_col)));
    }
}

// Checks the 16 x 16 area at (x, y) against the graphic read through src(l, c) -> (row, col).
void expect_cell(int x, int y, int colour, const std::function<std::pair<int, int>(int, int)>& src) {
    for (int l = 0; l < 16; ++l)
        for (int c = 0; c < 16; ++c) {
            auto [r, k] = src(l, c);
            ASSERT_EQ(sprite_bitmap[y + l][x + c], uint16_t(0x8000 | colour << 4 | solid_pen(r, k)))
                << "line " << l << " column " << c;
        }
}

TEST_F(Sprites, FlipsAndFlipScreen) {
    struct Case {
        const char* what;
        uint16_t t0;  // flip bits also pick the list
        bool flip_screen;
        int x, y;      // where the cell lands
        bool hmirror, vmirror;
    } cases[] = {
        {"no flip", 0x0002, false, 16, 100, false, false},
        {"horizontal", 0x0042, false, 16, 100, true, false},
        {"vertical", 0x0082, false, 16, 100, false, true},
        {"both", 0x00c2, false, 16, 100, true, true},
        {"flip screen", 0x0002, true, 224, 140, true, true},
        {"flip screen, horizontal", 0x0042, true, 224, 140, false, true},
        {"flip screen, both", 0x00c2, true, 224, 140, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear_lists();
        machine_state.video_regs[kRegFlipScreen] = k.flip_screen ? 1 : 0;
        place((k.t0 >> 6) & 3, 0, 5, k.t0, 16, 100, kSolid);
        frame();
        EXPECT_EQ(drawn_box().count, 256);
        expect_cell(k.x, k.y, 2, [&](int l, int c) {
            return std::pair{k.vmirror ? 15 - l : l, k.hmirror ? 15 - c : c};
        });
    }
}

TEST_F(Sprites, CellMasksRepeatOrSelectPartsOfTheCell) {
    struct Case {
        uint16_t t0;
        int (*m)(int);
    } cases[] = {
        {0x0001, [](int n) { return n; }},                      // AND NOT 0: whole cell
        {0x1001, [](int n) { return n; }},                      // OR 0: whole cell
        {0x1801, [](int n) { return n | 8; }},                  // right / bottom half repeated
        {0x0801, [](int n) { return n & 7; }},                  // left / top half repeated
        {0x0301, [](int n) { return n & ~3; }},                 // every fourth pixel, stretched
        {0x1501, [](int n) { return n | 5; }},
        {0x1f01, [](int) { return 15; }},                       // one pixel fills the cell
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.t0);
        clear_lists();
        place(0, 0, 5, k.t0, 40, 60, kSolid);
        frame();
        expect_cell(40, 60, 1, [&](int l, int c) { return std::pair{k.m(l), k.m(c)}; });
    }
    // With a flip the mask applies to the flipped position.
    clear_lists();
    place(1, 0, 5, 0x0841, 40, 60, kSolid);
    frame();
    expect_cell(40, 60, 1, [](int l, int c) { return std::pair{l & 7, (15 - c) & 7}; });
}

TEST_F(Sprites, EachListDrawsOnlyTemplatesWithItsFlipBits) {
    for (int t_flips = 0; t_flips < 4; ++t_flips)
        for (int list = 0; list < 4; ++list) {
            clear_lists();
            place(list, 3, 9, uint16_t(t_flips << 6 | 1), 50, 50, kSolid);
            frame();
            EXPECT_EQ(drawn_box().count, list == t_flips ? 256 : 0) << "template flips " << t_flips << " list " << list;
        }
}

TEST_F(Sprites, FirstDrawnStaysInFront) {
    struct Case {
        const char* what;
        int front_list, front_entry, back_list, back_entry;
    } cases[] = {
        {"higher entry in front", 0, 10, 0, 5},
        {"same entry: lower list in front", 0, 7, 1, 7},
        {"entry index before list number", 3, 9, 0, 8},
        {"entry 255 of list 0 over entry 0 of list 3", 0, 255, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear_lists();
        // Colour 1 in front, colour 2 behind, overlapping by 8 x 8 pixels.
        place(k.front_list, k.front_entry, 1, uint16_t(k.front_list << 6 | 1), 100, 100, kSolid);
        place(k.back_list, k.back_entry, 2, uint16_t(k.back_list << 6 | 2), 108, 108, kSolid);
        frame();
        EXPECT_EQ((sprite_bitmap[110][110] >> 4) & 15, 1);
        EXPECT_EQ((sprite_bitmap[120][120] >> 4) & 15, 2);
        EXPECT_EQ(drawn_box().count, 256 + 256 - 64);
    }
    // Through the holes of a front sprite the one behind shows.
    clear_lists();
    place(0, 20, 1, 0x0001, 100, 100, kHoles);
    place(0, 10, 2, 0x0002, 100, 100, kSolid);
    frame();
    EXPECT_EQ(sprite_bitmap[100][100], word(2, solid_pen(0, 0)));  // (0 + 0) % 4 == 0: hole
    EXPECT_EQ(sprite_bitmap[100][101], word(1, 5));
}

TEST_F(Sprites, ColourPriorityBitAndThreeBitColourMode) {
    struct Case {
        uint16_t t0, reg10, expected;
    } cases[] = {
        {0x0005, 0x000, 0x8050},
        {0x000b, 0x000, 0xc0b0},  // bit 3 is both colour bit and priority bit
        {0x000b, 0x100, 0xc030},  // 3-bit colours: priority bit only
        {0xe037, 0x100, 0x8070},  // bits 4-5 and 13-15 ignored
    };
    for (const Case& k : cases) {
        clear_lists();
        machine_state.video_regs[kRegSpriteControl] = k.reg10;
        place(0, 0, 5, k.t0, 60, 60, kSolid);
        frame();
        EXPECT_EQ(sprite_bitmap[60][60], k.expected) << std::hex << k.t0 << " reg10 " << k.reg10;
    }
}

TEST_F(Sprites, GraphicNumberBankAndModulo) {
    std::memset(&gfx[5 * 256], 3, 256);
    std::memset(&gfx[4101 * 256], 9, 256);
    struct Case {
        uint16_t bank;
        uint32_t count;
        int pen;
    } cases[] = {
        {0, 8192, 3},  // (0x0ff0 + 0x0015) & 0xfff = 5
        {1, 8192, 9},  // bank bit: 0x1005
        {1, 4096, 3},  // 4101 mod 4096
    };
    for (const Case& k : cases) {
        clear_lists();
        machine_state.video_regs[kRegSpriteBank] = k.bank;
        rom_data.sprite_count = k.count;
        set_template(5, 0x0001, 30, 30, 0x0015);
        set_entry(0, 0, 5, 0, 0, 0x0ff0);
        frame();
        EXPECT_EQ(sprite_bitmap[30][30], word(1, k.pen)) << "bank " << k.bank << " count " << k.count;
    }
    // A set without sprite graphics draws nothing.
    rom_data.sprite_count = 0;
    frame();
    EXPECT_EQ(drawn_box().count, 0);
}

TEST_F(Sprites, TrailModeKeepsColoursFromThreshold) {
    struct Case {
        const char* what;
        uint16_t reg10;
        bool kept;
    } cases[] = {
        {"trail off clears", 0x00, false},
        {"threshold 0 keeps", 0x10, true},
        {"threshold 15 erases colour 14", 0x1f, false},
        {"threshold 14 keeps colour 14", 0x1e, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::memset(&machine_state, 0, sizeof machine_state);
        video_init();
        machine_state.video_regs[kRegSpriteControl] = k.reg10;
        place(0, 5, 1, 0x000e, 100, 100, kSolid);  // colour 14
        frame();
        // Next frame: that sprite gone, another overlapping it in part.
        clear_lists();
        place(0, 5, 2, 0x0003, 108, 100, kSolid);
        frame();
        uint16_t old_only = sprite_bitmap[100][100];
        // Kept pixels lose bit 15 only (colour 14 with its priority bit).
        EXPECT_EQ(old_only, k.kept ? uint16_t(0x40e0 | solid_pen(0, 0)) : kSpriteEmpty);
        EXPECT_EQ(sprite_bitmap[100][110], word(3, solid_pen(0, 2)));  // this frame's sprite covers it
    }
    // A colour-15 pixel survives threshold 15.
    clear_lists();
    machine_state.video_regs[kRegSpriteControl] = 0x1f;
    place(0, 5, 1, 0x000f, 40, 40, kSolid);
    frame();
    clear_lists();
    frame();
    EXPECT_EQ(sprite_bitmap[40][40], uint16_t(0x40f0 | solid_pen(0, 0)));
    EXPECT_EQ(drawn_box().count, 256);
}

TEST_F(Sprites, ListsAndTemplatesReachTheRasteriserTwoBlanksLater) {
    place(0, 0, 4, 0x0001, 70, 70, kSolid);
    machine_state.work_ram[0x3fff] = 0xdead;  // just outside the template area
    machine_state.work_ram[0x5000] = 0xbeef;
    video_vblank_latch();
    EXPECT_EQ(std::memcmp(machine_state.sprite_list_latch[0], machine_state.sprite_ram, 8192), 0);
    EXPECT_EQ(std::memcmp(machine_state.sprite_template_latch[0], machine_state.work_ram + 0x4000, 8192), 0);
    video_draw_sprites();
    EXPECT_EQ(drawn_box().count, 0) << "one blank: still the older copy";

    video_vblank_latch();
    video_draw_sprites();
    EXPECT_EQ(drawn_box().count, 256);

    clear_lists();  // the game removes the sprite
    video_vblank_latch();
    video_draw_sprites();
    EXPECT_EQ(drawn_box().count, 256) << "removal shows one blank later";
    video_vblank_latch();
    video_draw_sprites();
    EXPECT_EQ(drawn_box().count, 0);

    // Writing a template between blanks does not reach the drawn copy.
    place(0, 0, 4, 0x0001, 70, 70, kSolid);
    video_draw_sprites();
    EXPECT_EQ(drawn_box().count, 0);
}

TEST_F(Sprites, ZeroedLatchesAfterResetDrawNothing) {
    frame();
    EXPECT_EQ(drawn_box().count, 0);
}

TEST_F(Sprites, SpriteLayerSnapshotRoundTrip) {
    place(0, 0, 5, 0x0001, 70, 70, kSolid);
    frame();
    ASSERT_EQ(video_sprite_layer_size(), sizeof sprite_bitmap);
    std::vector<uint8_t> copy(video_sprite_layer_size());
    video_snapshot_sprite_layer(copy.data());
    video_init();
    EXPECT_EQ(drawn_box().count, 0);
    video_restore_sprite_layer(copy.data());
    EXPECT_EQ(sprite_bitmap[70][70], word(1, solid_pen(0, 0)));
    EXPECT_EQ(drawn_box().count, 256);
}

}  // namespace
