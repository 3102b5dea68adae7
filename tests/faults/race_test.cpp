// Two exports of the same company code and period racing from two processes
// for the same output folder: each run writes its files whole and renames
// them into place, so whichever rename comes last wins and every file on
// disk is one run's file in full (pair_lock_test.cpp: and both files of the
// folder are one run's pair).
#include <gtest/gtest.h>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 20000;

class RaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Same company code and NIT, so the same file names; different rows
        // (and lengths), so each run's bytes are its own.
        buildStreamingCompany(dir / "srvA", "01", kRows, kRows, "A");
        buildStreamingCompany(dir / "srvB", "01", kRows + 1, kRows - 1, "BB");
    }

    std::vector<std::string> args(const std::string& server, const fs::path& out) const
    {
        return {"--company", "01", "--user", "SYSDBA", "--year", "2024",
                "--server", (dir / server).string(), "--out", out.string()};
    }
    EnvChanges env() const { return {{"SISMED_PASSWORD", "x"}}; }

    // Both files of one run made alone.
    std::map<std::string, std::string> alone(const std::string& server)
    {
        const fs::path out = dir / ("alone-" + server);
        fs::create_directories(out);
        const RunResult r = runExporter(args(server, out), env());
        EXPECT_EQ(r.code, 0) << r.err;
        return snapshot(out);
    }

    TempDir dir;
};

TEST_F(RaceTest, EveryFileIsOneWholeRun)
{
    const auto a = alone("srvA");
    const auto b = alone("srvB");
    ASSERT_EQ(a.size(), 2u);
    for (const std::string& name : {salesName, purchaseName}) {
        ASSERT_TRUE(a.contains(name) && b.contains(name));
        ASSERT_NE(a.at(name), b.at(name));
    }

    const fs::path out = dir / "out";
    fs::create_directories(out);
    writePreviousFiles(out);
    std::map<std::string, int> winsOfA;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Alternate which one starts first.
        Exporter first(args(round % 2 ? "srvB" : "srvA", out), env());
        Exporter second(args(round % 2 ? "srvA" : "srvB", out), env());
        const RunResult one = first.finish();
        const RunResult two = second.finish();
        EXPECT_EQ(one.code, 0) << one.err;
        EXPECT_EQ(two.code, 0) << two.err;
        // One run may have found the other writing the pair and waited
        // for it: then it says so, in one line; never both.
        const std::string waited = waitLine(out);
        EXPECT_TRUE(one.err == "" || one.err == waited) << one.err;
        EXPECT_TRUE(two.err == "" || two.err == waited) << two.err;
        EXPECT_FALSE(one.err == waited && two.err == waited);

        EXPECT_EQ(listFolder(out), (std::vector<std::string>{salesName, purchaseName}));
        for (const std::string& name : {salesName, purchaseName}) {
            const std::string bytes = readBytes(out / name);
            const bool fromA = bytes == a.at(name);
            EXPECT_TRUE(fromA || bytes == b.at(name))
                << name << " is no run's file (" << bytes.size() << " bytes)";
            winsOfA[name] += fromA;
        }
    }
    std::cout << "sales file from the first database in " << winsOfA[salesName]
              << " of 6 rounds, purchase file in " << winsOfA[purchaseName] << "\n";
}

} // namespace
} // namespace sismed::test
