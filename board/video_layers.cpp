// Tile layers, palette and the priority compositor: one framebuffer row per visible line.
#include <algorithm>
#include <cstring>

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/video.h"
#include "board/video_internal.h"

static uint32_t framebuffer[kScreenHeight][kScreenWidth];
uint32_t palette_cache[1024];
uint32_t priority_orders[16];

// The palette words palette_cache was last built from; the cache is rebuilt only
// when palette RAM differs, which is rare within a frame.
static uint16_t palette_seen[1024];
static bool palette_cache_valid;

// Kept in 32-bit arithmetic throughout so that the whole-palette loop vectorises.
static inline uint32_t widen_5_to_8(uint32_t c) { return (c << 3) | (c >> 2); }

static inline uint32_t expand_colour_word(uint32_t w) {
    uint32_t r = ((w >> 11) & 0x1e) | ((w >> 3) & 1);
    uint32_t g = ((w >> 7) & 0x1e) | ((w >> 2) & 1);
    uint32_t b = ((w >> 3) & 0x1e) | ((w >> 1) & 1);
    return 0xff000000u | widen_5_to_8(r) << 16 | widen_5_to_8(g) << 8 | widen_5_to_8(b);
}

uint32_t palette_expand(uint16_t word) { return expand_colour_word(word); }

void palette_refresh(void) {
    const uint16_t* ram = machine_state.palette_ram;
    if (palette_cache_valid && std::memcmp(palette_seen, ram, sizeof palette_seen) == 0) return;
    for (int i = 0; i < 1024; ++i) palette_cache[i] = expand_colour_word(ram[i]);
    std::memcpy(palette_seen, ram, sizeof palette_seen);
    palette_cache_valid = true;
}

// One PROM table read as a stack of inputs: which input shows over which.
// Returns the inputs top-most first in the high fields, or kNoOrder.
static uint32_t priority_chain(const uint8_t* mode, int k) {
    uint32_t chain = kNoOrder;
    unsigned s = 15;
    for (;;) {
        unsigned w = mode[s * 2 + k] & 3;
        unsigned c = 1u << w;
        unsigned e = 0;
        for (unsigned l = 0; l < 16; ++l) {
            unsigned t = s & l;
            if (t == 0) continue;
            unsigned p = mode[t * 2 + k];  // the whole byte: stray high bits make it disagree
            if (t & c) {
                if (p != w) e |= 1;  // w present but something else shows
            } else {
                e |= p == w ? 2 : 4;  // w absent, yet the PROM names it (2) or not (4)
            }
        }
        chain = ((chain << 4) | w) & 0xfffff;
        if ((e & 1) || (e & 6) == 6) return kNoOrder;
        if (e == 2) return chain;  // the inputs left never show
        // A PROM naming an input the set lacks would keep s unchanged and
        // repeat this step for ever; such a table gives no order.
        if (!(s & c)) return kNoOrder;
        s &= ~c;
        if (s == 0) return chain;
    }
}

uint32_t priority_order_from_prom(const uint8_t* mode_bytes) {
    uint32_t chain0 = priority_chain(mode_bytes, 0);
    uint32_t chain1 = priority_chain(mode_bytes, 1);
    // Both tables must agree on the layers; they differ only in where the two
    // sprite classes sit, which becomes slots 3 and 4.
    uint32_t result = kNoOrder;
    int n = 5;
    while (n > 0) {
        uint32_t x0 = chain0 & 15, x1 = chain1 & 15;
        if (x0 == 3 && x1 == 3) {
            result = (result << 8) | (kSlotPrioSprites << 4) | kSlotSprites;
            n -= 2;
            chain0 >>= 4;
            chain1 >>= 4;
        } else if (x0 == 3) {
            result = (result << 4) | kSlotSprites;
            n -= 1;
            chain0 >>= 4;
        } else if (x1 == 3) {
            result = (result << 4) | kSlotPrioSprites;
            n -= 1;
            chain1 >>= 4;
        } else if (x0 == x1) {
            result = (result << 4) | x0;
            n -= 1;
            chain0 >>= 4;
            chain1 >>= 4;
        } else {
            return kNoOrder;
        }
    }
    return result & 0xfffff;
}

void video_init(void) {
    for (int m = 0; m < 16; ++m) priority_orders[m] = priority_order_from_prom(rom_data.priority_prom + m * 32);
    std::memset(framebuffer, 0, sizeof framebuffer);
    std::fill(&sprite_bitmap[0][0], &sprite_bitmap[0][0] + 256 * 256, kSpriteEmpty);
}

uint32_t* video_framebuffer(void) { return &framebuffer[0][0]; }

// Pages of 256 x 256 pixels across (W) and down (H), per map shape.
static const uint8_t kPagesAcross[2][4] = {{16, 8, 4, 2}, {8, 4, 4, 2}};  // [8x8 mode][shape]
static const uint8_t kPagesDown[2][4] = {{2, 4, 8, 16}, {1, 2, 2, 4}};

// Shown when a layer has no graphics at all, so the modulo never divides by zero.
static const uint8_t kBlankTile[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                       15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                       15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                       15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

// Graphic numbers wrap modulo the layer's count; the board's counts are powers
// of two, where a mask does the same as the division.
static inline unsigned wrap_graphic(unsigned n, uint32_t count) {
    return (count & (count - 1)) == 0 ? n & (count - 1) : n % count;
}

// The colour indices of layer d along board line y. Whole 8-pixel cells are
// written from the cell holding the first pixel; the line starts at out + return value.
static int fetch_layer_line(int d, int y, uint16_t out[264]) {
    const uint16_t* regs = machine_state.video_regs;
    const uint16_t* map = machine_state.video_ram[d];
    unsigned scroll_x = regs[3 * d], scroll_y = regs[3 * d + 1], control = regs[3 * d + 2];
    unsigned small = (control >> 4) & 1, shape = control & 3;
    unsigned pages_across = kPagesAcross[small][shape];
    unsigned col_mask = pages_across * 256 - 1;
    unsigned row = (scroll_y + unsigned(y)) & (kPagesDown[small][shape] * 256 - 1);

    const uint8_t* gfx = rom_data.tile_gfx[d];
    uint32_t count = rom_data.tile_count[d];
    if (gfx == nullptr || count == 0) {
        gfx = kBlankTile;
        count = 1;
    }

    unsigned first_col = scroll_x & col_mask;
    int skip = int(first_col & 7);
    unsigned col = first_col - skip;
    for (int cell = 0; cell < 33; ++cell, col = (col + 8) & col_mask) {
        unsigned t, graphic;
        if (small) {
            unsigned word = ((row >> 8) * pages_across * 32 + (col >> 3)) * 32 + ((row >> 3) & 31);
            t = map[word & 0x1fff];
            graphic = wrap_graphic(t & 0xfff, count);
        } else {
            // Within a row of pages the map runs column by column, 16 tiles per column;
            // each 16 x 16 tile is four 8 x 8 graphics, top-left, bottom-left, top-right, bottom-right.
            unsigned word = ((row >> 8) * pages_across * 16 + (col >> 4)) * 16 + ((row >> 4) & 15);
            t = map[word & 0x1fff];
            unsigned quarter = ((row >> 3) & 1) + 2 * ((col >> 3) & 1);
            graphic = wrap_graphic(4 * (t & 0xfff) + quarter, count);
        }
        const uint8_t* src = gfx + graphic * 64 + (row & 7) * 8;
        uint16_t base = uint16_t(d * 256 + (t >> 12) * 16);
        uint16_t* dst = out + cell * 8;
        for (int k = 0; k < 8; ++k) dst[k] = uint16_t(base + src[k]);
    }
    return skip;
}

void video_render_line(int v) {
    if (unsigned(v) >= unsigned(kScreenHeight)) return;
    palette_refresh();

    const uint16_t* regs = machine_state.video_regs;
    uint32_t order = priority_orders[(regs[kRegLayerEnable] >> 8) & 15];
    if (order == kNoOrder) order = kFallbackOrder;
    unsigned bottom = (order >> 16) & 15;
    unsigned enabled = regs[kRegLayerEnable] | (1u << bottom);
    bool sprite_prio_mode = regs[kRegSpriteControl] & 0x100;
    int y = v + kFirstVisibleRow;

    alignas(32) uint16_t colour[256];
    alignas(32) uint8_t marker[256];
    alignas(32) uint16_t layer[264];
    std::memset(marker, 0, sizeof marker);
    uint8_t marker_value = 0;
    bool first = true;

    for (int shift = 16; shift >= 0; shift -= 4) {
        unsigned slot = (order >> shift) & 15;
        if (slot <= 2) {
            if (!((enabled >> slot) & 1)) continue;
            const uint16_t* px = layer + fetch_layer_line(int(slot), y, layer);
            // The bottom layer is opaque; above it pen 15 lets what is below show through.
            uint16_t opaque_all = first ? 0xffff : 0;
            for (int i = 0; i < 256; ++i) {
                uint16_t c = px[i];
                uint16_t opaque = uint16_t(-uint16_t((c & 15) != 15) | opaque_all);
                colour[i] = uint16_t((c & opaque) | (colour[i] & ~opaque));
                marker[i] = uint8_t(marker[i] | (marker_value & opaque));
            }
            first = false;
        } else if (slot == kSlotSprites || slot == kSlotPrioSprites) {
            if (first) std::memset(colour, 0, sizeof colour);
            // The marker records which sprite classes the layers drawn from here on cover.
            if (sprite_prio_mode)
                marker_value = uint8_t(marker_value | (1u << (slot - kSlotSprites)));
            else if (slot == kSlotSprites)
                marker_value = 3;
            first = false;
        }
    }
    if (first) std::memset(colour, 0, sizeof colour);

    if ((enabled >> kSlotSprites) & 1) {
        const uint16_t* row = sprite_bitmap[y];
        for (int i = 0; i < 256; ++i) {
            unsigned b = row[i];
            // A pixel with the priority bit is covered by marker bit 1, one without it by bit 0.
            unsigned covered_by = 1u + ((b >> 14) & 1);
            bool shows = (b & 15) != 15 && !(marker[i] & covered_by);
            colour[i] = shows ? uint16_t((b & 0x3fff) + kSpriteColourBase) : colour[i];
        }
    }

    uint32_t* out = framebuffer[v];
    for (int i = 0; i < 256; ++i) out[i] = palette_cache[colour[i] & 0x3ff];
}
