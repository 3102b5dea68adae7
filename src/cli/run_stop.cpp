#include "cli/run_stop.h"

#include "cli/exit_codes.h"
#include "cli/options.h"
#include "data/data_module.h"
#include "platform/process.h"

namespace sismed::cli {

using namespace std::chrono_literals;

// --- RunStopper ----------------------------------------------------------------

RunStopper::RunStopper(Console& console, std::optional<int> timeLimit) : console_(console)
{
    // Before any thread starts: they all inherit the blocked signals.
    platform::blockStopSignals();
    if (timeLimit) {
        timeLimit_ = *timeLimit;
        deadline_ = Clock::now() + std::chrono::seconds(*timeLimit);
    }
    // What a watcher puts back when it goes: "do nothing".
    platform::ignoreStopSignals();
    supervisor_ = std::thread([this] { supervise(); });
}

RunStopper::~RunStopper()
{
    end();
    stopWatching();
}

void RunStopper::watch()
{
    watcher_.emplace([this](platform::StopSignal signal, int /*count*/) { signalReceived(signal); });
}

void RunStopper::stopWatching()
{
    // Hands over what it has received.
    watcher_.reset();
    // Those that came while no one took them (every thread blocks them).
    while (const std::optional<platform::StopSignal> signal =
               platform::takePendingStopSignal(std::chrono::milliseconds(0)))
        signalReceived(*signal);
    // The watcher put back the handling it found, the client's.
    platform::ignoreStopSignals();
}

void RunStopper::signalReceived(platform::StopSignal signal)
{
    const std::string name(platform::stopSignalName(signal));
    // Whatever the signal changes, the process ends in time from here on,
    // whatever stderr does.
    console_.hurry(Clock::now() + kLastResort);
    bool first = false;
    bool over = false;
    {
        const std::lock_guard lock(lock_);
        first = ++signals_ == 1;
        over = ended_;
    }
    if (over) {
        // The run is over, its files in place: nothing to stop, nothing to
        // change.
        console_.note(std::string(kProgramName) + ": ",
                      "se recibió " + name + " con la exportación ya terminada");
        return;
    }
    if (first && stop("se recibió " + name + "; se cancela la exportación"))
        return;
    std::unique_lock lock(lock_);
    if (!cancelling_) {
        // The stop came as the company's last file was going in place: the
        // run ends as it would have, and says which files it wrote.
        lock.unlock();
        console_.note(std::string(kProgramName) + ": ",
                      "se recibió " + name +
                          " con la exportación terminando; se espera a que termine");
        return;
    }
    // Every file asked for may be written and listed already: then only
    // the end (the detach) is cut short.
    console_.note(std::string(kProgramName) + ": ",
                  "se recibió " + name +
                      (leaveCode_ ? " con los archivos ya escritos" : " durante la cancelación") +
                      "; se termina sin esperar");
    leaveWhenPlacedLocked(false);
}

bool RunStopper::stop(std::string_view reason)
{
    const std::lock_guard lock(lock_);
    if (stopped_)
        return false;
    stopped_ = true;
    stoppedAt_ = Clock::now();
    // Queued, never waited for: this lock is what the supervisor needs to
    // end a run whose stderr nobody reads.
    console_.stopProgress();
    console_.note(std::string(kProgramName) + ": ", reason);
    console_.hurry(stoppedAt_ + kLastResort);
    if (!ended_) {
        // An export whose last file is going in place is not stopped: it
        // ends as it would have.
        cancelling_ = !control_ || control_->cancel();
        if (cancelling_)
            interruptCompanyLocked(false);
    }
    changed_.notify_all();
    return true;
}

bool RunStopper::stopped() const
{
    const std::lock_guard lock(lock_);
    return stopped_;
}

void RunStopper::end()
{
    {
        const std::lock_guard lock(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    if (supervisor_.joinable() && supervisor_.get_id() != std::this_thread::get_id())
        supervisor_.join();
}

void RunStopper::supervise()
{
    std::unique_lock lock(lock_);
    while (!ended_) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> wake;
        if (!stopped_ && deadline_) {
            if (now >= *deadline_) {
                lock.unlock();
                stop("se alcanzó el tiempo límite de " + std::to_string(timeLimit_) +
                     " s; se cancela la exportación");
                lock.lock();
                continue;
            }
            wake = *deadline_;
        }
        if (stopped_ && cancelling_) {
            const auto waited = now - stoppedAt_;
            if (waited >= kDropAfter) {
                // Again on every round: a connection attached since the last
                // round is cut too.
                interruptCompanyLocked(true);
            }
            if ((uninterruptible_ > 0 && waited >= kUninterruptibleWait) || waited >= kLastResort) {
                leaveWhenPlacedLocked(true);
                // A file going in place holds the leave until it is listed,
                // for kLastResort at most.
                if (now - placingSince_ >= kLastResort)
                    leaveListingHeldLocked();
            }
            wake = std::min(wake.value_or(Clock::time_point::max()), now + 50ms);
        } else if (stopped_ && placing_) {
            // Stopped as the last file went in place: the run ends as it
            // would have, once the file is listed; a listing that a stdout
            // nobody reads holds for kLastResort, since the stop and since
            // the placing began, ends the process all the same.
            if (now - stoppedAt_ >= kLastResort && now - placingSince_ >= kLastResort)
                leaveListingHeldLocked();
            wake = std::min(wake.value_or(Clock::time_point::max()), now + 50ms);
        }
        if (takingSignals_) {
            lock.unlock();
            if (const std::optional<platform::StopSignal> signal =
                    platform::takePendingStopSignal(10ms))
                signalReceived(*signal);
            lock.lock();
        } else if (wake) {
            changed_.wait_until(lock, *wake);
        } else {
            changed_.wait(lock);
        }
    }
}

void RunStopper::interruptCompanyLocked(bool drop)
{
    if (!fdm_)
        return;
    const auto how = drop ? data::Connection::Interrupt::Drop : data::Connection::Interrupt::Cancel;
    fdm_->interrumpir_reporte(FileKind::Sales, how);
    fdm_->interrumpir_reporte(FileKind::Purchases, how);
}

void RunStopper::leaveLocked(bool report)
{
    if (report && fdm_ && !reported_ && !leaveCode_)
        console_.note(prefix_, platformErrorText(ExportCancelled(written_).what()));
    // What is queued goes out first, unless stderr takes nothing: then the
    // process does not wait for it.
    console_.drain(Clock::now() + kLastWords);
    platform::leaveNow(leaveCode_.value_or(exitCode(Ending::Stopped)));
}

void RunStopper::leaveListingHeldLocked()
{
    console_.note(std::string(kProgramName) + ": ",
                  "la salida estándar no recibió la lista de archivos en " +
                      std::to_string(kLastResort.count()) + " s; se termina sin esperar");
    leaveLocked(true);
}

void RunStopper::leaveWhenPlacedLocked(bool report)
{
    if (!placing_)
        leaveLocked(report);
    leaveAsked_ = true;
    reportOnLeave_ = report;
}

void RunStopper::filePlacing()
{
    const std::lock_guard lock(lock_);
    placing_ = true;
    placingSince_ = Clock::now();
}

void RunStopper::fileWritten(const WrittenFile& file)
{
    const std::lock_guard lock(lock_);
    written_.push_back(file);
}

void RunStopper::runWritten(int code)
{
    const std::lock_guard lock(lock_);
    leaveCode_ = code;
}

void RunStopper::filePlacingEnded(bool last)
{
    const std::lock_guard lock(lock_);
    placing_ = false;
    if (leaveAsked_)
        leaveLocked(reportOnLeave_);
    if (last && stopped_ && !cancelling_)
        finishedAfterStopLocked();
    changed_.notify_all();
}

void RunStopper::finishedAfterStopLocked()
{
    // What the stop would have stopped is done and listed: from now on it
    // stops the rest of the run (the detach, further companies) as any stop
    // does.
    cancelling_ = true;
    stoppedAt_ = Clock::now();
    changed_.notify_all();
}

void RunStopper::reportCancelled()
{
    const std::lock_guard lock(lock_);
    if (reported_)
        return;
    reported_ = true;
    console_.note(prefix_, platformErrorText(ExportCancelled(written_).what()));
}

RunStopper::Company::Company(RunStopper& stopper, data::Tfdm& fdm, std::string prefix)
    : stopper_(stopper)
{
    const std::lock_guard lock(stopper_.lock_);
    stopper_.fdm_ = &fdm;
    stopper_.prefix_ = std::move(prefix);
    stopper_.written_.clear();
    stopper_.reported_ = false;
}

RunStopper::Company::~Company()
{
    const std::lock_guard lock(stopper_.lock_);
    stopper_.fdm_ = nullptr;
    stopper_.control_ = nullptr;
    stopper_.prefix_.clear();
}

RunStopper::Exporting::Exporting(RunStopper& stopper, ExportControl& control) : stopper_(stopper)
{
    const std::lock_guard lock(stopper_.lock_);
    stopper_.control_ = &control;
    if (stopper_.stopped_)
        control.cancel();
}

RunStopper::Exporting::~Exporting()
{
    const std::lock_guard lock(stopper_.lock_);
    stopper_.control_ = nullptr;
    if (stopper_.stopped_ && !stopper_.cancelling_)
        stopper_.finishedAfterStopLocked();
}

RunStopper::Uninterruptible::Uninterruptible(RunStopper& stopper, bool active)
    : stopper_(stopper), active_(active)
{
    if (!active_)
        return;
    const std::lock_guard lock(stopper_.lock_);
    ++stopper_.uninterruptible_;
}

RunStopper::Uninterruptible::~Uninterruptible()
{
    if (!active_)
        return;
    const std::lock_guard lock(stopper_.lock_);
    --stopper_.uninterruptible_;
}

RunStopper::FirstClientCall::FirstClientCall(RunStopper& stopper) : stopper_(stopper) {}

RunStopper::FirstClientCall::~FirstClientCall()
{
    if (stopper_.watcher_)
        return;
    try {
        stopper_.watch();
    } catch (...) {
        // No watcher: the supervisor goes on taking the signals.
        return;
    }
    const std::lock_guard lock(stopper_.lock_);
    stopper_.takingSignals_ = false;
}

} // namespace sismed::cli
