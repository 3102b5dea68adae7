/*
 * Converts text and paths for the wide Windows calls and wraps Windows error codes as
 * std::error_code. A path is first converted from UTF-8 and then, when long, resolved by the
 * system and prefixed. An error code keeps its raw Windows value; its text and its portable errno
 * meaning are worked out on request by one shared category object, which takes system texts
 * through the same UTF-16 conversion.
 */
#include "platform/win32_support.h"

#include <cerrno>
#include <vector>

namespace sismed::platform::win32 {

std::wstring widen(std::string_view utf8)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // This call only counts. With an explicit size no terminator is needed or counted: "é", two
    // bytes, gives a length of 1.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring widePath(std::string_view path)
{
    std::wstring wide = widen(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // Room for a file name of 12 characters in a folder of the path, as
    // the file calls demand of a folder.
    constexpr std::size_t kClassicLimit = MAX_PATH - 12;
    // The limit is 248, so 247 characters pass unchanged. With the slashes already turned, "//?/"
    // also counts as prefixed and gets no second prefix.
    if (wide.size() < kClassicLimit || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // The prefix switches off the system's handling of relative paths, "." and "..", so they are
    // resolved before it is added.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // On success length leaves out the terminating null that needed counts, so it is smaller;
    // otherwise the buffer did not hold the path.
    if (length == 0 || length >= needed)
        return wide;
    full.resize(length);
    // \\server\share\f becomes \\?\UNC\server\share\f.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

int errnoFor(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    // Unlisted codes compare equal to std::errc::io_error.
    default:
        return EIO;
    }
}

class SystemErrors final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int value) const override
    {
        const DWORD code = static_cast<DWORD>(value);
        // The common ones in the same plain words on every Windows, whatever
        // its language; the rest as the system words them.
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return "No such file or directory";
        case ERROR_PATH_NOT_FOUND:
            return "No such folder";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "The file is in use by another program";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "No space left on device";
        case ERROR_WRITE_PROTECT:
            return "Read-only file system";
        case ERROR_FILENAME_EXCED_RANGE:
            return "File name too long";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return "Invalid file name";
        default:
            break;
        }
        wchar_t* text = nullptr;
        // The system allocates the buffer and stores its address in text, hence the cast and the
        // LocalFree below. Inserts stay unexpanded because no arguments are passed.
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string message;
        if (length != 0 && text != nullptr) {
            message = narrow(std::wstring_view(text, length));
            // System texts usually end in a full stop and a line break, which would break up a
            // sentence built around them.
            while (!message.empty() &&
                   (message.back() == '\n' || message.back() == '\r' ||
                    message.back() == ' ' || message.back() == '.'))
                message.pop_back();
        }
        if (text != nullptr)
            ::LocalFree(text);
        if (message.empty())
            message = "Windows error " + std::to_string(code);
        return message;
    }

    std::error_condition default_error_condition(int value) const noexcept override
    {
        // Comparing an error_code with a std::errc value comes through here, so the condition must
        // be in the generic category: ERROR_LOCK_VIOLATION gives EBUSY, which equals
        // device_or_resource_busy.
        return {errnoFor(static_cast<DWORD>(value)), std::generic_category()};
    }
};

} // namespace

const std::error_category& systemErrors()
{
    // Categories compare by address, so every code must refer to this single object.
    static const SystemErrors category;
    return category;
}

std::error_code errorFrom(DWORD code)
{
    return {static_cast<int>(code), systemErrors()};
}

std::error_code lastError()
{
    // Later system calls can overwrite the thread's last error, so call this straight after the
    // failing one.
    return errorFrom(::GetLastError());
}

std::wstring executableFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A truncated path returns the full buffer size, so only a smaller length is complete;
        // otherwise the buffer doubles, 260 to 520, and the loop asks again.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const std::size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace sismed::platform::win32
