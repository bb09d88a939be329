// A host for the YM2151 alone that counts the chip's timers down by whole
// samples, as the board counts them by whole lines.
#pragma once

#include <cstdint>

#include "board/ym2151/opm.h"

namespace opm_test {

class CountingInterface : public opm::OpmInterface {
public:
    void on_timer_request(int timer, int32_t duration) override { countdown[timer] = duration; }

    // Counts both timers down; an expiry tells the chip, whose re-arm takes
    // the overshoot as the board's countdown does.
    void count(int clocks) {
        for (int t = 0; t < 2; ++t) {
            if (countdown[t] < 0) continue;
            countdown[t] -= clocks;
            while (countdown[t] <= 0) {
                const int32_t over = countdown[t];
                countdown[t] = -1;
                engine->timer_elapsed(t);
                if (countdown[t] <= 0) break;
                countdown[t] += over;
            }
        }
    }

    int32_t countdown[2] = {-1, -1};
};

}  // namespace opm_test
