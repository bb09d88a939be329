// The run loop: reset charge, budgets, STOP and halt, page functions, and the
// address bitmaps with their lists.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/pc_bitmap.h"
#include "tests/support/cpu_fixture.h"

using namespace flat_bus;

namespace {

constexpr uint16_t kNop = 0x4e71;

// Hand-made pages: page 1 (0x1000-0x1fff) translates the NOPs at 0x1000 and
// 0x1002 as two plain cases; anything else there returns 0.
int page_calls;
int hand_page() {
    ++page_calls;
    u32 a = cpu.pc;
    if (a != 0x1000 && a != 0x1002) return 0;
    do {
        cpu.opcode = kNop;
        cpu.instr_addr = a;
        cpu.pc = a + 2;
        opcode_dispatch[kNop]();
        cycles_left -= 4;
        if (cycles_left <= 0) return 1;
        a += 2;
    } while (a == 0x1002);
    return 1;  // the next address is not a case of this page: back to the run loop
}
const PageFn kEntries[3] = {nullptr, hand_page, nullptr};
const PageTable kPages = {kEntries, 3, 12, 2};

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RunLoopTest : public CpuFixture {
protected:
    void SetUp() override {
        CpuFixture::SetUp();
        cpu_forget_pc_bitmaps();
        set_pc_trace(0);
        page_calls = 0;
        char tmpl[] = "/tmp/skv_runloop_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        cpu_forget_pc_bitmaps();
        set_pc_trace(0);
        std::string cmd = "rm -rf " + dir;
        (void)!system(cmd.c_str());
    }
    std::string dir;
};

}  // namespace

TEST_F(RunLoopTest, ResetChargeCountsOnlyWhenItUsesTheWholeBudget) {
    std::vector<uint16_t> nops(400, kNop);
    program(nops);
    cpu.pending_reset_cycles = 40;
    EXPECT_EQ(cpu_run(nullptr, 30, 0), 40);
    EXPECT_EQ(cpu.pc, 0x1000u);
    cpu.pending_reset_cycles = 40;
    EXPECT_EQ(cpu_run(nullptr, 768, 0), 728) << "the instruction cycles only";
    EXPECT_EQ(cpu.pc, 0x1000u + 2 * 182);
    EXPECT_EQ(cpu.instr_addr, cpu.pc) << "instr_addr follows pc when a call ends";
}

TEST_F(RunLoopTest, BudgetAtOrBelowZeroStillMakesOnePass) {
    program({0x4afc});  // ILLEGAL: 34 cycles in all
    EXPECT_EQ(cpu_run(nullptr, -4, 0), 34);
    program({kNop});
    EXPECT_EQ(cpu_run(nullptr, 0, 0), 4);
}

TEST_F(RunLoopTest, StoppedProcessorReturnsTheBudgetUntilAnInterruptWakesIt) {
    program({kNop});
    cpu_set_sr(0x2000);
    cpu.stop_state = 1;
    EXPECT_EQ(cpu_run(nullptr, 500, 0), 500);
    EXPECT_EQ(cycles_left, 0);
    EXPECT_EQ(cpu.pc, 0x1000u);
    poke32(0x64, 0x3000);  // level 1 autovector
    load_words(0x3000, {kNop});
    cpu_set_irq(1);
    EXPECT_EQ(cpu_run(nullptr, 1, 0), 44 + 4);
    EXPECT_EQ(cpu.stop_state, 0u);
    EXPECT_EQ(peek32(0x7ffc), 0x1000u);
}

TEST_F(RunLoopTest, PageFunctionTakesOverAndUntranslatedAddressesFallBackOnce) {
    std::vector<uint16_t> nops(16, kNop);
    program(nops);
    // 0x1000 and 0x1002 run in the page; 0x1004.. fall back one by one.
    EXPECT_EQ(cpu_run(&kPages, 16, 0), 16);
    EXPECT_EQ(cpu.pc, 0x1008u);
    EXPECT_EQ(missing_pc_count(0), 2u) << "0x1004 and 0x1006";
    cpu.pc = 0x1004;
    cpu_run(&kPages, 8, 0);
    EXPECT_EQ(missing_pc_count(0), 2u) << "the same addresses again are counted once";
    EXPECT_EQ(missing_pc_count(1), 0u);
}

TEST_F(RunLoopTest, OddAndHighAddressesNeverReachAPage) {
    program({kNop, kNop});
    cpu.pc = 0x01001000;  // bits 24-31 set: interpreted, marked by its low 24 bits
    load_words(0x1000, {kNop});
    cpu_run(&kPages, 1, 1);
    EXPECT_EQ(page_calls, 0);
    EXPECT_EQ(missing_pc_count(1), 1u);
    ASSERT_NE(missing_pc_bitmaps[1], nullptr);
    EXPECT_EQ(missing_pc_bitmaps[1][0x1000 >> 3] & 1, 1);
    cpu.pc = 0x1001;  // odd: interpreted
    cpu_run(&kPages, 1, 1);
    EXPECT_EQ(page_calls, 0);
    EXPECT_EQ(missing_pc_count(1), 2u);
}

TEST_F(RunLoopTest, WithoutPagesOnlyTracingMarks) {
    program({kNop, kNop, kNop});
    cpu_run(nullptr, 4, 0);
    EXPECT_EQ(trace_pc_bitmaps[0], nullptr);
    EXPECT_EQ(missing_pc_bitmaps[0], nullptr);
    set_pc_trace(1);
    cpu_run(nullptr, 4, 0);
    ASSERT_NE(trace_pc_bitmaps[0], nullptr);
    EXPECT_EQ(missing_pc_count(0), 0u);
}

TEST_F(RunLoopTest, ListsAreSortedEvenAddressesAppendedRunAfterRun) {
    set_pc_trace(1);
    for (u32 a : {0x2004u, 0x000000u, 0xfffffeu, 0x1235u, 0x2002u}) pc_bitmap_mark(trace_pc_bitmaps, 0, a);
    const std::string path = dir + "/trace_main.txt";
    write_trace_pcs(0, path.c_str());
    EXPECT_EQ(slurp(path), "000000\n002002\n002004\nfffffe\n") << "odd addresses are never written";
    write_trace_pcs(0, path.c_str());
    EXPECT_EQ(slurp(path), "000000\n002002\n002004\nfffffe\n000000\n002002\n002004\nfffffe\n");
}

// Several runs collecting one trace append to the same files at once. Each
// list is many stdio buffers long, so a writer that hands it over piecemeal
// lets the other processes' pieces in between and tears lines at the seams.
TEST_F(RunLoopTest, ListsAppendedByManyProcessesAtOnceLandWhole) {
    constexpr int kChildren = 8;
    constexpr int kAppends = 3;
    constexpr u32 kSpan = 0x18000;  // 49152 even addresses, overlapping the next two children's
    // Child c marks every address of its span, odd ones too, and one high
    // address of its own.
    auto child_marks = [](int c, auto&& mark) {
        for (u32 a = u32(c) * 0x8000; a < u32(c) * 0x8000 + kSpan; ++a) mark(a);
        mark(0xfffffeu - 2 * u32(c));
    };
    // What child c appends each time, and how often each line is due in all.
    std::vector<std::string> lists(kChildren);
    std::map<u32, int> expected;
    for (int c = 0; c < kChildren; ++c)
        child_marks(c, [&](u32 a) {
            if (a % 2 != 0) return;
            char line[16];
            std::snprintf(line, sizeof line, "%06x\n", a);
            lists[c] += line;
            expected[a] += kAppends;
        });

    const std::string path = dir + "/trace_main.txt";
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            break;  // the children already started must still be let through the gate
        }
        if (pid == 0) {
            // Never back into the test framework: its exit is the parent's.
            close(gate[1]);
            u8* bitmap = nullptr;
            child_marks(c, [&](u32 a) { bitmap = pc_bitmap_mark(trace_pc_bitmaps, 0, a); });
            char go;
            while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
            }
            int status = bitmap ? 0 : 2;
            for (int n = 0; n < kAppends && status == 0; ++n)
                if (!pc_bitmap_write(bitmap, path.c_str())) status = 1;
            _exit(status);
        }
        children.push_back(pid);
    }
    // All start appending together once the gate's last writer is gone.
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
    }

    const std::string text = slurp(path);
    std::map<u32, int> seen;
    std::vector<std::string> torn;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        const bool complete = end != std::string::npos;
        if (!complete) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool well_formed = complete && line.size() == 6 &&
                                 line.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (well_formed)
            ++seen[u32(std::stoul(line, nullptr, 16))];
        else
            torn.push_back(line);
    }
    long lost = 0, extra = 0;
    for (const auto& [a, n] : expected) lost += std::max(0, n - (seen.count(a) ? seen.at(a) : 0));
    for (const auto& [a, n] : seen) extra += std::max(0, n - (expected.count(a) ? expected.at(a) : 0));
    EXPECT_EQ(torn.size(), 0u) << "torn lines, the first \"" << (torn.empty() ? "" : torn.front()) << "\"";
    EXPECT_EQ(lost, 0) << "well-formed lines missing";
    EXPECT_EQ(extra, 0) << "well-formed lines not appended by any child";
    // Nor may whole lines of one append come between those of another.
    std::vector<int> appended(kChildren);
    for (size_t at = 0; at < text.size();) {
        const u32 first = u32(std::strtoul(text.substr(at, 6).c_str(), nullptr, 16));
        const u32 c = first / 0x8000;
        if (first % 0x8000 != 0 || c >= u32(kChildren) || text.compare(at, lists[c].size(), lists[c]) != 0) {
            ADD_FAILURE() << "no child's whole list starts at byte " << at;
            break;
        }
        ++appended[c];
        at += lists[c].size();
    }
    EXPECT_EQ(appended, std::vector<int>(kChildren, kAppends)) << "whole lists per child";
}

TEST_F(RunLoopTest, AListThatWasNeverMarkedCreatesNoFile) {
    const std::string path = dir + "/missing_snd.txt";
    EXPECT_EQ(write_missing_pcs(1, path.c_str()), 1) << "nothing to append is no failure";
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST_F(RunLoopTest, ListWritingReportsFailureAndWhy) {
    u8* bitmap = pc_bitmap_mark(missing_pc_bitmaps, 0, 0x1000);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(write_missing_pcs(0, (dir + "/ok.txt").c_str()), 1);
    struct Case {
        std::string path;
        int error;
    };
    std::vector<Case> cases = {
        {dir, EISDIR},  // a folder cannot be opened for appending
        {dir + "/no/such/dir.txt", ENOENT},
    };
    if (access("/dev/full", W_OK) == 0) cases.push_back({"/dev/full", ENOSPC});  // lost lines are no success
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(write_missing_pcs(0, c.path.c_str()), 0) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

// The core's allocations can be made to fail (see the link options of cpu_tests).
static bool refuse_allocations;
extern "C" void* __real_calloc(size_t n, size_t size);
extern "C" void* __wrap_calloc(size_t n, size_t size) { return refuse_allocations ? nullptr : __real_calloc(n, size); }

TEST_F(RunLoopTest, ABitmapThatCannotBeAllocatedSwitchesItsRecordingOffWithOneWarning) {
    program({kNop, kNop, kNop, kNop});
    refuse_allocations = true;
    testing::internal::CaptureStderr();
    cpu_run(&kPages, 16, 1);  // 0x1004 and 0x1006 fall back ...
    set_pc_trace(1);
    cpu.pc = 0x1000;
    cpu_run(nullptr, 8, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    refuse_allocations = false;
    EXPECT_EQ(missing_pc_bitmaps[1], nullptr);
    EXPECT_EQ(trace_pc_bitmaps[1], nullptr);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << "one warning per kind of list:\n" << err;
    EXPECT_EQ(cpu.pc, 0x1004u) << "the processor itself runs on";
}
