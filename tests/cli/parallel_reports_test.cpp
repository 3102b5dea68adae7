// The two reports of a company stream at the same time: sismed-export shows
// the progress of both on one line, and when one report fails, the exit
// code and the message are those of that failure, not of the other report
// that the failure stopped.
#include <gtest/gtest.h>

#include <regex>

#include "export_fixture.h"
#include "streaming_company.h"

namespace sismed::test {
namespace {

// REP_PRECIOS_SISMED streaming rows until row `last`, which is bad in the
// way `badRow` makes it (PSQL statements run for that row only).
std::string salesFailingAt(int last, const std::string& badRow)
{
    return reportProcedureSql(ReportProcedure::Sales, R"sql(  ITEM = 0;
  WHILE (ITEM < )sql" + std::to_string(last) + R"sql() DO
  BEGIN
    ITEM = ITEM + 1;
    MES = '01';
    CANAL = 'COM';
    CUM = 'A-' || ITEM;
    COMERC = 'SI';
    PRMIN = 10.5;
    PRMAX = 12.25;
    VENTAS = 1;
    CANTIDAD = 3;
    FACMIN = 'FV' || ITEM;
    FACMAX = 'FV' || ITEM;
    IF (ITEM = )sql" + std::to_string(last) + R"sql() THEN
    BEGIN
      )sql" + badRow + R"sql(
    END
    SUSPEND;
  END)sql");
}

// REP_COMPRAS_SISMED taking its time over every row of a long result: its
// thread is inside a fetch nearly all the time.
const std::string slowPurchases = purchaseProcedure("NUMERIC(15,2)", R"sql(
  ITEM = 0;
  WHILE (ITEM < 1000000) DO
  BEGIN
    ITEM = ITEM + 1;
    CANTIDAD = 0;
    WHILE (CANTIDAD < 3000) DO
      CANTIDAD = CANTIDAD + 1;
    MES = '02';
    CUM = 'C-' || ITEM;
    PRMIN = 40;
    PRMAX = 41.5;
    COMPRAS = 1;
    CANTIDAD = 2;
    FACMIN = 'FC' || ITEM;
    FACMAX = 'FC' || ITEM;
    SUSPEND;
  END)sql");

struct SalesFailure {
    const char* name;
    const char* badRow;
    int code;
    // The whole of stderr; "%s" stands for the sales price file's path. A
    // text ending in "*" is the start of stderr.
    const char* message;
};

void PrintTo(const SalesFailure& c, std::ostream* os)
{
    *os << c.name;
}

class SalesFailureTest : public ExportTest, public ::testing::WithParamInterface<SalesFailure> {};

// The purchase report is far longer and slower: it is in the middle of a
// fetch when the sales report fails, and the failure interrupts it.
TEST_P(SalesFailureTest, GivesItsOwnExitCodeWhileThePurchaseRowsStream)
{
    const SalesFailure& c = GetParam();
    makeCompany("01", streamingCompanySql(1, 1) + salesFailingAt(20001, c.badRow) + slowPurchases);
    const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string message = c.message;
    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    if (const std::size_t at = message.find("%s"); at != std::string::npos)
        message.replace(at, 2, sales);
    if (message.ends_with("*")) {
        message.pop_back();
        EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("CRepProv"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, message);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

INSTANTIATE_TEST_SUITE_P(
    ParallelReports, SalesFailureTest,
    ::testing::Values(
        SalesFailure{"ValueTheFileCannotHold", "CUM = 'A,' || ITEM;", 6,
                     "compañía 01: El valor de la columna CUM en la fila 20001 contiene una coma o "
                     "un salto de línea y dañaría el archivo %s: A,20001.\n"},
        SalesFailure{"ProcedureFails", "ITEM = ITEM / 0;", 5, "compañía 01: CRepprecios: *"}),
    [](const ::testing::TestParamInfo<SalesFailure>& info) { return std::string(info.param.name); });

// On a terminal, one progress line for both files, rewritten in place; a
// file leaves it once it is in place. The purchase report streams ten times
// the sales rows, so that it is still streaming when the sales file goes in
// place, even on a loaded machine (with three times, under the sanitizers,
// it once ended first and the sales line was the last).
TEST_F(ExportTest, ProgressOfBothFilesOnOneLine)
{
    makeCompany("01", streamingCompanySql(20000, 200000));
    const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--year", "2024"}, {}, true);
    ASSERT_EQ(r.code, 0) << r.err;

    // The terminal turns the line feed that ends the line into CR LF.
    std::vector<std::string> shown;
    const std::string& text = r.err;
    ASSERT_TRUE(text.starts_with("\r")) << text;
    ASSERT_TRUE(text.ends_with("\r\n")) << text;
    for (std::size_t start = 1;;) {
        const std::size_t end = text.find('\r', start);
        if (end == std::string::npos)
            break; // the "\n" that ends the line
        shown.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    // Counts grouped by thousands, as the window shows them.
    const std::regex both("compañía 01: precios de venta: ([0-9.]+) filas, precios de compra: "
                          "([0-9.]+) filas");
    const std::regex sales("compañía 01: precios de venta: ([0-9.]+) filas");
    const std::regex purchases("compañía 01: precios de compra: ([0-9.]+) filas");
    const auto count = [](const std::string& grouped) {
        std::string digits;
        for (std::size_t at = 0; at < grouped.size(); ++at) {
            if (grouped[at] != '.')
                digits += grouped[at];
            else
                EXPECT_EQ((grouped.size() - at - 1) % 4, 3u) << grouped; // "1.234.567"
        }
        return std::stol(digits);
    };
    long lastSales = 0;
    long lastPurchases = 0;
    bool salesDone = false;
    int together = 0;
    for (const std::string& line : shown) {
        SCOPED_TRACE(line);
        // The sales price file in place: its line was ended, and the
        // purchase rows go on alone on the next.
        if (line == "\n") {
            EXPECT_FALSE(salesDone) << "a third line";
            EXPECT_EQ(lastSales, 20000);
            salesDone = true;
            continue;
        }
        std::smatch m;
        if (std::regex_match(line, m, both)) {
            EXPECT_FALSE(salesDone);
            lastSales = count(m[1]);
            lastPurchases = std::max(lastPurchases, count(m[2]));
            ++together;
        } else if (std::regex_match(line, m, sales)) {
            EXPECT_FALSE(salesDone);
            lastSales = count(m[1]);
        } else if (std::regex_match(line, m, purchases)) {
            EXPECT_TRUE(salesDone || lastSales == 0) << "the sales rows left the line too early";
            lastPurchases = count(m[1]);
        } else {
            ADD_FAILURE() << "not a progress line";
        }
    }
    EXPECT_GT(together, 0) << r.err;
    EXPECT_TRUE(salesDone) << r.err;
    EXPECT_EQ(shown.back(), "compañía 01: precios de compra: 200.000 filas");
}

} // namespace
} // namespace sismed::test
