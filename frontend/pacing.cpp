/*
 * pacer_init derives the period and a quarter-second resync window from the counter's frequency.
 * Each pace_frame call then advances pacing_mark to the deadline, or to the present when the frame
 * is later than that window.
 */
#include "frontend/pacing.h"

#include "board/machine_state.h"

void pacer_init(FramePacer* pacer, uint64_t frequency, uint64_t now) {
    pacer->frequency = frequency;
    pacer->frame_period = uint64_t(double(frequency) / kFrameRate);
    pacer->pacing_mark = now;
    pacer->resync_limit = frequency / 4;
}

void pace_frame(FramePacer* pacer, uint64_t (*counter)(void), void (*delay_ms)(uint32_t)) {
    uint64_t deadline = pacer->pacing_mark + pacer->frame_period;
    uint64_t now = counter();
    pacer->pacing_mark = now;
    if (now < deadline) {
        uint64_t ms = (deadline - now) * 1000 / pacer->frequency;
        // The sleep stops one millisecond short of the deadline and the spin covers the rest,
        // since a sleep may overshoot.
        if (ms > 1) delay_ms(uint32_t(ms - 1));
        while (counter() < deadline) {
        }
        pacer->pacing_mark = deadline;
    } else if (now - deadline <= pacer->resync_limit) {
        pacer->pacing_mark = deadline;
    }
}
