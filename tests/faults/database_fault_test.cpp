// Company database files that the client cannot open: missing, damaged, or
// of an on-disk structure version this engine does not support. The export
// ends at the connect step with the client's message and writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "fault_support.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

// The database header page starts with the generic page header (16 bytes),
// then the page size (2 bytes) and the on-disk structure version (2 bytes,
// little-endian, the major version with the Firebird flag 0x8000).
constexpr std::size_t kOdsVersionOffset = 18;
constexpr unsigned kFirebirdFlag = 0x8000;

enum class Damage { Missing, Empty, RandomBytes, Truncated, OdsVersion };

struct DamageCase {
    const char* name;
    Damage damage;
    unsigned odsMajor;     // for Damage::OdsVersion
    // The whole of stderr, or its start when the rest names the engine's
    // own version; "%s" is the database path.
    const char* message;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DatabaseFaultTest : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override
    {
        buildStreamingCompany(dir / "good", "01", 3, 2);
        fs::create_directories(database().parent_path());
        fs::create_directories(out());
        writePreviousFiles(out());
    }

    fs::path good() const { return dir / "good" / "datos" / "01" / "varquel.fdb"; }
    fs::path database() const { return dir / "srv" / "datos" / "01" / "varquel.fdb"; }
    fs::path out() const { return dir / "out"; }

    RunResult run() const
    {
        return runExporter({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--server",
                            (dir / "srv").string(), "--out", out().string()},
                           {{"SISMED_PASSWORD", "x"}});
    }

    TempDir dir;
};

TEST_P(DatabaseFaultTest, EndsAtTheConnectStepAndWritesNothing)
{
    const DamageCase& c = GetParam();
    const std::string real = readBytes(good());
    switch (c.damage) {
    case Damage::Missing:
        break;
    case Damage::Empty:
        writeBytes(database(), "");
        break;
    case Damage::RandomBytes: {
        std::mt19937 random(20240331);
        std::string bytes(64 * 1024, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        writeBytes(database(), bytes);
        break;
    }
    case Damage::Truncated:
        writeBytes(database(), real.substr(0, 100));
        break;
    case Damage::OdsVersion: {
        // Only a header of the layout above is patched.
        ASSERT_GE(real.size(), 8192u);
        ASSERT_EQ(static_cast<unsigned char>(real[16]) | static_cast<unsigned char>(real[17]) << 8,
                  8192u) << "page size not where expected";
        ASSERT_EQ(static_cast<unsigned char>(real[kOdsVersionOffset]) |
                      static_cast<unsigned char>(real[kOdsVersionOffset + 1]) << 8,
                  kFirebirdFlag | 12u) << "not an ODS 12 header";
        std::string patched = real;
        const unsigned version = kFirebirdFlag | c.odsMajor;
        patched[kOdsVersionOffset] = static_cast<char>(version & 0xFF);
        patched[kOdsVersionOffset + 1] = static_cast<char>(version >> 8);
        writeBytes(database(), patched);
        break;
    }
    }
    const std::string damaged = c.damage == Damage::Missing ? "" : readBytes(database());

    const RunResult r = run();
    EXPECT_EQ(r.code, 3);
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, database().string());
    // Every line of the client's message carries the company.
    for (std::size_t at = expected.find('\n'); at != std::string::npos && at + 1 < expected.size();
         at = expected.find('\n', at + 1))
        expected.insert(at + 1, "compañía 01: ");
    expected = "compañía 01: " + expected;
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
    EXPECT_TRUE(r.err.ends_with(".\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_EQ(readBytes(out() / salesName), previousSales);
    EXPECT_EQ(readBytes(out() / purchaseName), previousPurchases);
    // The client only read the file.
    if (c.damage != Damage::Missing)
        EXPECT_EQ(readBytes(database()), damaged);
    else
        EXPECT_FALSE(fs::exists(database()));

    // A sound database in its place: the same export goes through.
    fs::remove(database());
    fs::copy_file(good(), database());
    const RunResult again = run();
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(listFolder(out()), (std::vector<std::string>{salesName, purchaseName}));
    EXPECT_NE(readBytes(out() / salesName), previousSales);
    EXPECT_NE(readBytes(out() / purchaseName), previousPurchases);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DatabaseFaultTest,
    ::testing::Values(
        DamageCase{"Missing", Damage::Missing, 0,
                   "I/O error during \"open\" operation for file \"%s\"\n"
                   "Error while trying to open file\nNo such file or directory.\n"},
        DamageCase{"Empty", Damage::Empty, 0,
                   "I/O error during \"read\" operation for file \"%s\"\n"
                   "File size is less than expected.\n"},
        DamageCase{"RandomBytes", Damage::RandomBytes, 0, "file %s is not a valid database.\n"},
        DamageCase{"Truncated", Damage::Truncated, 0,
                   "I/O error during \"read\" operation for file \"%s\"\n"
                   "File size is less than expected.\n"},
        // The engine's own minor version follows "support 12.".
        DamageCase{"OlderOds11", Damage::OdsVersion, 11,
                   "unsupported on-disk structure for file %s; found 11.0, support 12."},
        DamageCase{"NewerOds13", Damage::OdsVersion, 13,
                   "unsupported on-disk structure for file %s; found 13.0, support 12."}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::test
