// Hostile values on their way into the report files: text that would break
// a record, branch names, year texts and NITs that would leave the file
// name, names beyond the file system's limit, and amounts at the edge of 64
// bits. Each is refused with the operator's text and leaves no file behind
// (a previous file of the same name stays as it was), or is written whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "hostile_support.h"
#include "test_support.h"

namespace sismed::hostile {
namespace {

using sismed::test::TempDir;
using sismed::test::writeReportFile;

// Passes rows and parameters that must be refused, or that lie at a limit, to writeReportFile, and
// compares the exact error or file contents and then what the folder holds. Tests start from
// standardParams and a plain row and change the part under test. Those that refuse a row or a
// total first store kPrevious under the report's own name. Its header says 2017 where the new
// reports say 2018, so a file that was replaced cannot pass for the old one.
constexpr char kPrevious[] = "1,1,NI,800123456,5,0,,,,2017,1,3,0,\r\n";

// The path is spelled out instead of asking composeFileName, so the tests also pin the name: the
// last day of the period (31 March 2018), then the NIT filled with zeros to twelve digits.
std::string salesPath(const TempDir& dir)
{
    return dir.path().string() + "/MED113MVEN20180331NI000800123456.txt";
}
std::string purchasePath(const TempDir& dir)
{
    return dir.path().string() + "/MED114MCOM20180331NI000800123456.txt";
}

// The label also becomes the test's name, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest requires.
struct BreakingValue {
    const char* label;
    FileKind kind;
    std::size_t column; // index in columns(kind)
    std::string value;
    std::string printed; // the value as the message shows it: line breaks and NUL escaped
};

// GoogleTest finds this function through the namespace of its argument and uses it to print the
// parameter. Without it, the struct would be printed as raw bytes.
void PrintTo(const BreakingValue& c, std::ostream* os) { *os << c.label; }

class RecordBreakingText : public ::testing::TestWithParam<BreakingValue> {};

// The value arrives in the second row, after a good one, so that a part of
// the file has been produced when it is refused.
TEST_P(RecordBreakingText, IsRefusedAndLeavesNoFile)
{
    const BreakingValue& c = GetParam();
    TempDir dir;
    const std::string path = c.kind == FileKind::Sales ? salesPath(dir) : purchasePath(dir);
    writeFile(path, kPrevious);
    Row bad = c.kind == FileKind::Sales ? salesRow() : purchaseRow();
    // Replaces one column of a plain row, so the other columns cannot be the reason for the
    // refusal.
    bad[c.column] = Txt(c.value);
    VectorRows rows({c.kind == FileKind::Sales ? salesRow() : purchaseRow(), bad});

    // The message counts rows from 1, so the spoiled second row is "fila 2", and it names the
    // column as columns() does.
    EXPECT_EQ(errorText([&] { writeReportFile(c.kind, standardParams(dir.path()), rows); }),
              ("El valor de la columna " + std::string(columns(c.kind)[c.column].name) +
                    " en la fila 2 contiene una coma o un salto de l\xc3\xadnea y da\xc3\xb1"
                    "ar\xc3\xad" "a el archivo " + path + ": " + c.printed));
    // Comparing the whole set of names also catches a temporary file left beside the previous
    // report.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{path.substr(path.rfind('/') + 1)});
    EXPECT_EQ(readFile(path), kPrevious);
}

// Written as it stands, the SalesCumExtraRecord value would end its line after 1990 and begin
// another of twelve fields, the same number as a real sales record. PurchaseFacmaxCommaAfterNul
// puts the comma after a NUL, where a check that stops at the NUL would miss it; its length of 5
// is given so that the literal is not cut.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordBreakingText,
    ::testing::Values(
        BreakingValue{"SalesMesComma", FileKind::Sales, 1, ",", ","},
        BreakingValue{"SalesCanalCR", FileKind::Sales, 2, "CO\r", "CO\\r"},
        BreakingValue{"SalesCumExtraFields", FileKind::Sales, 3, "1990,2,3,4,5,6,7,8,9,10,11",
                      "1990,2,3,4,5,6,7,8,9,10,11"},
        BreakingValue{"SalesCumExtraRecord", FileKind::Sales, 3,
                      "1990\r\n2,99,01,COM,X,SI,1,1,1,1,A,B",
                      "1990\\r\\n2,99,01,COM,X,SI,1,1,1,1,A,B"},
        BreakingValue{"SalesComercLF", FileKind::Sales, 4, "\n", "\\n"},
        BreakingValue{"SalesFacminTrailingComma", FileKind::Sales, 9, "FV-1,", "FV-1,"},
        BreakingValue{"SalesFacmaxLeadingLF", FileKind::Sales, 10, "\nFV-2", "\\nFV-2"},
        BreakingValue{"SalesLoneCRAtEnd", FileKind::Sales, 10, "FV-2\r", "FV-2\\r"},
        BreakingValue{"PurchaseMesLF", FileKind::Purchases, 1, "0\n", "0\\n"},
        BreakingValue{"PurchaseCumComma", FileKind::Purchases, 2, "A,B", "A,B"},
        BreakingValue{"PurchaseFacminCRLF", FileKind::Purchases, 7, "\r\n", "\\r\\n"},
        BreakingValue{"PurchaseFacmaxCommaAfterNul", FileKind::Purchases, 8,
                      std::string("FC\0,9", 5), "FC\\x00,9"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HeaderBreakingText, IsRefusedAndLeavesNoFile)
{
    struct Case {
        const char* label;
        FileKind kind;
        std::string nit;
        std::string yearText;
        std::string branchId;
        std::string branchName;
        std::string expected; // %s stands for the path
    };
    // A comma is valid in a file name, so these values get past composeFileName and must be
    // refused when the header is checked. The branch name is tried with the purchase file because
    // that header carries it; the sales header does not.
    const Case cases[] = {
        {"NitWithComma", FileKind::Sales, "800,123", "2018", "0", "",
         "El NIT contiene una coma o un salto de l\xc3\xadnea y da\xc3\xb1"
         "ar\xc3\xad" "a el archivo %s: 800,123"},
        {"YearWithComma", FileKind::Purchases, "800123456", "20,18", "0", "",
         "El a\xc3\xb1o contiene una coma o un salto de l\xc3\xadnea y da\xc3\xb1"
         "ar\xc3\xad" "a el archivo %s: 20,18"},
        {"PurchaseBranchWithComma", FileKind::Purchases, "800123456", "2018", "4", "NORTE,SUR",
         "El nombre de la sucursal contiene una coma o un salto de l\xc3\xadnea y da\xc3\xb1"
         "ar\xc3\xad" "a el archivo %s: NORTE,SUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ReportParams p = standardParams(dir.path());
        p.nit = c.nit;
        p.period.yearText = c.yearText;
        p.branch.id = c.branchId;
        p.branch.name = c.branchName;
        // Called outside errorText: if the name itself were refused here, the exception would fail
        // the test instead of being taken for the expected error.
        const std::string path = composeFileName(c.kind, p);
        VectorRows rows({c.kind == FileKind::Sales ? salesRow() : purchaseRow()});
        std::string expected = c.expected;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(errorText([&] { writeReportFile(c.kind, p, rows); }), expected);
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

// A comma in a branch name is harmless in the sales file, where the name is
// only part of the file name.
TEST(HeaderBreakingText, BranchWithCommaOnlyNamesTheSalesFile)
{
    TempDir dir;
    ReportParams p = standardParams(dir.path());
    p.branch.id = "4";
    p.branch.name = "NORTE,SUR";
    // With no rows the file is the header alone: both counts are 0, the total is left blank
    // instead of 0, and the line ends in CRLF. When there are rows, the last record has no line
    // end.
    VectorRows rows({});
    const WrittenFile written = writeReportFile(FileKind::Sales, p, rows);
    EXPECT_EQ(written.path, dir.path().string() + "/MED113MVEN20180331NI000800123456SUNORTE,SUR.txt");
    EXPECT_EQ(readFile(written.path), "1,1,NI,800123456,5,0,,,,2018,1,3,0,\r\n");
}

// Branch names, year texts and NITs that would put the file somewhere other
// than the installation directory, or cut its name short.
TEST(FileNameParts, ThatLeaveTheFileNameAreRefused)
{
    struct Case {
        const char* label;
        std::string yearText;
        std::string nit;
        std::string branchName; // branch id 4 when not empty
        std::string expected;
    };
    // Each message names the part at fault, so a case also proves that the right part was blamed.
    const std::string branch = "El nombre de la sucursal no puede formar parte del nombre de un archivo: ";
    const std::string year = "El a\xc3\xb1o no puede formar parte del nombre de un archivo: ";
    const std::string nit = "El NIT no puede formar parte del nombre de un archivo: ";
    // Values with a NUL are given an explicit length so that the characters after it survive. The
    // expected texts show control characters escaped (\x00, \n, \x1B) while slashes and
    // backslashes stay as they are.
    const Case cases[] = {
        {"BranchSlash", "2018", "800123456", "NORTE/SUR", branch + "NORTE/SUR"},
        {"BranchBackslash", "2018", "800123456", "NORTE\\SUR", branch + "NORTE\\SUR"},
        {"BranchDotDot", "2018", "800123456", "..", branch + ".."},
        {"BranchClimbs", "2018", "800123456", "../../../etc/cron.d/x", branch + "../../../etc/cron.d/x"},
        {"BranchNul", "2018", "800123456", std::string("NORTE\0.txt", 10),
         branch + "NORTE\\x00.txt"},
        {"BranchNewline", "2018", "800123456", "NORTE\n", branch + "NORTE\\n"},
        {"BranchEscape", "2018", "800123456", "NORTE\x1b[2J", branch + "NORTE\\x1B[2J"},
        {"YearSlash", "2018/../../x", "800123456", "", year + "2018/../../x"},
        {"YearBackslash", "2018\\..\\x", "800123456", "", year + "2018\\..\\x"},
        {"YearNul", std::string("2018\0/x", 7), "800123456", "", year + "2018\\x00/x"},
        {"NitSlash", "2018", "../../800", "", nit + "../../800"},
        {"NitBackslash", "2018", "..\\800", "", nit + "..\\800"},
        {"NitNul", "2018", std::string("800\0/", 5), "", nit + "800\\x00/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ReportParams p = standardParams(dir.path());
        p.period.yearText = c.yearText;
        p.nit = c.nit;
        // The branch is set only for branch cases; the others keep the one from standardParams, so
        // that the year or the NIT is what gets refused.
        if (!c.branchName.empty()) {
            p.branch.id = "4";
            p.branch.name = c.branchName;
        }
        // Both kinds of file must give the same text, first from composing the name alone and then
        // from the writer, which must refuse before it creates anything in the folder.
        for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
            EXPECT_EQ(errorText([&] { composeFileName(kind, p); }), c.expected);
            VectorRows rows({kind == FileKind::Sales ? salesRow() : purchaseRow()});
            EXPECT_EQ(errorText([&] { writeReportFile(kind, p, rows); }), c.expected);
        }
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

TEST(FileNameParts, BranchNameOfSixtyCharactersIsWrittenWhole)
{
    TempDir dir;
    ReportParams p = standardParams(dir.path());
    p.branch.id = "4";
    // 30 + 1 + 28 + 1 = 60 characters, with a space inside and a dot at the end. The dot meets the
    // one of ".txt", so the file name holds two dots in a row, which is accepted because they are
    // not a path part of their own.
    p.branch.name = std::string(30, 'N') + " " + std::string(28, 'S') + ".";
    ASSERT_EQ(p.branch.name.size(), 60u);
    VectorRows rows({purchaseRow()});
    const WrittenFile written = writeReportFile(FileKind::Purchases, p, rows);
    const std::string name = "MED114MCOM20180331NI000800123456SU" + p.branch.name + ".txt";
    EXPECT_EQ(written.path, dir.path().string() + "/" + name);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{name});
    // Amounts are held in hundredths and written without trailing zeros: 900 becomes 9 and 99000
    // becomes 990, which is also the total in the header. The purchase header writes the months
    // with two digits, 01 and 03, where the sales header writes 1 and 3.
    EXPECT_EQ(readFile(written.path), "1,2,NI,800123456,5," + p.branch.name +
                                          ",2018,01,03,1,990\r\n"
                                          "2,1,01,19901234-01,9,11,990,100,FC-7,FC-9");
}

// 255 bytes is the longest file name the file system takes: the name is
// refused by the file system, and nothing is left behind.
TEST(FileNameParts, NameBeyondTheFileSystemLimitLeavesNothing)
{
    TempDir dir;
    ReportParams p = standardParams(dir.path());
    p.branch.id = "4";
    // 300 letters plus 38 characters of prefix, NIT, "SU" and extension make a name of 338 bytes.
    // composeFileName sets no limit of its own here, so the error carries the system's text.
    p.branch.name = std::string(300, 'B');
    const std::string path = composeFileName(FileKind::Sales, p);
    VectorRows rows({salesRow()});
    EXPECT_EQ(errorText([&] { writeReportFile(FileKind::Sales, p, rows); }),
              "No se pudo escribir el archivo " + path + ": File name too long");
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(Amounts, ExtremeValuesAreWrittenExactly)
{
    TempDir dir;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    Row first = salesRow();
    // ITEM is a plain integer and is written digit for digit, while the same minimum in column 5
    // is an amount and gets two decimals. The minimum has no positive counterpart in 64 bits, so
    // code that negates it before printing would go wrong.
    first[0] = Int(kMin);
    first[5] = Int(kMin);
    first[6] = Int(kMax);
    first[7] = Int(kMax);
    // One hundredth below zero must come out as -0.01: the whole part is 0 and cannot carry the
    // sign.
    first[8] = Int(-1);
    Row second = salesRow();
    second[0] = Int(kMax);
    // Column 7 is the one added up: the maximum plus the minimum is -1, written as -0.01 in the
    // header. Neither step of the sum leaves the 64-bit range, so the file must be written.
    second[7] = Int(kMin);
    VectorRows rows({first, second});
    const WrittenFile written = writeReportFile(FileKind::Sales, standardParams(dir.path()), rows);
    // An ASSERT, because the next line reads the optional and must not run when it is empty.
    ASSERT_TRUE(written.total.has_value());
    EXPECT_EQ(*written.total, -1);
    EXPECT_EQ(readFile(written.path),
              "1,1,NI,800123456,5,2,,,,2018,1,3,2,-0.01\r\n"
              "2,-9223372036854775808,01,COM,19901234-01,SI,-92233720368547758.08,"
              "92233720368547758.07,92233720368547758.07,-0.01,FV-100,FV-120\r\n"
              "2,9223372036854775807,01,COM,19901234-01,SI,10,12.5,-92233720368547758.08,200,"
              "FV-100,FV-120");
}

TEST(Amounts, TotalBeyondSixtyFourBitsIsRefused)
{
    TempDir dir;
    const std::string path = purchasePath(dir);
    writeFile(path, kPrevious);
    Row big = purchaseRow();
    // Maximum - 5 plus 6 is one more than 64 bits can hold, the smallest excess there is. Each
    // amount is valid by itself; only the sum is refused.
    big[5] = Int(std::numeric_limits<std::int64_t>::max() - 5);
    Row more = purchaseRow();
    more[5] = Int(6);
    VectorRows rows({big, more});
    EXPECT_EQ(errorText([&] { writeReportFile(FileKind::Purchases, standardParams(dir.path()), rows); }),
              "La suma de la columna COMPRAS es demasiado grande; no se gener\xc3\xb3 el archivo " +
                  path + ".");
    // The total is known only after the last row, so this shows that the previous file is not
    // touched while rows are still being read.
    EXPECT_EQ(readFile(path), kPrevious);
    EXPECT_EQ(entries(dir.path()).size(), 1u);
}

} // namespace
} // namespace sismed::hostile
