#pragma once
// The stop of a sismed-export run from outside, by a signal or by the time
// limit, and the supervision that sees a stopped run end in time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "platform/stop_signals.h"
#include "report/export_run.h"
#include "report/report_file.h"

namespace sismed::data {
class Tfdm;
}

namespace sismed::cli {

// Stops a run from outside and sees that a stopped run ends in time.
//
// From construction it takes SIGINT, SIGTERM and SIGHUP (one RunStopper
// per process at a time): the first of them, or the time limit, stops the
// run. A second one ends the process at once with kExitCancelled when the
// stop is cancelling something; when it came as the company's last file
// was going in place (the export could no longer be cancelled), further
// signals change nothing until that file is in place and listed.
//
// A file in place is always listed: from filePlacing() to
// filePlacingEnded() (its rename, its stdout line and its warnings) the
// process does not end on its own; a leave asked for meanwhile comes right
// after, and ends with the run's own exit code once runWritten() has given
// it.
//
// The database client takes SIGINT and SIGTERM over on its first call
// (the first connect), for good; a signal that reached its handler before
// that call returns would start the client's own shutdown in the middle of
// the call, which the embedded engine does not always survive. So until
// that call is behind (FirstClientCall), no thread of the program lets the
// stop signals in: the supervisor takes them from the waiting signals.
// Then a platform::StopSignals watcher takes them, its handling in place of
// the client's.
//
// The run tells it what it works on: the company (its data module), the
// export in progress (its ExportControl), the calls that an interruption
// cannot end (a connect, a detach), the files already in place. stop()
// cancels the export, interrupts whatever runs on the company's
// connections, and from then on a supervisor thread watches the run:
//  - from kDropAfter on it cuts the company's connections (a server that
//    does not answer an interruption: stopped, unreachable);
//  - after kUninterruptibleWait, when a connect or detach is still under
//    way, and after kLastResort in any case, it reports the company's run
//    as cancelled and ends the process at once with kExitCancelled.
// A file in place whose listing a stdout nobody reads holds (its line
// blocked for kLastResort after the stop) does not hold the leave longer,
// also when the stop came as the last file went in place.
// The same thread stops the run when the time limit is reached.
//
// Nothing it says is waited for (Console::note()): a stderr that nobody
// reads blocks the console's writer alone, never this lock, and a stop
// bounds every later wait for stderr (Console::hurry()).
class RunStopper {
public:
    static constexpr std::chrono::milliseconds kDropAfter{400};
    static constexpr std::chrono::milliseconds kUninterruptibleWait{500};
    static constexpr std::chrono::seconds kLastResort{5};
    // How long the last messages of a process that ends at once may take.
    static constexpr std::chrono::milliseconds kLastWords{200};

    // `timeLimit` in seconds, counted from now; nothing: no limit. Call on
    // the thread that runs the export, before it starts any other: every
    // thread of the program keeps the stop signals blocked from here on,
    // only the watcher's own lets them in.
    RunStopper(Console& console, std::optional<int> timeLimit);
    // end() and stopWatching().
    ~RunStopper();
    RunStopper(const RunStopper&) = delete;
    RunStopper& operator=(const RunStopper&) = delete;

    // Any thread, any number of times. The first call prints `reason` (one
    // line, "sismed-export: " before it) and stops the run; it returns true.
    // Later calls do nothing and return false.
    bool stop(std::string_view reason);
    bool stopped() const;
    // The run is over (its objects released): the supervisor thread ends and
    // nothing more is done to the run. A signal from then on is noted on
    // stderr and changes nothing.
    void end();
    // After end(): the stop signals are taken no more; those received until
    // now are handled, later ones do nothing.
    void stopWatching();

    // The company being exported, from construction to destruction.
    class Company {
    public:
        Company(RunStopper& stopper, data::Tfdm& fdm, std::string prefix);
        ~Company();
        Company(const Company&) = delete;
        Company& operator=(const Company&) = delete;

    private:
        RunStopper& stopper_;
    };

    // The export run of the current company, stopped through `control`
    // (at once when the stop came before).
    class Exporting {
    public:
        Exporting(RunStopper& stopper, ExportControl& control);
        ~Exporting();
        Exporting(const Exporting&) = delete;
        Exporting& operator=(const Exporting&) = delete;

    private:
        RunStopper& stopper_;
    };

    // A call under way that no interruption ends (a connect, a detach), on
    // any thread; `active` false marks nothing.
    class Uninterruptible {
    public:
        explicit Uninterruptible(RunStopper& stopper, bool active = true);
        ~Uninterruptible();
        Uninterruptible(const Uninterruptible&) = delete;
        Uninterruptible& operator=(const Uninterruptible&) = delete;

    private:
        RunStopper& stopper_;
        const bool active_;
    };

    // Around the first call of the run into the database client (the first
    // connect), on the thread that makes it: once it is behind, the watcher
    // takes the stop signals. Later calls mark nothing.
    class FirstClientCall {
    public:
        explicit FirstClientCall(RunStopper& stopper);
        ~FirstClientCall();
        FirstClientCall(const FirstClientCall&) = delete;
        FirstClientCall& operator=(const FirstClientCall&) = delete;

    private:
        RunStopper& stopper_;
    };

    // A file of the current company goes in place now (its rename follows).
    void filePlacing();
    // The file is in place (listed next).
    void fileWritten(const WrittenFile& file);
    // The file's placing has ended, listed or failed; `last`: it was the
    // company's last file.
    void filePlacingEnded(bool last);
    // Everything the run was asked to write is in place and listed: a
    // process that must end from now on ends with `code`, the run's own.
    void runWritten(int code);
    // Reports the current company's run as cancelled, once: the
    // ExportCancelled text with the files already in place, after the
    // company's prefix.
    void reportCancelled();

private:
    using Clock = std::chrono::steady_clock;

    void watch();
    void signalReceived(platform::StopSignal signal);
    void supervise();
    // Interrupts the current company's connections; `drop`: cuts them.
    void interruptCompanyLocked(bool drop);
    // Ends the process; `report`: says first that the company's run was
    // cancelled, with the files already in place.
    [[noreturn]] void leaveLocked(bool report);
    // leaveLocked, or once the file going in place is listed.
    void leaveWhenPlacedLocked(bool report);
    // leaveLocked(true) for a file in place whose listing stdout has not
    // taken for kLastResort, saying so first.
    [[noreturn]] void leaveListingHeldLocked();
    void finishedAfterStopLocked();

    Console& console_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool cancelling_ = false; // the stop is cancelling something
    bool placing_ = false;    // a file goes in place and is not listed yet
    Clock::time_point placingSince_;
    bool leaveAsked_ = false; // to leave once it is listed
    bool reportOnLeave_ = false;
    std::optional<int> leaveCode_; // the run's code once everything is written
    bool ended_ = false;
    Clock::time_point stoppedAt_;
    std::optional<Clock::time_point> deadline_;
    int timeLimit_ = 0;
    int signals_ = 0;            // stop signals received
    bool takingSignals_ = true; // the supervisor takes them (no watcher yet)
    int uninterruptible_ = 0;
    data::Tfdm* fdm_ = nullptr;
    std::string prefix_;
    ExportControl* control_ = nullptr;
    std::vector<WrittenFile> written_;
    bool reported_ = false; // the company's run reported cancelled
    std::thread supervisor_;
    std::optional<platform::StopSignals> watcher_; // the main thread's
};

} // namespace sismed::cli
