// The POSIX side of stop_signals.h.
//
// What the database client does to the stop signals (libfbclient 3.0.11,
// Debian 12, measured on Linux by printing sigaction() and the SigBlk/SigCgt
// lines of /proc/self/task/*/status at each step of a probe program):
//  - dlopen() and fb_get_master_interface()/getDispatcher() touch nothing.
//  - The first call through the client's dispatcher installs its handler
//    for SIGINT and SIGTERM: an attach, with the embedded engine (a local
//    path) and through a server ("localhost/PORT:path") alike, and one that
//    fails as well (a missing file, a wrong password). sigaction() with
//    SA_SIGINFO | SA_RESTART, the signal itself blocked while it runs. Once
//    per process: later attaches neither install it again nor notice that it
//    was replaced; detach and fb_shutdown() leave it in place. SIGHUP (and
//    SIGPIPE, SIGQUIT, SIGUSR1/2...) are left alone.
//  - It chains: a handler function that was in place is kept and called
//    after the client's own part on every signal. SIG_DFL and SIG_IGN are not
//    kept: an ignored SIGINT is caught from then on.
//  - The client's own part, whatever came before it, wakes a thread of the
//    client that calls fb_shutdown(): every later call on any attachment
//    fails with "connection shutdown" (the process itself goes on). A race
//    inside the client (that thread may have ended already) lets some runs
//    escape, most do not; a chained handler of the program does not stop it.
//  - Its threads (two or three) never change their masks: they inherit the
//    mask of the thread that attached, with the stop signals blocked or not.
//
// What the embedded engine does with a stop signal that lands on one of its
// own threads: a thread of the engine waiting on a semaphore or a lock is
// woken with EINTR, and the engine does not always recover. Seen with the
// window connected to an embedded company: after a SIGTERM delivered to an
// engine thread, the detach at the end spun for good on fstat() of the
// engine's monitor lock file, and every other program on that lock folder
// waited with it. No thread of the engine must ever take one.
//
// Hence two ways in, both read by the watcher's own thread:
//  - The programs block the three signals in every thread before they start
//    any (platform::blockStopSignals()), so that every thread, the client's
//    and the engine's included, inherits the blocked mask; the watcher's
//    thread keeps them blocked too and takes them with a signalfd. No
//    handler runs at all, so neither the client's (whatever sigaction()
//    says) nor an interrupted call anywhere.
//  - Where some thread still lets them in (a thread started before the
//    signals were blocked, such as the client's when it attached before the
//    watcher was made), a handler that only writes to a pipe (the self-pipe)
//    takes them, and reassert() puts it back where sigaction() shows another
//    one. While the client's handler is in place (between an attach and the
//    reassert() after it), a signal that lands on such a thread still
//    reaches the watcher through its chain, but also starts the client's
//    shutdown; the watcher takes the signals back as soon as it sees one
//    arrive that way.
#include "platform/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sismed::platform {

namespace {

constexpr int signalCount = 3;
constexpr int numbers[signalCount] = {SIGINT, SIGTERM, SIGHUP};
constexpr StopSignal kinds[signalCount] = {StopSignal::Interrupt, StopSignal::Terminate,
                                           StopSignal::HangUp};
// A byte of the pipe that only wakes the thread (0, 1, 2 are signals).
constexpr unsigned char wakeByte = 0xff;

// What the signal handler reads: plain values and lock-free atomics only.
// The pipe lives as long as the process (one per process, made by its first
// watcher), so that a handler running late never writes to a descriptor that
// was closed and handed out again.
std::atomic<pid_t> pipeOwner{0}; // the process the pipe belongs to
std::atomic<int> pipeRead{-1};
std::atomic<int> pipeWrite{-1};
std::atomic<bool> inForce{false};
// Signals the pipe had no room for (64 KiB of them waiting): counted here.
std::atomic<unsigned> overflow[signalCount];
struct sigaction previous[signalCount]; // written before our handler is installed

static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

int indexOf(int number)
{
    for (int i = 0; i < signalCount; ++i)
        if (numbers[i] == number)
            return i;
    return -1;
}

void onStopSignal(int number)
{
    const int savedErrno = errno;
    const int i = indexOf(number);
    if (i >= 0) {
        if (pipeOwner.load() != ::getpid()) {
            // A child forked while a watcher lived, before it has one of its
            // own: the signal does what it did before the watcher came.
            ::sigaction(number, &previous[i], nullptr);
            ::raise(number); // delivered once this handler returns
        } else if (inForce.load()) {
            const unsigned char byte = static_cast<unsigned char>(i);
            if (::write(pipeWrite.load(), &byte, 1) != 1)
                overflow[i].fetch_add(1);
        }
        // Otherwise no watcher lives (a library's chain calling an old
        // handler of ours): nothing to do.
    }
    errno = savedErrno;
}

struct sigaction ourAction()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // SA_RESTART: the program's own system calls are not cut short by a
    // signal. The three are held off while the handler runs (they wait, not
    // merge, unless two of a kind come in that instant).
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : numbers)
        sigaddset(&action.sa_mask, number);
    return action;
}

bool isOurs(const struct sigaction& action)
{
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == onStopSignal;
}

[[noreturn]] void throwSystemError(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The pipe of this process, made when missing (also in a forked child, whose
// copy of its parent's pipe would reach the parent's watcher).
void preparePipe()
{
    if (pipeOwner.load() == ::getpid())
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throwSystemError("pipe2");
    const int oldRead = pipeRead.exchange(ends[0]);
    const int oldWrite = pipeWrite.exchange(ends[1]);
    pipeOwner.store(::getpid());
    if (oldRead >= 0)
        ::close(oldRead);
    if (oldWrite >= 0)
        ::close(oldWrite);
}

// Reads what is waiting in the pipe without blocking: bytes into `out`,
// their number as the result (0 when nothing waits).
long readWaiting(unsigned char* out, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(pipeRead.load(), out, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR)
            return 0; // EAGAIN: empty
    }
}

std::mutex watcherMutex; // the watcher in force, its installation and removal
// The process whose watcher lives (0: none). A forked child inherits the
// memory of its parent's watcher but not its thread: it has none.
pid_t watcherProcess = 0;

bool watcherExists()
{
    return watcherProcess != 0 && watcherProcess == ::getpid();
}

} // namespace

std::string_view stopSignalName(StopSignal signal)
{
    switch (signal) {
    case StopSignal::Interrupt:
        return "SIGINT";
    case StopSignal::Terminate:
        return "SIGTERM";
    case StopSignal::HangUp:
        return "SIGHUP";
    }
    return "?";
}

struct StopSignals::State {
    Handler handler;
    int count = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    // Destroyed from its own handler: no further call, the thread just ends.
    std::atomic<bool> abandoned{false};

    // Hands one signal to the handler; false when the watcher is gone.
    bool dispatch(int index)
    {
        if (abandoned.load())
            return false;
        handler(kinds[index], ++count);
        return !abandoned.load();
    }

    // Everything waiting in the pipe and in the overflow counters, in order.
    bool dispatchWaiting()
    {
        unsigned char bytes[64];
        bool any = false;
        while (const long got = readWaiting(bytes, sizeof bytes)) {
            for (long k = 0; k < got; ++k) {
                if (bytes[k] >= signalCount)
                    continue; // wakeByte
                if (!any) {
                    // A signal that came through another handler's chain:
                    // take the signals back before handing it on.
                    StopSignals::reassert();
                    any = true;
                }
                if (!dispatch(bytes[k]))
                    return false;
            }
        }
        for (int i = 0; i < signalCount; ++i)
            for (unsigned n = overflow[i].exchange(0); n > 0; --n)
                if (!dispatch(i))
                    return false;
        return true;
    }

    // The signals that are waiting, blocked, for the process or this thread.
    bool dispatchBlocked(int fd)
    {
        signalfd_siginfo info[8];
        for (;;) {
            const ssize_t got = ::read(fd, info, sizeof info);
            if (got <= 0)
                return true; // EAGAIN: none
            for (ssize_t k = 0; k < got / static_cast<ssize_t>(sizeof info[0]); ++k) {
                const int i = indexOf(static_cast<int>(info[k].ssi_signo));
                if (i >= 0 && !dispatch(i))
                    return false;
            }
        }
    }

    void run()
    {
        // Only the faults a thread raises itself are let in here; the stop
        // signals stay blocked and are read from a signalfd, the rest stay
        // with the program's own threads.
        sigset_t mask;
        sigfillset(&mask);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
            sigdelset(&mask, fault);
        ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        sigset_t stops;
        sigemptyset(&stops);
        for (int number : numbers)
            sigaddset(&stops, number);
        // Without one (the system refuses it), the pipe alone: the signals
        // are then let in on this thread and reach it through the handler.
        const int blocked = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
        if (blocked < 0)
            ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);

        for (;;) {
            pollfd wait[2] = {{pipeRead.load(), POLLIN, 0}, {blocked, POLLIN, 0}};
            if (::poll(wait, blocked < 0 ? 1 : 2, -1) < 0 && errno != EINTR)
                break; // cannot happen with valid descriptors
            if (blocked >= 0 && !dispatchBlocked(blocked))
                break;
            if (!dispatchWaiting())
                break;
            if (stopping.load()) {
                // What came before the dispositions went back.
                if (blocked >= 0)
                    dispatchBlocked(blocked);
                dispatchWaiting();
                break;
            }
        }
        if (blocked >= 0)
            ::close(blocked);
    }
};

StopSignals::StopSignals(Handler handler)
{
    if (!handler)
        throw std::invalid_argument("StopSignals: no handler");
    std::lock_guard lock(watcherMutex);
    if (watcherExists())
        throw std::logic_error("StopSignals: one watcher per process at a time");

    preparePipe();
    // Left over from a watcher before this one (signals after it stopped).
    unsigned char stale[256];
    while (readWaiting(stale, sizeof stale) > 0) {
    }
    for (auto& n : overflow)
        n.store(0);

    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    // The thread holds the state too: a watcher destroyed from its own
    // handler leaves the thread to finish that call on its own.
    // It may fail to start (std::system_error): nothing is installed yet.
    state->thread = std::thread([state] { state->run(); });
    state_ = std::move(state);

    // Before installing: a chained call that arrives at once is counted.
    inForce.store(true);
    const struct sigaction ours = ourAction();
    for (int i = 0; i < signalCount; ++i) {
        struct sigaction before {};
        ::sigaction(numbers[i], &ours, &before);
        // Ours already in a forked child: what came before is what its
        // parent's watcher found.
        if (!isOurs(before))
            previous[i] = before;
    }
    watcherProcess = ::getpid();
}

StopSignals::~StopSignals()
{
    {
        std::lock_guard lock(watcherMutex);
        for (int i = 0; i < signalCount; ++i)
            ::sigaction(numbers[i], &previous[i], nullptr);
        inForce.store(false);
        watcherProcess = 0;
    }
    if (std::this_thread::get_id() == state_->thread.get_id()) {
        // From the handler itself: the thread ends when the handler returns.
        state_->abandoned.store(true);
        state_->thread.detach();
        return;
    }
    state_->stopping.store(true);
    const unsigned char byte = wakeByte;
    // A full pipe wakes the thread by itself.
    [[maybe_unused]] const auto written = ::write(pipeWrite.load(), &byte, 1);
    state_->thread.join();
}

void StopSignals::reassert()
{
    std::lock_guard lock(watcherMutex);
    if (!watcherExists())
        return;
    const struct sigaction ours = ourAction();
    for (int number : numbers) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) == 0 && !isOurs(current))
            ::sigaction(number, &ours, nullptr);
    }
}

} // namespace sismed::platform
