#include "frontend/stop_signal.h"

volatile sig_atomic_t stop_signal;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void end_now(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

void on_stop_signal(int sig) {
    if (stop_signal) {
        // Delivered as soon as the handler returns, with its default effect.
        end_now(sig);
        return;
    }
    stop_signal = sig;
}

}  // namespace

void catch_stop_signals(void) {
    for (int sig : kStopSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // Writes to a pipe or a terminal go on after the handler rather than
        // failing half-done.
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

void end_by_stop_signal(void) {
    if (stop_signal) end_now(stop_signal);
}
