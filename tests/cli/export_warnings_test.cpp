// Values the procedures deliver that sismed-export --check doubts: the files
// carry them as delivered, and the export warns about each file with
// exactly what --check then says of it (the first ten problems and how many
// more), its exit code still 0.
#include <gtest/gtest.h>

#include "doubtful_company.h"
#include "export_fixture.h"

namespace sismed::test {
namespace {

class DoubtfulExport : public ExportTest, public ::testing::WithParamInterface<DoubtfulCase> {};

TEST_P(DoubtfulExport, WarnsWithWhatCheckFinds)
{
    const DoubtfulCase& c = GetParam();
    makeCompany("03", doubtfulCompanySql(c));
    const RunResult r = run({"--company", "03", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 0) << r.err;

    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    const std::string purchases = install().string() + "/MED114MCOM20240331NI000800123456.txt";
    const std::vector<std::string> listed = outputLines(r.out);
    ASSERT_EQ(listed.size(), 2u) << r.out;
    EXPECT_EQ(listed[0].substr(0, sales.size() + 1), sales + "\t");
    EXPECT_EQ(listed[1].substr(0, purchases.size() + 1), purchases + "\t");

    std::vector<std::string> warnings;
    for (const auto& [path, findings] :
         {std::pair{sales, c.salesFindings}, std::pair{purchases, c.purchaseFindings}}) {
        // --check on the file as the export left it.
        const RunResult check = run({"--check", path});
        std::vector<std::string> expectedCheck;
        for (const std::string& finding : findings)
            expectedCheck.push_back(path + finding);
        if (findings.empty()) {
            EXPECT_EQ(check.out, path + ": correcto\n");
            EXPECT_EQ(check.code, 0);
            continue;
        }
        EXPECT_EQ(check.code, 7);
        EXPECT_EQ(outputLines(check.out), expectedCheck);
        for (const std::string& line : expectedWarnings(path, outputLines(check.out)))
            warnings.push_back("compañía 03: advertencia: " + line);
    }
    EXPECT_EQ(outputLines(r.err), warnings);
}

INSTANTIATE_TEST_SUITE_P(Cli, DoubtfulExport, ::testing::ValuesIn(doubtfulCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace sismed::test
