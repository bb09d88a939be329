// Files the program reads whole (ROM images, save states, input scripts) and
// the identity of a file, which is what decides whether two paths name the
// same one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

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

// The file a write to path really reaches: path with its chain of links
// followed (a relative link counts from the folder the link sits in). A
// missing file at the end, a dangling link's included, is the target too: the
// write creates it. 0 with *err set when the chain cannot be followed.
int follow_links(const char* path, std::string& target, int* err);

// Where a write to path would land, whether or not the file is there yet: an
// existing file by its identity, one still to be made by the identity of the
// folder it would be made in and its name there. Two outputs with one place
// would mix their bytes in one file.
struct WritePlace {
    bool exists;
    FileId id;         // the file, or the folder the new file would be made in
    mode_t mode;       // the existing file's type and permissions
    std::string name;  // the new file's name in that folder
};
// 0 when no write can land there (a folder that does not exist, a link loop).
int write_place_of_path(const char* path, WritePlace* place);
bool same_write_place(const WritePlace& a, const WritePlace& b);
