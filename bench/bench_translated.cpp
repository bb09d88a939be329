// Interpreted against translated, side by side in one run, on the test ROM
// set's busy workload: the same frames from the same reset, once with
// --interp's settings and once with the pages linked into this program.
//
//   bench_translated [FRAMES] [ROMSET]
//
// Time inside cpu_run is measured by wrapping it (see the link options), so
// the figure is emulated 68000 cycles per host second of processor work; the
// whole frame rate, video and sound included, is printed beside it.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "board/machine_state.h"
#include "cpu/cpu.h"
#include "translated/pages.h"

namespace {
using Clock = std::chrono::steady_clock;
double cpu_seconds;
long long cpu_cycles;
}  // namespace

extern "C" int __real__Z7cpu_runPK9PageTableii(const PageTable* pages, int cycles, int cpu_index);
extern "C" int __wrap__Z7cpu_runPK9PageTableii(const PageTable* pages, int cycles, int cpu_index) {
    const auto start = Clock::now();
    const int used = __real__Z7cpu_runPK9PageTableii(pages, cycles, cpu_index);
    cpu_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    cpu_cycles += used;
    return used;
}

struct Result {
    double mcycles_per_s, fps;
};

static Result run(int recompiled, int frames) {
    use_recompiled = recompiled;
    board_reset();
    for (int i = 0; i < 60; ++i) board_run_frame();  // past start-up
    cpu_seconds = 0;
    cpu_cycles = 0;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) board_run_frame();
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    return {cpu_cycles / cpu_seconds / 1e6, frames / total};
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const char* romset = argc > 2 ? argv[2] : SKV_TESTROM_ZIP;
    if (!board_load_roms(romset)) return 1;
    if (!translated_pages_available) {
        std::fprintf(stderr, "this program carries no translated pages\n");
        return 1;
    }
    // Alternate the two so that a noisy machine affects both alike.
    Result interp{0, 0}, pages{0, 0};
    for (int round = 0; round < 3; ++round) {
        const Result a = run(0, frames), b = run(1, frames);
        interp.mcycles_per_s += a.mcycles_per_s / 3;
        interp.fps += a.fps / 3;
        pages.mcycles_per_s += b.mcycles_per_s / 3;
        pages.fps += b.fps / 3;
    }
    std::printf("%d frames x 3, both processors:\n", frames);
    std::printf("  interpreted: %8.1f million emulated cycles per second in cpu_run, %7.1f frames/s\n",
                interp.mcycles_per_s, interp.fps);
    std::printf("  translated:  %8.1f million emulated cycles per second in cpu_run, %7.1f frames/s\n",
                pages.mcycles_per_s, pages.fps);
    std::printf("  translated / interpreted: %.2fx processor work, %.2fx whole frames\n",
                pages.mcycles_per_s / interp.mcycles_per_s, pages.fps / interp.fps);
    return 0;
}
