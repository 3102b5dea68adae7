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
// Every other reason an attempt cannot have the lock is said, never taken
// for an unlocked success:
//   - Unavailable: the folder's file system cannot lock (NFS without its
//     lock service: ENOLCK, EOPNOTSUPP, ENOSYS), with the system's reason;
//     the caller decides whether to go on without the lock.
//   - Refused (refusal(), error(), failure()): the lock file cannot be made
//     (a folder this process may not write or that is not there, a full
//     disk, a read-only file system: NotCreated), a lock file is there that
//     this process may not open (NotOpened), or the system failed to open
//     or lock it for any other reason (NotLocked).
//
// POSIX systems: the lock file is made readable by everyone (0444) as soon
// as it is made, whatever the process's umask, so that every user who may
// write to the folder can open it and lock it (flock() needs no write
// access), and a lock file of this process's own user that shuts others
// out (an earlier version's, made under umask 077) is opened up the same
// way. One of another user that shuts this one out is NotOpened: only its
// owner or the administrator can remove it.
//
// A holder can ask whether its lock file is still the one at the lock's
// name (intact()): a lock file removed or replaced while held (by hand, a
// clean-up) excludes no one any more, since the next attempt makes a new
// file and takes it. On Windows the name cannot be removed or replaced
// while the lock is held (the file is shared with no one, not even for
// deleting), so a held lock is always intact there.
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace sismed::platform {

class NameLock {
public:
    enum class Attempt {
        Taken,       // this object holds the lock now
        Busy,        // someone else holds it
        Unavailable, // the folder's file system cannot lock (failure())
        Occupied,    // something else has the name (occupant())
        Refused,     // the lock file cannot be made, opened or locked (refusal())
    };
    enum class Refusal {
        NotCreated, // the folder did not take a new lock file (error(): why)
        NotOpened,  // a lock file is there that this process may not open
        NotLocked,  // opening or locking it failed otherwise (error(): why)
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
    // After Unavailable and Refused: the system's reason, in its words.
    const std::string& failure() const;
    // After Refused: which step failed, and the system's error (comparable
    // with std::errc, as scratch_file.h's errors are).
    Refusal refusal() const;
    std::error_code error() const;
    // After Occupied: what has the name.
    Occupant occupant() const;
    // While held: true when the lock file is still the one at the lock's
    // name; false once it has been removed or replaced (or the name can no
    // longer be looked at). False when not held.
    bool intact() const;
    // Lets go: the lock file goes first (where it can), then the lock.
    void unlock() noexcept;

private:
    // The held lock, the twin's own (name_lock_posix.cpp, name_lock_win.cpp),
    // which also defines how it is let go: the rest of the class is the same
    // on every system (name_lock.cpp).
    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* impl) const noexcept;
    };
    std::unique_ptr<Impl, ImplDeleter> impl_;
    std::string failure_;
    std::error_code error_;
    Refusal refusal_ = Refusal::NotCreated;
    Occupant occupant_ = Occupant::File;
};

// Removes the lock files of the locks this process holds, which stay held:
// for a process about to end at once without its destructors (leaveNow), so
// that it leaves no lock file behind. On Windows there is nothing to do: the
// system removes them when the process ends.
void removeHeldLockFiles() noexcept;

} // namespace sismed::platform
