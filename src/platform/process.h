#pragma once
// What the programs ask of the operating system about their own process,
// kept together so that a Windows twin of process_posix.cpp is all a port
// needs: the process made safe to hold a password, the environment variable
// taken out, files opened only when they are regular files, stdout written
// with its errors kept.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stop_signals.h"

namespace sismed::platform {

// Which of the standard descriptors were closed when the program started.
struct StandardStreams {
    bool input = false;  // 0
    bool output = false; // 1
    bool error = false;  // 2
};

// Makes descriptors 0, 1 and 2 the program's own before anything opens a
// file: each one that is closed is opened on /dev/null (0 for reading, 1 and
// 2 for writing), as careful daemons and shells do. Otherwise the first file
// a library opens takes the number (the embedded engine's shared lock and
// trace files do), and what the program writes to stdout or stderr goes into
// that file, which ends that program and every other one on the same lock
// folder. Returns those that were closed: a stdout that was closed is no
// stdout to list into (StdoutBuffer). Call first of all in main, before
// any thread starts. On Windows the standard handles are no numbers that a
// file opened later takes: nothing is done there, and none is closed.
StandardStreams claimStandardStreams();

// The program's arguments as UTF-8 text, the program's name first. On
// Windows they are taken from the system's UTF-16 command line (argv holds
// them in the ANSI code page, where characters outside it are lost); on
// POSIX systems they are argv's bytes as they came.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Readies the console for the program's UTF-8 output: on Windows the console
// is switched to UTF-8 (code page 65001), so that accented Spanish reads
// right in cmd.exe; a no-op elsewhere.
void prepareConsole();

// Makes the process safe to hold the password: no core dump (a SIGQUIT
// core held it) and, on Linux, not dumpable, so that no other process of
// the same user attaches to it or reads its memory through /proc.
// On Windows: no error dialog that would hold a scheduled run (Windows
// writes no core files; processes of the same user can read its memory
// there, which no call of a program can prevent).
void secureProcess();

// Ends the process at once with `code`: the lock files of the name locks it
// holds are removed (name_lock.h) and the C and C++ stdout streams are
// flushed (never stderr's, unbuffered, where a flush would wait for a writer
// blocked on a stderr that nobody reads), then the process leaves without exit handlers or destructors
// (_exit; TerminateProcess on Windows, where even the program libraries'
// detach handlers are skipped). For a program that must not wait for a thread blocked in a call
// that cannot be interrupted (a database connect), nor for the exit
// handlers of a library that would wait for that call.
[[noreturn]] void leaveNow(int code);

// SIGINT, SIGTERM and SIGHUP blocked for the calling thread, and so for
// every thread it starts from now on: they then reach the process only
// through a StopSignals watcher, or through takePendingStopSignal(), and
// never interrupt a thread at work. Call before the program starts other
// threads.
void blockStopSignals();

// One of SIGINT, SIGTERM and SIGHUP sent to the process while no thread let
// it in, taken from the waiting signals so that no handler sees it; nothing
// when none came within `wait`. For a thread that blocks them.
std::optional<StopSignal> takePendingStopSignal(std::chrono::milliseconds wait);

// From now on SIGINT, SIGTERM and SIGHUP do nothing to the process; one
// already waiting in threads that block it stays there, for
// takePendingStopSignal() or a watcher. A program that takes these signals
// with a platform::StopSignals watcher calls this before making it: when
// the watcher goes it puts back what was in force before it, so a signal in
// the program's last moments, after its run has been wound up, does not end
// it from outside.
void ignoreStopSignals();

// A write to a closed pipe ends in an error that the program reports
// (EPIPE) instead of killing it: the exit code then says what happened,
// whichever way the database client has set the signal up.
void ignoreBrokenPipeSignal();

// The value of the environment variable `name`, removed from the
// environment: its bytes are overwritten where the process was given them
// (so that /proc/PID/environ no longer shows them) and the variable is
// unset. Nothing when it is not set.
std::optional<std::string> takeEnvironmentVariable(std::string_view name);

// Overwrites `size` bytes at `data` with zeros; never left out by the
// compiler.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);

// A file opened for reading only when it is a regular file: a FIFO, a
// device or a folder is refused without blocking and without reading it.
// Paths are UTF-8 text.
class InputFile {
public:
    enum class Sharing {
        Shared,    // others may open the file meanwhile
        Exclusive, // on Windows no other process may open the file while it
                   // is open (POSIX systems have no such lock: as Shared)
    };
    explicit InputFile(const std::string& path, Sharing sharing = Sharing::Shared);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return handle_ != -1; }
    // Why it could not be opened or read (the system's text).
    const std::string& error() const { return error_; }
    // The permission bits (0777) of the open file.
    unsigned permissions() const { return permissions_; }
    // True when users other than the owner may read the open file.
    bool readableByOthers() const;
    // Reads up to `size` bytes: their number, 0 at the end of the file, -1
    // on an error (error() says which).
    long read(char* buffer, std::size_t size);

private:
    // The file descriptor, or on Windows the HANDLE's value; -1 when closed.
    std::intptr_t handle_ = -1;
    unsigned permissions_ = 0;
    std::string error_;
};

// True when `path` (UTF-8) is an existing folder.
bool isDirectory(const std::string& path);

// True when stderr is a terminal.
bool stderrIsTerminal();

// The current year of the local calendar.
int currentYear();

// stdout as the program writes it: line by line (each flush writes what is
// buffered in one go, so that a log merging stdout and stderr gets whole
// lines), and the first failed write remembered. After a failure nothing
// more is written and the stream reports the failure. One made
// `closedAtStart` (claimStandardStreams() found stdout closed) fails at its
// first write: what it is given reaches no reader.
class StdoutBuffer : public std::streambuf {
public:
    explicit StdoutBuffer(bool closedAtStart = false);
    ~StdoutBuffer() override;

    bool failed() const { return failed_; }
    // The system's text for the failure (empty when there was none).
    std::string errorText() const;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool writeBuffered();
    // The system's text for error_ (the twins').
    std::string systemErrorText() const;
    // A closed stdout with something to write: failed.
    bool refusedAsClosed();

    char buffer_[4096];
    const bool closedAtStart_;
    bool failed_ = false;
    int error_ = 0;
};

} // namespace sismed::platform
