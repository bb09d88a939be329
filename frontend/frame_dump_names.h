// Which frames of a headless run leave a bitmap, and the bitmaps' names: the
// run writes them, and the output guard knows them before the run starts.
#pragma once

#include <cstddef>

// Frame index n (from 0) of a run of `frames` leaves a bitmap: every 60th and the last.
inline bool frame_dump_due(int n, int frames) { return n % 60 == 59 || n == frames - 1; }
// The bitmap's name for a frame number (frames run so far), "frame_%05d.bmp".
int frame_dump_name(char* buf, size_t size, int number);
// The frame number of a bitmap's name as a run of `frames` writes it, or 0
// when the run writes no bitmap of that name.
int due_bitmap_number(const char* name, int frames);
