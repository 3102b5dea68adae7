/*
 * Forks a child with stdin on /dev/null and its outputs on pipes (or stderr on a pseudo-terminal)
 * and gathers what it writes in the calling thread. The constructor starts the child; collect()
 * then polls both read ends and appends to the result, and waitForError() and finish() loop around
 * it. Output is thus drained just while one of those two runs, and a child that fills a pipe waits
 * until then. finish() reaps the child and sets finished_, which tells the destructor whether
 * there is still a process to kill.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "files.h"
#include "process_defaults.h"
#include "test_support.h"

extern char** environ;

namespace sismed::test {

namespace {

// The order matters: inherited variables, then the default removals, then the test's changes, so a
// test that gives SISMED_PASSWORD still gets it through.
std::vector<std::string> childEnvironment(const EnvChanges& changes)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const char* name : detail::kRemovedByDefault)
        env.erase(name);
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : env)
        list.push_back(name + "=" + value);
    return list;
}

// Call it right after the failed call: the reason is taken from errno.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Takes a status from waitpid(): exit(3) gives 3, death by SIGKILL (9) gives 137.
int exitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// --- ChildProcess ------------------------------------------------------------

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const EnvChanges& env,
                           bool terminal)
    : name_(utf8(program.filename()))
{
    usePrivateFirebirdLock(); // the child shares the lock folder of the test
    const std::vector<std::string> environment = childEnvironment(env);

    int outPipe[2];
    // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of the
    // write end would hold back end of file. dup2() in the child makes copies without the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        fail("pipe");
    int errRead = -1;
    int errWrite = -1;
    if (terminal) {
        if (::openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) != 0)
            fail("openpty");
        ::fcntl(errRead, F_SETFD, FD_CLOEXEC);
        ::fcntl(errWrite, F_SETFD, FD_CLOEXEC);
    } else {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0)
            fail("pipe");
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }

    const std::string path = program.string();
    // The pointers borrow from `path`, `args` and `environment`, which must stay unchanged until
    // execve().
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errWrite, 2);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached when execve() failed. stderr is already redirected, so the message lands in
        // `err`; _exit() skips the test's own exit handlers and buffered output.
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errWrite);
    out_ = outPipe[0];
    err_ = errRead;
}

ChildProcess::~ChildProcess()
{
    // Until it is reaped, an ended child keeps its pid, so the signal cannot hit another process.
    if (!finished_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

// Reads what is there, waiting up to `timeoutMs`; false when both outputs
// have ended.
bool ChildProcess::collect(int timeoutMs)
{
    std::vector<pollfd> fds;
    // Runs parallel to `fds`; the pointer to the descriptor member lets the loop below mark that
    // output as ended with -1.
    std::vector<std::pair<int*, std::string*>> sources;
    if (out_ >= 0) {
        fds.push_back({out_, POLLIN, 0});
        sources.push_back({&out_, &result_.out});
    }
    if (err_ >= 0) {
        fds.push_back({err_, POLLIN, 0});
        sources.push_back({&err_, &result_.err});
    }
    if (fds.empty())
        return false;
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR)
        fail("poll");
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // POLLHUP and POLLERR count too, though not asked for: the read then finds the remaining
        // data or the end.
        if (fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sources[i].second->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) { // the end (EIO on a terminal)
            ::close(fds[i].fd);
            *sources[i].first = -1;
        }
    }
    // Also true after a timeout that brought nothing: it means an output is still open.
    return out_ >= 0 || err_ >= 0;
}

bool ChildProcess::waitForError(std::string_view needle, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Searches the whole text each round, so a needle split over two reads is found.
    while (result_.err.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !collect(static_cast<int>(std::min<long long>(left.count(), 100))))
            return result_.err.find(needle) != std::string::npos;
    }
    return true;
}

bool ChildProcess::running() const
{
    siginfo_t info{};
    // WNOWAIT leaves the exit status for finish() to fetch; si_pid stays 0 while the child has not
    // ended.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

RunResult ChildProcess::finish()
{
    if (finished_)
        return result_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // A throw here leaves finished_ false, so the destructor still kills the child.
    while (collect(1000)) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error(name_ + " did not finish within five minutes");
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused; the flag keeps the destructor from signalling it.
    finished_ = true;
    result_.code = exitCode(status);
    return result_;
}

// --- runProgram ------------------------------------------------------------------

int runProgram(const std::vector<std::string>& args, std::string& output)
{
    // Both outputs share one pipe, so one blocking read loop is enough. The child gets the test's
    // environment unfiltered, unlike ChildProcess.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // A read broken off by a signal is repeated; `output` is appended to, not cleared.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCode(status);
}

} // namespace sismed::test
