// The board's picture as the cabinet's monitor shows it: turned a quarter turn
// clockwise, fitted into the window without changing its shape.
#pragma once

#include <cstdint>

constexpr int kRotatedWidth = 224;   // the board's 224 rows become the columns
constexpr int kRotatedHeight = 256;

// out[y][x] = fb[223 - x][y]: out is 256 rows of 224 pixels.
void rotate_frame(const uint32_t* fb, uint32_t* out);

struct Letterbox {
    int x, y, w, h;
};

// The largest rectangle of the texture's shape that fits an output of
// out_w x out_h, centred.
Letterbox letterbox(int out_w, int out_h, int tex_w, int tex_h);
