#pragma once
// A company whose report procedures stream as many rows as a test wants,
// generated on the fly, NIT 800123456: for runs long enough to watch,
// interrupt or cancel.
#include <string>

namespace sismed::test {

// REP_PRECIOS_SISMED replaced by a procedure of the same parameters and
// columns whose body (between BEGIN and END) is `body`.
inline std::string salesProcedureSql(const std::string& body)
{
    return R"sql(SET TERM ^ ;
ALTER PROCEDURE REP_PRECIOS_SISMED (
  ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER, SUCURSAL INTEGER)
RETURNS (
  ITEM INTEGER, MES CHAR(2), CANAL CHAR(3), CUM VARCHAR(18), COMERC CHAR(2),
  PRMIN NUMERIC(15,2), PRMAX NUMERIC(15,2), VENTAS NUMERIC(15,2),
  CANTIDAD NUMERIC(15,2), FACMIN VARCHAR(12), FACMAX VARCHAR(12))
AS
BEGIN
)sql" + body + "\nEND^\nSET TERM ; ^\n";
}

// The same for REP_COMPRAS_SISMED.
inline std::string purchaseProcedureSql(const std::string& body)
{
    return R"sql(SET TERM ^ ;
ALTER PROCEDURE REP_COMPRAS_SISMED (
  ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER, SUCURSAL INTEGER)
RETURNS (
  ITEM INTEGER, MES CHAR(2), CUM VARCHAR(18), PRMIN NUMERIC(15,2),
  PRMAX NUMERIC(15,2), COMPRAS NUMERIC(15,2), CANTIDAD NUMERIC(15,2),
  FACMIN VARCHAR(12), FACMAX VARCHAR(12))
AS
BEGIN
)sql" + body + "\nEND^\nSET TERM ; ^\n";
}

// Fixture SQL for buildDatabase: the NIT, and REP_PRECIOS_SISMED and
// REP_COMPRAS_SISMED replaced by procedures that return `salesRows` and
// `purchaseRows` rows whose CUM starts with `tag`.
inline std::string streamingCompanySql(int salesRows, int purchaseRows,
                                       const std::string& tag = "A")
{
    return "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', "
           "'800123456');\nCOMMIT;\n" +
           salesProcedureSql(R"sql(  ITEM = 0;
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
           purchaseProcedureSql(R"sql(  ITEM = 0;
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

} // namespace sismed::test
