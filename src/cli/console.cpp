/*
 * Writes messages to an error stream and keeps a progress line, rewritten in place, from running
 * into them. A message is cut into lines, each prefixed and escaped, then sent as one string. The
 * console members share one lock and a flag telling whether a progress line must be ended first;
 * only the last message may go out without that lock.
 */
#include "cli/console.h"

#include <chrono>
#include <string>

#include "report/text.h"

namespace sismed::cli {

using namespace std::chrono_literals;

void printMessage(std::ostream& err, std::string_view prefix, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string lines;
    // Runs at least once, so an empty text still gives one line holding the prefix.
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
    err << lines << std::flush;
}

Console::Console(std::ostream& err, bool showProgress) : err_(err), showProgress_(showProgress) {}

void Console::message(std::string_view prefix, std::string_view text)
{
    const std::lock_guard lock(lock_);
    endProgressLocked();
    printMessage(err_, prefix, text);
}

void Console::lastMessage(std::string_view prefix, std::string_view text)
{
    std::unique_lock lock(lock_, std::defer_lock);
    // Without the lock the progress flag is left alone, since another thread may be changing it.
    if (lock.try_lock_for(200ms))
        endProgressLocked();
    printMessage(err_, prefix, text);
}

void Console::progress(std::string_view line)
{
    if (!showProgress_)
        return;
    const std::lock_guard lock(lock_);
    if (progressStopped_)
        return;
    err_ << '\r' + std::string(line) << std::flush;
    progressShown_ = true;
}

void Console::stopProgress()
{
    const std::lock_guard lock(lock_);
    endProgressLocked();
    progressStopped_ = true;
}

void Console::endProgress()
{
    const std::lock_guard lock(lock_);
    endProgressLocked();
}

void Console::endProgressLocked()
{
    if (progressShown_)
        err_ << std::endl;
    progressShown_ = false;
}

} // namespace sismed::cli
