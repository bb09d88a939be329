// Temporary: weak defaults for the sprite-layer copy the save-state self-test
// uses, until the video unit provides it. An empty layer copies nothing.
#include <cstddef>

#include "board/video.h"

#define SKV_WEAK __attribute__((weak))

SKV_WEAK size_t video_sprite_layer_size(void) { return 0; }
SKV_WEAK void video_snapshot_sprite_layer(void*) {}
SKV_WEAK void video_restore_sprite_layer(const void*) {}
