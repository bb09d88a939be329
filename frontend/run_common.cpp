#include "frontend/run_common.h"

#include <cstdio>

#include "board/board.h"
#include "board/machine_state.h"

static void store_dip_switches(const RunOptions& opts) {
    machine_state.dsw1 = opts.dsw1_value;
    machine_state.dsw2 = opts.dsw2_value;
}

void reset_board_keeping_dips(const RunOptions& opts) {
    store_dip_switches(opts);
    board_reset();
    store_dip_switches(opts);
}

// The harness's outputs and its script mean nothing to the other runs; saying
// so once spares the user a search for files that never come, or for inputs
// that never arrive.
void announce_ignored_options(const RunOptions& opts, const char* run) {
    const char* given[4];
    int count = 0;
    if (opts.hash_path) given[count++] = "--hash";
    if (opts.dump_dir) given[count++] = "--dump";
    if (opts.trace_pcs) given[count++] = "--trace";
    if (opts.script_path) given[count++] = "--script";
    if (count == 0) return;
    for (int i = 0; i < count; ++i) fprintf(stderr, "%s%s", i == 0 ? "" : (i + 1 == count ? " and " : ", "), given[i]);
    fprintf(stderr, " only appl%s to a headless run (--headless N); %s ignores %s\n", count == 1 ? "ies" : "y", run,
            count == 1 ? "it" : "them");
}
