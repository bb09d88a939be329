/*
 * keep_standard_streams runs first. flush_standard_output keeps the first standard-output failure
 * in stdout_error, and finish_standard_output turns it into the exit code or an end by SIGPIPE.
 */
#include "frontend/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

int stdout_error;

}  // namespace

void keep_standard_streams(void) {
    // Lowest numbers first: open() takes the lowest free descriptor, which is
    // then the closed one.
    for (int fd = 0; fd <= 2; ++fd) {
        // Only a descriptor that fcntl reports as EBADF is filled; an open one, or any other fcntl
        // failure, is left alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    signal(SIGPIPE, SIG_IGN);
}

void flush_standard_output(void) {
    errno = 0;
    if ((fflush(stdout) != 0 || ferror(stdout)) && !stdout_error) stdout_error = errno ? errno : EIO;
}

int finish_standard_output(int code) {
    flush_standard_output();
    if (!stdout_error) return code;
    if (stdout_error == EPIPE) {
        fflush(stderr);
        // SIGPIPE has been ignored since start-up, so its default action is restored before it is
        // raised.
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
    fprintf(stderr, "could not write standard output: %s\n", strerror(stdout_error));
    return 1;
}
