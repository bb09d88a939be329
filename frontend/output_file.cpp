#include "frontend/output_file.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/regular_file.h"
#include "board/rom_set.h"
#include "frontend/harness.h"

void report_output_failure(const char* path, const char* reason) {
    fprintf(stderr, "could not write %s: %s\n", path, reason);
}

namespace {

int fail(OutputFile* out, int error) {
    if (!out->failed) report_output_failure(out->path, strerror(error ? error : EIO));
    out->failed = true;
    return 0;
}

}  // namespace

int output_open(OutputFile* out, const char* path, const char* mode) {
    out->path = path;
    out->failed = false;
    out->file = fopen(path, mode);
    return out->file ? 1 : fail(out, errno);
}

int output_write(OutputFile* out, const void* bytes, size_t count) {
    if (!out->file || out->failed) return 0;
    errno = 0;
    return fwrite(bytes, 1, count, out->file) == count ? 1 : fail(out, errno);
}

int output_seek(OutputFile* out, long offset) {
    if (!out->file || out->failed) return 0;
    return fseek(out->file, offset, SEEK_SET) == 0 ? 1 : fail(out, errno);
}

int output_close(OutputFile* out) {
    if (!out->file) return 0;
    errno = 0;
    // Buffered lines meet a full disk only here.
    if (fflush(out->file) != 0 || ferror(out->file)) fail(out, errno);
    if (fclose(out->file) != 0) fail(out, errno);
    out->file = nullptr;
    return out->failed ? 0 : 1;
}

bool is_loaded_rom_file(const char* path) {
    FileId id;
    if (!file_id_of_path(path, &id)) return false;
    for (int i = 0; i < loaded_rom_file_count; ++i)
        if (loaded_rom_files[i] == id) return true;
    return false;
}

namespace {

// The frame number of a bitmap's name as the run formats it, or 0.
int bitmap_number(const char* name) {
    if (strncmp(name, "frame_", 6) != 0) return 0;
    char* end = nullptr;
    errno = 0;
    const long number = strtol(name + 6, &end, 10);
    if (errno || number < 1 || number > 0x7fffffffL || strcmp(end, ".bmp") != 0) return 0;
    char formatted[32];
    snprintf(formatted, sizeof formatted, "frame_%05d.bmp", int(number));
    return strcmp(formatted, name) == 0 ? int(number) : 0;
}

}  // namespace

int dump_hits_rom_set(const char* dir, int frames, char* hit, size_t size) {
    // A long run would write millions of names; the folder holds only what
    // it holds, so its entries are what get checked.
    DIR* folder = opendir(dir);
    if (!folder) return 0;
    int found = 0;
    while (const dirent* entry = readdir(folder)) {
        const int number = bitmap_number(entry->d_name);
        if (number == 0 || number > frames || !frame_dump_due(number - 1, frames)) continue;
        const int len = snprintf(hit, size, "%s/%s", dir, entry->d_name);
        if (len >= 0 && size_t(len) < size && is_loaded_rom_file(hit)) {
            found = 1;
            break;
        }
    }
    closedir(folder);
    return found;
}
