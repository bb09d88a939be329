#include "board/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int open_regular_file(const char* path, const char** reason) {
    const char* why = nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0)
            why = std::strerror(errno);
        else if (S_ISDIR(st.st_mode))
            why = std::strerror(EISDIR);
        else if (!S_ISREG(st.st_mode))
            why = "not a regular file";
        if (!why) return fd;
        close(fd);
    }
    if (reason) *reason = why;
    return -1;
}

FILE* fopen_regular_file(const char* path, const char** reason) {
    const int fd = open_regular_file(path, reason);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        if (reason) *reason = std::strerror(errno);
        close(fd);
    }
    return f;
}

int file_id_of_path(const char* path, FileId* id) {
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    *id = file_id_of_stat(st);
    return 1;
}

FileId file_id_of_stat(const struct stat& st) { return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }
