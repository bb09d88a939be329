// Shared set-up for tests of the processor core on the flat bus.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "tests/support/flat_bus.h"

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

    uint32_t sr() { return cpu_get_sr(); }
    void set_sr(uint32_t v) { cpu_set_sr(v); }
};
