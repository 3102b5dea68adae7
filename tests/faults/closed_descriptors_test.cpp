// sismed-export started without some of its standard descriptors (a
// scheduler or a script that closes them: `<&- >&-`), beside another export
// on the same embedded-engine lock folder. The engine's shared lock and
// trace files must never take descriptor 1 or 2: the listing or a message
// written there would end both programs (SIGABRT, exit 134). A run whose
// stdout was closed has nowhere to list and ends with 6, its files written;
// one whose stderr or stdin was closed runs as any other.
#include <gtest/gtest.h>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

struct ClosedCase {
    const char* name;
    const char* redirections; // for the shell that starts the program
    bool stdoutClosed;
    bool stderrClosed;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptorsTest : public ::testing::TestWithParam<ClosedCase> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        // Two databases: the embedded engine opens a database file for one
        // process at a time, the lock folder is what they share.
        buildStreamingCompany(*dir_ / "a", "01", 3000, 3000);
        buildStreamingCompany(*dir_ / "b", "01", 3000, 3000);
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::vector<std::string> args(const std::string& server, const fs::path& out)
    {
        return {"--company", "01", "--user", "SYSDBA", "--year", "2024",
                "--server", server, "--out", out.string()};
    }

    static TempDir* dir_;
};

TempDir* ClosedDescriptorsTest::dir_ = nullptr;

TEST_P(ClosedDescriptorsTest, NeitherRunIsAbortedAndTheListingIsNeverLost)
{
    const ClosedCase& c = GetParam();
    const EnvChanges env{{"SISMED_PASSWORD", "x"}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const fs::path closedOut = *dir_ / (std::string(c.name) + "-closed-" + std::to_string(round));
        const fs::path otherOut = *dir_ / (std::string(c.name) + "-other-" + std::to_string(round));
        fs::create_directories(closedOut);
        fs::create_directories(otherOut);
        writePreviousFiles(closedOut);

        std::vector<std::string> shell{"-c", std::string("exec \"$0\" \"$@\" ") + c.redirections,
                                       SISMED_EXPORT_BIN};
        for (const std::string& arg : args((*dir_ / "a").string(), closedOut))
            shell.push_back(arg);
        ChildProcess closed("/bin/bash", shell, env);
        Exporter other(args((*dir_ / "b").string(), otherOut), env);
        const RunResult o = other.finish();
        const RunResult r = closed.finish();

        // The other run, as if it were alone.
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(o.out.starts_with((otherOut / salesName).string() + "\t3000\t")) << o.out;
        EXPECT_NE(o.out.find((otherOut / purchaseName).string() + "\t3000\t"), std::string::npos)
            << o.out;

        // Its files in full, whatever became of its descriptors.
        EXPECT_NE(readFile(closedOut / salesName), previousSales);
        EXPECT_NE(readFile(closedOut / purchaseName), previousPurchases);
        EXPECT_EQ(listFolder(closedOut), (std::vector<std::string>{salesName, purchaseName}));
        if (c.stdoutClosed) {
            EXPECT_EQ(r.code, 6) << r.err;
            if (!c.stderrClosed) {
                EXPECT_EQ(r.err, "sismed-export: no se pudo escribir la salida estándar: estaba "
                                 "cerrada cuando empezó el programa\n");
            }
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(r.out.starts_with((closedOut / salesName).string() + "\t3000\t"))
                << r.out;
            if (!c.stderrClosed) {
                EXPECT_EQ(r.err, "");
            }
        }
        if (c.stderrClosed) {
            EXPECT_EQ(r.err, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ClosedDescriptorsTest,
    ::testing::Values(ClosedCase{"StdinAndStdout", "<&- >&-", true, false},
                      ClosedCase{"Stdout", ">&-", true, false},
                      ClosedCase{"Stderr", "2>&-", false, true},
                      ClosedCase{"Stdin", "<&-", false, false},
                      ClosedCase{"All", "<&- >&- 2>&-", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::test
