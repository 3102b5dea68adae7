// The window program itself, in a real X session (Xvfb, driven with
// xdotool as an operator's keyboard would): SIGTERM, SIGHUP and SIGINT end
// it in every state once it has connected a company (idle, exporting a
// million rows, its success box open) and while it connects to a server
// that never answers, with the embedded engine and through the test server.
// It ends in time, normally, and leaves the company database free at once
// for the next program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "listeners.h"
#include "process.h"
#include "streaming_company.h"
#include "test_support.h"
#include "xdotool.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class State {
    Connected,  // a company connected, nothing else going on
    Connecting, // the connect waits for a server that never answers
    Exporting,  // F2: a million rows of each report stream
    SuccessBox, // the export's success box is open
};

enum class Source { Embedded, Server };

struct ProcessCase {
    int signal;
    State state;
    Source source;
};

std::string stateName(State state)
{
    switch (state) {
    case State::Connected:
        return "Connected";
    case State::Connecting:
        return "Connecting";
    case State::Exporting:
        return "Exporting";
    case State::SuccessBox:
        return "SuccessBox";
    }
    return "?";
}

void PrintTo(const ProcessCase& c, std::ostream* os)
{
    *os << ::sigabbrev_np(c.signal) << ' ' << stateName(c.state)
        << (c.source == Source::Embedded ? " embedded" : " server");
}

// The targets of the process's open descriptors.
std::vector<std::string> openFiles(pid_t pid)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        const fs::path target = fs::read_symlink(entry.path(), ignored);
        if (!ignored)
            files.push_back(target.string());
    }
    return files;
}

// Waits until one of the process's open files starts with `prefix`.
bool waitForOpenFile(pid_t pid, const std::string& prefix, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        for (const std::string& file : openFiles(pid))
            if (file.rfind(prefix, 0) == 0)
                return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class WindowProcessTest : public ::testing::TestWithParam<ProcessCase> {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (CTest runs this under xvfb-run)";
        if (GetParam().source == Source::Server) {
            server = remoteServer();
            if (!server)
                GTEST_SKIP() << "needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)";
        }
        fs::create_directories(dir.path() / "xdg" / "QMX");
        writeBytes(dir.path() / "xdg" / "QMX" / "Varquel2018.conf",
                   "[General]\nDirectorio=" + install().string() + "\n");
        fs::create_directories(install());
        const int rows = GetParam().state == State::Exporting ? 1'000'000 : 3;
        buildDatabase(database(), streamingCompanySql(rows, rows));
        std::string entry = servers().string();
        if (GetParam().state == State::Connecting)
            entry = listener.entry(servers());
        else if (server)
            entry = server->database(servers());
        writeBytes(install() / "SERVIDORES.cfg", entry + "\r\n");
    }

    fs::path install() const { return dir.path() / "varquel"; }
    fs::path servers() const { return dir.path() / "srv"; }
    fs::path database() const { return servers() / "datos" / "01" / "varquel.fdb"; }
    bool purchaseFileWritten() const
    {
        for (const auto& entry : fs::directory_iterator(install()))
            if (entry.path().filename().string().rfind("MED114MCOM", 0) == 0)
                return true;
        return false;
    }
    // An export has begun: its lock or scratch files, or the report files,
    // are in the installation directory beside SERVIDORES.cfg.
    bool exportBegun() const
    {
        for (const auto& entry : fs::directory_iterator(install()))
            if (entry.path().filename() != "SERVIDORES.cfg")
                return true;
        return false;
    }
    // The program's windows on the display: the main window, and a box
    // once one shows.
    static int visibleWindows(pid_t pid)
    {
        const std::optional<std::string> found =
            xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."});
        return found ? static_cast<int>(std::count(found->begin(), found->end(), '\n')) : 0;
    }

    // Types the user, password and company 01 and presses Enter, as an
    // operator does from the first field.
    void connect(ChildProcess& program)
    {
        const std::optional<std::string> found = xdotool(
            {"search", "--sync", "--onlyvisible", "--pid", std::to_string(program.pid()),
             "--name", "Reportes SISMED"});
        ASSERT_TRUE(found && !found->empty())
            << "the window did not show; "
            << (program.running() ? "the program still runs" : "the program ended")
            << "; windows on the display: "
            << xdotool({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"})
                   .value_or("(none)")
            << (program.running() ? "" : "; its stderr: " + program.finish().err);
        const std::string window = found->substr(0, found->find('\n'));
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
        const std::string user = server ? server->user : "SYSDBA";
        const std::string password = server ? server->password : "x";
        ASSERT_TRUE(xdotool({"key", "Tab", "type", user}));
        ASSERT_TRUE(xdotool({"key", "Tab", "type", password}));
        ASSERT_TRUE(xdotool({"key", "Tab", "type", "01"}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
    }

    // Brings the program into the state of the case.
    void reachState(ChildProcess& program)
    {
        const pid_t pid = program.pid();
        connect(program);
        if (HasFatalFailure())
            return;
        if (GetParam().state == State::Connecting) {
            ASSERT_TRUE(listener.waitForClient(30s)) << "the connect did not start";
            return;
        }
        // Connected: the embedded engine holds the database file open; a
        // server connect is given the time it takes.
        if (!server) {
            ASSERT_TRUE(waitForOpenFile(pid, database().string(), 30s)) << "no connect";
        }
        if (GetParam().state == State::Connected) {
            // The rest of the connect step (configuration, branch list).
            std::this_thread::sleep_for(server ? 3s : 1500ms);
            return;
        }
        // F2 does nothing while the rest of the connect step (configuration,
        // branch list) runs: pressed again until an export begins.
        const auto pressUntil = Clock::now() + 30s;
        while (!exportBegun() && Clock::now() < pressUntil) {
            ASSERT_TRUE(xdotool({"key", "F2"}));
            const auto next = Clock::now() + 250ms;
            while (!exportBegun() && Clock::now() < next)
                std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(exportBegun()) << "F2 began no export";
        if (GetParam().state == State::Exporting) {
            // A scratch file of the export is open in the installation
            // directory.
            ASSERT_TRUE(waitForOpenFile(pid, install().string() + "/", 30s)) << "no export";
            std::this_thread::sleep_for(500ms);
            return;
        }
        // The window's period is the current year's first quarter.
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until && !purchaseFileWritten())
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(purchaseFileWritten()) << "no files";
        // The box shows once both files are in place.
        while (Clock::now() < until && visibleWindows(pid) < 2)
            std::this_thread::sleep_for(20ms);
        ASSERT_GE(visibleWindows(pid), 2) << "no box";
    }

    TempDir dir;
    std::optional<RemoteServer> server;
    SilentListener listener;
};

TEST_P(WindowProcessTest, StopSignalEndsTheProgramAndFreesTheDatabase)
{
    const ProcessCase& c = GetParam();
    // On the X server of xvfb-run, whatever platform the environment
    // names for Qt's other tests (a CI's QT_QPA_PLATFORM=offscreen would
    // draw the window where xdotool cannot see it).
    ChildProcess program(SISMED_TEST_WINDOW_PROGRAM, {},
                         {{"XDG_CONFIG_DIRS", (dir.path() / "xdg").string()},
                          {"QT_QPA_PLATFORM", "xcb"},
                          {"WAYLAND_DISPLAY", std::nullopt}});
    reachState(program);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(program.running()) << program.finish().err;

    ASSERT_EQ(::kill(program.pid(), c.signal), 0);
    const auto signalled = Clock::now();
    while (program.running() && Clock::now() - signalled < 10s)
        std::this_thread::sleep_for(10ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    // Ends within a moment (a second or two); the bound is only against a hang.
    EXPECT_FALSE(program.running()) << "still running " << took.count() << " ms after the signal";
    if (program.running())
        ::kill(program.pid(), SIGKILL);
    const RunResult r = program.finish();
    EXPECT_EQ(r.code, 0) << r.err;
    RecordProperty("ms_to_exit", static_cast<int>(took.count()));

    // The database is free for the next program at once.
    const auto before = Clock::now();
    std::string output;
    if (server) {
        const fs::path script = dir.path() / "probe.sql";
        writeBytes(script, "SELECT COUNT(*) FROM CONFIGURACION;\n");
        const int code = runProgram({"/usr/bin/timeout", "20", "isql-fb", "-q", "-b", "-user",
                                     server->user, "-password", server->password, "-i",
                                     script.string(), server->database(database())},
                                    output);
        EXPECT_EQ(code, 0) << output;
    } else {
        EXPECT_NO_THROW(output = runIsql(database(), "SELECT COUNT(*) FROM CONFIGURACION;\n"));
    }
    EXPECT_LT(Clock::now() - before, 10s) << "isql waited for the database";
}

std::vector<ProcessCase> allCases()
{
    std::vector<ProcessCase> cases;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        for (const Source source : {Source::Embedded, Source::Server}) {
            for (const State state : {State::Connected, State::Exporting, State::SuccessBox})
                cases.push_back({signal, state, source});
        }
        cases.push_back({signal, State::Connecting, Source::Server});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Window, WindowProcessTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<ProcessCase>& info) {
                             return std::string("SIG") + ::sigabbrev_np(info.param.signal) +
                                    stateName(info.param.state) +
                                    (info.param.source == Source::Embedded ? "Embedded"
                                                                           : "Server");
                         });

} // namespace
} // namespace sismed::test
