// Child processes on Windows: CreateProcessW with a command line that the
// child's CommandLineToArgvW (and the C runtime's own parser) splits back
// into exactly the UTF-8 arguments given, a copy of the wide environment
// block with the test's changes, stdin on NUL, and stdout and stderr read
// by a thread each while the program runs, so that a program that fills
// one pipe while the test waits on the other cannot block.
#include "process.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "files.h"
#include "process_defaults.h"
#include "test_support.h"
#include "win_text.h"

namespace sismed::test {

static_assert(std::is_same_v<ProcessId, DWORD>);

using detail::narrow;
using detail::widen;

namespace {

// --- Command line ---------------------------------------------------------

// `arg` as CommandLineToArgvW reads it back: quoted when it is empty or
// holds a blank or a quote; inside the quotes a quote is preceded by a
// backslash, and the backslashes right before a quote (or before the
// closing one) are doubled. Other backslashes stay as they are.
void appendArgument(std::wstring& line, const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& args)
{
    // The program's own name is read up to the next quote, without
    // backslash rules; a path holds no quote.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string& arg : args) {
        line += L' ';
        appendArgument(line, widen(arg));
    }
    return line;
}

// --- Environment -------------------------------------------------------------

// Variable names compare as Windows compares them: ordinal, ignoring case.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                      static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    }
};

// The test's environment changed by `changes`, as the block that
// CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT (sorted by name, as
// Windows keeps it).
std::wstring environmentBlock(const EnvChanges& changes)
{
    std::map<std::wstring, std::wstring, NameLess> env;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            // Names of the hidden per-drive folders start with "=" ("=C:").
            const std::size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos)
                env.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
        ::FreeEnvironmentStringsW(strings);
    }
    for (const char* name : detail::kRemovedByDefault)
        env.erase(widen(name));
    for (const auto& [name, value] : changes) {
        const std::wstring wideName = widen(name);
        env.erase(wideName);
        if (value)
            env.emplace(wideName, widen(*value));
    }
    std::wstring block;
    for (const auto& [name, value] : env) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    if (block.empty())
        block += L'\0';
    block += L'\0';
    return block;
}

// --- Starting ------------------------------------------------------------------

std::string systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", length);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return "error " + std::to_string(code);
    return narrow(message) + " (error " + std::to_string(code) + ")";
}

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + systemMessage(::GetLastError()));
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset()
    {
        if (h_)
            ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

struct Started {
    Handle process;
    DWORD id = 0;
    Handle out;
    Handle err; // none when stderr goes to `out`
    DWORD error = ERROR_SUCCESS; // why it could not start
};

// Only one child is started at a time: the inheritable ends of its pipes
// exist only while this lock is held, so no other child started by another
// thread inherits them (and keeps them open past this child's end).
std::mutex startLock;

void makePipe(Handle& read, Handle& write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(read.out(), write.out(), &inherit, 1 << 16))
        fail("CreatePipe");
    ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
}

Started start(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::wstring* environment, bool separateErr)
{
    std::filesystem::path native = program;
    native.make_preferred();
    const std::wstring application = native.wstring();
    std::wstring line = commandLine(application, args);

    const std::lock_guard lock(startLock);
    Started started;
    Handle outWrite;
    Handle errWrite;
    makePipe(started.out, outWrite);
    if (separateErr)
        makePipe(started.err, errWrite);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    if (!input.get())
        fail("CreateFileW(NUL)");

    // The child inherits these three handles and no other.
    std::vector<HANDLE> inherited{input.get(), outWrite.get()};
    if (separateErr)
        inherited.push_back(errWrite.get());
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> listMemory(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
        fail("InitializeProcThreadAttributeList");
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
    } listGuard{list};
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        fail("UpdateProcThreadAttribute");

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input.get();
    info.StartupInfo.hStdOutput = outWrite.get();
    info.StartupInfo.hStdError = separateErr ? errWrite.get() : outWrite.get();
    info.lpAttributeList = list;

    PROCESS_INFORMATION process{};
    // Like a forked child on Linux, it stays in the test's console and
    // process group: console control events of the test reach it too.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
    if (environment)
        flags |= CREATE_UNICODE_ENVIRONMENT;
    // Under wine a child now and then dies while wine sets it up, before any
    // of the program has run (more often on a loaded machine), and
    // CreateProcessW then fails with ERROR_INTERNAL_ERROR: it is started
    // again, a few times at most.
    for (int attempt = 1;; ++attempt) {
        if (::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                             environment ? const_cast<wchar_t*>(environment->data()) : nullptr,
                             nullptr, &info.StartupInfo, &process))
            break;
        started.error = ::GetLastError();
        if (started.error != ERROR_INTERNAL_ERROR || attempt == 3)
            return started;
    }
    started.error = ERROR_SUCCESS;
    ::CloseHandle(process.hThread);
    *started.process.out() = process.hProcess;
    started.id = process.dwProcessId;
    return started;
}

std::string cannotRun(const std::filesystem::path& program, DWORD error)
{
    return "cannot run " + utf8(program) + ": " + systemMessage(error) + "\n";
}

int exitCodeOf(HANDLE process)
{
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code))
        fail("GetExitCodeProcess");
    return static_cast<int>(code);
}

} // namespace

// --- ChildProcess ------------------------------------------------------------

// What the reading threads share with the object. They hold it too, so that
// a thread still blocked on a pipe that some grandchild keeps open does no
// harm when the object goes first.
struct ChildProcess::Run {
    Handle process;
    std::mutex mutex;
    std::condition_variable changed;
    std::string out;
    std::string err;
    int reading = 0; // pipes not yet at their end

    static void read(const std::shared_ptr<Run>& run, HANDLE pipe, std::string Run::*target)
    {
        std::thread([run, pipe, target] {
            std::vector<char> buffer(1 << 16);
            DWORD n = 0;
            while (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) &&
                   n > 0) {
                const std::lock_guard lock(run->mutex);
                ((*run).*target).append(buffer.data(), n);
                run->changed.notify_all();
            }
            ::CloseHandle(pipe);
            const std::lock_guard lock(run->mutex);
            --run->reading;
            run->changed.notify_all();
        }).detach();
    }
};

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const EnvChanges& env,
                           bool terminal)
    : name_(utf8(program.filename()))
{
    if (terminal)
        throw std::logic_error("ChildProcess: stderr as a terminal is not available on Windows "
                               "(no pseudo-terminals); a test that needs one skips there");
    usePrivateFirebirdLock(); // the child shares the lock folder of the test
    const std::wstring environment = environmentBlock(env);
    Started started = start(program, args, &environment, true);
    if (!started.process.get()) {
        result_.code = 127;
        result_.err = cannotRun(program, started.error);
        finished_ = true;
        return;
    }
    pid_ = started.id;
    run_ = std::make_shared<Run>();
    *run_->process.out() = started.process.release();
    run_->reading = 2;
    Run::read(run_, started.out.release(), &Run::out);
    Run::read(run_, started.err.release(), &Run::err);
}

ChildProcess::~ChildProcess()
{
    if (finished_ || !run_)
        return;
    const HANDLE process = run_->process.get();
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, 30'000);
    }
    // Its pipes end with it, unless a program it started holds them still:
    // the reading threads then end with that program.
    std::unique_lock lock(run_->mutex);
    run_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return run_->reading == 0; });
}

bool ChildProcess::waitForError(std::string_view needle, std::chrono::milliseconds timeout)
{
    if (!run_)
        return result_.err.find(needle) != std::string::npos;
    std::unique_lock lock(run_->mutex);
    bool found = false;
    std::size_t searched = 0;
    run_->changed.wait_for(lock, timeout, [&] {
        // Only what arrived since the last look (and a needle's length
        // before it) needs searching.
        const std::size_t from = searched > needle.size() ? searched - needle.size() : 0;
        found = run_->err.find(needle, from) != std::string::npos;
        searched = run_->err.size();
        return found || run_->reading == 0;
    });
    return found;
}

bool ChildProcess::running() const
{
    return run_ && !finished_ && ::WaitForSingleObject(run_->process.get(), 0) == WAIT_TIMEOUT;
}

RunResult ChildProcess::finish()
{
    if (finished_)
        return result_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    {
        std::unique_lock lock(run_->mutex);
        if (!run_->changed.wait_until(lock, until, [&] { return run_->reading == 0; }))
            throw std::runtime_error(name_ + " did not finish within five minutes");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (::WaitForSingleObject(run_->process.get(),
                              static_cast<DWORD>(std::max<long long>(left.count(), 0))) !=
        WAIT_OBJECT_0)
        throw std::runtime_error(name_ + " did not finish within five minutes");
    result_.code = exitCodeOf(run_->process.get());
    {
        const std::lock_guard lock(run_->mutex);
        result_.out = std::move(run_->out);
        result_.err = std::move(run_->err);
    }
    finished_ = true;
    return result_;
}

// --- runProgram ------------------------------------------------------------------

int runProgram(const std::vector<std::string>& args, std::string& output)
{
    if (args.empty())
        throw std::invalid_argument("runProgram: no program");
    const std::filesystem::path program = pathFromUtf8(args[0]);
    Started started =
        start(program, std::vector<std::string>(args.begin() + 1, args.end()), nullptr, false);
    if (!started.process.get()) {
        output += cannotRun(program, started.error);
        return 127;
    }
    // One pipe only: reading it here to its end cannot block the program.
    std::vector<char> buffer(1 << 16);
    DWORD n = 0;
    while (::ReadFile(started.out.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n,
                      nullptr) &&
           n > 0)
        output.append(buffer.data(), n);
    ::WaitForSingleObject(started.process.get(), INFINITE);
    return exitCodeOf(started.process.get());
}

} // namespace sismed::test
