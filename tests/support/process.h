#pragma once
// Programs run as child processes of a test: arguments and environment of
// the test's choosing, stdout and stderr collected while the program runs
// (stderr optionally a pseudo-terminal), and its exit code.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sismed::test {

// Environment changes for one run: a value sets the variable, nothing
// removes it. SISMED_PASSWORD, XDG_CONFIG_DIRS and the test server's
// variables (SISMED_FB_HOST, SISMED_FB_PORT, SISMED_FB_USER,
// SISMED_FB_PASSWORD) are removed unless given here.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
    int code = -1; // the exit code, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// `program` started with `args` and the test's environment changed by
// `env`; stdin is /dev/null, stdout and stderr are collected while it runs.
// With `terminal`, stderr is a pseudo-terminal (whose output lands in
// `err`). The child shares the test's embedded-engine lock folder. A
// program still running when the object goes is killed.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const EnvChanges& env = {}, bool terminal = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Collects output until `needle` is in stderr (true) or the program ends
    // or `timeout` passes (false).
    bool waitForError(std::string_view needle, std::chrono::milliseconds timeout);
    // False once the program has ended (it is not reaped).
    bool running() const;
    // Waits for the end and returns all of the output. Throws
    // std::runtime_error when the program runs longer than five minutes.
    RunResult finish();

private:
    bool collect(int timeoutMs);

    std::string name_;
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    RunResult result_;
    bool finished_ = false;
};

// Runs a program (args[0], a path) to its end with stdin on /dev/null; its
// stdout and stderr go to `output`. Returns the exit code, or 128 + the
// signal that ended it.
int runProgram(const std::vector<std::string>& args, std::string& output);

} // namespace sismed::test
