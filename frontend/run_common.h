// What the windowed run, the headless run and the self-test do alike.
#pragma once

#include "frontend/options.h"

// Resets the board and keeps the DIP bytes the user gave: they are stored
// before and after, since a reset turns a 0 into the bank's default.
void reset_board_keeping_dips(const RunOptions& opts);

// One line on standard error naming the harness options (--hash, --dump,
// --trace, --script) that a run other than the headless one ignores.
void announce_ignored_options(const RunOptions& opts, const char* run);
