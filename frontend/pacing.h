// Frame pacing at the board's rate on the performance counter: sleep until
// about a millisecond before the deadline, then spin. Late frames catch up
// by shorter waits, unless they are more than a quarter second late, when
// the schedule restarts from the present instead of running frames back to back.
#pragma once

#include <cstdint>

struct FramePacer {
    uint64_t frequency;     // counter ticks per second
    uint64_t frame_period;  // ticks per board frame
    uint64_t pacing_mark;   // the next deadline is measured from here
    uint64_t resync_limit;  // a quarter second of ticks
};

void pacer_init(FramePacer* pacer, uint64_t frequency, uint64_t now);

// Waits for the next frame's deadline through the given clock and sleep.
void pace_frame(FramePacer* pacer, uint64_t (*counter)(void), void (*delay_ms)(uint32_t));
