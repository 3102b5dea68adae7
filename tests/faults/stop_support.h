#pragma once
// Pieces of the tests that stop sismed-export from outside: a listener that
// takes connections and never answers them, waiting for a file to be
// replaced while the program runs, and waiting for the program's end with a
// limit.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "listeners.h"
#include "process.h"

namespace sismed::test {


// The arguments of an export of company 01 of the server entry `server`,
// January to March 2024, user SYSDBA, into `out`, followed by `more`.
std::vector<std::string> exportArgs(const std::filesystem::path& out, const std::string& server,
                                    const std::vector<std::string>& more = {});

// Collects the program's output until the file `path` has been replaced
// (it is another file than when the call began): true; false when the
// program ends first or `timeout` passes.
bool waitForReplacement(ChildProcess& run, const std::filesystem::path& path,
                        std::chrono::milliseconds timeout);

// Waits until the process `pid` has taken SIGINT, SIGTERM and SIGHUP for
// itself: its main thread blocks them (/proc/PID/status), so that they wait
// for the program instead of ending it. False when it did not within
// `timeout`.
bool waitForStopSignalsTaken(pid_t pid, std::chrono::milliseconds timeout);

// Waits at most `limit` for the program's end; nothing when it still runs
// (it is killed when `run` goes).
std::optional<RunResult> finishWithin(ChildProcess& run, std::chrono::milliseconds limit);

} // namespace sismed::test
