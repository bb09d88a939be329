#include "departures.h"

// Families add their rules here as they land; each rule is commented with the
// reason the interpreter departs from the chip.
void apply_departures(const std::string& family, uint16_t opcode, const CaseState& initial,
                      uint8_t (*read_initial)(uint32_t), Expectation& e) {
    (void)family;
    (void)opcode;
    (void)initial;
    (void)read_initial;
    (void)e;
}
