// The report procedures that tests put in place of db/schema.sql's keep
// its result columns: a column added, removed or retyped there is one the
// tests' companies would silently lack.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "company_database.h"
#include "files.h"
#include "test_support.h"

namespace sismed::test {
namespace {

// The result columns ("NAME TYPE", blanks collapsed) that the statement of
// `procedure` in `sql` declares.
std::vector<std::string> resultColumns(const std::string& sql, const std::string& procedure)
{
    const std::size_t at = sql.find("PROCEDURE " + procedure);
    const std::size_t returns = sql.find("RETURNS (", at);
    const std::size_t as = sql.find(")\nAS", returns);
    if (at == std::string::npos || returns == std::string::npos || as == std::string::npos)
        return {};
    const std::string list = sql.substr(returns + 9, as - returns - 9);
    std::vector<std::string> columns;
    const std::regex column(R"(([A-Z_]+)\s+([A-Z]+(\(\d+(,\d+)?\))?))");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), column);
         it != std::sregex_iterator(); ++it)
        columns.push_back((*it)[1].str() + " " + (*it)[2].str());
    return columns;
}

TEST(CompanyDatabase, ReplacedProceduresReturnTheColumnsOfTheSchema)
{
    const std::string schema = readBytes(schemaSql());
    const struct {
        ReportProcedure procedure;
        const char* name;
    } procedures[] = {{ReportProcedure::Sales, "REP_PRECIOS_SISMED"},
                      {ReportProcedure::Purchases, "REP_COMPRAS_SISMED"}};
    for (const auto& p : procedures) {
        SCOPED_TRACE(p.name);
        const std::vector<std::string> declared = resultColumns(schema, p.name);
        ASSERT_FALSE(declared.empty());
        EXPECT_EQ(resultColumns(reportProcedureSql(p.procedure, "SUSPEND;"), p.name), declared);
    }
}

TEST(CompanyDatabase, RetypedColumnsKeepTheirPlaceAndUnknownOnesAreRefused)
{
    const std::vector<std::string> columns = resultColumns(
        reportProcedureSql(ReportProcedure::Purchases, "SUSPEND;", {{"COMPRAS", "VARCHAR(20)"}}),
        "REP_COMPRAS_SISMED");
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_EQ(columns[5], "COMPRAS VARCHAR(20)");
    EXPECT_THROW(reportProcedureSql(ReportProcedure::Purchases, "SUSPEND;", {{"CANAL", "CHAR(3)"}}),
                 std::invalid_argument);
}

} // namespace
} // namespace sismed::test
