// Tile layers, palette and priority compositor over small hand-made fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/video.h"
#include "board/video_internal.h"

namespace {

// PROM bytes of one mode from two stacking ranks (bottom first, inputs 0-2 layers,
// 3 sprites): the byte of a set names the input of the set ranked highest.
void write_prom_mode(uint8_t* prom, int mode, const std::vector<int>& rank0, const std::vector<int>& rank1) {
    for (int k = 0; k < 2; ++k) {
        const std::vector<int>& rank = k == 0 ? rank0 : rank1;
        prom[mode * 32 + k] = 0;
        for (int s = 1; s < 16; ++s) {
            int top = -1;
            for (int input : rank)
                if (s & (1 << input)) top = input;
            prom[mode * 32 + s * 2 + k] = uint8_t(top);
        }
    }
}

// The orders the fixture's PROM holds, by mode.
enum Mode {
    kModeLayersThenSprites = 0,  // 0x01243
    kModeInconsistent = 1,       // no order: fallback 0x04132
    kModeSpritesBottom = 2,      // 0x43012
    kModeSpritesUnderLayer2 = 3, // 0x01324
    kModePrioUnderLayer2 = 4,    // 0x01423
    kModeSlot3Bottom = 5,        // 0x30124
    kModeAllZero = 6,            // 0x0ffff
    kModeAbsentInput = 7,        // no order
    kModeStrayBits = 8,          // no order
};

struct SavedRomFields {
    uint8_t* tile_gfx[3];
    uint32_t tile_count[3];
    uint8_t* sprite_gfx;
    uint32_t sprite_count;
    uint8_t priority_prom[512];
};

class VideoLayers : public ::testing::Test {
protected:
    static std::vector<uint8_t> tiles[3];
    static std::vector<uint8_t> sprites;
    SavedRomFields saved{};

    void SetUp() override {
        std::memcpy(saved.tile_gfx, rom_data.tile_gfx, sizeof saved.tile_gfx);
        std::memcpy(saved.tile_count, rom_data.tile_count, sizeof saved.tile_count);
        saved.sprite_gfx = rom_data.sprite_gfx;
        saved.sprite_count = rom_data.sprite_count;
        std::memcpy(saved.priority_prom, rom_data.priority_prom, 512);

        // Every 8 x 8 graphic g is flat pen g % 16, so a tile number tells its pen
        // (tile 15: all transparent) and a 16 x 16 tile's quarters differ.
        const uint32_t counts[3] = {16384, 16384, 4096};
        for (int d = 0; d < 3; ++d) {
            tiles[d].resize(size_t(counts[d]) * 64);
            for (uint32_t g = 0; g < counts[d]; ++g) std::memset(&tiles[d][g * 64], int(g % 16), 64);
            rom_data.tile_gfx[d] = tiles[d].data();
            rom_data.tile_count[d] = counts[d];
        }
        sprites.assign(8192 * 256, 15);
        rom_data.sprite_gfx = sprites.data();
        rom_data.sprite_count = 8192;

        uint8_t* prom = rom_data.priority_prom;
        std::memset(prom, 0, 512);
        for (int m = 0; m < 16; ++m) write_prom_mode(prom, m, {0, 1, 2, 3}, {0, 1, 2, 3});
        write_prom_mode(prom, kModeInconsistent, {0, 1, 2, 3}, {1, 0, 2, 3});
        write_prom_mode(prom, kModeSpritesBottom, {3, 0, 1, 2}, {3, 0, 1, 2});
        write_prom_mode(prom, kModeSpritesUnderLayer2, {0, 1, 3, 2}, {0, 1, 2, 3});
        write_prom_mode(prom, kModePrioUnderLayer2, {0, 1, 2, 3}, {0, 1, 3, 2});
        write_prom_mode(prom, kModeSlot3Bottom, {3, 0, 1, 2}, {0, 1, 2, 3});
        std::memset(prom + kModeAllZero * 32, 0, 32);
        // Sprites show over everything, then the set {0,1,2} names sprites, which it lacks.
        write_prom_mode(prom, kModeAbsentInput, {0, 1, 2, 3}, {0, 1, 2, 3});
        prom[kModeAbsentInput * 32 + 7 * 2 + 0] = 0x83;
        write_prom_mode(prom, kModeStrayBits, {0, 1, 2, 3}, {0, 1, 2, 3});
        prom[kModeStrayBits * 32 + 1 * 2 + 1] = 0x40;  // set {0} in table 1: input 0 plus a stray bit

        std::memset(&machine_state, 0, sizeof machine_state);
        // Distinct words give distinct pixels, so a pixel tells its colour index.
        for (int i = 0; i < 1024; ++i) machine_state.palette_ram[i] = uint16_t(i << 1);
        video_init();
    }

    void TearDown() override {
        std::memcpy(rom_data.tile_gfx, saved.tile_gfx, sizeof saved.tile_gfx);
        std::memcpy(rom_data.tile_count, saved.tile_count, sizeof saved.tile_count);
        rom_data.sprite_gfx = saved.sprite_gfx;
        rom_data.sprite_count = saved.sprite_count;
        std::memcpy(rom_data.priority_prom, saved.priority_prom, 512);
    }

    static uint16_t* regs() { return machine_state.video_regs; }

    static void fill_layer(int d, uint16_t word) {
        for (auto& w : machine_state.video_ram[d]) w = word;
    }

    // The colour index whose palette entry the pixel shows (-1 if none).
    static int colour_at(int v, int i) {
        uint32_t px = video_framebuffer()[v * 256 + i];
        for (int c = 0; c < 1024; ++c)
            if (palette_cache[c] == px) return c;
        return -1;
    }

    static int render_and_read(int v, int i) {
        video_render_line(v);
        return colour_at(v, i);
    }
};

std::vector<uint8_t> VideoLayers::tiles[3];
std::vector<uint8_t> VideoLayers::sprites;

TEST(PaletteExpansion, FiveBitChannelsWidenToEight) {
    struct Case {
        uint16_t word;
        uint32_t pixel;
    } cases[] = {
        {0x0000, 0xff000000}, {0x0001, 0xff000000},  // bit 0 is not a colour bit
        {0xfffe, 0xffffffff}, {0xf000, 0xfff70000},  // red high bits alone: 11110 -> 0xf7
        {0x0008, 0xff080000}, {0xf008, 0xffff0000},  // red low bit: 00001 -> 0x08
        {0x8000, 0xff840000}, {0x0f04, 0xff00ff00},  // 10000 -> 0x84
        {0x0004, 0xff000800}, {0x00f2, 0xff0000ff},
        {0x0002, 0xff000008}, {0x1234, 0xff102931},  // 00010 00101 00110
    };
    for (const Case& c : cases) EXPECT_EQ(palette_expand(c.word), c.pixel) << std::hex << c.word;
}

TEST_F(VideoLayers, PriorityOrdersFromPromTables) {
    struct Case {
        int mode;
        uint32_t order;
    } cases[] = {
        {kModeLayersThenSprites, 0x01243},  // bottom to top: 0, 1, 2, prio sprites, sprites
        {kModeInconsistent, 0xfffff},       // the tables disagree on the layers
        {kModeSpritesBottom, 0x43012},
        {kModeSpritesUnderLayer2, 0x01324},
        {kModePrioUnderLayer2, 0x01423},
        {kModeSlot3Bottom, 0x30124},
        {kModeAllZero, 0x0ffff},     // only layer 0 ever shows
        {kModeAbsentInput, 0xfffff}, // names an input the set lacks: no order (and no hang)
        {kModeStrayBits, 0xfffff},   // all eight bits of a byte are compared
    };
    for (const Case& c : cases) EXPECT_EQ(priority_orders[c.mode], c.order) << "mode " << c.mode;
}

TEST_F(VideoLayers, InitClearsPictureAndSpriteLayer) {
    fill_layer(0, 0x1001);
    for (int v = 0; v < 224; ++v) video_render_line(v);
    sprite_bitmap[100][100] = 0x8011;
    video_init();
    const uint32_t* fb = video_framebuffer();
    for (int i = 0; i < 256 * 224; ++i) ASSERT_EQ(fb[i], 0u) << i;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(sprite_bitmap[r][c], kSpriteEmpty);
}

// Where one map word shows, per shape and tile mode: the top-left pixel of its tile.
struct MapCase {
    bool small;  // 8 x 8 tile mode
    int shape;
    int word;
    int map_x, map_y;
    int map_w, map_h;
};

const MapCase kMapCases[] = {
    {false, 0, 0, 0, 0, 4096, 512},     {false, 0, 1, 0, 16, 4096, 512},
    {false, 0, 16, 16, 0, 4096, 512},   {false, 0, 256, 256, 0, 4096, 512},
    {false, 0, 4096, 0, 256, 4096, 512}, {false, 0, 8191, 4080, 496, 4096, 512},
    {false, 1, 2048, 0, 256, 2048, 1024}, {false, 1, 8191, 2032, 1008, 2048, 1024},
    {false, 2, 1024, 0, 256, 1024, 2048}, {false, 2, 8191, 1008, 2032, 1024, 2048},
    {false, 3, 512, 0, 256, 512, 4096},  {false, 3, 8191, 496, 4080, 512, 4096},
    {true, 0, 1, 0, 8, 2048, 256},       {true, 0, 32, 8, 0, 2048, 256},
    {true, 0, 8191, 2040, 248, 2048, 256},
    {true, 1, 4096, 0, 256, 1024, 512},  {true, 1, 8191, 1016, 504, 1024, 512},
    {true, 2, 4096, 0, 256, 1024, 512},  {true, 2, 8191, 1016, 504, 1024, 512},
    {true, 3, 2048, 0, 256, 512, 1024},  {true, 3, 8191, 504, 1016, 512, 1024},
};

TEST_F(VideoLayers, TileFetchMapLayoutAndScrollWrap) {
    const int v = 50, i = 100;
    const uint16_t marker = 0x5007;  // palette 5, tile 7
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(testing::Message() << (c.small ? "8x8" : "16x16") << " shape " << c.shape << " word " << c.word);
        fill_layer(0, 0);
        machine_state.video_ram[0][c.word] = marker;
        regs()[2] = uint16_t(c.shape | (c.small ? 0x10 : 0));
        int tile = c.small ? 8 : 16;
        int pen = c.small ? 7 : 12;  // graphic 7, or 28 (top-left quarter of tile 7)
        for (int wraps = 0; wraps < 2; ++wraps) {
            // A whole map width and height further on is the same place.
            regs()[0] = uint16_t(c.map_x - i + wraps * c.map_w);
            regs()[1] = uint16_t(c.map_y - kFirstVisibleRow - v + wraps * c.map_h);
            video_render_line(v);
            EXPECT_EQ(colour_at(v, i), 0x50 + pen);
            EXPECT_LT(colour_at(v, i - 1), 16);  // the tile to the left
            EXPECT_EQ(colour_at(v, i + tile - 2) >> 4, 5);
            EXPECT_LT(colour_at(v, i + tile), 16);
            video_render_line(v - 1);  // the tile above
            EXPECT_LT(colour_at(v - 1, i), 16);
        }
        // A line that crosses the right edge of the map continues at its left edge.
        if (c.map_x == 0) {
            regs()[0] = uint16_t(c.map_w - 4);
            video_render_line(v);
            EXPECT_LT(colour_at(v, 3), 16);
            EXPECT_EQ(colour_at(v, 4), 0x50 + pen);
        }
    }
}

TEST_F(VideoLayers, SixteenPixelTileQuartersAndFirstVisibleLine) {
    // Scroll Y 0: visible line 0 is map row 16, the second tile row.
    machine_state.video_ram[0][0] = 0x3007;
    machine_state.video_ram[0][1] = 0x5007;
    struct Case {
        int v, i, colour;
    } cases[] = {
        {0, 0, 0x5c},  // top-left: graphic 28
        {8, 0, 0x5d},  // bottom-left: 29
        {0, 8, 0x5e},  // top-right: 30
        {8, 8, 0x5f},  // bottom-right: 31, pen 15 shows on the bottom layer
        {0, 16, 0x00}, {16, 0, 0x00},
    };
    for (const Case& c : cases) EXPECT_EQ(render_and_read(c.v, c.i), c.colour) << c.v << "," << c.i;
}

TEST_F(VideoLayers, PixelsWithinTileFollowSubTileScroll) {
    uint8_t* g7 = rom_data.tile_gfx[0] + 7 * 64;
    for (int b = 0; b < 64; ++b) g7[b] = uint8_t((b / 8 * 3 + b % 8) % 15);
    fill_layer(0, 0x2007);
    regs()[2] = 0x10;
    regs()[0] = 3;
    regs()[1] = uint16_t(5 - kFirstVisibleRow);
    for (int v = 0; v < 8; ++v) {
        video_render_line(v);
        for (int i = 0; i < 12; ++i) {
            int r = (5 + v) & 7, c = (3 + i) & 7;
            EXPECT_EQ(colour_at(v, i), 0x20 + (r * 3 + c) % 15) << v << "," << i;
        }
    }
}

TEST_F(VideoLayers, GraphicNumberWrapsModuloTileCount) {
    regs()[9] = 0x04;                       // layer 2 above layer 0
    regs()[8] = 0x00;                       // 16 x 16: tile 0x401 -> graphic 4100 of 4096
    fill_layer(2, 0x6401);
    EXPECT_EQ(render_and_read(0, 0), 0x200 + 0x60 + 4);

    rom_data.tile_count[0] = 100;  // a short layer 0 in 8 x 8 mode
    regs()[2] = 0x10;
    regs()[9] = 0;
    fill_layer(0, 0x1000 | 150);
    EXPECT_EQ(render_and_read(0, 0), 0x10 + 50 % 16);
}

TEST_F(VideoLayers, LayerWithoutGraphicsShowsPen15InsteadOfFaulting) {
    rom_data.tile_gfx[0] = nullptr;
    rom_data.tile_count[0] = 0;
    fill_layer(0, 0x1001);
    EXPECT_EQ(render_and_read(0, 0), 0x01f);
}

// Layers in 8 x 8 mode filled whole: tile n is flat pen n % 16, tile 15 transparent.
struct StackCase {
    const char* what;
    int mode;
    uint16_t reg9;
    uint16_t layer_word[3];
    int colour;
};

TEST_F(VideoLayers, BottomLayerOpaqueOthersTransparentAtPen15AndEnables) {
    const StackCase cases[] = {
        {"bottom layer shows pen 15", kModeLayersThenSprites, 0x07, {0x100f, 0x200f, 0x300f}, 0x01f},
        {"layer 1 over layer 0", kModeLayersThenSprites, 0x07, {0x100f, 0x2001, 0x300f}, 0x121},
        {"layer 2 over layer 1", kModeLayersThenSprites, 0x07, {0x100f, 0x2001, 0x3002}, 0x232},
        {"layer 2 disabled", kModeLayersThenSprites, 0x03, {0x100f, 0x2001, 0x3002}, 0x121},
        {"layer 1 disabled", kModeLayersThenSprites, 0x05, {0x100f, 0x2001, 0x300f}, 0x01f},
        {"bottom drawn with bit 0 clear", kModeLayersThenSprites, 0x00, {0x1003, 0x2001, 0x3002}, 0x013},
        {"bit 4 changes nothing", kModeLayersThenSprites, 0x17, {0x100f, 0x2001, 0x300f}, 0x121},
        {"fallback: layer 0 bottom, bit 0 clear", kModeInconsistent, 0x00, {0x1003, 0x2001, 0x3002}, 0x013},
        {"fallback: layer 2 on top", kModeInconsistent, 0x06, {0x1003, 0x2001, 0x3002}, 0x232},
        {"sprite slot at bottom: colour 0", kModeSpritesBottom, 0x07, {0x100f, 0x200f, 0x300f}, 0x000},
        {"sprite slot at bottom: layer 0 above", kModeSpritesBottom, 0x07, {0x1001, 0x200f, 0x300f}, 0x011},
        {"sprite slot at bottom: layer 0 disabled", kModeSpritesBottom, 0x06, {0x1001, 0x200f, 0x300f}, 0x000},
        {"only layer 0 in the order", kModeAllZero, 0x07, {0x1003, 0x2001, 0x3002}, 0x013},
    };
    for (const StackCase& c : cases) {
        regs()[9] = uint16_t(c.mode << 8 | c.reg9);
        for (int d = 0; d < 3; ++d) {
            fill_layer(d, c.layer_word[d]);
            regs()[3 * d + 2] = 0x10;
        }
        video_render_line(7);
        for (int i : {0, 131, 255}) EXPECT_EQ(colour_at(7, i), c.colour) << c.what << " at " << i;
    }
}

TEST_F(VideoLayers, SpritePixelsAgainstLayerMarkers) {
    struct Case {
        const char* what;
        int mode;
        uint16_t reg9, reg10;
        bool prio;
        uint16_t layer_word[3];
        int colour;
    };
    const int sprite = 0x3a5;
    // Layer words: 0x1001 opaque, 0x100f / 0x200f / 0x300f transparent, 0x2002, 0x3003 opaque.
    const Case cases[] = {
        {"on top of every layer", kModeLayersThenSprites, 0x0f, 0, false, {0x1001, 0x2002, 0x3003}, sprite},
        {"prio: on top of every layer", kModeLayersThenSprites, 0x0f, 0, true, {0x1001, 0x2002, 0x3003}, sprite},
        {"reg 9 bit 3 clear hides", kModeLayersThenSprites, 0x07, 0, false, {0x1001, 0x200f, 0x300f}, 0x011},
        {"layer above slot 3 hides", kModeSpritesUnderLayer2, 0x0f, 0, false, {0x1001, 0x200f, 0x3003}, 0x233},
        {"layer above slot 3 hides prio too", kModeSpritesUnderLayer2, 0x0f, 0, true, {0x1001, 0x200f, 0x3003}, 0x233},
        {"transparent layer above slot 3", kModeSpritesUnderLayer2, 0x0f, 0, true, {0x1001, 0x200f, 0x300f}, sprite},
        {"mode bit: layer above slot 3 hides plain", kModeSpritesUnderLayer2, 0x0f, 0x100, false, {0x1001, 0x200f, 0x3003}, 0x233},
        {"mode bit: prio above slot 3's layer", kModeSpritesUnderLayer2, 0x0f, 0x100, true, {0x1001, 0x200f, 0x3003}, sprite},
        {"place of slot 4 no effect", kModePrioUnderLayer2, 0x0f, 0, true, {0x1001, 0x200f, 0x3003}, sprite},
        {"mode bit: layer above slot 4 hides prio", kModePrioUnderLayer2, 0x0f, 0x100, true, {0x1001, 0x200f, 0x3003}, 0x233},
        {"mode bit: plain over layer 2", kModePrioUnderLayer2, 0x0f, 0x100, false, {0x1001, 0x200f, 0x3003}, sprite},
        {"sprites at bottom, under layer 0", kModeSpritesBottom, 0x0f, 0, false, {0x1001, 0x200f, 0x300f}, 0x011},
        {"mode bit: sprites at bottom", kModeSpritesBottom, 0x0f, 0x100, true, {0x1001, 0x200f, 0x300f}, 0x011},
        {"sprites at bottom, layers clear", kModeSpritesBottom, 0x0f, 0, true, {0x100f, 0x200f, 0x300f}, sprite},
        {"slot 3 bottom ignores bit 3", kModeSlot3Bottom, 0x07, 0, false, {0x100f, 0x200f, 0x300f}, sprite},
        {"fallback: prio under layer 1", kModeInconsistent, 0x0f, 0x100, true, {0x1001, 0x2002, 0x300f}, 0x122},
        {"fallback: plain over layer 1", kModeInconsistent, 0x0f, 0x100, false, {0x1001, 0x2002, 0x300f}, sprite},
        {"fallback, no mode bit: prio over layer 1", kModeInconsistent, 0x0f, 0, true, {0x1001, 0x2002, 0x300f}, sprite},
        {"fallback, no mode bit: layer 2 hides", kModeInconsistent, 0x0f, 0, true, {0x1001, 0x2002, 0x3003}, 0x233},
    };
    const int v = 10, i = 20;
    for (const Case& c : cases) {
        regs()[9] = uint16_t(c.mode << 8 | c.reg9);
        regs()[10] = c.reg10;
        for (int d = 0; d < 3; ++d) {
            fill_layer(d, c.layer_word[d]);
            regs()[3 * d + 2] = 0x10;
        }
        sprite_bitmap[v + kFirstVisibleRow][i] = uint16_t(0x8000 | (c.prio ? 0x4000 : 0) | 0xa5);
        sprite_bitmap[v + kFirstVisibleRow][i + 1] = uint16_t(0x8000 | 0xaf);  // pen 15: no sprite pixel
        video_render_line(v);
        EXPECT_EQ(colour_at(v, i), c.colour) << c.what;
        EXPECT_NE(colour_at(v, i + 1), 0x3af) << c.what;
    }
}

TEST_F(VideoLayers, EveryLineSeesThePaletteAsItStarted) {
    fill_layer(0, 0x1001);
    regs()[2] = 0x10;
    const uint32_t before = palette_expand(0x0022);
    video_render_line(0);
    machine_state.palette_ram[0x11] = 0xf00e;
    video_render_line(1);
    machine_state.palette_ram[0x11] = 0x0022;  // back to the first value
    video_render_line(2);
    const uint32_t* fb = video_framebuffer();
    EXPECT_EQ(fb[0 * 256 + 5], before);
    EXPECT_EQ(fb[1 * 256 + 5], palette_expand(0xf00e));
    EXPECT_EQ(fb[2 * 256 + 5], before);

    // A whole new machine state (a loaded save) shows on the next line.
    static MachineState loaded;
    loaded = machine_state;
    loaded.palette_ram[0x11] = 0x0f04;
    machine_state = loaded;
    video_render_line(3);
    EXPECT_EQ(fb[3 * 256 + 5], palette_expand(0x0f04));
}

// ---- Golden picture -------------------------------------------------------

bool write_ppm(const std::string& path, const uint32_t* px, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int i = 0; i < w * h; ++i) {
        rgb[i * 3 + 0] = uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

// Reads a binary PPM written by write_ppm (no comments); 0xff alpha added.
bool read_ppm(const std::string& path, std::vector<uint32_t>& px, int& w, int& h) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && w > 0 && h > 0 &&
              w <= 4096 && h <= 4096 && std::fgetc(f) != EOF;
    if (ok) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
        px.resize(size_t(w) * h);
        for (size_t i = 0; ok && i < px.size(); ++i)
            px[i] = 0xff000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    }
    std::fclose(f);
    return ok;
}

// A scene that uses every part of the video unit at once: three layers in
// different tile modes, shapes and scrolls, a priority mode with the sprites
// between layers, and sprites with flips, masks, trail and clipping.
void build_golden_scene() {
    // Tile graphics: layer 0 rings, layer 1 diagonal stripes with holes, layer 2 a frame.
    for (int g = 0; g < 64; ++g) {
        uint8_t* t0 = rom_data.tile_gfx[0] + g * 64;
        uint8_t* t1 = rom_data.tile_gfx[1] + g * 64;
        uint8_t* t2 = rom_data.tile_gfx[2] + g * 64;
        int q = g & 3;  // quarter of a 16 x 16 tile
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                int y = r + (q & 1) * 8 - 8, x = c + (q >> 1) * 8 - 8;
                int d2 = (2 * x + 1) * (2 * x + 1) + (2 * y + 1) * (2 * y + 1);
                t0[r * 8 + c] = uint8_t(((d2 / 24) + g / 4) % 15);
                t1[r * 8 + c] = ((r + c + g) % 8 < 3) ? uint8_t(1 + g % 13) : 15;
                t2[r * 8 + c] = (r == 0 || c == 0) ? uint8_t(2 + g % 12) : 15;
            }
    }
    for (int p = 0; p < 1024; ++p) {
        int pal = p >> 4, pen = p & 15;
        int r = (pen * 2 + pal * 3) & 31, g = (pal * 5 + pen) & 31, b = (31 - pen * 2 + pal) & 31;
        if (p >= 0x300) r = 31, g = (pen * 2) & 31, b = (pal * 4) & 31;
        machine_state.palette_ram[p] = uint16_t((r >> 1) << 12 | (g >> 1) << 8 | (b >> 1) << 4 | (r & 1) << 3 |
                                                (g & 1) << 2 | (b & 1) << 1);
    }
    for (int w = 0; w < 8192; ++w) {
        machine_state.video_ram[0][w] = uint16_t((w % 7) << 12 | (w % 16));
        machine_state.video_ram[1][w] = uint16_t(((w / 32) % 5 + 2) << 12 | ((w * 3) % 40));
        machine_state.video_ram[2][w] = (w % 9 == 0) ? uint16_t(0xa000 | (w % 30)) : 0x0fff;
    }
    uint16_t* regs = machine_state.video_regs;
    regs[0] = 37;  regs[1] = 0xfff0; regs[2] = 0x01;  // 16 x 16, shape 1
    regs[3] = 1020; regs[4] = 300;   regs[5] = 0x13;  // 8 x 8, shape 3
    regs[6] = 5;   regs[7] = 65000;  regs[8] = 0x12;  // 8 x 8, shape 2
    regs[9] = uint16_t(kModeSpritesUnderLayer2 << 8 | 0x0f);
    regs[10] = 0x100;  // prio sprites over layer 2

    // Sprite graphics: a ball and an arrow.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            int dx = 2 * c - 15, dy = 2 * r - 15;
            rom_data.sprite_gfx[1 * 256 + r * 16 + c] = dx * dx + dy * dy < 225 ? uint8_t((dx * dx + dy * dy) / 16) : 15;
            rom_data.sprite_gfx[2 * 256 + r * 16 + c] = (c <= r && c + r <= 15) || (r >= 6 && r <= 9) ? uint8_t(c % 15) : 15;
        }
    uint16_t* tmpl = machine_state.work_ram + 0x4000;
    auto set_template = [&](int n, uint16_t t0, uint16_t x, uint16_t y, uint16_t g) {
        tmpl[n * 8 + 4] = t0; tmpl[n * 8 + 5] = x; tmpl[n * 8 + 6] = y; tmpl[n * 8 + 7] = g;
    };
    set_template(1, 0x0001, 0, 0, 1);          // ball, colour 1
    set_template(2, 0x000a, 0, 0, 2);          // arrow, colour 2 + prio
    set_template(3, 0x0043, 0, 0, 2);          // arrow, horizontal flip (list 1)
    set_template(4, 0x00c4, 0, 0, 2);          // arrow, both flips (list 3)
    set_template(5, 0x1805, 0, 0, 1);          // ball, cell mask OR 8
    set_template(6, 0x0306, 0, 0, 2);          // arrow, cell mask AND NOT 3
    auto set_entry = [&](int list, int e, int n, int x, int y) {
        uint16_t* w = machine_state.sprite_ram + list * 1024 + e * 4;
        w[0] = uint16_t(n); w[1] = uint16_t(x); w[2] = uint16_t(y); w[3] = 0;
    };
    int e = 0;
    for (int k = 0; k < 12; ++k) set_entry(0, e++, 1, 20 + k * 18, 40 + k * 9);
    for (int k = 0; k < 8; ++k) set_entry(0, e++, 2, 30 + k * 24, 150 - k * 4);
    for (int k = 0; k < 6; ++k) set_entry(1, k, 3, 60 + k * 20, 190);
    for (int k = 0; k < 6; ++k) set_entry(3, k, 4, 70 + k * 20, 212);
    set_entry(0, e++, 5, -6, 100);    // clipped on the left
    set_entry(0, e++, 6, 248, 120);   // clipped on the right
    set_entry(0, e++, 1, 120, 8);     // clipped at the top
    set_entry(0, e++, 1, 140, 232);   // clipped at the bottom
    video_vblank_latch();
    video_vblank_latch();
}

TEST_F(VideoLayers, ComposedFrameMatchesGoldenPicture) {
    build_golden_scene();
    video_draw_sprites();
    for (int v = 0; v < 224; ++v) video_render_line(v);

    const std::string golden = std::string(SKV_SOURCE_DIR) + "/tests/board/golden/video_frame.ppm";
    const std::string actual = std::string(SKV_BINARY_DIR) + "/video_frame_actual.ppm";
    if (std::getenv("SKV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(write_ppm(golden, video_framebuffer(), 256, 224));
    }

    std::vector<uint32_t> expected;
    int w = 0, h = 0;
    ASSERT_TRUE(read_ppm(golden, expected, w, h)) << "cannot read " << golden;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    int differing = 0;
    for (int k = 0; k < 256 * 224; ++k) differing += expected[k] != video_framebuffer()[k];
    if (differing) write_ppm(actual, video_framebuffer(), 256, 224);
    EXPECT_EQ(differing, 0) << "pixels differ; the picture drawn is in " << actual;
}

}  // namespace
