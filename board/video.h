// The video unit: three tile layers, palette, priority compositor and the sprite layer.
#pragma once

#include <cstdint>

void video_init(void);
uint32_t* video_framebuffer(void);
void video_render_line(int v);
void video_draw_sprites(void);
void video_vblank_latch(void);
