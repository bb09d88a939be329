#include "frontend/output_guard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/regular_file.h"
#include "board/rom_set.h"
#include "frontend/environment.h"
#include "frontend/frame_dump_names.h"

int list_run_outputs(const RunOptions& opts, RunOutput* outputs) {
    int count = 0;
    outputs[count++] = {"the debug trace", env_value("SKV_DBG")};
    const RunKind kind = run_kind(opts);
    if (kind == RunKind::kSelfTest) {
        outputs[count++] = {"the self-test's state", "st_test.sav"};
    } else if (kind == RunKind::kHeadless) {
        outputs[count++] = {"the state hashes", opts.hash_path};
        outputs[count++] = {"the wave file", env_value("SKV_WAV")};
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
    std::string path;
    WritePlace place;
};

void refuse(const char* what, const std::string& path, const Held& held) {
    const char* p = path.c_str();
    switch (held.kind) {
    case Held::kRomSet:
        fprintf(stderr, "refusing to write %s to %s: the ROM set was loaded from that file\n", what, p);
        break;
    case Held::kOutput:
        fprintf(stderr, "refusing to write %s to %s and %s to %s: they are the same file\n", held.what,
                held.path.c_str(), what, p);
        break;
    case Held::kScript:
        fprintf(stderr, "refusing to write %s to %s: the input script (--script %s) is read from that file\n", what, p,
                held.path.c_str());
        break;
    case Held::kStream:
        fprintf(stderr, "refusing to write %s to %s: that file is the program's %s\n", what, p, held.what);
        break;
    }
}

// Adds an output to what is held; 0 (with a line for each) when it lands on
// something held already.
int hold_output(const char* what, const std::string& path, const WritePlace& place, std::vector<Held>& held) {
    int safe = 1;
    for (const Held& h : held) {
        if (!same_write_place(place, h.place)) continue;
        refuse(what, path, h);
        safe = 0;
    }
    held.push_back({Held::kOutput, what, path, place});
    return safe;
}

// The bitmaps a run of `frames` writes into dir. Names already in the folder
// are followed to where a write through them lands (a link may lead into
// another output, the script, the ROM set or another bitmap, there or not
// yet); names not there yet are new files in the folder, which only an
// output still to be made under the same name could share. The folder's
// entries are what get looked at: a long run would write millions of names,
// the folder holds only what it holds.
int bitmaps_are_safe(const char* dir, int frames, std::vector<Held>& held) {
    FileId folder;
    const bool folder_known = file_id_of_path(dir, &folder);
    const auto in_dir = [dir](const std::string& name) { return std::string(dir) + "/" + name; };
    const auto new_in_folder = [&](const WritePlace& place) {
        return !place.exists && folder_known && place.id == folder && due_bitmap_number(place.name.c_str(), frames);
    };
    int safe = 1;
    for (const Held& h : held) {
        if (!new_in_folder(h.place)) continue;
        refuse("a bitmap", in_dir(h.place.name), h);
        safe = 0;
    }

    std::vector<std::string> names;
    if (DIR* entries = opendir(dir)) {
        while (const dirent* entry = readdir(entries))
            if (due_bitmap_number(entry->d_name, frames)) names.push_back(entry->d_name);
        closedir(entries);
    }
    std::sort(names.begin(), names.end());  // the messages come in a steady order
    for (const std::string& name : names) {
        const std::string path = in_dir(name);
        WritePlace place;
        if (!write_place_of_path(path.c_str(), &place) || !stores_bytes(place)) continue;
        // A link to a bitmap name that is not there yet: both bitmaps land in
        // the file the later one makes.
        if (new_in_folder(place) && place.name != name) {
            refuse("a bitmap", path, Held{Held::kOutput, "a bitmap", in_dir(place.name), place});
            safe = 0;
        }
        safe = hold_output("a bitmap", path, place, held) && safe;
    }
    return safe;
}

}  // namespace

int run_outputs_are_safe(const RunOptions& opts) {
    RunOutput outputs[kMaxRunOutputs];
    const int count = list_run_outputs(opts, outputs);
    int safe = 1;

    // The set's files are known by identity since the load: links, "./" and
    // other names of the same file all count.
    std::vector<Held> held;
    for (int i = 0; i < loaded_rom_file_count; ++i)
        held.push_back({Held::kRomSet, "the ROM set", {}, WritePlace{true, loaded_rom_files[i], S_IFREG, {}}});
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
        if (stores_bytes(place)) held.push_back({Held::kStream, stream.name, {}, place});
    }
    for (int i = 0; i < count; ++i) {
        if (!outputs[i].path || !write_place_of_path(outputs[i].path, &place) || !stores_bytes(place)) continue;
        safe = hold_output(outputs[i].what, outputs[i].path, place, held) && safe;
    }
    if (run_kind(opts) == RunKind::kHeadless && opts.headless_frames > 0 && opts.dump_dir)
        safe = bitmaps_are_safe(opts.dump_dir, opts.headless_frames, held) && safe;
    return safe;
}
