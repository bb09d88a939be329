/*
 * Replays reference YM2151 cases on our chip and finds where it first disagrees with the recorded
 * chip. A case's write script is loaded first, because its sample count sets how much recorded
 * output and status load_output expects. run_chip replays those writes one per sample and returns
 * the output and status bytes it produced. With a snapshot vector it also keeps one ChipSnapshot
 * per sample. first_timers_departure and first_trace_departure compare those snapshots with the
 * case's timer and trace recordings, and print_trace lists one slot's values side by side.
 */
#include "tests/ym2151/reference/reference_case.h"

#include "tests/support/gzip_file.h"
#include "tests/ym2151/counting_interface.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ymref {

namespace {

// A line is a decimal sample number, then a hex register and a hex value, so "12 20 c7" writes
// 0xc7 to register 0x20 at sample 12. Blank and '#' lines are skipped. An "end" line sets the
// case's length and stops parsing, so anything after it is ignored.
bool parse_writes(const std::string& path, const std::string& text, ReferenceCase& c, std::string& error) {
    std::istringstream in(text);
    std::string line;
    // Starting below zero lets the first write fall on sample 0.
    int64_t last = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        uint32_t sample;
        std::string reg, value;
        if (!(fields >> sample >> reg)) {
            error = path + ": bad line '" + line + "'";
            return false;
        }
        // The end line still needs its sample number before the word, because the check above has
        // already read it.
        if (reg == "end") {
            c.samples = sample;
            return true;
        }
        // Sample numbers must rise strictly, so a duplicate is refused; run_chip applies at most
        // one write per sample and relies on this.
        if (!(fields >> value) || int64_t(sample) <= last) {
            error = path + ": bad line '" + line + "'";
            return false;
        }
        last = sample;
        c.writes.push_back({sample, uint8_t(std::stoul(reg, nullptr, 16)), uint8_t(std::stoul(value, nullptr, 16))});
    }
    error = path + ": no end line";
    return false;
}

}  // namespace

// The case is cleared before reading, so a failed load leaves it with no writes and zero samples.
// text returns the script as read.
bool load_script(const std::string& path, ReferenceCase& c, std::string& text, std::string& error) {
    c.writes.clear();
    c.samples = 0;
    text.clear();
    // gzread passes a file that is not gzipped through unchanged.
    if (!read_gzip(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    return parse_writes(path, text, c, error);
}

bool load_output(const std::string& base, ReferenceCase& c, std::string& error) {
    std::string out, status;
    // Each sample is 4 bytes: two 16-bit little-endian words, stored interleaved in out. For
    // example, the bytes 34 12 give 0x1234, and ff ff give -1.
    if (!read_gzip(base + ".out.gz", out) || out.size() != size_t(c.samples) * 4) {
        error = base + ".out.gz: missing or not " + std::to_string(c.samples) + " frames";
        return false;
    }
    // One status byte per sample, matching run_chip's status.
    if (!read_gzip(base + ".status.gz", status) || status.size() != c.samples) {
        error = base + ".status.gz: missing or not " + std::to_string(c.samples) + " bytes";
        return false;
    }
    c.out.resize(size_t(c.samples) * 2);
    for (size_t i = 0; i < c.out.size(); ++i)
        c.out[i] = int16_t(uint16_t(uint8_t(out[2 * i]) | uint8_t(out[2 * i + 1]) << 8));
    c.status.assign(status.begin(), status.end());
    return true;
}

// Names come from the first tab-separated column of index.tsv, in file order. Without an index,
// every "*.writes" file in the folder is listed, without its extension and sorted, since readdir
// gives no fixed order. A file named only ".writes" is skipped. A missing folder gives an empty
// list.
std::vector<std::string> list_cases(const std::string& folder) {
    std::vector<std::string> names;
    std::ifstream index(folder + "/index.tsv");
    std::string line;
    // An index holding only its header still returns here, with no names, and the folder is not
    // scanned.
    if (index && std::getline(index, line)) {  // header
        while (std::getline(index, line)) {
            std::string name = line.substr(0, line.find('\t'));
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string f = e->d_name;
            const std::string ext = ".writes";
            if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0)
                names.push_back(f.substr(0, f.size() - ext.size()));
        }
        closedir(d);
        std::sort(names.begin(), names.end());
    }
    return names;
}

ChipRun run_chip(const ReferenceCase& c, std::vector<ChipSnapshot>* states) {
    opm_test::CountingInterface intf;
    opm::OpmChip chip(intf);
    chip.reset();
    ChipRun run;
    run.out.resize(size_t(c.samples) * 2);
    run.status.resize(c.samples);
    size_t next = 0;
    for (uint32_t s = 0; s < c.samples; ++s) {
        // At most one write per sample, with the address going to port 0 and then the data to port
        // 1, as parse_writes guarantees.
        if (next < c.writes.size() && c.writes[next].sample == s) {
            chip.write(0, c.writes[next].reg);
            chip.write(1, c.writes[next].value);
            ++next;
        }
        chip.generate(&run.out[2 * size_t(s)], 1);
        // Timers are counted after the sample is generated and before status is read, so an expiry
        // within this sample already shows in its status byte.
        intf.count(opm::kClocksPerSample);
        run.status[s] = chip.read(1);
        if (states) {
            const opm::OpmState& st = chip.engine().state();
            ChipSnapshot snap;
            std::memcpy(snap.level, st.level, sizeof snap.level);
            std::memcpy(snap.eg_state, st.eg_state, sizeof snap.eg_state);
            std::memcpy(snap.phase, st.phase, sizeof snap.phase);
            snap.am = st.lfo.am[1];  // the lock of the pass's sample
            snap.pm = st.lfo.pm[1];
            const opm::OpmTimers& t = st.timers;
            // The fifth timer byte packs register 0x14's two run bits, the two overflow bits at
            // bit 2, register bit 7 (CSM) at bit 4, a CSM key-on at 0x20 and IRQ at bit 6. For
            // example, mode 0x83 with A overflowed and IRQ raised gives 0x03|0x04|0x10|0x40 =
            // 0x57.
            const uint8_t mode = st.regs[0x14];
            snap.timers[0] = uint8_t(t.a_count);
            snap.timers[1] = uint8_t(t.a_count >> 8);
            snap.timers[2] = t.b_count;
            snap.timers[3] = st.sample_phase;
            snap.timers[4] = uint8_t((mode & 3) | t.overflow << 2 | ((mode >> 7) & 1) << 4 |
                                     ((t.csm_lock & 3) ? 0x20 : 0) | st.irq << 6);
            states->push_back(snap);
        }
    }
    return run;
}

namespace {

bool load_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::string raw;
    if (!read_gzip(path, raw)) return false;
    bytes.assign(raw.begin(), raw.end());
    return true;
}

}  // namespace

bool load_trace(const std::string& folder, const std::string& name, std::vector<uint8_t>& trace) {
    return load_bytes(folder + "/" + name + ".trace.gz", trace);
}

bool load_timers(const std::string& folder, const std::string& name, std::vector<uint8_t>& timers) {
    return load_bytes(folder + "/" + name + ".timers.gz", timers);
}

// Record k of the chip's 5-byte records is matched with our snapshot k, with no offset. Comparison
// stops at whichever is shorter, and an empty string means no difference was found. In the
// message, ours comes first and the chip second; "B x/y" is B's count and then the sample phase
// byte.
std::string first_timers_departure(const std::vector<uint8_t>& timers, const std::vector<ChipSnapshot>& ours) {
    constexpr size_t kRecord = 5;
    const size_t records = std::min(timers.size() / kRecord, ours.size());
    for (size_t k = 0; k < records; ++k) {
        const uint8_t* r = &timers[k * kRecord];
        const uint8_t* m = ours[k].timers;
        if (std::memcmp(r, m, kRecord) == 0) continue;
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "timers depart at sample %zu: A %u B %u/%u bits %02x, chip A %u B %u/%u bits %02x "
                      "(bits: A, B running; A, B overflow; CSM; CSM key-on; IRQ)",
                      k, m[0] | m[1] << 8, m[2], m[3], m[4], r[0] | r[1] << 8, r[2], r[3], r[4]);
        return buf;
    }
    return "";
}

namespace {

// From its use: 32 two-byte level/state words, then 32 four-byte phase advances from byte 64, then
// the AM latch at 192 and the PM latch at 193.
constexpr size_t kTraceRecord = 194;

// One slot of one sample, as the trace gives it or as ours matches it.
struct SlotSample {
    unsigned level, state;
    uint32_t advance;
    bool advance_comparable = true;
};

// Little-endian word: bits 0-9 are the level and bits 12-13 the state. The advance is a
// little-endian 32-bit value.
SlotSample chip_slot(const uint8_t* record, int slot) {
    const unsigned word = record[2 * slot] | record[2 * slot + 1] << 8;
    const uint8_t* a = record + 64 + 4 * slot;
    return {word & 0x3ff, (word >> 12) & 3, a[0] | a[1] << 8 | a[2] << 16 | uint32_t(a[3]) << 24};
}

// A slot's unit works on the pass that starts in sample n at cycle s + u
// (envelope state s + 2, level s + 3, phase s + 8); the trace, taken at the
// end of each sample period, shows it in sample n while s + u is below 32
// and in sample n + 1 after. Our chip runs the pass of sample n in its
// sample n + 1.
inline size_t ours_for(size_t k, int slot, int update_cycle) { return k + 1 - (slot + update_cycle > 31 ? 1 : 0); }

// Ours for trace record k (k >= 1), or false past the end of our run.
bool our_slot(const std::vector<ChipSnapshot>& ours, size_t k, int slot, SlotSample& s) {
    // For example, slot 30's level (30 + 3 = 33, past 31) comes from our sample k, while slot 10's
    // (13) comes from k + 1.
    const size_t gl = ours_for(k, slot, 3), gs = ours_for(k, slot, 2), gp = ours_for(k, slot, 8);
    // k + 1 is included because the LFO check reads ours[k + 1]. gp is at least k >= 1, so gp - 1
    // is always valid.
    if (std::max({gl, gs, gp, k + 1}) >= ours.size()) return false;
    s.level = ours[gl].level[slot];
    s.state = ours[gs].eg_state[slot];
    // The 20-bit mask follows the phase accumulator's wrap: 0xffff0 to 0x00010 gives an advance of
    // 0x20.
    s.advance = (ours[gp].phase[slot] - ours[gp - 1].phase[slot]) & 0xfffff;
    // An idle slot's phase stands still in our chip (nothing hears it
    // before a key-on sets it to 0); the chip's keeps turning, so the
    // advance into the pass that leaves idle is not comparable.
    auto idle = [&](size_t g) { return ours[g].level[slot] == 0x3ff && ours[g].eg_state[slot] == opm::kEgRelease; };
    s.advance_comparable = !idle(gp) && !idle(gp - 1);
    return true;
}

}  // namespace

// Records start at 1 because our_slot needs k >= 1. For each record, every slot's level, state and
// advance are checked in that order, then the LFO latches. The first mismatch is returned. An
// empty string comes back both when everything matches and when our run ends before the trace
// does.
std::string first_trace_departure(const std::vector<uint8_t>& trace, const std::vector<ChipSnapshot>& ours) {
    const size_t records = trace.size() / kTraceRecord;
    char buf[160];
    for (size_t k = 1; k < records; ++k) {
        const uint8_t* r = &trace[k * kTraceRecord];
        for (int slot = 0; slot < opm::kOperators; ++slot) {
            const SlotSample chip = chip_slot(r, slot);
            SlotSample mine;
            if (!our_slot(ours, k, slot, mine)) return "";
            const struct {
                const char* what;
                unsigned mine, chip;
                bool compared;
            } checks[] = {{"envelope level", mine.level, chip.level, true},
                          {"envelope state", mine.state, chip.state, true},
                          {"phase advance", mine.advance, chip.advance, mine.advance_comparable}};
            for (const auto& c : checks)
                if (c.compared && c.mine != c.chip) {
                    std::snprintf(buf, sizeof buf, "%s of slot %d departs at sample %zu: %u, chip %u", c.what, slot, k,
                                  c.mine, c.chip);
                    return buf;
                }
        }
        // As with the slots, our pass for trace sample k sits in our sample k + 1.
        if (ours[k + 1].am != r[192] || ours[k + 1].pm != r[193]) {
            std::snprintf(buf, sizeof buf, "LFO latches depart at sample %zu: AM %u PM %02x, chip AM %u PM %02x", k,
                          ours[k + 1].am, ours[k + 1].pm, r[192], r[193]);
            return buf;
        }
    }
    return "";
}

// Prints from max(from, 1) up to from + count, stopping at the end of the trace or of our run.
// Rows use the same alignment as first_trace_departure, ours before chip.
void print_trace(FILE* f, const std::vector<uint8_t>& trace, const std::vector<ChipSnapshot>& ours, int slot,
                 size_t from, size_t count) {
    std::fprintf(f, "# slot %d: sample, level ours/chip, state ours/chip, advance ours/chip, AM, PM\n", slot);
    const size_t records = trace.size() / kTraceRecord;
    for (size_t k = std::max<size_t>(from, 1); k < from + count && k < records; ++k) {
        const uint8_t* r = &trace[k * kTraceRecord];
        const SlotSample chip = chip_slot(r, slot);
        SlotSample mine;
        if (!our_slot(ours, k, slot, mine)) break;
        std::fprintf(f, "%zu  %4u %4u  %u %u  %7u %7u  %3u %3u  %02x %02x\n", k, mine.level, chip.level, mine.state,
                     chip.state, mine.advance, chip.advance, ours[k + 1].am, r[192], ours[k + 1].pm, r[193]);
    }
}

}  // namespace ymref
