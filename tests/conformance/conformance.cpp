// Runs the real-hardware single-instruction 68000 cases against the
// interpreter and prints pass rates per file, state and cycle timing apart.
//
//   m68k_conformance [--must-pass A.json.gz,B.json.gz] [--only PREFIX] [--verbose N] [FOLDER]
//
// FOLDER holds the suite's .json.gz files; without it, the one the
// SKV_M68K_TESTS environment variable names, else the build's.
//
// Timing never fails a run: the pattern table's cycles hold where they differ
// from the chip. A state mismatch fails the run only in a --must-pass file.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "departures.h"
#include "tests/support/flat_bus.h"
#include "tests/support/gzip_file.h"

using nlohmann::json;

namespace {

// Builds a CaseState from one side of a case: d0-d7, a0-a6, and both stack pointers in place of
// A7, because which of them A7 is depends on the S bit of sr.
CaseState state_of(const json& s) {
    CaseState c{};
    for (int i = 0; i < 8; ++i) c.d[i] = s["d" + std::to_string(i)].get<uint32_t>();
    for (int i = 0; i < 7; ++i) c.a[i] = s["a" + std::to_string(i)].get<uint32_t>();
    c.usp = s["usp"].get<uint32_t>();
    c.ssp = s["ssp"].get<uint32_t>();
    c.sr = s["sr"].get<uint32_t>();
    c.pc = s["pc"].get<uint32_t>();
    return c;
}

// Initial memory, for the departure rules that need it.
std::vector<std::pair<uint32_t, uint8_t>> g_initial_ram;
// Scans linearly, and the first match wins, so a RAM entry at a prefetch address shadows the
// prefetch bytes appended after the RAM list in run_file. An address that is in neither list reads
// as 0.
uint8_t read_initial(uint32_t addr) {
    for (auto& [a, v] : g_initial_ram)
        if (a == (addr & 0xffffff)) return v;
    return 0;
}

// Mirrors our_state: the live stack pointer sits in A7 and the other one in its stack bank.
void load_state(const CaseState& s) {
    for (int i = 0; i < 8; ++i) cpu.data_regs[i] = s.d[i];
    for (int i = 0; i < 7; ++i) cpu.addr_regs[i] = s.a[i];
    cpu.stack_bank[0] = s.usp;
    cpu.stack_bank[4] = s.ssp;
    // Enter supervisor mode with the supervisor stack live, then let the SR
    // write switch to the user stack where the case starts in user mode.
    cpu.s_word = 4;
    cpu.m_word = 0;
    cpu.addr_regs[7] = s.ssp;
    cpu_set_sr(s.sr);
    cpu.pc = s.pc;
    // Stop, interrupt, NMI and reset state are cleared so that nothing left over from the previous
    // case carries into this one.
    cpu.stop_state = 0;
    cpu.irq_line = 0;
    cpu.nmi_latch = 0;
    cpu.pending_reset_cycles = 0;
}

// Splits A7 back into usp and ssp by the current S state, so the result compares field by field
// with a case's final state.
CaseState our_state() {
    CaseState s{};
    for (int i = 0; i < 8; ++i) s.d[i] = cpu.data_regs[i];
    for (int i = 0; i < 7; ++i) s.a[i] = cpu.addr_regs[i];
    s.usp = cpu.s_word ? cpu.stack_bank[0] : cpu.addr_regs[7];
    s.ssp = cpu.s_word ? cpu.addr_regs[7] : cpu.stack_bank[4];
    s.sr = cpu_get_sr();
    s.pc = cpu.pc;
    return s;
}

// cases counts every case in the file, skipped ones included; state_pass and timing_pass are
// counted only over the cases that ran.
struct FileResult {
    std::string name;
    int cases = 0, skipped = 0, state_pass = 0, timing_pass = 0;
};

// Returns an empty string exactly when every register matches. Bits in sr_ignore are masked out of
// both sides, so for example sr_ignore 0x0002 hides a difference in V.
std::string describe(const CaseState& ours, const CaseState& want, uint16_t sr_ignore) {
    std::string out;
    char buf[96];
    auto diff = [&](const char* what, uint32_t a, uint32_t b) {
        if (a != b) {
            std::snprintf(buf, sizeof buf, " %s=%08x(want %08x)", what, a, b);
            out += buf;
        }
    };
    for (int i = 0; i < 8; ++i) diff(("d" + std::to_string(i)).c_str(), ours.d[i], want.d[i]);
    for (int i = 0; i < 7; ++i) diff(("a" + std::to_string(i)).c_str(), ours.a[i], want.a[i]);
    diff("usp", ours.usp, want.usp);
    diff("ssp", ours.ssp, want.ssp);
    diff("sr", ours.sr & ~sr_ignore, want.sr & ~sr_ignore);
    diff("pc", ours.pc, want.pc);
    return out;
}

// Runs every case of one file on a shared flat bus. Each case loads memory, loads the registers,
// runs the interpreter, compares the result with the chip's final state as adjusted by
// apply_departures, and then zeroes every byte it touched. A file that cannot be read or parsed
// returns zero cases.
FileResult run_file(const std::string& folder, const std::string& file, int verbose) {
    FileResult r;
    r.name = file;
    std::string text;
    if (!read_gzip(folder + "/" + file, text)) {
        std::printf("%s: cannot read\n", file.c_str());
        return r;
    }
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    const json cases = json::parse(text, nullptr, false);
    if (cases.is_discarded() || !cases.is_array()) {
        std::printf("%s: not a case list\n", file.c_str());
        return r;
    }
    // For example, "ADD.w.json.gz" gives "ADD.w". main only passes names that end in that suffix.
    const std::string family = file.substr(0, file.size() - std::strlen(".json.gz"));
    int reported = 0;
    for (const json& c : cases) {
        const json& ini = c["initial"];
        const json& fin = c["final"];
        const CaseState initial = state_of(ini);
        const CaseState chip = state_of(fin);
        ++r.cases;

        g_initial_ram.clear();
        for (const json& e : ini["ram"]) g_initial_ram.push_back({e[0].get<uint32_t>(), e[1].get<uint8_t>()});
        const uint16_t opcode = ini["prefetch"][0].get<uint16_t>();
        // The two prefetched words are initial memory too (departure rules
        // read the first extension word from there).
        for (uint32_t i = 0; i < 2; ++i) {
            const uint16_t w = ini["prefetch"][i].get<uint16_t>();
            g_initial_ram.push_back({(initial.pc + 2 * i) & 0xffffff, uint8_t(w >> 8)});
            g_initial_ram.push_back({(initial.pc + 2 * i + 1) & 0xffffff, uint8_t(w)});
        }
        auto vector_at = [](uint32_t v) {
            return uint32_t(read_initial(v * 4)) << 24 | uint32_t(read_initial(v * 4 + 1)) << 16 |
                   uint32_t(read_initial(v * 4 + 2)) << 8 | read_initial(v * 4 + 3);
        };
        // The chip's address and bus errors (a 14-byte frame and the vector 2
        // or 3 handler) and trace exceptions do not exist in the interpreter.
        // The instruction may have moved A7 before the fault: by up to a long
        // (MOVE.L -(A7),... or (A7)+,...), or by the six bytes that RTE and RTR
        // pop before the fetch at an odd return address.
        const uint32_t frame_drop = initial.ssp - chip.ssp;
        // frame_drop is unsigned, so a case where ssp grew wraps and fails the range. Worked: a
        // 14-byte frame alone gives 14, after (A7)+ popped a long it gives 10, after -(A7) it
        // gives 18, and after RTE popped six bytes it gives 8. The vector must also be nonzero, so
        // a zero vector never matches a pc of 0.
        const bool group0 = frame_drop >= 14 - 6 && frame_drop <= 14 + 4 &&
                            ((vector_at(3) && chip.pc == vector_at(3)) || (vector_at(2) && chip.pc == vector_at(2)));
        // Bit 15 of sr is the trace bit, so cases that start with tracing on are skipped along
        // with the group 0 faults.
        if (group0 || (initial.sr & 0x8000)) {
            ++r.skipped;
            continue;
        }

        // Collects every byte address this case may have changed, so that the bus can be zeroed
        // afterwards and the next case starts from an empty memory.
        std::set<uint32_t> touched;
        for (auto& [a, v] : g_initial_ram) {
            flat_bus::poke8(a, v);
            touched.insert(a & 0xffffff);
        }
        flat_bus::poke16(initial.pc, opcode);
        flat_bus::poke16(initial.pc + 2, ini["prefetch"][1].get<uint16_t>());
        for (uint32_t i = 0; i < 4; ++i) touched.insert((initial.pc + i) & 0xffffff);
        // Cleared here so that the write scan after the comparison sees only this instruction's
        // accesses.
        flat_bus::log.clear();

        load_state(initial);
        // The returned cycle count is checked against the case's "length" below.
        const int cycles = cpu_run(nullptr, 1, 0);

        Expectation e;
        e.expected = chip;
        apply_departures(family, opcode, initial, read_initial, e);
        const CaseState ours = our_state();
        bool ok = describe(ours, e.expected, e.sr_ignore).empty();
        std::string mem_diff;
        // Only the addresses in the final RAM list are compared. If several fixes name the same
        // address, the last one wins, because the loop does not stop at the first match.
        for (const json& m : fin["ram"]) {
            const uint32_t a = m[0].get<uint32_t>() & 0xffffff;
            uint8_t want = m[1].get<uint8_t>();
            bool ignore = false;
            for (int i = 0; i < e.fix_count; ++i)
                if (e.fixes[i].addr == a) {
                    want = e.fixes[i].value;
                    ignore = e.fixes[i].ignore;
                }
            touched.insert(a);
            if (!ignore && flat_bus::peek8(a) != want) {
                ok = false;
                char buf[64];
                std::snprintf(buf, sizeof buf, " [%06x]=%02x(want %02x)", a, flat_bus::peek8(a), want);
                mem_diff += buf;
            }
        }
        if (ok) ++r.state_pass;
        // Timing is counted independently of the state result, so a case can pass timing and fail
        // state.
        if (cycles == c["length"].get<int>()) ++r.timing_pass;
        // At most verbose failure lines are printed per file; every failure still counts.
        if (!ok && reported < verbose) {
            ++reported;
            std::printf("  FAIL %s:%s%s\n", c["name"].get<std::string>().c_str(),
                        describe(ours, e.expected, e.sr_ignore).c_str(), mem_diff.c_str());
        }
        // A write of width bits covers width/8 bytes from its address, so a 32-bit write at 0x4ffc
        // marks 0x4ffc through 0x4fff.
        for (const BusAccess& b : flat_bus::log)
            if (b.kind == 'w')
                for (int i = 0; i < b.width / 8; ++i) touched.insert((b.addr + uint32_t(i)) & 0xffffff);
        for (uint32_t a : touched) flat_bus::poke8(a, 0);
    }
    return r;
}

// A file with no cases run, for instance one where every case was skipped, reports 100%.
double percent(int a, int b) { return b ? 100.0 * a / b : 100.0; }

}  // namespace

int main(int argc, char** argv) {
    const char* from_environment = std::getenv("SKV_M68K_TESTS");
    // An empty variable counts as unset and falls back to the build's folder.
    std::string folder = from_environment && *from_environment ? from_environment : SKV_DEFAULT_CASES;
    std::set<std::string> must_pass;
    std::string only;
    int verbose = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Worked: "A,B" inserts "A", then the next search finds no comma, clamps it to the size
        // and inserts "B"; start then passes the size and the loop ends. Empty entries such as in
        // "A,,B" are skipped.
        if (arg == "--must-pass" && i + 1 < argc) {
            std::string list = argv[++i];
            size_t start = 0;
            while (start <= list.size()) {
                const size_t comma = std::min(list.find(',', start), list.size());
                if (comma > start) must_pass.insert(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--verbose" && i + 1 < argc) {
            verbose = std::atoi(argv[++i]);
        } else {
            folder = arg;
        }
    }

    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* ent = readdir(dir)) {
            const std::string name = ent->d_name;
            // The length check guarantees a non-empty family name; an empty --only prefix matches
            // every file.
            if (name.size() > 8 && name.ends_with(".json.gz") && name.starts_with(only)) files.push_back(name);
        }
        closedir(dir);
    }
    if (files.empty()) {
        std::printf("m68k conformance: no test cases in %s; skipped (the public 68000 suite is not shipped: "
                    "point SKV_M68K_TESTS, or the CMake variable of that name, at its folder)\n",
                    folder.c_str());
        // 77 is the conventional "skipped" exit status for test harnesses, so a missing suite does
        // not count as a failure.
        return 77;
    }
    // Sorted so that the report order does not depend on the directory listing.
    std::sort(files.begin(), files.end());

    flat_bus::clear();
    // run_file depends on the write log to learn which bytes to zero after each case.
    flat_bus::logging = true;
    cpu_init();
    cpu_set_model(1);

    FileResult total;
    int failing_required = 0;
    for (const std::string& file : files) {
        const FileResult r = run_file(folder, file, verbose);
        const int run = r.cases - r.skipped;
        const bool required = must_pass.count(file) > 0;
        std::printf("%-20s state %5d/%-5d (%6.2f%%)  timing %5d/%-5d (%6.2f%%)  skipped %d%s\n", file.c_str(),
                    r.state_pass, run, percent(r.state_pass, run), r.timing_pass, run, percent(r.timing_pass, run),
                    r.skipped, required ? "" : "  (not required)");
        // A required file fails if any case that ran has a state mismatch; timing never
        // contributes.
        if (required && r.state_pass != run) ++failing_required;
        total.cases += r.cases;
        total.skipped += r.skipped;
        total.state_pass += r.state_pass;
        total.timing_pass += r.timing_pass;
    }
    const int run = total.cases - total.skipped;
    std::printf("conformance total: %zu files, state %d/%d (%.2f%%), timing %d/%d (%.2f%%), skipped %d\n",
                files.size(), total.state_pass, run, percent(total.state_pass, run), total.timing_pass, run,
                percent(total.timing_pass, run), total.skipped);
    // A required name that matched no file also fails the run, which includes one filtered out by
    // --only.
    for (const std::string& name : must_pass)
        if (std::find(files.begin(), files.end(), name) == files.end()) {
            std::printf("required file %s is missing\n", name.c_str());
            ++failing_required;
        }
    return failing_required ? 1 : 0;
}
