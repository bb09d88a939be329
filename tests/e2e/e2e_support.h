// Runs the built program in a scratch directory with a controlled environment.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int exit_code;    // -1 when it did not exit normally (killed, timed out)
    int term_signal;  // the signal that ended it, else 0
    std::string out;
    std::string err;
};

// Environment changes: a value to set, or unset when `unset` is true.
struct EnvChange {
    std::string name;
    std::string value;
    bool unset = false;
};

// Runs SKV_PROGRAM with args in cwd. SKV_DBG and SKV_WAV are unset, HOME and
// XDG_DATA_HOME point into cwd, and the platform layer gets dummy drivers,
// unless env says otherwise. Gives up after timeout_s seconds.
// `program` replaces SKV_PROGRAM when given.
ProgramRun run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::vector<EnvChange>& env = {}, int timeout_s = 300, const std::string& program = "");

// The same in two steps, for a test that acts on the program while it runs
// (signals, say). `ignored` lists signals the program starts with ignored, as
// nohup or a script's background job would leave them.
struct StartedProgram {
    int pid;
    std::filesystem::path cwd;
    std::string failure;  // why the program could not be started, if it was not
};
StartedProgram start_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                             const std::vector<EnvChange>& env = {}, int timeout_s = 300,
                             const std::vector<int>& ignored = {});
ProgramRun finish_program(const StartedProgram& started);

// Where the runner keeps what a run in cwd writes to its standard output or
// error ("stdout", "stderr"): beside that folder, never in it, since a case
// may make the folder read-only or count the files in it.
std::filesystem::path capture_path(const std::filesystem::path& cwd, const char* stream);

// Polls until done() holds, for at most timeout_s seconds; its last answer.
bool wait_until(const std::function<bool()>& done, int timeout_s = 120);

std::string read_file(const std::filesystem::path& p);
std::vector<std::string> split_lines(const std::string& text);
