#pragma once
// A company whose report procedures stream as many rows as a test wants,
// generated on the fly, NIT 800123456: for runs long enough to watch,
// interrupt or cancel.
#include <string>

#include "company_database.h"

namespace sismed::test {

// Fixture SQL for buildDatabase: the NIT, and REP_PRECIOS_SISMED and
// REP_COMPRAS_SISMED replaced by procedures that return `salesRows` and
// `purchaseRows` rows whose CUM starts with `tag`.
inline std::string streamingCompanySql(int salesRows, int purchaseRows,
                                       const std::string& tag = "A")
{
    return nitSql("800123456") + reportProcedureSql(ReportProcedure::Sales, R"sql(  ITEM = 0;
  WHILE (ITEM < )sql" + std::to_string(salesRows) + R"sql() DO
  BEGIN
    ITEM = ITEM + 1;
    MES = '01';
    CANAL = 'COM';
    CUM = ')sql" + tag + R"sql(-' || ITEM;
    COMERC = 'SI';
    PRMIN = 10.5;
    PRMAX = 12.25;
    VENTAS = MOD(ITEM, 1000) + 0.75;
    CANTIDAD = 3;
    FACMIN = 'FV' || ITEM;
    FACMAX = 'FV' || (ITEM + 7);
    SUSPEND;
  END)sql") +
           reportProcedureSql(ReportProcedure::Purchases, R"sql(  ITEM = 0;
  WHILE (ITEM < )sql" + std::to_string(purchaseRows) + R"sql() DO
  BEGIN
    ITEM = ITEM + 1;
    MES = '02';
    CUM = ')sql" + tag + R"sql(-' || ITEM;
    PRMIN = 40;
    PRMAX = 41.5;
    COMPRAS = MOD(ITEM, 700) + 0.5;
    CANTIDAD = 2;
    FACMIN = 'FC' || ITEM;
    FACMAX = 'FC' || (ITEM + 3);
    SUSPEND;
  END)sql");
}

// SQL that replaces REP_PRECIOS_SISMED by a procedure counting forever
// before its first row: a run that never ends by itself.
inline std::string endlessSalesSql()
{
    return reportProcedureSql(ReportProcedure::Sales, R"sql(
  ITEM = 0;
  WHILE (ITEM >= 0) DO
    ITEM = MOD(ITEM + 1, 1000);
  SUSPEND;)sql");
}

} // namespace sismed::test
