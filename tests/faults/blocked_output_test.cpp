// sismed-export with a stdout or a stderr that nobody reads (a pipe filled
// to the brim, whose reader never reads again: a log collector that hung, a
// supervisor that stopped reading) and stopped from outside: by SIGTERM
// once, by three SIGTERMs, by --timeout. A stop must end such a run within
// its five seconds, whatever stdout and stderr do: no message that cannot
// be written may hold the stop, and a file in place whose line stdout does
// not take holds the end no longer than that. Every such run ends with 8
// and leaves whole files only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "fault_support.h"
#include "stop_support.h"

extern char** environ;

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A pipe of one page that the test reads only when it wants to.
struct Pipe {
    int read = -1;
    int write = -1;

    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            fail("pipe2");
        read = ends[0];
        write = ends[1];
        ::fcntl(write, F_SETPIPE_SZ, 4096);
    }
    ~Pipe()
    {
        closeWrite();
        if (read >= 0)
            ::close(read);
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    // Fills the pipe to the brim through an opening of its own (of the pipe
    // itself, through its read end: the write end may be the program's
    // alone by then), so that the program's end stays blocking.
    void fill() const
    {
        const std::string self = "/proc/self/fd/" + std::to_string(read);
        const int fd = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fail("open " + self);
        const std::string page(4096, 'x');
        while (::write(fd, page.data(), page.size()) > 0 || errno == EINTR) {
        }
        // Then byte by byte: the last room of the pipe.
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
    }
    // What the pipe holds now (without waiting).
    std::string drain() const
    {
        std::string got;
        char buffer[4096];
        pollfd ready{read, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// sismed-export with stdout and stderr on the write ends of two pipes.
class PipedRun {
public:
    PipedRun(const std::vector<std::string>& args, Pipe& out, Pipe& err)
    {
        usePrivateFirebirdLock();
        std::vector<std::string> all{SISMED_EXPORT_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"SISMED_PASSWORD=x"};
        for (char** entry = environ; *entry; ++entry) {
            if (!std::string_view(*entry).starts_with("SISMED_"))
                variables.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0)
            fail("fork");
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out.write, 1);
            ::dup2(err.write, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Only the program writes to them from now on.
        out.closeWrite();
        err.closeWrite();
    }
    ~PipedRun()
    {
        if (pid_ > 0 && !code_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool running()
    {
        if (code_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // The exit code once the program has ended within `limit`; nothing when
    // it still runs then (it is killed).
    std::optional<int> endWithin(std::chrono::milliseconds limit)
    {
        const auto until = Clock::now() + limit;
        while (running() && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        return code_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> code_;
};

// The file at `path` (device and inode), or nothing.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// Waits until `path` is another file than `before`.
bool waitReplaced(PipedRun& run, const fs::path& path, std::optional<std::pair<dev_t, ino_t>> before,
                  std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until && run.running()) {
        if (identity(path) != before)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return identity(path) != before;
}

// A stop ends within its five seconds: the program's own bound, and some
// room for a loaded machine.
constexpr auto kBound = 9s;

enum class Stop { OneSignal, ThreeSignals, TimeLimit };

struct BlockedCase {
    const char* name;
    bool stdoutBlocked; // full before the run lists anything
    bool stderrBlocked;
    Stop stop;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedOutputTest : public ::testing::TestWithParam<BlockedCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // Long enough for a stop in the middle of the rows, --timeout 1
        // included (a run that is not stopped would take half a minute).
        buildStreamingCompany(*dir_ / "srv", "01", 5000000, 5000000);
    }
    static void TearDownTestSuite() { delete dir_; }
    static TempDir* dir_;
};

TempDir* BlockedOutputTest::dir_ = nullptr;

// The stop comes while both reports stream, nothing in place yet.
TEST_P(BlockedOutputTest, StopWhileTheRowsStreamEndsInTime)
{
    const BlockedCase& c = GetParam();
    const fs::path out = *dir_ / c.name;
    fs::create_directories(out);
    writePreviousFiles(out);
    Pipe stdoutPipe;
    Pipe stderrPipe;
    if (c.stdoutBlocked)
        stdoutPipe.fill();
    if (c.stderrBlocked)
        stderrPipe.fill();
    std::vector<std::string> args = exportArgs(out, (*dir_ / "srv").string());
    if (c.stop == Stop::TimeLimit) {
        args.push_back("--timeout");
        args.push_back("1");
    }
    PipedRun run(args, stdoutPipe, stderrPipe);
    if (c.stop != Stop::TimeLimit) {
        // Taken by the program, then into the first connect and the rows.
        ASSERT_TRUE(waitForStopSignalsTaken(run.pid(), 30s));
        std::this_thread::sleep_for(400ms);
        for (int i = 0; i < (c.stop == Stop::ThreeSignals ? 3 : 1); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(20ms);
            ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        }
    }
    const std::optional<int> code =
        run.endWithin(c.stop == Stop::TimeLimit ? kBound + 1s : kBound);
    ASSERT_TRUE(code) << "the stopped run did not end in time";
    EXPECT_EQ(*code, 8);
    // Nothing written: the earlier files as they were, nothing beside them.
    EXPECT_EQ(listFolder(out), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_EQ(readFile(out / salesName), previousSales);
    EXPECT_EQ(readFile(out / purchaseName), previousPurchases);
    if (!c.stderrBlocked) {
        EXPECT_NE(stderrPipe.drain().find("compañía 01: Exportación cancelada. No se generó "
                                          "ningún archivo.\n"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BlockedOutputTest,
    ::testing::Values(BlockedCase{"StderrSigterm", false, true, Stop::OneSignal},
                      BlockedCase{"StderrThreeSigterms", false, true, Stop::ThreeSignals},
                      BlockedCase{"StderrTimeout", false, true, Stop::TimeLimit},
                      BlockedCase{"BothSigterm", true, true, Stop::OneSignal}),
    [](const auto& info) { return std::string(info.param.name); });

// A file in place whose line stdout does not take: the stop, however many
// signals bring it, ends the run within its five seconds all the same, and
// stderr names the files that stdout could not list.
struct HeldCase {
    const char* name;
    bool lastFile; // stdout full just after the sales line; else before it
    int signals;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldListingTest : public ::testing::TestWithParam<HeldCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // The purchase rows stream on well after the sales price file is in
        // place.
        buildStreamingCompany(*dir_ / "srv", "01", 3000, 200000);
    }
    static void TearDownTestSuite() { delete dir_; }
    static TempDir* dir_;
};

TempDir* HeldListingTest::dir_ = nullptr;

TEST_P(HeldListingTest, EndsWithinTheBoundAndSaysWhichFilesAreInPlace)
{
    const HeldCase& c = GetParam();
    const fs::path out = *dir_ / c.name;
    fs::create_directories(out);
    writePreviousFiles(out);
    Pipe stdoutPipe;
    Pipe stderrPipe;
    if (!c.lastFile)
        stdoutPipe.fill();
    const auto sales = identity(out / salesName);
    const auto purchases = identity(out / purchaseName);
    PipedRun run(exportArgs(out, (*dir_ / "srv").string()), stdoutPipe, stderrPipe);
    std::string listed;
    if (c.lastFile) {
        // The sales line read, then stdout full: the purchase file's line
        // will not go.
        const auto until = Clock::now() + 60s;
        while (listed.find('\n') == std::string::npos && Clock::now() < until && run.running()) {
            listed += stdoutPipe.drain();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_NE(listed.find((out / salesName).string() + "\t3000\t"), std::string::npos)
            << listed;
        stdoutPipe.fill();
        ASSERT_TRUE(waitReplaced(run, out / purchaseName, purchases, 60s));
    } else {
        ASSERT_TRUE(waitReplaced(run, out / salesName, sales, 60s));
    }
    for (int i = 0; i < c.signals; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    }
    const std::optional<int> code = run.endWithin(kBound);
    ASSERT_TRUE(code) << "the run did not end in time:\n" << stderrPipe.drain();
    EXPECT_EQ(*code, 8);
    const std::string err = stderrPipe.drain();
    EXPECT_NE(err.find("sismed-export: la salida estándar no recibió la lista de archivos en 5 "
                       "s; se termina sin esperar\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("compañía 01: Ya se había generado el archivo de precios de venta: " +
                       (out / salesName).string()),
              std::string::npos)
        << err;
    EXPECT_EQ(listFolder(out), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_NE(readFile(out / salesName), previousSales);
    if (c.lastFile) {
        EXPECT_NE(err.find("compañía 01: Ya se había generado el archivo de precios de compra: " +
                           (out / purchaseName).string()),
                  std::string::npos)
            << err;
        EXPECT_NE(readFile(out / purchaseName), previousPurchases);
    } else {
        // Cancelled while the purchase rows streamed.
        EXPECT_EQ(readFile(out / purchaseName), previousPurchases);
    }
    // Both files in place pass the checker: whole.
    const RunResult check = runExporter({"--check", (out / salesName).string()});
    EXPECT_EQ(check.code, 0) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, HeldListingTest,
                         ::testing::Values(HeldCase{"LastFileOneSignal", true, 1},
                                           HeldCase{"LastFileThreeSignals", true, 3},
                                           HeldCase{"SalesFileThreeSignals", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::test
