#pragma once
// What the tests' company databases hold beyond db/schema.sql (which
// buildDatabase runs first): the company's NIT, and the report procedures
// replaced by ones of the same parameters whose rows a test writes itself.
// The procedures' declarations are written here once, for every company
// of the tests; a test gives the body, and the result columns it declares
// otherwise.
#include <string>
#include <vector>

namespace sismed::test {

// The company's NIT as the ERP keeps it (CONFIGURACION), committed.
std::string nitSql(const std::string& nit);

// The report procedures of db/schema.sql.
enum class ReportProcedure {
    Sales,     // REP_PRECIOS_SISMED
    Purchases, // REP_COMPRAS_SISMED
};

// A result column declared with another type than in db/schema.sql
// ("MES", "VARCHAR(4)").
struct Retyped {
    std::string column;
    std::string type;
};

// SQL that replaces `procedure` by one of the same parameters and result
// columns, those of `retyped` with their own types, whose body (between
// BEGIN and END) is `body`. Throws std::invalid_argument for a column the
// procedure does not return.
std::string reportProcedureSql(ReportProcedure procedure, const std::string& body,
                               const std::vector<Retyped>& retyped = {});

} // namespace sismed::test
