// What the tile compositor and the sprite rasteriser share inside the video unit.
#pragma once

#include <cstdint>

// Video register numbers (index into machine_state.video_regs).
constexpr int kRegLayerEnable = 9;    // bits 0-4 slot enables, bits 8-11 priority mode
constexpr int kRegSpriteControl = 10; // bits 0-3 trail threshold, bit 4 trail mode, bit 8 priority-bit mode
constexpr int kRegSpriteBank = 11;    // bit 0 sprite graphic bank
constexpr int kRegFlipScreen = 12;    // bit 0 flip screen (sprites only)

// Board line of visible line 0; the sprite layer and the tile maps are addressed by board line.
constexpr int kFirstVisibleRow = 16;

// Stacking-order slots.
constexpr uint32_t kSlotSprites = 3;        // sprite pixels without the priority bit
constexpr uint32_t kSlotPrioSprites = 4;    // sprite pixels with the priority bit
constexpr uint32_t kNoOrder = 0xfffff;      // the PROM gives no consistent order
constexpr uint32_t kFallbackOrder = 0x04132;

// Sprite layer words: pen 0-3, colour 4-7, priority bit 14, drawn this frame 15.
constexpr uint16_t kSpriteEmpty = 0x7fff;
constexpr uint16_t kSpritePrioBit = 0x4000;
constexpr uint16_t kSpriteDrawnBit = 0x8000;
constexpr uint16_t kSpriteColourBase = 0x300;

extern uint16_t sprite_bitmap[256][256];
extern uint32_t palette_cache[1024];
extern uint32_t priority_orders[16];

// One colour word to its 0xAARRGGBB pixel.
uint32_t palette_expand(uint16_t word);
// Brings palette_cache up to date with machine_state.palette_ram.
void palette_refresh(void);
// The stacking order of one priority mode from the PROM's 32 bytes of that mode.
uint32_t priority_order_from_prom(const uint8_t* mode_bytes);
