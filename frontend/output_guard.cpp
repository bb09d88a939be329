#include "frontend/output_guard.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/regular_file.h"
#include "board/rom_set.h"
#include "frontend/harness.h"

int list_run_outputs(const RunOptions& opts, RunOutput* outputs) {
    int count = 0;
    outputs[count++] = {"the debug trace", getenv("SKV_DBG")};
    if (opts.headless_frames == -1) {
        outputs[count++] = {"the self-test's state", "st_test.sav"};
    } else if (opts.headless_frames != 0) {
        outputs[count++] = {"the state hashes", opts.hash_path};
        outputs[count++] = {"the wave file", getenv("SKV_WAV")};
        outputs[count++] = {"an address list", opts.trace_pcs ? "trace_main.txt" : "missing_main.txt"};
        outputs[count++] = {"an address list", opts.trace_pcs ? "trace_snd.txt" : "missing_snd.txt"};
    }
    return count;
}

namespace {

// A folder takes no output's bytes (opening it for writing fails on its own)
// and a character device (a terminal, /dev/null) keeps none, so neither can
// end up holding two things mixed.
bool stores_bytes(const WritePlace& place) {
    return !place.exists || !(S_ISDIR(place.mode) || S_ISCHR(place.mode));
}

// A file the run already holds, which an output must not land on.
struct Held {
    enum Kind { kRomSet, kScript, kStream, kOutput } kind;
    const char* what;
    const char* path;
    WritePlace place;
};

void refuse(const char* what, const char* path, const Held& held) {
    switch (held.kind) {
    case Held::kRomSet:
        fprintf(stderr, "refusing to write %s to %s: the ROM set was loaded from that file\n", what, path);
        break;
    case Held::kOutput:
        fprintf(stderr, "refusing to write %s to %s and %s to %s: they are the same file\n", held.what, held.path,
                what, path);
        break;
    case Held::kScript:
        fprintf(stderr, "refusing to write %s to %s: the input script (--script %s) is read from that file\n", what,
                path, held.path);
        break;
    case Held::kStream:
        fprintf(stderr, "refusing to write %s to %s: that file is the program's %s\n", what, path, held.what);
        break;
    }
}

bool same_file_as(const char* path, const void* id) {
    FileId found;
    return file_id_of_path(path, &found) && found == *static_cast<const FileId*>(id);
}

// The first bitmap of the run that would land on what is held, into hit.
int bitmap_lands_on(const char* dir, int frames, const Held& held, char* hit, size_t size) {
    if (held.place.exists) return find_due_bitmap(dir, frames, same_file_as, &held.place.id, hit, size);
    FileId folder;
    if (!file_id_of_path(dir, &folder) || !(folder == held.place.id) ||
        !due_bitmap_number(held.place.name.c_str(), frames))
        return 0;
    const int len = snprintf(hit, size, "%s/%s", dir, held.place.name.c_str());
    return len >= 0 && size_t(len) < size;
}

}  // namespace

int run_outputs_are_safe(const RunOptions& opts) {
    RunOutput outputs[kMaxRunOutputs];
    const int count = list_run_outputs(opts, outputs);
    const bool dumps = opts.headless_frames > 0 && opts.dump_dir;
    int safe = 1;
    char hit[4096];

    // The set's files are known by identity since the load: links, "./" and
    // other names of the same file all count.
    std::vector<Held> held;
    for (int i = 0; i < loaded_rom_file_count; ++i)
        held.push_back({Held::kRomSet, "the ROM set", nullptr, WritePlace{true, loaded_rom_files[i], S_IFREG, {}}});
    WritePlace place;
    if (opts.script_path && write_place_of_path(opts.script_path, &place) && place.exists && S_ISREG(place.mode))
        held.push_back({Held::kScript, "the input script", opts.script_path, place});
    const struct {
        int fd;
        const char* name;
    } streams[] = {{1, "standard output"}, {2, "standard error"}};
    for (const auto& stream : streams) {
        struct stat st;
        if (fstat(stream.fd, &st) != 0) continue;
        place = WritePlace{true, file_id_of_stat(st), st.st_mode, {}};
        if (stores_bytes(place)) held.push_back({Held::kStream, stream.name, nullptr, place});
    }
    for (int i = 0; i < count; ++i) {
        if (!outputs[i].path || !write_place_of_path(outputs[i].path, &place) || !stores_bytes(place)) continue;
        for (const Held& h : held) {
            if (!same_write_place(place, h.place)) continue;
            refuse(outputs[i].what, outputs[i].path, h);
            safe = 0;
        }
        held.push_back({Held::kOutput, outputs[i].what, outputs[i].path, place});
    }
    if (dumps) {
        for (const Held& h : held) {
            if (!bitmap_lands_on(opts.dump_dir, opts.headless_frames, h, hit, sizeof hit)) continue;
            refuse("a bitmap", hit, h);
            safe = 0;
        }
    }
    return safe;
}
