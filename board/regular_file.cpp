/*
 * Opens files for reading only when they are regular, and identifies files by device and inode.
 * follow_links walks a chain of symbolic links by hand, so that write_place_of_path can place a
 * write whose file does not exist yet by the identity of its folder and the name it would get
 * there. same_write_place compares two such places to tell whether two outputs would land in one
 * file.
 */
#include "board/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

int open_regular_file(const char* path, const char** reason) {
    const char* why = nullptr;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and the type check after
    // fstat then turns it away.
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
    // When fdopen fails, the descriptor is still open and is closed here; when it succeeds, the
    // stream holds it.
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

// The system's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;

int follow_links(const char* path, std::string& target, int* err) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0) {
            // A missing entry ends the walk with that path as the target, which is how a dangling
            // link's destination is returned.
            if (errno != ENOENT) {
                *err = errno;
                return 0;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == kMaxLinkHops) {
            *err = ELOOP;
            return 0;
        }
        // st_size is 0 for some links the kernel makes up; grow until it fits.
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t len;
        // A read that fills the buffer may have been cut short, so the buffer doubles until
        // readlink returns less than its size.
        while ((len = readlink(current.c_str(), buf.data(), buf.size())) == ssize_t(buf.size()))
            buf.resize(buf.size() * 2);
        if (len < 0) {
            *err = errno;
            return 0;
        }
        const std::string link(buf.data(), size_t(len));
        const size_t slash = current.rfind('/');
        // An absolute link replaces the path, while a relative one joins the link's own folder:
        // a/b pointing to c gives a/c.
        if (link.empty() || link[0] == '/' || slash == std::string::npos)
            current = link;
        else
            current = current.substr(0, slash + 1) + link;
    }
    target = current;
    return 1;
}

int write_place_of_path(const char* path, WritePlace* place) {
    // The kernel follows links best: /dev/stdout leads through /proc to a
    // pipe that has no path to spell.
    struct stat st;
    if (stat(path, &st) == 0) {
        *place = WritePlace{true, file_id_of_stat(st), st.st_mode, std::string()};
        return 1;
    }
    std::string target;
    int err = 0;
    // Only a missing file is followed further, and any other stat error fails.
    if (errno != ENOENT || !follow_links(path, target, &err)) return 0;
    const size_t slash = target.rfind('/');
    // A target at the root such as /x gives folder / and name x, and a target with no slash uses
    // the current folder.
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    *place = WritePlace{false, file_id_of_stat(st), 0, name};
    return 1;
}

bool same_write_place(const WritePlace& a, const WritePlace& b) {
    return a.exists == b.exists && a.id == b.id && a.name == b.name;
}
