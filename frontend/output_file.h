// The files a run leaves behind. The harness exists to leave these records,
// so one that cannot be created or written is named on standard error with
// the system's reason; the run goes on, writes what it can, and fails at the
// end.
#pragma once

#include <cstddef>
#include <cstdio>

// "could not write PATH: REASON"
void report_output_failure(const char* path, const char* reason);

// An output stream that reports its first failure (open, write, seek, flush
// or close) once and takes no more writes after it.
struct OutputFile {
    FILE* file;
    const char* path;
    bool failed;
};
int output_open(OutputFile* out, const char* path, const char* mode);
int output_write(OutputFile* out, const void* bytes, size_t count);
int output_seek(OutputFile* out, long offset);
int output_flush(OutputFile* out);
// Flushes and closes; 1 only when the file was opened and nothing failed.
int output_close(OutputFile* out);
