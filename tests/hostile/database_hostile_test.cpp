// Hostile input that reaches the company database layer, against real
// databases built from db/schema.sql: company codes that would open a
// database outside the server folder's "datos" tree, and year texts
// carrying SQL sent through the report query to the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "hostile_support.h"
#include "report/export_run.h"
#include "test_support.h"

namespace sismed::hostile {
namespace {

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
        EXPECT_EQ(errorText([&] { connect(code); }),
                  shown("El c\xc3\xb3" "digo de compa\xc3\xb1\xc3\xad" "a no es v\xc3\xa1lido: '" +
                        code + "'. No puede contener \"/\", \"\\\", \":\" ni ser \".\" ni empezar por \"..\"."));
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
            auto rows = fdm.openReport(kind, reportQuery(kind, year, 1, 3, "0"));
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
    fdm.Varquel.disconnect();
    const std::string counts = sismed::test::runIsql(
        dir.path() / "srv" / "datos" / "01" / "varquel.fdb",
        "SELECT 'configuracion=' || COUNT(*) FROM CONFIGURACION;\n"
        "SELECT 'sucursales=' || COUNT(*) FROM SUCURSALES;\n");
    EXPECT_NE(counts.find("configuracion=1 "), std::string::npos) << counts;
    EXPECT_NE(counts.find("sucursales=1 "), std::string::npos) << counts;
}

} // namespace
} // namespace sismed::hostile
