// The two 68000 memory maps behind the core's bus functions (cpu/bus.h).
// bus_cpu (board/machine_state.h) selects the map: 0 main, 1 sound.
#pragma once

#include <cstdint>

#include "cpu/bus.h"

// The one write path: a RAM word or register becomes (data & lanes) | (old & ~lanes).
// lanes is 0xffff for a word, 0xff00 for an even byte, 0x00ff for an odd byte.
void bus_write16_masked(uint32_t a, uint32_t data, uint32_t lanes);
