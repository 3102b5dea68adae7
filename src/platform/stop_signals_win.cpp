// The Windows side of stop_signals.h, and of the stop signals of process.h
// (blockStopSignals, takePendingStopSignal, ignoreStopSignals).
//
// Windows has no stop signals: a console program is told to stop by console
// control events, which the system hands to the handlers registered with
// SetConsoleCtrlHandler, the last registered first, each on a thread the
// system starts for the event, until one returns TRUE (the last one, the
// system's own, ends the process). They stand for the three signals so:
//  - CTRL_C_EVENT (Ctrl+C) as SIGINT: StopSignal::Interrupt;
//  - CTRL_BREAK_EVENT (Ctrl+Break) as SIGTERM: StopSignal::Terminate;
//  - CTRL_CLOSE_EVENT (the console window closed) and CTRL_SHUTDOWN_EVENT
//    as SIGHUP: StopSignal::HangUp. For these the process ends when the
//    handler returns, or some 5 s after the event whatever it does;
//  - CTRL_LOGOFF_EVENT is taken and dropped: a background run receives it
//    when any user logs off.
//
// One handler of this file, registered the first time it is needed, does
// with an event what is in force, in this order:
//  1. a StopSignals watcher lives: the event is queued for the watcher's
//     thread, which calls the program's handler (never on the system's
//     thread);
//  2. blockStopSignals() was called: the event is queued for
//     takePendingStopSignal();
//  3. ignoreStopSignals() was called: the event is swallowed;
//  4. otherwise the handler returns FALSE and the next one decides (in the
//     end the system's, which ends the process).
// This is the order in which a POSIX process with every thread blocking the
// signals but a watcher's takes them. For the events that end the process,
// the handler returns only once the event has been dealt with (the
// program's handler returned, or takePendingStopSignal() took it), within
// the system's time.
//
// A library that registers a console handler of its own after this one is
// called before it: reassert() registers this one again, first in line.
#include "platform/process.h"
#include "platform/stop_signals.h"

#include "platform/win32_support.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace sismed::platform {

namespace {

using namespace std::chrono_literals;

// How long the console handler holds an event that ends the process while
// the program deals with it: within the system's 5 s.
constexpr auto kClosingWait = 4500ms;

// The watcher's side of what the console handler sees (its thread and
// queue); StopSignals::State is this.
struct Watcher {
    StopSignals::Handler handler;
    std::thread thread;
    // The rest under Control::mutex.
    std::deque<StopSignal> events;
    unsigned long long received = 0; // events queued so far
    unsigned long long finished = 0; // handler calls returned so far
    int count = 0;
    bool stopping = false;  // the watcher is going: the queue, then the end
    bool abandoned = false; // destroyed from its own handler: no more calls
    bool over = false;      // the thread makes no more calls
    bool ignoredBefore = false;

    void run();
};

struct Control {
    std::mutex mutex; // everything below, and the Watcher's queue
    std::condition_variable changed;
    bool blocked = false;
    bool ignored = false;
    std::shared_ptr<Watcher> watcher;
    std::deque<StopSignal> pending; // for takePendingStopSignal()
    unsigned long long pendingAdded = 0;
    unsigned long long pendingTaken = 0;

    // Registration of the console handler, never held by the handler itself:
    // the system may hold its own lock of the handler list while a handler
    // runs.
    std::mutex registration;
    bool registered = false;
};

// Never destroyed: the system may call the console handler while the
// process ends.
Control& control()
{
    static Control* const instance = new Control;
    return *instance;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    StopSignal kind;
    bool closing = false;
    switch (event) {
    case CTRL_C_EVENT:
        kind = StopSignal::Interrupt;
        break;
    case CTRL_BREAK_EVENT:
        kind = StopSignal::Terminate;
        break;
    case CTRL_LOGOFF_EVENT:
        // Some user logged off. A program that runs in the background (a
        // scheduled export "whether the user is logged on or not") gets
        // this for other users' sessions too: it is no request to stop.
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        kind = StopSignal::HangUp;
        closing = true;
        break;
    default:
        return FALSE;
    }
    Control& c = control();
    const auto deadline = std::chrono::steady_clock::now() + kClosingWait;
    std::unique_lock lock(c.mutex);
    if (const std::shared_ptr<Watcher> watcher = c.watcher) {
        watcher->events.push_back(kind);
        const unsigned long long ticket = ++watcher->received;
        c.changed.notify_all();
        if (closing)
            c.changed.wait_until(lock, deadline,
                                 [&] { return watcher->finished >= ticket || watcher->over; });
        return TRUE;
    }
    if (c.blocked) {
        c.pending.push_back(kind);
        const unsigned long long ticket = ++c.pendingAdded;
        c.changed.notify_all();
        if (closing)
            c.changed.wait_until(lock, deadline, [&] { return c.pendingTaken >= ticket; });
        return TRUE;
    }
    return c.ignored ? TRUE : FALSE;
}

// The console handler registered, once. Under Control::registration.
bool registerHandler(Control& c)
{
    if (!c.registered)
        c.registered = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
    return c.registered;
}

void Watcher::run()
{
    Control& c = control();
    std::unique_lock lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return !events.empty() || stopping || abandoned; });
        if (abandoned || events.empty())
            break;
        const StopSignal signal = events.front();
        events.pop_front();
        const int n = ++count;
        lock.unlock();
        handler(signal, n);
        lock.lock();
        ++finished;
        c.changed.notify_all();
    }
    over = true;
    c.changed.notify_all();
}

} // namespace

// --- process.h -----------------------------------------------------------------

void blockStopSignals()
{
    Control& c = control();
    const std::lock_guard registration(c.registration);
    registerHandler(c);
    const std::lock_guard lock(c.mutex);
    c.blocked = true;
}

std::optional<StopSignal> takePendingStopSignal(std::chrono::milliseconds wait)
{
    Control& c = control();
    std::unique_lock lock(c.mutex);
    if (!c.changed.wait_for(lock, wait, [&] { return !c.pending.empty(); }))
        return std::nullopt;
    const StopSignal signal = c.pending.front();
    c.pending.pop_front();
    ++c.pendingTaken;
    c.changed.notify_all();
    return signal;
}

void ignoreStopSignals()
{
    Control& c = control();
    const std::lock_guard registration(c.registration);
    registerHandler(c);
    const std::lock_guard lock(c.mutex);
    c.ignored = true;
}

// --- stop_signals.h ------------------------------------------------------------

std::string_view stopSignalName(StopSignal signal)
{
    // As the program says it: "se recibió Ctrl+C; se cancela la exportación".
    switch (signal) {
    case StopSignal::Interrupt:
        return "Ctrl+C";
    case StopSignal::Terminate:
        return "Ctrl+Break";
    case StopSignal::HangUp:
        return "el cierre de la consola";
    }
    return "?";
}

struct StopSignals::State : Watcher {};

StopSignals::StopSignals(Handler handler)
{
    if (!handler)
        throw std::invalid_argument("StopSignals: no handler");
    Control& c = control();
    const std::lock_guard registration(c.registration);
    {
        const std::lock_guard lock(c.mutex);
        if (c.watcher)
            throw std::logic_error("StopSignals: one watcher per process at a time");
    }
    if (!registerHandler(c))
        throw std::system_error(win32::lastError(), "SetConsoleCtrlHandler");

    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    const std::lock_guard lock(c.mutex);
    // The thread holds the state too: a watcher destroyed from its own
    // handler leaves the thread to finish that call on its own. It may fail
    // to start (std::system_error): nothing has changed yet.
    state->thread = std::thread([state] { state->run(); });
    state->ignoredBefore = c.ignored;
    // Events kept pending until now are the watcher's, as blocked signals
    // reach the first thread that lets them in.
    while (!c.pending.empty()) {
        state->events.push_back(c.pending.front());
        c.pending.pop_front();
        ++c.pendingTaken;
        ++state->received;
    }
    c.watcher = state;
    c.changed.notify_all();
    state_ = std::move(state);
}

StopSignals::~StopSignals()
{
    Control& c = control();
    {
        const std::lock_guard lock(c.mutex);
        c.watcher.reset();
        c.ignored = state_->ignoredBefore;
        if (std::this_thread::get_id() == state_->thread.get_id()) {
            // From the handler itself: the thread ends when the handler
            // returns.
            state_->abandoned = true;
            state_->thread.detach();
            c.changed.notify_all();
            return;
        }
        // What came until now is handed over before the thread ends.
        state_->stopping = true;
        c.changed.notify_all();
    }
    state_->thread.join();
}

void StopSignals::reassert()
{
    Control& c = control();
    const std::lock_guard registration(c.registration);
    {
        const std::lock_guard lock(c.mutex);
        if (!c.watcher)
            return;
    }
    // Removed and registered again: the last registered is called first.
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    c.registered = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
}

} // namespace sismed::platform
