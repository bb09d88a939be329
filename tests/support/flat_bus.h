// A flat 16 MB memory behind the core's bus functions, with a log of every
// access, for tests of the processor core on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BusAccess {
    char kind;     // 'r' or 'w'
    int width;     // 8, 16 or 32
    uint32_t addr;
    uint32_t value;
    bool operator==(const BusAccess&) const = default;
};

namespace flat_bus {
extern uint8_t memory[1 << 24];
extern std::vector<BusAccess> log;
extern bool logging;
extern std::vector<int> acknowledged;  // levels passed to irq_acknowledge
extern int acknowledge_answer;         // what irq_acknowledge returns (default -1)

void clear();  // memory, log and acknowledge record
void poke8(uint32_t a, uint8_t v);
void poke16(uint32_t a, uint16_t v);
void poke32(uint32_t a, uint32_t v);
uint8_t peek8(uint32_t a);
uint16_t peek16(uint32_t a);
uint32_t peek32(uint32_t a);
// Writes words at a, big-endian, as a program image.
void load_words(uint32_t a, const std::vector<uint16_t>& words);
}  // namespace flat_bus
