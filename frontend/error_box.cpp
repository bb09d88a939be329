#include "frontend/error_box.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The box's process group: the child that shows it is the leader, and SDL's
// own drawing process joins it.
volatile sig_atomic_t box_group = 0;

// The program has gone: the whole group goes too, SDL's process included.
void end_box_group(int) {
    kill(-pid_t(box_group), SIGKILL);
    _exit(1);
}

[[noreturn]] void show_in_child(const char* title, const char* text, pid_t program) {
    // A group of its own, so that ending the box ends nothing else. Without
    // one the box still shows; only the clean-up is lost.
    if (setpgid(0, 0) == 0) {
        box_group = getpid();
        struct sigaction action = {};
        action.sa_handler = end_box_group;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        // The kernel says when the program dies, however it dies; it may
        // already have before this was asked for.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != program) end_box_group(SIGTERM);
    }
    // Out of the terminal's foreground group a warning written to it would
    // stop the box for good where the terminal has tostop set.
    signal(SIGTTOU, SIG_IGN);
    const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
    // No exit handlers or stream flushes: they belong to the program.
    _exit(shown ? 0 : 1);
}

}  // namespace

int show_error_box(const char* title, const char* text) {
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child < 0) return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
    if (child == 0) show_in_child(title, text, program);

    // The child stays a zombie until its group is cleared: its number cannot
    // be handed to another group meanwhile. Were the child killed on its own,
    // SDL's drawing process would still hold the box up.
    siginfo_t info = {};
    while (waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) return 0;
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
