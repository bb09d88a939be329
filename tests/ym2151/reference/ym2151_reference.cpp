// Drives our YM2151 alone through every register script of the reference
// folder and compares what comes out with what the real chip produced: both
// outputs sample for sample, and the two timer flags of the status byte.
//
//   ym2151_reference [--must-pass FILE] [--departures FILE] [--only PREFIX]
//                    [--lag L] [--dump DIR] [--show SLOT:FROM:COUNT] [FOLDER]
//
// The reference output runs a few samples behind ours (the chip's pipeline);
// one lag, the same for every case, is chosen to line them up and printed.
// The status byte is compared without a lag: it is read at the end of each
// sample in both. Exit 0 when every must-pass case is exact or a listed
// departure within its bound, 1 otherwise, 77 when the folder is absent.
#include <sys/stat.h>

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

namespace {

constexpr int kMaxLag = 8;

struct Departure {
    double bound_db;
    std::string reason;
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

// Must-pass lines "CASE"; departure lines "CASE BOUND_DB reason...".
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

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = SKV_DEFAULT_YM_REFERENCE, must_pass_path, departures_path, only, dump_dir, show;
    int forced_lag = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--must-pass" && has_value)
            must_pass_path = argv[++i];
        else if (arg == "--departures" && has_value)
            departures_path = argv[++i];
        else if (arg == "--only" && has_value)
            only = argv[++i];
        else if (arg == "--lag" && has_value)
            forced_lag = std::atoi(argv[++i]);
        else if (arg == "--dump" && has_value)
            dump_dir = argv[++i];
        else if (arg == "--show" && has_value)
            show = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            folder = arg;
        else {
            std::fprintf(stderr,
                         "usage: ym2151_reference [--must-pass FILE] [--departures FILE] [--only PREFIX] [--lag L] "
                         "[--dump DIR] [--show SLOT:FROM:COUNT] [FOLDER]\n");
            return 2;
        }
    }
    if (forced_lag > kMaxLag) forced_lag = kMaxLag;
    if (!is_dir(folder)) {
        std::printf("ym2151 reference: %s not found, skipped\n", folder.c_str());
        return 77;
    }

    bool ok = true;
    std::set<std::string> must_pass;
    std::map<std::string, Departure> departures;
    std::vector<std::pair<std::string, std::string>> listed;
    if (!must_pass_path.empty() && !read_list(must_pass_path, listed)) {
        std::fprintf(stderr, "cannot read %s\n", must_pass_path.c_str());
        return 2;
    }
    for (const auto& entry : listed) must_pass.insert(entry.first);
    if (!departures_path.empty() && !read_departures(departures_path, departures)) {
        std::fprintf(stderr, "cannot read %s\n", departures_path.c_str());
        return 2;
    }

    struct Run {
        ymref::ReferenceCase ref;
        ymref::ChipRun ours;
        std::string trace_departure;  // where our inner state first departs from the case's trace
        std::string timers_departure;  // where our timers first depart from the case's timer record
    };
    std::vector<Run> runs;
    for (const std::string& name : ymref::list_cases(folder)) {
        if (!only.empty() && name.compare(0, only.size(), only) != 0) continue;
        Run r;
        std::string error;
        if (!ymref::load_case(folder, name, r.ref, error)) {
            std::printf("%s: cannot be read: %s\n", name.c_str(), error.c_str());
            if (must_pass.count(name)) ok = false;
            continue;
        }
        std::vector<uint8_t> trace, timers;
        const bool has_trace = ymref::load_trace(folder, name, trace);
        const bool has_timers = ymref::load_timers(folder, name, timers);
        if (has_trace || has_timers) {
            std::vector<ymref::ChipSnapshot> states;
            r.ours = ymref::run_chip(r.ref, &states);
            if (has_trace) r.trace_departure = ymref::first_trace_departure(trace, states);
            if (has_timers) r.timers_departure = ymref::first_timers_departure(timers, states);
            int slot = 0;
            size_t from = 0, count = 0;
            if (!show.empty() && std::sscanf(show.c_str(), "%d:%zu:%zu", &slot, &from, &count) == 3 && slot >= 0 &&
                slot < opm::kOperators)
                ymref::print_trace(stdout, trace, states, slot, from, count);
        } else {
            r.ours = ymref::run_chip(r.ref);
        }
        runs.push_back(std::move(r));
    }
    for (const std::string& name : must_pass) {
        bool found = false;
        for (const Run& r : runs) found = found || r.ref.name == name;
        if (!found && (only.empty() || name.compare(0, only.size(), only) == 0)) {
            std::printf("%s: listed as must-pass but not in %s\n", name.c_str(), folder.c_str());
            ok = false;
        }
    }

    // The lag that makes the most cases exact; among equals, the smallest
    // summed error.
    int lag = forced_lag;
    if (lag < 0) {
        int best_exact = -1;
        double best_sum = 0;
        for (int l = 0; l <= kMaxLag; ++l) {
            int exact = 0;
            double sum = 0;
            for (const Run& r : runs) {
                Compared c = compare(r.ref, r.ours, l);
                if (c.exact()) ++exact;
                for (double e : c.error_db) sum += std::isinf(e) ? (e < 0 ? 0 : 1) : std::pow(10.0, e / 10);
            }
            if (exact > best_exact || (exact == best_exact && sum < best_sum)) {
                best_exact = exact;
                best_sum = sum;
                lag = l;
            }
        }
    }

    int exact = 0;
    double worst = -INFINITY;
    std::string worst_case = "-";
    for (const Run& r : runs) {
        const Compared c = compare(r.ref, r.ours, lag);
        if (!dump_dir.empty()) dump(dump_dir, r.ref, r.ours, lag);
        const std::string& name = r.ref.name;
        bool passes = c.exact();
        if (c.exact()) {
            ++exact;
            std::printf("%s: exact\n", name.c_str());
        } else {
            std::printf("%s: L %s dB, R %s dB", name.c_str(), db(c.error_db[0]).c_str(), db(c.error_db[1]).c_str());
            if (c.first_diff >= 0) std::printf(", first difference at sample %lld", (long long)c.first_diff);
            if (c.first_status_diff >= 0)
                std::printf(", status differs at sample %lld", (long long)c.first_status_diff);
            auto d = departures.find(name);
            if (d != departures.end()) {
                passes = c.first_status_diff < 0 && c.worst() <= d->second.bound_db;
                std::printf(" (departure, bound %s dB%s)", db(d->second.bound_db).c_str(), passes ? "" : ", exceeded");
            }
            std::printf("\n");
        }
        // A departure of the inner state shows even when the outputs agree:
        // the timers, for one, can be wrong while the output is silent.
        for (const std::string* d : {&r.trace_departure, &r.timers_departure})
            if (!d->empty()) std::printf("  %s\n", d->c_str());
        if (c.worst() > worst || (c.first_status_diff >= 0 && std::isinf(worst) && worst < 0)) {
            worst = std::max(c.worst(), worst);
            worst_case = name;
        }
        if (!passes && must_pass.count(name)) ok = false;
    }
    std::printf("ym2151 reference: %d/%zu exact, worst %s dB (%s), lag %d\n", exact, runs.size(), db(worst).c_str(),
                worst_case.c_str(), lag);
    return ok ? 0 : 1;
}
