// The process layer on Windows (platform/process.h) and the console control
// events that stand for the stop signals there (platform/stop_signals.h).
//
// What needs a process of its own (the command line, stdout, leaveNow(), the
// environment a process starts with, console events) runs in a child copy
// of this program: started with "--process-win-child=NAME", it runs the case
// named before GoogleTest starts and ends with its result (0: passed, 77:
// skipped, with the reason on stderr; otherwise each failed check is a line
// on stderr). Console events are sent in a child with a console of its own,
// so that they reach no other process.
#ifndef _WIN32
#error "process_win_test.cpp tests the Windows twins of the platform layer"
#endif

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "stop_calls.h"
#include "test_support.h"
#include "win_text.h"

namespace sismed::platform {
namespace {

using namespace std::chrono_literals;
using test::detail::narrow;
using test::detail::widen;

constexpr wchar_t kChildFlag[] = L"--process-win-child=";
constexpr DWORD kChildSkipped = 77;
constexpr char kVariable[] = "SISMED_PROCESS_WIN_TEST";
constexpr wchar_t kWideVariable[] = L"SISMED_PROCESS_WIN_TEST";
// The value the environment cases use: accents outside ASCII, and the euro
// sign, which is outside Latin-1 too.
constexpr char kSecret[] = "clave Año Ñandú €";

std::wstring programPath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

// The bytes every run of the stdout case writes: a Spanish line, a CR LF
// that must stay as it is, a NUL byte, byte values up to 250, more than the
// buffer holds, and a last line without its end.
std::string stdoutBytes()
{
    std::string bytes = "línea uno\ndos\r\n";
    bytes += std::string("\0tres\n", 6);
    for (int i = 0; i < 10000; ++i)
        bytes += static_cast<char>(i % 251);
    bytes += "fin";
    return bytes;
}

// --- The child's side ----------------------------------------------------------

int childFailures = 0;

void check(bool ok, const std::string& what)
{
    if (ok)
        return;
    ++childFailures;
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
}

int childResult()
{
    return childFailures == 0 ? 0 : 1;
}

int skipChild(const char* reason)
{
    std::fprintf(stderr, "%s\n", reason);
    std::fflush(stderr);
    return static_cast<int>(kChildSkipped);
}

std::string describe(const std::optional<StopSignal>& signal)
{
    return signal ? std::string(stopSignalName(*signal)) : std::string("nothing");
}

int childArguments()
{
    // argc and argv are not looked at: the wide command line is.
    const std::vector<std::string> arguments = commandLineArguments(0, nullptr);
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    for (const std::string& argument : arguments)
        out << argument << '\n';
    out.flush();
    return buffer.failed() ? 1 : 0;
}

int childStdout()
{
    const std::string bytes = stdoutBytes();
    StdoutBuffer buffer;
    {
        std::ostream out(&buffer);
        out << bytes.substr(0, 15) << std::flush;
        out.write(bytes.data() + 15, static_cast<std::streamsize>(bytes.size() - 15));
        check(!buffer.failed(), "a write failed: " + buffer.errorText());
    }
    // The rest goes when the buffer does.
    return childResult();
}

int childStdoutFails()
{
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    out << "uno\n" << std::flush;
    check(buffer.failed(), "a write that could not be done was not noticed");
    check(!buffer.errorText().empty(), "the failure has no text");
    check(out.bad(), "the stream does not report the failure");
    return childResult();
}

int childStdoutUnused()
{
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    out.flush();
    check(!buffer.failed(), "failed without a write: " + buffer.errorText());
    check(buffer.errorText().empty(), "a failure text without a failure");
    return childResult();
}

int childStderrTerminal(const std::wstring& how)
{
    if (how == L"console") {
        const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode))
            return skipChild("the child's console gives no console handle (CONOUT$) here");
        ::SetStdHandle(STD_ERROR_HANDLE, console);
    }
    std::printf("%d", stderrIsTerminal() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

void sayWhenLeaving()
{
    std::fputs(" atexit", stdout);
    std::fflush(stdout);
}

int childLeaveNow()
{
    std::atexit(sayWhenLeaving);
    std::cout << "cout";
    std::printf(" printf");
    leaveNow(42);
}

int childEnvironment()
{
    const std::optional<std::string> value = takeEnvironmentVariable(kVariable);
    check(value == std::optional<std::string>(kSecret),
          "taken: " + value.value_or("(nothing)"));
    wchar_t buffer[64];
    check(::GetEnvironmentVariableW(kWideVariable, buffer, 64) == 0 &&
              ::GetLastError() == ERROR_ENVVAR_NOT_FOUND,
          "still in the process's environment");
    check(::_wgetenv(kWideVariable) == nullptr, "still in the C runtime's wide environment");
    check(std::getenv(kVariable) == nullptr, "still in the C runtime's environment");
    for (char** entry = _environ; entry && *entry; ++entry)
        check(_strnicmp(*entry, kVariable, std::strlen(kVariable)) != 0,
              std::string("left in _environ: ") + *entry);
    check(!takeEnvironmentVariable(kVariable), "taken twice");
    return childResult();
}

// --- Console events, in a child with a console of its own ----------------------

// Stands in for the system's own handler (which would end the process): it
// counts the events that every other handler passed on.
std::atomic<int> passedOn{0};
BOOL WINAPI lastHandler(DWORD)
{
    passedOn.fetch_add(1);
    return TRUE;
}

// A handler registered after the platform's, so called before it. It
// tells the test that an event came and the thread the system delivers it
// on; when the test ends that thread, every handler has seen the event.
// Passes the event on unless it plays a library that keeps the events.
struct Probe {
    HANDLE seen = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HANDLE> thread{nullptr};
    std::atomic<DWORD> threadId{0};
    std::atomic<int> calls{0};
    std::atomic<bool> keeps{false};
};
Probe probe;

BOOL WINAPI probeHandler(DWORD)
{
    HANDLE thread = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                      SYNCHRONIZE, FALSE, 0);
    probe.thread.store(thread);
    probe.threadId.store(::GetCurrentThreadId());
    probe.calls.fetch_add(1);
    const bool keeps = probe.keeps.load();
    ::SetEvent(probe.seen);
    return keeps ? TRUE : FALSE;
}

void addProbe()
{
    ::SetConsoleCtrlHandler(probeHandler, TRUE);
}

// Sends Ctrl+C to the console and waits until every handler has seen it:
// false when the system does not send it.
bool deliverCtrlC()
{
    ::ResetEvent(probe.seen);
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        return false;
    if (::WaitForSingleObject(probe.seen, 20000) != WAIT_OBJECT_0) {
        check(false, "Ctrl+C was sent but did not come");
        return false;
    }
    const HANDLE thread = probe.thread.exchange(nullptr);
    if (thread) {
        check(::WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0,
              "the handlers did not finish with Ctrl+C");
        ::CloseHandle(thread);
    }
    return true;
}

constexpr char kNoEvents[] = "the system sends no console events to this console";

// Ready for events: Ctrl+C let in (a parent may have turned it off for its
// children), and the stand-in for the system's handler under everything.
void prepareForEvents()
{
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(lastHandler, TRUE);
}

using recorded::Call;
using recorded::describe;

DWORD currentThread()
{
    return ::GetCurrentThreadId();
}

using Calls = recorded::RecordedCalls<DWORD, currentThread, 20>;

void expectCalls(Calls& calls, const std::vector<Call>& expected)
{
    check(calls.calls() == expected,
          "calls: " + describe(calls.calls()) + "; expected: " + describe(expected));
}

// blockStopSignals() then ignoreStopSignals(), as the command line's run
// does: Ctrl+C waits for takePendingStopSignal(), and for a watcher when one
// comes.
int childEventsPending()
{
    prepareForEvents();
    blockStopSignals();
    ignoreStopSignals();
    addProbe();
    if (!deliverCtrlC())
        return skipChild(kNoEvents);
    const std::optional<StopSignal> taken = takePendingStopSignal(0ms);
    check(taken == StopSignal::Interrupt, "taken: " + describe(taken));
    check(!takePendingStopSignal(0ms), "taken twice");
    check(passedOn.load() == 0, "a pending Ctrl+C was passed on");

    deliverCtrlC();
    Calls calls;
    {
        StopSignals watcher(calls.handler());
        check(calls.waitFor(1), "the watcher did not get the pending Ctrl+C");
        // While it lives, the watcher's, not pending.
        deliverCtrlC();
        check(calls.waitFor(2), "the watcher did not get a Ctrl+C while it lived");
    }
    expectCalls(calls, {{StopSignal::Interrupt, 1}, {StopSignal::Interrupt, 2}});
    check(!takePendingStopSignal(0ms), "the Ctrl+C the watcher got is still pending");

    // Pending again once the watcher has gone.
    deliverCtrlC();
    check(takePendingStopSignal(0ms) == StopSignal::Interrupt, "not pending after the watcher");
    check(passedOn.load() == 0, "a Ctrl+C was passed on");
    expectCalls(calls, {{StopSignal::Interrupt, 1}, {StopSignal::Interrupt, 2}});
    return childResult();
}

// A watcher gets Ctrl+C, counted, on a thread of its own; when it goes,
// what was in force before it is back: ignored (`ignored`) or the system's
// handling (here the stand-in, which counts what is passed on).
int childEventsWatcher(bool ignored)
{
    prepareForEvents();
    if (ignored)
        ignoreStopSignals();
    Calls calls;
    {
        StopSignals watcher(calls.handler());
        addProbe();
        if (!deliverCtrlC())
            return skipChild(kNoEvents);
        check(calls.waitFor(1), "no call after the first Ctrl+C");
        const DWORD firstDelivery = probe.threadId.load();
        deliverCtrlC();
        check(calls.waitFor(2), "no call after the second Ctrl+C");
        expectCalls(calls, {{StopSignal::Interrupt, 1}, {StopSignal::Interrupt, 2}});
        const std::vector<DWORD> threads = calls.threads();
        check(threads.size() == 2 && threads[0] == threads[1],
              "the calls came on different threads");
        check(!threads.empty() && threads[0] != ::GetCurrentThreadId() &&
                  threads[0] != firstDelivery && threads[0] != probe.threadId.load(),
              "the handler ran on the main thread or on the system's");
        check(passedOn.load() == 0, "an event the watcher took was passed on");
    }
    deliverCtrlC();
    check(passedOn.load() == (ignored ? 0 : 1),
          ignored ? "Ctrl+C is no longer ignored after the watcher"
                  : "Ctrl+C is not passed on after the watcher");
    expectCalls(calls, {{StopSignal::Interrupt, 1}, {StopSignal::Interrupt, 2}});
    return childResult();
}

// Events that come while the handler runs wait for it, in order, none lost.
int childEventsInOrder()
{
    prepareForEvents();
    Calls calls(true);
    StopSignals watcher(calls.handler());
    addProbe();
    if (!deliverCtrlC())
        return skipChild(kNoEvents);
    check(calls.waitFor(1), "no call after the first Ctrl+C");
    deliverCtrlC();
    deliverCtrlC();
    // The system's threads have returned; the handler is still in its first
    // call.
    expectCalls(calls, {{StopSignal::Interrupt, 1}});
    calls.open();
    check(calls.waitFor(3), "the waiting Ctrl+C did not come");
    expectCalls(calls, {{StopSignal::Interrupt, 1},
                        {StopSignal::Interrupt, 2},
                        {StopSignal::Interrupt, 3}});
    check(passedOn.load() == 0, "an event the watcher took was passed on");
    return childResult();
}

// What came before the watcher goes is handed to the handler.
int childEventsHandedOver()
{
    prepareForEvents();
    Calls calls(true);
    std::optional<StopSignals> watcher(std::in_place, calls.handler());
    addProbe();
    if (!deliverCtrlC())
        return skipChild(kNoEvents);
    check(calls.waitFor(1), "no call after the first Ctrl+C");
    deliverCtrlC(); // waits behind the first call
    std::thread opener([&] { calls.open(); });
    watcher.reset();
    opener.join();
    expectCalls(calls, {{StopSignal::Interrupt, 1}, {StopSignal::Interrupt, 2}});
    return childResult();
}

// The handler may destroy the watcher: no call follows, and a new watcher
// may come.
int childEventsDestroyedFromHandler()
{
    prepareForEvents();
    Calls calls;
    std::optional<StopSignals> watcher;
    watcher.emplace([&](StopSignal signal, int count) {
        watcher.reset();
        calls.add(signal, count);
    });
    addProbe();
    if (!deliverCtrlC())
        return skipChild(kNoEvents);
    check(calls.waitFor(1), "no call after the first Ctrl+C");
    deliverCtrlC();
    check(passedOn.load() == 1, "Ctrl+C not passed on after the watcher destroyed itself");

    Calls later;
    StopSignals next(later.handler());
    addProbe(); // in front of the new watcher
    deliverCtrlC();
    check(later.waitFor(1), "the next watcher got nothing");
    expectCalls(later, {{StopSignal::Interrupt, 1}});
    expectCalls(calls, {{StopSignal::Interrupt, 1}});
    return childResult();
}

// A library that registers a console handler after the watcher's keeps the
// events until reassert() puts the watcher first again.
int childEventsReassert()
{
    prepareForEvents();
    Calls calls;
    {
        StopSignals watcher(calls.handler());
        probe.keeps.store(true);
        addProbe();
        if (!deliverCtrlC())
            return skipChild(kNoEvents);
        check(probe.calls.load() == 1, "the library did not get Ctrl+C");
        StopSignals::reassert();
        StopSignals::reassert(); // again: still one registration
        ::ResetEvent(probe.seen);
        check(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE, "Ctrl+C not sent");
        check(calls.waitFor(1), "the watcher did not get Ctrl+C after reassert()");
    }
    expectCalls(calls, {{StopSignal::Interrupt, 1}});
    check(probe.calls.load() == 1, "the library got Ctrl+C after reassert()");
    return childResult();
}

int childEventsBreak()
{
    prepareForEvents();
    Calls calls;
    StopSignals watcher(calls.handler());
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
        return skipChild("the system sends no Ctrl+Break to this console (wine sends only Ctrl+C)");
    check(calls.waitFor(1), "no call after Ctrl+Break");
    expectCalls(calls, {{StopSignal::Terminate, 1}});
    return childResult();
}

// Runs the child case the command line names, if it names one; otherwise
// GoogleTest runs as usual.
int runChildCase()
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        return 0;
    std::wstring name;
    std::wstring parameter;
    const std::wstring flag = kChildFlag;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = arguments[i];
        if (argument.rfind(flag, 0) == 0) {
            name = argument.substr(flag.size());
            if (i + 1 < count)
                parameter = arguments[i + 1];
            break;
        }
    }
    ::LocalFree(arguments);
    if (name.empty())
        return 0;

    const std::vector<std::pair<const wchar_t*, std::function<int()>>> cases = {
        {L"arguments", childArguments},
        {L"stdout", childStdout},
        {L"stdout-fails", childStdoutFails},
        {L"stdout-unused", childStdoutUnused},
        {L"stderr-terminal", [&] { return childStderrTerminal(parameter); }},
        {L"leave-now", childLeaveNow},
        {L"environment", childEnvironment},
        {L"events-pending", childEventsPending},
        {L"events-watcher", [] { return childEventsWatcher(false); }},
        {L"events-watcher-ignored", [] { return childEventsWatcher(true); }},
        {L"events-in-order", childEventsInOrder},
        {L"events-handed-over", childEventsHandedOver},
        {L"events-destroyed-from-handler", childEventsDestroyedFromHandler},
        {L"events-reassert", childEventsReassert},
        {L"events-break", childEventsBreak},
    };
    int code = 2;
    for (const auto& [caseName, run] : cases) {
        if (name == caseName) {
            try {
                code = run();
            } catch (const std::exception& e) {
                check(false, std::string("exception: ") + e.what());
                code = 1;
            }
        }
    }
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(code));
}

[[maybe_unused]] const int childCaseRun = runChildCase();

// --- The test's side: a child and its outputs -----------------------------------

enum class Stream {
    Pipe,       // collected by the test
    ClosedPipe, // a pipe whose reader has gone
    Missing,    // no handle at all
    Nul,        // the NUL device
};

struct ChildSetup {
    Stream out = Stream::Pipe;
    Stream err = Stream::Pipe;
    bool ownConsole = false; // a console of its own (else none at all)
};

struct ChildEnd {
    DWORD code = 0;
    std::string out;
    std::string err;
};

// One of the child's standard handles, and the test's end of it.
class ChildStream {
public:
    explicit ChildStream(Stream kind)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        switch (kind) {
        case Stream::Pipe:
        case Stream::ClosedPipe:
            if (!::CreatePipe(&ours_, &child_, &inherit, 0))
                throw std::runtime_error("CreatePipe failed");
            ::SetHandleInformation(ours_, HANDLE_FLAG_INHERIT, 0);
            if (kind == Stream::ClosedPipe) {
                ::CloseHandle(ours_);
                ours_ = nullptr;
            }
            break;
        case Stream::Missing:
            break;
        case Stream::Nul:
            child_ = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
            break;
        }
    }
    ~ChildStream()
    {
        closeChildEnd();
        if (reader_.joinable())
            reader_.join();
        if (ours_)
            ::CloseHandle(ours_);
    }
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;

    HANDLE childEnd() const { return child_; }

    // Once the child has its copy: the test's copy of the child's end goes
    // (so that the pipe ends with the child), and the output is collected.
    void collect()
    {
        closeChildEnd();
        if (ours_)
            reader_ = std::thread([this] {
                char buffer[4096];
                DWORD got = 0;
                while (::ReadFile(ours_, buffer, sizeof buffer, &got, nullptr) && got > 0)
                    text_.append(buffer, got);
            });
    }
    std::string text()
    {
        if (reader_.joinable())
            reader_.join();
        return text_;
    }

private:
    void closeChildEnd()
    {
        if (child_ && child_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(child_);
        child_ = nullptr;
    }

    HANDLE ours_ = nullptr;
    HANDLE child_ = nullptr;
    std::thread reader_;
    std::string text_;
};

// This program run as the child case `name`; `arguments` follow on its
// command line as they are.
ChildEnd runChild(const std::wstring& name, const ChildSetup& setup = {},
                  const std::wstring& arguments = {})
{
    ChildStream in(Stream::Missing);
    ChildStream out(setup.out);
    ChildStream err(setup.err);
    const std::wstring program = programPath();
    std::wstring commandLine = L"\"" + program + L"\" " + kChildFlag + name;
    if (!arguments.empty())
        commandLine += L" " + arguments;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = in.childEnd();
    startup.hStdOutput = out.childEnd();
    startup.hStdError = err.childEnd();
    PROCESS_INFORMATION process{};
    const DWORD flags = setup.ownConsole ? CREATE_NEW_CONSOLE : DETACHED_PROCESS;
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                          nullptr, nullptr, &startup, &process))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
    ::CloseHandle(process.hThread);
    out.collect();
    err.collect();

    ChildEnd end;
    if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 255);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        end.err = "the child ran out of time\n";
    }
    ::GetExitCodeProcess(process.hProcess, &end.code);
    ::CloseHandle(process.hProcess);
    end.out = out.text();
    end.err += err.text();
    return end;
}

// A child case that passed, or a test skipped for the child's reason.
#define EXPECT_CHILD_PASSED(end)                                                              \
    do {                                                                                      \
        const ChildEnd& end_ = (end);                                                         \
        if (end_.code == kChildSkipped)                                                       \
            GTEST_SKIP() << end_.err;                                                         \
        EXPECT_EQ(end_.err, "");                                                              \
        EXPECT_EQ(end_.code, 0u);                                                             \
    } while (false)

// --- The command line ------------------------------------------------------------

TEST(CommandLineTest, ArgumentsComeAsUtf8FromTheWideCommandLine)
{
    // Quoted, with characters outside every ANSI code page (the euro sign,
    // a character outside the BMP), an empty one, escaped quotes and a
    // backslash before the closing quote.
    const ChildEnd end = runChild(
        L"arguments", {},
        L"\"Año Ñandú\" €uro \U0001D11E \"\" \"dijo \\\"hola\\\"\" \"C:\\dir\\\\\"");
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(end.code, 0u);
    const std::string expected = narrow(programPath()) + "\n" + "--process-win-child=arguments\n" +
                                 "Año Ñandú\n€uro\n\xF0\x9D\x84\x9E\n\ndijo \"hola\"\nC:\\dir\\\n";
    EXPECT_EQ(end.out, expected);
}

// --- stdout ------------------------------------------------------------------------

TEST(StdoutBufferTest, WritesTheBytesAsTheyAre)
{
    const ChildEnd end = runChild(L"stdout");
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(end.code, 0u);
    EXPECT_EQ(end.out.size(), stdoutBytes().size());
    EXPECT_TRUE(end.out == stdoutBytes()) << "LF became CR LF, or bytes were lost or changed";
}

struct StdoutCase {
    const char* name;
    const wchar_t* childCase;
    Stream out;
};

void PrintTo(const StdoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class StdoutFailureTest : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(StdoutFailureTest, FailureIsKeptWhenSomethingIsWritten)
{
    ChildSetup setup;
    setup.out = GetParam().out;
    const ChildEnd end = runChild(GetParam().childCase, setup);
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(end.code, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StdoutFailureTest,
    ::testing::Values(StdoutCase{"ReaderGone", L"stdout-fails", Stream::ClosedPipe},
                      StdoutCase{"NoHandle", L"stdout-fails", Stream::Missing},
                      StdoutCase{"NoHandleNothingWritten", L"stdout-unused", Stream::Missing}),
    [](const auto& info) { return std::string(info.param.name); });

// --- stderr ------------------------------------------------------------------------

struct TerminalCase {
    const char* name;
    Stream err;
    bool ownConsole;
    const wchar_t* how;
    const char* expected;
};

void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

class StderrTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(StderrTerminalTest, OnlyAConsoleIsATerminal)
{
    ChildSetup setup;
    setup.err = GetParam().err;
    setup.ownConsole = GetParam().ownConsole;
    const ChildEnd end = runChild(L"stderr-terminal", setup, GetParam().how);
    if (end.code == kChildSkipped)
        GTEST_SKIP() << end.err;
    EXPECT_EQ(end.code, 0u);
    EXPECT_EQ(end.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StderrTerminalTest,
    ::testing::Values(
        // NUL is a character device but no console.
        TerminalCase{"Nul", Stream::Nul, false, L"as-given", "0"},
        TerminalCase{"Pipe", Stream::Pipe, false, L"as-given", "0"},
        TerminalCase{"Console", Stream::Missing, true, L"console", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- leaveNow ----------------------------------------------------------------------

TEST(LeaveNowTest, FlushesTheStreamsAndEndsWithoutExitHandlers)
{
    const ChildEnd end = runChild(L"leave-now");
    EXPECT_EQ(end.code, 42u);
    EXPECT_EQ(end.out, "cout printf");
    EXPECT_EQ(end.err, "");
}

// --- The environment ---------------------------------------------------------------

// The variable as a process gets it from its parent: in the system's block
// and in the C runtime's copies made at start-up.
TEST(EnvironmentTest, VariableGivenAtStartIsTakenFromEveryCopy)
{
    ASSERT_TRUE(::SetEnvironmentVariableW(kWideVariable, widen(kSecret).c_str()));
    const ChildEnd end = runChild(L"environment");
    ::SetEnvironmentVariableW(kWideVariable, nullptr);
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(end.code, 0u);
}

struct EnvironmentCase {
    const char* name;
    std::optional<std::string> value;
    bool throughRuntime; // set with _wputenv_s (else only in the system's block)
};

void PrintTo(const EnvironmentCase& c, std::ostream* out)
{
    *out << c.name;
}

class EnvironmentCaseTest : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    void TearDown() override
    {
        ::SetEnvironmentVariableW(kWideVariable, nullptr);
        ::_wputenv_s(kWideVariable, L"");
    }
};

TEST_P(EnvironmentCaseTest, ValueTakenAndGone)
{
    const EnvironmentCase& c = GetParam();
    if (c.value) {
        if (c.throughRuntime)
            ASSERT_EQ(::_wputenv_s(kWideVariable, widen(*c.value).c_str()), 0);
        else
            ASSERT_TRUE(::SetEnvironmentVariableW(kWideVariable, widen(*c.value).c_str()));
    }
    EXPECT_EQ(takeEnvironmentVariable(kVariable), c.value);
    wchar_t buffer[8];
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(::GetEnvironmentVariableW(kWideVariable, buffer, 8), 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_EQ(::_wgetenv(kWideVariable), nullptr);
    EXPECT_EQ(std::getenv(kVariable), nullptr);
    EXPECT_EQ(takeEnvironmentVariable(kVariable), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentCaseTest,
    ::testing::Values(EnvironmentCase{"Accented", std::string(kSecret), true},
                      EnvironmentCase{"OnlyInTheSystemBlock", std::string(kSecret), false},
                      // Set but empty is not absent.
                      EnvironmentCase{"Empty", std::string(), false},
                      // Longer than a first guess of its size.
                      EnvironmentCase{"Long", std::string(5000, 'x') + "ñ", true},
                      EnvironmentCase{"Absent", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Input files -------------------------------------------------------------------

std::wstring extendedPath(const std::filesystem::path& path)
{
    return L"\\\\?\\" + path.wstring();
}

// Reads the whole file through `file`; "<error: ...>" when a read fails.
std::string readAll(InputFile& file)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const long n = file.read(buffer, sizeof buffer);
        if (n < 0)
            return "<error: " + file.error() + ">";
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

class InputFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(InputFileTest, RegularFileIsReadWholeWithItsBytesAsTheyAre)
{
    std::string bytes = "uno\r\ndos\n";
    bytes += '\0';
    bytes += '\x1a'; // Ctrl+Z, the end of a text file for the C runtime
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>(i % 253);
    const std::string path = test::utf8(dir / "datos.txt");
    test::writeBytes(dir / "datos.txt", bytes);

    InputFile file(path);
    ASSERT_TRUE(file.isOpen()) << file.error();
    EXPECT_EQ(file.permissions(), 0600u);
    EXPECT_FALSE(file.readableByOthers());
    const std::string read = readAll(file);
    EXPECT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes);
}

TEST_F(InputFileTest, ReadOnlyFileHasTheOwnersReadBitOnly)
{
    const std::filesystem::path path = dir / "clave.txt";
    test::writeBytes(path, "secreto\n");
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        InputFile file(test::utf8(path));
        ASSERT_TRUE(file.isOpen()) << file.error();
        EXPECT_EQ(file.permissions(), 0400u);
        EXPECT_FALSE(file.readableByOthers());
        EXPECT_EQ(readAll(file), "secreto\n");
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(InputFileTest, Utf8PathsAndPathsPastTheClassicLimitAreOpened)
{
    const std::filesystem::path folder = dir / "Año";
    std::filesystem::create_directory(folder);
    test::writeBytes(folder / test::pathFromUtf8("Ñandú €.txt"), "contenido");
    InputFile accented(test::utf8(dir.path()) + "/Año/Ñandú €.txt");
    ASSERT_TRUE(accented.isOpen()) << accented.error();
    EXPECT_EQ(readAll(accented), "contenido");

    // Folders of 60 characters, five deep: past MAX_PATH.
    std::filesystem::path deep = dir.path();
    for (int i = 0; i < 5; ++i) {
        deep /= std::wstring(60, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(::CreateDirectoryW(extendedPath(deep).c_str(), nullptr));
    }
    const std::filesystem::path deepFile = deep / L"ñ.txt";
    const HANDLE handle = ::CreateFileW(extendedPath(deepFile).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(handle, "hondo", 5, &written, nullptr);
    ::CloseHandle(handle);
    ASSERT_GT(deepFile.wstring().size(), static_cast<std::size_t>(MAX_PATH));
    {
        InputFile file(test::utf8(deepFile));
        ASSERT_TRUE(file.isOpen()) << file.error();
        EXPECT_EQ(readAll(file), "hondo");
    }
    EXPECT_TRUE(isDirectory(test::utf8(deep)));

    ::DeleteFileW(extendedPath(deepFile).c_str());
    for (; deep != dir.path(); deep = deep.parent_path())
        ::RemoveDirectoryW(extendedPath(deep).c_str());
}

// What error() says of a refused path.
enum class Refusal {
    Exact,  // the text of the case
    System, // the system's words for the failed open
    Any,    // either: what a path is depends on the machine
};

struct RefusalCase {
    const char* name;
    // The path refused, made ready in `dir` where it needs to be.
    std::function<std::string(const test::TempDir& dir)> path;
    Refusal refusal;
    std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string kNotRegular = "no es un archivo regular";

const RefusalCase refusalCases[] = {
    {"Folder",
     [](const test::TempDir& dir) {
         std::filesystem::create_directory(dir / "carpeta");
         return test::utf8(dir / "carpeta");
     },
     Refusal::Exact, std::strerror(EISDIR)},
    {"Nul", [](const test::TempDir&) { return std::string("NUL"); }, Refusal::Exact, kNotRegular},
    {"NulAsDevicePath", [](const test::TempDir&) { return std::string("\\\\.\\NUL"); },
     Refusal::Exact, kNotRegular},
    // A pipe waiting for a client: opened, seen for what it is, not read.
    {"NamedPipe",
     [](const test::TempDir&) {
         const std::wstring name =
             L"\\\\.\\pipe\\sismed-process-win-" + std::to_wstring(::GetCurrentProcessId());
         static HANDLE server = INVALID_HANDLE_VALUE;
         if (server == INVALID_HANDLE_VALUE)
             server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
         return narrow(name);
     },
     Refusal::Exact, kNotRegular},
    // The console, or where there is none, whatever the system says of it:
    // refused either way, and without waiting for a key.
    {"Console", [](const test::TempDir&) { return std::string("CON"); }, Refusal::Any, {}},
    {"Missing", [](const test::TempDir& dir) { return test::utf8(dir / "no-existe.txt"); },
     Refusal::System, {}},
    {"MissingFolder",
     [](const test::TempDir& dir) { return test::utf8(dir / "no-existe" / "a.txt"); },
     Refusal::System, {}},
};

class InputFileRefusalTest : public ::testing::TestWithParam<RefusalCase> {
protected:
    test::TempDir dir;
};

TEST_P(InputFileRefusalTest, RefusedWithoutReading)
{
    const std::string path = GetParam().path(dir);
    InputFile file(path);
    EXPECT_FALSE(file.isOpen());
    switch (GetParam().refusal) {
    case Refusal::Exact:
        EXPECT_EQ(file.error(), GetParam().text);
        break;
    case Refusal::System:
        EXPECT_FALSE(file.error().empty());
        EXPECT_NE(file.error(), kNotRegular);
        break;
    case Refusal::Any:
        EXPECT_FALSE(file.error().empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputFileRefusalTest, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SharingCase {
    const char* name;
    InputFile::Sharing sharing;
    DWORD access;         // what another opener asks for
    DWORD expectedError;  // ERROR_SUCCESS: it opens the file
};

void PrintTo(const SharingCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputFileSharingTest : public ::testing::TestWithParam<SharingCase> {
protected:
    test::TempDir dir;
};

TEST_P(InputFileSharingTest, OthersOpenTheFileOnlyWhenShared)
{
    const std::filesystem::path path = dir / "compartido.txt";
    test::writeBytes(path, "datos");
    InputFile file(test::utf8(path), GetParam().sharing);
    ASSERT_TRUE(file.isOpen()) << file.error();

    const HANDLE other = ::CreateFileW(path.c_str(), GetParam().access,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = other == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (other != INVALID_HANDLE_VALUE)
        ::CloseHandle(other);
    EXPECT_EQ(error, GetParam().expectedError);
    EXPECT_EQ(readAll(file), "datos");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFileSharingTest,
    ::testing::Values(
        SharingCase{"SharedReader", InputFile::Sharing::Shared, GENERIC_READ, ERROR_SUCCESS},
        SharingCase{"SharedWriter", InputFile::Sharing::Shared, GENERIC_WRITE, ERROR_SUCCESS},
        SharingCase{"ExclusiveReader", InputFile::Sharing::Exclusive, GENERIC_READ,
                    ERROR_SHARING_VIOLATION},
        SharingCase{"ExclusiveWriter", InputFile::Sharing::Exclusive, GENERIC_WRITE,
                    ERROR_SHARING_VIOLATION}),
    [](const auto& info) { return std::string(info.param.name); });

// --- isDirectory -------------------------------------------------------------------

TEST(IsDirectoryTest, OnlyAnExistingFolder)
{
    const test::TempDir dir;
    std::filesystem::create_directory(dir / "Año");
    test::writeBytes(dir / "archivo.txt", "x");
    const std::string root = test::utf8(dir.path());
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {root, true},
        {root + "/Año", true},
        {root + "\\Año\\", true},
        {root + "/archivo.txt", false},
        {root + "/no-existe", false},
        {"NUL", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDirectory(c.path), c.expected) << c.path;
}

// --- Stop events -------------------------------------------------------------------

TEST(StopSignalNameTest, NamesReadInTheProgramsMessages)
{
    const struct {
        StopSignal signal;
        const char* name;
    } cases[] = {
        {StopSignal::Interrupt, "Ctrl+C"},
        {StopSignal::Terminate, "Ctrl+Break"},
        {StopSignal::HangUp, "el cierre de la consola"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stopSignalName(c.signal), c.name);
}

TEST(StopSignalsTest, EmptyHandlerAndSecondWatcherAreRefused)
{
    EXPECT_THROW(StopSignals{StopSignals::Handler()}, std::invalid_argument);
    {
        const StopSignals first([](StopSignal, int) {});
        EXPECT_THROW(StopSignals{[](StopSignal, int) {}}, std::logic_error);
        StopSignals::reassert();
    }
    // The first one gone, another may come.
    EXPECT_NO_THROW(StopSignals{[](StopSignal, int) {}});
    StopSignals::reassert(); // no watcher: nothing
}

struct EventCase {
    const char* name;
    const wchar_t* childCase;
};

void PrintTo(const EventCase& c, std::ostream* out)
{
    *out << c.name;
}

class StopEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(StopEventTest, InAConsoleOfItsOwn)
{
    ChildSetup setup;
    setup.ownConsole = true;
    EXPECT_CHILD_PASSED(runChild(GetParam().childCase, setup));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopEventTest,
    ::testing::Values(
        EventCase{"PendingUntilTakenOrWatched", L"events-pending"},
        EventCase{"WatcherThenSystemHandling", L"events-watcher"},
        EventCase{"WatcherThenIgnored", L"events-watcher-ignored"},
        EventCase{"InOrderNoneLost", L"events-in-order"},
        EventCase{"HandedOverWhenTheWatcherGoes", L"events-handed-over"},
        EventCase{"WatcherDestroyedFromItsHandler", L"events-destroyed-from-handler"},
        EventCase{"ReassertAfterALibrary", L"events-reassert"},
        EventCase{"CtrlBreakIsTerminate", L"events-break"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::platform
