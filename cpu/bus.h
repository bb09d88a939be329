// The core's only way out: six bus functions and the interrupt acknowledge.
// The board defines them for the two 68000s; tests define them over flat RAM.
// Addresses arrive already limited by the processor's bus_mask, odd ones included.
#pragma once

#include <cstdint>

uint32_t bus_read8(uint32_t a);
uint32_t bus_read16(uint32_t a);
uint32_t bus_read32(uint32_t a);
void bus_write8(uint32_t a, uint32_t v);
void bus_write16(uint32_t a, uint32_t v);
void bus_write32(uint32_t a, uint32_t v);

// Answers -1 for the autovector, -2 for spurious, 0..255 for a vector number;
// anything else means no interrupt after all.
int irq_acknowledge(int level);
