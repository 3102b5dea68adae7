// Name locks on Windows: the hidden file of that name opened shared with no
// one, so that every other open of it fails while the lock is held, and
// deleted by the system when the handle closes (FILE_FLAG_DELETE_ON_CLOSE),
// also when the process dies. Paths are UTF-8 in the program and go to the
// wide calls through win32::widePath().
#include "platform/name_lock.h"
#include "platform/file_names.h"

#include "platform/win32_support.h"

namespace sismed::platform {

namespace {

// Whether a failed open of `path` (with `error`) met a lock held by someone
// else. ERROR_ACCESS_DENIED is also what a file being deleted gives (its
// holder has just closed it), what a folder that cannot be written gives
// and what a folder of that name gives: a file being there, or answering
// that way too, tells them apart.
bool heldElsewhere(const std::wstring& path, DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    if (error != ERROR_ACCESS_DENIED)
        return false;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const DWORD lookup = ::GetLastError();
    return lookup == ERROR_ACCESS_DENIED || lookup == ERROR_SHARING_VIOLATION;
}

} // namespace

struct NameLock::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { ::CloseHandle(handle); }
};

void NameLock::ImplDeleter::operator()(Impl* impl) const noexcept
{
    delete impl;
}

NameLock::Attempt NameLock::tryLock(const std::string& folder, std::string_view name)
{
    unlock();
    failure_.clear();
    error_.clear();
    const std::wstring wide = win32::widePath(joinPath(folder, name));
    // Whatever else has the name is left as it is: a folder, a link or
    // junction (a reparse point, which the open below would follow), a
    // file with contents (lock files are empty, and this one would be
    // deleted with the handle).
    WIN32_FILE_ATTRIBUTE_DATA entry{};
    const bool existing = ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &entry);
    if (existing) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            occupant_ = Occupant::Link;
            return Attempt::Occupied;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            occupant_ = Occupant::Folder;
            return Attempt::Occupied;
        }
        if (entry.nFileSizeHigh != 0 || entry.nFileSizeLow != 0) {
            occupant_ = Occupant::File;
            return Attempt::Occupied;
        }
    }
    const HANDLE handle = ::CreateFileW(
        wide.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A read-only lock file can never be opened for deleting: said, not
        // waited for.
        const bool readOnly = existing && (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        if (!readOnly && heldElsewhere(wide, error))
            return Attempt::Busy;
        error_ = win32::errorFrom(error);
        failure_ = error_.message();
        refusal_ = readOnly || (existing && error == ERROR_ACCESS_DENIED) ? Refusal::NotOpened
                   : existing                                              ? Refusal::NotLocked
                                                                           : Refusal::NotCreated;
        return Attempt::Refused;
    }
    impl_.reset(new Impl);
    impl_->handle = handle;
    return Attempt::Taken;
}

// Shared with no one, not even for deleting or renaming: while the handle
// is open the name stays this file's.
bool NameLock::intact() const
{
    return impl_ != nullptr;
}

void removeHeldLockFiles() noexcept
{
    // The system deletes them when the process ends (FILE_FLAG_DELETE_ON_CLOSE).
}

} // namespace sismed::platform
