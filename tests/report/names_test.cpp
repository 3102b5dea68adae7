// Names and value forms of the SISMED files: padding, months, last days,
// decimals, file names and the branch names a file name can hold.
#include <gtest/gtest.h>

#include <limits>

#include "platform/file_names.h"
#include "report/text.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using test::errorText;

// Zeros are added on the left up to the width, but only to texts shorter than 12 characters.
// "12345" at width 8 gains three zeros, while a text of 12 stays as it is even at width 15.
// Nothing is ever cut: a width of zero, below zero or below the length returns the text unchanged.
TEST(Rellenaceros, PadsOnlyShortTexts)
{
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"800123456", 12, "000800123456"},
        {"", 12, "000000000000"},
        {"1", 12, "000000000001"},
        {"12345678901", 12, "012345678901"},
        {"123456789012", 12, "123456789012"},       // exactly 12: unchanged
        {"123456789012345", 12, "123456789012345"}, // longer: unchanged
        {"123456789012", 15, "123456789012"},       // the 12 limit holds at any width
        {"12345", 3, "12345"},                      // width below the length
        {"12345", 5, "12345"},
        {"12345", 8, "00012345"},
        {"7", 0, "7"},
        {"7", -4, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " width " + std::to_string(c.width));
        EXPECT_EQ(rellenaceros(c.text, c.width), c.expected);
    }
}

// Amounts are whole hundredths, and zeros at the end of the fraction are dropped together with a
// bare point: 10010 gives 100.1 and 10000 gives 100. The zero after the point must stay in 10001,
// which is 100.01.
TEST(RenderDecimal, PlainDecimalWithPoint)
{
    struct Case {
        std::int64_t hundredths;
        const char* expected;
    };
    // Three kinds of row guard against easy mistakes. -5 needs its sign although its whole part is
    // 0. 99999999999999999 is beyond what a double holds exactly, so going through floating point
    // would change its digits. The smallest 64-bit value has no positive counterpart, so simply
    // negating it overflows.
    const Case cases[] = {
        {0, "0"},
        {-0, "0"},
        {1, "0.01"},
        {5, "0.05"},
        {10, "0.1"},
        {-5, "-0.05"},
        {-310, "-3.1"},
        {-300, "-3"},
        {10000, "100"},
        {10010, "100.1"},
        {10001, "100.01"},
        {123450, "1234.5"},
        {123400, "1234"},
        {152340050, "1523400.5"},
        {99999999999999999, "999999999999999.99"},
        {-99999999999999999, "-999999999999999.99"},
        {std::numeric_limits<std::int64_t>::max(), "92233720368547758.07"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hundredths);
        EXPECT_EQ(renderDecimal(c.hundredths), c.expected);
    }
}

// Century years are leap only when divisible by 400: 2000 and 2400 have 29 days in February, 1900
// and 2100 have 28. The same rule is carried back to the first years, so year 4 is leap and year 1
// is not.
TEST(LastDayOfMonth, GregorianCalendar)
{
    struct Case {
        int year;
        int month;
        int expected;
    };
    const Case cases[] = {
        {2018, 1, 31}, {2018, 2, 28}, {2018, 3, 31},  {2018, 4, 30},  {2018, 5, 31},
        {2018, 6, 30}, {2018, 7, 31}, {2018, 8, 31},  {2018, 9, 30},  {2018, 10, 31},
        {2018, 11, 30}, {2018, 12, 31}, {2019, 2, 28}, {2020, 2, 29}, {1900, 2, 28},
        {2000, 2, 29}, {2100, 2, 28}, {2400, 2, 29},  {1, 2, 28},     {4, 2, 29},
        {9999, 12, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        EXPECT_EQ(lastDayOfMonth(c.year, c.month), c.expected);
    }
}

// Years run from 1 to 9999 and months from 1 to 12; the rows with 0, 10000 and 13 sit just
// outside. The export run shows the same text for a year of 0 or 10000.
TEST(LastDayOfMonth, RefusesDatesOutsideTheCalendar)
{
    const std::pair<int, int> cases[] = {{0, 1}, {10000, 1}, {-5, 3}, {2018, 0}, {2018, 13}};
    for (const auto& [year, month] : cases) {
        SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(month));
        EXPECT_EQ(errorText([&] { lastDayOfMonth(year, month); }),
                  "Invalid argument to date encode");
    }
}

// Both forms are needed because the headers differ: the sales header writes January as 1, the
// purchases header as 01. From October on the two agree.
TEST(MonthForms, PlainAndTwoDigit)
{
    const char* plain[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    const char* two[] = {"01", "02", "03", "04", "05", "06",
                         "07", "08", "09", "10", "11", "12"};
    // The months count from 1 and the arrays from 0, hence month - 1.
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(plainMonth(month), plain[month - 1]);
        EXPECT_EQ(twoDigitMonth(month), two[month - 1]);
    }
}

// The order of the columns is the order of the fields in a detail record, so moving one changes
// the file's layout. amountColumn gives a position in the same list and has to move with it:
// VENTAS is at 7 for sales, COMPRAS at 5 for purchases.
TEST(Columns, RecordOrderAndAmount)
{
    // A blank follows every name, the last one too, which is why the expected texts end in a
    // blank.
    auto names = [](FileKind kind) {
        std::string joined;
        for (const Column& c : columns(kind))
            joined += std::string(c.name) + " ";
        return joined;
    };
    EXPECT_EQ(names(FileKind::Sales),
              "ITEM MES CANAL CUM COMERC PRMIN PRMAX VENTAS CANTIDAD FACMIN FACMAX ");
    EXPECT_EQ(names(FileKind::Purchases),
              "ITEM MES CUM PRMIN PRMAX COMPRAS CANTIDAD FACMIN FACMAX ");
    EXPECT_EQ(columns(FileKind::Sales)[amountColumn(FileKind::Sales)].name, "VENTAS");
    EXPECT_EQ(columns(FileKind::Purchases)[amountColumn(FileKind::Purchases)].name, "COMPRAS");
    // These positions count from 0: ITEM and CANAL for sales, CANTIDAD for purchases.
    EXPECT_EQ(columns(FileKind::Sales)[0].type, ColumnType::Integer);
    EXPECT_EQ(columns(FileKind::Sales)[2].type, ColumnType::Text);
    EXPECT_EQ(columns(FileKind::Purchases)[6].type, ColumnType::Decimal);
}

// The prefix opens the file name and is what tells the two reports apart when a name is read back,
// so the two must differ.
TEST(FilePrefix, BothFiles)
{
    EXPECT_EQ(filePrefix(FileKind::Sales), "MED113MVEN");
    EXPECT_EQ(filePrefix(FileKind::Purchases), "MED114MCOM");
}

// The path is cut after its last separator, so folder and name put together give the path back.
// Without a separator the folder is empty; with one at the very end the name is empty.
TEST(SplitPath, FolderKeepsItsSeparator)
{
    // Rows built with sep follow the system's own separator. The row with a plain "/" at its end
    // expects the same split on every system.
    const std::string sep(1, platform::kPathSeparator);
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
    };
    const Case cases[] = {
        {"/srv/sismed" + sep + "MED113MVEN20240331NI000800123456.txt", "/srv/sismed" + sep,
         "MED113MVEN20240331NI000800123456.txt"},
        {"MED113MVEN20240331NI000800123456.txt", "", "MED113MVEN20240331NI000800123456.txt"},
        {sep + "MED114MCOM.txt", sep, "MED114MCOM.txt"},
        {"/srv/a\xc3\xb1o/", "/srv/a\xc3\xb1o/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::PathParts parts = platform::splitPath(c.path);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
    }
    // Where "/" is the separator, the whole of "C:\\Varquel\\MED.txt" is one file name, so its
    // folder is empty, and a letter with a colon is not taken for a drive.
    if (platform::kPathSeparator == '/') {
        // A backslash is part of a name here.
        EXPECT_EQ(platform::splitPath("C:\\Varquel\\MED.txt").folder, "");
        EXPECT_FALSE(platform::startsWithDrive("c:/srv/varquel"));
    }
}

struct NameCase {
    const char* label;
    FileKind kind;
    const char* outputDir;
    // The text goes into the name as typed, while the number serves to find the month's last day.
    // They are separate so that a row can make them differ, as "02018" with 2018 does.
    const char* yearText;
    int year;
    int endMonth;
    const char* nit;
    // "0" means all branches and leaves the branch part out. Any other id adds SU and the name, so
    // an empty name still leaves a bare SU.
    const char* branchId;
    const char* branchName;
    const char* expected;
    // It comes last and has a default so that rows with plain names can leave it out.
    int branchCharset = charset::None;
};

// Test names carry the label; the printed parameter need not repeat it.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.expected;
}

// Each row of kNameCases becomes a test of its own, so one wrong name does not hide the others.
class ComposeFileName : public ::testing::TestWithParam<NameCase> {};

// `expected`, written with "/" after the installation directory `dir`, as
// this system joins them (with "\\" on Windows).
std::string joinedHere(std::string_view dir, std::string_view expected)
{
    // The character at dir.size() is the one that joins directory and file name: for "/d" that is
    // position 2. `expected` must therefore begin with `dir` and be longer than it. An empty
    // directory gives position 0, and "/opt/erp/" gives its second slash, the first being part of
    // the directory.
    std::string path(expected);
    path[dir.size()] = platform::kPathSeparator;
    return path;
}

// The start month and the check digit are set to fixed values because neither shows in the name:
// only the end month dates the file, and the NIT stands without its check digit.
TEST_P(ComposeFileName, FullPath)
{
    const NameCase& c = GetParam();
    ReportParams p;
    p.outputDir = c.outputDir;
    p.period.yearText = c.yearText;
    p.period.year = c.year;
    p.period.startMonth = 1;
    p.period.endMonth = c.endMonth;
    p.nit = c.nit;
    p.checkDigit = 5;
    p.branch.id = c.branchId;
    p.branch.name = c.branchName;
    p.branch.charset = c.branchCharset;
    EXPECT_EQ(composeFileName(c.kind, p), joinedHere(c.outputDir, c.expected));
}

// A name is the prefix, the year's text, the end month in two digits, that month's last day, NI,
// the NIT filled to 12 digits, the branch part if any, and .txt. February 2020 thus gives
// 20200229, and NIT 42 gives 000000000042. A NIT of 15 digits is kept whole and makes the name
// longer. Literals such as "LA PE\xD1" "A 2" are split so that the hex escape does not take the
// next letter.
const NameCase kNameCases[] = {
    {"SalesAllBranches", FileKind::Sales, "C:\\ERP", "2018", 2018, 3, "800123456", "0", "",
     "C:\\ERP/MED113MVEN20180331NI000800123456.txt"},
    {"PurchasesAllBranches", FileKind::Purchases, "C:\\ERP", "2018", 2018, 3, "800123456", "0",
     "", "C:\\ERP/MED114MCOM20180331NI000800123456.txt"},
    {"SalesBranch", FileKind::Sales, "C:\\ERP", "2018", 2018, 3, "800123456", "4", "CENTRO",
     "C:\\ERP/MED113MVEN20180331NI000800123456SUCENTRO.txt"},
    {"PurchasesBranch", FileKind::Purchases, "C:\\ERP", "2018", 2018, 3, "800123456", "4",
     "CENTRO", "C:\\ERP/MED114MCOM20180331NI000800123456SUCENTRO.txt"},
    {"AllBranchesIgnoresName", FileKind::Sales, "/opt/erp", "2018", 2018, 3, "800123456", "0",
     "CENTRO", "/opt/erp/MED113MVEN20180331NI000800123456.txt"},
    {"EmptyBranchName", FileKind::Sales, "/opt/erp", "2018", 2018, 3, "800123456", "7", "",
     "/opt/erp/MED113MVEN20180331NI000800123456SU.txt"},
    // The branch part is the name as people read it, in UTF-8, whatever the
    // character set of the database.
    {"BranchWithBlanksAndAccents", FileKind::Sales, "/opt/erp", "2018", 2018, 3, "800123456",
     "7", "LA PE\xD1" "A 2", "/opt/erp/MED113MVEN20180331NI000800123456SULA PEÑA 2.txt"},
    {"BranchInWin1252", FileKind::Purchases, "/d", "2018", 2018, 3, "800123456", "7",
     "BOGOT\xC1", "/d/MED114MCOM20180331NI000800123456SUBOGOTÁ.txt", charset::Win1252},
    {"BranchInLatin1", FileKind::Sales, "/d", "2018", 2018, 3, "800123456", "7",
     "MEDELL\xCDN", "/d/MED113MVEN20180331NI000800123456SUMEDELLÍN.txt", charset::Iso8859_1},
    {"BranchInUtf8", FileKind::Sales, "/d", "2018", 2018, 3, "800123456", "7",
     "\xC3\x91u\xC3\xB1oa", "/d/MED113MVEN20180331NI000800123456SUÑuñoa.txt", charset::Utf8},
    {"BranchInDos850", FileKind::Sales, "/d", "2018", 2018, 3, "800123456", "7",
     "C\xE9" "CUTA", "/d/MED113MVEN20180331NI000800123456SUCÚCUTA.txt", 11},
    {"EuroSignOf1252", FileKind::Sales, "/d", "2018", 2018, 3, "800123456", "7",
     "\x80 1", "/d/MED113MVEN20180331NI000800123456SU€ 1.txt", charset::Win1252},
    {"BranchWithDotsInside", FileKind::Sales, "/opt/erp", "2018", 2018, 3, "800123456", "7",
     "A..B", "/opt/erp/MED113MVEN20180331NI000800123456SUA..B.txt"},
    {"TrailingSeparatorKept", FileKind::Sales, "/opt/erp/", "2018", 2018, 3, "800123456", "0",
     "", "/opt/erp//MED113MVEN20180331NI000800123456.txt"},
    {"EmptyInstallDir", FileKind::Sales, "", "2018", 2018, 3, "800123456", "0", "",
     "/MED113MVEN20180331NI000800123456.txt"},
    {"December", FileKind::Sales, "/d", "2018", 2018, 12, "800123456", "0", "",
     "/d/MED113MVEN20181231NI000800123456.txt"},
    {"November", FileKind::Sales, "/d", "2018", 2018, 11, "800123456", "0", "",
     "/d/MED113MVEN20181130NI000800123456.txt"},
    {"October", FileKind::Purchases, "/d", "2018", 2018, 10, "800123456", "0", "",
     "/d/MED114MCOM20181031NI000800123456.txt"},
    {"FebruaryCommon", FileKind::Sales, "/d", "2019", 2019, 2, "800123456", "0", "",
     "/d/MED113MVEN20190228NI000800123456.txt"},
    {"FebruaryLeap", FileKind::Sales, "/d", "2020", 2020, 2, "800123456", "0", "",
     "/d/MED113MVEN20200229NI000800123456.txt"},
    {"February1900", FileKind::Sales, "/d", "1900", 1900, 2, "800123456", "0", "",
     "/d/MED113MVEN19000228NI000800123456.txt"},
    {"February2000", FileKind::Purchases, "/d", "2000", 2000, 2, "800123456", "0", "",
     "/d/MED114MCOM20000229NI000800123456.txt"},
    {"September", FileKind::Sales, "/d", "2018", 2018, 9, "800123456", "0", "",
     "/d/MED113MVEN20180930NI000800123456.txt"},
    {"YearTextAsTyped", FileKind::Sales, "/d", "02018", 2018, 3, "800123456", "0", "",
     "/d/MED113MVEN0201803" "31NI000800123456.txt"},
    {"NitOfTwelve", FileKind::Sales, "/d", "2018", 2018, 3, "900123456789", "0", "",
     "/d/MED113MVEN20180331NI900123456789.txt"},
    {"NitOfFifteen", FileKind::Sales, "/d", "2018", 2018, 3, "123456789012345", "0", "",
     "/d/MED113MVEN20180331NI123456789012345.txt"},
    {"ShortNit", FileKind::Sales, "/d", "2018", 2018, 3, "42", "0", "",
     "/d/MED113MVEN20180331NI000000000042.txt"},
    {"EmptyNit", FileKind::Sales, "/d", "2018", 2018, 3, "", "0", "",
     "/d/MED113MVEN20180331NI000000000000.txt"},
};

// The label becomes part of the test's name, so a new row needs a unique one made of letters,
// digits or underscores; GoogleTest does not accept others.
INSTANTIATE_TEST_SUITE_P(Names, ComposeFileName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Refused are separators, names that are just dots, control characters and the characters Windows
// reserves, with no condition on the system the test runs on. Dots inside a name are fine, as
// "A..B" in the table shows.
TEST(ComposeFileName, RefusesBranchNamesThatLeaveTheFileName)
{
    // The name with a zero byte gives its length of 6, because a string made from the bare literal
    // would end at "NOR" and pass as an ordinary name.
    const std::string unsafe[] = {
        "NORTE/SUR", "../../etc/passwd", "NORTE\\SUR", "..", ".",
        std::string("NOR\0TE", 6), "NORTE\tSUR", "NORTE\rSUR", "NORTE\nSUR",
        "NORTE\x7f", "A<B", "A>B", "C:NORTE", "\"NORTE\"", "A|B", "A?B", "A*B",
    };
    for (const std::string& name : unsafe) {
        SCOPED_TRACE(name);
        ReportParams p = test::standardParams("/d");
        p.branch.id = "3";
        p.branch.name = name;
        // Both file names carry the branch, so both kinds have to refuse it.
        for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
            // The expected text goes through printable(), as a control character is not shown raw
            // in the message. The escaped form itself is spelled out in the next test.
            EXPECT_EQ(errorText([&] { composeFileName(kind, p); }),
                      std::string("El nombre de la sucursal no puede formar parte del nombre "
                                  "de un archivo: ") +
                          printable(name));
        }
        // With all branches the name plays no part.
        p.branch.id = "0";
        // The bad name is still set here; only the id has changed to "0", and that alone makes the
        // call succeed.
        EXPECT_EQ(composeFileName(FileKind::Sales, p),
                  joinedHere("/d", "/d/MED113MVEN20180331NI000800123456.txt"));
    }
}

// The checks apply to the name as decoded: a byte that is a letter in one
// character set is a control or unreadable in another.
TEST(ComposeFileName, RefusesBranchNamesByTheirDecodedCharacters)
{
    struct Case {
        const char* label;
        // Raw bytes as the database would hand them over; the character set beside them decides
        // what they mean.
        std::string bytes;
        int charset;
        const char* shown; // as the message shows the decoded name
    };
    const Case cases[] = {
        {"undefined in 1252", "NORTE\x81", charset::None, "NORTE\\u0081"},
        {"next line in Latin-1", "NORTE\x85", charset::Iso8859_1, "NORTE\\u0085"},
        {"next line in UTF-8", "NORTE\xC2\x85", charset::Utf8, "NORTE\\u0085"},
        {"line separator in UTF-8", "A\xE2\x80\xA8" "B", charset::Utf8, "A\\u2028B"},
        // A right-to-left override (U+202E) before "txt.exe" shows it as "exe.txt".
        {"right-to-left override", "x\xE2\x80\xAEtxt.exe", charset::Utf8, "x\\u202Etxt.exe"},
        {"right-to-left mark", "A\xE2\x80\x8F", charset::Utf8, "A\\u200F"},
        {"not UTF-8 in a UTF-8 column", "NORTE\xFF", charset::Utf8, "NORTE\uFFFD"},
        {"double-byte set", "\x82\xA0", 5, "\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReportParams p = test::standardParams("/d");
        p.branch.id = "3";
        p.branch.name = c.bytes;
        p.branch.charset = c.charset;
        EXPECT_EQ(errorText([&] { composeFileName(FileKind::Purchases, p); }),
                  std::string("El nombre de la sucursal no puede formar parte del nombre de un "
                              "archivo: ") +
                      c.shown);
    }
    // The same byte 0x85 is "…" in Windows-1252, and fits in a file name.
    ReportParams p = test::standardParams("/d");
    p.branch.id = "3";
    p.branch.name = "NORTE\x85";
    p.branch.charset = charset::Win1252;
    EXPECT_EQ(composeFileName(FileKind::Sales, p),
              joinedHere("/d", "/d/MED113MVEN20180331NI000800123456SUNORTE….txt"));
}

// Only the number is changed and the year's text stays valid, so the error comes from working out
// the month's last day, not from reading the text.
TEST(ComposeFileName, YearOutsideTheCalendar)
{
    ReportParams p = test::standardParams("/d");
    p.period.year = 0;
    EXPECT_EQ(errorText([&] { composeFileName(FileKind::Sales, p); }),
              "Invalid argument to date encode");
}

} // namespace
} // namespace sismed
