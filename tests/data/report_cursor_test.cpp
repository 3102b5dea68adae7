// The report cursors: binding of the report columns, values as delivered,
// and the two report procedures of the company schema.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "company_fixture.h"
#include "data/report_cursor.h"
#include "report/rows.h"

namespace sismed::data::testing {
namespace {

// One row as "v|v|...": integers and hundredths in decimal, text as
// delivered, "<null>" for a null.
std::string render(std::span<const Field> row, FileKind kind)
{
    // Fields are matched to columns by position, so the row must have been sized and filled for
    // this same kind.
    const auto cols = columns(kind);
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            out += '|';
        // Tested before the type because a null field also carries integer 0 and empty text, and
        // would otherwise print like a real zero or blank.
        if (row[i].null)
            out += "<null>";
        else if (cols[i].type == ColumnType::Text)
            out += row[i].text;
        else
            out += std::to_string(row[i].integer);
    }
    return out;
}

// Drains the rows in the order delivered. One buffer of exactly the report's column count serves
// the whole loop, so each row is rendered to its own string before the next call overwrites it.
std::vector<std::string> readAll(RowSource& rows, FileKind kind)
{
    std::vector<Field> row(columns(kind).size());
    std::vector<std::string> out;
    while (rows.next(row))
        out.push_back(render(row, kind));
    return out;
}

// --- Binding and values, on plain SELECTs ---------------------------------

const std::map<std::string, std::string>& defaultColumns()
{
    // Keyed by column name for both reports; a new report column needs an entry here or at()
    // throws in reportSelect(). The values sit on edges: CANAL is shorter than its CHAR(3), VENTAS
    // fills NUMERIC(15,2) and becomes 999999999999999 hundredths, and FACMIN holds a comma and
    // quotes.
    static const std::map<std::string, std::string> columns{
        {"ITEM", "CAST(1 AS INTEGER)"},
        {"MES", "CAST('01' AS CHAR(2))"},
        {"CANAL", "CAST('IN' AS CHAR(3))"},
        {"CUM", "CAST('19903475-1' AS VARCHAR(18))"},
        {"COMERC", "CAST('SI' AS CHAR(2))"},
        {"PRMIN", "CAST(100.10 AS NUMERIC(15,2))"},
        {"PRMAX", "CAST(-3.10 AS NUMERIC(15,2))"},
        {"VENTAS", "CAST(9999999999999.99 AS NUMERIC(15,2))"},
        {"COMPRAS", "CAST(0.05 AS NUMERIC(15,2))"},
        {"CANTIDAD", "CAST(0 AS NUMERIC(15,2))"},
        {"FACMIN", "CAST('A,1 \"x\"' AS VARCHAR(12))"},
        {"FACMAX", "CAST(NULL AS VARCHAR(12))"},
    };
    return columns;
}

// SELECT of the columns of `kind`, with `overrides` replacing (or, when
// empty, leaving out) some of them, plus a column no report uses.
std::string reportSelect(FileKind kind, const std::map<std::string, std::string>& overrides = {})
{
    // The extra column comes first, so each report column is one place further right in the SELECT
    // than in columns(kind). Binding by position instead of by name would fail here.
    std::string sql = "SELECT CAST('sobra' AS VARCHAR(5)) AS OTRA";
    for (const Column& c : columns(kind)) {
        const std::string name(c.name);
        // Only names in columns(kind) are looked up, so an override for a misspelled column, or
        // one of the other report, is silently ignored.
        auto it = overrides.find(name);
        const std::string expr = it != overrides.end() ? it->second : defaultColumns().at(name);
        if (!expr.empty())
            sql += ", " + expr + " AS " + name;
    }
    // RDB$DATABASE holds a single row, so the SELECT yields exactly one.
    return sql + " FROM RDB$DATABASE";
}

// Gives each test a new company database and an open connection to it; the file has to exist
// before connectTo() can open it.
class ReportCursorTest : public CompanyTest {
protected:
    void SetUp() override
    {
        makeCompany("01");
        connectTo("01");
    }
};

TEST_F(ReportCursorTest, DeliversValuesAsStored)
{
    auto sales = fdm.abrir_reporte(FileKind::Sales, reportSelect(FileKind::Sales));
    EXPECT_EQ(fdm.QRepcliente.sql(), reportSelect(FileKind::Sales));
    // Amounts come as whole hundredths: 100.10 is 10010 and -3.10 is -310. The CHAR(3) channel
    // 'IN' keeps its padding blank.
    EXPECT_EQ(readAll(*sales, FileKind::Sales),
              std::vector<std::string>{
                  "1|01|IN |19903475-1|SI|10010|-310|999999999999999|0|A,1 \"x\"|<null>"});

    // The purchase report has no CANAL or COMERC, and its total is COMPRAS, where 0.05 is
    // delivered as 5.
    auto purchases = fdm.abrir_reporte(FileKind::Purchases, reportSelect(FileKind::Purchases));
    EXPECT_EQ(fdm.QRepprove.sql(), reportSelect(FileKind::Purchases));
    EXPECT_EQ(readAll(*purchases, FileKind::Purchases),
              std::vector<std::string>{"1|01|19903475-1|10010|-310|5|0|A,1 \"x\"|<null>"});
}

// A fixed-length column of a multi-byte character set comes padded with
// blanks to its length in bytes (four a character in UTF8, three in
// UNICODE_FSS); its value is its declared characters, blanks of its own
// included. Single-byte sets are delivered as stored.
TEST_F(ReportCursorTest, FixedLengthTextIsItsDeclaredCharacters)
{
    struct Case {
        const char* charset;
        int id;
        std::string canal;  // CHAR(3) holding 'ÑA'
        std::string comerc; // CHAR(2) holding 'É'
        std::string cum;    // VARCHAR(18) holding 'ÑA ': its blank is its own
    };
    // The literals are split after the hex escapes because 'A' is itself a hex digit and would be
    // read as part of "\x91". In UTF8, 'ÑA' as CHAR(3) arrives in 12 bytes; its three characters
    // are the first four of them, C3 91 41 20.
    const Case cases[] = {
        {"UTF8", charset::Utf8, "\xC3\x91" "A ", "\xC3\x89 ", "\xC3\x91" "A "},
        {"UNICODE_FSS", charset::UnicodeFss, "\xC3\x91" "A ", "\xC3\x89 ", "\xC3\x91" "A "},
        {"WIN1252", charset::Win1252, "\xD1" "A ", "\xC9 ", "\xD1" "A "},
        {"ISO8859_1", charset::Iso8859_1, "\xD1" "A ", "\xC9 ", "\xD1" "A "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        // Ends with the parenthesis that closes the CAST left open in each override below.
        const std::string set = std::string(" CHARACTER SET ") + c.charset + ")";
        auto rows = fdm.abrir_reporte(
            FileKind::Sales,
            reportSelect(FileKind::Sales, {{"CANAL", "CAST(_UTF8 '\xC3\x91" "A' AS CHAR(3)" + set},
                                           {"COMERC", "CAST(_UTF8 '\xC3\x89' AS CHAR(2)" + set},
                                           {"CUM", "CAST(_UTF8 '\xC3\x91" "A ' AS VARCHAR(18)" + set},
                                           {"MES", "CAST(_UTF8 '01' AS CHAR(2)" + set}}));
        EXPECT_EQ(readAll(*rows, FileKind::Sales),
                  std::vector<std::string>{"1|01|" + c.canal + "|" + c.cum + "|" + c.comerc +
                                           "|10010|-310|999999999999999|0|A,1 \"x\"|<null>"});
        // MES, CANAL, CUM and COMERC, counted in columns(kind) and not in the SELECT. The two
        // invoice columns keep their default expressions, so their character set is not checked.
        for (const std::size_t column : {1u, 2u, 3u, 4u})
            EXPECT_EQ(rows->charset(column), c.id);
    }
}

// The declared precision decides how Firebird stores a NUMERIC: 4 digits fit a 16-bit integer, 9 a
// 32-bit one and 18 a 64-bit one. Whatever the width, the field must come out as the same 64-bit
// count of hundredths.
TEST_F(ReportCursorTest, AcceptsEveryStorageOfWholeNumbersAndTwoDecimals)
{
    auto rows = fdm.abrir_reporte(
        FileKind::Purchases,
        reportSelect(FileKind::Purchases,
                     {{"ITEM", "CAST(7 AS SMALLINT)"},
                      {"PRMIN", "CAST(12.34 AS NUMERIC(4,2))"},
                      {"PRMAX", "CAST(-5678.90 AS NUMERIC(9,2))"},
                      {"COMPRAS", "CAST(123456789012345.67 AS NUMERIC(18,2))"},
                      {"CANTIDAD", "CAST(-0.01 AS DECIMAL(15,2))"},
                      {"MES", "CAST('1' AS VARCHAR(2))"},
                      {"CUM", "CAST('19903475-1' AS CHAR(18))"}}));
    // As CHAR(18) the ten-character CUM comes with eight blanks behind it, while MES as VARCHAR(2)
    // stays the single character '1'.
    EXPECT_EQ(readAll(*rows, FileKind::Purchases),
              std::vector<std::string>{"7|1|19903475-1        |1234|-567890|12345678901234567|-1|"
                                       "A,1 \"x\"|<null>"});

    auto big = fdm.abrir_reporte(FileKind::Purchases,
                              reportSelect(FileKind::Purchases,
                                           {{"ITEM", "CAST(9000000000 AS BIGINT)"}}));
    std::vector<Field> row(columns(FileKind::Purchases).size());
    ASSERT_TRUE(big->next(row));
    // The value is beyond 32 bits; cut down to that width it would read 410065408.
    EXPECT_EQ(row[0].integer, 9000000000);
}

TEST_F(ReportCursorTest, NullsInEveryColumn)
{
    std::map<std::string, std::string> nulls;
    for (const Column& c : columns(FileKind::Sales)) {
        std::string expr = defaultColumns().at(std::string(c.name));
        // Keeps the type and swaps the value: "CAST(1 AS INTEGER)" becomes "CAST(NULL AS
        // INTEGER)". The search stops at the first " AS ", so no default value may contain that
        // text.
        const auto as = expr.find(" AS ");
        nulls[std::string(c.name)] = "CAST(NULL" + expr.substr(as);
    }
    auto rows = fdm.abrir_reporte(FileKind::Sales, reportSelect(FileKind::Sales, nulls));
    std::vector<Field> row(columns(FileKind::Sales).size());
    ASSERT_TRUE(rows->next(row));
    // A null must also leave the number at 0 and the text empty, so that code reading a field
    // without looking at the flag finds no stray value.
    for (const Field& f : row) {
        EXPECT_TRUE(f.null);
        EXPECT_EQ(f.integer, 0);
        EXPECT_TRUE(f.text.empty());
    }
    EXPECT_FALSE(rows->next(row));
}

TEST_F(ReportCursorTest, EndIsFinal)
{
    auto rows = fdm.abrir_reporte(FileKind::Sales, reportSelect(FileKind::Sales));
    std::vector<Field> row(columns(FileKind::Sales).size());
    EXPECT_TRUE(rows->next(row));
    EXPECT_FALSE(rows->next(row));
    // A call made after the end was already reported: it must answer false again, not raise an
    // error or start over.
    EXPECT_FALSE(rows->next(row));
}

// One column replaced or left out of an otherwise valid report, and the whole error text expected.
struct ReportBindingCase {
    const char* name;
    FileKind kind;
    // Must be a column of this kind of report; otherwise reportSelect() ignores the override and
    // the report opens without an error.
    const char* column;
    const char* expr; // "" leaves the column out
    const char* error;
};

// Takes the parameter through WithParamInterface because the fixture already descends from
// testing::Test; TestWithParam would bring in a second copy of that base.
class ReportBindingTest : public ReportCursorTest,
                          public ::testing::WithParamInterface<ReportBindingCase> {};

TEST_P(ReportBindingTest, RejectsColumnOfAnotherType)
{
    const ReportBindingCase& c = GetParam();
    // The error has to come from opening the report, before a row is asked for. Opening the
    // correct SELECT afterwards shows that the rejected one left nothing behind that blocks the
    // attachment.
    EXPECT_EQ(errorText([&] {
                  fdm.abrir_reporte(c.kind, reportSelect(c.kind, {{c.column, c.expr}}));
              }),
              c.error);
    // The connection is still of use.
    EXPECT_EQ(readAll(*fdm.abrir_reporte(c.kind, reportSelect(c.kind)), c.kind).size(), 1u);
}

// Two checks are told apart. A different kind of value is a type mismatch, even where it would
// convert without loss, such as an INTEGER for an amount. A NUMERIC with other than two decimals
// is a size mismatch, with the decimals as the sizes. The text begins with the result set's name,
// CRepprecios for sales and CRepProv for purchases.
INSTANTIATE_TEST_SUITE_P(
    Columns, ReportBindingTest,
    ::testing::Values(
        ReportBindingCase{"amount_double", FileKind::Sales, "PRMIN",
                          "CAST(1 AS DOUBLE PRECISION)",
                          "CRepprecios: Type mismatch for field 'PRMIN', expecting: BCD actual: "
                          "Float"},
        ReportBindingCase{"amount_three_decimals", FileKind::Sales, "VENTAS",
                          "CAST(1 AS NUMERIC(15,3))",
                          "CRepprecios: Size mismatch for field 'VENTAS', expecting: 2 actual: 3"},
        ReportBindingCase{"amount_one_decimal", FileKind::Purchases, "COMPRAS",
                          "CAST(1 AS NUMERIC(15,1))",
                          "CRepProv: Size mismatch for field 'COMPRAS', expecting: 2 actual: 1"},
        ReportBindingCase{"amount_integer", FileKind::Purchases, "CANTIDAD", "CAST(1 AS INTEGER)",
                          "CRepProv: Type mismatch for field 'CANTIDAD', expecting: BCD actual: "
                          "Integer"},
        ReportBindingCase{"amount_text", FileKind::Sales, "PRMAX", "CAST('1.00' AS VARCHAR(10))",
                          "CRepprecios: Type mismatch for field 'PRMAX', expecting: BCD actual: "
                          "String"},
        ReportBindingCase{"item_text", FileKind::Purchases, "ITEM", "CAST('1' AS VARCHAR(5))",
                          "CRepProv: Type mismatch for field 'ITEM', expecting: Integer actual: "
                          "String"},
        ReportBindingCase{"item_decimal", FileKind::Sales, "ITEM", "CAST(1 AS NUMERIC(15,2))",
                          "CRepprecios: Type mismatch for field 'ITEM', expecting: Integer "
                          "actual: BCD"},
        ReportBindingCase{"month_integer", FileKind::Sales, "MES", "CAST(1 AS INTEGER)",
                          "CRepprecios: Type mismatch for field 'MES', expecting: String actual: "
                          "Integer"},
        ReportBindingCase{"invoice_date", FileKind::Purchases, "FACMAX", "CURRENT_DATE",
                          "CRepProv: Type mismatch for field 'FACMAX', expecting: String actual: "
                          "Date"},
        ReportBindingCase{"sales_missing", FileKind::Sales, "VENTAS", "",
                          "CRepprecios: Field 'VENTAS' not found"},
        ReportBindingCase{"channel_missing", FileKind::Sales, "CANAL", "",
                          "CRepprecios: Field 'CANAL' not found"},
        ReportBindingCase{"purchases_missing", FileKind::Purchases, "COMPRAS", "",
                          "CRepProv: Field 'COMPRAS' not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportCursorTest, MissingProcedureGivesTheClientTextAfterTheResultSetName)
{
    // The client's lines follow the prefix unchanged. Column 15 is where the procedure's name
    // starts, after the 14 characters of "SELECT * FROM ", so rewording the query changes the
    // expected text.
    EXPECT_EQ(errorText([&] {
                  fdm.abrir_reporte(FileKind::Sales, "SELECT * FROM REP_NO_EXISTE('2024',1,3,0)");
              }),
              "CRepprecios: Dynamic SQL Error\nSQL error code = -204\nProcedure unknown\nREP_NO_EXISTE\n"
              "At line 1, column 15");
}

// The row source outlives the connection's cursor. Reading from it must give the closed-dataset
// error instead of reaching for a cursor that is gone.
TEST_F(ReportCursorTest, DisconnectClosesAnOpenCursor)
{
    auto rows = fdm.abrir_reporte(FileKind::Sales, reportSelect(FileKind::Sales));
    fdm.Varquel.disconnect();
    std::vector<Field> row(columns(FileKind::Sales).size());
    EXPECT_EQ(errorText([&] { rows->next(row); }),
              "CRepprecios: Cannot perform this operation on a closed dataset");
}

// Built on CompanyTest directly because the database needs its own procedure before the connection
// is opened.
TEST_F(CompanyTest, ProcedureThatWritesFailsAndChangesNothing)
{
    const auto path = makeCompany("01", R"sql(
SET TERM ^ ;
CREATE PROCEDURE REP_QUE_ESCRIBE (ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER,
                                  SUCURSAL INTEGER)
RETURNS (ITEM INTEGER, MES CHAR(2), CUM VARCHAR(18), PRMIN NUMERIC(15,2),
         PRMAX NUMERIC(15,2), COMPRAS NUMERIC(15,2), CANTIDAD NUMERIC(15,2),
         FACMIN VARCHAR(12), FACMAX VARCHAR(12))
AS
BEGIN
  INSERT INTO SUCURSALES VALUES (99, 'ESCRITA', NULL, NULL);
  ITEM = 1;
  SUSPEND;
END^
SET TERM ; ^
GRANT EXECUTE ON PROCEDURE REP_QUE_ESCRIBE TO PUBLIC;
)sql");
    connectTo("01");
    // Opening and reading are both inside the lambda, since a selectable procedure runs as its
    // rows are fetched and the write may fail only then.
    EXPECT_EQ(errorText([&] {
                  auto rows = fdm.abrir_reporte(FileKind::Purchases,
                                             "SELECT * FROM REP_QUE_ESCRIBE('2024',1,3,0)");
                  std::vector<Field> row(columns(FileKind::Purchases).size());
                  while (rows->next(row)) {
                  }
              }),
              "CRepProv: attempted update during read-only transaction\n"
              "At procedure 'REP_QUE_ESCRIBE' line: 8, col: 3");
    fdm.cerrar_compania();
    // Counts the rows from a separate isql session after the company is closed. Branch 99 would
    // make the count 1 had the INSERT been kept.
    EXPECT_NE(sismed::test::runIsql(path, "SELECT 'filas=' || COUNT(*) FROM SUCURSALES;")
                  .find("filas=0 "),
              std::string::npos);
}

// --- The report procedures of the company schema ---------------------------

const char* const invoices = R"sql(
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO SUCURSALES VALUES (2, 'NORTE', NULL, NULL);
INSERT INTO CANALES VALUES ('COM', 'COMERCIAL');
INSERT INTO CANALES VALUES ('INS', 'INSTITUCIONAL');
INSERT INTO PRODUCTOS (PROD_ID, PROD_CODIGO, PROD_NOMBRE, PROD_CUM, PROD_COMERC)
  VALUES (1, 'M1', 'ACETAMINOFEN 500 MG', '19903475-1', 'SI');
INSERT INTO PRODUCTOS (PROD_ID, PROD_CODIGO, PROD_NOMBRE, PROD_CUM, PROD_COMERC)
  VALUES (2, 'M2', 'LOSARTAN 50 MG', '20001763-4', 'NO');
INSERT INTO PRODUCTOS (PROD_ID, PROD_CODIGO, PROD_NOMBRE, PROD_CUM, PROD_COMERC)
  VALUES (3, 'I1', 'GUANTES', NULL, 'NO');
INSERT INTO CLIENTES VALUES (1, '222222222222', 'CONSUMIDOR FINAL', 'COM');
INSERT INTO CLIENTES VALUES (2, '900345678', 'IPS SALUD', 'INS');
INSERT INTO PROVEEDORES VALUES (1, '890300123', 'LABORATORIO');

INSERT INTO FACTURAS_VENTA VALUES (1, 'FV-1', '2024-01-05', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (1, 1, 1, 2, 100.10);
INSERT INTO FACTURAS_VENTA_DET VALUES (2, 1, 2, 1, 50.00);
INSERT INTO FACTURAS_VENTA VALUES (2, 'FV-2', '2024-01-20', 2, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (3, 2, 1, 3, 95.00);
INSERT INTO FACTURAS_VENTA_DET VALUES (4, 2, 3, 1, 10.00);
INSERT INTO FACTURAS_VENTA VALUES (3, 'FV-3', '2024-01-25', 1, 2, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (5, 3, 1, 10, 90.00);
INSERT INTO FACTURAS_VENTA VALUES (8, 'FV-8', '2024-01-31', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (6, 8, 1, 1, 95.00);
INSERT INTO FACTURAS_VENTA VALUES (4, 'FV-4', '2024-02-01', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (7, 4, 1, 1.5, 120.55);
INSERT INTO FACTURAS_VENTA VALUES (5, 'FV-5', '2024-02-03', 1, 1, 'S');
INSERT INTO FACTURAS_VENTA_DET VALUES (8, 5, 1, 100, 1.00);
INSERT INTO FACTURAS_VENTA VALUES (6, 'FV-6', '2024-04-01', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (9, 6, 1, 1, 1.00);
INSERT INTO FACTURAS_VENTA VALUES (7, 'FV-7', '2023-01-10', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (10, 7, 1, 1, 1.00);

INSERT INTO FACTURAS_COMPRA VALUES (1, 'A-100', '2024-03-02', 1, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (1, 1, 1, 50, 60.00);
INSERT INTO FACTURAS_COMPRA_DET VALUES (2, 1, 2, 10, 30.25);
INSERT INTO FACTURAS_COMPRA VALUES (2, 'B-7', '2024-03-15', 2, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (3, 2, 1, 20, 58.50);
INSERT INTO FACTURAS_COMPRA VALUES (3, 'A-101', '2024-03-20', 1, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (4, 3, 1, 30, 62.00);
INSERT INTO FACTURAS_COMPRA VALUES (4, 'A-102', '2024-03-21', 1, 1, 'S');
INSERT INTO FACTURAS_COMPRA_DET VALUES (5, 4, 1, 30, 1.00);
INSERT INTO FACTURAS_COMPRA VALUES (5, 'A-050', '2024-02-29', 1, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (6, 5, 1, 5, 61.00);
)sql";

// A call to a report procedure and the complete result it must give, in order, as render() writes
// it.
struct ProcedureCase {
    const char* name;
    FileKind kind;
    // The arguments are the year as text, the first and last month, and the branch, where 0 takes
    // in all branches.
    const char* sql;
    std::vector<std::string> rows;
};

class ReportProcedureTest : public CompanyTest,
                            public ::testing::WithParamInterface<ProcedureCase> {
protected:
    // Loads the same invoices for each case, so the cases differ only in the period and branch
    // they ask for.
    void SetUp() override
    {
        makeCompany("01", invoices);
        connectTo("01");
    }
};

// Rows are grouped by month and CUM, and for sales by channel too. After these come the lowest and
// highest price, the total, the quantity and the invoices where those two prices occur. ITEM
// numbers the rows of the result from 1.
TEST_P(ReportProcedureTest, ComputesPricesPerMonthAndCum)
{
    auto rows = fdm.abrir_reporte(GetParam().kind, GetParam().sql);
    EXPECT_EQ(readAll(*rows, GetParam().kind), GetParam().rows);
}

// The first sales row joins FV-1, FV-2 and FV-8: 2 x 100.10 + 3 x 95.00 + 1 x 95.00 = 580.20 for 6
// units, giving 58020 and 600. FV-2 and FV-8 tie for the lowest price and FV-2 is named. February
// is 1.5 x 120.55 = 180.825, rounded to 18083. Invoices marked 'S' and the product without a CUM
// are left out. Reversed months give no rows, not an error. March purchases sum 50 x 60.00 + 20 x
// 58.50 + 30 x 62.00 = 6030.00.
INSTANTIATE_TEST_SUITE_P(
    Periods, ReportProcedureTest,
    ::testing::Values(
        ProcedureCase{"sales_first_quarter", FileKind::Sales,
                      "SELECT * FROM REP_PRECIOS_SISMED('2024',1,3,0)",
                      {"1|01|COM|19903475-1|SI|9500|10010|58020|600|FV-2|FV-1",
                       "2|01|INS|19903475-1|SI|9000|9000|90000|1000|FV-3|FV-3",
                       "3|01|COM|20001763-4|NO|5000|5000|5000|100|FV-1|FV-1",
                       "4|02|COM|19903475-1|SI|12055|12055|18083|150|FV-4|FV-4"}},
        ProcedureCase{"sales_one_branch", FileKind::Sales,
                      "SELECT * FROM REP_PRECIOS_SISMED('2024',1,3,2)",
                      {"1|01|COM|19903475-1|SI|9500|9500|28500|300|FV-2|FV-2"}},
        ProcedureCase{"sales_one_month", FileKind::Sales,
                      "SELECT * FROM REP_PRECIOS_SISMED('2024',2,2,0)",
                      {"1|02|COM|19903475-1|SI|12055|12055|18083|150|FV-4|FV-4"}},
        ProcedureCase{"sales_months_reversed", FileKind::Sales,
                      "SELECT * FROM REP_PRECIOS_SISMED('2024',3,1,0)",
                      {}},
        ProcedureCase{"sales_other_year", FileKind::Sales,
                      "SELECT * FROM REP_PRECIOS_SISMED('2023',1,12,0)",
                      {"1|01|COM|19903475-1|SI|100|100|100|100|FV-7|FV-7"}},
        ProcedureCase{"purchases_march", FileKind::Purchases,
                      "SELECT * FROM REP_COMPRAS_SISMED('2024',3,3,0)",
                      {"1|03|19903475-1|5850|6200|603000|10000|B-7|A-101",
                       "2|03|20001763-4|3025|3025|30250|1000|A-100|A-100"}},
        ProcedureCase{"purchases_branch", FileKind::Purchases,
                      "SELECT * FROM REP_COMPRAS_SISMED('2024',1,3,1)",
                      {"1|02|19903475-1|6100|6100|30500|500|A-050|A-050",
                       "2|03|19903475-1|6000|6200|486000|8000|A-100|A-101",
                       "3|03|20001763-4|3025|3025|30250|1000|A-100|A-100"}},
        ProcedureCase{"purchases_none", FileKind::Purchases,
                      "SELECT * FROM REP_COMPRAS_SISMED('2025',1,12,0)",
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompanyTest, DemoDataGivesReportsForBothYears)
{
    // Builds the file at the path connectTo("01") will open, with the demo data in place of a
    // script written for the test.
    const auto path = std::filesystem::path(companyDatabasePath(dir.path().string(), "01"));
    sismed::test::buildDatabase(path, {}, {.demoData = true});
    connectTo("01");
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
    for (const char* year : {"2024", "2025"}) {
        for (FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
            const std::string procedure =
                kind == FileKind::Sales ? "REP_PRECIOS_SISMED" : "REP_COMPRAS_SISMED";
            auto rows = fdm.abrir_reporte(kind, "SELECT * FROM " + procedure + "('" + year +
                                                 "',1,12,0)");
            std::vector<Field> row(columns(kind).size());
            // Restarts for each report, because ITEM must run 1, 2, 3 without gaps within one
            // result.
            std::int64_t item = 0;
            while (rows->next(row)) {
                ++item;
                EXPECT_EQ(row[0].integer, item);
                EXPECT_FALSE(row[amountColumn(kind)].null);
            }
            // Also keeps the checks in the loop from passing on an empty result, where they would
            // not run at all.
            EXPECT_GT(item, 100) << procedure << " " << year;
        }
    }
}

} // namespace
} // namespace sismed::data::testing
