// The sound chips as the bus and the scheduler see them.
#pragma once

#include <cstdint>

// ADPCM sample chips (two, four voices each).
void adpcm_reset(int chip);
void adpcm_write(int chip, unsigned data);
void adpcm_render(int chip, float* out, int n);

// YM2151 glue.
void ym_create(void);
void ym_reset(void);
void ym_write(unsigned port, unsigned data);
unsigned ym_read_status(void);
void ym_step_line(int clocks, float* left, float* right, int* count);
int ym_save_state(uint8_t* dst, int max);
int ym_restore_state(const uint8_t* src, int len);
// 1 when the blob would restore cleanly (tried on a scratch chip); the live chip is untouched.
int ym_validate_state(const uint8_t* src, int len);
