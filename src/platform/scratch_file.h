#pragma once
// Files built beside their target and put in place only when complete, and
// the clean-up of those that a killed run left behind. The one place where
// the program talks to the file system about such files; plain C++, the
// same interface on every system.
//
// A scratch file has no name while it is written where the file system
// allows that, so that a run that is killed leaves nothing behind. Where it
// does not, and for the moment between being named and being put in place,
// its name is "." + tag + "-" + 16 lowercase hexadecimal digits + ".tmp" in
// the target's folder (".MED113MVEN-0123456789abcdef.tmp"). While the run
// that made it lives, the file is held so that a clean-up never takes it.
//
// Windows files always have a name: a private one keeps its scratch name
// until it is closed (no other program may open it meanwhile, and the
// system removes it when it is closed or the process dies).
//
// Failures are returned as std::error_code whose message() is the system's
// reason for the failure and which compares equal to the std::errc it
// stands for: std::generic_category() on POSIX systems, the Windows twin's
// category of the system's error codes on Windows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace sismed::platform {

// What becomes of a scratch file.
enum class ScratchUse {
    Publish, // ends up in place of a target (publish())
    Private, // only ever read back by the run that wrote it; gone when closed
};

class ScratchFile {
public:
    ScratchFile();
    // Closes a file that was not published and removes any name it has.
    ~ScratchFile();
    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&& other) noexcept;

    // Creates a new empty file, open for reading and writing, in `folder`
    // (with or without a separator at its end; empty is the current
    // folder). `tag` is the stem of the name the file may get (see above).
    // The file gets the permissions that a plain new file of this process
    // gets. A Private file never has a name once this returns (on Windows:
    // no name that another program can open, see above).
    [[nodiscard]] std::error_code create(const std::string& folder, std::string_view tag,
                                         ScratchUse use);
    bool isOpen() const;

    // Appends all of `data`.
    [[nodiscard]] std::error_code write(const char* data, std::size_t size);
    // Reads up to `size` bytes from `offset` into `data`; `read` is what was
    // read (0 at the end of the file).
    [[nodiscard]] std::error_code readAt(std::uint64_t offset, char* data, std::size_t size,
                                         std::size_t& read) const;
    // Appends the first `size` bytes of `from`: inside the system where it
    // can copy between files itself, else through `buffer`. A `from`
    // shorter than `size` is an input/output error.
    [[nodiscard]] std::error_code appendFrom(const ScratchFile& from, std::uint64_t size,
                                             char* buffer, std::size_t capacity);
    // Makes what has been written durable.
    [[nodiscard]] std::error_code flush();

    // Puts the finished file in place of `target` (a file of the folder the
    // file was created in) in one step: a reader of `target` sees the old
    // file or the whole new one, never anything in between, also when the
    // process is killed on the way. What was written is made durable first,
    // and the folder afterwards. Replacement rules:
    //   - a regular file at `target` passes on its permissions without
    //     setuid, setgid, sticky, execute and others' write bits (at most
    //     0664), its group where the process may give it that group, and,
    //     for a process with the rights of the system's administrator, its
    //     owner;
    //   - otherwise (nothing there, a symbolic link, anything else) the file
    //     keeps the permissions of a plain new file, also at most 0664;
    //   - a symbolic link at `target` is replaced by the file; what it
    //     points to is neither read nor changed.
    // On failure the file is discarded and `target` is as it was. The file
    // is closed either way.
    [[nodiscard]] std::error_code publish(const std::string& target);

    // Closes the file and removes any name it has, without publishing it.
    void discard() noexcept;

private:
    // The open file, the twin's own (scratch_file_posix.cpp,
    // scratch_file_win.cpp), which also defines how it is closed: the rest
    // of the class's bookkeeping is the same on every system
    // (scratch_file.cpp).
    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const noexcept;
    };
    std::unique_ptr<Impl, ImplDeleter> impl_;
};

// The file system's clock: file times are compared with it.
using FileTime = std::chrono::system_clock::time_point;

// The time now, as the file system would stamp a file written now: never
// later than the time of a file written after this call.
FileTime fileSystemNow();

// Removes from `folder` the scratch files of `tags` (names exactly as above)
// that runs of this program left behind: regular files only (no symbolic
// link, folder or anything else of such a name is touched), last written
// before `before`, and not held by a run that still lives. Never fails:
// what cannot be examined or removed stays where it is.
void sweepScratchFiles(const std::string& folder, std::initializer_list<std::string_view> tags,
                       FileTime before);

// For tests: with false, scratch files get their name when they are
// created, as they do on file systems that cannot hold files without one.
// True (the default) uses files without a name wherever the system allows.
void allowNamelessScratchFiles(bool allowed);

} // namespace sismed::platform
