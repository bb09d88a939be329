// Drives our YM2151 alone through every register script of the reference
// and compares what comes out with what the real chip produced: both
// outputs sample for sample, and the two timer flags of the status byte.
//
//   ym2151_reference [--must-pass FILE] [--departures FILE] [--only PREFIX]
//                    [--lag L] [--dump DIR] [--show SLOT:FROM:COUNT] [FOLDER]
//
// The cases, their scripts and digests of the chip's output are the
// repository's (data/, see its README). Without FOLDER a case is exact when
// the digests of our output are the chip's, and the cases kept in full (the
// departures) also get their error in dB. FOLDER is a folder of the chip's
// raw outputs and traces (CI keeps one in ../shared): with it every case is
// compared in full, and for a case with a trace also where our envelope,
// phase, LFO latches or timers first depart from the chip's. Its scripts must
// be the repository's and its outputs those the digests were made from.
//
// The reference output runs behind ours by the chip's pipeline, a lag that
// the digests fix; --lag overrides it when comparing in full. The status
// byte is compared without a lag: it is read at the end of each sample in
// both. Exit 0 when the data agree and every must-pass case is exact or a
// listed departure within its bound, 1 otherwise, 77 when FOLDER is absent.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ym2151/reference/reference_case.h"
#include "tests/ym2151/reference/reference_digest.h"

namespace {

constexpr int kMaxLag = 8;

struct Departure {
    double bound_db;
    std::string reason;
    bool status_may_differ = false;
};

struct Compared {
    double error_db[2];      // per channel; -inf when equal
    int64_t first_diff = -1;  // first sample (ours) that differs, -1 when none
    int64_t first_status_diff = -1;
    bool exact() const { return first_diff < 0 && first_status_diff < 0; }
    double worst() const { return std::max(error_db[0], error_db[1]); }
};

Compared compare(const ymref::ReferenceCase& ref, const ymref::ChipRun& ours, int lag) {
    Compared c;
    const int64_t n = int64_t(ref.samples) - lag;
    for (int ch = 0; ch < 2; ++ch) {
        double diff = 0, power = 0;
        for (int64_t k = 0; k < n; ++k) {
            const double r = ref.out[2 * size_t(k + lag) + ch];
            const double d = double(ours.out[2 * size_t(k) + ch]) - r;
            diff += d * d;
            power += r * r;
            if (d != 0 && (c.first_diff < 0 || k < c.first_diff)) c.first_diff = k;
        }
        if (diff == 0)
            c.error_db[ch] = -INFINITY;
        else if (power == 0)
            c.error_db[ch] = INFINITY;
        else
            c.error_db[ch] = 10.0 * std::log10(diff / power);
    }
    for (size_t k = 0; k < ref.samples; ++k)
        if ((ref.status[k] & 3) != (ours.status[k] & 3)) {
            c.first_status_diff = int64_t(k);
            break;
        }
    return c;
}

std::string db(double v) {
    if (std::isinf(v)) return v < 0 ? "-inf" : "+inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The lines of a list file that are not comments: the first word and the
// rest of the line. False when the file cannot be read.
bool read_list(const std::string& path, std::vector<std::pair<std::string, std::string>>& lines) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, rest;
        if (!(f >> name) || name[0] == '#') continue;
        std::getline(f, rest);
        lines.emplace_back(name, rest);
    }
    return true;
}

// Must-pass lines "CASE"; departure lines "CASE BOUND_DB [status] reason...",
// where "status" lets the status byte differ too (the reason says why).
bool read_departures(const std::string& path, std::map<std::string, Departure>& out) {
    std::vector<std::pair<std::string, std::string>> lines;
    if (!read_list(path, lines)) return false;
    bool ok = true;
    for (const auto& [name, rest] : lines) {
        std::istringstream f(rest);
        Departure d;
        if (!(f >> d.bound_db)) {
            std::fprintf(stderr, "%s: no bound for %s\n", path.c_str(), name.c_str());
            ok = false;
            continue;
        }
        std::getline(f, d.reason);
        const std::string kStatus = " status";
        d.status_may_differ = d.reason.compare(0, kStatus.size(), kStatus) == 0;
        out[name] = d;
    }
    return ok;
}

void dump(const std::string& dir, const ymref::ReferenceCase& ref, const ymref::ChipRun& ours, int lag) {
    const std::string path = dir + "/" + ref.name + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(f, "# sample ours_L ours_R ref_L ref_R (ref %d samples later) ours_status ref_status\n", lag);
    for (size_t k = 0; k + lag < ref.samples; ++k)
        std::fprintf(f, "%zu %d %d %d %d %02x %02x\n", k, ours.out[2 * k], ours.out[2 * k + 1], ref.out[2 * (k + lag)],
                     ref.out[2 * (k + lag) + 1], ours.status[k], ref.status[k]);
    std::fclose(f);
}

bool exists(const std::string& path, bool dir) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) == dir);
}

struct Options {
    std::string folder;  // the chip's raw outputs; empty: the repository's data alone
    std::string must_pass, departures, only, dump_dir, show;
    int lag = -1;  // forced, or the digests'
};

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--must-pass" && has_value)
            o.must_pass = argv[++i];
        else if (arg == "--departures" && has_value)
            o.departures = argv[++i];
        else if (arg == "--only" && has_value)
            o.only = argv[++i];
        else if (arg == "--lag" && has_value)
            o.lag = std::min(std::atoi(argv[++i]), kMaxLag);
        else if (arg == "--dump" && has_value)
            o.dump_dir = argv[++i];
        else if (arg == "--show" && has_value)
            o.show = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && o.folder.empty())
            o.folder = arg;
        else
            return false;
    }
    return true;
}

const std::string kData = SKV_YM_REFERENCE_DATA;

// Reads the repository's script of a case and, where there is one, the
// chip's full output: the folder's, which must come from the same script
// and be what the digests were made from, else the one the repository keeps.
// Returns why the case cannot be judged, or nothing.
std::string load_reference(const Options& o, const ymref::CaseDigest& d, ymref::ReferenceCase& ref) {
    std::string text, error;
    const std::string script = kData + "/writes/" + d.name + ".writes.gz";
    if (!ymref::load_script(script, ref, text, error)) return error;
    ref.name = d.name;
    if (ymref::crc32_of(text) != d.script_crc || ref.samples != d.samples)
        return script + " is not the script the digests were made from";
    std::string base = kData + "/full/" + d.name;
    if (!o.folder.empty()) {
        base = o.folder + "/" + d.name;
        ymref::ReferenceCase theirs;
        std::string their_text;
        if (!ymref::load_script(base + ".writes", theirs, their_text, error)) return error;
        if (their_text != text) return base + ".writes is not the repository's script";
    } else if (!exists(base + ".out.gz", false)) {
        return "";
    }
    if (!ymref::load_output(base, ref, error)) return error;
    if (!ymref::first_departure(d, ref.out.data() + 2 * size_t(d.lag), ref.status.data()).none())
        return base + ".out.gz or .status.gz is not what the digests were made from";
    return "";
}

struct Run {
    ymref::CaseDigest digest;
    ymref::ReferenceCase ref;  // its output only when compared in full
    ymref::ChipRun ours;
    std::string trace_departure;   // where our inner state first departs from the case's trace
    std::string timers_departure;  // where our timers first depart from the case's timer record
};

// Runs our chip through a case, and with the folder's trace or timer record
// notes where our inner state first departs from it.
void run_case(const Options& o, Run& r) {
    std::vector<uint8_t> trace, timers;
    const std::string& name = r.ref.name;
    const bool has_trace = !o.folder.empty() && ymref::load_trace(o.folder, name, trace);
    const bool has_timers = !o.folder.empty() && ymref::load_timers(o.folder, name, timers);
    if (!has_trace && !has_timers) {
        r.ours = ymref::run_chip(r.ref);
        return;
    }
    std::vector<ymref::ChipSnapshot> states;
    r.ours = ymref::run_chip(r.ref, &states);
    if (has_trace) r.trace_departure = ymref::first_trace_departure(trace, states);
    if (has_timers) r.timers_departure = ymref::first_timers_departure(timers, states);
    int slot = 0;
    size_t from = 0, count = 0;
    if (!o.show.empty() && std::sscanf(o.show.c_str(), "%d:%zu:%zu", &slot, &from, &count) == 3 && slot >= 0 &&
        slot < opm::kOperators)
        ymref::print_trace(stdout, trace, states, slot, from, count);
}

struct Summary {
    int exact = 0, min_lag = INT_MAX, max_lag = -1;  // of the cases run
    double worst = -INFINITY;  // NaN once a case differs whose error is unknown
    std::string worst_case = "-";
};

// Prints a case's line and tells whether it passes: exact, or a listed
// departure within its bound.
bool judge(const Run& r, int lag, const std::map<std::string, Departure>& departures, Summary& sum) {
    const std::string& name = r.ref.name;
    const auto departure = departures.find(name);
    if (r.ref.out.empty()) {
        // Digests alone: where the difference starts, to a block.
        const ymref::DigestDeparture dd = ymref::first_departure(r.digest, r.ours.out.data(), r.ours.status.data());
        if (dd.none()) {
            ++sum.exact;
            std::printf("%s: exact\n", name.c_str());
            return true;
        }
        std::printf("%s: digests differ:", name.c_str());
        const long counts[2] = {long(r.digest.samples) - r.digest.lag, long(r.digest.samples)};
        const long blocks[2] = {dd.output_block, dd.flags_block};
        const char* what[2] = {"output", "timer flags"};
        const char* sep = "";
        for (int i = 0; i < 2; ++i)
            if (blocks[i] >= 0) {
                const long from = blocks[i] * long(r.digest.block);
                std::printf("%s %s from block %ld (samples %ld-%ld)", sep, what[i], blocks[i], from,
                            std::min(counts[i], from + long(r.digest.block)) - 1);
                sep = ",";
            }
        if (departure != departures.end())
            std::printf(" (departure, but %s/full lacks its output: rerun make_reference.py)", kData.c_str());
        std::printf("\n");
        if (!std::isnan(sum.worst)) sum.worst_case = name;
        sum.worst = NAN;
        return false;
    }
    const Compared c = compare(r.ref, r.ours, lag);
    bool passes = c.exact();
    if (c.exact()) {
        ++sum.exact;
        std::printf("%s: exact\n", name.c_str());
    } else {
        std::printf("%s: L %s dB, R %s dB", name.c_str(), db(c.error_db[0]).c_str(), db(c.error_db[1]).c_str());
        if (c.first_diff >= 0) std::printf(", first difference at sample %lld", (long long)c.first_diff);
        if (c.first_status_diff >= 0) std::printf(", status differs at sample %lld", (long long)c.first_status_diff);
        if (departure != departures.end()) {
            passes = (c.first_status_diff < 0 || departure->second.status_may_differ) &&
                     c.worst() <= departure->second.bound_db;
            std::printf(" (departure, bound %s dB%s)", db(departure->second.bound_db).c_str(),
                        passes ? "" : ", exceeded");
        }
        std::printf("\n");
    }
    // A departure of the inner state shows even when the outputs agree:
    // the timers, for one, can be wrong while the output is silent.
    for (const std::string* d : {&r.trace_departure, &r.timers_departure})
        if (!d->empty()) std::printf("  %s\n", d->c_str());
    if (!std::isnan(sum.worst) &&
        (c.worst() > sum.worst || (c.first_status_diff >= 0 && std::isinf(sum.worst) && sum.worst < 0))) {
        sum.worst = std::max(c.worst(), sum.worst);
        sum.worst_case = name;
    }
    return passes;
}

std::string lags(const Summary& sum) {
    if (sum.min_lag > sum.max_lag) return "-";
    if (sum.min_lag == sum.max_lag) return std::to_string(sum.max_lag);
    return std::to_string(sum.min_lag) + "-" + std::to_string(sum.max_lag);
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: ym2151_reference [--must-pass FILE] [--departures FILE] [--only PREFIX] [--lag L] "
                     "[--dump DIR] [--show SLOT:FROM:COUNT] [FOLDER]\n");
        return 2;
    }
    if (!o.folder.empty() && !exists(o.folder, true)) {
        std::printf("ym2151 reference: %s not found, skipped (the repository's digests are checked without it)\n",
                    o.folder.c_str());
        return 77;
    }
    if (o.folder.empty() && o.lag >= 0) {
        std::fprintf(stderr, "ym2151_reference: the digests fix the lag; --lag needs FOLDER\n");
        return 2;
    }

    std::set<std::string> must_pass;
    std::map<std::string, Departure> departures;
    std::vector<std::pair<std::string, std::string>> listed;
    if (!o.must_pass.empty() && !read_list(o.must_pass, listed)) {
        std::fprintf(stderr, "cannot read %s\n", o.must_pass.c_str());
        return 2;
    }
    for (const auto& entry : listed) must_pass.insert(entry.first);
    if (!o.departures.empty() && !read_departures(o.departures, departures)) {
        std::fprintf(stderr, "cannot read %s\n", o.departures.c_str());
        return 2;
    }
    std::vector<ymref::CaseDigest> digests;
    std::string error;
    if (!ymref::read_digests(kData + "/digests.tsv", digests, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    // A case the repository does not know, or whose data disagree, is an
    // error whatever the lists say: the data are stale, not the chip.
    bool ok = true;
    std::set<std::string> known;
    for (const ymref::CaseDigest& d : digests) known.insert(d.name);
    if (!o.folder.empty())
        for (const std::string& name : ymref::list_cases(o.folder))
            if (starts_with(name, o.only) && !known.count(name)) {
                std::printf("%s: in %s but not in %s (rerun make_reference.py)\n", name.c_str(), o.folder.c_str(),
                            kData.c_str());
                ok = false;
            }
    for (const std::string& name : must_pass)
        if (starts_with(name, o.only) && !known.count(name)) {
            std::printf("%s: listed as must-pass but not in %s\n", name.c_str(), kData.c_str());
            ok = false;
        }

    Summary sum;
    int cases = 0;
    for (const ymref::CaseDigest& d : digests) {
        if (!starts_with(d.name, o.only)) continue;
        ++cases;
        const int lag = o.lag >= 0 ? o.lag : d.lag;
        sum.min_lag = std::min(sum.min_lag, lag);
        sum.max_lag = std::max(sum.max_lag, lag);
        Run r;
        r.digest = d;
        error = load_reference(o, d, r.ref);
        if (!error.empty()) {
            std::printf("%s: cannot be judged: %s\n", d.name.c_str(), error.c_str());
            ok = false;
            continue;
        }
        run_case(o, r);
        if (!o.dump_dir.empty() && !r.ref.out.empty()) dump(o.dump_dir, r.ref, r.ours, lag);
        if (!judge(r, lag, departures, sum) && must_pass.count(d.name)) ok = false;
    }
    std::printf("ym2151 reference: %d/%d exact, worst %s dB (%s), lag %s\n", sum.exact, cases,
                std::isnan(sum.worst) ? "?" : db(sum.worst).c_str(), sum.worst_case.c_str(), lags(sum).c_str());
    return ok ? 0 : 1;
}
