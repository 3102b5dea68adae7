#pragma once
// The lock a run holds on the names of the files it writes, in their folder
// (platform/name_lock.h), so that two runs that write files of the same
// names into the same folder, in this process or in others, write them one
// after the other, and runs for other names never wait: its name, taking
// it, waiting for it while another run holds it, what keeps a run from
// having it, and the check before each file goes in place.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/rows.h"

namespace sismed {

// The name of the lock that writing files of these names holds in their
// folder: "." + "MED11x" + what the names share after their prefix,
// without ".txt", + ".lock" (".MED11x20240331NI000800123456.lock").
// `fileName` is the name of any of the run's files, without its folder.
std::string pairLockName(std::string_view fileName);

// One file of a run: what it holds and its full path (composeFileName).
struct RunFile {
    FileKind kind = FileKind::Sales;
    std::string path;
};

// What the run around the lock hears while it takes it.
struct PairLockEvents {
    // The folder's file system cannot lock (the lock's path and the
    // system's words): the run goes on without excluding another one.
    std::function<void(const std::string& lockPath, const std::string& reason)> notLocked;
    // Another run holds the lock: called once, when the wait begins; then
    // waitEnded once if the wait ends with the lock taken.
    std::function<void()> waitBegins;
    std::function<void()> waitEnded;
    // Asked while the run waits, before and after each pause: true ends
    // the wait without the lock.
    std::function<bool()> stopped;
};

class PairLock {
public:
    // `files`: the run's files, in the order they go in place, all in one
    // folder, their names sharing what follows their prefixes (the lock's
    // name comes from the first); `outputDir`: that folder as the run was
    // given it, the detail of an error that names it.
    PairLock(std::string outputDir, std::vector<RunFile> files);
    ~PairLock();
    PairLock(const PairLock&) = delete;
    PairLock& operator=(const PairLock&) = delete;

    // The lock file's path: the folder of the files and pairLockName.
    const std::string& path() const { return path_; }

    enum class Taking {
        Held,      // this object holds the lock now
        NotLocked, // the folder cannot lock: going on without (notLockedText)
        Stopped,   // events.stopped said to stop while another run held it
    };
    // Takes the lock, waiting while another run holds it (trying again
    // every 50 ms). Throws sismed::Error (File) before anything is written
    // when something else (a folder, a FIFO, a link, a file of another
    // program) has the lock's name, naming it; and when the lock cannot be
    // had otherwise: no lock file can be made there (with the error the
    // first file would have had, and its cause), or one of another user's
    // cannot be opened, or opening or locking it failed.
    Taking take(const PairLockEvents& events);
    // After Taking::NotLocked: the lock's path and why, "PATH: REASON";
    // empty otherwise.
    const std::string& notLockedText() const { return notLocked_; }

    // Before the run's file number `index` goes in place: throws
    // sismed::Error (File) when the lock is held and its lock file is no
    // longer the one at the lock's name (removed or replaced, it keeps no
    // one out), saying which files were already in place (those before
    // `index`). Does nothing when the lock is not held.
    void checkBeforePlacing(std::size_t index) const;

private:
    struct Lock;
    std::string outputDir_;
    std::vector<RunFile> files_;
    std::string folder_;
    std::string name_;
    std::string path_;
    std::string notLocked_;
    std::unique_ptr<Lock> lock_;
};

} // namespace sismed
