// The video unit: three tile layers, palette, priority compositor and the sprite layer.
#pragma once

#include <cstddef>
#include <cstdint>

void video_init(void);
uint32_t* video_framebuffer(void);
void video_render_line(int v);
void video_draw_sprites(void);
void video_vblank_latch(void);

// The sprite layer is not part of a save state; the save-state self-test keeps
// a copy across its load so that both of its runs start from the same layer.
size_t video_sprite_layer_size(void);
void video_snapshot_sprite_layer(void* dst);
void video_restore_sprite_layer(const void* src);
