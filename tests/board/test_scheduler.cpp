// The frame scheduler on small programs assembled here: line events and
// interrupt levels, slice credits and carried balances, the sound reset line,
// sound-chip sample counts and the per-slice trace.
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "board/bus.h"
#include "board/video.h"
#include "board/video_internal.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "tests/support/board_fixture.h"

namespace {

// The reset vectors and the vectors of the three levels the main processor
// takes; the program goes on at 0x100 with the labels named here.
const std::string kMainVectors = R"(
    .org 0
    .long 0x1c4000
    .long start
    .org 0x64
    .long level1
    .long level2
    .org 0x70
    .long level4
    .org 0x100
)";

// Logs every interrupt level it takes, as bytes from 0x1c1000 on.
const std::string kLevelLogger = kMainVectors + R"(
start:
    lea 0x1c1000,%a5
    move.w #0x2000,%sr
idle:
    bra.s idle
level1:
    move.b #1,(%a5)+
    rte
level2:
    move.b #2,(%a5)+
    rte
level4:
    move.b #4,(%a5)+
    rte
)";

// Counts loop passes of 18 cycles (ADDQ.L 8 + BRA 10) with interrupts masked;
// the stack pointer names a RAM of the processor it runs on.
std::string cycle_counter(const char* stack) {
    return std::string(R"(
    .org 0
    .long )") + stack + R"(
    .long start
    .org 0x100
start:
    moveq #0,%d0
loop:
    addq.l #1,%d0
    bra.s loop
)";
}

// Writes a count that grows by 2 every 22 cycles into the colour of the
// bottom layer's pixels (palette 15, pen 15 of layer 0), so that each picture
// row shows how far the main processor had got when the row was composed; each
// level's handler counts its interrupts in a data register of its own (D1, D2,
// D4), so that the trace line of a slice shows which levels that slice took.
const std::string kRasterClock = kMainVectors + R"(
start:
    lea 0x0f81fe,%a0
    moveq #0,%d0
    moveq #0,%d1
    moveq #0,%d2
    moveq #0,%d4
    move.w #0x2000,%sr
loop:
    move.w %d0,(%a0)
    addq.w #2,%d0
    bra.s loop
level1:
    addq.b #1,%d1
    rte
level2:
    addq.b #1,%d2
    rte
level4:
    addq.b #1,%d4
    rte
)";

struct TraceLine {
    unsigned frame;
    int line, cpu;
    uint32_t pc;
    uint32_t regs[16];  // D0-D7, A0-A7
    int balance;
};

class SchedulerTest : public BoardFixture {
protected:
    void TearDown() override {
        if (debug_trace_file) std::fclose(debug_trace_file);
        debug_trace_file = nullptr;
    }
    // Runs frames with the trace on and returns its lines, checking their format.
    std::vector<TraceLine> traced_frames(int frames) {
        debug_trace_file = std::tmpfile();
        for (int i = 0; i < frames; ++i) board_run_frame();
        std::fflush(debug_trace_file);
        std::rewind(debug_trace_file);
        std::vector<TraceLine> out;
        static const std::regex format(
            R"(^(\d+) (\d+) ([01]) pc=([0-9a-f]{6}) sr=[0-9a-f]{4}( [0-9a-f]{8}){16} b=(-?\d+)$)");
        char buf[512];
        while (std::fgets(buf, sizeof buf, debug_trace_file)) {
            std::string s(buf);
            EXPECT_EQ(s.back(), '\n');
            s.pop_back();
            std::smatch m;
            EXPECT_TRUE(std::regex_match(s, m, format)) << s;
            if (m.empty()) continue;
            TraceLine t{unsigned(std::stoul(m[1])), std::stoi(m[2]), std::stoi(m[3]),
                        uint32_t(std::stoul(m[4], nullptr, 16)), {}, std::stoi(m[6])};
            std::istringstream regs(s.substr(s.find(' ', s.find("sr=")) + 1));
            for (uint32_t& r : t.regs) regs >> std::hex >> r;
            out.push_back(t);
        }
        std::fclose(debug_trace_file);
        debug_trace_file = nullptr;
        return out;
    }
    static uint8_t work_byte(uint32_t a) {
        const uint16_t w = work_word(a);
        return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    // The main processor's slices of frames run from boot, indexed by board
    // line counted from the start of the run (frame x 278 + line).
    std::vector<TraceLine> main_slices(int frames) {
        std::vector<TraceLine> main;
        for (const TraceLine& t : traced_frames(frames))
            if (t.cpu == 0) main.push_back(t);
        EXPECT_EQ(main.size(), size_t(frames) * 278);
        for (size_t i = 0; i < main.size(); ++i)
            EXPECT_EQ(main[i].frame * 278 + unsigned(main[i].line), i) << "slices out of line order";
        return main;
    }
};

}  // namespace

TEST_F(SchedulerTest, EachLevelIsTakenInTheSliceOfTheLineThatRaisesIt) {
    boot(kRasterClock, kIdleSoundProgram);
    const std::vector<TraceLine> main = main_slices(2);
    struct Case {
        int level;
        int counter;  // the data register its handler counts in
        int line;
    };
    const Case cases[] = {{2, 2, 16}, {1, 1, 96}, {4, 4, 240}};
    for (const Case& c : cases) {
        std::vector<int> taken_at;
        uint32_t before = 0;
        for (size_t i = 0; i < main.size(); ++i) {
            const uint32_t count = main[i].regs[c.counter] & 0xff;
            if (count != before) taken_at.push_back(int(i));
            before = count;
        }
        EXPECT_EQ(taken_at, (std::vector<int>{c.line, 278 + c.line})) << "level " << c.level;
    }
}

TEST_F(SchedulerTest, EachRowShowsThePaletteAsTheLineBeforeItsBoardLineLeftIt) {
    boot(kRasterClock, kIdleSoundProgram);
    // Layer 0 at the bottom, whatever priority PROM an earlier test derived from.
    const uint32_t saved_order = priority_orders[0];
    priority_orders[0] = kFallbackOrder;
    const std::vector<TraceLine> main = main_slices(2);
    priority_orders[0] = saved_order;
    ASSERT_EQ(main.size(), 2u * 278);

    // The colour the program had written when the slice ended: its last pass
    // stopped either just after the write or after the count moved on.
    auto left_by = [](const TraceLine& t, uint32_t pixel) {
        const uint16_t count = uint16_t(t.regs[0]);
        return pixel == palette_expand(count) || pixel == palette_expand(uint16_t(count - 2));
    };
    const uint32_t* picture = board_framebuffer();
    for (int v = 0; v < 224; ++v) {
        const uint32_t pixel = picture[v * 256];
        EXPECT_EQ(picture[v * 256 + 255], pixel) << "row " << v << " is composed in one go";
        // Frame 1, the second: board line v + 16 composes row v before its own slice.
        const int composed_at = 278 + v + 16;
        if (left_by(main[composed_at - 1], pixel)) continue;
        int shown = -1;
        for (size_t i = 0; i < main.size(); ++i)
            if (left_by(main[i], pixel)) shown = int(i);
        ADD_FAILURE() << "row " << v << " must show the palette as line " << v + 15
                      << " of frame 1 left it (composed at line " << v + 16
                      << ", before that line's slice), but shows it as left by "
                      << (shown < 0 ? std::string("no slice")
                                    : "line " + std::to_string(shown % 278) + " of frame " + std::to_string(shown / 278));
    }
}

TEST_F(SchedulerTest, LineEventsRaiseLevelsTwoOneFourInThatOrder) {
    boot(kLevelLogger, kIdleSoundProgram);
    board_run_frame();
    board_run_frame();
    const uint8_t want[] = {2, 1, 4, 2, 1, 4, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(work_byte(0x1c1000 + i), want[i]) << i;
    EXPECT_EQ(machine_state.frame_count, 2u);
    EXPECT_EQ(machine_state.current_line, 277u);
}

TEST_F(SchedulerTest, SlicesCreditTheirCyclesAndCarryTheBalance) {
    boot(cycle_counter("0x1c4000"), cycle_counter("0x0f0000"));
    constexpr int kFrames = 10;
    for (int i = 0; i < kFrames; ++i) board_run_frame();
    // Every cycle of 278 lines x 768 (x 448) reaches the program, give or take
    // the one pass under way: the reset's 40 cycles shorten the first slice
    // but are not taken from the balance, which carries them into the next.
    CpuState main_ctx, sound_ctx;
    std::memcpy(&main_ctx, cpu_contexts[0], sizeof main_ctx);
    std::memcpy(&sound_ctx, cpu_contexts[1], sizeof sound_ctx);
    const double main_passes = (kFrames * 278.0 * 768 - 4) / 18;
    const double sound_passes = (kFrames * 278.0 * 448 - 4) / 18;
    EXPECT_NEAR(double(main_ctx.data_regs[0]), main_passes, 1.0);
    EXPECT_NEAR(double(sound_ctx.data_regs[0]), sound_passes, 1.0);
    EXPECT_LE(cycle_balance[0], 0);
    EXPECT_GT(cycle_balance[0], -18);
}

TEST_F(SchedulerTest, TraceHasOneLinePerSliceWithTheFramesNumber) {
    boot(kLevelLogger, kIdleSoundProgram);
    const auto lines = traced_frames(1);
    int main_lines = 0, sound_lines = 0;
    for (const TraceLine& t : lines) {
        EXPECT_EQ(t.frame, 0u) << "frame_count is the same in every line of one frame";
        (t.cpu == 0 ? main_lines : sound_lines) += 1;
        if (t.line > 0) {
            EXPECT_LT(t.balance, 0) << "an idle branch to itself spends its slice";
        }
        EXPECT_GE(t.balance, -10);
    }
    EXPECT_EQ(main_lines, 278);
    EXPECT_EQ(sound_lines, 278);
    EXPECT_EQ(lines.front().line, 0);
    EXPECT_EQ(lines.back().line, 277);
}

TEST_F(SchedulerTest, HeldSoundProcessorGetsNoSlicesAndItsReleaseDropsPendingLevels) {
    boot(kLevelLogger, kIdleSoundProgram);
    board_run_frame();
    bus_write16(0x0c8000, 0x1234);  // latch: sound level 2
    board_run_frame();
    ASSERT_EQ(sound_word(0x0e0000), 1) << "the latch interrupt reaches the sound processor";

    bus_write16(0x0c2308, 0x0010);  // hold the sound processor in reset
    EXPECT_EQ(machine_state.sound_reset, 1);
    uint8_t before[592];
    std::memcpy(before, cpu_contexts[1], sizeof before);
    bus_write16(0x0c8000, 0x5678);  // raised while held ...
    auto lines = traced_frames(1);
    for (const TraceLine& t : lines) EXPECT_EQ(t.cpu, 0);
    EXPECT_EQ(lines.size(), 278u);
    EXPECT_EQ(std::memcmp(before, cpu_contexts[1], sizeof before), 0) << "a held context is untouched";
    EXPECT_EQ(machine_state.irq_pending[1] & 4, 4);

    bus_write16(0x0c2308, 0x0000);  // release: the next sound slice resets it
    EXPECT_EQ(machine_state.sound_reset, 2);
    lines = traced_frames(1);
    EXPECT_EQ(machine_state.sound_reset, 0);
    EXPECT_EQ(sound_word(0x0e0000), 1) << "... and dropped by the reset pulse";
    int sound_lines = 0;
    for (const TraceLine& t : lines) sound_lines += t.cpu == 1;
    EXPECT_EQ(sound_lines, 278);
}

TEST_F(SchedulerTest, SoundChipsGetTheirSamplesPerFrame) {
    boot(kLevelLogger, kIdleSoundProgram);
    adpcm_clock = 0.0;
    machine_state.ym_clock_remainder = 0;
    int adpcm_total = 0;
    for (int frame = 0; frame < 33; ++frame) {
        board_run_frame();
        EXPECT_TRUE(adpcm_frame_samples == 539 || adpcm_frame_samples == 540) << adpcm_frame_samples;
        EXPECT_EQ(ym_frame_samples, 973);
        adpcm_total += adpcm_frame_samples;
    }
    EXPECT_EQ(adpcm_total, 278 * 64) << "64 samples per 33 lines, the fraction carried across frames";
}

TEST_F(SchedulerTest, ResetRestoresDefaultsAndKeepsInputsGiven) {
    boot(kLevelLogger, kIdleSoundProgram);
    machine_state.sys = 0;
    machine_state.dsw1 = 0x12;
    machine_state.dsw2 = 0;
    machine_state.p1 = 0x00;
    board_run_frame();
    board_reset();
    EXPECT_EQ(machine_state.sys, 0xff);
    EXPECT_EQ(machine_state.dsw1, 0x12);
    EXPECT_EQ(machine_state.dsw2, 0xbf);
    EXPECT_EQ(machine_state.p1, 0xff);
    EXPECT_EQ(machine_state.io_reply, 6);
    EXPECT_EQ(machine_state.frame_count, 0u);
    EXPECT_EQ(machine_state.video_ram[2][8191], 0xffff);
    EXPECT_EQ(cycle_balance[0], 0);
    EXPECT_EQ(cpu.pc, 0x100u) << "the main context is live";
}
