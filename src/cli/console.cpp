/*
 * Numbers each text as it is queued and lets one thread write them in that order, counting the
 * finished ones. Waiting for a text therefore means waiting until the count reaches its number.
 * One mutex guards the queue, the counters and the progress state, and one condition variable
 * announces new text, finished text, closing and an earlier deadline. Functions whose names end in
 * Locked rely on the caller holding that mutex.
 */
#include "cli/console.h"

#include "platform/process.h"
#include "report/text.h"

namespace sismed::cli {

namespace {

// With the prefix "x: ", the text "a\r\nb\n" becomes "x: a\nx: b\n". An empty text still gives one
// line holding just the prefix.
std::string messageText(std::string_view prefix, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines += prefix;
        lines += printable(line);
        lines += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

void printMessage(std::ostream& err, std::string_view prefix, std::string_view text)
{
    err << messageText(prefix, text) << std::flush;
}

Console::Console(std::ostream& err, bool showProgress) : err_(err), showProgress_(showProgress)
{
    // The writer inherits the blocked stop signals: they never land on it
    // (see RunStopper), only where the program takes them.
    platform::blockStopSignals();
    writer_ = std::thread([this] { writeAll(); });
}

Console::~Console()
{
    // This wait has no limit, not even the hurry deadline: destroying the console blocks for as
    // long as the writer does.
    drain(std::nullopt);
    {
        const std::lock_guard lock(lock_);
        closing_ = true;
        changed_.notify_all();
    }
    writer_.join();
}

void Console::writeAll()
{
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        // An empty queue after the wait means closing_ is set, so the thread ends only when
        // nothing is left to write.
        if (queue_.empty())
            return;
        std::string text = std::move(queue_.front());
        queue_.pop_front();
        // Writing without the lock lets other threads queue texts and notice their deadlines while
        // the stream blocks.
        lock.unlock();
        // The one place that writes to err_: it may block here for good.
        err_ << text << std::flush;
        lock.lock();
        // Counted after the write, so a waiter that sees its number reached knows the text has
        // gone to the stream.
        ++written_;
        changed_.notify_all();
    }
}

std::uint64_t Console::queueLocked(std::string text)
{
    queue_.push_back(std::move(text));
    changed_.notify_all();
    return ++queued_;
}

void Console::waitWrittenLocked(std::unique_lock<std::mutex>& lock, std::uint64_t number,
                                std::optional<Clock::time_point> until)
{
    while (written_ < number) {
        // Worked out again on each pass, because hurry() may set a limit, or an earlier one,
        // during the wait.
        std::optional<Clock::time_point> limit = until;
        if (hurry_ && (!limit || *hurry_ < *limit))
            limit = hurry_;
        if (!limit) {
            changed_.wait(lock);
        } else if (Clock::now() >= *limit) {
            return;
        } else {
            // hurry() wakes this wait too.
            changed_.wait_until(lock, *limit);
        }
    }
}

void Console::message(std::string_view prefix, std::string_view text)
{
    std::unique_lock lock(lock_);
    // The line break and the message are queued under one hold of the lock, so no other text can
    // come between them.
    endProgressLocked();
    waitWrittenLocked(lock, queueLocked(messageText(prefix, text)), std::nullopt);
}

void Console::note(std::string_view prefix, std::string_view text)
{
    const std::lock_guard lock(lock_);
    endProgressLocked();
    queueLocked(messageText(prefix, text));
}

void Console::progress(std::string_view line)
{
    if (!showProgress_)
        return;
    std::unique_lock lock(lock_);
    if (progressStopped_)
        return;
    progressShown_ = true;
    waitWrittenLocked(lock, queueLocked('\r' + std::string(line)), std::nullopt);
}

void Console::stopProgress()
{
    const std::lock_guard lock(lock_);
    endProgressLocked();
    progressStopped_ = true;
}

void Console::endProgress()
{
    std::unique_lock lock(lock_);
    if (!progressShown_)
        return;
    endProgressLocked();
    // The lock has been held since the break was queued, so queued_ is still that break's number.
    waitWrittenLocked(lock, queued_, std::nullopt);
}

void Console::endProgressLocked()
{
    if (progressShown_)
        queueLocked("\n");
    progressShown_ = false;
}

void Console::hurry(Clock::time_point deadline)
{
    const std::lock_guard lock(lock_);
    if (!hurry_ || deadline < *hurry_)
        hurry_ = deadline;
    changed_.notify_all();
}

bool Console::drainInTime()
{
    std::optional<Clock::time_point> deadline;
    {
        const std::lock_guard lock(lock_);
        deadline = hurry_;
    }
    return drain(deadline);
}

bool Console::drain(std::optional<Clock::time_point> deadline)
{
    std::unique_lock lock(lock_);
    const std::uint64_t last = queued_;
    // Not bounded by the hurry deadline: the caller gives its own.
    while (written_ < last) {
        if (!deadline) {
            // A timeout fails the drain only if texts are still unwritten, since the last may
            // finish just as the deadline passes.
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, *deadline) == std::cv_status::timeout &&
                   written_ < last) {
            return false;
        }
    }
    return true;
}

} // namespace sismed::cli
