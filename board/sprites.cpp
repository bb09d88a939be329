// Sprite lists, their two-deep latches and the once-a-frame sprite rasteriser.
#include <algorithm>
#include <cstring>

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/video.h"
#include "board/video_internal.h"

uint16_t sprite_bitmap[256][256];

// Templates live in main work RAM at 0x1c8000-0x1c9fff (work RAM word 0x4000 on).
constexpr int kTemplateWorkRamWord = 0x4000;
constexpr int kListWords = 1024;  // 256 entries of 4 words
constexpr int kLastVisibleRow = kFirstVisibleRow + kScreenHeight - 1;

static_assert(sizeof machine_state.sprite_list_latch[0] == sizeof machine_state.sprite_ram);
static_assert(sizeof machine_state.sprite_template_latch[0] == 8192);

void video_vblank_latch(void) {
    MachineState& ms = machine_state;
    std::memcpy(ms.sprite_list_latch[1], ms.sprite_list_latch[0], sizeof ms.sprite_list_latch[0]);
    std::memcpy(ms.sprite_list_latch[0], ms.sprite_ram, sizeof ms.sprite_list_latch[0]);
    std::memcpy(ms.sprite_template_latch[1], ms.sprite_template_latch[0], sizeof ms.sprite_template_latch[0]);
    std::memcpy(ms.sprite_template_latch[0], ms.work_ram + kTemplateWorkRamWord,
                sizeof ms.sprite_template_latch[0]);
}

// In trail mode pixels of a colour at or above the threshold stay from frame to
// frame; losing bit 15 lets this frame's sprites draw over them.
static void clear_sprite_layer(unsigned control) {
    uint16_t* words = sprite_bitmap[kFirstVisibleRow];
    const int count = kScreenHeight * 256;
    if (!(control & 0x10)) {
        std::fill(words, words + count, kSpriteEmpty);
        return;
    }
    unsigned threshold = control & 15;
    for (int i = 0; i < count; ++i) {
        uint16_t b = words[i];
        words[i] = ((b >> 4) & 15) < threshold ? kSpriteEmpty : uint16_t(b & 0x7fff);
    }
}

static int sign_extend_9(unsigned value) { return int((value & 0x1ff) ^ 0x100) - 0x100; }

struct SpriteGlobals {
    const uint8_t* gfx;
    uint32_t count;
    unsigned colour_mask;
    unsigned bank;
    bool flip_screen;
};

static void draw_entry(const uint16_t* entry, const uint16_t* templates, unsigned list, const SpriteGlobals& g) {
    const uint16_t* t = templates + (entry[0] & 0x7f) * 8 + 4;
    unsigned t0 = t[0];
    // Each list draws only the templates whose flip bits equal its number.
    if (((t0 >> 6) & 3) != list) return;

    int x = sign_extend_9(entry[1] + t[1]);
    int y = sign_extend_9(entry[2] + t[2]);
    uint32_t graphic = ((((entry[3] + t[3]) & 0xfffu) | g.bank << 12)) % g.count;
    uint16_t word_base = uint16_t(((t0 & g.colour_mask) << 4) | ((t0 & 8) << 11) | kSpriteDrawnBit);
    unsigned hflip = (t0 >> 6) & 1, vflip = (t0 >> 7) & 1;
    if (g.flip_screen) {
        x = 240 - x;
        y = 240 - y;
        hflip ^= 1;
        vflip ^= 1;
    }

    int c_begin = std::max(0, -x), c_end = std::min(16, 256 - x);
    int l_begin = std::max(0, kFirstVisibleRow - y), l_end = std::min(16, kLastVisibleRow + 1 - y);
    if (c_begin >= c_end || l_begin >= l_end) return;

    // The cell mask repeats or selects parts of the 16 x 16 cell.
    unsigned mask = (t0 >> 8) & 15;
    bool or_mode = t0 & 0x1000;
    uint8_t masked[16];
    for (unsigned n = 0; n < 16; ++n) masked[n] = uint8_t(or_mode ? (n | mask) : (n & ~mask & 15));
    unsigned fx = hflip ? 15 : 0, fy = vflip ? 15 : 0;
    uint8_t source_col[16];
    for (unsigned c = 0; c < 16; ++c) source_col[c] = masked[fx ^ c];

    bool plain_columns = true;
    for (unsigned c = 0; c < 16; ++c) plain_columns &= source_col[c] == c;
    bool whole_width = c_begin == 0 && c_end == 16;

    const uint8_t* cell = g.gfx + size_t(graphic) * 256;
    for (int l = l_begin; l < l_end; ++l) {
        const uint8_t* src = cell + masked[fy ^ unsigned(l)] * 16;
        uint8_t pens[16];
        if (plain_columns)
            std::memcpy(pens, src, 16);
        else
            for (unsigned c = 0; c < 16; ++c) pens[c] = src[source_col[c]];
        // Indexed from the row itself: a sprite clipped at the left edge has
        // a negative x, and no pointer may point before the row.
        uint16_t* row = sprite_bitmap[y + l];
        // The first sprite drawn at a pixel this frame stays in front. The
        // fixed-width loop is the common case and compiles to vector blends.
        if (whole_width) {
            uint16_t* dst = row + x;
            for (int c = 0; c < 16; ++c) {
                uint16_t old = dst[c];
                bool write = pens[c] != 15 && !(old & kSpriteDrawnBit);
                dst[c] = write ? uint16_t(word_base + pens[c]) : old;
            }
        } else {
            for (int c = c_begin; c < c_end; ++c) {
                uint16_t old = row[x + c];
                bool write = pens[c] != 15 && !(old & kSpriteDrawnBit);
                row[x + c] = write ? uint16_t(word_base + pens[c]) : old;
            }
        }
    }
}

void video_draw_sprites(void) {
    palette_refresh();
    const uint16_t* regs = machine_state.video_regs;
    unsigned control = regs[kRegSpriteControl];
    clear_sprite_layer(control);

    SpriteGlobals g;
    g.gfx = rom_data.sprite_gfx;
    g.count = rom_data.sprite_count;
    if (g.gfx == nullptr || g.count == 0) return;
    g.colour_mask = (control & 0x100) ? 7 : 15;
    g.bank = regs[kRegSpriteBank] & 1;
    g.flip_screen = regs[kRegFlipScreen] & 1;

    const uint16_t* lists = machine_state.sprite_list_latch[1];
    const uint16_t* templates = machine_state.sprite_template_latch[1];
    for (int e = 255; e >= 0; --e)
        for (unsigned j = 0; j < 4; ++j) draw_entry(lists + j * kListWords + e * 4, templates, j, g);
}

size_t video_sprite_layer_size(void) { return sizeof sprite_bitmap; }

void video_snapshot_sprite_layer(void* dst) { std::memcpy(dst, sprite_bitmap, sizeof sprite_bitmap); }

void video_restore_sprite_layer(const void* src) { std::memcpy(sprite_bitmap, src, sizeof sprite_bitmap); }
