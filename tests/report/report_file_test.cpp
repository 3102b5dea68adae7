// Whole-file tests of the SISMED files: header and detail bytes, totals,
// replacement of an existing file, and the inputs that must not produce a
// damaged file.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "report_test_support.h"

namespace sismed {
namespace {

using test::Dec;
using test::errorText;
using test::Int;
using test::Null;
using test::readFile;
using test::Row;
using test::Txt;
using test::VectorRows;
using test::writeReportFile;

// Runs rows through writeReportFile into a scratch directory and compares the resulting file byte
// for byte, along with the returned path, row count and total. A test first adjusts params if it
// needs to, since file name and header both follow from it, then calls write and reads the file
// back. CommaLocale repeats such a check under a changed process-wide locale. RefusedFile puts a
// previous file under each standard name and expects both unchanged after a write that throws.
// Amounts go in as whole hundredths, so 210050 is written as 2100.5.
class ReportFile : public ::testing::Test {
protected:
    // The rows are moved into a source that lives until writeReportFile returns. Each call uses
    // params as they are at that moment, so changes to them must come before the call.
    WrittenFile write(FileKind kind, std::vector<Row> rows)
    {
        VectorRows source(std::move(rows));
        return writeReportFile(kind, params, source);
    }
    // Reads the name that belongs to the standard parameters. A test that changes the period, the
    // NIT or the branch must build the name itself, or it would look at the wrong file.
    std::string sales() const { return readFile(dir.file(test::salesName())); }
    std::string purchases() const { return readFile(dir.file(test::purchaseName())); }

    // Must stay declared before params: members are initialized in declaration order, and the
    // initializer of params uses dir.path().
    test::ScratchDir dir;
    ReportParams params = test::standardParams(dir.path());
};

// A complete sales row: ITEM, MES, CANAL, CUM, COMERC, PRMIN, PRMAX, VENTAS,
// CANTIDAD, FACMIN, FACMAX.
Row salesRow(std::int64_t item, std::int64_t ventas)
{
    // Tests overwrite cells by position, so the order matters: CUM is index 3 and VENTAS index 7.
    // Trailing zeros are dropped on output, so 150000 appears as 1500 and 1200 as 12.
    return {Int(item),   Txt("01"),  Txt("INS"), Txt("19934567-01"), Txt("01"), Dec(150000),
            Dec(210050), Dec(ventas), Dec(1200), Txt("TABLETA"),     Txt("CAJA X 30")};
}

// A complete purchase row: ITEM, MES, CUM, PRMIN, PRMAX, COMPRAS, CANTIDAD,
// FACMIN, FACMAX.
Row purchaseRow(std::int64_t item, std::int64_t compras)
{
    // There is no CANAL or COMERC here, so positions differ from a sales row: CUM is index 2,
    // PRMIN 3, PRMAX 4 and COMPRAS 5.
    return {Int(item), Txt("02"),   Txt("20012345-3"), Dec(99),    Dec(105),
            Dec(compras), Dec(50), Txt("FAC-001"),     Txt("FAC-099")};
}

TEST_F(ReportFile, SalesWithoutRowsIsTheHeaderAndCrLf)
{
    const WrittenFile written = write(FileKind::Sales, {});
    // The sales header carries the row count twice, as its sixth and thirteenth fields, and both
    // are 0 here. The last field, the total, is empty rather than 0 when there are no rows.
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,0,,,,2018,1,3,0,\r\n");
    EXPECT_EQ(written.path, dir.file(test::salesName()));
    EXPECT_EQ(written.rows, 0);
    EXPECT_FALSE(written.total.has_value());
}

TEST_F(ReportFile, PurchasesWithoutRowsIsTheHeaderAndCrLf)
{
    const WrittenFile written = write(FileKind::Purchases, {});
    // Unlike the sales header, this one has the row count once, a branch field after the check
    // digit, and months padded to two digits.
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,0,\r\n");
    EXPECT_EQ(written.rows, 0);
    EXPECT_FALSE(written.total.has_value());
}

TEST_F(ReportFile, SalesSingleRowHasNoTrailingLineBreak)
{
    const WrittenFile written = write(FileKind::Sales, {salesRow(1, 4567890)});
    // The line break belongs between records, so the CR LF after the header separates it from the
    // first detail and nothing follows the last one.
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,1,,,,2018,1,3,1,45678.9\r\n"
                       "2,1,01,INS,19934567-01,01,1500,2100.5,45678.9,12,TABLETA,CAJA X 30");
    EXPECT_EQ(written.rows, 1);
    EXPECT_EQ(written.total, 4567890);
}

TEST_F(ReportFile, PurchasesSingleRowHasNoTrailingLineBreak)
{
    write(FileKind::Purchases, {purchaseRow(7, 12345)});
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,1,123.45\r\n"
                           "2,7,02,20012345-3,0.99,1.05,123.45,0.5,FAC-001,FAC-099");
}

TEST_F(ReportFile, LineBreaksOnlyBetweenRecords)
{
    write(FileKind::Sales, {salesRow(1, 100), salesRow(2, 200), salesRow(3, 300)});
    const std::string detail = ",01,INS,19934567-01,01,1500,2100.5,";
    const std::string tail = ",12,TABLETA,CAJA X 30";
    // The amounts 100, 200 and 300 add up to 600 hundredths, hence the total 6 at the end of the
    // header.
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,3,,,,2018,1,3,3,6\r\n"
                       "2,1" + detail + "1" + tail + "\r\n"
                       "2,2" + detail + "2" + tail + "\r\n"
                       "2,3" + detail + "3" + tail);
}

// Prices the procedure delivers with PRMIN above PRMAX go into the file as
// delivered; read back through the file checker, the written file tells
// which records they are, in the checker's words, the first ten and how
// many more, so that the run can warn about them.
TEST_F(ReportFile, ReversedPricesAreWrittenAndReported)
{
    std::vector<Row> rows;
    // Row 1 keeps its valid prices (0.99 and 1.05) and row 3 loses its PRMIN below, so the
    // reversed rows are 2 and 4 to 14, which is 1 + 11 = 12.
    for (int i = 1; i <= 14; ++i) {
        Row row = purchaseRow(i, 100);
        if (i == 2 || i >= 4) { // 12 rows with PRMIN above PRMAX
            row[3] = Dec(9500);
            row[4] = Dec(9050);
        }
        rows.push_back(row);
    }
    rows[2][3] = Null(); // a missing price compares with nothing
    rows[2][4] = Dec(1);
    WrittenFile written = write(FileKind::Purchases, rows);

    // The file keeps the reversed pair in the order delivered, neither swapped nor dropped: 9500
    // and 9050 become 95 and 90.5.
    EXPECT_NE(purchases().find("\r\n2,2,02,20012345-3,95,90.5,1,0.5,"), std::string::npos);
    // The checker read the bytes as they went out: the same findings as
    // reading the file in place.
    const std::vector<std::string> asWritten = fileWarnings(written);
    std::string unreadable;
    const std::optional<WrittenFile> inPlace = test::checkedInPlace(written, unreadable);
    ASSERT_TRUE(inPlace) << unreadable;
    EXPECT_EQ(fileWarnings(*inPlace), asWritten);
    // The count covers all findings while the list stops at kListedFindings; the closing "y 2
    // problemas más" line depends on both numbers.
    EXPECT_EQ(written.findingCount, 12u);
    EXPECT_EQ(written.findings.size(), kListedFindings);
    const std::string path = dir.file(test::purchaseName());
    std::vector<std::string> expected{path + ":3: PRMIN (95) es mayor que PRMAX (90.5)"};
    for (int line = 5; line <= 13; ++line)
        expected.push_back(path + ":" + std::to_string(line) + ": PRMIN (95) es mayor que PRMAX (90.5)");
    expected.push_back(path + ": y 2 problemas más, 12 en total");
    EXPECT_EQ(fileWarnings(written), expected);

    // The second write uses the other kind and one row with 1500 below 2100.5, so any finding here
    // would be a false alarm.
    WrittenFile clean = write(FileKind::Sales, {salesRow(1, 100)});
    EXPECT_EQ(clean.findingCount, 0u);
    EXPECT_TRUE(fileWarnings(clean).empty());
    const std::optional<WrittenFile> cleanInPlace = test::checkedInPlace(clean, unreadable);
    ASSERT_TRUE(cleanInPlace) << unreadable;
    EXPECT_EQ(cleanInPlace->findingCount, 0u);
    EXPECT_TRUE(fileWarnings(*cleanInPlace).empty());
}

TEST_F(ReportFile, NullInEveryColumnGivesEmptyFields)
{
    // Eleven columns for sales and nine for purchases. Each NULL leaves just its comma, so the
    // details are a 2 followed by eleven and nine commas, and the rows still count in the header.
    const Row nullSales(11, Null());
    const Row nullPurchase(9, Null());
    const WrittenFile s = write(FileKind::Sales, {nullSales});
    const WrittenFile p = write(FileKind::Purchases, {nullPurchase, nullPurchase});
    // SUM over NULL amounts only is NULL: the total field stays empty.
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,1,,,,2018,1,3,1,\r\n2,,,,,,,,,,,");
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,2,\r\n2,,,,,,,,,\r\n2,,,,,,,,,");
    EXPECT_FALSE(s.total.has_value());
    EXPECT_FALSE(p.total.has_value());
}

TEST_F(ReportFile, NullAmountsAreLeftOutOfTheTotal)
{
    Row withoutAmount = salesRow(2, 0);
    // Index 7 is VENTAS. The total becomes 1050 - 25 = 1025, written 10.25, while the row without
    // an amount still counts among the three.
    withoutAmount[7] = Null();
    const WrittenFile written =
        write(FileKind::Sales, {salesRow(1, 1050), withoutAmount, salesRow(3, -25)});
    EXPECT_EQ(written.total, 1025);
    EXPECT_EQ(sales().substr(0, sales().find("\r\n")), "1,1,NI,800123456,5,3,,,,2018,1,3,3,10.25");
    EXPECT_NE(sales().find("2,2,01,INS,19934567-01,01,1500,2100.5,,12,"), std::string::npos);
}

TEST_F(ReportFile, FixedLengthTextKeepsItsBlanks)
{
    write(FileKind::Sales, {{Int(1), Txt("1 "), Txt("I  "), Txt(" CUM 1 "), Txt("C "), Null(),
                             Null(), Null(), Null(), Txt("  "), Txt("X ")}});
    // Blanks survive before, after and as the whole of a value, so the blank-only FACMIN stays
    // distinct from the NULL fields, which are empty. VENTAS is NULL too, so the header total is
    // empty.
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,1,,,,2018,1,3,1,\r\n2,1,1 ,I  , CUM 1 ,C ,,,,,  ,X ");
}

TEST_F(ReportFile, TextBytesWrittenAsDelivered)
{
    // One byte per character, no transcoding; quotes are no danger to a record.
    write(FileKind::Purchases, {{Int(-3), Txt("\xD1" "A"), Txt("\"Q\"'"), Null(), Null(),
                                 Null(), Null(), Txt("\xE9\xFF"), Txt("")}});
    // The literal is split after \xD1 because A is a hexadecimal digit and would otherwise be read
    // as part of the escape. The empty FACMAX text leaves an empty field, just as NULL does.
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,1,\r\n"
                           "2,-3,\xD1" "A,\"Q\"',,,,,\xE9\xFF,");
}

TEST_F(ReportFile, DecimalValues)
{
    // PRMIN, PRMAX, COMPRAS, CANTIDAD per row; COMPRAS is summed.
    const std::vector<std::pair<std::int64_t, const char*>> values = {
        {10000, "100"}, {10010, "100.1"}, {5, "0.05"}, {-310, "-3.1"}, {-0, "0"},
        {123450, "1234.5"}, {123400, "1234"}, {-99999999999999999, "-999999999999999.99"},
    };
    std::vector<Row> rows;
    std::string expected;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [v, text] = values[i];
        // PRMAX takes the opposite sign of PRMIN, so every value in the table is checked in both
        // signs without listing it twice.
        rows.push_back({Int(static_cast<std::int64_t>(i)), Txt("01"), Txt("C"), Dec(v), Dec(-v),
                        Dec(v), Dec(v), Txt("F"), Txt("G")});
        // Derives the text of -v from the text of v: 10010 gives "-100.1", -310 drops its sign to
        // give "3.1", and zero stays "0", since "-0" must not appear.
        const std::string negated = v == 0 ? "0" : v > 0 ? "-" + std::string(text)
                                                         : std::string(text).substr(1);
        expected += "\r\n2," + std::to_string(i) + ",01,C," + text + "," + negated + "," + text +
                    "," + text + ",F,G";
        total += v;
    }
    const WrittenFile written = write(FileKind::Purchases, rows);
    EXPECT_EQ(written.total, total);
    // The first seven values add up to 266555, and -99999999999999999 + 266555 =
    // -99999999999733444, which is the total shown with its last two digits as decimals.
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,8,-999999999997334.44" + expected);
}

TEST_F(ReportFile, LargeAmountsSummedExactly)
{
    // Fifteen-digit amounts whose sum a double cannot hold exactly.
    const WrittenFile written =
        write(FileKind::Sales, {salesRow(1, 99999999999999999), salesRow(2, 99999999999999999),
                                salesRow(3, 99999999999999999), salesRow(4, 1)});
    // Three times 99999999999999999 plus 1. Doubles near 3e17 are 64 apart, so summing in floating
    // point would give 300000000000000000 and lose the last two hundredths.
    EXPECT_EQ(written.total, 299999999999999998);
    EXPECT_EQ(sales().substr(0, sales().find("\r\n")),
              "1,1,NI,800123456,5,4,,,,2018,1,3,4,2999999999999999.98");
}

TEST_F(ReportFile, NegativeTotal)
{
    write(FileKind::Purchases, {purchaseRow(1, -1000), purchaseRow(2, 990)});
    // The sum is -10 hundredths, so the sign must survive although the whole part is zero.
    EXPECT_EQ(purchases().substr(0, purchases().find("\r\n")),
              "1,2,NI,800123456,5,,2018,01,03,2,-0.1");
}

TEST_F(ReportFile, ZeroTotalWithRowsIsZero)
{
    write(FileKind::Purchases, {purchaseRow(1, -1000), purchaseRow(2, 1000)});
    // Amounts that cancel out give a written 0. Only a file with no amounts at all has an empty
    // total, so zero must not be taken to mean "no total".
    EXPECT_EQ(purchases().substr(0, purchases().find("\r\n")),
              "1,2,NI,800123456,5,,2018,01,03,2,0");
}

TEST_F(ReportFile, SalesHeaderWithTwentyFiveRows)
{
    std::vector<Row> rows;
    std::string details;
    for (int i = 1; i <= 25; ++i) {
        // The last row differs so that the total has a fraction: 24 x 6093600 + 6093650 =
        // 152340050, written 1523400.5. Repeating one amount would also hide a last row left out
        // of the sum.
        const std::int64_t ventas = i < 25 ? 6093600 : 6093650;
        rows.push_back(salesRow(i, ventas));
        details += "\r\n2," + std::to_string(i) + ",01,INS,19934567-01,01,1500,2100.5," +
                   (i < 25 ? "60936" : "60936.5") + ",12,TABLETA,CAJA X 30";
    }
    const WrittenFile written = write(FileKind::Sales, rows);
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,25,,,,2018,1,3,25,1523400.5" + details);
    EXPECT_EQ(written.rows, 25);
    EXPECT_EQ(written.total, 152340050);
}

TEST_F(ReportFile, PurchaseHeaderWithFortyRows)
{
    std::vector<Row> rows;
    std::string details;
    for (int i = 1; i <= 40; ++i) {
        // 39 x 246913 + 246933 = 9876540, which loses its trailing zero and is written 98765.4.
        const std::int64_t compras = i < 40 ? 246913 : 246933;
        rows.push_back(purchaseRow(i, compras));
        details += "\r\n2," + std::to_string(i) + ",02,20012345-3,0.99,1.05," +
                   (i < 40 ? "2469.13" : "2469.33") + ",0.5,FAC-001,FAC-099";
    }
    const WrittenFile written = write(FileKind::Purchases, rows);
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,40,98765.4" + details);
    EXPECT_EQ(written.rows, 40);
    EXPECT_EQ(written.total, 9876540);
}

TEST_F(ReportFile, MonthsInNamesAndHeaders)
{
    // Two spellings of each month are needed: sales headers have it unpadded, while purchase
    // headers and both file names pad it to two digits.
    const char* plain[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    const char* two[] = {"01", "02", "03", "04", "05", "06",
                         "07", "08", "09", "10", "11", "12"};
    const char* days[] = {"31", "28", "31", "30", "31", "30", "31", "31", "30", "31", "30", "31"};
    for (int m = 1; m <= 12; ++m) {
        // Names the month in a failure message, since all twelve passes share the same
        // expectations.
        SCOPED_TRACE(m);
        // Start month m, end month the one after it (December twice).
        const int end = m < 12 ? m + 1 : 12;
        params.period.startMonth = m;
        params.period.endMonth = end;
        // The name carries the last day of the end month, not of the start month: for m = 1 the
        // end is 2 and the stem begins 20180228. The NIT is padded with zeros to twelve digits
        // here, but not in the headers.
        const std::string stem = std::string("2018") + two[end - 1] + days[end - 1] +
                                 "NI000800123456.txt";
        EXPECT_EQ(write(FileKind::Sales, {}).path, dir.file("MED113MVEN" + stem));
        EXPECT_EQ(write(FileKind::Purchases, {}).path, dir.file("MED114MCOM" + stem));
        EXPECT_EQ(readFile(dir.file("MED113MVEN" + stem)),
                  std::string("1,1,NI,800123456,5,0,,,,2018,") + plain[m - 1] + "," +
                      plain[end - 1] + ",0,\r\n");
        EXPECT_EQ(readFile(dir.file("MED114MCOM" + stem)),
                  std::string("1,2,NI,800123456,5,,2018,") + two[m - 1] + "," + two[end - 1] +
                      ",0,\r\n");
    }
}

TEST_F(ReportFile, EndMonthBeforeStartMonthWrittenAsIs)
{
    params.period.startMonth = 5;
    params.period.endMonth = 2;
    // Text and number are set together so that they agree. The year 2020 is a leap year, so the
    // expected name ends February on day 29, whereas the 2018 names end it on day 28.
    params.period.yearText = "2020";
    params.period.year = 2020;
    EXPECT_EQ(write(FileKind::Sales, {}).path,
              dir.file("MED113MVEN20200229NI000800123456.txt"));
    EXPECT_EQ(readFile(dir.file("MED113MVEN20200229NI000800123456.txt")),
              "1,1,NI,800123456,5,0,,,,2020,5,2,0,\r\n");
}

TEST_F(ReportFile, LongNitUnpaddedInHeaderAndName)
{
    // Fifteen digits exceed the twelve that file names pad to, so the number must pass through
    // whole, neither cut nor padded. The check digit 0 must be written as a digit, not left blank.
    params.nit = "123456789012345";
    params.checkDigit = 0;
    write(FileKind::Sales, {});
    write(FileKind::Purchases, {});
    EXPECT_EQ(readFile(dir.file("MED113MVEN20180331NI123456789012345.txt")),
              "1,1,NI,123456789012345,0,0,,,,2018,1,3,0,\r\n");
    EXPECT_EQ(readFile(dir.file("MED114MCOM20180331NI123456789012345.txt")),
              "1,2,NI,123456789012345,0,,2018,01,03,0,\r\n");
}

TEST_F(ReportFile, BranchInNamesAndPurchaseHeader)
{
    // Setting the id is what selects one branch. The value "12" itself appears nowhere in the
    // expected output; only the branch name does.
    params.branch.id = "12";
    params.branch.name = "CENTRO NORTE";
    write(FileKind::Sales, {salesRow(1, 100)});
    write(FileKind::Purchases, {purchaseRow(1, 100)});
    // Comparing the whole directory also shows that no temporary file stays behind.
    EXPECT_EQ(dir.entries(),
              (std::set<std::string>{"MED113MVEN20180331NI000800123456SUCENTRO NORTE.txt",
                                     "MED114MCOM20180331NI000800123456SUCENTRO NORTE.txt"}));
    const std::string s = readFile(dir.file("MED113MVEN20180331NI000800123456SUCENTRO NORTE.txt"));
    const std::string p = readFile(dir.file("MED114MCOM20180331NI000800123456SUCENTRO NORTE.txt"));
    // The sales header has no branch field, so for sales the branch shows only in the file name;
    // the purchase header below has it as its sixth field.
    EXPECT_EQ(s.substr(0, s.find("\r\n")), "1,1,NI,800123456,5,1,,,,2018,1,3,1,1");
    EXPECT_EQ(p.substr(0, p.find("\r\n")), "1,2,NI,800123456,5,CENTRO NORTE,2018,01,03,1,1");
}

TEST_F(ReportFile, AllBranchesLeavesTheBranchOut)
{
    // Only the name is set and the id keeps its standard value, so a leftover name without a
    // selected branch must reach neither the file name nor the header.
    params.branch.name = "CENTRO";
    write(FileKind::Purchases, {});
    EXPECT_EQ(dir.entries(), (std::set<std::string>{test::purchaseName()}));
    EXPECT_EQ(purchases(), "1,2,NI,800123456,5,,2018,01,03,0,\r\n");
}

TEST_F(ReportFile, ExistingFileIsReplacedNotAppended)
{
    const std::string target = dir.file(test::salesName());
    // The old content is far longer than the new, so writing over it without truncating would
    // leave a tail of x characters that the comparison would catch.
    test::writeFile(target, std::string(100000, 'x'));
#ifndef _WIN32 // Windows files take their access from their folder
    ::chmod(target.c_str(), 0640);
#endif
    write(FileKind::Sales, {salesRow(1, 100)});
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,1,,,,2018,1,3,1,1\r\n"
                       "2,1,01,INS,19934567-01,01,1500,2100.5,1,12,TABLETA,CAJA X 30");
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits together with
    // setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
#endif
    EXPECT_EQ(dir.entries(), (std::set<std::string>{test::salesName()}));
}

TEST_F(ReportFile, EmptyBranchNameEndsWithSu)
{
    // With an id but no name the branch still counts as selected: the SU marker stays in the file
    // name with nothing after it, and the header field is empty.
    params.branch.id = "3";
    params.branch.name = "";
    write(FileKind::Purchases, {});
    EXPECT_EQ(readFile(dir.file("MED114MCOM20180331NI000800123456SU.txt")),
              "1,2,NI,800123456,5,,2018,01,03,0,\r\n");
}

// Many rows through the one buffer: every record intact across the buffer
// boundaries, a value larger than the buffer itself, progress reported.
class GeneratedRows : public RowSource {
public:
    explicit GeneratedRows(std::int64_t count) : count_(count) {}
    bool next(std::span<Field> row) override
    {
        // Returning false ends the rows without touching the cells, so a count of 0 gives an empty
        // source.
        if (done_ == count_)
            return false;
        ++done_;
        // The text is kept in a member so that its bytes outlive this call, whichever way the
        // field holds them.
        text_ = "CUM-" + std::to_string(done_);
        // One value of 300 KiB comes halfway, with ordinary rows on both sides, so that a mistake
        // in handling it would also show in the records after it.
        if (done_ == count_ / 2)
            text_ = std::string(300 * 1024, 'L');
        row[0] = Int(done_);
        row[1] = Txt("12");
        row[2] = Txt(text_);
        row[3] = Dec(done_);
        row[4] = Dec(done_ * 3);
        row[5] = Dec(done_ * 7);
        row[6] = Null();
        row[7] = Txt("A");
        row[8] = Txt("B");
        return true;
    }

private:
    std::int64_t count_;
    std::int64_t done_ = 0;
    std::string text_;
};

TEST_F(ReportFile, ManyRowsStreamIntact)
{
    constexpr std::int64_t kRows = 100000;
    GeneratedRows rows(kRows);
    std::vector<std::int64_t> progress;
    const WrittenFile written = writeReportFile(FileKind::Purchases, params, rows,
                                                [&](std::int64_t n) { progress.push_back(n); });
    EXPECT_EQ(written.rows, kRows);
    // COMPRAS is 7 x n hundredths in row n, so the sum is 7 x 100000 x 100001 / 2 = 35000350000.
    // Multiplying before dividing keeps it exact.
    const std::int64_t total = 7 * kRows * (kRows + 1) / 2;
    EXPECT_EQ(written.total, total);

    std::istringstream in(purchases());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "1,2,NI,800123456,5,,2018,01,03,100000," + renderDecimal(total) + "\r");
    std::int64_t n = 0;
    // getline stops at the line feed and leaves the carriage return on the line, so each record
    // but the last is expected to end in "\r".
    while (std::getline(in, line)) {
        ++n;
        const std::string cum = n == kRows / 2 ? std::string(300 * 1024, 'L')
                                               : "CUM-" + std::to_string(n);
        const std::string expected = "2," + std::to_string(n) + ",12," + cum + "," +
                                     renderDecimal(n) + "," + renderDecimal(3 * n) + "," +
                                     renderDecimal(7 * n) + ",,A,B" + (n < kRows ? "\r" : "");
        // Stops at the first difference and prints only 200 characters, as one misplaced byte
        // could otherwise report thousands of records, one of them 300 KiB long.
        if (line != expected) {
            ADD_FAILURE() << "record " << n << " is " << line.substr(0, 200);
            break;
        }
    }
    EXPECT_EQ(n, kRows);

    std::vector<std::int64_t> expectedProgress;
    // Progress comes every 4096 rows and once more at the end: 24 calls up to 98304, then 100000.
    for (std::int64_t k = 4096; k <= kRows; k += 4096)
        expectedProgress.push_back(k);
    expectedProgress.push_back(kRows);
    EXPECT_EQ(progress, expectedProgress);
}

// A locale whose decimal separator is a comma, for the C++ and C layers.
class CommaLocale : public ReportFile {
protected:
    // With groups of three, 1234.5 prints as 1.234,5. Both characters would harm a record: the
    // comma would split a field and the point would change the number.
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    void SetUp() override
    {
        // The locale takes ownership of the new facet and deletes it with its last user. A locale
        // combined from a facet has no name to pass on to the C library, so the C locale is set
        // separately below.
        previousCpp_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        // Copied into a string because a later setlocale call may overwrite the buffer this
        // pointer refers to.
        previousC_ = std::setlocale(LC_ALL, nullptr);
        // Linux names, then the Windows C runtime's.
        for (const char* name : {"es_CO.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8",
                                 "Spanish_Colombia", "German_Germany"}) {
            // A name the system lacks gives nullptr and leaves the current locale alone, so the
            // names can simply be tried in turn until one is accepted.
            if (std::setlocale(LC_ALL, name) != nullptr) {
                cLocale_ = true;
                break;
            }
        }
        if (!cLocale_)
            cLocale_ = buildCommaLocale();
    }
    void TearDown() override
    {
        // Both locales belong to the whole process, so leaving them changed would affect the tests
        // that run afterwards.
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
    }

    // With no comma locale installed, compile one from the system's locale
    // sources (when present) into this test's directory.
    bool buildCommaLocale()
    {
#ifdef _WIN32
        return false; // Windows has its locales built in
#else
        if (::access("/usr/share/i18n/locales/es_CO", R_OK) != 0)
            return false;
        const std::string out = localeDir_.file("es_CO.UTF-8");
        const std::string command = "localedef -c -i es_CO -f UTF-8 '" + out + "' >/dev/null 2>&1";
        // Only a failure to start the command ends the attempt here. Whether localedef produced
        // something usable is decided by the setlocale call below, not by its exit status.
        if (std::system(command.c_str()) == -1)
            return false;
        ::setenv("LOCPATH", localeDir_.path().c_str(), 1);
        // LOCPATH is set just around this call, so that the private directory is searched for this
        // one locale and later lookups go back to the system's.
        const bool ok = std::setlocale(LC_ALL, "es_CO.UTF-8") != nullptr;
        ::unsetenv("LOCPATH");
        return ok;
#endif
    }

    test::ScratchDir localeDir_;
    std::locale previousCpp_;
    std::string previousC_;
    // False means that no C locale with a comma could be set; the test then skips its C check and
    // prints a note instead of failing.
    bool cLocale_ = false;
};

TEST_F(CommaLocale, DecimalsKeepThePoint)
{
    std::ostringstream cpp;
    cpp.imbue(std::locale());
    cpp << 1234.5;
    // Proves the precondition first: if the comma locale were not active, the file comparison
    // below would pass without testing anything.
    ASSERT_EQ(cpp.str(), "1.234,5") << "the comma locale is not in force";
    if (cLocale_) {
        char c[32];
        std::snprintf(c, sizeof c, "%.1f", 1234.5);
        EXPECT_STREQ(c, "1234,5") << "the C comma locale is not in force";
    } else {
        std::printf("no C comma locale available; checked with the C++ locale only\n");
    }

    write(FileKind::Sales, {{Int(1234), Txt("01"), Txt("INS"), Txt("C"), Txt("01"), Dec(123450),
                             Dec(5), Dec(123400), Dec(-310), Txt("F"), Txt("G")}});
    // ITEM 1234 and VENTAS 123400 reach four digits so that a thousands separator would show, and
    // 1234.5, 0.05 and -3.1 would show a decimal comma.
    EXPECT_EQ(sales(), "1,1,NI,800123456,5,1,,,,2018,1,3,1,1234\r\n"
                       "2,1234,01,INS,C,01,1234.5,0.05,1234,-3.1,F,G");
    EXPECT_EQ(renderDecimal(10010), "100.1");
}

// Inputs that would damage the file: nothing is written, the previous file
// stays as it was, no temporary file is left.
class RefusedFile : public ReportFile {
protected:
    void SetUp() override
    {
        test::writeFile(dir.file(test::salesName()), "previous sales");
        test::writeFile(dir.file(test::purchaseName()), "previous purchases");
    }
    // The directory listing is needed besides the contents: a refused write may aim at another
    // name, or leave a temporary file, and neither would show in the two previous files.
    void expectUntouched()
    {
        EXPECT_EQ(sales(), "previous sales");
        EXPECT_EQ(purchases(), "previous purchases");
        EXPECT_EQ(dir.entries(),
                  (std::set<std::string>{test::salesName(), test::purchaseName()}));
    }
};

TEST_F(RefusedFile, TextValueThatWouldShiftFields)
{
    struct Case {
        const char* label;
        std::size_t column; // within the sales columns
        // A std::string rather than a C string, because the "nul" case holds a zero byte that
        // would otherwise end the value early.
        std::string value;
        const char* name;
        const char* control; // the control character's code; nullptr for a comma or line break
        const char* printed; // the value as the message shows it
    };
    const Case cases[] = {
        {"comma", 3, "199,01", "CUM", nullptr, "199,01"},
        {"carriage return", 1, "0\r", "MES", nullptr, "0\\r"},
        {"line feed", 10, "CAJA\nX", "FACMAX", nullptr, "CAJA\\nX"},
        {"crlf", 2, "\r\n", "CANAL", nullptr, "\\r\\n"},
        {"comma at end", 9, "TAB,", "FACMIN", nullptr, "TAB,"},
        {"tab", 3, "199\t01", "CUM", "U+0009", "199\\t01"},
        {"nul", 4, std::string("S\0", 2), "COMERC", "U+0000", "S\\x00"},
        {"escape", 9, "\x1b[31mFV", "FACMIN", "U+001B", "\\x1B[31mFV"},
        {"delete", 10, "FV\x7f", "FACMAX", "U+007F", "FV\\x7F"},
        // Windows-1252 leaves 0x81 undefined: Windows reads it as a C1 control.
        {"undefined in 1252", 3, "199\x81", "CUM", "U+0081", "199\\u0081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Row> rows;
        for (int i = 1; i <= 9; ++i)
            rows.push_back(salesRow(i, 100));
        // Index 6 is the seventh row, and the message counts rows from 1 without the header. Six
        // good rows come first, so the refusal arrives after rows have already been accepted.
        rows[6][c.column] = Txt(c.value);
        // Two wordings are expected: commas and line breaks share one phrase, while other control
        // characters are named by their code. In both, the value is shown with unprintable
        // characters escaped.
        const std::string what = c.control ? std::string("el carácter de control ") + c.control
                                           : std::string("una coma o un salto de línea");
        EXPECT_EQ(errorText([&] { write(FileKind::Sales, rows); }),
                  std::string("El valor de la columna ") + c.name + " en la fila 7 contiene " +
                      what + " y dañaría el archivo " + dir.file(test::salesName()) + ": " +
                      c.printed);
        expectUntouched();
    }
}

TEST_F(RefusedFile, PurchaseTextValueWithComma)
{
    std::vector<Row> rows = {purchaseRow(1, 1)};
    rows[0][2] = Txt("1,2");
    EXPECT_EQ(errorText([&] { write(FileKind::Purchases, rows); }),
              "El valor de la columna CUM en la fila 1 contiene una coma o un salto de línea y "
              "dañaría el archivo " +
                  dir.file(test::purchaseName()) + ": 1,2");
    expectUntouched();
}

TEST_F(RefusedFile, HeaderTextThatWouldShiftFields)
{
    const std::string previousPath = dir.file(test::purchaseName());
    params.branch.id = "4";
    params.branch.name = "NORTE, CALI";
    // A comma is allowed in a file name, so the target path is built with it; it is the branch
    // field of the header that makes the write fail.
    const std::string branchPath =
        dir.file("MED114MCOM20180331NI000800123456SUNORTE, CALI.txt");
    EXPECT_EQ(errorText([&] { write(FileKind::Purchases, {}); }),
              "El nombre de la sucursal contiene una coma o un salto de línea y dañaría el "
              "archivo " + branchPath + ": NORTE, CALI");
    expectUntouched();

    // Starts again from the standard parameters, so that the branch from the first half does not
    // reach the second expected path.
    params = test::standardParams(dir.path());
    params.period.yearText = "20,18";
    EXPECT_EQ(errorText([&] { write(FileKind::Sales, {}); }),
              "El año contiene una coma o un salto de línea y dañaría el archivo " +
                  dir.file("MED113MVEN20,180331NI000800123456.txt") + ": 20,18");
    expectUntouched();
}

TEST_F(RefusedFile, BranchNameWithSeparatorWritesNowhere)
{
    test::ScratchDir outside;
    const std::string escape = "/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/X";
    for (const std::string& name : {std::string("NORTE/SUR"), escape, std::string("A\\B"),
                                    std::string("..")}) {
        SCOPED_TRACE(name);
        params.branch.id = "2";
        params.branch.name = name;
        // The same sales row is passed for both kinds, since the expected error concerns the
        // branch name and not the row.
        for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
            EXPECT_EQ(errorText([&] { write(kind, {salesRow(1, 1)}); }),
                      "El nombre de la sucursal no puede formar parte del nombre de un archivo: " +
                          name);
        }
        expectUntouched();
        EXPECT_TRUE(outside.entries().empty());
    }
}

TEST_F(RefusedFile, ReadErrorMidway)
{
    std::vector<Row> rows;
    for (int i = 1; i <= 5000; ++i)
        rows.push_back(salesRow(i, 100));
    // The source fails at 4500 of 5000 rows, so the error arrives when most of the file has been
    // processed, and its text must come through unchanged.
    VectorRows source(rows, 4500);
    EXPECT_EQ(errorText([&] { writeReportFile(FileKind::Sales, params, source); }),
              "CRepprecios: Error reading data from the connection.");
    expectUntouched();
}

TEST_F(RefusedFile, ProgressHandlerThrows)
{
    // More rows than the 4096 between two progress calls, so the handler throws while rows are
    // still being written and not only at the final call.
    std::vector<Row> rows(5000, salesRow(1, 100));
    VectorRows source(rows);
    EXPECT_EQ(errorText([&] {
        writeReportFile(FileKind::Sales, params, source,
            [](std::int64_t) { throw Error(ErrorKind::Cancelled, "cancelado"); });
    }),
        "cancelado");
    expectUntouched();
}

TEST_F(RefusedFile, TotalBeyondSixtyFourBits)
{
    // This is 2^62, valid by itself, but two of them make 2^63, one more than the largest 64-bit
    // value.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    EXPECT_EQ(errorText([&] { write(FileKind::Sales, {salesRow(1, big), salesRow(2, big)}); }),
              "La suma de la columna VENTAS es demasiado grande; no se generó el archivo " +
                  dir.file(test::salesName()) + ".");
    // This is -2^62 - 1. The extra 1 is needed because twice -2^62 is exactly the smallest 64-bit
    // value and would still fit.
    const std::int64_t low = std::numeric_limits<std::int64_t>::min() / 2 - 1;
    EXPECT_EQ(errorText([&] {
                  write(FileKind::Purchases, {purchaseRow(1, low), purchaseRow(2, low)});
              }),
              "La suma de la columna COMPRAS es demasiado grande; no se generó el archivo " +
                  dir.file(test::purchaseName()) + ".");
    expectUntouched();
}

} // namespace
} // namespace sismed
