// Per-processor address bitmaps: addresses that fell back to the interpreter
// while pages were in use, and, when tracing, the interpreted addresses.
#pragma once

#include "cpu/cpu.h"

extern i32 pc_trace_enabled;
extern u8* trace_pc_bitmaps[2];
extern u8* missing_pc_bitmaps[2];
extern u32 missing_pc_counts[2];

// Allocates bitmaps[cpu_index] on first use and sets the address's bit; null
// when the bitmap could not be allocated (that recording is then off).
u8* pc_bitmap_mark(u8** bitmaps, int cpu_index, u32 address);
// Appends one "%06x" line per marked even address, ascending, as one piece:
// other processes appending to the same file meanwhile wait for all of it.
// 1 only when the file opened and every line and the close succeeded, else
// errno holds the first failure's reason.
int pc_bitmap_write(const u8* bitmap, const char* path);
