// Temporary: weak defaults for board units that are still being written, so
// that the board links while they land one by one. Each real definition
// replaces its weak default; this file goes once every unit exists.
#include <cstdint>

#include "board/board.h"
#include "board/sound_chips.h"
#include "board/video.h"

#define SKV_WEAK __attribute__((weak))

SKV_WEAK void adpcm_reset(int) {}
SKV_WEAK void adpcm_write(int, unsigned) {}
SKV_WEAK void adpcm_render(int, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
}
SKV_WEAK void ym_create(void) {}
SKV_WEAK void ym_reset(void) {}
SKV_WEAK void ym_write(unsigned, unsigned) {}
SKV_WEAK unsigned ym_read_status(void) { return 0; }
SKV_WEAK void ym_step_line(int, float*, float*, int* count) { *count = 0; }
SKV_WEAK int ym_save_state(uint8_t* dst, int max) {
    if (max < 1) return -1;
    dst[0] = 0;
    return 1;
}
SKV_WEAK int ym_restore_state(const uint8_t*, int) { return 0; }
SKV_WEAK int ym_validate_state(const uint8_t*, int len) { return len >= 1; }
SKV_WEAK void video_init(void) {}
static uint32_t pending_framebuffer[224 * 256];
SKV_WEAK uint32_t* video_framebuffer(void) { return pending_framebuffer; }
SKV_WEAK void video_render_line(int) {}
SKV_WEAK void video_draw_sprites(void) {}
SKV_WEAK void video_vblank_latch(void) {}
SKV_WEAK int board_render_audio(AudioFrame*, int, int) { return 0; }
SKV_WEAK int board_load_roms(const char*) { return 0; }
SKV_WEAK void board_reset(void) {}
SKV_WEAK void board_run_frame(void) {}
SKV_WEAK uint32_t* board_framebuffer(void) { return video_framebuffer(); }
SKV_WEAK int board_save_state(const char*) { return 0; }
SKV_WEAK int board_load_state(const char*) { return 0; }
