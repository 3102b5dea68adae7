#pragma once
// Programs run as child processes of a test: arguments and environment of
// the test's choosing, stdout and stderr collected while the program runs
// (stderr optionally a pseudo-terminal on Linux), and its exit code.
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sismed::test {

// The system's id of a process: pid_t on Linux (for kill(), /proc and
// ptrace), the process id (a DWORD) on Windows.
#ifdef _WIN32
using ProcessId = unsigned long;
#else
using ProcessId = pid_t;
#endif

// Environment changes for one run: a value sets the variable, nothing
// removes it. SISMED_PASSWORD, XDG_CONFIG_DIRS and the test server's
// variables (SISMED_FB_HOST, SISMED_FB_PORT, SISMED_FB_USER,
// SISMED_FB_PASSWORD) are removed unless given here. Names and values are
// UTF-8; on Windows names match whatever their case, as the system's do.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
    // The exit code, or on Linux 128 + the signal that ended it; on Windows
    // the code the process ended with (an NTSTATUS such as 0xC0000005 after
    // a crash, as a negative int).
    int code = -1;
    std::string out;
    std::string err;
};

// `program` started with `args` (UTF-8) and the test's environment changed
// by `env`; stdin is /dev/null (NUL on Windows), stdout and stderr are
// collected while it runs. With `terminal`, stderr is a pseudo-terminal
// (whose output lands in `err`); Windows has no such thing, and there the
// constructor throws std::logic_error for it: tests that need a terminal
// skip on Windows. The child shares the test's embedded-engine lock folder.
// A program that cannot be started ends at once with code 127 and "cannot
// run <program>: <reason>" in `err`. A program still running when the
// object goes is killed.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const EnvChanges& env = {}, bool terminal = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessId pid() const { return pid_; }
    // Collects output until `needle` is in stderr (true) or the program ends
    // or `timeout` passes (false).
    bool waitForError(std::string_view needle, std::chrono::milliseconds timeout);
    // False once the program has ended (on Linux it is not reaped).
    bool running() const;
    // Waits for the end and returns all of the output. Throws
    // std::runtime_error when the program runs longer than five minutes.
    RunResult finish();

private:
    std::string name_;
    RunResult result_;
    bool finished_ = false;
#ifdef _WIN32
    struct Run; // the process handle and the threads that read its outputs
    std::shared_ptr<Run> run_;
    ProcessId pid_ = 0;
#else
    bool collect(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
#endif
};

// Runs a program (args[0], a path; all UTF-8) to its end with stdin on
// /dev/null (NUL on Windows); its stdout and stderr go to `output`. Returns
// the exit code (on Linux 128 + the signal that ended it).
int runProgram(const std::vector<std::string>& args, std::string& output);

} // namespace sismed::test
