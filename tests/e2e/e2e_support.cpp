/*
 * Starts the program under test as a child process and collects how it ended. spawn opens the
 * capture files and /dev/null, then forks. The child moves into cwd, rewires descriptors 0 to 2,
 * resets the environment, applies the caller's changes, ignores the listed signals, arms an alarm
 * and execs. finish_program reaps the child, reads both capture files and deletes them, so each
 * started program is finished once and with the same cwd, since the capture paths come from cwd
 * alone. run_program is the two steps back to back with no ignored signals.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, and some tests rely on this when they
// expect a file to be absent.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops each '\n'. A final newline adds no empty line, but "a\n\nb" keeps its empty middle
// line, giving three lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// For "/tmp/x" the result is "/tmp/x.e2e_stdout". "/tmp/x/" has no filename, so its parent
// "/tmp/x" is used and the result is the same.
fs::path capture_path(const fs::path& cwd, const char* stream) {
    const fs::path folder = cwd.has_filename() ? cwd : cwd.parent_path();
    return folder.string() + ".e2e_" + stream;
}

static StartedProgram spawn(const std::vector<std::string>& args, const fs::path& cwd,
                            const std::vector<EnvChange>& env, int timeout_s, const std::vector<int>& ignored,
                            const std::string& program) {
    const std::string path = program.empty() ? std::string(SKV_PROGRAM) : program;
    // pid stays -1 unless fork succeeds, and finish_program then waits for nothing.
    StartedProgram started{-1, cwd, ""};
    const fs::path out_path = capture_path(cwd, "stdout"), err_path = capture_path(cwd, "stderr");
    // All three descriptors are close-on-exec. The copies dup2 makes on 0, 1 and 2 do not carry
    // that flag, so only the standard descriptors reach the program.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // If any open fails, no child is started, and the failure text later heads the run's err.
    if (out < 0 || err < 0 || in < 0) {
        started.failure = "cannot open " + out_path.string() + " or " + err_path.string() + ": " + std::strerror(errno);
    } else if ((started.pid = fork()) == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Inherited variables are cleared before the caller's changes are applied, so an entry in
        // env can still set any of them again.
        unsetenv("SKV_DBG");
        unsetenv("SKV_WAV");
        unsetenv("APPIMAGE");
        unsetenv("USERPROFILE");
        unsetenv("SteamDeck");
        unsetenv("SteamAppId");
        // HOME and XDG_DATA_HOME point into cwd, so anything the program keeps under them lands in
        // the scratch folder.
        setenv("HOME", cwd.c_str(), 1);
        setenv("XDG_DATA_HOME", (cwd / ".local/share").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The caller's changes come after the defaults, so they override them, including the dummy
        // drivers.
        for (const EnvChange& e : env) {
            if (e.unset)
                unsetenv(e.name.c_str());
            else
                setenv(e.name.c_str(), e.value.c_str(), 1);
        }
        for (int sig : ignored) signal(sig, SIG_IGN);  // an ignored signal stays ignored across exec
        // argv[0] is the path that is executed, followed by args and the terminating null that
        // execv needs.
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        alarm(unsigned(timeout_s));  // survives exec: a hung program is killed
        execv(path.c_str(), argv.data());
        // This is reached only when execv fails, and finish_program sees exit code 127.
        _exit(127);
    }
    // When open failed, the failure text is already set, so only a failed fork is reported here,
    // using its errno.
    if (started.pid < 0 && started.failure.empty()) started.failure = std::string("fork: ") + std::strerror(errno);
    // The parent closes its copies on every path, including after a failed open.
    for (int fd : {out, err, in})
        if (fd >= 0) close(fd);
    return started;
}

StartedProgram start_program(const std::vector<std::string>& args, const fs::path& cwd,
                             const std::vector<EnvChange>& env, int timeout_s, const std::vector<int>& ignored) {
    return spawn(args, cwd, env, timeout_s, ignored, "");
}

ProgramRun finish_program(const StartedProgram& started) {
    // The run starts with exit code -1 and signal 0. Those stay unless waitpid reports a normal
    // exit or a signal. The start failure is placed ahead of the captured stderr.
    ProgramRun run{-1, 0, "", started.failure};
    int status = 0;
    if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid) {
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
    }
    const fs::path out_path = capture_path(started.cwd, "stdout"), err_path = capture_path(started.cwd, "stderr");
    run.out = read_file(out_path);
    run.err += read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return run;
}

ProgramRun run_program(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<EnvChange>& env,
                       int timeout_s, const std::string& program) {
    return finish_program(spawn(args, cwd, env, timeout_s, {}, program));
}

// The loop polls every 20 ms, 50 times per second. A timeout of 120 gives 6000 polls plus a final
// call whose answer is returned, and a timeout of 0 gives just that one call.
bool wait_until(const std::function<bool()>& done, int timeout_s) {
    for (int i = 0; i < timeout_s * 50; ++i) {
        if (done()) return true;
        usleep(20000);
    }
    return done();
}
