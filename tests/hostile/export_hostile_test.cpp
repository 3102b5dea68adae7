// Hostile operator input to the export run: everything here is refused by
// the checks that run before any query reaches the database and before any
// file is written. The environment fails the test if a query is attempted.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hostile_support.h"
#include "report/export_run.h"
#include "report/text.h"
#include "test_support.h"

namespace sismed::hostile {
namespace {

using sismed::test::TempDir;
using namespace std::string_literals;

// Drives runExport with an environment that supplies a folder and a NIT but turns any attempt to
// open a report into a test failure. The fixture fills in a period of months 1 to 3 of 2018. Each
// of its tests then spoils the year, the branch or the NIT, compares the whole error text and
// checks that the folder is still empty. Passes of one loop share the request and the environment,
// so each pass overwrites the field under test. The closing test leaves the run aside and checks
// reportQuery alone, reading its SQL literal back with literalAfter.
class NoQueryEnvironment : public ExportEnvironment {
public:
    std::string outputDir() override { return dir; }
    std::optional<std::string> companyNit() override { return nit; }
    std::unique_ptr<RowSource> openReport(FileKind, const std::string& sql) override
    {
        ADD_FAILURE() << "the run reached the database with " << sql;
        // ADD_FAILURE only records the failure and lets execution go on, so the throw is what ends
        // the run. Its text also differs from the refusals the tests expect.
        throw Error(ErrorKind::Internal, "no query may run");
    }

    std::string dir;
    // Nine digits, within the 1 to 15 that the run demands, so the year and branch tests are not
    // stopped by the NIT. An empty string here is still a NIT that is present, unlike an empty
    // optional.
    std::optional<std::string> nit = "800123456";
};

class HostileExport : public ::testing::Test {
protected:
    HostileExport()
    {
        // The run's output folder is the temporary one, so a file written there by mistake shows
        // up in entries().
        env.dir = tmp.path().string();
        request.period.yearText = "2018";
        request.period.startMonth = 1;
        request.period.endMonth = 3;
    }
    // errorText gives "<no error>" when nothing is thrown, so a request accepted by mistake fails
    // the comparison instead of passing unnoticed.
    std::string run() { return errorText([&] { runExport(env, request); }); }

    TempDir tmp;
    NoQueryEnvironment env;
    ExportRequest request;
};

TEST_F(HostileExport, YearCarryingSqlIsRefused)
{
    struct Case {
        std::string year;
        std::string expected;
    };
    // Three refusals are told apart: text that is no integer, an integer written with a plus sign
    // or leading zeros, and an integer that is no year of a date. "-2018" and "99999999999" belong
    // to the last group, not to the first two. The s suffix on the NUL case keeps the characters
    // after the NUL; a plain literal would be cut to "2018".
    const Case cases[] = {
        {"2018'),0,0,0) --", "'2018'),0,0,0) --' is not a valid integer value"},
        {"2018',1,12,0) UNION SELECT * FROM CONFIGURACION --",
         "'2018',1,12,0) UNION SELECT * FROM CONFIGURACION --' is not a valid integer value"},
        {"2018' OR '1'='1", "'2018' OR '1'='1' is not a valid integer value"},
        {"2018;DELETE FROM CONFIGURACION", "'2018;DELETE FROM CONFIGURACION' is not a valid integer value"},
        {"2018\\'", "'2018\\'' is not a valid integer value"},
        {"'", "''' is not a valid integer value"},
        {"2018\0'--"s, "'2018\\x00'--' is not a valid integer value"},
        {" 2018", "' 2018' is not a valid integer value"},
        {"2018 ", "'2018 ' is not a valid integer value"},
        {"2018\n", "'2018\\n' is not a valid integer value"},
        {"+2018", "El año '+2018' lleva signo o ceros a la izquierda"},
        {"02018", "El año '02018' lleva signo o ceros a la izquierda"},
        {"-2018", "Invalid argument to date encode"},
        {"2018.0", "'2018.0' is not a valid integer value"},
        {"0x7E2", "'0x7E2' is not a valid integer value"},
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x91\xef\xbc\x98", // full-width digits
         "'\xef\xbc\x92\xef\xbc\x90\xef\xbc\x91\xef\xbc\x98' is not a valid integer value"},
        {"99999999999", "Invalid argument to date encode"},
        {"", "'' is not a valid integer value"},
        {"0", "Invalid argument to date encode"},
        {"10000", "Invalid argument to date encode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        request.period.yearText = c.year;
        EXPECT_EQ(run(), c.expected);
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}

TEST_F(HostileExport, BranchIdCarryingSqlIsRefused)
{
    // 2147483648 is one more than the largest signed 32-bit integer. Blanks, a plus sign,
    // hexadecimal and the empty text are refused too, so an id has to be plain digits within
    // range.
    for (const std::string id : {"0) --", "0,0)", "1;DELETE FROM CONFIGURACION", "1 OR 1=1",
                                 "0x1", " 1", "1 ", "+1", "", "2147483648",
                                 "99999999999999999999"}) {
        SCOPED_TRACE(id);
        request.branch.id = id;
        // A harmless name, so that the refusal can be put down to the id.
        request.branch.name = "CENTRO";
        EXPECT_EQ(run(), "El identificador de la sucursal no es v\xc3\xa1lido: '" + id + "'.");
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}

TEST_F(HostileExport, BranchNamesThatLeaveTheFileNameAreRefused)
{
    // The names with a NUL are built with an explicit length, since a plain literal would end at
    // the NUL. "|", "?" and "*" are refused although Linux file systems accept them in a name.
    const std::string names[] = {
        "/",     "\\",  "..", ".", "../../etc", "NORTE/SUR", "NORTE\\SUR", "C:NORTE",
        std::string("NOR\0TE", 6), std::string(1, '\0'), "NORTE\r\n", "A|B", "A?B", "A*B",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        request.branch.id = "4";
        request.branch.name = name;
        // The expected text passes through printable(), so this checks that the name is shown in
        // that form, not what the form is.
        EXPECT_EQ(run(), "El nombre de la sucursal no puede formar parte del nombre de un "
                         "archivo: " + printable(name));
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}

TEST_F(HostileExport, BranchNameWithCommaIsRefused)
{
    request.branch.id = "4";
    request.branch.name = "NORTE,SUR";
    // The comma would be allowed in a file name. It is the header of the purchase file, where
    // commas separate fields, that rules it out, and the run is refused before either file exists.
    EXPECT_EQ(run(), "El nombre de la sucursal contiene una coma y da\xc3\xb1"
                     "ar\xc3\xad" "a el encabezado del archivo de precios de compra: NORTE,SUR");
    EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST_F(HostileExport, NitThatIsNotOneToFifteenDigitsIsRefused)
{
    // The first value has 16 digits, one too many. The full-width 800 looks like digits but is
    // nine bytes of UTF-8, none of them an ASCII digit, and the last value has no digits at all.
    const std::string nits[] = {
        "1234567890123456",       "12345678901234567890", "-800123456", "+800123456",
        " 800123456",             "800123456 ",           "800.123.456", "800123456-5",
        "800123456' OR '1'='1",   "../800123456",         "800/123",     "8,00",
        std::string("800\0", 4), "\xef\xbc\x98\xef\xbc\x90\xef\xbc\x90", // full-width 800
        "",
    };
    for (const std::string& nit : nits) {
        SCOPED_TRACE(nit);
        env.nit = nit;
        EXPECT_EQ(run(), "El NIT de la compa\xc3\xb1\xc3\xad" "a no es v\xc3\xa1lido: '" +
                             printable(nit) + "'. Debe tener de 1 a 15 d\xc3\xadgitos.");
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
}

// The year text goes into the query as one SQL string literal: read back
// with SQL's quoting rules, the literal is the text itself, and the query
// goes on with exactly the months and the branch.
std::string literalAfter(const std::string& sql, const std::string& head, std::string& tail)
{
    EXPECT_EQ(sql.compare(0, head.size(), head), 0) << sql;
    std::size_t i = head.size();
    EXPECT_EQ(sql[i], '\'') << sql;
    std::string value;
    for (++i; i < sql.size(); ++i) {
        if (sql[i] == '\'') {
            // Two quotes in a row stand for one quote of the text; a single one closes the
            // literal. For 'x''',11 the loop takes x, then the pair as one quote, then stops at
            // the quote before the comma: the value is x' and the tail is ,11.
            if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                value += '\'';
                ++i;
                continue;
            }
            break;
        }
        value += sql[i];
    }
    // Without a closing quote the loop runs to the end of the text, and the marker returned as
    // tail cannot match the arguments the caller expects.
    tail = i < sql.size() ? sql.substr(i + 1) : std::string("<unterminated>");
    return value;
}

TEST(HostileQueryText, YearIsQuotedHarmlessly)
{
    // The leading 0 of the period does not appear in the query: the year goes in as text. The
    // final 0 comes from the branch id.
    EXPECT_EQ(reportQuery(FileKind::Sales, {0, "2018'),0,0,0) --", 1, 3}, {"0"}),
              "SELECT * FROM REP_PRECIOS_SISMED('2018''),0,0,0) --',1,3,0)");
    EXPECT_EQ(reportQuery(FileKind::Purchases, {0, "2018'),0,0,0) --", 1, 3}, {"0"}),
              "SELECT * FROM REP_COMPRAS_SISMED('2018''),0,0,0) --',1,3,0)");
    EXPECT_EQ(reportQuery(FileKind::Sales, {0, "x'); DELETE FROM CONFIGURACION; --", 2, 5}, {"7"}),
              "SELECT * FROM REP_PRECIOS_SISMED('x''); DELETE FROM CONFIGURACION; --',2,5,7)");

    // Texts made of quotes alone test the doubling: two quotes become four, six with the
    // delimiters. A backslash is an ordinary character in an SQL literal, so the quote after
    // "2018\" must still close it.
    const std::string years[] = {
        "2018'),0,0,0) --", "'", "''", "'''", "x'", "'x", "2018\\'", "2018\\", "\\'); --",
        "2018' OR '1'='1",  "\"2018\"", "2018/*", "*/'", std::string("2018\0'", 6), "",
    };
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        const std::string head = kind == FileKind::Sales ? "SELECT * FROM REP_PRECIOS_SISMED("
                                                         : "SELECT * FROM REP_COMPRAS_SISMED(";
        for (const std::string& year : years) {
            SCOPED_TRACE(year);
            std::string tail;
            // literalAfter also fills tail, so this line has to run before the check of the tail.
            // Months 11 and 12 and branch 3 all differ, so swapped arguments would show.
            EXPECT_EQ(literalAfter(reportQuery(kind, {0, year, 11, 12}, {"3"}), head, tail), year);
            EXPECT_EQ(tail, ",11,12,3)");
        }
    }
}

} // namespace
} // namespace sismed::hostile
