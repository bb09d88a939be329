// A register script for the YM2151 and what the real chip did with it: the
// writes, the decoded DAC words of both outputs and the status byte of every
// sample; and what our chip does with the same script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/ym2151/opm.h"

namespace ymref {

struct RegisterWrite {
    uint32_t sample;  // written before this sample is generated
    uint8_t reg;
    uint8_t value;
};

struct ReferenceCase {
    std::string name;
    std::vector<RegisterWrite> writes;
    uint32_t samples = 0;
    std::vector<int16_t> out;     // L, R interleaved, `samples` frames; empty when not at hand
    std::vector<uint8_t> status;  // one byte per sample; likewise
};

// Reads a script (NAME.writes, plain or gzipped) into c's writes and
// samples, and its text into text; on failure returns false with a one-line
// reason in error.
bool load_script(const std::string& path, ReferenceCase& c, std::string& text, std::string& error);

// Reads BASE.out.gz and BASE.status.gz, c.samples long, into c; on failure
// returns false with a one-line reason in error.
bool load_output(const std::string& base, ReferenceCase& c, std::string& error);

// The case names of a folder's index.tsv, in its order (the .writes files
// when there is no index).
std::vector<std::string> list_cases(const std::string& folder);

// What our chip does with the same script: it starts from reset, each write
// goes in before its sample, and the timers are counted down 64 clocks a
// sample as the board counts them. Status is read after each sample.
struct ChipRun {
    std::vector<int32_t> out;  // L, R interleaved
    std::vector<uint8_t> status;
};

// Our chip's inner state after one sample: what the reference's traces
// record (envelope level and state, phase, the LFO latches).
struct ChipSnapshot {
    uint16_t level[opm::kOperators];
    uint8_t eg_state[opm::kOperators];
    uint32_t phase[opm::kOperators];
    uint8_t am, pm;
    uint8_t timers[5];  // as a record of NAME.timers.gz
};
// With states, also records a snapshot after every sample.
ChipRun run_chip(const ReferenceCase& c, std::vector<ChipSnapshot>* states = nullptr);

// The reference's trace of a case (NAME.trace.gz, 194 bytes a sample), or
// false when the case has none.
bool load_trace(const std::string& folder, const std::string& name, std::vector<uint8_t>& trace);

// The reference's timer record of a case (NAME.timers.gz, 5 bytes a
// sample), or false when the case has none.
bool load_timers(const std::string& folder, const std::string& name, std::vector<uint8_t>& timers);

// Where our inner state first departs from the trace, each slot's values
// compared at the one offset at which its unit's update shows in the trace;
// empty when nothing departs.
std::string first_trace_departure(const std::vector<uint8_t>& trace, const std::vector<ChipSnapshot>& ours);

// Where our timers first depart from the reference's timer record, sample
// for sample; empty when nothing departs.
std::string first_timers_departure(const std::vector<uint8_t>& timers, const std::vector<ChipSnapshot>& ours);

// Prints one slot's trace beside ours (level, state, phase advance, LFO
// latches) for samples [from, from + count).
void print_trace(FILE* f, const std::vector<uint8_t>& trace, const std::vector<ChipSnapshot>& ours, int slot,
                 size_t from, size_t count);

}  // namespace ymref
