#pragma once
// sismed-export's messages on stderr: each line of a message after its
// prefix and escaped, and, while an export runs, one writer at a time (the
// main thread, the two report threads, the stop-signal watcher and the stop
// supervisor all write to it) with the progress line kept apart.
#include <mutex>
#include <ostream>
#include <string_view>

namespace sismed::cli {

// Writes a message on `err`, every one of its lines after `prefix`
// ("compañía 01: ", "sismed-export: ") and with its control characters
// escaped (printable()): no text from a database or an operator can make a
// line of stderr that reads as another program line or as a line of stdout.
void printMessage(std::ostream& err, std::string_view prefix, std::string_view text);

// stderr while an export runs: one write at a time, and a message always on
// a line of its own (a progress line is ended first). The progress line is
// rewritten in place ("\r") and shown only when stderr is a terminal.
class Console {
public:
    Console(std::ostream& err, bool showProgress);

    bool showsProgress() const { return showProgress_; }
    // printMessage(err, prefix, text), after the progress line is ended.
    void message(std::string_view prefix, std::string_view text);
    // The same for a process about to end at once: waits for another
    // writer only briefly (one blocked on a full pipe must not hold the
    // process), then writes anyway.
    void lastMessage(std::string_view prefix, std::string_view text);
    // Puts `line` in place of the progress line; nothing unless
    // showsProgress().
    void progress(std::string_view line);
    // Ends the progress line with a line break, when one is shown.
    void endProgress();
    // A stopped run: its progress is shown no more.
    void stopProgress();

private:
    void endProgressLocked();

    std::timed_mutex lock_;
    std::ostream& err_;
    const bool showProgress_;
    bool progressShown_ = false;
    bool progressStopped_ = false;
};

} // namespace sismed::cli
