// sismed-export run as a program against company databases of the test's
// own (embedded engine): the files it writes, its lines on stdout, its
// messages on stderr and its exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "report/error.h"
#include "cli/options.h"
#include "export_fixture.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using cli::helpText;
using cli::versionText;

// Last line of stderr when the command line or the password is refused: those tests expect one
// message line, then this one, and exit code 2. A branch that is not found also exits with 2 but
// comes without it (UnknownBranch).
const std::string hint = "Pruebe 'sismed-export --help' para más información.\n";

// Names, stdout lines and contents are spelled out here as literals and constants, while many
// later tests take them from expectedFiles. With no --from, --to, --branch, --server or --out, the
// run covers months 1 to 3 and all branches, and finds its servers and its output folder through
// the installation.
TEST_F(ExportTest, WritesBothFilesIntoTheInstallationDirectory)
{
    makeCompany("01", companySql);
    const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--year", "2024"});

    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    const std::string purchases = install().string() + "/MED114MCOM20240331NI000800123456.txt";
    // A stdout line is the path, a tab, the number of rows, a tab and the total, sales before
    // purchases: 3 rows that add up to 1185.1, then 2 rows that add up to 7025.
    EXPECT_EQ(r.out, sales + "\t3\t1185.1\n" + purchases + "\t2\t7025\n");
    EXPECT_EQ(readBytes(sales), salesQ1);
    EXPECT_EQ(readBytes(purchases), purchasesQ1);
}

// A year below 1000 reaches the shipped procedures and the files with four
// digits: the procedures read a year of one or two digits as a day of 2001
// (or fail on it), and the name's date has eight digits.
TEST_F(ExportTest, YearsBelowAThousandAreTheYearsTheySay)
{
    // One sale in year 1, one in year 25 and two in 2001, all four dated in January or February.
    // FV3 and FV4 are the decoys: a run for year 1 or 25 that slipped into 2001 would count them,
    // or find no sale of its own.
    makeCompany("01", R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO CANALES VALUES ('COM', 'COMERCIAL');
INSERT INTO PRODUCTOS VALUES (1, 'MED001', 'ACETAMINOFEN', '19903475-1', 'SI', 'TABLETA', 85.00, 'S');
INSERT INTO CLIENTES VALUES (1, '900', 'CLIENTE', 'COM');
INSERT INTO FACTURAS_VENTA VALUES (1, 'FV1', '0001-02-10', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (1, 1, 1, 1, 10);
INSERT INTO FACTURAS_VENTA VALUES (2, 'FV2', '0025-02-10', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (2, 2, 1, 2, 20);
INSERT INTO FACTURAS_VENTA VALUES (3, 'FV3', '2001-02-10', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (3, 3, 1, 3, 30);
INSERT INTO FACTURAS_VENTA VALUES (4, 'FV4', '2001-01-02', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (4, 4, 1, 4, 40);
)sql");
    // The year as typed, the four digits expected in the name and the header, and the invoice to
    // look for. The invoice is null for 2001, which has two sales and is checked by its count
    // instead.
    const struct {
        const char* year;
        const char* digits;
        const char* invoice; // the one sale of that year
    } cases[] = {{"1", "0001", "FV1"}, {"25", "0025", "FV2"}, {"2001", "2001", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--year", c.year,
                                 "--from", "1", "--to", "3"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string sales =
            install().string() + "/MED113MVEN" + c.digits + "0331NI000800123456.txt";
        const std::string bytes = readBytes(sales);
        const std::string header = "1,1,NI,800123456,5,";
        // The fixed start of the sales header, up to the field before the record count. For year
        // 25 the whole beginning must be 1,1,NI,800123456,5,1,,,,0025,1,3,1, with one record, the
        // year in four digits and months 1 to 3.
        ASSERT_TRUE(bytes.starts_with(header)) << bytes;
        if (c.invoice) {
            EXPECT_TRUE(bytes.starts_with(header + "1,,,," + c.digits + ",1,3,1,"))
                << bytes;
            // The last two fields of a sales record name invoices. With a single sale both name
            // the same one, so year 25 must contain ,FV2,FV2 and a record that mixed in another
            // year's sale would not match.
            EXPECT_NE(bytes.find(std::string(",") + c.invoice + "," + c.invoice), std::string::npos)
                << bytes;
        } else {
            // 2001 holds its own two sales, none of the years 1 and 25.
            EXPECT_TRUE(bytes.starts_with(header + "2,,,,2001,1,3,2,")) << bytes;
        }
        // No purchases were inserted, and still the purchase price file must exist: a report
        // without rows gives a file too, named with the same four-digit year.
        EXPECT_TRUE(fs::exists(install() / ("MED114MCOM" + std::string(c.digits) +
                                            "0331NI000800123456.txt")));
    }
}

// XDG_CONFIG_DIRS points to a folder that was never created, so looking up the installation would
// fail as in InstallationNotFound. With both --server and --out given the run must not need it,
// and stderr stays empty.
TEST_F(ExportTest, ExplicitServerAndOutNeedNoInstallation)
{
    makeCompany("01", companySql);
    const fs::path out = dir / "salida";
    fs::create_directories(out);
    const RunResult r = run({"--server", servers().string(), "--company", "01", "--user", "SYSDBA",
                             "--year=2024", "--out", out.string()},
                            {{"XDG_CONFIG_DIRS", (dir / "nada").string()}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readBytes(out / "MED113MVEN20240331NI000800123456.txt"), salesQ1);
    EXPECT_EQ(readBytes(out / "MED114MCOM20240331NI000800123456.txt"), purchasesQ1);
    // The fixture's installation folder keeps nothing but its server list, which shows that --out
    // moved both files and did not just add copies.
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// The expected year comes from the local clock, as the run is given none. Stderr is not compared:
// whether a report has no rows, and so brings a warning, depends on the year in which the test
// runs.
TEST_F(ExportTest, DefaultPeriodIsTheFirstQuarterOfTheCurrentYear)
{
    makeCompany("01", companySql);
    const RunResult r = run({"--company", "01", "--user", "SYSDBA"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const int year = local.tm_year + 1900;
    const std::string yearText = std::to_string(year);
    const std::vector<ExpectedFile> expected = expectedFiles("01", yearText, 1, 3, "0", "", install());
    EXPECT_EQ(r.out, expected[0].stdoutLine + expected[1].stdoutLine);
    for (const ExpectedFile& file : expected) {
        // The prefix MED113MVEN or MED114MCOM is 10 characters long, so the 8 characters from
        // position 10 are the date: the year followed by 0331, the last day of March.
        EXPECT_EQ(file.name.substr(10, 8), yearText + "0331");
        EXPECT_EQ(readBytes(install() / file.name), file.bytes);
    }
}

// ---- Period and branch: the same bytes as the writer gives for the rows ----

struct PeriodCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // letters, digits and underscores alone, as GoogleTest requires.
    const char* name;
    std::vector<std::string> args; // after --company 01 --user SYSDBA --year 2024
    // First and last month the program should arrive at by itself from `args`. They go to
    // expectedFiles as they are, so a wrong default for --to shows up as other names or other
    // bytes.
    int start;
    int end;
    // The id the --branch argument should resolve to. "0" stands for all branches and makes the
    // test expect names without the SU part.
    const char* branchId;
    // Name of the resolved branch, expected in the file name after SU. It is the name even when
    // --branch gave the id: --branch 2 leads to SUNORTE.
    const char* branchName;
    // The day is the last one of the end month, not of the quarter: a period of February alone
    // gives 20240229, as 2024 is a leap year.
    const char* nameDate; // year, month and day in the file names
};

// GoogleTest finds this overload through the parameter's namespace and prints the case by its
// name. Without it a failure would show the struct as raw bytes.
void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already is a GoogleTest fixture;
// deriving from TestWithParam instead would bring in a second testing::Test base.
class ExportPeriodTest : public ExportTest, public ::testing::WithParamInterface<PeriodCase> {};

// The program gets the options as a user types them; expectedFiles gets the months and the branch
// they should resolve to. Equal names, bytes and stdout lines therefore show that the options were
// resolved correctly and that the command line changes nothing in what the writer produces.
TEST_P(ExportPeriodTest, WritesWhatTheWriterWritesForTheRows)
{
    const PeriodCase& c = GetParam();
    makeCompany("01", companySql);
    std::vector<std::string> args = {"--company", "01", "--user", "SYSDBA", "--year", "2024"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;

    const std::vector<ExpectedFile> expected =
        expectedFiles("01", "2024", c.start, c.end, c.branchId, c.branchName, install());
    // A file without rows is said; nothing else is.
    std::string warnings;
    // An expected stdout line that ends in a zero count and an empty total marks a file without
    // rows. Its warning is added in the order of the files, sales first, so stderr can be compared
    // as a whole.
    for (const ExpectedFile& file : expected) {
        if (file.stdoutLine.ends_with("\t0\t\n"))
            warnings += noRowsWarning("01", (install() / file.name).string());
    }
    EXPECT_EQ(r.err, warnings);
    // The C strings are turned into std::string before the comparison; comparing the pointers
    // would not compare the text. Id "0" gives a plain .txt, and branch 2 gives SUNORTE.txt.
    const std::string suffix =
        std::string(c.branchId) == "0" ? ".txt" : "SU" + std::string(c.branchName) + ".txt";
    EXPECT_EQ(expected[0].name, "MED113MVEN" + std::string(c.nameDate) + "NI000800123456" + suffix);
    EXPECT_EQ(expected[1].name, "MED114MCOM" + std::string(c.nameDate) + "NI000800123456" + suffix);
    EXPECT_EQ(r.out, expected[0].stdoutLine + expected[1].stdoutLine);
    // The complete content of the folder is compared, so a temporary or lock file left behind
    // fails the test as much as a missing report. The list is sorted because the server list's
    // name comes after the reports' names.
    std::vector<std::string> names{"SERVIDORES.cfg"};
    for (const ExpectedFile& file : expected) {
        EXPECT_EQ(readBytes(install() / file.name), file.bytes) << file.name;
        names.push_back(file.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(fileNames(install()), names);
}

// Without --to the period ends two months after --from, at most in December: 4 gives 6, 2 gives 4,
// 11 and 12 give 12. A --branch value is tried as an id first and then as a name. 3 is therefore
// the branch with id 3, which is named 7, and 7, being no id, finds the same branch by name. NORTE
// belongs to ids 2 and 4: the name picks 2, and 4 can be reached by its id.
INSTANTIATE_TEST_SUITE_P(
    Cli, ExportPeriodTest,
    ::testing::ValuesIn(std::vector<PeriodCase>{
        {"FirstQuarterByDefault", {}, 1, 3, "0", "", "20240331"},
        {"ToFollowsFromFour", {"--from", "4"}, 4, 6, "0", "", "20240630"},
        {"ToFollowsFromTwo", {"--from", "2"}, 2, 4, "0", "", "20240430"},
        {"ToFollowsFromEleven", {"--from", "11"}, 11, 12, "0", "", "20241231"},
        {"ToFollowsFromTwelve", {"--from", "12"}, 12, 12, "0", "", "20241231"},
        {"OneMonth", {"--from", "2", "--to", "2"}, 2, 2, "0", "", "20240229"},
        {"BranchById", {"--from", "4", "--branch", "2"}, 4, 6, "2", "NORTE", "20240630"},
        {"BranchByNameIsTheFirstOfThatName", {"--from", "4", "--branch", "NORTE"}, 4, 6, "2",
         "NORTE", "20240630"},
        {"BranchByIdOfTheSecondNamesake", {"--from", "10", "--branch", "4"}, 10, 12, "4", "NORTE",
         "20241231"},
        {"BranchNamedLikeANumberThatIsNoId", {"--from", "10", "--branch", "7"}, 10, 12, "3", "7",
         "20241231"},
        {"BranchIdBeforeName", {"--from", "10", "--branch", "3"}, 10, 12, "3", "7", "20241231"},
        {"TodasIsAllBranches", {"--branch", "Todas"}, 1, 3, "0", "", "20240331"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The company has a branch NORTE, so the lower-case spelling shows that names are matched with
// their case. The branch can be looked up only once connected, hence the company prefix in place
// of the program's and no usage hint, although the exit code is 2 as well.
TEST_F(ExportTest, UnknownBranch)
{
    makeCompany("01", companySql);
    const RunResult r =
        run({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--branch", "norte"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "compañía 01: no se encontró la sucursal \"norte\"\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// ---- Several companies ----------------------------------------------------

TEST_F(ExportTest, OneFailingCompanyDoesNotStopTheOthers)
{
    // No database is made for 09, which stands between two that work. The list with a comma and
    // the repeated --company add up to one list of three, handled in the order given.
    makeCompany("01", companySql);
    makeCompany("02", otherCompanySql);
    const RunResult r =
        run({"--company", "01,09", "--company", "02", "--user", "SYSDBA", "--year", "2024"});

    // The exit code is that of the company that failed, although the other two were exported.
    // After the company's own message comes a summary with the count and a short reason; a run for
    // a single company ends without it, as ConnectionFailed shows.
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, messageLines("compañía 09: ",
                                  platformErrorText(connectError(servers().string(), "09"))) +
                         databaseNotFoundAdvice("09") +
                         "sismed-export: 1 de 3 compañías falló: 09 (base de datos no "
                         "encontrada)\n");
    const auto first = expectedFiles("01", "2024", 1, 3, "0", "", install());
    const auto second = expectedFiles("02", "2024", 1, 3, "0", "", install());
    EXPECT_EQ(r.out, first[0].stdoutLine + first[1].stdoutLine + second[0].stdoutLine +
                         second[1].stdoutLine);
    for (const auto* files : {&first, &second}) {
        for (const ExpectedFile& file : *files)
            EXPECT_EQ(readBytes(install() / file.name), file.bytes) << file.name;
    }
}

// otherCompanySql under the NIT of companySql: other rows, the same file
// names.
std::string sameNitAsCompanySql()
{
    // Replaces the first occurrence of the NIT, 9 digits by 9 digits. If otherCompanySql no longer
    // held that number, find would return npos and replace would throw std::out_of_range, so the
    // tests would fail instead of going on with two different NITs.
    std::string sql = otherCompanySql;
    sql.replace(sql.find("900555111"), 9, "800123456");
    return sql;
}

// File names carry the NIT but not the company code, so 01 and 02 would write to the same paths.
// The second one is refused with exit code 4, the first one's files stay, and 03, with a NIT of
// its own, is still exported.
TEST_F(ExportTest, ALaterCompanyWithTheSameNitWritesNothing)
{
    makeCompany("01", companySql);
    makeCompany("02", sameNitAsCompanySql());
    makeCompany("03", otherCompanySql);
    const RunResult r = run({"--company", "01,02,03", "--user", "SYSDBA", "--year", "2024"});

    EXPECT_EQ(r.code, 4);
    const auto first = expectedFiles("01", "2024", 1, 3, "0", "", install());
    const auto second = expectedFiles("02", "2024", 1, 3, "0", "", install());
    const auto third = expectedFiles("03", "2024", 1, 3, "0", "", install());
    EXPECT_EQ(r.err, "compañía 02: el archivo " + (install() / first[0].name).string() +
                         " ya lo generó la compañía 01 en esta ejecución; no se sobrescribe.\n"
                         "sismed-export: 1 de 3 compañías falló: 02 (mismo NIT que otra "
                         "compañía)\n");
    // 01 and 03 exported; 01's files as 01 wrote them, although 02's rows
    // would have given other bytes under the same names.
    EXPECT_EQ(r.out, first[0].stdoutLine + first[1].stdoutLine + third[0].stdoutLine +
                         third[1].stdoutLine);
    for (std::size_t i = 0; i < 2; ++i) {
        // These two conditions give the next check its meaning: if the names differed there would
        // be no clash, and if the bytes were equal an overwritten file could not be told from an
        // untouched one.
        ASSERT_EQ(second[i].name, first[i].name);
        ASSERT_NE(second[i].bytes, first[i].bytes);
        EXPECT_EQ(readBytes(install() / first[i].name), first[i].bytes) << first[i].name;
        EXPECT_EQ(readBytes(install() / third[i].name), third[i].bytes) << third[i].name;
    }
    std::vector<std::string> names{"SERVIDORES.cfg", first[0].name, first[1].name, third[0].name,
                                   third[1].name};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listFolder(install()), names);
}

TEST_F(ExportTest, OnlyFilesOfThisRunHoldBackALaterCompany)
{
    // 05 has the NIT of 02 but its sales procedure is gone: it writes
    // nothing, so 02 writes the files of that NIT.
    makeCompany("05", sameNitAsCompanySql() + "COMMIT;\nDROP PROCEDURE REP_PRECIOS_SISMED;");
    // Same NIT as 05 and later in the list. What counts is the files already written in the run,
    // not the NITs already seen: 05 failed before writing, so 02 is free to use the names.
    makeCompany("02", sameNitAsCompanySql());
    const RunResult r = run({"--company", "05,02", "--user", "SYSDBA", "--year", "2024"});
    // The 5 comes from the failed query of 05; that 02 succeeds afterwards does not reset it.
    EXPECT_EQ(r.code, 5);
    const auto second = expectedFiles("02", "2024", 1, 3, "0", "", install());
    EXPECT_EQ(r.out, second[0].stdoutLine + second[1].stdoutLine);
    EXPECT_EQ(readBytes(install() / second[0].name), second[0].bytes);

    // A later run replaces them, as every run replaces the files it writes.
    makeCompany("01", companySql);
    // Company 01 has the same NIT and period, so its names are those of the files 02 left in the
    // folder. In a separate run they are replaced without complaint.
    const RunResult again = run({"--company", "01", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(readBytes(install() / second[0].name), salesQ1);
    EXPECT_EQ(readBytes(install() / second[1].name), purchasesQ1);
}

// ---- Exit codes ------------------------------------------------------------

TEST_F(ExportTest, ConnectionFailed)
{
    // No database was made for 09. Being the only company asked for, it gives its message and the
    // advice, and no summary line follows.
    const RunResult r = run({"--company", "09", "--user", "SYSDBA"});
    EXPECT_EQ(r.code, 3);
    const std::string text = connectError(servers().string(), "09");
    // The expected stderr is built from this text, which the test gets by making the same failing
    // connection itself. An empty text would mean that the connection had not failed and would
    // leave the comparison below with little to compare.
    EXPECT_NE(text, "");
    // Every line of the client's message carries the company; what to do
    // follows.
    EXPECT_EQ(r.err, messageLines("compañía 09: ", platformErrorText(text)) +
                         databaseNotFoundAdvice("09"));
    EXPECT_EQ(r.out, "");
}

// The entry is there with its name in lower case, which counts as missing: the name is compared
// with its case. The run ends with 4, a configuration failure, and not with the 5 of a failed
// query.
TEST_F(ExportTest, NitEntryMissing)
{
    makeCompany("08", "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', "
                      "'nit compania', '800123456');");
    const RunResult r = run({"--company", "08", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "compañía 08: No se encontró la configuración NIT COMPANIA\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// companySql already has this entry with 800123456, so the added row is a second one with another
// value. The program does not pick one of them: it names both and writes nothing.
TEST_F(ExportTest, NitEntryWithTwoValuesIsAConfigurationFailure)
{
    makeCompany("08", std::string(companySql) +
                          "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', "
                          "'NIT COMPANIA', '900111222');");
    const RunResult r = run({"--company", "08", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "compañía 08: La configuración NIT COMPANIA está más de una vez con valores "
                     "distintos: '800123456' y '900111222'. Deje una sola antes de exportar.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// Records with PRMIN above PRMAX are written as delivered; each is a warning
// line on stderr, in the checker's words, and the run still succeeds.
TEST_F(ExportTest, ReversedPricesAreWrittenWithAWarning)
{
    // The procedure is replaced by one that delivers a single row, with PRMIN 95 above PRMAX 90.5.
    // The row's number 7 must reach the file unchanged, as the expected bytes below show.
    makeCompany("05", std::string(companySql) +
                          purchaseProcedure("NUMERIC(15,2)",
                                            "  ITEM = 7; MES = '02'; CUM = '19901234-01'; "
                                            "PRMIN = 95; PRMAX = 90.5; COMPRAS = 10; SUSPEND;"));
    const RunResult r = run({"--company", "05", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 0);
    const std::string purchases = install().string() + "/MED114MCOM20240331NI000800123456.txt";
    EXPECT_EQ(r.err, "compañía 05: advertencia: " + purchases +
                         ":2: PRMIN (95) es mayor que PRMAX (90.5)\n");
    EXPECT_EQ(readBytes(purchases), "1,2,NI,800123456,5,,2024,01,03,1,10\r\n"
                                    "2,7,02,19901234-01,95,90.5,10,,,");
    // The same reversed prices that an export lets pass with exit code 0 are a finding for
    // --check, which ends with 7. The wording after the line number is the same in both.
    const RunResult check = run({"--check", purchases});
    EXPECT_EQ(check.code, 7);
    EXPECT_EQ(check.out, purchases + ":2: PRMIN (95) es mayor que PRMAX (90.5)\n");
}

// A NIT value the export must refuse, and the way the message quotes it.
struct BadNitCase {
    const char* name;
    // Put into the INSERT as it stands, so a text brings its own quotes and NULL goes without
    // them.
    const char* value; // SQL literal
    // The value between the quotes of the message. An empty text and NULL both appear as nothing
    // between them.
    const char* shown;
};

void PrintTo(const BadNitCase& c, std::ostream* os) { *os << c.name; }

class BadNitTest : public ExportTest, public ::testing::WithParamInterface<BadNitCase> {};

// The entry exists but its value does not qualify, so this is exit code 4 as for a missing entry.
// The NIT is part of the file names, and no file may appear.
TEST_P(BadNitTest, IsAConfigurationFailure)
{
    makeCompany("07", std::string("INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', "
                                  "'NIT COMPANIA', ") +
                          GetParam().value + ");");
    const RunResult r = run({"--company", "07", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, std::string("compañía 07: El NIT de la compañía no es válido: '") +
                         GetParam().shown + "'. Debe tener de 1 a 15 dígitos.\n");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// The sixteen digits are one more than the longest NIT allowed. The dash case holds a number with
// a check digit: it is refused as it stands, not cut at the dash.
INSTANTIATE_TEST_SUITE_P(Cli, BadNitTest,
                         ::testing::ValuesIn(std::vector<BadNitCase>{
                             {"Letter", "'80012345A'", "80012345A"},
                             {"Dash", "'800123456-5'", "800123456-5"},
                             {"SixteenDigits", "'1234567890123456'", "1234567890123456"},
                             {"Empty", "''", ""},
                             {"Null", "NULL", ""},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither --out nor --server is given, so the run depends on the installation for both. The
// message names the key, then the place where this system keeps it, and last the two options that
// do without it. The company's database exists, so the failure comes from the lookup alone.
TEST_F(ExportTest, InstallationNotFound)
{
    makeCompany("01", companySql);
    const RunResult r = run({"--company", "01", "--user", "SYSDBA"},
                            {{"XDG_CONFIG_DIRS", (dir / "nada").string()}});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "sismed-export: No se encontró la Clave "
                     "HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio\n"
                     "sismed-export: En este sistema ese valor es la clave Directorio de la "
                     "sección [General] del archivo " +
                         (dir / "nada" / "QMX" / "Varquel2018.conf").string() +
                         ", que no existe.\n"
                     "sismed-export: no se conoce el directorio de instalación; indique --out y "
                     "--server\n");
}

// The installation is found but its server list is empty. That still leaves an output folder, so
// the message asks for --server alone, where InstallationNotFound asks for --out too.
TEST_F(ExportTest, InstallationWithoutServers)
{
    makeCompany("01", companySql);
    writeBytes(install() / "SERVIDORES.cfg", "");
    const RunResult r = run({"--company", "01", "--user", "SYSDBA"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "sismed-export: no hay ninguna entrada de servidor en " + install().string() +
                         "/SERVIDORES.cfg; indique --server\n");
    // With --server the installation is used for the output only.
    const RunResult again =
        run({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--server", servers().string()});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(readBytes(install() / "MED113MVEN20240331NI000800123456.txt"), salesQ1);
}

// The database exists and opens, but the configuration cannot be read. A failing query is exit
// code 5, apart from the 3 of a failed connection and the 4 of a missing or invalid entry.
TEST_F(ExportTest, ConfigurationTableMissingIsAQueryFailure)
{
    makeCompany("05", "DROP TABLE CONFIGURACION;");
    const RunResult r = run({"--company", "05", "--user", "SYSDBA"});
    EXPECT_EQ(r.code, 5);
    QuietMessages messages;
    std::string text;
    {
        // The test connects to the same company itself to learn the engine's text, rather than
        // fixing it as a literal. connectCompany already throws here, so reading the configuration
        // is part of connecting. The block ends the connection before the texts are compared.
        data::Tfdm fdm(messages);
        try {
            data::connectCompany(fdm, {servers().string(), "05", "SYSDBA", "x"});
        } catch (const Error& e) {
            text = e.what();
        }
    }
    EXPECT_NE(text, "");
    EXPECT_EQ(r.err, messageLines("compañía 05: ", platformErrorText(text)));
}

// The sales report runs first, so its failure leaves the folder without reports, and the purchase
// report does not make up for it: stdout stays empty.
TEST_F(ExportTest, SalesQueryFailed)
{
    makeCompany("05", std::string(companySql) + "COMMIT;\nDROP PROCEDURE REP_PRECIOS_SISMED;");
    const RunResult r = run({"--company", "05", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 5);
    // reportError is given the sales query for the default period: year 2024 as a text, months 1
    // to 3 and 0 for all branches. The program's stderr must carry the same error, line by line
    // behind the company's prefix.
    const std::string text = reportError("05", FileKind::Sales,
                                         "SELECT * FROM REP_PRECIOS_SISMED('2024',1,3,0)");
    EXPECT_NE(text, "");
    EXPECT_EQ(r.err, messageLines("compañía 05: ", platformErrorText(text)));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

TEST_F(ExportTest, PurchaseQueryFailedAfterTheSalesFile)
{
    // COMPRAS of another type: the purchase rows cannot be bound.
    makeCompany("06", std::string(companySql) +
                          purchaseProcedure("VARCHAR(20)", "  ITEM = 1;\n  SUSPEND;"));
    // The sales procedure is untouched, so the run gets through its first report and fails in the
    // second. The exit code is 5 although one of the two files was written.
    const RunResult r = run({"--company", "06", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 5);
    const std::string text = reportError("06", FileKind::Purchases,
                                         "SELECT * FROM REP_COMPRAS_SISMED('2024',1,3,0)");
    // rfind with position 0 can match at the very start only, so this checks that the text begins
    // with the prefix. The printed text helps when it does not.
    EXPECT_EQ(text.rfind("CRepProv: ", 0), 0u) << text;
    EXPECT_EQ(r.err, messageLines("compañía 06: ", platformErrorText(text)));
    // The sales price file is complete and reported; no purchase price file.
    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    EXPECT_EQ(r.out, sales + "\t3\t1185.1\n");
    EXPECT_EQ(readBytes(sales), salesQ1);
    EXPECT_EQ(fileNames(install()),
              (std::vector<std::string>{"MED113MVEN20240331NI000800123456.txt", "SERVIDORES.cfg"}));
}

// Fields are separated by commas and not quoted, so the comma in 19903475,1 would shift the fields
// that follow. The writer refuses the value, naming column, row and file, and the unfinished sales
// file must not stay in the folder.
TEST_F(ExportTest, ValueRefusedByTheWriterIsAFileFailure)
{
    makeCompany("04", std::string(companySql) +
                          "UPDATE PRODUCTOS SET PROD_CUM = '19903475,1' WHERE PROD_ID = 1;");
    const RunResult r = run({"--company", "04", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 6);
    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    EXPECT_EQ(r.err, "compañía 04: El valor de la columna CUM en la fila 1 contiene una coma o un "
                     "salto de línea y dañaría el archivo " +
                         sales + ": 19903475,1.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// Branch 9 exists, so the lookup succeeds and this is not the exit code 2 of an unknown branch.
// Its name holds a path separator, which would turn the end of the file name into a subfolder; it
// is refused with 6, as a file failure.
TEST_F(ExportTest, BranchNameThatCannotNameAFile)
{
    makeCompany("04", std::string(companySql) +
                          "INSERT INTO SUCURSALES VALUES (9, 'NORTE/SUR', NULL, NULL);");
    const RunResult r =
        run({"--company", "04", "--user", "SYSDBA", "--year", "2024", "--branch", "9"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "compañía 04: El nombre de la sucursal no puede formar parte del nombre de "
                     "un archivo: NORTE/SUR.\n");
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// A branch whose name makes a file name longer than the folder's file
// system takes (255 bytes here) is refused before any report runs, naming
// the file and the limit: nothing is written, no lock file is left. One
// byte shorter, the file is written.
TEST_F(ExportTest, BranchNameTooLongForAFileName)
{
    // One length at the limit and two above it. With the 38 fixed bytes, 217 gives 255 and is
    // written, 218 gives 256 and is refused, and 230 gives 268.
    struct Case {
        const char* company;
        std::size_t branchLength;
        bool written;
    };
    // "MED114MCOM20240331NI000800123456SU" + branch + ".txt": 38 bytes and the branch.
    for (const Case c : {Case{"21", 217, true}, Case{"22", 218, false}, Case{"23", 230, false}}) {
        SCOPED_TRACE(c.branchLength);
        const std::string branch(c.branchLength, 'B');
        // The column is widened to 300 characters so that even the branch name of 230 can be
        // stored. Each case has a company code of its own, and so a new database.
        makeCompany(c.company, std::string(companySql) +
                              "ALTER TABLE SUCURSALES ALTER SUCU_NOMBRE TYPE VARCHAR(300);\n"
                              "COMMIT;\n"
                              "INSERT INTO SUCURSALES VALUES (9, '" + branch + "', NULL, NULL);");
        const RunResult r =
            run({"--company", c.company, "--user", "SYSDBA", "--year", "2024", "--branch", "9"});
        const std::string salesName = "MED113MVEN20240331NI000800123456SU" + branch + ".txt";
        if (c.written) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(fileNames(install()),
                      (std::vector<std::string>{
                          salesName, "MED114MCOM20240331NI000800123456SU" + branch + ".txt",
                          "SERVIDORES.cfg"}));
            // The cases share one installation folder. The two files are removed here because the
            // refused cases expect to find the server list alone.
            for (const std::string& name : fileNames(install()))
                if (name != "SERVIDORES.cfg")
                    fs::remove(install() / name);
            continue;
        }
        EXPECT_EQ(r.code, 6);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "compañía " + std::string(c.company) +
                             ": El nombre del archivo de precios de venta, " + salesName +
                             ", tiene " + std::to_string(salesName.size()) +
                             " bytes, y la carpeta " + install().string() +
                             "/ solo admite nombres de hasta 255 bytes. El nombre de la sucursal (" +
                             branch +
                             ") es demasiado largo para formar parte del nombre de un archivo: "
                             "exporte todas las sucursales u otra, o acorte ese nombre en el "
                             "ERP. No se generó ningún archivo.\n");
        EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
    }
}

// Sales are written before purchases, so the first file is complete and reported when the second
// one fails. The run ends with 6 and keeps the sales price file.
TEST_F(ExportTest, FileThatCannotBeWritten)
{
    makeCompany("01", companySql);
    // A folder holds the purchase price file's name.
    const std::string purchases = install().string() + "/MED114MCOM20240331NI000800123456.txt";
    // A directory under the report's own name makes the write fail with EISDIR. The expected
    // message takes that error's text from the same system instead of a fixed wording.
    fs::create_directories(purchases);
    const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "compañía 01: No se pudo escribir el archivo " + purchases + ": " +
                         std::generic_category().message(EISDIR) + ".\n");
    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    EXPECT_EQ(r.out, sales + "\t3\t1185.1\n");
    EXPECT_EQ(readBytes(sales), salesQ1);
}

// The folder is not created for the user: a path that does not exist is refused as a usage error,
// with the hint. ExplicitServerAndOutNeedNoInstallation creates its folder beforehand for this
// reason.
TEST_F(ExportTest, OutputDirectoryMissing)
{
    makeCompany("01", companySql);
    const std::string out = (dir / "no-existe").string();
    const RunResult r = run({"--company", "01", "--user", "SYSDBA", "--out", out});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "sismed-export: --out: \"" + out + "\" no es un directorio\n" + hint);
}

// A command line that must be refused, and the message for it.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // The text between the program's prefix and the line feed; the test adds both, and the hint
    // after them.
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public ExportTest, public ::testing::WithParamInterface<UsageCase> {};

// Refused before any connection: no company database exists at all here.
TEST_P(UsageTest, RefusedWithAHint)
{
    // The arguments are passed as they are, without a common beginning, so that the case without
    // arguments is possible too.
    const RunResult r = run(GetParam().args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "sismed-export: " + std::string(GetParam().message) + "\n" + hint);
    EXPECT_EQ(r.out, "");
}

// 18a must not be read as 18, and the -1 after --year is taken as its value, not as another
// option, so it gets the message about the range. --to needs --from, while --from alone is valid
// and sets its own end, as the period cases show.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageTest,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {"NoArguments", {}, "falta --company CÓDIGO"},
        {"BadYear", {"--company", "01", "--user", "u", "--year", "18a"},
         "--year: \"18a\": el año debe ser un número entero, escrito con cifras, como 2025"},
        {"NegativeYear", {"--company", "01", "--user", "u", "--year", "-1"},
         "--year: \"-1\": el año debe estar entre 1 y 9999"},
        {"BadMonth", {"--company", "01", "--user", "u", "--from", "13"},
         "--from: \"13\" no es un mes de 1 a 12"},
        {"ToWithoutFrom", {"--company", "01", "--user", "u", "--to", "3"},
         "--to necesita también --from"},
        {"UnknownOption", {"--company", "01", "--user", "u", "--mes", "3"},
         "opción desconocida: --mes"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts go to stdout with exit code 0 and no company is needed. They are compared with what
// the program's own functions return; the fixed start of the version line is checked apart,
// leaving the number after it open.
TEST_F(ExportTest, HelpAndVersion)
{
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, helpText());
    EXPECT_EQ(help.err, "");
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, versionText());
    EXPECT_EQ(version.out.rfind("sismed-export (Reportes SISMED) ", 0), 0u);
}

// ---- The password ------------------------------------------------------------

TEST_F(ExportTest, PasswordFromTheEnvironmentOrAFile)
{
    // The first run removes SISMED_PASSWORD, so the password has to come from the file: with
    // neither source the run would be refused, as in the case NoneGiven. The second run leaves out
    // the option and relies on the environment.
    makeCompany("01", companySql);
    const fs::path file = dir / "clave";
    // The file ends its line with CR LF, as an editor on Windows would save it; the run must
    // accept it all the same.
    writePasswordFile(file, "clave-de-archivo\r\n");
    const RunResult fromFile = run({"--company", "01", "--user", "SYSDBA", "--year", "2024",
                                    "--password-file", file.string()},
                                   {{"SISMED_PASSWORD", std::nullopt}});
    EXPECT_EQ(fromFile.code, 0) << fromFile.err;
    const RunResult fromEnvironment = run({"--company", "01", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(fromEnvironment.code, 0) << fromEnvironment.err;
}

// One combination of password file and environment variable that must be refused before a
// connection is tried.
struct PasswordCase {
    const char* name;
    // Three more meanings besides plain contents: null leaves the option out, an empty text makes
    // an empty file, and "<missing>" passes the option with a path where no file is created.
    const char* fileBytes; // nullptr: no --password-file
    // No value removes the variable from the environment, while an empty string leaves it set but
    // empty. The program tells the two apart: the first is a missing password, the second an empty
    // one.
    std::optional<std::string> variable;
    const char* message;   // "%F" stands for the password file's path
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordRefusedTest : public ExportTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordRefusedTest, BeforeConnecting)
{
    const PasswordCase& c = GetParam();
    const fs::path file = dir / "clave";
    std::vector<std::string> args{"--company", "01", "--user", "SYSDBA"};
    // The option is added for a missing file too; only the creation of the file depends on the
    // marker. The comparison goes through std::string because two C strings would be compared by
    // address.
    if (c.fileBytes) {
        if (std::string(c.fileBytes) != "<missing>")
            writePasswordFile(file, c.fileBytes);
        args.push_back("--password-file");
        args.push_back(file.string());
    }
    const RunResult r = run(args, {{"SISMED_PASSWORD", c.variable}});
    std::string message = c.message;
    // The file's path is known only once the fixture has its folder, so the case table holds a
    // mark that is filled in here. Messages without the mark stay as they are.
    if (const std::size_t at = message.find("%F"); at != std::string::npos)
        message.replace(at, 2, file.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "sismed-export: " + message + "\n" + hint);
}

// In the last two cases the variable holds a usable password and the run is still refused: once
// --password-file is given there is no falling back to the variable. EmptyFirstLine also shows
// that the first line alone counts, as the text on the second is not used.
INSTANTIATE_TEST_SUITE_P(
    Cli, PasswordRefusedTest,
    ::testing::ValuesIn(std::vector<PasswordCase>{
        {"NoneGiven", nullptr, std::nullopt,
         "falta la clave: póngala en el archivo de --password-file o en la variable de entorno "
         "SISMED_PASSWORD"},
        {"EmptyVariable", nullptr, std::string(), "la clave de SISMED_PASSWORD está vacía"},
        {"EmptyFile", "", std::nullopt, "la clave está vacía en el archivo %F"},
        {"EmptyFirstLine", "\r\nclave\r\n", std::string("clave"),
         "la clave está vacía en el archivo %F"},
        {"MissingFile", "<missing>", std::string("clave"),
         "no se pudo leer el archivo de la clave %F: No such file or directory"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportTest, PasswordIsNeverEchoed)
{
    // Three ways of putting a password on the command line, as a separate word, after an equals
    // sign and under another option name. All are refused with 2, and the message must not repeat
    // the argument's value on either output.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--company", "01", "--user", "u", "--password", "secreto-1"},
             {"--company", "01", "--user", "u", "--password=secreto-1"},
             {"--company", "01", "--user", "u", "--clave=secreto-1"},
         }) {
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.find("secreto-1"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("secreto-1"), std::string::npos) << r.out;
    }
    // A failed connection names the database, never the password.
    const RunResult failed = run({"--company", "09", "--user", "SYSDBA"},
                                 {{"SISMED_PASSWORD", "secreto-2"}});
    // Exit code 3 shows that the password was accepted and the run got as far as connecting, so
    // the error text searched below is that of the connection.
    EXPECT_EQ(failed.code, 3);
    EXPECT_NE(failed.err, "");
    EXPECT_EQ(failed.err.find("secreto-2"), std::string::npos) << failed.err;
}

// ---- Progress ------------------------------------------------------------------

// 5000 rows of sales in January 2024, one per product.
const char* const largeCompanySql = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO CANALES VALUES ('COM', 'COMERCIAL');
INSERT INTO CLIENTES VALUES (1, '900', 'CLIENTE', 'COM');
INSERT INTO FACTURAS_VENTA VALUES (1, 'FV1', '2024-01-10', 1, 1, 'N');
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 5000) DO
  BEGIN
    I = I + 1;
    INSERT INTO PRODUCTOS VALUES (:I, 'P' || :I, 'PRODUCTO', 'CUM' || LPAD(:I, 5, '0'), 'SI',
                                  NULL, 1, 'S');
    INSERT INTO FACTURAS_VENTA_DET VALUES (:I, 1, :I, 1, 2.5);
  END
END^
SET TERM ; ^
)sql";

TEST_F(ExportTest, ProgressOnlyOnATerminal)
{
    makeCompany("03", largeCompanySql);
    const std::vector<std::string> args{"--company", "03", "--user", "SYSDBA", "--year", "2024"};

    // Here stderr is no terminal, so it must carry the warning and no progress at all. This run
    // also gives the stdout that the second one is compared with.
    const RunResult piped = run(args);
    EXPECT_EQ(piped.code, 0);
    const std::string sales = install().string() + "/MED113MVEN20240331NI000800123456.txt";
    const std::string purchases = install().string() + "/MED114MCOM20240331NI000800123456.txt";
    // The purchase price file has no rows: said, exit code unchanged.
    const std::string noRows =
        "compañía 03: advertencia: " + purchases + ": sin movimientos en el período (0 filas)";
    EXPECT_EQ(piped.err, noRows + "\n");
    // The 5000 details of 2.5 each add up to 12500. A file without rows shows the count 0 and an
    // empty total, not a total of 0.
    EXPECT_EQ(piped.out, sales + "\t5000\t12500\n" + purchases + "\t0\t\n");

    // The third argument makes stderr a pseudo-terminal, which turns the progress line on. The
    // same two files are written again over those of the first run.
    const RunResult terminal = run(args, {}, true);
    EXPECT_EQ(terminal.code, 0);
    // A terminal turns each line feed into CR LF; counts grouped by
    // thousands as in the window.
    EXPECT_EQ(terminal.err, "\rcompañía 03: precios de venta: 4.096 filas"
                            "\rcompañía 03: precios de venta: 5.000 filas\r\n" +
                                noRows + "\r\n");
    EXPECT_EQ(terminal.out, piped.out);
}

// ---- The checker on what the exporter writes ---------------------------------

TEST_F(ExportTest, TheCheckerAcceptsEveryExportedFile)
{
    makeCompany("01", companySql);
    makeCompany("02", otherCompanySql);
    // Seven runs for two companies, chosen so that no file name comes up twice: the periods end in
    // different months or years, and the three that end in December 2024 differ in their branch
    // part.
    for (const std::vector<std::string>& more : std::vector<std::vector<std::string>>{
             {"--from", "1"}, {"--from", "4", "--branch", "NORTE"}, {"--from", "10", "--branch", "7"},
             {"--from", "12"}, {"--from", "2", "--to", "2"}, {"--year", "2023"}, {"--from", "10", "--branch", "4"}}) {
        std::vector<std::string> args{"--company", "01,02", "--user", "SYSDBA"};
        // The run for 2023 brings its own --year; the others get 2024, so the option is given once
        // in each run.
        if (more.front() != "--year")
            args.insert(args.end(), {"--year", "2024"});
        args.insert(args.end(), more.begin(), more.end());
        const RunResult r = run(args);
        // Company 02 does not have the branches asked for, so runs with --branch end with 2 while
        // company 01 still writes its files. The size is tested first because the lists of two
        // arguments have no element 2.
        EXPECT_EQ(r.code, more.size() > 2 && more[2] == "--branch" ? 2 : 0) << r.err;
    }
    std::vector<std::string> files;
    std::string expected;
    for (const std::string& name : fileNames(install())) {
        if (name == "SERVIDORES.cfg")
            continue;
        files.push_back((install() / name).string());
        expected += files.back() + ": correcto\n";
    }
    // Four runs without a branch give 2 files for each of 2 companies, 16 in all; the three with a
    // branch give 2 files of company 01 each, 6 more. The count also keeps the check below from
    // passing on an empty list.
    ASSERT_EQ(files.size(), 22u);
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.code, 0);
}

TEST_F(ExportTest, TheCheckerRefusesAnInconsistentFileAndAnUnreadableOne)
{
    const fs::path good = dir / "MED114MCOM20240331NI000800123456.txt";
    writeBytes(good, purchasesQ1);
    const fs::path bad = dir / "MED113MVEN20240331NI000800123456.txt";
    std::string bytes = salesQ1;
    // Changes the first total that ends a line, the header's, from 1185.1 to 1185.2 and leaves the
    // records alone. The length stays the same, 9 bytes with the comma and the CR LF, so the sum
    // is the one thing that no longer agrees.
    bytes.replace(bytes.find(",1185.1\r\n"), 9, ",1185.2\r\n");
    writeBytes(bad, bytes);
    const std::string missing = (dir / "MED113MVEN20240331NI000900555111.txt").string();

    // A correct file, an inconsistent one and a missing one in a single call: the check goes on
    // after a problem. Verdicts and findings go to stdout, while a file that cannot be read is
    // reported on stderr; the exit code covers the whole list.
    const RunResult r = run({"--check", good.string(), bad.string(), missing});
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.out, good.string() + ": correcto\n" + bad.string() +
                         ":1: el total del encabezado es 1185.2 y la suma de VENTAS es 1185.1\n");
    EXPECT_EQ(r.err, missing + ": no se pudo leer el archivo: No such file or directory\n");

    // Unreadable files alone are enough for exit code 7, without a finding in another file. A
    // folder is reported with the system's own reason.
    const RunResult folder = run({"--check", dir.path().string()});
    EXPECT_EQ(folder.code, 7);
    EXPECT_EQ(folder.err, dir.path().string() + ": no se pudo leer el archivo: Is a directory\n");

    // The correct file checked alone gives 0, so the 7 of the first call came from the other two.
    const RunResult fine = run({"--check", good.string()});
    EXPECT_EQ(fine.code, 0);
}

} // namespace
} // namespace sismed::test
