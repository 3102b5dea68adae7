// The process runner on Windows. The child is this test program itself: run
// with SISMED_PROCESS_TEST_CHILD set, it plays the part named there (reads
// its arguments back, prints its environment, floods its outputs, ...)
// instead of running the tests. Link with gtest, not gtest_main.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files.h"
#include "process.h"
#include "test_support.h"
#include "win_text.h"

namespace fs = std::filesystem;
using sismed::test::detail::narrow;
using sismed::test::detail::widen;

namespace {

constexpr wchar_t kRoleVariable[] = L"SISMED_PROCESS_TEST_CHILD";

// --- The child's parts ---------------------------------------------------------

void writeAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr))
            ::ExitProcess(90);
        bytes.remove_prefix(written);
    }
}

// The arguments as the system splits the command line, without the
// program's own name.
std::vector<std::string> ownArguments()
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> list;
    for (int i = 1; i < count; ++i)
        list.push_back(narrow(args[i]));
    ::LocalFree(args);
    return list;
}

// Byte i of the flood on stdout (`first` 'a') or stderr (`first` 'A'):
// letters and line feeds, so that a text-mode translation shows too.
char floodByte(std::size_t i, char first)
{
    const std::size_t k = i % 27;
    return k == 26 ? '\n' : static_cast<char>(first + static_cast<int>(k));
}

int childMain(std::wstring_view role)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    const std::vector<std::string> args = ownArguments();
    if (role == L"args") {
        // Each argument followed by a NUL.
        for (const std::string& arg : args)
            writeAll(out, std::string_view(arg.c_str(), arg.size() + 1));
    } else if (role == L"env") {
        // Every SISMED_* variable, whatever its case, each followed by a NUL.
        wchar_t* strings = ::GetEnvironmentStringsW();
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            if (::CompareStringOrdinal(entry, 7, L"SISMED_", 7, TRUE) == CSTR_EQUAL) {
                const std::string text = narrow(entry);
                writeAll(out, std::string_view(text.c_str(), text.size() + 1));
            }
        }
        ::FreeEnvironmentStringsW(strings);
    } else if (role == L"exit") {
        ::ExitProcess(static_cast<UINT>(std::stoul(args.at(0))));
    } else if (role == L"flood") {
        // Both outputs in turns of 4 KiB: a parent that reads only one of
        // them while waiting blocks this program for good.
        const std::size_t size = std::stoul(args.at(0));
        std::string chunk;
        for (std::size_t at = 0; at < size; at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, size - at);
            for (auto [handle, first] : {std::pair{out, 'a'}, std::pair{err, 'A'}}) {
                chunk.clear();
                for (std::size_t i = at; i < at + n; ++i)
                    chunk += floodByte(i, first);
                writeAll(handle, chunk);
            }
        }
    } else if (role == L"stdin") {
        char buffer[64];
        DWORD n = 0;
        const BOOL ok = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n,
                                   nullptr);
        writeAll(out, ok ? "read " + std::to_string(n) : std::string("read failed"));
    } else if (role == L"both") {
        writeAll(out, "to stdout\n");
        writeAll(err, "to stderr\n");
        return 7;
    } else if (role == L"wait") {
        writeAll(err, "started\nready to be stopped\n");
        ::Sleep(120'000); // the test kills it long before
        return 3;
    } else {
        writeAll(err, "unknown role\n");
        return 99;
    }
    return 0;
}

// --- The tests' side ---------------------------------------------------------------

fs::path self()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return fs::path(path);
        }
        path.resize(path.size() * 2);
    }
}

sismed::test::EnvChanges role(const char* name, sismed::test::EnvChanges more = {})
{
    more["SISMED_PROCESS_TEST_CHILD"] = name;
    return more;
}

// Splits the NUL-ended pieces a child printed.
std::vector<std::string> pieces(const std::string& text)
{
    std::vector<std::string> list;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            list.push_back(text.substr(start) + "<no end>");
            break;
        }
        list.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

// A variable of this process for the length of a test.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name)
    {
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

// Lets threads go on only once all of them have come. Not std::latch: with
// mingw-w64's GCC 12 it waits on a condition variable that its last
// arrival can notify between the waiter's look at the count and its wait,
// and that waiter then never wakes.
class StartLine {
public:
    explicit StartLine(int threads) : left_(threads) {}

    void arriveAndWait()
    {
        std::unique_lock lock(mutex_);
        if (--left_ == 0)
            changed_.notify_all();
        else
            changed_.wait(lock, [&] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int left_;
};

using sismed::test::ChildProcess;
using sismed::test::runProgram;
using sismed::test::RunResult;

// --- Arguments -----------------------------------------------------------------------

const std::vector<std::string> kAwkwardArguments = {
    "plain",
    "with space",
    "",
    "two  spaces and\ttab",
    "say \"hi\"",
    "\"",
    "\"\"",
    "back\\slash",
    "C:\\Program Files\\SISMED\\",   // trailing backslash inside quotes
    "ends in two\\\\",
    "no-space-trailing\\",
    "\\\"",                          // backslash, quote
    "\\\\\"x",                       // two backslashes, quote
    "a\\\\\\b",                      // backslashes not before a quote stay as they are
    "new\nline",
    "%PATH% ^& | < > *.txt ?",       // nothing expands or globs
    "a\xc3\xb1o \xc3\xb1" "and\xc3\xba \xe2\x82\xac", // año ñandú €
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",          // 日本語
    "\xf0\x9f\x98\x80",                              // U+1F600, two UTF-16 units
    "",                                              // empty at the end too
};

TEST(WindowsChildProcess, ArgumentsArriveAsGiven)
{
    RunResult run = ChildProcess(self(), kAwkwardArguments, role("args")).finish();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(pieces(run.out), kAwkwardArguments);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{""},
          std::vector<std::string>{"\\"}, std::vector<std::string>{"", ""}}) {
        run = ChildProcess(self(), args, role("args")).finish();
        EXPECT_EQ(pieces(run.out), args) << args.size() << " argument(s)";
    }
}

TEST(WindowsChildProcess, ProgramPathWithSpacesAndNonAsciiRuns)
{
    sismed::test::TempDir dir;
    const fs::path folder = dir / "carpeta con espacio \xc3\xb1 \xe2\x82\xac";
    fs::create_directories(folder);
    const fs::path copy = folder / sismed::test::pathFromUtf8("ni\xc3\xb1o.exe");
    fs::copy_file(self(), copy);

    const RunResult run = ChildProcess(copy, {"x y"}, role("args")).finish();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(pieces(run.out), std::vector<std::string>{"x y"});
}

// --- Environment ----------------------------------------------------------------------

// The SISMED_* variables a child saw, names in capitals, sorted (a
// variable seen twice shows twice).
std::vector<std::string> childVariables(const sismed::test::EnvChanges& changes)
{
    const RunResult run = ChildProcess(self(), {}, role("env", changes)).finish();
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> list = pieces(run.out);
    for (std::string& entry : list) {
        const std::size_t equals = entry.find('=');
        std::transform(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(equals),
                       entry.begin(), [](char c) {
                           return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                       });
    }
    std::sort(list.begin(), list.end());
    return list;
}

TEST(WindowsChildProcess, EnvironmentChangesApplyWhateverTheCaseOfTheName)
{
    const ScopedVariable keep(L"SISMED_TEST_KEEP", L"kept \u00f1");
    const ScopedVariable replaced(L"SISMED_TEST_CASE", L"old");
    const ScopedVariable gone(L"SISMED_TEST_GONE", L"present");
    const ScopedVariable password(L"SISMED_PASSWORD", L"secret");
    const ScopedVariable host(L"SISMED_FB_HOST", L"server");
    const ScopedVariable port(L"Sismed_Fb_Port", L"3050");

    EXPECT_EQ(childVariables({{"sismed_test_case", "new \xe2\x82\xac"},
                              {"Sismed_Test_Gone", std::nullopt},
                              {"SISMED_TEST_NEW", "a\xc3\xb1o"}}),
              (std::vector<std::string>{
                  "SISMED_PROCESS_TEST_CHILD=env",
                  "SISMED_TEST_CASE=new \xe2\x82\xac",
                  "SISMED_TEST_KEEP=kept \xc3\xb1",
                  "SISMED_TEST_NEW=a\xc3\xb1o",
              }));

    // The test's password and server reach a child only when given.
    EXPECT_EQ(childVariables({{"sismed_password", "given"}, {"SISMED_FB_PORT", "3051"}}),
              (std::vector<std::string>{
                  "SISMED_FB_PORT=3051",
                  "SISMED_PASSWORD=given",
                  "SISMED_PROCESS_TEST_CHILD=env",
                  "SISMED_TEST_CASE=old",
                  "SISMED_TEST_GONE=present",
                  "SISMED_TEST_KEEP=kept \xc3\xb1",
              }));
}

// --- Exit codes, input, output ------------------------------------------------------

TEST(WindowsChildProcess, ExitCodesComeBackWhole)
{
    const ScopedVariable child(kRoleVariable, L"exit");
    for (const unsigned long code : {0ul, 1ul, 42ul, 255ul, 256ul, 70000ul, 0xC0000005ul}) {
        const std::string text = std::to_string(code);
        EXPECT_EQ(ChildProcess(self(), {text}).finish().code, static_cast<int>(code)) << text;
        std::string output;
        EXPECT_EQ(runProgram({sismed::test::utf8(self()), text}, output), static_cast<int>(code))
            << text;
    }
}

TEST(WindowsChildProcess, StdinIsEmpty)
{
    const RunResult run = ChildProcess(self(), {}, role("stdin")).finish();
    EXPECT_EQ(run.out, "read 0");
}

TEST(WindowsChildProcess, LargeOutputOnBothStreamsArrivesWhole)
{
    constexpr std::size_t size = 6 * 1024 * 1024 + 123;
    std::string out(size, '\0');
    std::string err(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = floodByte(i, 'a');
        err[i] = floodByte(i, 'A');
    }
    const RunResult run =
        ChildProcess(self(), {std::to_string(size)}, role("flood")).finish();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.size(), size);
    EXPECT_EQ(run.err.size(), size);
    EXPECT_TRUE(run.out == out) << "stdout differs";
    EXPECT_TRUE(run.err == err) << "stderr differs";
}

TEST(WindowsChildProcess, RunProgramCollectsBothStreams)
{
    const ScopedVariable child(kRoleVariable, L"both");
    std::string output = "kept: ";
    EXPECT_EQ(runProgram({sismed::test::utf8(self())}, output), 7);
    EXPECT_NE(output.find("to stdout\n"), std::string::npos) << output;
    EXPECT_NE(output.find("to stderr\n"), std::string::npos) << output;
    EXPECT_EQ(output.rfind("kept: ", 0), 0u) << "output is appended to";
}

// --- Waiting and stopping ---------------------------------------------------------------

TEST(WindowsChildProcess, WaitForErrorFindsTheLineAndTheProgramIsKilledWithTheObject)
{
    HANDLE watched = nullptr;
    {
        ChildProcess child(self(), {}, role("wait"));
        ASSERT_TRUE(child.waitForError("ready to be stopped", std::chrono::seconds(60)));
        EXPECT_TRUE(child.running());
        watched = ::OpenProcess(SYNCHRONIZE, FALSE, child.pid());
        ASSERT_NE(watched, nullptr);
    }
    EXPECT_EQ(::WaitForSingleObject(watched, 0), WAIT_OBJECT_0) << "still running";
    ::CloseHandle(watched);
}

TEST(WindowsChildProcess, WaitForErrorGivesUpWhenTheProgramEnds)
{
    ChildProcess child(self(), {}, role("both"));
    EXPECT_FALSE(child.waitForError("never printed", std::chrono::seconds(60)));
    const RunResult run = child.finish();
    EXPECT_FALSE(child.running());
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(run.out, "to stdout\n");
    EXPECT_EQ(run.err, "to stderr\n");
    // finish() again gives the same.
    EXPECT_EQ(child.finish().out, "to stdout\n");
}

TEST(WindowsChildProcess, ChildrenStartedTogetherDoNotHoldEachOthersOutputs)
{
    // A child that inherited the other's pipes would keep them open: the
    // short one's finish() would then wait for the long one's end.
    for (int round = 0; round < 8; ++round) {
        std::optional<ChildProcess> waiting;
        std::optional<RunResult> quick;
        StartLine go(2);
        std::thread other([&] {
            go.arriveAndWait();
            waiting.emplace(self(), std::vector<std::string>{}, role("wait"));
        });
        go.arriveAndWait();
        quick = ChildProcess(self(), {}, role("both")).finish();
        other.join();
        EXPECT_EQ(quick->err, "to stderr\n");
        EXPECT_TRUE(waiting->running()) << "round " << round;
    }
}

// --- Errors ---------------------------------------------------------------------------

TEST(WindowsChildProcess, MissingProgramEndsWith127)
{
    sismed::test::TempDir dir;
    const fs::path missing = dir / "no est\xc3\xa1.exe";

    ChildProcess child(missing, {"x"});
    EXPECT_FALSE(child.running());
    const RunResult run = child.finish();
    EXPECT_EQ(run.code, 127);
    EXPECT_NE(run.err.find("cannot run"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no est\xc3\xa1.exe"), std::string::npos) << run.err;

    std::string output;
    EXPECT_EQ(runProgram({sismed::test::utf8(missing)}, output), 127);
    EXPECT_NE(output.find("cannot run"), std::string::npos) << output;
}

TEST(WindowsChildProcess, TerminalIsRefused)
{
    EXPECT_THROW(ChildProcess(self(), {}, role("both"), true), std::logic_error);
}

} // namespace

int main(int argc, char** argv)
{
    if (const wchar_t* part = ::_wgetenv(kRoleVariable))
        return childMain(part);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
