// The Windows side of process.h. Text is UTF-8 inside the program and
// UTF-16 at every system call (the wide calls, through win32_support.h).
// The stop signals (blockStopSignals, takePendingStopSignal,
// ignoreStopSignals) are console control events on Windows and live with the
// console handler in stop_signals_win.cpp.
#include "platform/process.h"
#include "platform/name_lock.h"

#include "platform/win32_support.h"

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <limits>
#include <vector>

namespace sismed::platform {

namespace {

// What error() says of a file that is a folder: the same words as on POSIX
// systems (EISDIR).
std::string directoryText()
{
    return std::strerror(EISDIR);
}

// The largest count one ReadFile or WriteFile takes.
DWORD chunkSize(std::size_t size)
{
    constexpr std::size_t limit = std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(size < limit ? size : limit);
}

} // namespace

StandardStreams claimStandardStreams()
{
    // A missing standard handle is no number that a file opened later takes;
    // a stdout without one fails at its first write (StdoutBuffer).
    return {};
}

void secureProcess()
{
    // A failing drive, a missing disk or a crash opens no dialog box: a run
    // started by the task scheduler must never sit waiting for a click.
    //
    // What the POSIX twin does is handled otherwise here, or not at all:
    // Windows writes no core files (a crash dump is taken only where an
    // administrator has set up Windows Error Reporting to keep one, or by a
    // debugger); and there is no "not dumpable": any other process of the
    // same user may open this one and read its memory, the password
    // included. Only a separate account keeps the password out of reach of
    // the user's own programs.
    const UINT quiet = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    ::SetErrorMode(::GetErrorMode() | quiet);
}

void leaveNow(int code)
{
    removeHeldLockFiles(); // no destructor of theirs runs
    // stdout's streams only: stderr's are unbuffered, and a flush of them
    // would wait for a thread blocked writing to a stderr nobody reads.
    std::cout.flush();
    std::fflush(stdout);
    // TerminateProcess, not ExitProcess: ExitProcess runs the DLL detach
    // handlers, and the database client's may wait for a thread blocked in
    // a connect.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    // Not reached: a process that ends itself does not come back from the
    // call.
    ::ExitProcess(static_cast<UINT>(code));
}

void ignoreBrokenPipeSignal()
{
    // Nothing to do: Windows has no SIGPIPE. A write to a pipe whose reader
    // has gone fails with an error (ERROR_NO_DATA, ERROR_BROKEN_PIPE) that
    // StdoutBuffer keeps.
}

std::optional<std::string> takeEnvironmentVariable(std::string_view name)
{
    // The process's environment block is its own memory: Windows keeps no
    // copy that other users can read the way /proc/PID/environ shows one
    // (other processes of the same user may read the memory itself, as
    // secureProcess() says). The value is taken out of the block and out of
    // the C runtime's copies, whose bytes are overwritten first.
    const std::wstring wideName = win32::widen(name);
    if (wideName.empty())
        return std::nullopt;

    std::vector<wchar_t> buffer(256);
    DWORD length = 0;
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        length = ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                           static_cast<DWORD>(buffer.size()));
        if (length < buffer.size())
            break;
        // Too small: `length` is the room it needs, with the final NUL.
        wipe(buffer.data(), buffer.size() * sizeof(wchar_t));
        buffer.assign(length + 1, L'\0');
    }
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        wipe(buffer.data(), buffer.size() * sizeof(wchar_t));
        return std::nullopt;
    }
    std::optional<std::string> value(win32::narrow(std::wstring_view(buffer.data(), length)));
    wipe(buffer.data(), buffer.size() * sizeof(wchar_t));

    // The C runtime's copies (made at start-up; _wenviron only when the
    // program asked for it): the value's characters overwritten where they
    // are, before the entry goes.
    const std::string narrowName(name);
    if (char** entries = _environ) {
        for (char** entry = entries; *entry; ++entry) {
            const std::size_t size = std::strlen(*entry);
            if (size > narrowName.size() &&
                _strnicmp(*entry, narrowName.c_str(), narrowName.size()) == 0 &&
                (*entry)[narrowName.size()] == '=')
                wipe(*entry + narrowName.size() + 1, size - narrowName.size() - 1);
        }
    }
    if (wchar_t** entries = _wenviron) {
        for (wchar_t** entry = entries; *entry; ++entry) {
            const std::size_t size = std::wcslen(*entry);
            if (size > wideName.size() &&
                _wcsnicmp(*entry, wideName.c_str(), wideName.size()) == 0 &&
                (*entry)[wideName.size()] == L'=')
                wipe(*entry + wideName.size() + 1,
                     (size - wideName.size() - 1) * sizeof(wchar_t));
        }
    }
    // An empty value removes the variable from the C runtime's copies.
    _wputenv_s(wideName.c_str(), L"");
    ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
    return value;
}

void wipe(void* data, std::size_t size)
{
    if (size != 0)
        ::SecureZeroMemory(data, size);
}

// --- Console and arguments -----------------------------------------------------

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return argv ? std::vector<std::string>(argv, argv + argc) : std::vector<std::string>();
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void prepareConsole()
{
    // The program's UTF-8 bytes read as they are meant in cmd.exe. Without a
    // console both calls fail, which changes nothing.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

// --- Files ---------------------------------------------------------------------

InputFile::InputFile(const std::string& path, Sharing sharing)
{
    const std::wstring widePath = win32::widePath(path);
    const DWORD share =
        sharing == Sharing::Shared ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is not opened at all.
    const HANDLE handle = ::CreateFileW(widePath.c_str(), GENERIC_READ, share, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            error_ = directoryText();
        else
            error_ = win32::errorFrom(code).message();
        return;
    }
    // A pipe, the console or a device (NUL, CON, COM1) is refused before
    // anything is read from it.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        const DWORD code = ::GetLastError();
        error_ = type == FILE_TYPE_UNKNOWN && code != ERROR_SUCCESS
                     ? win32::errorFrom(code).message()
                     : std::string("no es un archivo regular");
        ::CloseHandle(handle);
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        error_ = win32::lastError().message();
        ::CloseHandle(handle);
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error_ = directoryText();
        ::CloseHandle(handle);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    // The owner's bits as the read-only attribute has them; who else may
    // read the file is up to its access control list.
    permissions_ = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
}

InputFile::~InputFile()
{
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool InputFile::readableByOthers() const
{
    // Who may read a file on Windows is up to its access control list, which
    // the program does not judge: the permission bits above are the owner's
    // only.
    return false;
}

long InputFile::read(char* buffer, std::size_t size)
{
    // At most what a long counts.
    const std::size_t most = static_cast<std::size_t>(std::numeric_limits<long>::max());
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, chunkSize(size < most ? size : most),
                    &got, nullptr)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
            return 0;
        error_ = win32::errorFrom(code).message();
        return -1;
    }
    return static_cast<long>(got);
}

bool isDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(win32::widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool stderrIsTerminal()
{
    // A console, not any character device: NUL is one too.
    DWORD mode = 0;
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

int currentYear()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return now.wYear;
}

// --- stdout --------------------------------------------------------------------

std::string StdoutBuffer::systemErrorText() const
{
    return win32::errorFrom(static_cast<DWORD>(error_)).message();
}

bool StdoutBuffer::writeBuffered()
{
    const char* next = pbase();
    const char* end = pptr();
    setp(buffer_, buffer_ + sizeof buffer_);
    if (failed_ || next == end)
        return !failed_;
    // The bytes as they are, "\n" included: the handle is written directly,
    // past the C runtime's text mode.
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        failed_ = true;
        error_ = ERROR_INVALID_HANDLE;
        return false;
    }
    while (next < end) {
        DWORD written = 0;
        if (!::WriteFile(handle, next, chunkSize(static_cast<std::size_t>(end - next)), &written,
                         nullptr)) {
            failed_ = true;
            error_ = static_cast<int>(::GetLastError());
            break;
        }
        if (written == 0) {
            failed_ = true;
            error_ = ERROR_WRITE_FAULT;
            break;
        }
        next += written;
    }
    return !failed_;
}

} // namespace sismed::platform
