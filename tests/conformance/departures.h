// Where the interpreter's rules and the real chip disagree on purpose.
#pragma once

#include <cstdint>
#include <string>

struct CaseState {
    uint32_t d[8], a[7], usp, ssp, sr, pc;
};

// What the comparison should expect instead of the chip's final state, and
// which RAM bytes to leave out. `expected` starts as the chip's final state.
struct Expectation {
    CaseState expected;
    uint16_t sr_ignore = 0;  // status-register bits not compared
    // A byte address whose expected value is replaced (for example the stacked
    // status register of an exception frame the interpreter builds with other flags).
    struct ByteFix {
        uint32_t addr;
        uint8_t value;
        bool ignore;
    };
    ByteFix fixes[4]{};
    int fix_count = 0;
    void fix_byte(uint32_t addr, uint8_t value) { fixes[fix_count++] = {addr, value, false}; }
    void ignore_byte(uint32_t addr) { fixes[fix_count++] = {addr, 0, true}; }
};

// `family` is the file name without ".json.gz" (e.g. "DIVS", "ADD.w").
// `read_initial` reads a byte of the case's initial memory.
void apply_departures(const std::string& family, uint16_t opcode, const CaseState& initial,
                      uint8_t (*read_initial)(uint32_t), Expectation& e);
