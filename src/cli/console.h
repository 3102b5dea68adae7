#pragma once
// sismed-export's messages on stderr: each line of a message after its
// prefix and escaped, and, while an export runs, written in the order they
// come (the main thread, the two report threads, the stop-signal watcher
// and the stop supervisor all have things to say) with the progress line
// kept apart.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace sismed::cli {

// Writes a message on `err`, every one of its lines after `prefix`
// ("compañía 01: ", "sismed-export: ") and with its control characters
// escaped (printable()): no text from a database or an operator can make a
// line of stderr that reads as another program line or as a line of stdout.
void printMessage(std::ostream& err, std::string_view prefix, std::string_view text);

// stderr while an export runs. What is said goes, in order, through a
// thread of the console's own (the writer), the only one that writes to
// `err`: a stderr that nobody reads (a full pipe, a terminal held by
// Ctrl+S) then blocks that thread alone, and no one who only queues a line
// (note()) waits for it, whatever lock it holds. A message always stands on
// a line of its own (a progress line is ended first); the progress line is
// rewritten in place ("\r") and shown only when stderr is a terminal.
class Console {
public:
    using Clock = std::chrono::steady_clock;

    // Blocks the stop signals for the calling thread first (its writer then
    // never takes one; see platform::blockStopSignals()).
    Console(std::ostream& err, bool showProgress);
    // Waits until everything queued is written (see drain()).
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool showsProgress() const { return showProgress_; }
    // printMessage(err, prefix, text), after the progress line is ended;
    // returns once it is written (a log that merges stdout and stderr keeps
    // their order), or at the hurry deadline.
    void message(std::string_view prefix, std::string_view text);
    // The same queued, without waiting for it to be written: for the stop
    // machinery, which must act whatever stderr does.
    void note(std::string_view prefix, std::string_view text);
    // Puts `line` in place of the progress line; nothing unless
    // showsProgress(). Waits as message() does.
    void progress(std::string_view line);
    // Ends the progress line with a line break, when one is shown.
    void endProgress();
    // A stopped run: its progress is shown no more.
    void stopProgress();

    // From now on no call waits for the writer past `deadline` (the end of a
    // stopped run is bounded); the earliest deadline given stays.
    void hurry(Clock::time_point deadline);
    // Waits until everything queued so far is written, at most until
    // `deadline` (none: as long as it takes); true when it was.
    bool drain(std::optional<Clock::time_point> deadline);
    // drain() until the hurry deadline, or as long as it takes when none
    // was given.
    bool drainInTime();

private:
    // Queues `text` (the lock held); its number.
    std::uint64_t queueLocked(std::string text);
    void endProgressLocked();
    // Waits until item `number` is written or the hurry deadline passes.
    void waitWrittenLocked(std::unique_lock<std::mutex>& lock, std::uint64_t number,
                           std::optional<Clock::time_point> until);
    void writeAll();

    std::ostream& err_;
    const bool showProgress_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::uint64_t queued_ = 0;  // texts queued so far
    std::uint64_t written_ = 0; // of those, written
    bool closing_ = false;
    std::optional<Clock::time_point> hurry_;
    bool progressShown_ = false;
    bool progressStopped_ = false;
    std::thread writer_;
};

} // namespace sismed::cli
