// The export run's query text and the checks it makes before any file or
// query is touched.
#include <gtest/gtest.h>

#include "report/export_run.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using test::errorText;

// The file kind picks the procedure, and the year goes in as a quoted SQL literal with each quote
// doubled, so 20'18 becomes '20''18'. Months and branch id go in as bare numbers. Nothing is
// checked here: months 5 to 2 pass straight through, since order and ranges are the run's business
// before it builds a query.
TEST(ReportQuery, Texts)
{
    struct Case {
        FileKind kind;
        const char* year;
        int start;
        int end;
        const char* branch;
        const char* expected;
    };
    // In the row whose year is two quotes, the doubling makes four and the enclosing pair makes
    // six. The row with a parenthesis and a semicolon shows that such characters stay inside the
    // literal once the quote before them is doubled.
    const Case cases[] = {
        {FileKind::Sales, "2018", 1, 3, "0", "SELECT * FROM REP_PRECIOS_SISMED('2018',1,3,0)"},
        {FileKind::Purchases, "2018", 1, 3, "0", "SELECT * FROM REP_COMPRAS_SISMED('2018',1,3,0)"},
        {FileKind::Sales, "2019", 5, 2, "17", "SELECT * FROM REP_PRECIOS_SISMED('2019',5,2,17)"},
        {FileKind::Purchases, "2020", 10, 12, "3",
         "SELECT * FROM REP_COMPRAS_SISMED('2020',10,12,3)"},
        {FileKind::Sales, "20'18", 1, 3, "0", "SELECT * FROM REP_PRECIOS_SISMED('20''18',1,3,0)"},
        {FileKind::Sales, "''", 1, 3, "0", "SELECT * FROM REP_PRECIOS_SISMED('''''',1,3,0)"},
        {FileKind::Purchases, "x');DROP", 1, 3, "0",
         "SELECT * FROM REP_COMPRAS_SISMED('x'');DROP',1,3,0)"},
        {FileKind::Sales, "", 12, 12, "0", "SELECT * FROM REP_PRECIOS_SISMED('',12,12,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CheckedPeriod period;
        period.yearText = c.year;
        period.startMonth = c.start;
        period.endMonth = c.end;
        EXPECT_EQ(reportQuery(c.kind, period, Branch{c.branch}), c.expected);
    }
}

// The program around the run, for runs that must stop before any query.
class NoQueryEnvironment : public ExportEnvironment {
public:
    // Counting the calls lets a test tell how far the run got: the directory is asked for only
    // after the NIT, period and branch have passed.
    std::string outputDir() override
    {
        ++installDirCalls;
        return dir;
    }
    // No value and an empty text differ: without a value the run ends quietly, while "" is refused
    // as an invalid NIT.
    std::optional<std::string> companyNit() override { return nit; }
    // ADD_FAILURE marks the test as failed by itself, so the failure counts even if the exception
    // is caught further up. The throw then ends the call without a row source having to be made.
    std::unique_ptr<RowSource> openReport(FileKind, const std::string& sql) override
    {
        ADD_FAILURE() << "the run reached the query " << sql;
        throw Error(ErrorKind::Internal, "no query expected");
    }

    // Empty stands for an unknown installation directory, which the run reports as an error. Tests
    // use that as a stopping point just short of the query.
    std::string dir;
    std::optional<std::string> nit = "800123456";
    int installDirCalls = 0;
};

// Every test starts from a request that passes the checks, January to March 2018 for all branches,
// and then spoils what it is about. Left unspoiled, the run would reach openReport and fail the
// test.
class ExportChecks : public ::testing::Test {
protected:
    ExportChecks()
    {
        // The scratch folder serves as the installation directory, so a file written too early
        // would show up in tmp.entries().
        env.dir = tmp.path();
        request.period.yearText = "2018";
        request.period.startMonth = 1;
        request.period.endMonth = 3;
    }
    std::string run() { return errorText([&] { runExport(env, request); }); }

    test::ScratchDir tmp;
    NoQueryEnvironment env;
    ExportRequest request;
};

// A missing NIT is an outcome and not an error: runExport returns normally, with completed false
// and no files. The start month is emptied as well to show that this exit comes before the period
// checks, which would otherwise throw.
TEST_F(ExportChecks, MissingNitEndsTheRunQuietly)
{
    env.nit.reset();
    request.period.startMonth.reset(); // not even looked at
    const ExportOutcome outcome = runExport(env, request);
    EXPECT_FALSE(outcome.completed);
    EXPECT_TRUE(outcome.files.empty());
    // No call means the run stopped before it asked for the installation directory.
    EXPECT_EQ(env.installDirCalls, 0);
    EXPECT_TRUE(tmp.entries().empty());
}

// Each row spoils a valid request and names the one message expected. Rows with two faults fix the
// order of the checks, so moving a check in runExport can change which message the operator sees.
TEST_F(ExportChecks, PeriodNitAndBranchCheckedFirst)
{
    struct Case {
        const char* label;
        // Both objects are passed because the faults lie in either: period and branch in the
        // request, NIT and directory in the environment.
        std::function<void(ExportRequest&, NoQueryEnvironment&)> change;
        std::string expected;
    };
    // "+2018" and "00002018" are valid integers but have a message of their own, as the year's
    // text goes as typed into the query and the file name. A year too large for an int, such as
    // 99999999999, is reported as outside the calendar, not as a bad integer.
    const Case cases[] = {
        {"start month empty", [](ExportRequest& r, auto&) { r.period.startMonth.reset(); },
         "El mes inicial está vacío."},
        {"end month empty", [](ExportRequest& r, auto&) { r.period.endMonth.reset(); },
         "El mes final está vacío."},
        {"both months empty",
         [](ExportRequest& r, auto&) {
             r.period.startMonth.reset();
             r.period.endMonth.reset();
         },
         "El mes inicial está vacío."},
        {"end month empty before a bad year",
         [](ExportRequest& r, auto&) {
             // Both months must be present before the year's text is read, so the empty month is
             // reported and not "abc".
             r.period.endMonth.reset();
             r.period.yearText = "abc";
         },
         "El mes final está vacío."},
        {"year with letters", [](ExportRequest& r, auto&) { r.period.yearText = "20a8"; },
         "'20a8' is not a valid integer value"},
        {"year empty", [](ExportRequest& r, auto&) { r.period.yearText = ""; },
         "'' is not a valid integer value"},
        {"year with blank", [](ExportRequest& r, auto&) { r.period.yearText = " 2018"; },
         "' 2018' is not a valid integer value"},
        {"year with sign", [](ExportRequest& r, auto&) { r.period.yearText = "+2018"; },
         "El año '+2018' lleva signo o ceros a la izquierda"},
        {"year with leading zeros", [](ExportRequest& r, auto&) { r.period.yearText = "00002018"; },
         "El año '00002018' lleva signo o ceros a la izquierda"},
        {"negative year", [](ExportRequest& r, auto&) { r.period.yearText = "-1"; },
         "Invalid argument to date encode"},
        {"year with quote", [](ExportRequest& r, auto&) { r.period.yearText = "20'18"; },
         "'20'18' is not a valid integer value"},
        {"year beyond int", [](ExportRequest& r, auto&) { r.period.yearText = "99999999999"; },
         "Invalid argument to date encode"},
        {"year zero", [](ExportRequest& r, auto&) { r.period.yearText = "0"; },
         "Invalid argument to date encode"},
        {"year 10000", [](ExportRequest& r, auto&) { r.period.yearText = "10000"; },
         "Invalid argument to date encode"},
        {"start month 0", [](ExportRequest& r, auto&) { r.period.startMonth = 0; },
         "El mes inicial debe estar entre 1 y 12."},
        {"start month 13", [](ExportRequest& r, auto&) { r.period.startMonth = 13; },
         "El mes inicial debe estar entre 1 y 12."},
        {"end month 13", [](ExportRequest& r, auto&) { r.period.endMonth = 13; },
         "El mes final debe estar entre 1 y 12."},
        {"end month before the start month",
         [](ExportRequest& r, auto&) {
             // Each month is within 1 to 12, so only the comparison 2 < 5 can refuse this pair.
             r.period.startMonth = 5;
             r.period.endMonth = 2;
         },
         "El mes final (2) es anterior al mes inicial (5). Elija un mes final igual o posterior "
         "al inicial; no se generó ningún archivo."},
        {"end month before the start month, out of range first",
         [](ExportRequest& r, auto&) {
             // 13 to 2 is also in the wrong order, but the range check comes first and gives the
             // message.
             r.period.startMonth = 13;
             r.period.endMonth = 2;
         },
         "El mes inicial debe estar entre 1 y 12."},
        {"NIT empty", [](auto&, NoQueryEnvironment& e) { e.nit = ""; },
         "El NIT de la compañía no es válido: ''. Debe tener de 1 a 15 dígitos."},
        {"NIT with letter", [](auto&, NoQueryEnvironment& e) { e.nit = "80012345X"; },
         "El NIT de la compañía no es válido: '80012345X'. Debe tener de 1 a 15 dígitos."},
        {"NIT with check digit", [](auto&, NoQueryEnvironment& e) { e.nit = "800123456-5"; },
         "El NIT de la compañía no es válido: '800123456-5'. Debe tener de 1 a 15 dígitos."},
        {"NIT of 16 digits", [](auto&, NoQueryEnvironment& e) { e.nit = "1234567890123456"; },
         "El NIT de la compañía no es válido: '1234567890123456'. Debe tener de 1 a 15 dígitos."},
        {"branch id empty", [](ExportRequest& r, auto&) { r.branch.id = ""; },
         "El identificador de la sucursal no es válido: ''."},
        {"branch id with SQL", [](ExportRequest& r, auto&) { r.branch.id = "1) UNION SELECT"; },
         "El identificador de la sucursal no es válido: '1) UNION SELECT'."},
        {"branch id with blank", [](ExportRequest& r, auto&) { r.branch.id = "1 "; },
         "El identificador de la sucursal no es válido: '1 '."},
        {"branch name with separator",
         [](ExportRequest& r, auto&) {
             // The id must be other than "0" here, because the name is checked only when a single
             // branch is chosen.
             r.branch.id = "4";
             r.branch.name = "NORTE/SUR";
         },
         "El nombre de la sucursal no puede formar parte del nombre de un archivo: NORTE/SUR"},
        {"branch name with comma",
         [](ExportRequest& r, auto&) {
             // A comma is allowed in a file name, but the purchases header is a comma-separated
             // record holding the branch name, so this one would add a field and shift those after
             // it.
             r.branch.id = "4";
             r.branch.name = "NORTE, CALI";
         },
         "El nombre de la sucursal contiene una coma y dañaría el encabezado del archivo de "
         "precios de compra: NORTE, CALI"},
        {"installation directory unknown", [](auto&, NoQueryEnvironment& e) { e.dir = ""; },
         "No se conoce el directorio de instalación; no se generó el archivo de precios de "
         "venta."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new environment for each row undoes the previous row's change to the NIT or the
        // directory; without it one fault would mask the next.
        NoQueryEnvironment fresh;
        fresh.dir = tmp.path();
        env = fresh;
        // The values are in member order: year text, start month and end month, then branch id and
        // name.
        request = ExportRequest{{"2018", 1, 3}, {"0", ""}};
        c.change(request, env);
        EXPECT_EQ(run(), c.expected);
        EXPECT_TRUE(tmp.entries().empty());
    }
}

TEST_F(ExportChecks, BranchNameIgnoredForAllBranches)
{
    // With all branches the name is not used, so an odd one stops nothing:
    // the run goes on to the installation directory.
    env.dir = "";
    // The name breaks both rules at once, the separator and the comma, so passing shows that
    // neither is applied.
    request.branch.name = "NORTE/SUR, CALI";
    EXPECT_EQ(run(), "No se conoce el directorio de instalación; no se generó el archivo de "
                     "precios de venta.");
    // The run stops at the sales file, the first of the two, so the directory is asked for just
    // once.
    EXPECT_EQ(env.installDirCalls, 1);
}

// The id check takes a minus sign, though it refuses "1 " and "". The message about the unknown
// directory is the proof, since it comes after the branch checks.
TEST_F(ExportChecks, NegativeBranchIdIsAnInteger)
{
    env.dir = "";
    request.branch.id = "-2";
    request.branch.name = "PRUEBAS";
    EXPECT_EQ(run(), "No se conoce el directorio de instalación; no se generó el archivo de "
                     "precios de venta.");
}

} // namespace
} // namespace sismed
