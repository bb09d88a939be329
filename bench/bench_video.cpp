// Cost of the video unit: one composed line, a whole picture, and a frame of 1,024 sprites.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/video.h"
#include "board/video_internal.h"

namespace {

uint32_t rng_state = 12345;
uint32_t next_random() {
    rng_state = rng_state * 1664525u + 1013904223u;
    return rng_state >> 8;
}

std::vector<uint8_t> tiles[3];
std::vector<uint8_t> sprites;

// Busy but plausible: all three layers enabled and mostly opaque, sprites
// between the layers, every sprite entry in use and on screen.
void build_scene() {
    const uint32_t counts[3] = {16384, 16384, 4096};
    for (int d = 0; d < 3; ++d) {
        tiles[d].resize(size_t(counts[d]) * 64);
        for (auto& p : tiles[d]) p = uint8_t(next_random() % 17 > 14 ? 15 : next_random() % 15);
        rom_data.tile_gfx[d] = tiles[d].data();
        rom_data.tile_count[d] = counts[d];
    }
    sprites.resize(8192 * 256);
    for (auto& p : sprites) p = uint8_t(next_random() % 4 == 0 ? 15 : next_random() % 15);
    rom_data.sprite_gfx = sprites.data();
    rom_data.sprite_count = 8192;
    for (int m = 0; m < 16; ++m)
        for (int s = 1; s < 16; ++s)
            for (int k = 0; k < 2; ++k) {
                int top = 0;
                for (int i = 0; i < 4; ++i)
                    if (s & (1 << i)) top = i;
                rom_data.priority_prom[m * 32 + s * 2 + k] = uint8_t(top);
            }
    rom_data.priority_prom[1 * 32 + 15 * 2 + 0] = 2;  // mode 1 has no order: the fallback, sprites between layers

    std::memset(&machine_state, 0, sizeof machine_state);
    for (int i = 0; i < 1024; ++i) machine_state.palette_ram[i] = uint16_t(next_random());
    for (int d = 0; d < 3; ++d)
        for (auto& w : machine_state.video_ram[d]) w = uint16_t(next_random());
    uint16_t* regs = machine_state.video_regs;
    regs[0] = 13, regs[1] = 250, regs[2] = 0x01;
    regs[3] = 700, regs[4] = 3, regs[5] = 0x12;
    regs[6] = 5, regs[7] = 900, regs[8] = 0x03;
    regs[9] = 0x011f;
    regs[10] = 0x100;

    uint16_t* templates = machine_state.work_ram + 0x4000;
    for (int n = 0; n < 128; ++n) {
        uint16_t* t = templates + n * 8 + 4;
        t[0] = uint16_t((n & 3) << 6 | (n % 16));  // flip bits pick list n % 4
        t[1] = t[2] = 0;
        t[3] = uint16_t(next_random() % 4096);
    }
    for (int j = 0; j < 4; ++j)
        for (int e = 0; e < 256; ++e) {
            uint16_t* w = machine_state.sprite_ram + j * 1024 + e * 4;
            w[0] = uint16_t((next_random() % 32) * 4 + j);
            w[1] = uint16_t(next_random() % 241);
            w[2] = uint16_t(16 + next_random() % 209);
            w[3] = uint16_t(next_random() % 4096);
        }
    video_init();
    video_vblank_latch();
    video_vblank_latch();
    video_draw_sprites();
}

void BM_ComposeLine(benchmark::State& state) {
    build_scene();
    int v = 0;
    for (auto _ : state) {
        video_render_line(v);
        v = v == 223 ? 0 : v + 1;
    }
    benchmark::DoNotOptimize(video_framebuffer()[0]);
}
BENCHMARK(BM_ComposeLine);

// The worst case: palette RAM written between every two lines.
void BM_ComposeLinePaletteWritten(benchmark::State& state) {
    build_scene();
    int v = 0;
    for (auto _ : state) {
        machine_state.palette_ram[v * 4] ^= 0x0010;
        video_render_line(v);
        v = v == 223 ? 0 : v + 1;
    }
}
BENCHMARK(BM_ComposeLinePaletteWritten);

void BM_DrawSprites1024(benchmark::State& state) {
    build_scene();
    machine_state.video_regs[kRegSpriteControl] = uint16_t(state.range(0));
    for (auto _ : state) video_draw_sprites();
    benchmark::DoNotOptimize(sprite_bitmap[100][100]);
}
BENCHMARK(BM_DrawSprites1024)->Arg(0x100)->Arg(0x118);  // plain clear, trail mode

// One frame's whole video work: sprites at line 16, then 224 lines.
void BM_VideoFrame(benchmark::State& state) {
    build_scene();
    for (auto _ : state) {
        video_draw_sprites();
        for (int v = 0; v < 224; ++v) video_render_line(v);
    }
}
BENCHMARK(BM_VideoFrame);

}  // namespace

BENCHMARK_MAIN();
