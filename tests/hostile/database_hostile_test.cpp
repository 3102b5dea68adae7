// Hostile input that reaches the company database layer, against real
// databases built from db/schema.sql: company codes that would open a
// database outside the server folder's "datos" tree, and year texts
// carrying SQL sent through the report query to the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "company_database.h"
#include "data/data_module.h"
#include "hostile_support.h"
#include "report/export_run.h"
#include "report/report_file.h"
#include "report/text.h"
#include "test_support.h"

namespace sismed::hostile {
namespace {

using sismed::test::writeReportFile;

using namespace std::string_literals;

const char* const kCompany = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
)sql";

// A company somewhere else on the disk, with a NIT of its own.
const char* const kStranger = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '999999999');
)sql";

class NoDialogs : public data::MessageSink {
public:
    void errorDialog(const std::string& text) override
    {
        ADD_FAILURE() << "unexpected dialog: " << text;
    }
};

class HostileDatabase : public ::testing::Test {
protected:
    std::string server() const { return (dir.path() / "srv").string(); }

    void connect(const std::string& company)
    {
        data::connectCompany(fdm, {server(), company, "SYSDBA", "masterkey"});
    }

    // Declared first: removed after the data module has let go of its files.
    sismed::test::TempDir dir;
    NoDialogs sink;
    data::Tfdm fdm{sink};
};

// The connect step puts the company code between "<server>/datos/" and
// "/varquel.fdb". A code that is a path of its own must not reach a
// database outside that tree, even when one is there to be opened.
TEST_F(HostileDatabase, CompanyCodeThatLeavesTheDatosTreeIsRefused)
{
    sismed::test::buildDatabase(dir.path() / "srv" / "x" / "varquel.fdb", kStranger);
    sismed::test::buildDatabase(dir.path() / "varquel.fdb", kStranger);
    const std::string codes[] = {
        "../x", "..", ".", "../..", "01/../../x", "..\\x", "/x", "C:x", "x/", "\\", "0\0/../x"s,
    };
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        // A NUL in the code shows escaped: the message stays whole.
        const std::string printed = code.find('\0') == std::string::npos ? code : "0\\x00/../x";
        EXPECT_EQ(errorText([&] { connect(code); }),
                  "El c\xc3\xb3" "digo de compa\xc3\xb1\xc3\xad" "a no es v\xc3\xa1lido: '" +
                        printed + "'. No puede contener \"/\", \"\\\", \":\" ni ser \".\" ni empezar por \"..\".");
        EXPECT_FALSE(fdm.Varquel.connected());
    }
}

// The engine expands a path part that starts with two dots as if it were
// ".." followed by the rest: "<server>/datos/..x/varquel.fdb" opens
// "<server>/x/varquel.fdb", and "...x" opens "<server>/.x/varquel.fdb". A
// company code like "..x" holds no separator, yet would leave the "datos"
// tree: it is refused like the other paths.
TEST_F(HostileDatabase, CompanyCodeStartingWithTwoDotsDoesNotLeaveTheDatosTree)
{
    sismed::test::buildDatabase(dir.path() / "srv" / "x" / "varquel.fdb", kStranger);
    sismed::test::buildDatabase(dir.path() / "srv" / ".x" / "varquel.fdb", kStranger);
    for (const std::string code : {"..x", "...x"}) {
        SCOPED_TRACE(code);
        const std::string error = errorText([&] { connect(code); });
        EXPECT_NE(error, "<no error>");
        if (fdm.Varquel.connected()) {
            EXPECT_NE(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "999999999");
        }
        fdm.Varquel.disconnect();
    }
}

// Codes with dots that the engine leaves alone stay inside the tree.
TEST_F(HostileDatabase, CompanyCodesWithDotsInsideStayInTheDatosTree)
{
    for (const std::string code : {"x..", "a..b", ".x", "01.fdb"}) {
        SCOPED_TRACE(code);
        sismed::test::buildDatabase(dir.path() / "srv" / "datos" / code / "varquel.fdb", kCompany);
        connect(code);
        EXPECT_EQ(fdm.Varquel.params().value("Database"),
                  server() + "/datos/" + code + "/varquel.fdb");
        EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
    }

    const std::string missing = server() + "/datos/01 OR 1=1/varquel.fdb";
    EXPECT_EQ(errorText([&] { connect("01 OR 1=1"); }),
              "I/O error during \"open\" operation for file \"" + missing +
                  "\"\nError while trying to open file\nNo such file or directory");
    EXPECT_FALSE(fdm.Varquel.connected());
}

// Year texts carrying SQL, sent the way the export builds its queries: the
// engine receives each as the procedure's year argument, text and all, and
// fails to read it as a date (the error names the result set first);
// nothing in the database changes.
TEST_F(HostileDatabase, YearCarryingSqlReachesTheProcedureAsPlainText)
{
    sismed::test::buildDatabase(dir.path() / "srv" / "datos" / "01" / "varquel.fdb", kCompany);
    connect("01");

    // Runs the query as the export does, reading every row.
    const auto run = [&](FileKind kind, const std::string& year) {
        return errorText([&] {
            auto rows = fdm.abrir_reporte(kind, reportQuery(kind, {0, year, 1, 3}, {"0"}));
            std::vector<Field> row(columns(kind).size());
            while (rows->next(row)) {
            }
        });
    };
    struct Case {
        std::string year;
        std::string expected;
    };
    const std::string truncation =
        "arithmetic exception, numeric overflow, or string truncation\n"
        "string right truncation\n"
        "expected length 10, actual ";
    const Case cases[] = {
        {"2018'),0,0,0) --", truncation + "16"},
        {"x'); DELETE FROM CONFIGURACION; --", truncation + "34"},
        {"1'||'", "conversion error from string \"1'||'-1-01\"\nAt procedure '%s' line: %d, col: 3"},
        {"2018' --", "conversion error from string \"2018' ---1-01\"\nAt procedure '%s' line: %d, col: 3"},
    };
    // Where each procedure turns the year into a date.
    const auto at = [](std::string text, const char* procedure, int line) {
        if (const std::size_t p = text.find("%s"); p != std::string::npos)
            text.replace(p, 2, procedure);
        if (const std::size_t p = text.find("%d"); p != std::string::npos)
            text.replace(p, 2, std::to_string(line));
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(run(FileKind::Sales, c.year),
                  "CRepprecios: " + at(c.expected, "REP_PRECIOS_SISMED", 35));
        EXPECT_EQ(run(FileKind::Purchases, c.year),
                  "CRepProv: " + at(c.expected, "REP_COMPRAS_SISMED", 31));
    }

    // The configuration is still there, row for row.
    fdm.cargue_configuracion();
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
    fdm.cerrar_compania();
    const std::string counts = sismed::test::runIsql(
        dir.path() / "srv" / "datos" / "01" / "varquel.fdb",
        "SELECT 'configuracion=' || COUNT(*) FROM CONFIGURACION;\n"
        "SELECT 'sucursales=' || COUNT(*) FROM SUCURSALES;\n");
    EXPECT_NE(counts.find("configuracion=1 "), std::string::npos) << counts;
    EXPECT_NE(counts.find("sucursales=1 "), std::string::npos) << counts;
}

// A procedure's exception text is database text too: its control
// characters reach the error's text escaped, so that it can neither forge
// a line of a log nor send commands to a terminal; and its accents reach it
// in UTF-8, as every text the operator reads (the engine sends the text of
// a WIN1252 database to a connection without a character set in the
// database's bytes).
TEST_F(HostileDatabase, ExceptionTextIsShownEscapedAndInUtf8)
{
    struct Case {
        const char* label;
        const char* charset;
        std::string message; // SQL expression of the exception's text
        std::string shown;   // as the error shows it
    };
    const Case cases[] = {
        {"controls", "NONE",
         "'x' || ASCII_CHAR(27) || '[2J' || ASCII_CHAR(13) || ASCII_CHAR(10) ||\n"
         "  '/srv/MED113MVEN.txt' || ASCII_CHAR(9) || '9'",
         "x\\x1B[2J\\r\\n/srv/MED113MVEN.txt\\t9"},
        {"accents", "WIN1252", "'Sucursal BOGOT\xC1 cerrada en MEDELL\xCDN'",
         "Sucursal BOGOTÁ cerrada en MEDELLÍN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sismed::test::BuildOptions options;
        options.charset = c.charset;
        const std::filesystem::path company = dir.path() / "srv" / "datos" / "01" / "varquel.fdb";
        fdm.cerrar_compania();
        std::filesystem::remove(company);
        sismed::test::buildDatabase(
            company,
            std::string(kCompany) +
                "CREATE EXCEPTION E_SISMED 'sin datos';\n" +
                sismed::test::reportProcedureSql(sismed::test::ReportProcedure::Sales,
                                                 "EXCEPTION E_SISMED " + c.message + "; SUSPEND;"),
            options);
        connect("01");
        const std::string error = errorText([&] {
            auto rows =
                fdm.abrir_reporte(FileKind::Sales, reportQuery(FileKind::Sales, {0, "2018", 1, 3}, {"0"}));
            std::vector<Field> row(columns(FileKind::Sales).size());
            while (rows->next(row)) {
            }
        });
        EXPECT_EQ(error.substr(0, error.find("\nAt procedure")),
                  "CRepprecios: exception 1\nE_SISMED\n" + c.shown);
        for (const char ch : error)
            EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
    }
}

// Text values holding characters that would shift a record or break a log
// line, from databases in the character sets that ERP databases use. The
// same byte can be a control in one set and a letter in another: 0x85 is
// "…" in Windows-1252 (and in NONE, read as Windows-1252) but the C1
// control NEL in ISO 8859-1.
struct ControlCase {
    const char* name;
    const char* charset;
    std::string value; // SQL expression of the CUM value (literals in `charset`)
    std::string code;  // the refused character; "" when the value is written
    std::string shown; // the value as the error shows it, or its bytes in the file
};

class ControlCharacters : public HostileDatabase,
                          public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCharacters, AreRefusedWhereTheCharacterSetMakesThemControls)
{
    const ControlCase& c = GetParam();
    sismed::test::BuildOptions options;
    options.charset = c.charset;
    sismed::test::buildDatabase(dir.path() / "srv" / "datos" / "01" / "varquel.fdb",
                                std::string(kCompany) +
                                    "CREATE TABLE VALORES (N INTEGER, CUM VARCHAR(18));\n"
                                    "COMMIT;\n"
                                    "INSERT INTO VALORES VALUES (1, '19901234-01');\n"
                                    "INSERT INTO VALORES VALUES (2, " + c.value + ");\n",
                                options);
    connect("01");
    const std::string out = (dir.path() / "out").string();
    std::filesystem::create_directories(out);
    const std::string name = "MED114MCOM20180331NI000800123456.txt";
    writeFile(out + "/" + name, "previous");

    const std::string error = errorText([&] {
        auto rows = fdm.abrir_reporte(
            FileKind::Purchases,
            "SELECT CAST(1 AS INTEGER) AS ITEM, CAST('01' AS CHAR(2) CHARACTER SET NONE) AS MES, CUM, "
            "CAST(1 AS NUMERIC(15,2)) AS PRMIN, CAST(2 AS NUMERIC(15,2)) AS PRMAX, "
            "CAST(3 AS NUMERIC(15,2)) AS COMPRAS, CAST(4 AS NUMERIC(15,2)) AS CANTIDAD, "
            "CAST('F1' AS VARCHAR(12)) AS FACMIN, CAST('F2' AS VARCHAR(12)) AS FACMAX "
            "FROM VALORES ORDER BY N");
        writeReportFile(FileKind::Purchases, standardParams(out), *rows);
    });
    if (!c.code.empty()) {
        EXPECT_EQ(error, "El valor de la columna CUM en la fila 2 contiene el car\xc3\xa1" "cter de "
                         "control " + c.code + " y da\xc3\xb1" "ar\xc3\xad" "a el archivo " + out +
                             "/" + name + ": " + c.shown);
        EXPECT_EQ(readFile(out + "/" + name), "previous");
    } else {
        EXPECT_EQ(error, "<no error>");
        EXPECT_EQ(readFile(out + "/" + name), "1,2,NI,800123456,5,,2018,01,03,2,6\r\n"
                                              "2,1,01,19901234-01,1,2,3,4,F1,F2\r\n"
                                              "2,1,01," + c.shown + ",1,2,3,4,F1,F2");
    }
    EXPECT_EQ(entries(out), std::set<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, ControlCharacters,
    ::testing::Values(
        ControlCase{"Utf8Nul", "UTF8", "'A' || ASCII_CHAR(0) || 'B'", "U+0000", "A\\x00B"},
        ControlCase{"Utf8Tab", "UTF8", "'A' || ASCII_CHAR(9) || 'B'", "U+0009", "A\\tB"},
        ControlCase{"Utf8VerticalTab", "UTF8", "'A' || ASCII_CHAR(11)", "U+000B", "A\\x0B"},
        ControlCase{"Utf8FormFeed", "UTF8", "ASCII_CHAR(12) || 'B'", "U+000C", "\\x0CB"},
        ControlCase{"Utf8Substitute", "UTF8", "'A' || ASCII_CHAR(26)", "U+001A", "A\\x1A"},
        ControlCase{"Utf8Escape", "UTF8", "ASCII_CHAR(27) || '[2J'", "U+001B", "\\x1B[2J"},
        ControlCase{"Utf8Delete", "UTF8", "'A' || ASCII_CHAR(127)", "U+007F", "A\\x7F"},
        ControlCase{"Utf8NextLine", "UTF8", "'A\xc2\x85" "B'", "U+0085", "A\\u0085B"},
        ControlCase{"Utf8LineSeparator", "UTF8", "'A\xe2\x80\xa8" "B'", "U+2028", "A\\u2028B"},
        ControlCase{"Utf8ParagraphSeparator", "UTF8", "'\xe2\x80\xa9'", "U+2029", "\\u2029"},
        ControlCase{"Utf8Accents", "UTF8", "'BOGOT\xc3\x81 \xc3\x91'", "", "BOGOT\xc3\x81 \xc3\x91"},
        ControlCase{"Win1252Ellipsis", "WIN1252", "'A\x85'", "", "A\x85"},
        ControlCase{"Win1252Escape", "WIN1252", "ASCII_CHAR(27) || 'B'", "U+001B", "\\x1BB"},
        ControlCase{"NoneEllipsis", "NONE", "'A\x85'", "", "A\x85"},
        ControlCase{"Latin1NextLine", "ISO8859_1", "'A\x85'", "U+0085", "A\\u0085"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::hostile
