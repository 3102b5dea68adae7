/*
 * Builds the export's command line and watches a running child for the moments at which a stop can
 * be tried: a file replaced on disk, or the stop signals blocked. The waits poll against a
 * steady-clock deadline and report a timeout through their result, leaving the child running. Two
 * of them also drain the child's output between looks.
 */
#include "stop_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace sismed::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> exportArgs(const fs::path& out, const std::string& server,
                                    const std::vector<std::string>& more)
{
    std::vector<std::string> args{"--company", "01", "--user", "SYSDBA", "--year", "2024",
                                  "--server", server, "--out", out.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

namespace {

// The file at `path` (device and inode), or nothing.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const fs::path& path)
{
    // A rename into place brings another inode, so a replacement shows even when the bytes are
    // equal; a rewrite in place does not.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

} // namespace

bool waitForReplacement(ChildProcess& run, const fs::path& path, std::chrono::milliseconds timeout)
{
    // Taken on entry: a replacement made before the call goes unnoticed. With no file at first,
    // its appearance counts as the change.
    const auto before = fileIdentity(path);
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        if (fileIdentity(path) != before)
            return true;
        // Looks once more, as the rename may have come between the check above and the child's
        // end.
        if (!run.running())
            return fileIdentity(path) != before;
        // Reads what the program wrote meanwhile, so that it never waits
        // for its outputs (no program writes this text).
        run.waitForError("\x01\x02\x03", std::chrono::milliseconds(1));
    }
    return false;
}

bool waitForStopSignalsTaken(pid_t pid, std::chrono::milliseconds timeout)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    // Signal n is bit n-1 of the mask: 1, 2 and 15 give 0x4003.
    const unsigned long long wanted =
        (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            // Blocked signals beyond these three do not matter. The mask is hexadecimal without a
            // prefix, hence base 16.
            if (line.starts_with("SigBlk:") &&
                (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Empty when the limit passes first; the child is then neither stopped nor collected here.
std::optional<RunResult> finishWithin(ChildProcess& run, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (run.running()) {
        if (Clock::now() >= until)
            return std::nullopt;
        run.waitForError("\x01\x02\x03", std::chrono::milliseconds(10));
    }
    return run.finish();
}

} // namespace sismed::test
