// The POSIX side of process.h (Linux, and what any Unix has).
#include "platform/process.h"
#include "platform/name_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

// Process-level services built on POSIX calls: limits on memory dumps, stop signals, secrets taken
// from the environment, input files and buffered stdout. blockStopSignals() leaves stop signals
// pending and takePendingStopSignal() collects them, both working from one signal set. InputFile
// and StdoutBuffer record a failure in their members, for the caller to ask about afterwards.
extern char** environ;

namespace sismed::platform {

StandardStreams claimStandardStreams()
{
    StandardStreams closed;
    bool* const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        // The lowest free number: this one, since those below it are open.
        int got = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (got < 0) {
            // No /dev/null (a bare chroot): the root folder holds the
            // number; reads and writes on it fail.
            got = ::open("/", O_RDONLY | O_DIRECTORY);
        }
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
    return closed;
}

void secureProcess()
{
    // Soft and hard limit are both zero, so an unprivileged process cannot raise the limit again.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void leaveNow(int code)
{
    removeHeldLockFiles(); // no destructor of theirs runs
    // stdout's streams only: stderr's are unbuffered, and a flush of them
    // would wait for a thread blocked writing to a stderr nobody reads.
    std::cout.flush();
    std::fflush(stdout);
    ::_exit(code);
}

namespace {

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, number);
    return set;
}

} // namespace

// The mask belongs to the calling thread and is inherited by threads it starts later, so this must
// run before they are created; a thread without the mask could still take the signal.
void blockStopSignals()
{
    const sigset_t set = stopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::optional<StopSignal> takePendingStopSignal(std::chrono::milliseconds wait)
{
    const sigset_t set = stopSignalSet();
    // Split because tv_nsec must stay below one second: 1500 ms gives 1 s and 500000000 ns. A wait
    // of zero only polls.
    const timespec timeout{static_cast<time_t>(wait.count() / 1000),
                           static_cast<long>(wait.count() % 1000) * 1000000L};
    for (;;) {
        const int number = ::sigtimedwait(&set, nullptr, &timeout);
        if (number == SIGINT)
            return StopSignal::Interrupt;
        if (number == SIGTERM)
            return StopSignal::Terminate;
        if (number == SIGHUP)
            return StopSignal::HangUp;
        // A handler for a signal outside the set ended the wait, which is not a timeout.
        if (number < 0 && errno == EINTR)
            continue;
        return std::nullopt;
    }
}

namespace {

extern "C" void doNothing(int) {}

} // namespace

void ignoreStopSignals()
{
    // A handler that does nothing rather than SIG_IGN: setting SIG_IGN
    // also throws away a signal already waiting in threads that block it,
    // which would lose a stop sent the moment the run began.
    struct sigaction action {};
    action.sa_handler = doNothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void ignoreBrokenPipeSignal()
{
    // A write to a pipe without a reader then fails with EPIPE, which writeBuffered() records,
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> takeEnvironmentVariable(std::string_view name)
{
    std::optional<std::string> value;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // The '=' must follow the name directly: for "PASS", the entry "PASSWORD=x" has 'W' at
        // index 4 and is skipped.
        if (text.size() <= name.size() || !text.starts_with(name) || text[name.size()] != '=')
            continue;
        char* bytes = *entry + name.size() + 1;
        const std::size_t size = text.size() - name.size() - 1;
        if (!value) // the first one, as getenv finds it
            value.emplace(bytes, size);
        // unsetenv() does not erase the bytes, so each matching entry, duplicates included, is
        // overwritten while it can still be found.
        wipe(bytes, size);
    }
    // A string_view need not end in NUL, which unsetenv() requires.
    const std::string variable(name);
    ::unsetenv(variable.c_str());
    return value;
}

void wipe(void* data, std::size_t size)
{
    if (size != 0)
        ::explicit_bzero(data, size);
}

// --- Files ---------------------------------------------------------------------

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void prepareConsole()
{
    // A POSIX terminal takes the program's bytes as they are.
}

InputFile::InputFile(const std::string& path, Sharing /*sharing*/)
{
    // Non-blocking: opening a FIFO for reading must not wait for a writer.
    // A terminal given as the file does not become the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Examined through the descriptor, so the answer is about the file opened even if the path
    // changes meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error_ = std::strerror(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "no es un archivo regular";
        ::close(fd);
        return;
    }
    // Stored only once every check has passed: the failure paths close fd themselves, and the
    // destructor would close it again.
    handle_ = fd;
    permissions_ = static_cast<unsigned>(info.st_mode & 0777);
}

InputFile::~InputFile()
{
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));
}

bool InputFile::readableByOthers() const
{
    return (permissions_ & (S_IRGRP | S_IROTH)) != 0;
}

// May return fewer bytes than asked; 0 is the end of the file and -1 a failure described in
// error_.
long InputFile::read(char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR) {
            error_ = std::strerror(errno);
            return -1;
        }
    }
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

int currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// --- stdout --------------------------------------------------------------------

std::string StdoutBuffer::systemErrorText() const
{
    return std::strerror(error_);
}

bool StdoutBuffer::writeBuffered()
{
    // Both pointers are read before setp() resets them. After a failure the loop is skipped, so
    // later output is dropped and the result stays false.
    const char* next = pbase();
    const char* end = pptr();
    setp(buffer_, buffer_ + sizeof buffer_);
    while (!failed_ && next < end) {
        const ssize_t n = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
        if (n > 0) {
            next += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            failed_ = true;
            // A write of zero bytes sets no errno, so EIO stands in.
            error_ = n < 0 ? errno : EIO;
        }
    }
    return !failed_;
}

} // namespace sismed::platform
