// Speed of the 68000 interpreter on its own: a C workload compiled for the
// 68000 (bench/workload) runs on a flat RAM bus of this file's own, in slices
// like the board's, and the result is emulated 68000 cycles per host second.
// Every pass of the workload posts a checksum, which is checked against the
// same C compiled for the host, so a fast but wrong interpreter shows.
//
//   bench_interp [EMULATED_CYCLES] [SLICE] [WORKLOAD.BIN]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"

extern "C" uint32_t workload_pass(uint32_t seed);

namespace {

constexpr uint32_t kMailbox = 0xf00000;  // each pass's checksum
constexpr uint32_t kFault = 0xf00004;    // the PC of an unexpected exception

uint8_t ram[1 << 24];
std::vector<uint32_t> checksums;
uint32_t fault_pc;
bool faulted;

}  // namespace

uint32_t bus_read8(uint32_t a) { return ram[a]; }
uint32_t bus_read16(uint32_t a) { return uint32_t(ram[a]) << 8 | ram[(a + 1) & 0xffffff]; }
uint32_t bus_read32(uint32_t a) { return bus_read16(a) << 16 | bus_read16((a + 2) & 0xffffff); }
void bus_write8(uint32_t a, uint32_t v) { ram[a] = uint8_t(v); }
void bus_write16(uint32_t a, uint32_t v) {
    ram[a] = uint8_t(v >> 8);
    ram[(a + 1) & 0xffffff] = uint8_t(v);
}
void bus_write32(uint32_t a, uint32_t v) {
    if (a == kMailbox) checksums.push_back(v);
    if (a == kFault) {
        faulted = true;
        fault_pc = v;
    }
    bus_write16(a, v >> 16);
    bus_write16((a + 2) & 0xffffff, v & 0xffff);
}
int irq_acknowledge(int) { return -1; }

int main(int argc, char** argv) {
    const long long budget = argc > 1 ? std::atoll(argv[1]) : 3000000000LL;
    const int slice = argc > 2 ? std::atoi(argv[2]) : 768;
    const char* path = argc > 3 ? argv[3] : SKV_WORKLOAD_BIN;
    if (budget <= 0 || slice <= 0) {
        std::fprintf(stderr, "usage: bench_interp [EMULATED_CYCLES] [SLICE] [WORKLOAD.BIN]\n");
        return 2;
    }

    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "cannot open the workload %s\n", path);
        return 1;
    }
    const size_t size = std::fread(ram, 1, 1 << 20, f);
    std::fclose(f);
    if (size < 8) {
        std::fprintf(stderr, "the workload %s is too short\n", path);
        return 1;
    }

    cpu_init();
    cpu_set_model(1);
    cpu_reset();

    long long done = 0;
    const auto start = std::chrono::steady_clock::now();
    while (done < budget && !faulted) done += cpu_run(nullptr, slice, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (faulted) {
        std::printf("the workload took an exception at pc %06x after %lld cycles\n", fault_pc, done);
        return 1;
    }
    size_t wrong = 0;
    for (size_t i = 0; i < checksums.size(); ++i)
        if (checksums[i] != workload_pass(uint32_t(i + 1))) ++wrong;
    std::printf("workload: %zu passes, %zu checksums wrong\n", checksums.size(), wrong);
    std::printf("%lld emulated cycles in %.3f s (slices of %d): %.1f million 68000 cycles per host second "
                "(%.0fx a 12 MHz 68000)\n",
                done, seconds, slice, done / seconds / 1e6, done / seconds / 12e6);
    return checksums.empty() || wrong ? 1 : 0;
}
