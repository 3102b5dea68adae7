// Scratch files on POSIX systems (Linux first): files without a name from
// O_TMPFILE, named with linkat() when complete and renamed over the target;
// a named file from the start where the file system has no O_TMPFILE. Every
// scratch file is held with a shared flock() from before it has a name until
// it is closed; the clean-up removes only files it can lock exclusively.
#include "platform/scratch_file.h"
#include "platform/scratch_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace sismed::platform {

using detail::isScratchName;
using detail::scratchName;

namespace {

std::atomic<bool> namelessAllowed{true};

std::error_code systemError(int error)
{
    return {error, std::generic_category()};
}

std::error_code lastError()
{
    return systemError(errno);
}

// Names tried before giving up when each one is taken.
constexpr int kNameAttempts = 100;

// What goes in front of a name in `folder`: the folder with its separator,
// or nothing for the current folder.
std::string folderPrefix(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

// The folder itself, to open it.
std::string folderItself(const std::string& folder)
{
    return folder.empty() ? std::string(".") : folder;
}

// Taken on the open descriptor, before the file has a name, and kept until
// it is closed. A file system without flock() leaves the file unheld; a
// clean-up cannot lock it there either, so it never removes it.
void holdShared(int fd)
{
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileTime timeOf(const timespec& time)
{
    return FileTime(std::chrono::duration_cast<FileTime::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// Makes a rename in `folder` durable. The file is in place already, so a
// failure here changes nothing the caller could act on.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folderItself(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

struct ScratchFile::Impl {
    int fd = -1;
    std::string folder; // folderPrefix() of the folder
    std::string tag;
    std::string name;   // the file's name while it has one
    ScratchUse use = ScratchUse::Private;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The name goes while the file is still held, so that no clean-up
    // meets it unheld.
    ~Impl()
    {
        if (!name.empty())
            ::unlink(name.c_str());
        if (fd >= 0)
            ::close(fd);
    }

    std::error_code createNamed();
    std::error_code giveName();
};

// A new file of a new name, held. Between its creation and the hold a
// clean-up may take the name; then it starts again with another one.
std::error_code ScratchFile::Impl::createNamed()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = folder + scratchName(tag);
        const int created =
            ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0) {
            if (errno == EEXIST)
                continue;
            return lastError();
        }
        holdShared(created);
        struct stat held {};
        struct stat named {};
        if (::fstat(created, &held) != 0) {
            const std::error_code error = lastError();
            ::close(created);
            return error;
        }
        if (::lstat(candidate.c_str(), &named) == 0 && sameFile(held, named)) {
            fd = created;
            name = std::move(candidate);
            return {};
        }
        ::close(created);
    }
    return systemError(EEXIST);
}

// Links the file, which has no name yet, under a new scratch name. Through
// /proc, which needs no privilege; by descriptor where /proc is missing.
std::error_code ScratchFile::Impl::giveName()
{
    const std::string byProc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = folder + scratchName(tag);
        int error = ::linkat(AT_FDCWD, byProc.c_str(), AT_FDCWD, candidate.c_str(),
                             AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
        if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            error = ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        if (error == 0) {
            name = std::move(candidate);
            return {};
        }
        if (error != EEXIST)
            return systemError(error);
    }
    return systemError(EEXIST);
}

void ScratchFile::ImplDeleter::operator()(Impl* impl) const noexcept
{
    delete impl;
}

std::error_code ScratchFile::create(const std::string& folder, std::string_view tag,
                                    ScratchUse use)
{
    discard();
    std::unique_ptr<Impl, ImplDeleter> file(new Impl);
    file->folder = folderPrefix(folder);
    file->tag = std::string(tag);
    file->use = use;
    bool named = true;
    if (namelessAllowed.load(std::memory_order_relaxed)) {
        file->fd = ::open(folderItself(folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (file->fd >= 0) {
            holdShared(file->fd);
            named = false;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            // EISDIR and EINVAL: a system older than O_TMPFILE.
            return lastError();
        }
    }
    if (named) {
        if (const std::error_code error = file->createNamed())
            return error;
        if (use == ScratchUse::Private) {
            if (::unlink(file->name.c_str()) != 0)
                return lastError();
            file->name.clear();
        }
    }
    impl_ = std::move(file);
    return {};
}

std::error_code ScratchFile::write(const char* data, std::size_t size)
{
    if (!impl_)
        return systemError(EBADF);
    while (size > 0) {
        const ssize_t n = ::write(impl_->fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            return systemError(ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code ScratchFile::readAt(std::uint64_t offset, char* data, std::size_t size,
                                    std::size_t& read) const
{
    read = 0;
    if (!impl_)
        return systemError(EBADF);
    for (;;) {
        const ssize_t n = ::pread(impl_->fd, data, size, static_cast<off_t>(offset));
        if (n >= 0) {
            read = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR)
            return lastError();
    }
}

std::error_code ScratchFile::appendFrom(const ScratchFile& from, std::uint64_t size, char* buffer,
                                        std::size_t capacity)
{
    if (!impl_ || !from.impl_)
        return systemError(EBADF);
    const auto total = static_cast<off_t>(size);
    off_t offset = 0;
    bool inKernel = true;
    while (offset < total && inKernel) {
        const ssize_t n = ::copy_file_range(from.impl_->fd, &offset, impl_->fd, nullptr,
                                            static_cast<std::size_t>(total - offset), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP)
            return lastError();
        inKernel = false; // not offered here, or the source ended: the rest by hand
    }
    while (offset < total) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(total - offset), capacity));
        std::size_t got = 0;
        if (const std::error_code error =
                from.readAt(static_cast<std::uint64_t>(offset), buffer, want, got))
            return error;
        if (got == 0)
            return systemError(EIO); // shorter than what was written into it
        if (const std::error_code error = write(buffer, got))
            return error;
        offset += static_cast<off_t>(got);
    }
    return {};
}

std::error_code ScratchFile::flush()
{
    if (!impl_)
        return systemError(EBADF);
    if (::fsync(impl_->fd) != 0)
        return lastError();
    return {};
}

namespace {

// The permissions, group and owner that the file takes over from the one it
// replaces (see publish()). The owner is given first: giving an owner may
// clear permission bits.
std::error_code takeOver(int fd, const std::string& target)
{
    struct stat own {};
    if (::fstat(fd, &own) != 0)
        return lastError();
    mode_t mode = own.st_mode & 0664; // a plain new file's, as the umask made them
    struct stat previous {};
    if (::lstat(target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
        const bool administrator = ::geteuid() == 0;
        const uid_t owner = administrator ? previous.st_uid : static_cast<uid_t>(-1);
        if ((administrator && previous.st_uid != own.st_uid) || previous.st_gid != own.st_gid) {
            if (::fchown(fd, owner, previous.st_gid) != 0) {
                // Not permitted (a group this user is not in): the file
                // keeps the group it was created with.
            }
        }
        mode = previous.st_mode & 0664;
    }
    if (::fchmod(fd, mode) != 0)
        return lastError();
    return {};
}

} // namespace

std::error_code ScratchFile::publish(const std::string& target)
{
    if (!impl_ || impl_->use != ScratchUse::Publish)
        return systemError(EINVAL);
    // Closed, and its name removed unless it is in place, on every way out.
    const std::unique_ptr<Impl, ImplDeleter> file = std::move(impl_);
    if (const std::error_code error = takeOver(file->fd, target))
        return error;
    if (::fsync(file->fd) != 0)
        return lastError();
    // Some file systems report the last write errors only when the file is
    // closed; a second descriptor keeps the file held until it is in place.
    const int held = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return lastError();
    const int closed = ::close(file->fd);
    file->fd = held;
    if (closed != 0 && errno != EINTR)
        return lastError();
    if (file->name.empty()) {
        if (const std::error_code error = file->giveName())
            return error;
    }
    if (::rename(file->name.c_str(), target.c_str()) != 0)
        return lastError();
    file->name.clear();
    syncFolder(file->folder);
    return {};
}

FileTime fileSystemNow()
{
    // File times come from the coarse clock (or a finer one that is never
    // behind it).
    timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return std::chrono::system_clock::now();
    return timeOf(now);
}

namespace {

// Removes `name` from the folder `dirFd` when it is a regular file with one
// name, last written before `before`, that nobody holds, and the name still
// is that file when it is removed.
void removeIfStale(int dirFd, const char* name, FileTime before)
{
    struct stat named {};
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_nlink != 1 || !(timeOf(named.st_mtim) < before))
        return;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && sameFile(opened, named) &&
        timeOf(opened.st_mtim) < before && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat again {};
        if (::fstatat(dirFd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, opened))
            ::unlinkat(dirFd, name, 0);
    }
    ::close(fd);
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

void sweepScratchFiles(const std::string& folder, std::initializer_list<std::string_view> tags,
                       FileTime before)
{
    try {
        const int fd = ::open(folderItself(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            return;
        }
        // Names first, removals after: the listing is not disturbed.
        std::vector<std::string> candidates;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (std::any_of(tags.begin(), tags.end(),
                            [name](std::string_view tag) { return isScratchName(name, tag); }))
                candidates.emplace_back(name);
        }
        for (const std::string& name : candidates)
            removeIfStale(::dirfd(dir.get()), name.c_str(), before);
    } catch (...) {
        // Out of memory for the list: what is left stays for the next run.
    }
}

void allowNamelessScratchFiles(bool allowed)
{
    namelessAllowed.store(allowed, std::memory_order_relaxed);
}

} // namespace sismed::platform
