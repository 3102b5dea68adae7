// Name locks on POSIX systems: an exclusive flock() on the file of that
// name. flock() locks belong to the open file, so two locks of one process
// exclude each other as two processes do.
#include "platform/name_lock.h"
#include "platform/file_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace sismed::platform {

namespace {

// Times a lock is taken on a file that another holder has just removed
// before giving up: the name is being locked and let go faster than this
// process can follow, that is, it is busy.
constexpr int kFileAttempts = 100;

// What an entry other than a lock file is; nothing for a lock file (an
// empty regular file).
std::optional<NameLock::Occupant> occupantOf(const struct stat& entry)
{
    if (S_ISREG(entry.st_mode))
        return entry.st_size == 0 ? std::nullopt : std::optional(NameLock::Occupant::File);
    if (S_ISDIR(entry.st_mode))
        return NameLock::Occupant::Folder;
    if (S_ISLNK(entry.st_mode))
        return NameLock::Occupant::Link;
    if (S_ISFIFO(entry.st_mode))
        return NameLock::Occupant::Fifo;
    if (S_ISSOCK(entry.st_mode))
        return NameLock::Occupant::Socket;
    return NameLock::Occupant::Device;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `path` when it is still the file open as `fd`.
void removeIfSame(int fd, const std::string& path)
{
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(held, named))
        ::unlink(path.c_str());
}

} // namespace

struct NameLock::Impl {
    int fd = -1;
    std::string path;

    Impl(int fd, std::string path);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The file goes while it is still locked: whoever opened it meanwhile
    // finds, once it has the lock, that the name is no longer its file.
    ~Impl();
};

namespace {

// The lock files of the locks this process holds (descriptor and path), for
// removeHeldLockFiles(). Never destroyed: a lock may be let go while the
// program's statics go.
struct HeldLocks {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> files;
};

HeldLocks& heldLocks()
{
    static HeldLocks* const locks = new HeldLocks;
    return *locks;
}

} // namespace

NameLock::Impl::Impl(int fd, std::string path) : fd(fd), path(std::move(path))
{
    HeldLocks& locks = heldLocks();
    const std::lock_guard guard(locks.lock);
    locks.files.emplace_back(fd, this->path);
}

NameLock::Impl::~Impl()
{
    HeldLocks& locks = heldLocks();
    {
        const std::lock_guard guard(locks.lock);
        std::erase_if(locks.files, [this](const auto& file) { return file.first == fd; });
        removeIfSame(fd, path);
    }
    ::close(fd);
}

void removeHeldLockFiles() noexcept
{
    HeldLocks& locks = heldLocks();
    const std::lock_guard guard(locks.lock);
    for (const auto& [fd, path] : locks.files)
        removeIfSame(fd, path);
}

void NameLock::ImplDeleter::operator()(Impl* impl) const noexcept
{
    delete impl;
}

namespace {

// How long an attempt keeps trying a lock file that it may not open before
// it says so: another user's attempt may have just made it, and opens it
// up to everyone (0444) at once.
constexpr std::chrono::milliseconds kDeniedWait{250};
constexpr std::chrono::milliseconds kDeniedPoll{2};

// What every lock file is: readable by every user, so that anyone who may
// write to the folder can lock it; no one needs to write to it.
constexpr mode_t kLockFileMode = 0444;

// The errors by which a file system says it cannot lock.
bool cannotLock(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

NameLock::Attempt NameLock::tryLock(const std::string& folder, std::string_view name)
{
    unlock();
    failure_.clear();
    error_.clear();
    std::string path = joinPath(folder, name);
    const auto occupied = [this](Occupant occupant) {
        occupant_ = occupant;
        return Attempt::Occupied;
    };
    const auto unavailable = [this](int error) {
        failure_ = std::strerror(error);
        error_ = std::error_code(error, std::generic_category());
        return Attempt::Unavailable;
    };
    const auto refused = [this](Refusal refusal, int error) {
        refusal_ = refusal;
        failure_ = std::strerror(error);
        error_ = std::error_code(error, std::generic_category());
        return Attempt::Refused;
    };
    const auto deniedUntil = std::chrono::steady_clock::now() + kDeniedWait;
    for (int attempt = 0; attempt < kFileAttempts; ++attempt) {
        // Whatever else has the name is left as it is, not even opened: a
        // device may act on an open.
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) == 0) {
            if (const std::optional<Occupant> occupant = occupantOf(entry))
                return occupied(*occupant);
        }
        // Read-only is enough to lock, so that a file another user made
        // serves too; O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put there
        // since the look above is neither followed nor waited for.
        // Made here or found: a lock file this attempt made and cannot lock
        // is not left behind.
        constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = -1;
        bool made = false;
        bool again = false;
        bool existing = false;
        do {
            existing = false;
            fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode);
            made = fd >= 0;
            again = fd < 0 && errno == EINTR;
            if (fd < 0 && errno == EEXIST) {
                existing = true;
                fd = ::open(path.c_str(), kFlags);
                // Removed between the two opens: its holder let go.
                again = fd < 0 && (errno == EINTR || errno == ENOENT);
            }
        } while (again);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP)
                return occupied(Occupant::Link);
            if (error == EISDIR)
                return occupied(Occupant::Folder);
            if (error == ENXIO)
                return occupied(Occupant::Socket);
            if (!existing)
                // EACCES, EPERM, EROFS, ENOENT, ENOTDIR, ENOSPC, EDQUOT,
                // ENAMETOOLONG, EMFILE, ENFILE, EIO...: nothing is made.
                return refused(Refusal::NotCreated, error);
            if (error == EACCES || error == EPERM) {
                // Maybe made this instant by another user's attempt, which
                // opens it up next: a while later it is said.
                if (std::chrono::steady_clock::now() < deniedUntil) {
                    std::this_thread::sleep_for(kDeniedPoll);
                    --attempt;
                    continue;
                }
                return refused(Refusal::NotOpened, error);
            }
            return refused(Refusal::NotLocked, error);
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) {
            const int error = errno;
            if (made)
                removeIfSame(fd, path);
            ::close(fd);
            return refused(Refusal::NotLocked, error);
        }
        if (const std::optional<Occupant> occupant = occupantOf(locked)) {
            ::close(fd);
            return occupied(*occupant);
        }
        // Whatever the umask made of it: open to every user who may reach
        // the folder. A file of this user's that an earlier run made under a
        // narrow umask is opened up the same way. Where the file system
        // keeps no modes (FAT) this does nothing, and needs not.
        if (locked.st_uid == ::geteuid() && (locked.st_mode & 07777) != kLockFileMode)
            (void)::fchmod(fd, kLockFileMode);
        int result = 0;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            if (made && error != EWOULDBLOCK)
                removeIfSame(fd, path);
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Attempt::Busy;
            if (cannotLock(error))
                return unavailable(error);
            // ENOMEM, EINVAL, EBADF: the lock cannot be had, for no reason
            // that would let a run go on without it.
            return refused(Refusal::NotLocked, error);
        }
        // The holder before may have removed the file between the open and
        // the lock: then the name is another file's (or none), and the lock
        // is taken again on what the name is now.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && sameFile(locked, named)) {
            impl_.reset(new Impl(fd, std::move(path)));
            return Attempt::Taken;
        }
        ::close(fd);
    }
    return Attempt::Busy;
}

bool NameLock::intact() const
{
    if (!impl_)
        return false;
    struct stat held {};
    struct stat named {};
    return ::fstat(impl_->fd, &held) == 0 && ::lstat(impl_->path.c_str(), &named) == 0 &&
           sameFile(held, named);
}

} // namespace sismed::platform
