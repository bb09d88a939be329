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

bool parse_writes(const std::string& path, ReferenceCase& c, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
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
        if (reg == "end") {
            c.samples = sample;
            return true;
        }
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

bool load_case(const std::string& folder, const std::string& name, ReferenceCase& c, std::string& error) {
    c = ReferenceCase{};
    c.name = name;
    const std::string base = folder + "/" + name;
    if (!parse_writes(base + ".writes", c, error)) return false;
    std::string out, status;
    if (!read_gzip(base + ".out.gz", out) || out.size() != size_t(c.samples) * 4) {
        error = base + ".out.gz: missing or not " + std::to_string(c.samples) + " frames";
        return false;
    }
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

std::vector<std::string> list_cases(const std::string& folder) {
    std::vector<std::string> names;
    std::ifstream index(folder + "/index.tsv");
    std::string line;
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

ChipRun run_chip(const ReferenceCase& c) {
    opm_test::CountingInterface intf;
    opm::OpmChip chip(intf);
    chip.reset();
    ChipRun run;
    run.out.resize(size_t(c.samples) * 2);
    run.status.resize(c.samples);
    size_t next = 0;
    for (uint32_t s = 0; s < c.samples; ++s) {
        if (next < c.writes.size() && c.writes[next].sample == s) {
            chip.write(0, c.writes[next].reg);
            chip.write(1, c.writes[next].value);
            ++next;
        }
        chip.generate(&run.out[2 * size_t(s)], 1);
        intf.count(opm::kClocksPerSample);
        run.status[s] = chip.read(1);
    }
    return run;
}

}  // namespace ymref
