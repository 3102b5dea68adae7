#pragma once
// Advisory locks on names in a folder, between processes of any user that
// may write there and between the threads of one process: while one holder
// has the lock of a name, every other attempt on that name is told it is
// busy. The system drops the lock when its holder ends, however it ends (a
// killed process included), so a lock never outlives its holder. Plain C++,
// the same interface on every system.
//
// The lock is a hidden file of that name in the folder:
//   - POSIX systems: an exclusive flock() on it. The holder removes the file
//     before it lets go, and whoever takes the lock checks that the file it
//     locked is still the one of that name (else it starts again), so after
//     a normal end no file is left; a killed holder leaves the empty file,
//     which the next holder of that name takes over and removes.
//   - Windows: the file opened shared with no one and deleted when its
//     handle closes (FILE_FLAG_DELETE_ON_CLOSE), by the system also when the
//     process dies.
//
// When the name is taken by something that is not a lock file (a folder, a
// symbolic link, a FIFO, a device, a socket, a file with contents), an
// attempt says so (Occupied) and touches nothing: it is never opened,
// followed or removed. Left alone, such an entry would make every attempt
// fail, and a caller that went on without the lock would no longer exclude
// anyone.
//
// Where the folder's file system cannot lock (NFS without its lock service:
// ENOLCK, EOPNOTSUPP, ENOSYS), or the lock file cannot be made at all (a
// folder that cannot be written, where nothing else can be written either),
// an attempt says the lock is unavailable, with the system's reason; the
// caller decides whether to go on without it.
#include <memory>
#include <string>
#include <string_view>

namespace sismed::platform {

class NameLock {
public:
    enum class Attempt {
        Taken,       // this object holds the lock now
        Busy,        // someone else holds it
        Unavailable, // the folder cannot have a lock of that name (failure())
        Occupied,    // something else has the name (occupant())
    };
    enum class Occupant {
        Folder,
        Link,   // a symbolic link (a reparse point on Windows), dangling or not
        Fifo,
        Device,
        Socket,
        File,   // a regular file with contents: lock files are empty
    };

    NameLock();
    // Lets go of a lock held.
    ~NameLock();
    NameLock(NameLock&& other) noexcept;
    NameLock& operator=(NameLock&& other) noexcept;

    // One attempt, without waiting, to take the lock `name` (a file name
    // without separators, UTF-8) in `folder` (with or without a separator
    // at its end; empty is the current folder). A lock this object held
    // before is let go first.
    Attempt tryLock(const std::string& folder, std::string_view name);
    bool held() const;
    // After Unavailable: the system's reason when the folder's file system
    // cannot lock, in its words; empty when the lock file could not be made
    // (nothing else can be written there either).
    const std::string& failure() const;
    // After Occupied: what has the name.
    Occupant occupant() const;
    // Lets go: the lock file goes first (where it can), then the lock.
    void unlock() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string failure_;
    Occupant occupant_ = Occupant::File;
};

// Removes the lock files of the locks this process holds, which stay held:
// for a process about to end at once without its destructors (leaveNow), so
// that it leaves no lock file behind. On Windows there is nothing to do: the
// system removes them when the process ends.
void removeHeldLockFiles() noexcept;

} // namespace sismed::platform
