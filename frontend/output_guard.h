// Before a run writes anything, every file it is about to write is checked
// against what the run reads and against each other, so that no output ends
// up inside an input or another output.
#pragma once

#include "frontend/options.h"

// The files a run of these options writes: the debug trace, and for the
// self-test its state file, for a headless run the state hashes, the wave
// file and the two address lists of its mode (bitmaps are checked apart).
struct RunOutput {
    const char* what;  // as the messages name it
    const char* path;  // null when the run does not write it
};
constexpr int kMaxRunOutputs = 5;
int list_run_outputs(const RunOptions& opts, RunOutput* outputs);

// 1 when no output of the run lands on a file of the loaded ROM set, on the
// input script, on standard output or standard error (a terminal or another
// character device stores nothing, so it may be shared), or on another
// output. Otherwise one line per clash on standard error, naming both, and 0.
int run_outputs_are_safe(const RunOptions& opts);
