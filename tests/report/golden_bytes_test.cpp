// The report files byte for byte against files kept in tests/report/golden,
// which the Linux build wrote: the same test runs in the Windows build, so
// both systems are held to the very same bytes (no CR LF doubled, no
// locale in the decimals, nothing lost from the text).
//
// To write the golden files anew after a deliberate change of the layout:
//   SISMED_UPDATE_GOLDEN=1 ctest -R GoldenBytes   (on Linux)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "report_test_support.h"

namespace sismed {
namespace {

using test::Dec;
using test::Int;
using test::Null;
using test::Row;
using test::Txt;
using test::writeReportFile;

struct GoldenCase {
    const char* name; // the golden file's name stem
    FileKind kind;
    std::vector<Row> rows;
};

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::vector<GoldenCase> goldenCases()
{
    return {
        {"sales-empty", FileKind::Sales, {}},
        {"purchases-empty", FileKind::Purchases, {}},
        {"sales-one-row",
         FileKind::Sales,
         {{Int(1), Txt("01"), Txt("INS"), Txt("19934567-01"), Txt("01"), Dec(150000),
           Dec(210050), Dec(987654321), Dec(1200), Txt("TABLETA"), Txt("CAJA X 30")}}},
        {"purchases-one-row",
         FileKind::Purchases,
         {{Int(1), Txt("02"), Txt("20012345-3"), Dec(99), Dec(105), Dec(12345), Dec(50),
           Txt("FAC-001"), Txt("FAC-099")}}},
        // Fixed-length columns keep their blanks; Windows-1252 and UTF-8
        // bytes pass as they are; a row without the optional values.
        {"sales-blanks-and-accents",
         FileKind::Sales,
         {{Int(1), Txt("01"), Txt("INS"), Txt("19934567-01  "), Txt("01 "), Dec(1), Dec(10),
           Dec(-5), Dec(0), Txt("TABLETA \xc3\x91"), Txt("BOGOT\xc1 ")},
          {Int(2), Txt("03"), Txt("COM"), Txt("  "), Txt(""), Null(), Null(), Null(), Null(),
           Null(), Null()}}},
        // The extremes of the decimals, and totals that do not fit.
        {"purchases-extreme-decimals",
         FileKind::Purchases,
         {{Int(kMax), Txt("12"), Txt("1-1"), Dec(kMax), Dec(kMin), Dec(kMax / 2), Dec(-1),
           Txt("F"), Txt("G")},
          {Int(-7), Txt("12"), Txt("1-2"), Dec(1), Dec(-1), Dec(kMax / 2), Dec(100),
           Txt(""), Txt("")}}},
    };
}

class GoldenBytes : public ::testing::TestWithParam<GoldenCase> {};

std::filesystem::path goldenFile(const char* name)
{
    return std::filesystem::path(SISMED_GOLDEN_DIR) / (std::string(name) + ".txt");
}

TEST_P(GoldenBytes, FileIsTheGoldenOne)
{
    const GoldenCase& c = GetParam();
    test::ScratchDir dir;
    ReportParams params = test::standardParams(dir.path());
    test::VectorRows rows(c.rows);
    const std::string bytes = [&] {
        try {
            return test::readBytes(
                std::filesystem::path(std::u8string(
                    reinterpret_cast<const char8_t*>(
                        writeReportFile(c.kind, params, rows).path.c_str()))));
        } catch (const std::exception& e) {
            return std::string("<error> ") + e.what();
        }
    }();

    const std::filesystem::path golden = goldenFile(c.name);
    if (const char* update = std::getenv("SISMED_UPDATE_GOLDEN"); update && *update == '1') {
        test::writeBytes(golden, bytes);
        GTEST_SKIP() << "wrote " << golden.string();
    }
    EXPECT_EQ(bytes, test::readBytes(golden)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Reports, GoldenBytes, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace sismed
