// The checker's rules (check_rules, report_check) on files in bytes: every
// file the writer produces passes, and each kind of inconsistency is found
// and named on its line, in order; any bytes give problems, never a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "report/nit.h"
#include "report/report_check.h"
#include "report/report_file.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using sismed::test::Dec;
using sismed::test::Int;
using sismed::test::Null;
using sismed::test::Txt;
using sismed::test::writeReportFile;

std::vector<std::string> problemLines(std::string_view file, std::string_view bytes)
{
    std::vector<std::string> lines;
    for (const CheckProblem& problem : checkReportFile(file, bytes))
        lines.push_back(formatProblem("F", problem));
    return lines;
}

// ---- Files the writer writes -------------------------------------------

struct WrittenCase {
    const char* name;
    FileKind kind;
    ReportParams params;
    std::vector<sismed::test::Row> rows;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

ReportParams params(std::string nit, int start, int end, std::string year = "2018",
                    std::string branchId = "0", std::string branchName = {})
{
    ReportParams p;
    p.period.yearText = year;
    p.period.year = std::stoi(year);
    p.period.startMonth = start;
    p.period.endMonth = end;
    p.nit = nit;
    p.checkDigit = *nitCheckDigit(nit);
    p.branch.id = branchId;
    p.branch.name = branchName;
    return p;
}

// `month` (MES) must lie in the period of the file's parameters.
sismed::test::Row salesRow(std::int64_t item, std::int64_t prmin, std::int64_t prmax,
                           Field ventas, const char* month = "01")
{
    return {Int(item), Txt(month), Txt("COM"), Txt("19903475-1"), Txt("SI"), Dec(prmin),
            Dec(prmax), ventas, Dec(1200), Txt("FV1"), Txt("FV2")};
}

sismed::test::Row purchaseRow(std::int64_t item, Field prmin, Field prmax, Field compras,
                              const char* month = "02")
{
    return {Int(item), Txt(month), Txt("20001763-4"), prmin, prmax, compras, Dec(5),
            Txt("FC9"), Null()};
}

class WrittenFileTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenFileTest, PassesTheCheck)
{
    const WrittenCase& c = GetParam();
    sismed::test::TempDir dir;
    ReportParams p = c.params;
    p.outputDir = dir.path().string();
    sismed::test::VectorRows rows(c.rows);
    const WrittenFile file = writeReportFile(c.kind, p, rows);
    const std::string bytes = sismed::test::readBytes(file.path);
    EXPECT_EQ(problemLines(file.path, bytes), std::vector<std::string>{}) << bytes;
}

const std::vector<WrittenCase> writtenCases = {
    {"SalesWithoutRows", FileKind::Sales, params("800123456", 1, 3), {}},
    {"PurchasesWithoutRows", FileKind::Purchases, params("800123456", 1, 3), {}},
    {"SalesOneRow", FileKind::Sales, params("800123456", 1, 3), {salesRow(1, 8500, 9050, Dec(100050))}},
    {"SalesSeveralRows", FileKind::Sales, params("900", 4, 6, "2024"),
     {salesRow(1, 8500, 9050, Dec(100050), "04"), salesRow(2, 1, 1, Dec(-310), "05"),
      salesRow(3, -500, 0, Dec(0), "06"), salesRow(4, 100, 100, Null(), "06")}},
    {"SalesAllAmountsNull", FileKind::Sales, params("12", 10, 12),
     {salesRow(1, 1, 2, Null(), "10"), salesRow(2, 1, 2, Null(), "12")}},
    {"SalesOneBranch", FileKind::Sales, params("800123456", 1, 3, "2018", "2", "NORTE"),
     {salesRow(1, 1, 2, Dec(5))}},
    {"SalesFebruaryOfALeapYear", FileKind::Sales, params("800123456", 1, 2, "2020"),
     {salesRow(1, 1, 2, Dec(5))}},
    {"SalesNitOfFifteenDigits", FileKind::Sales, params("123456789012345", 11, 12),
     {salesRow(1, 1, 2, Dec(5), "11")}},
    {"PurchasesSeveralRows", FileKind::Purchases, params("800123456", 1, 3),
     {purchaseRow(1, Dec(1000), Dec(1250), Dec(10000)), purchaseRow(2, Null(), Dec(3), Dec(5025)),
      purchaseRow(3, Dec(7), Null(), Null())}},
    {"PurchasesOneBranch", FileKind::Purchases, params("800123456", 7, 9, "2019", "3", "CENTRO"),
     {purchaseRow(1, Dec(1000), Dec(1000), Dec(922337203685477580), "09")}},
    {"PurchasesBranchWithEmptyName", FileKind::Purchases, params("800123456", 1, 3, "2018", "3", ""),
     {purchaseRow(1, Dec(1), Dec(2), Dec(3))}},
    {"PurchasesYearWithLeadingZeros", FileKind::Purchases, params("1", 2, 2, "0024"),
     {purchaseRow(1, Dec(1), Dec(2), Dec(-3))}},
};

INSTANTIATE_TEST_SUITE_P(Writer, WrittenFileTest, ::testing::ValuesIn(writtenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Inconsistent files ---------------------------------------------------

constexpr const char* salesName = "MED113MVEN20180331NI000800123456.txt";
constexpr const char* purchaseName = "MED114MCOM20180331NI000800123456SUCENTRO.txt";

const std::string goodSales = "1,1,NI,800123456,5,2,,,,2018,1,3,2,997.4\r\n"
                              "2,1,01,COM,19903475-1,SI,85,90.5,1000.5,12,FV1,FV2\r\n"
                              "2,2,02,INS,x,NO,,,-3.1,0.05,,";
const std::string goodPurchases = "1,2,NI,800123456,5,CENTRO,2018,01,03,2,150.25\r\n"
                                  "2,1,01,19903475-1,10,12.5,100,8,FC1,FC2\r\n"
                                  "2,2,03,x,1.05,1.05,50.25,1,FC3,FC3";

// `text` with the first `from` replaced by `to`.
std::string with(std::string text, std::string_view from, std::string_view to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the case does not apply: " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string everywhere(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(CheckReportFile, TheReferenceFilesAreConsistent)
{
    EXPECT_EQ(problemLines(salesName, goodSales), std::vector<std::string>{});
    EXPECT_EQ(problemLines(purchaseName, goodPurchases), std::vector<std::string>{});
    // Only the last part of a path is the file's name.
    EXPECT_EQ(problemLines(std::string("/x/MED114/") + purchaseName, goodPurchases),
              std::vector<std::string>{});
}

struct BadCase {
    const char* name;
    std::string file;
    std::string bytes;
    std::vector<std::string> problems;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const std::string decimalForm =
    " no es un decimal como lo escribe el programa (punto decimal, sin separador de miles, sin "
    "ceros de más)";

const std::vector<BadCase> badCases = {
    // Field counts
    {"SalesDetailWithElevenFields", salesName, with(goodSales, ",FV1,FV2", ",FV1"),
     {"F:2: el registro de detalle tiene 11 campos y debe tener 12"}},
    {"SalesDetailWithThirteenFields", salesName, with(goodSales, "NO,,,", "NO,,,,"),
     {"F:3: el registro de detalle tiene 13 campos y debe tener 12"}},
    {"SalesHeaderWithThirteenFields", salesName, with(goodSales, ",,,,2018", ",,,2018"),
     {"F:1: el encabezado tiene 13 campos y debe tener 14"}},
    {"PurchaseHeaderWithTwelveFields", purchaseName, with(goodPurchases, "CENTRO,", "CENTRO,,"),
     {"F:1: el encabezado tiene 12 campos y debe tener 11"}},
    {"PurchaseDetailWithElevenFields", purchaseName, with(goodPurchases, "FC1,FC2", "FC1,FC2,"),
     {"F:2: el registro de detalle tiene 11 campos y debe tener 10"}},
    {"SalesLayoutInAPurchaseName", purchaseName, goodSales,
     {"F:1: el encabezado tiene 14 campos y debe tener 11",
      "F:2: el registro de detalle tiene 12 campos y debe tener 10",
      "F:3: el registro de detalle tiene 12 campos y debe tener 10"}},
    // Row counts
    {"SalesCountTooHigh", salesName, with(goodSales, "5,2,,,,", "5,3,,,,"),
     {"F:1: la cantidad de registros del encabezado (campo 6) es 3 y el archivo tiene 2 "
      "registros de detalle"}},
    {"SalesSecondCountTooLow", salesName, with(goodSales, "1,3,2,997.4", "1,3,1,997.4"),
     {"F:1: la cantidad de registros del encabezado (campo 13) es 1 y el archivo tiene 2 "
      "registros de detalle"}},
    {"SalesCountNotANumber", salesName, with(goodSales, "5,2,,,,", "5,02,,,,"),
     {"F:1: la cantidad de registros del encabezado (campo 6) \"02\" no es un número entero"}},
    {"PurchaseDetailMissing", purchaseName,
     goodPurchases.substr(0, goodPurchases.rfind("\r\n")),
     {"F:1: la cantidad de registros del encabezado (campo 10) es 2 y el archivo tiene 1 "
      "registros de detalle",
      "F:1: el total del encabezado es 150.25 y la suma de COMPRAS es 100"}},
    // Totals
    {"SalesTotalOffByOneHundredth", salesName, with(goodSales, ",997.4\r\n", ",997.41\r\n"),
     {"F:1: el total del encabezado es 997.41 y la suma de VENTAS es 997.4"}},
    {"SalesTotalEmpty", salesName, with(goodSales, ",997.4\r\n", ",\r\n"),
     {"F:1: el total del encabezado está vacío y la suma de VENTAS es 997.4"}},
    {"SalesTotalWithoutRows", salesName, "1,1,NI,800123456,5,0,,,,2018,1,3,0,5\r\n",
     {"F:1: el total del encabezado es 5 y ningún registro tiene VENTAS"}},
    {"SalesTotalWithTrailingZero", salesName, with(goodSales, ",997.4\r\n", ",997.40\r\n"),
     {"F:1: el total del encabezado \"997.40\"" + decimalForm}},
    {"PurchaseTotalWithComma", purchaseName, with(goodPurchases, ",150.25\r\n", ",150,25\r\n"),
     {"F:1: el encabezado tiene 12 campos y debe tener 11"}},
    {"PurchaseTotalFromAnotherColumn", purchaseName, with(goodPurchases, ",150.25\r\n", ",9\r\n"),
     {"F:1: el total del encabezado es 9 y la suma de COMPRAS es 150.25"}},
    // Check digit and NIT
    {"CheckDigitWrong", salesName, with(goodSales, "800123456,5,", "800123456,4,"),
     {"F:1: el dígito de verificación 4 no corresponde al NIT 800123456 (debe ser 5)"}},
    {"CheckDigitNotADigit", salesName, with(goodSales, "800123456,5,", "800123456,10,"),
     {"F:1: el dígito de verificación \"10\" no es un dígito"}},
    {"NitWithALetter", salesName, with(goodSales, "800123456,5,", "80012345A,5,"),
     {"F:1: el NIT \"80012345A\" no tiene de 1 a 15 dígitos"}},
    {"NitEmpty", "MED113MVEN20180331NI000000000000.txt", with(goodSales, "800123456,5,", ",0,"),
     {"F:1: el NIT \"\" no tiene de 1 a 15 dígitos"}},
    {"NitOfSixteenDigits", "MED113MVEN20180331NI1234567890123456.txt",
     with(goodSales, "800123456,5,", "1234567890123456,0,"),
     {"F:1: el NIT \"1234567890123456\" no tiene de 1 a 15 dígitos"}},
    // The name against the header
    {"NameNitDiffers", "MED113MVEN20180331NI000800123457.txt", goodSales,
     {"F:1: el NIT del nombre del archivo (000800123457) no corresponde al del encabezado "
      "(800123456)"}},
    {"NameNitNotPadded", "MED113MVEN20180331NI800123456.txt", goodSales,
     {"F:1: el NIT del nombre del archivo (800123456) no corresponde al del encabezado "
      "(800123456)"}},
    {"NameYearDiffers", "MED113MVEN20190331NI000800123456.txt", goodSales,
     {"F:1: el año del nombre del archivo (2019) no corresponde al del encabezado (2018)"}},
    {"NameMonthDiffers", "MED113MVEN20180430NI000800123456.txt", goodSales,
     {"F:1: el mes del nombre del archivo (04) no corresponde al mes final del encabezado (03)",
      "F:1: el día del nombre del archivo (30) no es el último día del mes 03 de 2018 (31)"}},
    {"NameDayNotTheLast", "MED113MVEN20180330NI000800123456.txt", goodSales,
     {"F:1: el día del nombre del archivo (30) no es el último día del mes 03 de 2018 (31)"}},
    {"NameFebruaryOfALeapYear", "MED114MCOM20200228NI000800123456SUCENTRO.txt",
     with(with(goodPurchases, "2018,01,03", "2020,01,02"), ",03,x,", ",02,x,"),
     {"F:1: el día del nombre del archivo (28) no es el último día del mes 02 de 2020 (29)"}},
    {"NameBranchDiffers", "MED114MCOM20180331NI000800123456SUNORTE.txt", goodPurchases,
     {"F:1: la sucursal del nombre del archivo (NORTE) no corresponde a la del encabezado "
      "(CENTRO)"}},
    {"NameWithoutTheHeadersBranch", "MED114MCOM20180331NI000800123456.txt", goodPurchases,
     {"F:1: la sucursal del nombre del archivo () no corresponde a la del encabezado (CENTRO)"}},
    {"NameNotOfTheForm", "MED113MVEN2018.txt", goodSales,
     {"F: el nombre del archivo no tiene la forma MED113MVEN + año + mes + día + NI + NIT [+ SU "
      "+ sucursal] + .txt"}},
    {"NameWithoutTxt", "MED113MVEN20180331NI000800123456.csv", goodSales,
     {"F: el nombre del archivo no tiene la forma MED113MVEN + año + mes + día + NI + NIT [+ SU "
      "+ sucursal] + .txt"}},
    {"NameOfAnotherFile", "informe.txt", goodSales,
     {"F: el nombre del archivo no empieza con MED113MVEN ni MED114MCOM; no se sabe qué archivo "
      "es"}},
    // Header fields
    {"SalesHeaderKindOfPurchases", salesName, with(goodSales, "1,1,NI", "1,2,NI"),
     {"F:1: el campo 2 del encabezado es \"2\" y en este archivo debe ser \"1\""}},
    {"HeaderRecordType", salesName, with(goodSales, "1,1,NI", "2,1,NI"),
     {"F:1: el tipo de registro es \"2\" y en el encabezado debe ser \"1\""}},
    {"HeaderDocumentType", salesName, with(goodSales, "1,1,NI", "1,1,CC"),
     {"F:1: el campo 3 del encabezado es \"CC\" y debe ser \"NI\""}},
    {"SalesHeaderFieldNotEmpty", salesName, with(goodSales, "5,2,,,,", "5,2,,X,,"),
     {"F:1: el campo 8 del encabezado es \"X\" y debe estar vacío"}},
    {"SalesMonthsWithTwoDigits", salesName, with(goodSales, "2018,1,3", "2018,01,03"),
     {"F:1: el mes inicial del encabezado está escrito \"01\" y debe escribirse \"1\"",
      "F:1: el mes final del encabezado está escrito \"03\" y debe escribirse \"3\""}},
    {"PurchaseMonthsPlain", purchaseName, with(goodPurchases, "2018,01,03", "2018,1,3"),
     {"F:1: el mes inicial del encabezado está escrito \"1\" y debe escribirse \"01\"",
      "F:1: el mes final del encabezado está escrito \"3\" y debe escribirse \"03\""}},
    {"MonthThirteen", salesName, with(goodSales, "2018,1,3", "2018,13,3"),
     {"F:1: el mes inicial del encabezado \"13\" no es un mes de 1 a 12"}},
    {"EndMonthEmpty", "MED113MVEN20180331NI000800123456.txt", with(goodSales, "2018,1,3", "2018,1,"),
     {"F:1: el mes final del encabezado \"\" no es un mes de 1 a 12"}},
    {"YearNotANumber", "MED113MVEN20x80331NI000800123456.txt", with(goodSales, ",2018,", ",20x8,"),
     {"F: el nombre del archivo no tiene la forma MED113MVEN + año + mes + día + NI + NIT [+ SU "
      "+ sucursal] + .txt",
      "F:1: el año del encabezado \"20x8\" no es un año de 1 a 9999"}},
    {"YearZero", "MED113MVEN00331NI000800123456.txt", with(goodSales, ",2018,", ",0,"),
     {"F:1: el año del encabezado \"0\" no es un año de 1 a 9999"}},
    // Detail records
    {"DetailRecordType", salesName, with(goodSales, "\r\n2,2,02", "\r\n3,2,02"),
     {"F:3: el tipo de registro es \"3\" y en un registro de detalle debe ser \"2\""}},
    {"ItemWithLeadingZero", salesName, with(goodSales, "\r\n2,2,02", "\r\n2,02,02"),
     {"F:3: el valor de ITEM \"02\" no es un número entero escrito sin ceros a la izquierda"}},
    {"PrminGreaterThanPrmax", salesName, with(goodSales, ",85,90.5,", ",95,90.5,"),
     {"F:2: PRMIN (95) es mayor que PRMAX (90.5)"}},
    {"PurchasePrminGreaterThanPrmax", purchaseName, with(goodPurchases, ",1.05,1.05,", ",1.06,1.05,"),
     {"F:3: PRMIN (1.06) es mayor que PRMAX (1.05)"}},
    {"PrminGreaterWithPrmaxNegative", salesName, with(goodSales, ",85,90.5,", ",-1,-2,"),
     {"F:2: PRMIN (-1) es mayor que PRMAX (-2)"}},
    {"AmountWithBadFormMakesTheTotalUnknown", salesName, with(goodSales, ",1000.5,", ",1000.50,"),
     {"F:2: el valor de VENTAS \"1000.50\"" + decimalForm}},
    {"PurchaseCantidadWithBadForm", purchaseName, with(goodPurchases, ",100,8,", ",100,8.0,"),
     {"F:2: el valor de CANTIDAD \"8.0\"" + decimalForm}},
    // Line breaks
    {"LineFeedsWithoutCarriageReturns", salesName, everywhere(goodSales, "\r\n", "\n"),
     {"F:1: el salto de línea es un LF sin CR; debe ser CR LF",
      "F:2: el salto de línea es un LF sin CR; debe ser CR LF"}},
    {"CarriageReturnAlone", salesName, with(goodSales, "FV2\r\n", "FV2\r"),
     {"F:2: el salto de línea es un CR sin LF; debe ser CR LF"}},
    {"LineBreakAfterTheLastRecord", salesName, goodSales + "\r\n",
     {"F:3: hay un salto de línea después del último registro"}},
    {"HeaderWithoutLineBreak", salesName, "1,1,NI,800123456,5,0,,,,2018,1,3,0,",
     {"F:1: falta el salto de línea CR LF después del encabezado"}},
    {"EmptyLineInside", salesName, with(goodSales, "FV2\r\n", "FV2\r\n\r\n"),
     {"F:1: la cantidad de registros del encabezado (campo 6) es 2 y el archivo tiene 3 "
      "registros de detalle",
      "F:1: la cantidad de registros del encabezado (campo 13) es 2 y el archivo tiene 3 "
      "registros de detalle",
      "F:3: el registro de detalle tiene 1 campos y debe tener 12"}},
    {"EmptyFile", salesName, "", {"F: el archivo está vacío"}},
    // Control characters in text fields: those of the C0 range and DEL
    // always; C1 and the line separators when the file is UTF-8. In a
    // Windows-1252 file 0x85 is "…".
    {"TabInCum", salesName, with(goodSales, "19903475-1", "1990\t3475-1"),
     {"F:2: el valor de CUM \"1990\\t3475-1\" contiene el carácter de control U+0009"}},
    {"EscapeInFacmin", purchaseName, with(goodPurchases, "FC1", "\x1b[2J"),
     {"F:2: el valor de FACMIN \"\\x1B[2J\" contiene el carácter de control U+001B"}},
    {"DeleteInMes", purchaseName, with(goodPurchases, ",03,x,", ",0\x7f,x,"),
     {"F:3: el valor de MES \"0\\x7F\" contiene el carácter de control U+007F",
      "F:3: el valor de MES \"0\\x7F\" no es un mes de dos dígitos (01 a 12)"}},
    {"NextLineInAUtf8File", salesName, with(goodSales, "FV1", "F\xc2\x85V"),
     {"F:2: el valor de FACMIN \"F\\u0085V\" contiene el carácter de control U+0085"}},
    {"LineSeparatorInAUtf8File", salesName, with(goodSales, ",x,NO", ",x\xe2\x80\xa8,NO"),
     {"F:3: el valor de CUM \"x\\u2028\" contiene el carácter de control U+2028"}},
    {"EllipsisInAWindows1252File", salesName, with(goodSales, "FV1", "F\x85V"), {}},
    // MES: two digits, within the header's period
    {"SalesMesPaddedToFourBytesACharacter", salesName, with(goodSales, ",01,COM,", ",01      ,COM,"),
     {"F:2: el valor de MES \"01      \" no es un mes de dos dígitos (01 a 12)"}},
    {"PurchaseMesPaddedToFourBytesACharacter", purchaseName,
     with(goodPurchases, ",03,x,", ",03      ,x,"),
     {"F:3: el valor de MES \"03      \" no es un mes de dos dígitos (01 a 12)"}},
    {"SalesMesAfterThePeriod", salesName, with(goodSales, ",02,INS,", ",05,INS,"),
     {"F:3: el mes \"05\" del registro está fuera del período del encabezado (01 a 03)"}},
    {"PurchaseMesBeforeThePeriod", "MED114MCOM20180630NI000800123456SUCENTRO.txt",
     with(goodPurchases, "2018,01,03", "2018,04,06"),
     {"F:2: el mes \"01\" del registro está fuera del período del encabezado (04 a 06)",
      "F:3: el mes \"03\" del registro está fuera del período del encabezado (04 a 06)"}},
    {"MesOutsideAnInvertedPeriod", "MED113MVEN20180131NI000800123456.txt",
     with(with(goodSales, "2018,1,3", "2018,3,1"), ",02,INS,", ",04,INS,"),
     {"F:3: el mes \"04\" del registro está fuera del período del encabezado (01 a 03)"}},
    {"PeriodReadFromMonthsOfTheOtherForm", salesName,
     with(with(goodSales, "2018,1,3", "2018,01,03"), ",02,INS,", ",12,INS,"),
     {"F:1: el mes inicial del encabezado está escrito \"01\" y debe escribirse \"1\"",
      "F:1: el mes final del encabezado está escrito \"03\" y debe escribirse \"3\"",
      "F:3: el mes \"12\" del registro está fuera del período del encabezado (01 a 03)"}},
    // Without a readable period only the form of MES is checked.
    {"NoPeriodWhenAHeaderMonthIsUnreadable", salesName,
     with(with(goodSales, "2018,1,3", "2018,13,3"), ",02,INS,", ",12,INS,"),
     {"F:1: el mes inicial del encabezado \"13\" no es un mes de 1 a 12"}},
    {"NoPeriodWhenTheHeaderHasOtherFields", salesName,
     with(with(goodSales, ",,,,2018", ",,,2018"), ",02,INS,", ",12,INS,"),
     {"F:1: el encabezado tiene 13 campos y debe tener 14"}},
    // CANAL 3 characters, COMERC 2 (sales)
    {"CanalPaddedToFourBytesACharacter", salesName, with(goodSales, ",COM,", ",COM         ,"),
     {"F:2: el valor de CANAL \"COM         \" tiene 12 caracteres y debe tener 3"}},
    {"CanalOfFourCharacters", salesName, with(goodSales, ",INS,", ",INST,"),
     {"F:3: el valor de CANAL \"INST\" tiene 4 caracteres y debe tener 3"}},
    {"ComercPaddedToFourBytesACharacter", salesName, with(goodSales, ",SI,", ",SI      ,"),
     {"F:2: el valor de COMERC \"SI      \" tiene 8 caracteres y debe tener 2"}},
    {"ComercOfThreeCharacters", salesName, with(goodSales, ",NO,", ",NOT,"),
     {"F:3: el valor de COMERC \"NOT\" tiene 3 caracteres y debe tener 2"}},
    {"ComercOfOneCharacter", salesName, with(goodSales, ",SI,", ",S,"),
     {"F:2: el valor de COMERC \"S\" tiene 1 carácter y debe tener 2"}},
    // A file that is not all UTF-8 is read one byte a character, as
    // Windows-1252: there the two bytes of a UTF-8 "Ñ" are the two
    // characters "Ã‘", and the message shows them so.
    {"Utf8CanalInAWindows1252File", salesName,
     with(with(goodSales, ",COM,", ",CA\xc3\x91,"), "FV1", "FV\xc1"),
     {"F:2: el valor de CANAL \"CAÃ‘\" tiene 4 caracteres y debe tener 3"}},
    {"SeveralFixedLengthFieldsOnOneLine", salesName,
     with(goodSales, ",01,COM,19903475-1,SI,", ",1,CO,19903475-1,SIN,"),
     {"F:2: el valor de MES \"1\" no es un mes de dos dígitos (01 a 12)",
      "F:2: el valor de CANAL \"CO\" tiene 2 caracteres y debe tener 3",
      "F:2: el valor de COMERC \"SIN\" tiene 3 caracteres y debe tener 2"}},
    // The branch of the name against the header's, compared as text
    {"NameBranchWithoutItsAccent", "MED114MCOM20180331NI000800123456SUBOGOTA.txt",
     with(goodPurchases, ",CENTRO,", ",BOGOT\xc1,"),
     {"F:1: la sucursal del nombre del archivo (BOGOTA) no corresponde a la del encabezado "
      "(BOGOTÁ)"}},
    {"HeaderBranchWithoutTheNamesAccent", "MED114MCOM20180331NI000800123456SUBOGOT\xc3\x81.txt",
     with(goodPurchases, ",CENTRO,", ",BOGOTA,"),
     {"F:1: la sucursal del nombre del archivo (BOGOTÁ) no corresponde a la del encabezado "
      "(BOGOTA)"}},
};

class BadFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFileTest, IsRefusedWithItsProblems)
{
    const BadCase& c = GetParam();
    EXPECT_EQ(problemLines(c.file, c.bytes), c.problems) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(Mutations, BadFileTest, ::testing::ValuesIn(badCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes of the reference files that keep them consistent.
struct GoodCase {
    const char* name;
    std::string file;
    std::string bytes;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* bogotaUtf8Name = "MED114MCOM20180331NI000800123456SUBOGOT\xc3\x81.txt";

const std::vector<GoodCase> goodCases = {
    // An empty field is a value the database did not give.
    {"SalesFixedLengthFieldsEmpty", salesName,
     with(goodSales, ",01,COM,19903475-1,SI,", ",,,19903475-1,,")},
    {"PurchaseMesEmpty", purchaseName, with(goodPurchases, ",03,x,", ",,x,")},
    {"MesOnTheEdgesOfThePeriod", "MED113MVEN20181231NI000800123456.txt",
     with(with(with(goodSales, "2018,1,3", "2018,10,12"), ",01,COM,", ",10,COM,"), ",02,INS,",
          ",12,INS,")},
    {"MesInsideAnInvertedPeriod", "MED113MVEN20180131NI000800123456.txt",
     with(with(goodSales, "2018,1,3", "2018,3,1"), ",02,INS,", ",03,INS,")},
    // UTF-8 file: "CAÑ" and "SÍ" are 3 and 2 characters in 4 and 3 bytes.
    {"Utf8CanalAndComerc", salesName,
     with(with(goodSales, ",COM,", ",CA\xc3\x91,"), ",SI,", ",S\xc3\x8d,")},
    // Windows-1252 file: the same texts, one byte a character.
    {"Windows1252CanalAndComerc", salesName,
     with(with(goodSales, ",COM,", ",CA\xd1,"), ",SI,", ",S\xcd,")},
    // The name is UTF-8; the header holds the database's bytes.
    {"BranchWindows1252InTheHeader", bogotaUtf8Name, with(goodPurchases, ",CENTRO,", ",BOGOT\xc1,")},
    {"BranchUtf8InTheHeader", bogotaUtf8Name, with(goodPurchases, ",CENTRO,", ",BOGOT\xc3\x81,")},
    {"BranchWindows1252InTheName", "MED114MCOM20180331NI000800123456SUBOGOT\xc1.txt",
     with(goodPurchases, ",CENTRO,", ",BOGOT\xc3\x81,")},
};

class GoodFileTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodFileTest, IsAccepted)
{
    const GoodCase& c = GetParam();
    EXPECT_EQ(problemLines(c.file, c.bytes), std::vector<std::string>{}) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(Mutations, GoodFileTest, ::testing::ValuesIn(goodCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MesCase {
    const char* name;
    const char* text;
};

void PrintTo(const MesCase& c, std::ostream* os) { *os << c.name; }

class MesFormTest : public ::testing::TestWithParam<MesCase> {};

// Every MES that is not a month of two digits, whatever the period.
TEST_P(MesFormTest, IsNotAMonthOfTwoDigits)
{
    const std::string text = GetParam().text;
    EXPECT_EQ(problemLines(salesName, with(goodSales, ",01,COM,", "," + text + ",COM,")),
              std::vector<std::string>{"F:2: el valor de MES \"" + text +
                                       "\" no es un mes de dos dígitos (01 a 12)"});
}

INSTANTIATE_TEST_SUITE_P(Check, MesFormTest,
                         ::testing::ValuesIn(std::vector<MesCase>{
                             {"PaddedWithBlanks", "01      "},
                             {"OneBlankAfter", "01 "},
                             {"OneBlankBefore", " 1"},
                             {"OneDigit", "1"},
                             {"ThreeDigits", "001"},
                             {"Zero", "00"},
                             {"Thirteen", "13"},
                             {"NinetyNine", "99"},
                             {"Negative", "-1"},
                             {"Letters", "EN"},
                             {"FullWidthDigits", "\xef\xbc\x90\xef\xbc\x91"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

struct DecimalCase {
    const char* name;
    const char* text;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.name; }

class DecimalFormTest : public ::testing::TestWithParam<DecimalCase> {};

// Every way of writing PRMIN that the writer never uses.
TEST_P(DecimalFormTest, IsNotTheWritersForm)
{
    const std::string text = GetParam().text;
    EXPECT_EQ(problemLines(salesName, with(goodSales, ",85,90.5,", "," + text + ",90.5,")),
              std::vector<std::string>{"F:2: el valor de PRMIN \"" + text + "\"" + decimalForm});
}

INSTANTIATE_TEST_SUITE_P(Check, DecimalFormTest,
                         ::testing::ValuesIn(std::vector<DecimalCase>{
                             {"TrailingZero", "85.0"},
                             {"TwoTrailingZeros", "85.00"},
                             {"LeadingZero", "085"},
                             {"NoIntegerPart", ".5"},
                             {"PointWithoutFraction", "85."},
                             {"ThreeDecimals", "85.125"},
                             {"NegativeZero", "-0"},
                             {"PlusSign", "+85"},
                             {"Exponent", "8.5e1"},
                             {"ThousandsPoint", "1.234.5"},
                             {"Blank", " 85"},
                             {"TooLargeForSixtyFourBits", "92233720368547758.08"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckReportFile, AcceptsTheWritersDecimals)
{
    for (const char* text : {"0", "0.05", "0.5", "-0.5", "-3.1", "1234", "1234.5",
                             "92233720368547758.07", "-92233720368547758.08"}) {
        // PRMAX at its largest, so that PRMIN is never greater.
        const std::string bytes =
            with(goodSales, ",85,90.5,", "," + std::string(text) + ",92233720368547758.07,");
        EXPECT_EQ(problemLines(salesName, bytes), std::vector<std::string>{}) << text;
    }
}

TEST(CheckReportFile, SumBeyondSixtyFourBits)
{
    const std::string bytes = "1,2,NI,800123456,5,,2018,01,03,2,1\r\n"
                              "2,1,01,x,1,1,92233720368547758.07,1,,\r\n"
                              "2,2,01,x,1,1,1,1,,";
    EXPECT_EQ(problemLines("MED114MCOM20180331NI000800123456.txt", bytes),
              std::vector<std::string>{"F:1: la suma de COMPRAS no cabe en un número de 64 bits"});
}

TEST(CheckReportFile, ProblemsComeInLineOrder)
{
    std::string bytes = with(goodSales, ",85,90.5,", ",95,90.5,");
    bytes = with(bytes, "5,2,,,,", "5,9,,,,");
    bytes = everywhere(bytes, "\r\n", "\n");
    EXPECT_EQ(problemLines("MED113MVEN20180330NI000800123456.txt", bytes),
              (std::vector<std::string>{
                  "F:1: el salto de línea es un LF sin CR; debe ser CR LF",
                  "F:1: la cantidad de registros del encabezado (campo 6) es 9 y el archivo tiene 2 "
                  "registros de detalle",
                  "F:1: el día del nombre del archivo (30) no es el último día del mes 03 de 2018 (31)",
                  "F:2: el salto de línea es un LF sin CR; debe ser CR LF",
                  "F:2: PRMIN (95) es mayor que PRMAX (90.5)",
              }));
}

// Whatever the bytes, the check answers with problems on lines of the file
// and never fails itself.
TEST(CheckReportFile, AnyBytesGiveProblemsNotFailures)
{
    std::mt19937 random(20240331);
    const std::string alphabet = "0123456789,.-\r\nNI ";
    for (int round = 0; round < 3000; ++round) {
        const bool sales = round % 2 == 0;
        std::string bytes = sales ? goodSales : goodPurchases;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                bytes.erase(at, 1 + random() % 3);
                break;
            default:
                bytes.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            }
        }
        const std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n') +
                                                           std::count(bytes.begin(), bytes.end(), '\r')) +
                                  1;
        std::vector<CheckProblem> problems;
        ASSERT_NO_THROW(problems = checkReportFile(sales ? salesName : purchaseName, bytes)) << bytes;
        for (const CheckProblem& problem : problems) {
            EXPECT_LE(problem.line, lines) << bytes;
            EXPECT_FALSE(problem.text.empty());
        }
    }
}

TEST(FormatProblem, FileLineAndText)
{
    EXPECT_EQ(formatProblem("dir/a.txt", {12, "algo"}), "dir/a.txt:12: algo");
    EXPECT_EQ(formatProblem("dir/a.txt", {0, "algo"}), "dir/a.txt: algo");
}

} // namespace
} // namespace sismed
