// Ctrl-C, SIGTERM or SIGHUP during a headless run or the self-test: the run
// stops after the frame in progress, finishes its files as a run of that many
// frames would, and only then ends by the signal that stopped it, so shells,
// `timeout` and scripts see what they expect (130, 143, 129). A second signal
// ends it at once, for a finish that hangs (a pipe nobody reads).
#pragma once

#include <csignal>

// The signal that asked the run to stop, or 0.
extern volatile sig_atomic_t stop_signal;

// A signal ignored when the program started stays ignored: nohup ignores
// SIGHUP so that a run outlives its terminal, and a script's background job
// ignores SIGINT.
void catch_stop_signals(void);
inline bool stop_requested(void) { return stop_signal != 0; }
// Ends the program by the signal that stopped the run, if one did.
void end_by_stop_signal(void);
