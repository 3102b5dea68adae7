// The command line's options: what is accepted, what is refused and with
// which words, and the default period.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace sismed::cli {
namespace {

// Takes the vector by value so the tests can write a command line as a braced list. The list holds
// the arguments alone, without a program name in front, so its first element is already read as an
// option or file name.
ParsedArguments parse(std::vector<std::string> args)
{
    return parseArguments(args);
}

// The smallest command line that an export accepts: dropping the user gives "falta --user
// USUARIO", and an empty line gives "falta --company CÓDIGO". Cases about other options start from
// it, so that neither of these errors hides the one under test.
const std::vector<std::string> base = {"--company", "01", "--user", "SYSDBA"};

// Appends to a copy, so base stays the same for the next case. The additions come after a complete
// --company and --user: plus({"--year", "0"}) parses "--company 01 --user SYSDBA --year 0". A case
// that must leave out or replace one of those two has to spell out its whole command line instead.
std::vector<std::string> plus(std::vector<std::string> more)
{
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Mixes the two spellings of an option with a value, "--from 4" and "--to=6", because both must
// reach the same field. The timeouts have their own suite, AcceptedSeconds.
TEST(ParseArguments, EveryExportOption)
{
    const ParsedArguments parsed =
        parse({"--server", "srv:/x", "--user", "u", "--password-file", "/p", "--company", "01,02",
               "--company=03", "--year", "2019", "--from", "4", "--to=6", "--branch", "NORTE",
               "--out", "/tmp", "--compress"});
    // Stops the test here on a refusal, so that the parser's own message is what gets reported and
    // not a row of mismatched fields.
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_EQ(o.mode, Options::Mode::Export);
    EXPECT_EQ(o.server, "srv:/x");
    EXPECT_EQ(o.user, "u");
    EXPECT_EQ(o.passwordFile, "/p");
    // Comma lists and repeated --company options add up in the order given: "01,02" and then "03"
    // give three codes. Other options differ here; a second --year, for example, is refused.
    EXPECT_EQ(o.companies, (std::vector<std::string>{"01", "02", "03"}));
    // The year is kept as text while the months below become numbers. The period tests rely on
    // this when they expect "24" back as typed.
    EXPECT_EQ(o.year, "2019");
    EXPECT_EQ(o.from, 4);
    EXPECT_EQ(o.to, 6);
    EXPECT_EQ(o.branch, "NORTE");
    EXPECT_EQ(o.out, "/tmp");
    EXPECT_TRUE(o.compress);
}

// Options left out must stay unset instead of receiving a default from the parser. The defaults
// for year and months come later, from resolvePeriod, which has to tell "not given" from a given
// value.
TEST(ParseArguments, OnlyCompanyAndUserAreNeeded)
{
    const ParsedArguments parsed = parse(base);
    ASSERT_EQ(parsed.error, "");
    EXPECT_FALSE(parsed.options.server);
    EXPECT_FALSE(parsed.options.year);
    EXPECT_FALSE(parsed.options.from);
    EXPECT_FALSE(parsed.options.to);
    EXPECT_FALSE(parsed.options.branch);
    EXPECT_FALSE(parsed.options.out);
    EXPECT_FALSE(parsed.options.compress);
}

// "--server=" is a value that happens to be empty, so the field must be set and hold "". An unset
// field would compare unequal and fail. This is unlike --user=, --branch= and --out=, which are
// refused when empty.
TEST(ParseArguments, AnEmptyServerEntryIsAnEntry)
{
    const ParsedArguments parsed = parse(plus({"--server="}));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.server, "");
}

// Looks at the mode alone. The bad arguments come before --help or --version here, so a parser
// that gave up at the first problem would not reach them.
TEST(ParseArguments, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(parse({"--bogus", "--help"}).options.mode, Options::Mode::Help);
    EXPECT_EQ(parse({"--year", "x", "--version"}).options.mode, Options::Mode::Version);
    EXPECT_EQ(parse({"--help", "--version"}).options.mode, Options::Mode::Help);
    // After "--" they are file names.
    const ParsedArguments parsed = parse({"--check", "--", "--help"});
    EXPECT_EQ(parsed.options.mode, Options::Mode::Check);
    EXPECT_EQ(parsed.options.checkFiles, std::vector<std::string>{"--help"});
}

// File names are collected from both sides of --check, in order, and no company or user is asked
// for in this mode. "-c.txt" has to follow "--", since a leading hyphen would otherwise make it an
// option, as "-y" shows below.
TEST(ParseArguments, CheckTakesTheFiles)
{
    const ParsedArguments parsed = parse({"a.txt", "--check", "b.txt", "--", "-c.txt"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.mode, Options::Mode::Check);
    EXPECT_EQ(parsed.options.checkFiles, (std::vector<std::string>{"a.txt", "b.txt", "-c.txt"}));
}

// One command line that must be refused. The name ends up in the test's own name, so it must be
// unique within the suite and consist of letters, digits and underscores.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    // The whole message, compared exactly, so a change of wording in the parser must be repeated
    // here.
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the same namespace
// as the struct. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, WithTheirMessage)
{
    EXPECT_EQ(parse(GetParam().args).error, GetParam().error);
}

// The limits are tried just outside: months 0 and 13, --timeout 0 and 86401, --connect-timeout 0
// and 3601. A number of twenty digits must get the same range message, not wrap round to an
// accepted value. A year has three refusals: "20a8" is no number, "0" is out of range, and "+2025"
// or "00002025" is in range but badly written. "--year -2018" is read as a value despite its
// hyphen, whereas "--user --company" lacks one. Text after "=" in an unknown option is left out of
// the message, as it might be a password.
INSTANTIATE_TEST_SUITE_P(
    ParseArguments, RefusedArguments,
    ::testing::ValuesIn(std::vector<RefusedCase>{
        {"Nothing", {}, "falta --company CÓDIGO"},
        {"NoUser", {"--company", "01"}, "falta --user USUARIO"},
        {"EmptyUser", {"--company", "01", "--user="}, "--user: el usuario está vacío"},
        {"EmptyCompanyInTheList", plus({"--company", "02,,03"}),
         "--company: un código de compañía está vacío en \"02,,03\""},
        {"TrailingCommaInTheList", {"--company", "01,", "--user", "u"},
         "--company: un código de compañía está vacío en \"01,\""},
        {"CompanyCodeWithASlash", {"--company", "01,../02", "--user", "u"},
         "--company: el código de compañía \"../02\" no puede contener \"/\", \"\\\", \":\" ni "
         "ser \".\" ni empezar por \"..\""},
        {"CompanyCodeWithABackslash", {"--company", "a\\b", "--user", "u"},
         "--company: el código de compañía \"a\\b\" no puede contener \"/\", \"\\\", \":\" ni "
         "ser \".\" ni empezar por \"..\""},
        {"CompanyCodeWithAColon", {"--company", "srv:01", "--user", "u"},
         "--company: el código de compañía \"srv:01\" no puede contener \"/\", \"\\\", \":\" ni "
         "ser \".\" ni empezar por \"..\""},
        {"CompanyCodeDotDot", {"--company", "..", "--user", "u"},
         "--company: el código de compañía \"..\" no puede contener \"/\", \"\\\", \":\" ni "
         "ser \".\" ni empezar por \"..\""},
        {"UnknownOption", plus({"--anio", "2018"}), "opción desconocida: --anio"},
        {"ShortOption", plus({"-y"}), "opción desconocida: -y"},
        {"UnknownOptionValueNotEchoed", plus({"--clave=secreto"}), "opción desconocida: --clave"},
        {"PasswordOption", plus({"--password", "secreto"}),
         "no hay opción --password: la clave se lee del archivo de --password-file o de la "
         "variable de entorno SISMED_PASSWORD"},
        {"PasswordOptionWithValue", plus({"--password=secreto"}),
         "no hay opción --password: la clave se lee del archivo de --password-file o de la "
         "variable de entorno SISMED_PASSWORD"},
        {"MissingValueAtTheEnd", plus({"--year"}), "a la opción --year le falta su valor"},
        {"OptionInsteadOfValue", {"--user", "--company", "01"}, "a la opción --user le falta su valor"},
        {"FlagWithValue", {"--check=x"}, "la opción --check no lleva valor"},
        {"RepeatedOption", plus({"--year", "2018", "--year", "2019"}),
         "la opción --year se indicó más de una vez"},
        {"PositionalArgument", plus({"2018"}), "argumento inesperado: 2018"},
        {"YearWithLetters", plus({"--year", "20a8"}), "--year: \"20a8\": el año debe ser un número entero, escrito con cifras, como 2025"},
        {"YearZero", plus({"--year", "0"}), "--year: \"0\": el año debe estar entre 1 y 9999"},
        {"YearOfFiveDigits", plus({"--year", "20180"}), "--year: \"20180\": el año debe estar entre 1 y 9999"},
        {"YearNegative", plus({"--year", "-2018"}), "--year: \"-2018\": el año debe estar entre 1 y 9999"},
        {"YearMinusOne", plus({"--year=-1"}), "--year: \"-1\": el año debe estar entre 1 y 9999"},
        {"YearWithLeadingZeros", plus({"--year", "00002025"}), "--year: \"00002025\": el año se escribe solo con cifras, sin signo ni ceros a la izquierda, como 2025"},
        {"YearWithPlus", plus({"--year", "+2025"}), "--year: \"+2025\": el año se escribe solo con cifras, sin signo ni ceros a la izquierda, como 2025"},
        {"YearEmpty", plus({"--year="}), "--year: \"\": el año debe ser un número entero, escrito con cifras, como 2025"},
        {"FromZero", plus({"--from", "0"}), "--from: \"0\" no es un mes de 1 a 12"},
        {"FromThirteen", plus({"--from", "13"}), "--from: \"13\" no es un mes de 1 a 12"},
        {"FromFraction", plus({"--from", "1.5"}), "--from: \"1.5\" no es un mes de 1 a 12"},
        {"ToNegative", plus({"--from", "1", "--to", "-3"}), "--to: \"-3\" no es un mes de 1 a 12"},
        {"ToWithoutFrom", plus({"--to", "6"}), "--to necesita también --from"},
        {"ToBeforeFrom", plus({"--from", "5", "--to", "2"}),
         "el mes final (--to 2) es anterior al inicial (--from 5)"},
        {"EmptyBranch", plus({"--branch="}), "--branch: la sucursal está vacía"},
        {"EmptyOut", plus({"--out="}), "--out: el directorio está vacío"},
        {"EmptyPasswordFileName", plus({"--password-file="}),
         "--password-file: el nombre del archivo está vacío"},
        {"CompanyCodeWithControls", {"--company", "a/\n\tb\x1b", "--user", "u"},
         "--company: el código de compañía \"a/\\n\\tb\\x1B\" no puede contener \"/\", \"\\\", "
         "\":\" ni ser \".\" ni empezar por \"..\""},
        {"YearWithALineBreak", plus({"--year", "20\n24"}), "--year: \"20\\n24\": el año debe ser un número entero, escrito con cifras, como 2025"},
        {"UnknownOptionWithControls", plus({"--a\rb"}), "opción desconocida: --a\\rb"},
        {"PositionalWithATab", plus({"x\ty"}), "argumento inesperado: x\\ty"},
        {"TimeoutZero", plus({"--timeout", "0"}),
         "--timeout: \"0\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutNegative", plus({"--timeout", "-1"}),
         "--timeout: \"-1\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutWithLetters", plus({"--timeout", "abc"}),
         "--timeout: \"abc\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutOverADay", plus({"--timeout", "86401"}),
         "--timeout: \"86401\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutBeyondAnyInteger", plus({"--timeout", "99999999999999999999"}),
         "--timeout: \"99999999999999999999\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutEmpty", plus({"--timeout="}),
         "--timeout: \"\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutFraction", plus({"--timeout", "1.5"}),
         "--timeout: \"1.5\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutWithASign", plus({"--timeout", "+5"}),
         "--timeout: \"+5\" no es una cantidad de segundos de 1 a 86400"},
        {"TimeoutWithoutValue", plus({"--timeout"}), "a la opción --timeout le falta su valor"},
        {"TimeoutTwice", plus({"--timeout", "5", "--timeout=6"}),
         "la opción --timeout se indicó más de una vez"},
        {"ConnectTimeoutZero", plus({"--connect-timeout", "0"}),
         "--connect-timeout: \"0\" no es una cantidad de segundos de 1 a 3600"},
        {"ConnectTimeoutNegative", plus({"--connect-timeout=-1"}),
         "--connect-timeout: \"-1\" no es una cantidad de segundos de 1 a 3600"},
        {"ConnectTimeoutWithLetters", plus({"--connect-timeout", "abc"}),
         "--connect-timeout: \"abc\" no es una cantidad de segundos de 1 a 3600"},
        {"ConnectTimeoutOverAnHour", plus({"--connect-timeout", "3601"}),
         "--connect-timeout: \"3601\" no es una cantidad de segundos de 1 a 3600"},
        {"ConnectTimeoutEmpty", plus({"--connect-timeout="}),
         "--connect-timeout: \"\" no es una cantidad de segundos de 1 a 3600"},
        {"CheckWithTimeout", {"--check", "a.txt", "--timeout", "5"},
         "la opción --timeout no se usa con --check"},
        {"CompressWithValue", plus({"--compress=yes"}), "la opción --compress no lleva valor"},
        {"CompressTwice", plus({"--compress", "--compress"}),
         "la opción --compress se indicó más de una vez"},
        {"CheckWithCompress", {"--check", "a.txt", "--compress"},
         "la opción --compress no se usa con --check"},
        {"CheckWithoutFiles", {"--check"}, "--check necesita al menos un archivo"},
        {"CheckWithExportOptions", {"--check", "a.txt", "--year", "2018"},
         "la opción --year no se usa con --check"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments are added to base; the other three fields are the period expected from them.
struct PeriodCase {
    const char* name;
    std::vector<std::string> args;
    const char* year;
    int start;
    int end;
};

void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }

class DefaultPeriod : public ::testing::TestWithParam<PeriodCase> {};

// The second argument of resolvePeriod stands in for the current year. Fixing it at 2031 keeps the
// results independent of the clock.
TEST_P(DefaultPeriod, FollowsTheMonthRule)
{
    const ParsedArguments parsed = parse(plus(GetParam().args));
    ASSERT_EQ(parsed.error, "");
    const Period period = resolvePeriod(parsed.options, 2031);
    EXPECT_EQ(period.yearText, GetParam().year);
    EXPECT_EQ(period.startMonth, GetParam().start);
    EXPECT_EQ(period.endMonth, GetParam().end);
}

// Without --from the period starts in month 1, and without --to it covers three months but stops
// at December: from 10 gives 10 + 2 = 12, while from 11 would give 13 and is cut to 12. An end
// equal to the start is a valid period of one month. Months may carry a leading zero, which a year
// may not.
INSTANTIATE_TEST_SUITE_P(
    ResolvePeriod, DefaultPeriod,
    ::testing::ValuesIn(std::vector<PeriodCase>{
        {"NothingGiven", {}, "2031", 1, 3},
        {"FromTwo", {"--from", "2"}, "2031", 2, 4},
        {"FromFour", {"--from", "4"}, "2031", 4, 6},
        {"FromTen", {"--from", "10"}, "2031", 10, 12},
        {"FromEleven", {"--from", "11"}, "2031", 11, 12},
        {"FromTwelve", {"--from", "12"}, "2031", 12, 12},
        {"BothGiven", {"--from", "3", "--to", "3"}, "2031", 3, 3},
        {"YearAsTyped", {"--year", "24"}, "24", 1, 3},
        {"MonthWithLeadingZero", {"--from", "07", "--to", "09"}, "2031", 7, 9},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// std::nullopt means that the option was not given and its field must stay unset, so a default
// filled in by the parser would fail the case.
struct SecondsCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<int> timeout;
    std::optional<int> connectTimeout;
};

void PrintTo(const SecondsCase& c, std::ostream* os) { *os << c.name; }

class AcceptedSeconds : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(AcceptedSeconds, AreTaken)
{
    const ParsedArguments parsed = parse(plus(GetParam().args));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.timeout, GetParam().timeout);
    EXPECT_EQ(parsed.options.connectTimeout, GetParam().connectTimeout);
}

// Both ends of each range are accepted, the counterpart of the refusals just outside them. The
// value is what is limited, not its length: sixteen digits that amount to 120 are taken as 120.
INSTANTIATE_TEST_SUITE_P(
    ParseArguments, AcceptedSeconds,
    ::testing::ValuesIn(std::vector<SecondsCase>{
        {"NoneGiven", {}, std::nullopt, std::nullopt},
        {"TheSmallest", {"--timeout", "1", "--connect-timeout", "1"}, 1, 1},
        {"TheLargest", {"--timeout=86400", "--connect-timeout=3600"}, 86400, 3600},
        {"LeadingZeros", {"--timeout", "0000000000000120"}, 120, std::nullopt},
        {"OnlyTheConnect", {"--connect-timeout", "45"}, std::nullopt, 45},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Searches for plain substrings, so a mention anywhere in the help is enough. None of the listed
// names is contained in another, "--timeout" in "--connect-timeout" included, so each has to
// appear for itself. A new option has to be added to this list by hand.
TEST(HelpText, ListsEveryOptionAndExitCode)
{
    const std::string help = helpText();
    for (const char* option : {"--server", "--user", "--password-file", "--company", "--year",
                               "--from", "--to", "--branch", "--out", "--timeout",
                               "--connect-timeout", "--check", "--help", "--version",
                               "SISMED_PASSWORD", "SIGINT", "SIGTERM", "SIGHUP"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The line break and the spaces around the digit tie the match to an entry at the start of a
    // line; a bare "3" would also be found inside a number such as 3600. A change to the
    // indentation of the help's exit codes therefore needs the same change here.
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  ",
                             "\n  6  ", "\n  7  ", "\n  8  "})
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

} // namespace
} // namespace sismed::cli
