// What sismed-export writes to a log stays readable and cannot be forged:
// every line of a message carries the prefix of its first line, and texts
// from a database or an operator (a branch, a company code, a NIT, a
// folder) show their control characters escaped. So no stderr line can pass
// for a line of another company or for a stdout listing line (path, TAB,
// rows, TAB, total) in a log that merges both.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "export_fixture.h"
#include "report/text.h"

namespace sismed::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every line of `err` starts with `prefix` and holds no TAB, CR or ESC.
void expectCleanLines(const std::string& err, const std::string& prefix)
{
    ASSERT_FALSE(err.empty());
    EXPECT_TRUE(err.ends_with("\n")) << err;
    for (const std::string& line : linesOf(err)) {
        EXPECT_TRUE(line.starts_with(prefix)) << "line: " << line << "\nstderr:\n" << err;
        EXPECT_EQ(line.find_first_of("\t\r\x1b"), std::string::npos) << line;
    }
}

// ---- printMessage --------------------------------------------------------

struct MessageCase {
    const char* name;
    std::string text;
    std::string printed; // after the prefix "P: " of each line
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class PrintMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PrintMessage, PrefixesEveryLine)
{
    std::ostringstream err;
    cli::printMessage(err, "P: ", GetParam().text);
    EXPECT_EQ(err.str(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, PrintMessage,
    ::testing::ValuesIn(std::vector<MessageCase>{
        {"OneLine", "texto", "P: texto\n"},
        {"Empty", "", "P: \n"},
        {"SeveralLines", "uno\ndos\ntres", "P: uno\nP: dos\nP: tres\n"},
        {"CrLfLines", "uno\r\ndos\r\n", "P: uno\nP: dos\n"},
        {"EmptyLineInside", "uno\n\ndos", "P: uno\nP: \nP: dos\n"},
        {"TrailingLineBreaks", "uno\n\n\r\n", "P: uno\n"},
        {"ForgedListingLine", "x\n/srv/MED113MVEN.txt\t3\t100",
         "P: x\nP: " + printable("/srv/MED113MVEN.txt\t3\t100") + "\n"},
        {"LoneCarriageReturn", "uno\rP2: dos", "P: " + printable("uno\rP2: dos") + "\n"},
        {"TerminalEscape", "a\x1b[2Kb", "P: " + printable("a\x1b[2Kb") + "\n"},
        {"C1Control", "a\xc2\x9b" "2Kb", "P: " + printable("a\xc2\x9b" "2Kb") + "\n"},
        {"InvalidUtf8", "a\xff\xfe", "P: " + printable("a\xff\xfe") + "\n"},
        {"AlreadyEscaped", printable("a\tb"), "P: " + printable("a\tb") + "\n"},
        {"Spanish", "compañía años", "P: compañía años\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sismed-export on hostile texts ----------------------------------------

struct HostileCase {
    const char* name;
    const char* sql;                  // company 07's data; nullptr: no database
    std::vector<std::string> args;    // after --user SYSDBA --year 2024
    int code;
    std::string prefix;               // of every stderr line
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileText : public ExportTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileText, CannotForgeALogLine)
{
    const HostileCase& c = GetParam();
    if (c.sql)
        makeCompany("07", c.sql);
    std::vector<std::string> args{"--user", "SYSDBA", "--year", "2024"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, "");
    expectCleanLines(r.err, c.prefix);
    EXPECT_EQ(fileNames(install()), std::vector<std::string>{"SERVIDORES.cfg"});
}

// What a stdout listing line looks like (a company code holds no "/").
const std::string forged = "MED113MVEN20240331NI000800123456.txt\t3\t1185.1";

INSTANTIATE_TEST_SUITE_P(
    Cli, HostileText,
    ::testing::ValuesIn(std::vector<HostileCase>{
        {"CompanyCode", nullptr, {"--company", "0\n" + forged + "\x1b"}, 3,
         "compañía " + printable("0\n" + forged + "\x1b") + ": "},
        {"NitFromTheDatabase",
         "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', "
         "'800' || ASCII_CHAR(13) || ASCII_CHAR(10) || '/srv/MED113MVEN.txt' || ASCII_CHAR(9) || "
         "'3' || ASCII_CHAR(9) || '1');",
         {"--company", "07"}, 4, "compañía 07: "},
        {"BranchNameFromTheDatabase",
         "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');"
         "INSERT INTO SUCURSALES VALUES (9, 'NORTE' || ASCII_CHAR(10) || '/srv/a.txt' || "
         "ASCII_CHAR(9) || '3' || ASCII_CHAR(9) || '1', NULL, NULL);",
         {"--company", "07", "--branch", "9"}, 6, "compañía 07: "},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportTest, BranchValueIsShownEscaped)
{
    makeCompany("01", companySql);
    const std::string branch = "NOR\nTE\t1\t2\x1b[2J";
    const RunResult r =
        run({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--branch", branch});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "compañía 01: no se encontró la sucursal \"" + printable(branch) + "\"\n");
    expectCleanLines(r.err, "compañía 01: ");
}

TEST_F(ExportTest, ValueFromTheDatabaseIsShownEscaped)
{
    makeCompany("04", std::string(companySql) +
                          "UPDATE PRODUCTOS SET PROD_CUM = '1990' || ASCII_CHAR(10) || '/srv/a.txt' "
                          "|| ASCII_CHAR(9) || '3' WHERE PROD_ID = 1;");
    const RunResult r = run({"--company", "04", "--user", "SYSDBA", "--year", "2024"});
    EXPECT_EQ(r.code, 6);
    expectCleanLines(r.err, "compañía 04: ");
}

TEST_F(ExportTest, FolderNamesAreShownEscaped)
{
    // stdout keeps three fields a line, whatever the folder is called.
    makeCompany("01", companySql);
    const fs::path out = dir / "sal\tida\nx";
    fs::create_directories(out);
    const RunResult r =
        run({"--company", "01", "--user", "SYSDBA", "--year", "2024", "--out", out.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, printable((out / "MED113MVEN20240331NI000800123456.txt").string()) +
                         "\t3\t1185.1\n" +
                         printable((out / "MED114MCOM20240331NI000800123456.txt").string()) +
                         "\t2\t7025\n");
    EXPECT_EQ(readBytes(out / "MED113MVEN20240331NI000800123456.txt"), salesQ1);

    // The same in a refusal, and in what --check prints.
    const std::string missing = (dir / "no\x1b[2Jexiste").string();
    const RunResult refused = run({"--company", "01", "--user", "SYSDBA", "--out", missing});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "sismed-export: --out: \"" + printable(missing) +
                               "\" no es un directorio\n"
                               "Pruebe 'sismed-export --help' para más información.\n");
    const std::string file = (out / "MED113MVEN20240331NI000800123456.txt").string();
    const RunResult checked = run({"--check", file, missing});
    EXPECT_EQ(checked.code, 7);
    EXPECT_EQ(checked.out, printable(file) + ": correcto\n");
    EXPECT_EQ(checked.err, printable(missing) + ": no se pudo leer el archivo: No such file or directory\n");
}

} // namespace
} // namespace sismed::test
