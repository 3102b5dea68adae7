// stdout that cannot take the listing: a full device (/dev/full) and a pipe
// whose reader has gone. The run says so on stderr and does not end with 0;
// a code the run already had stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "cli/commands.h"
#include "data/connection.h"
#include "export_fixture.h"
#include "listeners.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

enum class Sink { DevFull, ClosedPipe };

// What the run does.
enum class Command { Export01, Export01And09, CheckConsistent, CheckInconsistent, Help, Version };

struct StdoutCase {
    const char* name;
    Sink sink;
    Command command;
    int code;
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

std::string lostOutput(Sink sink)
{
    return "sismed-export: no se pudo escribir la salida estándar: " +
           std::string(std::strerror(sink == Sink::DevFull ? ENOSPC : EPIPE)) + "\n";
}

class StdoutTest : public ExportTest {
protected:
    // Sets up what `command` needs and returns its arguments.
    std::vector<std::string> arguments(Command command)
    {
        const fs::path file = dir / "MED113MVEN20240331NI000800123456.txt";
        switch (command) {
        case Command::Export01:
            makeCompany("01", companySql);
            return {"--company", "01", "--user", "SYSDBA", "--year", "2024"};
        case Command::Export01And09:
            makeCompany("01", companySql);
            return {"--company", "01,09", "--user", "SYSDBA", "--year", "2024"};
        case Command::CheckConsistent:
            writeBytes(file, salesQ1);
            return {"--check", file.string()};
        case Command::CheckInconsistent:
            writeBytes(file, salesQ1 + "\r\n");
            return {"--check", file.string()};
        case Command::Help:
            return {"--help"};
        case Command::Version:
            return {"--version"};
        }
        return {};
    }

    // sismed-export with its stdout on `sink`, stderr collected.
    RunResult runInto(Sink sink, const std::vector<std::string>& args)
    {
        std::vector<std::string> shellArgs{"-c", "", exporterPath()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        if (sink == Sink::DevFull) {
            shellArgs[1] = "exec \"$0\" \"$@\" >/dev/full";
            return ChildProcess("/bin/bash", shellArgs, env()).finish();
        }
        // A pipe whose read end is closed before the program starts: every
        // write to it fails (the shell hands its write end on as stdout).
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        shellArgs[1] = "exec \"$0\" \"$@\" >&" + fd + " " + fd + ">&-";
        ChildProcess child("/bin/bash", shellArgs, env());
        ::close(fds[1]);
        return child.finish();
    }
};

class StdoutFailureTest : public StdoutTest, public ::testing::WithParamInterface<StdoutCase> {};

TEST_P(StdoutFailureTest, IsReportedAndNeverEndsWithZero)
{
    const StdoutCase& c = GetParam();
    const RunResult r = runInto(c.sink, arguments(c.command));
    EXPECT_EQ(r.code, c.code);
    // Once, at the end, however many lines were lost.
    const std::string line = lostOutput(c.sink);
    EXPECT_TRUE(r.err.ends_with(line)) << r.err;
    EXPECT_EQ(r.err.find(line), r.err.size() - line.size()) << r.err;
    if (c.command == Command::Export01) {
        // The listing is lost, the files are not: both are written in full.
        EXPECT_EQ(r.err, line);
        EXPECT_EQ(readBytes(install() / "MED113MVEN20240331NI000800123456.txt"), salesQ1);
        EXPECT_EQ(readBytes(install() / "MED114MCOM20240331NI000800123456.txt"), purchasesQ1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, StdoutFailureTest,
    ::testing::ValuesIn(std::vector<StdoutCase>{
        {"ExportToAFullDevice", Sink::DevFull, Command::Export01, 6},
        {"ExportToAClosedPipe", Sink::ClosedPipe, Command::Export01, 6},
        // The connection failure of 09 keeps its code.
        {"FailedExportKeepsItsCode", Sink::DevFull, Command::Export01And09, 3},
        {"CheckToAFullDevice", Sink::DevFull, Command::CheckConsistent, 6},
        {"CheckToAClosedPipe", Sink::ClosedPipe, Command::CheckConsistent, 6},
        {"InconsistentCheckKeepsItsCode", Sink::DevFull, Command::CheckInconsistent, 7},
        {"HelpToAFullDevice", Sink::DevFull, Command::Help, 6},
        {"VersionToAClosedPipe", Sink::ClosedPipe, Command::Version, 6},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// A connect that never ends (a server that takes the connection and never
// answers) keeps the program from shutting the client down: it leaves at
// once. What it had to say about the lost listing is said first.
TEST_F(StdoutTest, LostListingIsSaidBeforeLeavingAConnectBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makeCompany("01", companySql);
    SilentListener listener;
    const auto run = [&] {
        // Unbounded by the program (no connect timeout), on a thread of its
        // own that never returns.
        std::thread([&listener, this] {
            data::Connection connection;
            connection.params().setValue("Database", listener.entry(dir / "srv") + "/x.fdb");
            connection.params().setValue("User_Name", "SYSDBA");
            connection.params().setValue("Password", "x");
            connection.setConnectTimeout(0);
            try {
                connection.connect();
            } catch (...) {
            }
        }).detach();
        while (data::connectsUnderWay() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        for (const auto& [name, value] : env())
            ::setenv(name.c_str(), value->c_str(), 1);
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        std::vector<std::string> args{"sismed-export", "--company", "01", "--user",
                                      "SYSDBA",        "--year",    "2024"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::exit(cli::runCommandLine(static_cast<int>(args.size()), argv.data()));
    };
    // Both files written, the listing lost: exit 6, and the line says so.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(6), lostOutput(Sink::DevFull));
}

} // namespace
} // namespace sismed::test
