// The board's one interface to the front end.
#pragma once

#include <cstdint>

struct AudioFrame {
    int16_t left;
    int16_t right;
};

int board_load_roms(const char* path);
void board_reset(void);
void board_run_frame(void);
uint32_t* board_framebuffer(void);
int board_render_audio(AudioFrame* out, int max_frames, int host_rate);
int board_save_state(const char* path);
int board_load_state(const char* path);
// Why the last board_save_state or board_load_state that failed did so: a
// short text to follow "could not save the state to <path>: ".
const char* board_state_error(void);
