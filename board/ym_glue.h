// The YM2151 glue's inner pieces, for the board's tests: the interface object
// the chip calls back through, the two objects, and the timer countdown.
#pragma once

#include "board/ym2151/opm.h"

class iface : public opm::OpmInterface {
public:
    ~iface() override {}
    void on_timer_request(int timer, int32_t duration) override;
    void on_irq_change(bool asserted) override;

    bool irq_asserted = false;  // the line as the chip last reported it
};

extern opm::OpmChip* ym_chip;
extern iface* ym_iface;

// Counts both timers down by clocks; elapsed(t) tells the chip (which may
// re-arm through on_timer_request). ym_step_line passes the chip's own.
void ym_count_timers(int clocks, void (*elapsed)(int timer));
