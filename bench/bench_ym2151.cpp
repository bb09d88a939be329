// Cost of the YM2151 per output sample: silent, all eight channels sounding
// with the LFO bending and swelling them, and a board frame's worth through
// the glue (278 lines, 973 samples).
#include <benchmark/benchmark.h>

#include <cstring>

#include "board/machine_state.h"
#include "board/sound_chips.h"
#include "board/ym2151/opm.h"

namespace {

// Eight channels on all eight algorithms, every operator keyed and audible,
// vibrato and tremolo from a triangle LFO, noise on channel 8.
template <class Write>
void eight_channels(Write w) {
    w(0x18, 0xc8);
    w(0x1b, 2);
    w(0x19, 0x40);
    w(0x19, 0x80 | 0x30);
    w(0x0f, 0x80 | 12);
    for (int ch = 0; ch < 8; ++ch) {
        w(0x20 + ch, 0xc0 | ((ch & 3) << 3) | ch);
        w(0x28 + ch, 0x30 + 5 * ch);
        w(0x30 + ch, ch << 4);
        w(0x38 + ch, 0x32);
        for (int op = 0; op < 4; ++op) {
            const int slot = ch + 8 * op;
            w(0x40 + slot, (op << 4) | (1 + op));
            w(0x60 + slot, 16 + 4 * op);
            w(0x80 + slot, 0x1f);
            w(0xa0 + slot, 0x80 | 2);
            w(0xc0 + slot, 1);
            w(0xe0 + slot, 0x25);
        }
        w(0x08, 0x78 | ch);
    }
}

void chip_samples(benchmark::State& state, bool busy) {
    opm::OpmInterface intf;
    opm::OpmChip chip(intf);
    chip.reset();
    if (busy) eight_channels([&](int r, int v) {
        chip.write(0, uint8_t(r));
        chip.write(1, uint8_t(v));
    });
    int32_t out[2 * 1024];
    chip.generate(out, 1024);  // past the attacks
    for (auto _ : state) {
        chip.generate(out, 1024);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.counters["ns_per_sample"] =
        benchmark::Counter(double(state.iterations()) * 1024, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChipIdle(benchmark::State& state) { chip_samples(state, false); }
void BM_ChipEightChannels(benchmark::State& state) { chip_samples(state, true); }

void BM_BoardFrame(benchmark::State& state) {
    std::memset(&machine_state, 0, sizeof machine_state);
    ym_create();
    ym_reset();
    eight_channels([](int r, int v) {
        ym_write(0, unsigned(r));
        ym_write(1, unsigned(v));
    });
    for (auto _ : state) {
        ym_frame_samples = 0;
        for (int line = 0; line < kLinesPerFrame; ++line) {
            int n = 0;
            ym_step_line(kYmClocksPerLine, ym_left + ym_frame_samples, ym_right + ym_frame_samples, &n);
            ym_frame_samples += n;
        }
        benchmark::DoNotOptimize(ym_left);
    }
    state.SetItemsProcessed(state.iterations() * 973);
    state.counters["ns_per_sample"] =
        benchmark::Counter(double(state.iterations()) * 973, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ChipIdle);
BENCHMARK(BM_ChipEightChannels);
BENCHMARK(BM_BoardFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // What the chip cost before it counted its own timers and ran its LFO a
    // bit at a time, measured side by side with this one on the
    // development machine (medians of eight alternating runs on one core).
    benchmark::AddCustomContext("before (ns per sample)", "idle 37, eight channels 301, board frame 310");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
