#pragma once
// The programs' own answer to a request to stop (Ctrl+C, a kill, the
// terminal closing), kept in force whatever a library does to the signals.
//
// The database client takes SIGINT and SIGTERM over the first time the
// program calls into it (an attach, even one that fails): its handler then
// starts a shutdown of the client, after which every database call fails
// with "connection shutdown". A watcher of this header takes the three stop
// signals for the program, and reassert() takes them back after such a
// library; the details of the client are in stop_signals_posix.cpp.
//
// On Windows the requests to stop are console events, which stand for the
// three signals: Ctrl+C for SIGINT, Ctrl+Break for SIGTERM and the console
// closing (or the system shutting down) for SIGHUP; another user logging off
// is no request to stop. The names the program prints are then "Ctrl+C",
// "Ctrl+Break" and "el cierre de la consola".
//
// Plain C++, the same interface on every system; the twins are
// stop_signals_posix.cpp and stop_signals_win.cpp.
#include <functional>
#include <memory>
#include <string_view>

namespace sismed::platform {

enum class StopSignal {
    Interrupt, // SIGINT: Ctrl+C
    Terminate, // SIGTERM: a polite kill
    HangUp,    // SIGHUP: the terminal went away
};

// "SIGINT", "SIGTERM", "SIGHUP" (on Windows the names of the console events).
std::string_view stopSignalName(StopSignal signal);

// From construction to destruction, SIGINT, SIGTERM and SIGHUP sent to the
// process call `handler` on a thread of the watcher's own (never inside a
// signal handler, so the handler may lock, allocate, print, or call _exit),
// with the number of stop signals received so far (1 for the first), one
// call at a time and in the order the signals came. A signal that arrives
// while the handler is still running for an earlier one waits for it and is
// counted: none is lost. (Two of the same kind sent in the same instant may
// reach the process as one; the system merges them before anyone sees them.)
//
// The dispositions of the three signals are the watcher's while it lives
// (also where they were ignored or left to their default when it came), and
// what they were before once it goes. No thread's signal mask is changed but
// the watcher's own. A program should block the three signals in every
// thread before it starts any (platform::blockStopSignals()): the watcher
// then takes them while they wait, blocked, and they never interrupt a
// thread of the program or of a library (the embedded database engine does
// not survive that); a thread that lets them in still hands them to the
// watcher. Programs started from such a process inherit the blocked mask
// and must unblock the signals in the child.
//
// One instance per process at a time: a second one while the first lives is
// refused (std::logic_error). The handler must not throw; it may destroy
// the watcher itself (no further call follows then).
class StopSignals {
public:
    using Handler = std::function<void(StopSignal signal, int count)>;

    // Throws std::invalid_argument for an empty handler, std::logic_error when
    // another watcher lives, std::system_error when the system refuses what
    // the watcher needs (a pipe, a thread).
    explicit StopSignals(Handler handler);
    // Puts the previous dispositions back, hands the signals received until
    // then to the handler, and stops the thread (waiting for a handler call
    // in progress to return).
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Puts the watcher back in force where a library replaced its handling
    // since (the database client does so when it attaches). Cheap, safe to
    // call at any time from any thread, does nothing when no watcher exists.
    static void reassert();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace sismed::platform
