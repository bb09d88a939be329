// Files the program reads whole (ROM images, save states, input scripts) and
// the identity of a file, which is what decides whether two paths name the
// same one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

// Opens path for reading without blocking, and keeps it only when it is a
// regular file: a FIFO would otherwise hold the open until a writer comes,
// and a device such as /dev/zero never ends. -1 on failure, with *reason
// (when given) the system's text or "not a regular file".
int open_regular_file(const char* path, const char** reason);
// The same as a stream opened with mode "rb"; null on failure.
FILE* fopen_regular_file(const char* path, const char** reason);

// Two paths name the same file when they lead to the same device and inode,
// whatever their spelling, links included.
struct FileId {
    uint64_t dev;
    uint64_t ino;
};
inline bool operator==(const FileId& a, const FileId& b) { return a.dev == b.dev && a.ino == b.ino; }
// The file that path leads to (links followed); 0 when there is none.
int file_id_of_path(const char* path, FileId* id);
// The file a stat result describes, for a caller that has one already.
FileId file_id_of_stat(const struct stat& st);
