/*
 * Wraps stdio so the first failure on an OutputFile is reported once on standard error. Its failed
 * flag then refuses further writes, seeks and flushes. output_close still closes the stream and
 * gives 0 if anything failed since the open.
 */
#include "frontend/output_file.h"

#include <cerrno>
#include <cstring>

void report_output_failure(const char* path, const char* reason) {
    fprintf(stderr, "could not write %s: %s\n", path, reason);
}

namespace {

// A zero errno becomes EIO so the report always carries a reason. Returning 0 lets callers return
// fail directly.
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

int output_flush(OutputFile* out) {
    if (!out->file || out->failed) return 0;
    errno = 0;
    return fflush(out->file) == 0 ? 1 : fail(out, errno);
}

int output_close(OutputFile* out) {
    if (!out->file) return 0;
    errno = 0;
    // Buffered lines meet a full disk only here.
    if (fflush(out->file) != 0 || ferror(out->file)) fail(out, errno);
    // fclose runs even after an earlier failure, so the stream is always released.
    if (fclose(out->file) != 0) fail(out, errno);
    out->file = nullptr;
    return out->failed ? 0 : 1;
}
