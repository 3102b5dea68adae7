// Scratch files on Windows. A file that is not named cannot exist here, so
// every scratch file gets its scratch name from the start and is created
// with CREATE_NEW:
//   - a Private file is opened with FILE_FLAG_DELETE_ON_CLOSE and shared
//     with nobody: the system removes it when its handle closes, also when
//     the process dies, and until then no one else can open or remove it;
//   - a Publish file is a plain file shared for reading only (neither
//     FILE_SHARE_WRITE nor FILE_SHARE_DELETE): while the run holds it,
//     another run's clean-up cannot remove it (the removal fails with a
//     sharing violation), which is how a live run's file is held here.
// The handles are synchronous; every read and write names its offset.
// Paths are UTF-8 in the program and go to the wide calls through
// win32::widePath().
#include "platform/scratch_file.h"
#include "platform/scratch_names.h"

#include "platform/win32_support.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace sismed::platform {

using detail::isScratchName;
using detail::scratchName;

namespace {

// Names tried before giving up when each one is taken.
constexpr int kNameAttempts = 100;
// The most a single ReadFile or WriteFile is asked to move.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// What goes in front of a name in `folder`: the folder with its separator,
// or nothing for the current folder.
std::string folderPrefix(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder;
    return folder + '\\';
}

// A FILETIME counts 100 ns since 1601-01-01 UTC.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

std::uint64_t ticksOf(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A file time on the program's clock; times that the clock cannot hold
// become its first or last instant.
FileTime timeOf(std::uint64_t since1601)
{
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const Ticks since1970(static_cast<std::int64_t>(std::min(since1601, kLargest)) -
                          kTicksFrom1601To1970);
    const auto lowest = std::chrono::duration_cast<Ticks>(FileTime::duration::min()) + Ticks(1);
    const auto highest = std::chrono::duration_cast<Ticks>(FileTime::duration::max()) - Ticks(1);
    if (since1970 <= lowest)
        return FileTime::min();
    if (since1970 >= highest)
        return FileTime::max();
    return FileTime(std::chrono::duration_cast<FileTime::duration>(since1970));
}

OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

std::error_code notOpen()
{
    return std::make_error_code(std::errc::bad_file_descriptor);
}

} // namespace

struct ScratchFile::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path; // the file's name while it is ours to remove
    std::uint64_t end = 0; // where the next write goes
    ScratchUse use = ScratchUse::Private;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // A Private file goes with its handle; a Publish file is shared with
    // no one who could remove it, so it is closed before its name goes.
    ~Impl()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        if (use == ScratchUse::Publish && !path.empty())
            ::DeleteFileW(path.c_str());
    }

    std::error_code closeHandle()
    {
        const HANDLE closing = handle;
        handle = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(closing))
            return win32::lastError();
        return {};
    }
};

void ScratchFile::ImplDeleter::operator()(Impl* impl) const noexcept
{
    delete impl;
}

// A Private file keeps its name (and stays in the folder's listing) until
// its handle closes: Windows removes a file's name only when the last
// handle to it goes. Nobody else can open it meanwhile.
std::error_code ScratchFile::create(const std::string& folder, std::string_view tag,
                                    ScratchUse use)
{
    discard();
    const std::string prefix = folderPrefix(folder);
    const bool isPrivate = use == ScratchUse::Private;
    const DWORD access = GENERIC_READ | GENERIC_WRITE | (isPrivate ? DELETE : 0);
    const DWORD share = isPrivate ? 0 : FILE_SHARE_READ;
    // Not hidden when published: the file keeps its attributes when it is
    // moved into place, and a report is a plain file.
    const DWORD flags = isPrivate ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                                        FILE_FLAG_DELETE_ON_CLOSE
                                  : FILE_ATTRIBUTE_NORMAL;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::wstring path = win32::widePath(prefix + scratchName(tag));
        const HANDLE handle =
            ::CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return win32::errorFrom(error);
        }
        std::unique_ptr<Impl, ImplDeleter> file(new Impl);
        file->handle = handle;
        file->path = std::move(path);
        file->use = use;
        impl_ = std::move(file);
        return {};
    }
    return win32::errorFrom(ERROR_FILE_EXISTS);
}

// Reads on the same handle move its file pointer, so writes name their
// offset too: the end of what was written so far.
std::error_code ScratchFile::write(const char* data, std::size_t size)
{
    if (!impl_)
        return notOpen();
    while (size > 0) {
        const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
        OVERLAPPED where = at(impl_->end);
        DWORD written = 0;
        if (!::WriteFile(impl_->handle, data, chunk, &written, &where))
            return win32::lastError();
        if (written == 0)
            return win32::errorFrom(ERROR_HANDLE_DISK_FULL);
        data += written;
        size -= written;
        impl_->end += written;
    }
    return {};
}

std::error_code ScratchFile::readAt(std::uint64_t offset, char* data, std::size_t size,
                                    std::size_t& read) const
{
    read = 0;
    if (!impl_)
        return notOpen();
    const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
    OVERLAPPED where = at(offset);
    DWORD got = 0;
    if (!::ReadFile(impl_->handle, data, chunk, &got, &where)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return {};
        return win32::errorFrom(error);
    }
    read = got;
    return {};
}

// Windows has no copy between two open handles: always through `buffer`.
std::error_code ScratchFile::appendFrom(const ScratchFile& from, std::uint64_t size, char* buffer,
                                        std::size_t capacity)
{
    if (!impl_ || !from.impl_)
        return notOpen();
    std::uint64_t offset = 0;
    while (offset < size) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, capacity));
        std::size_t got = 0;
        if (const std::error_code error = from.readAt(offset, buffer, want, got))
            return error;
        if (got == 0) // shorter than what was written into it
            return std::make_error_code(std::errc::io_error);
        if (const std::error_code error = write(buffer, got))
            return error;
        offset += got;
    }
    return {};
}

std::error_code ScratchFile::flush()
{
    if (!impl_)
        return notOpen();
    if (!::FlushFileBuffers(impl_->handle))
        return win32::lastError();
    return {};
}

// What a replaced file passes on does not exist here: the new file carries
// the access control list it inherited from its folder when it was created,
// like any new file of that folder, and MoveFileExW keeps it. The POSIX
// permission, owner and group rules of the header have no counterpart.
//
// The data is flushed before the move. MOVEFILE_WRITE_THROUGH waits for the
// disk where a move has to copy; a rename inside the folder, the usual case,
// is a change of the file system's metadata, which its journal records.
std::error_code ScratchFile::publish(const std::string& target)
{
    if (!impl_ || impl_->use != ScratchUse::Publish)
        return std::make_error_code(std::errc::invalid_argument);
    // Closed, and its name removed unless it is in place, on every way out.
    const std::unique_ptr<Impl, ImplDeleter> file = std::move(impl_);
    if (!::FlushFileBuffers(file->handle))
        return win32::lastError();
    // The file has to be closed for the move: a handle that does not share
    // deletion (which would let a clean-up remove the file) blocks it. From
    // here to the move the file is not held; its last write is older than
    // a run that starts meanwhile, whose clean-up could take it then, and
    // the move would fail with the target untouched.
    if (const std::error_code error = file->closeHandle())
        return error;

    const std::wstring wideTarget = win32::widePath(target);
    const DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A folder is never replaced, nor is a link to one.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return std::make_error_code(std::errc::is_a_directory);
        // Windows refuses to replace a read-only file, but wine lets
        // MoveFileExW replace it; the refusal is made here so that it does
        // not depend on which of the two runs the program.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return win32::errorFrom(ERROR_ACCESS_DENIED);
    }
    // A target that another program holds open without sharing deletion
    // cannot be replaced: the move fails and the target stays whole.
    if (!::MoveFileExW(file->path.c_str(), wideTarget.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return win32::lastError();
    file->path.clear();
    return {};
}

// Windows stamps files from the system time as it stands at each clock
// tick, which trails the precise time by up to one tick; wine stamps them
// from the host's coarse clock while its system time is the precise one.
// The precise time less one tick is never later than either stamp.
FileTime fileSystemNow()
{
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    DWORD adjustment = 0;
    DWORD increment = 0;
    BOOL disabled = FALSE;
    constexpr DWORD kUsualTick = 156'250; // 15.625 ms
    if (!::GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment < kUsualTick)
        increment = kUsualTick;
    const std::uint64_t ticks = ticksOf(now);
    return timeOf(ticks > increment ? ticks - increment : 0);
}

namespace {

// Removes the file at `path` when it is a regular file with one name, last
// written before `before`, that nobody else has open. The file is opened
// without sharing anything, examined, and marked for removal through the
// same handle, so what is examined is what is removed; a live run's file
// (a Publish file shares no deletion, a Private one nothing) cannot be
// opened this way at all.
void removeIfStale(const std::wstring& path, FileTime before)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        info.nNumberOfLinks == 1 && timeOf(ticksOf(info.ftLastWriteTime)) < before) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                     sizeof disposition);
    }
    ::CloseHandle(handle);
}

} // namespace

void sweepScratchFiles(const std::string& folder, std::initializer_list<std::string_view> tags,
                       FileTime before)
{
    try {
        const std::string prefix = folderPrefix(folder);
        WIN32_FIND_DATAW found{};
        const HANDLE search =
            ::FindFirstFileExW(win32::widePath(prefix + "*").c_str(), FindExInfoBasic, &found,
                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE)
            return;
        // Names first, removals after: the listing is not disturbed.
        std::vector<std::string> candidates;
        do {
            if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            if (!(timeOf(ticksOf(found.ftLastWriteTime)) < before))
                continue;
            std::string name = win32::narrow(found.cFileName);
            if (std::any_of(tags.begin(), tags.end(),
                            [&name](std::string_view tag) { return isScratchName(name, tag); }))
                candidates.push_back(std::move(name));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        for (const std::string& name : candidates)
            removeIfStale(win32::widePath(prefix + name), before);
    } catch (...) {
        // Out of memory for the list: what is left stays for the next run.
    }
}

// Every file has a name on Windows; there is nothing to choose.
void allowNamelessScratchFiles(bool /*allowed*/)
{
}

} // namespace sismed::platform
