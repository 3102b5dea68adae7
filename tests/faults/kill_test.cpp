// sismed-export killed with SIGKILL while it puts a finished file in place:
// when it starts copying the details behind the header, before it syncs the
// file, before it gives the file its scratch name, and between that name
// and the rename over the target. The kill lands exactly there: the test
// follows the program's system calls (ptrace) and kills it at the entry of
// the call, which then never runs. After each kill the earlier file of that
// name is byte for byte what it was; the next run removes whatever scratch
// file the killed one left, and never touches another program's files of
// similar names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

// Some 400 kB per file: more than one buffer of the writer.
constexpr int kRows = 6000;

bool isScratchName(const std::string& name)
{
    static const std::regex pattern(R"(\.MED11(3MVEN|4MCOM)-[0-9a-f]{16}\.tmp)");
    return std::regex_match(name, pattern);
}

std::vector<std::string> scratchNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const std::string& name : listFolder(dir)) {
        if (isScratchName(name))
            names.push_back(name);
    }
    return names;
}

// --- Following the program's system calls -------------------------------------

enum class Traced { Killed, Ended, NotPermitted };

// Follows the system calls of `pid` (its main thread, where the files are
// written) and kills the process at the entry of the first call that
// `killAt` accepts, which then never runs. `killAt` sees every entry and
// every exit.
Traced killAtCall(pid_t pid, const std::function<bool(const __ptrace_syscall_info&)>& killAt)
{
    const auto options = static_cast<std::intptr_t>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(options)) != 0)
        return Traced::NotPermitted;
    if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("PTRACE_INTERRUPT: ") + std::strerror(errno));
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, __WALL) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
        if (!WIFSTOPPED(status))
            return Traced::Ended;
        std::intptr_t deliver = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info call{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call),
                         &call) > 0 &&
                killAt(call)) {
                ::kill(pid, SIGKILL);
                return Traced::Killed;
            }
        } else if (status >> 16 == 0) {
            deliver = WSTOPSIG(status); // a signal for the program: it gets it
        }
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0)
            throw std::runtime_error(std::string("PTRACE_SYSCALL: ") + std::strerror(errno));
    }
}

// The steps of putting a finished file in place, each known by the system
// call that begins it.
enum class Step { Copy, Sync, Link, Rename, Other };

// Tells the steps apart from the calls alone, without reading the program's
// memory or its descriptors in /proc: the program makes itself undumpable,
// which leaves those to root. The writer's scratch files are the ones
// opened with O_TMPFILE (and their duplicates); linkat and rename run only
// while one of them is open.
class StepWatch {
public:
    // The step that `call` begins (Other for an exit or any other call).
    Step see(const __ptrace_syscall_info& call)
    {
        if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (opensScratch_ && !call.exit.is_error)
                scratch_.insert(static_cast<std::uint64_t>(call.exit.rval));
            opensScratch_ = false;
            return Step::Other;
        }
        if (call.op != PTRACE_SYSCALL_INFO_ENTRY)
            return Step::Other;
        const auto nr = static_cast<long>(call.entry.nr);
        const auto* args = call.entry.args;
        opensScratch_ = (nr == SYS_openat && (args[2] & O_TMPFILE) == O_TMPFILE) ||
                        (nr == SYS_fcntl && scratch_.contains(args[0]) &&
                         (args[1] == F_DUPFD_CLOEXEC || args[1] == F_DUPFD));
#ifdef SYS_open
        opensScratch_ = opensScratch_ || (nr == SYS_open && (args[1] & O_TMPFILE) == O_TMPFILE);
#endif
        if (nr == SYS_close)
            scratch_.erase(args[0]);
        if (nr == SYS_copy_file_range && scratch_.contains(args[2]))
            return Step::Copy;
        if (nr == SYS_fsync && scratch_.contains(args[0]))
            return Step::Sync;
        if (scratch_.empty())
            return Step::Other;
        if (nr == SYS_linkat)
            return Step::Link;
#ifdef SYS_rename
        if (nr == SYS_rename)
            return Step::Rename;
#endif
        if (nr == SYS_renameat || nr == SYS_renameat2)
            return Step::Rename;
        return Step::Other;
    }

private:
    std::set<std::uint64_t> scratch_; // descriptors open on scratch files
    bool opensScratch_ = false;       // the call under way returns one
};

// Equal bytes, or where they differ (a report file is too long to print).
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(),
                                        expected.end());
    return ::testing::AssertionFailure()
           << actual.size() << " bytes instead of " << expected.size()
           << ", first difference at byte " << (mismatch.first - actual.begin()) << " ("
           << actual.substr(0, 40) << "...)";
}

// --- The test -------------------------------------------------------------------

struct Round {
    const char* name;
    Step step;
    int kills; // killed runs in a row before the next whole one
};

const Round kRounds[] = {
    {"at the start of the copy", Step::Copy, 1},
    {"before the sync", Step::Sync, 1},
    {"before the scratch name", Step::Link, 1},
    {"between the scratch name and the rename", Step::Rename, 1},
    {"twice between the scratch name and the rename", Step::Rename, 2},
};

// Files of other programs beside the report files, some of them with names
// close to the writer's scratch files; all old, so only their names keep
// them.
const std::map<std::string, std::string> kOthers = {
    {".MED113MVEN-notours.tmp", "de otro programa\n"},
    {"notes.tmp", "notas\n"},
    {".MED113MVEN-0123456789ABCDEF.tmp", "mayúsculas\n"},
};

class KillTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        buildStreamingCompany(dir / "srv", "01", kRows, kRows);
        const fs::path alone = dir / "alone";
        fs::create_directories(alone);
        const RunResult r = run(alone);
        ASSERT_EQ(r.code, 0) << r.err;
        reference = snapshot(alone);
        ASSERT_EQ(reference.size(), 2u);

        fs::create_directories(out);
        out = fs::canonical(out);
        writePreviousFiles(out);
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& [name, bytes] : kOthers) {
            writeBytes(out / name, bytes);
            fs::last_write_time(out / name, old);
        }
        // A leftover of an earlier killed run.
        writeBytes(out / ".MED114MCOM-00000000000000aa.tmp", "resto\r\n");
        fs::last_write_time(out / ".MED114MCOM-00000000000000aa.tmp", old);
    }

    std::vector<std::string> args(const fs::path& to) const
    {
        return {"--company", "01", "--user", "SYSDBA", "--year", "2024",
                "--server", (dir / "srv").string(), "--out", to.string()};
    }
    RunResult run(const fs::path& to) const
    {
        return runExporter(args(to), {{"SISMED_PASSWORD", "x"}});
    }

    bool purchases() const { return GetParam(); }
    const std::string& name() const { return purchases() ? purchaseName : salesName; }
    const std::string& previous() const
    {
        return purchases() ? previousPurchases : previousSales;
    }

    void expectOthersUntouched()
    {
        for (const auto& [other, bytes] : kOthers)
            EXPECT_EQ(readFile(out / other), bytes) << other;
    }

    // Runs the export and kills it at `step` of this test's file. False when
    // the run could not be followed.
    bool killAt(Step step)
    {
        Exporter exporter(args(out), {{"SISMED_PASSWORD", "x"}});
        StepWatch watch;
        bool salesInPlace = false; // the sales file is written first
        const Traced traced = killAtCall(exporter.pid(), [&](const __ptrace_syscall_info& call) {
            const Step now = watch.see(call);
            if (now == Step::Other)
                return false;
            if (now == step && salesInPlace == purchases())
                return true;
            if (now == Step::Rename)
                salesInPlace = true;
            return false;
        });
        if (traced == Traced::NotPermitted) {
            skipReason = std::string("tracing a child process is not permitted here: ") +
                         std::strerror(errno);
            return false;
        }
        const RunResult r = exporter.finish();
        EXPECT_EQ(traced, Traced::Killed) << "the run ended without reaching the step: " << r.err;
        EXPECT_EQ(r.code, 128 + SIGKILL) << r.err;
        return true;
    }

    TempDir dir;
    fs::path out = dir / "out";
    std::map<std::string, std::string> reference;
    std::string skipReason;
};

TEST_P(KillTest, PreviousFileStaysAndNothingIsLeftBehind)
{
    for (const Round& round : kRounds) {
        SCOPED_TRACE(round.name);
        std::string leftover;
        for (int kill = 0; kill < round.kills; ++kill) {
            if (!killAt(round.step))
                GTEST_SKIP() << skipReason;
            EXPECT_TRUE(sameBytes(readFile(out / name()), previous())) << name();
            if (purchases())
                EXPECT_TRUE(sameBytes(readFile(out / salesName), reference.at(salesName)));
            else
                EXPECT_TRUE(sameBytes(readFile(out / purchaseName), previousPurchases));
            expectOthersUntouched();

            // Only a kill after the file got its scratch name leaves
            // something: that name, with the whole file. Whatever an
            // earlier run left is gone.
            const std::vector<std::string> left = scratchNames(out);
            if (round.step == Step::Rename) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0].substr(1, 10), name().substr(0, 10));
                EXPECT_NE(left[0], leftover) << "the earlier run's scratch file is still there";
                EXPECT_TRUE(sameBytes(readFile(out / left[0]), reference.at(name())));
                leftover = left[0];
            } else {
                EXPECT_EQ(left, std::vector<std::string>{});
            }
        }

        const RunResult whole = run(out);
        EXPECT_EQ(whole.code, 0) << whole.err;
        EXPECT_EQ(whole.err, "");
        std::vector<std::string> expected{salesName, purchaseName};
        for (const auto& [other, bytes] : kOthers)
            expected.push_back(other);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listFolder(out), expected);
        EXPECT_TRUE(sameBytes(readFile(out / salesName), reference.at(salesName)));
        EXPECT_TRUE(sameBytes(readFile(out / purchaseName), reference.at(purchaseName)));
        expectOthersUntouched();
        writePreviousFiles(out);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, KillTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PurchaseFile" : "SalesFile");
                         });

} // namespace
} // namespace sismed::test
