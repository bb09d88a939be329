// The ADPCM chips' shared decoding table, for the board's tests. The chips'
// operations are in board/sound_chips.h.
#pragma once

#include <cstdint>

constexpr int kAdpcmSteps = 49;
extern int32_t adpcm_diff_table[kAdpcmSteps][16];
extern int32_t adpcm_table_built;
