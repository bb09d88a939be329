/*
 * The core's bus functions read and write one 16 MB byte array, high byte first. Each access is
 * added to log while logging is set. irq_acknowledge records each level it is asked for and
 * returns acknowledge_answer. clear returns all of this to its starting state between tests.
 */
#include "tests/support/flat_bus.h"

#include <cstring>

#include "cpu/bus.h"

namespace flat_bus {
uint8_t memory[1 << 24];
std::vector<BusAccess> log;
bool logging = true;
std::vector<int> acknowledged;
int acknowledge_answer = -1;

void clear() {
    std::memset(memory, 0, sizeof memory);
    log.clear();
    acknowledged.clear();
    acknowledge_answer = -1;
    logging = true;
}
// The 24-bit mask wraps any address into the array: 0x1000010 lands on 0x000010, and a word at
// 0xffffff takes its low byte from 0x000000.
void poke8(uint32_t a, uint8_t v) { memory[a & 0xffffff] = v; }
void poke16(uint32_t a, uint16_t v) {
    poke8(a, uint8_t(v >> 8));
    poke8(a + 1, uint8_t(v));
}
void poke32(uint32_t a, uint32_t v) {
    poke16(a, uint16_t(v >> 16));
    poke16(a + 2, uint16_t(v));
}
// The peek and poke helpers never log, so setting memory up leaves the log empty.
uint8_t peek8(uint32_t a) { return memory[a & 0xffffff]; }
uint16_t peek16(uint32_t a) { return uint16_t(peek8(a) << 8 | peek8(a + 1)); }
uint32_t peek32(uint32_t a) { return uint32_t(peek16(a)) << 16 | peek16(a + 2); }
void load_words(uint32_t a, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
        poke16(a, w);
        a += 2;
    }
}
static void note(char kind, int width, uint32_t a, uint32_t v) {
    if (logging) log.push_back({kind, width, a, v});
}
}  // namespace flat_bus

using namespace flat_bus;

uint32_t bus_read8(uint32_t a) {
    uint32_t v = peek8(a);
    note('r', 8, a, v);
    return v;
}
uint32_t bus_read16(uint32_t a) {
    uint32_t v = peek16(a);
    note('r', 16, a, v);
    return v;
}
// A long read is logged as a single 32-bit entry, not as two word reads.
uint32_t bus_read32(uint32_t a) {
    uint32_t v = peek32(a);
    note('r', 32, a, v);
    return v;
}
void bus_write8(uint32_t a, uint32_t v) {
    // The logged value is cut to the access width before it is stored.
    note('w', 8, a, v & 0xff);
    poke8(a, uint8_t(v));
}
void bus_write16(uint32_t a, uint32_t v) {
    note('w', 16, a, v & 0xffff);
    poke16(a, uint16_t(v));
}
void bus_write32(uint32_t a, uint32_t v) {
    note('w', 32, a, v);
    poke32(a, v);
}
int irq_acknowledge(int level) {
    acknowledged.push_back(level);
    return acknowledge_answer;
}
