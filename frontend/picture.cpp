/*
 * rotate_frame makes the upright picture. letterbox scales any texture by the smaller of the width
 * and height ratios, so one side fills the output and the other is centred.
 */
#include "frontend/picture.h"

#include <algorithm>

#include "board/machine_state.h"

void rotate_frame(const uint32_t* fb, uint32_t* out) {
    for (int y = 0; y < kRotatedHeight; ++y) {
        uint32_t* row = out + y * kRotatedWidth;
        for (int x = 0; x < kRotatedWidth; ++x)
            row[x] = fb[(kScreenHeight - 1 - x) * kScreenWidth + y];
    }
}

Letterbox letterbox(int out_w, int out_h, int tex_w, int tex_h) {
    double s = std::min(double(out_w) / tex_w, double(out_h) / tex_h);
    int w = int(tex_w * s);
    int h = int(tex_h * s);
    return Letterbox{(out_w - w) / 2, (out_h - h) / 2, w, h};
}
