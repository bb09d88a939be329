// Shared set-up for tests of the processor core on the flat bus.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "tests/support/flat_bus.h"

// Bus accesses as "w32 @4ffc = 12" in test failures.
inline void PrintTo(const BusAccess& b, std::ostream* os) {
    *os << b.kind << b.width << " @" << std::hex << b.addr << " = " << b.value << std::dec;
}

// A 68000 in supervisor mode, mask 7, flags clear, SSP 0x8000, USP 0x4000,
// vectors pointing at 0x100 + 4 * vector, program at 0x1000.
class CpuFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kProgram = 0x1000;

    void SetUp() override {
        flat_bus::clear();
        cpu_init();
        std::memset(&cpu, 0, offsetof(CpuState, base_cycles_ptr));
        cpu_set_model(1);
        for (uint32_t v = 2; v < 64; ++v) flat_bus::poke32(v * 4, 0x100 + 4 * v);
        cpu.s_word = 4;
        cpu.irq_mask = 0x700;
        cpu.z_word = 1;
        cpu.addr_regs[7] = 0x8000;
        cpu.stack_bank[0] = 0x4000;
        cpu.pc = kProgram;
        flat_bus::log.clear();
    }

    // Loads the words at the program address and points pc at them.
    void program(const std::vector<uint16_t>& words, uint32_t at = kProgram) {
        flat_bus::load_words(at, words);
        cpu.pc = at;
        flat_bus::log.clear();
    }

    // Runs exactly one instruction (a budget of 1) and returns its cycles.
    int step() { return cpu_run(nullptr, 1, 0); }

    // Runs one instruction and returns the bus accesses it made after its opcode fetch.
    std::vector<BusAccess> step_accesses() {
        flat_bus::log.clear();
        step();
        std::vector<BusAccess> out(flat_bus::log.begin(), flat_bus::log.end());
        if (!out.empty()) out.erase(out.begin());  // the opcode fetch
        return out;
    }

    // One instruction at the program address: its bus traffic after the
    // opcode fetch, and pc past all of its words.
    struct BusCase {
        const char* what;
        std::vector<uint16_t> words;
        std::vector<BusAccess> bus;
    };
    void expect_bus(const BusCase& c) {
        program(c.words);
        EXPECT_EQ(step_accesses(), c.bus) << c.what;
        EXPECT_EQ(cpu.pc, kProgram + 2 * c.words.size()) << c.what;
    }

    // A one-instruction program run with A<reg> = 0x2000 (and an extension
    // word of 1): the row that serves the word and where A<reg> ends.
    struct StepCase {
        const char* what;
        uint16_t opcode;
        OpHandler handler;
        unsigned reg;
        uint32_t reg_after;
    };
    void expect_step(const StepCase& c) {
        EXPECT_EQ(opcode_dispatch[c.opcode], c.handler) << c.what;
        cpu.addr_regs[c.reg] = 0x2000;
        program({c.opcode, 0x0001});
        step();
        EXPECT_EQ(cpu.addr_regs[c.reg], c.reg_after) << c.what;
    }

    uint32_t sr() { return cpu_get_sr(); }
    void set_sr(uint32_t v) { cpu_set_sr(v); }
};
