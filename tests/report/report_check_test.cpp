// The file checker read piece by piece (ReportFileCheck): the same findings
// as checkReportFile on the whole file wherever the pieces are cut, the
// first problems kept and all of them counted; and an exported file read
// back through it (checkWrittenFile).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "report/report_check.h"
#include "report_test_support.h"

namespace sismed {
namespace {

const std::string kSales = "MED113MVEN20180331NI000800123456.txt";
const std::string kPurchases = "MED114MCOM20180331NI000800123456.txt";
const std::string kPurchasesOfBranch = "MED114MCOM20180331NI000800123456SUBOGOT\xC3\x81.txt";

std::vector<std::string> lines(const std::vector<CheckProblem>& problems)
{
    std::vector<std::string> out;
    for (const CheckProblem& problem : problems)
        out.push_back(formatProblem("F", problem));
    return out;
}

// `bytes` fed in pieces that end at `cuts` (ascending offsets), then the rest.
std::vector<std::string> fedInPieces(const std::string& name, std::string_view bytes,
                                     const std::vector<std::size_t>& cuts)
{
    ReportFileCheck check(name);
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        check.feed(bytes.substr(at, cut - at));
        at = cut;
    }
    check.feed(bytes.substr(at));
    return lines(check.finish().problems);
}

// Every way of cutting `bytes` in two, and cutting it into single bytes,
// gives what the whole file gives.
void expectSameInPieces(const std::string& name, const std::string& bytes)
{
    const std::vector<std::string> whole = lines(checkReportFile(name, bytes));
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
        ASSERT_EQ(fedInPieces(name, bytes, {cut}), whole) << "cut at " << cut;
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < bytes.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(fedInPieces(name, bytes, everyByte), whole) << "byte by byte";
}

struct PiecesCase {
    const char* name;
    std::string file;
    std::string bytes;
    // What checkReportFile says (formatProblem with "F"); `any` skips it.
    std::vector<std::string> problems;
    bool any = false;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

const std::string kSalesHeader = "1,1,NI,800123456,5,2,,,,2018,1,3,2,3\r\n";
const std::string kPurchaseHeader = "1,2,NI,800123456,5,,2018,01,03,2,2\r\n";
const std::string kGoodSale = "2,1,01,INS,19934567-01,SI,1,2,1,1,FV1,FV2";
const std::string kGoodPurchase = "2,1,02,19901234-01,1,2,1,1,FC1,FC2";

const PiecesCase kPiecesCases[] = {
    {"consistent sales", kSales, kSalesHeader + kGoodSale + "\r\n" + "2,2,03,COM,1,NO,1,1,2,1,,",
     {}},
    {"consistent purchases", kPurchases,
     kPurchaseHeader + kGoodPurchase + "\r\n" + "2,2,03,19901234-01,1,2,1,1,FC1,FC2", {}},
    {"empty", kSales, "", {"F: el archivo está vacío"}},
    {"header without its line break", kPurchases, "1,2,NI,800123456,5,,2018,01,03,0,",
     {"F:1: falta el salto de línea CR LF después del encabezado"}},
    {"header and its line break only", kPurchases, "1,2,NI,800123456,5,,2018,01,03,0,\r\n", {}},
    {"line break after the last record", kPurchases,
     "1,2,NI,800123456,5,,2018,01,03,1,1\r\n" + kGoodPurchase + "\r\n",
     {"F:2: hay un salto de línea después del último registro"}},
    {"lone CR and LF, and one at the end", kPurchases,
     "1,2,NI,800123456,5,,2018,01,03,2,2\r" + kGoodPurchase + "\n" + kGoodPurchase + "\r",
     {"F:1: el salto de línea es un CR sin LF; debe ser CR LF",
      "F:2: el salto de línea es un LF sin CR; debe ser CR LF",
      "F:3: el salto de línea es un CR sin LF; debe ser CR LF",
      "F:3: hay un salto de línea después del último registro"}},
    {"CR CR LF", kPurchases, "1,2,NI,800123456,5,,2018,01,03,1,1\r\r\n" + kGoodPurchase, {},
     true},
    {"doubtful values and a header to match", kSales,
     kSalesHeader + "2,1,05,IN,19934567-01,S,95,90.5,1,1,,\r\n2,2,1 ,INS,x,SI,1,2,2,1,,",
     {"F:2: el mes \"05\" del registro está fuera del periodo del encabezado (01 a 03)",
      "F:2: el valor de CANAL \"IN\" tiene 2 caracteres y debe tener 3",
      "F:2: el valor de COMERC \"S\" tiene 1 carácter y debe tener 2",
      "F:2: PRMIN (95) es mayor que PRMAX (90.5)",
      "F:3: el valor de MES \"1 \" no es un mes de dos dígitos (01 a 12)"}},
    // UTF-8 in every record: CANAL "CÁ1" is three characters.
    {"all UTF-8", kSales,
     kSalesHeader + "2,1,01,C\xC3\x81" "1,x,SI,1,2,1,1,,\r\n2,2,01,C\xC3\x81,x,SI,1,2,2,1,,",
     {"F:3: el valor de CANAL \"CÁ\" tiene 2 caracteres y debe tener 3"}},
    // A byte that is not UTF-8 in the last record: the whole file reads as
    // Windows-1252, the records before it too (CANAL "CÉ1" is "CÃ‰1").
    {"not UTF-8 at the end", kSales,
     kSalesHeader + "2,1,01,C\xC3\x89" "1,x,SI,1,2,1,1,,\r\n2,2,01,C\xC9" "1,x,SI,1,2,2,1,,",
     {"F:2: el valor de CANAL \"CÃ‰1\" tiene 4 caracteres y debe tener 3"}},
    // U+0085 is a control in UTF-8, and "Â…" in Windows-1252.
    {"C1 control in UTF-8", kPurchases,
     kPurchaseHeader + "2,1,02,x\xC2\x85,1,2,1,1,,\r\n" + kGoodPurchase,
     {"F:2: el valor de CUM \"x\\u0085\" contiene el carácter de control U+0085"}},
    {"C1 control read as Windows-1252", kPurchases,
     kPurchaseHeader + "2,1,02,x\xC2\x85,1,2,1,1,,\r\n2,1,02,\xC1,1,2,1,1,FC1,FC2", {}},
    {"branch compared as text", kPurchasesOfBranch,
     "1,2,NI,800123456,5,BOGOT\xC1,2018,01,03,1,1\r\n" + kGoodPurchase, {}},
    {"unknown kind", "OTRO.txt", "1,2,3", {"F: el nombre del archivo no empieza con MED113MVEN ni "
                                           "MED114MCOM; no se sabe qué archivo es"}},
    {"header counts and total", kPurchases,
     "1,2,NI,800123456,5,,2018,01,03,3,7\r\n" + kGoodPurchase + "\r\n2,2,02,x,1,2,,1,,",
     {"F:1: la cantidad de registros del encabezado (campo 10) es 3 y el archivo tiene 2 "
      "registros de detalle",
      "F:1: el total del encabezado es 7 y la suma de COMPRAS es 1"}},
};

class PiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(PiecesTest, GiveWhatTheWholeFileGives)
{
    const PiecesCase& c = GetParam();
    if (!c.any) {
        EXPECT_EQ(lines(checkReportFile(c.file, c.bytes)), c.problems);
    }
    expectSameInPieces(c.file, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Check, PiecesTest, ::testing::ValuesIn(kPiecesCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The seed corpus of the checker's fuzz target, each file as the contents of
// a sales and of a purchase file, fed in pieces of several sizes.
TEST(ReportFileCheck, CorpusInPiecesGivesWhatTheWholeFileGives)
{
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SISMED_CHECK_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++files;
        for (const std::string& name : {kSales, kPurchases, kPurchasesOfBranch}) {
            const std::vector<std::string> whole = lines(checkReportFile(name, bytes));
            for (const std::size_t size : {1, 2, 3, 7, 64, 4096}) {
                std::vector<std::size_t> cuts;
                for (std::size_t cut = size; cut < bytes.size(); cut += size)
                    cuts.push_back(cut);
                ASSERT_EQ(fedInPieces(name, bytes, cuts), whole)
                    << entry.path() << " as " << name << " in pieces of " << size;
            }
        }
    }
    EXPECT_GT(files, 100u);
}

// Only the first problems are kept, in checkReportFile's order (the
// header's before the details' although they are found last); all are
// counted.
TEST(ReportFileCheck, KeepsTheFirstProblemsAndCountsThemAll)
{
    std::string bytes = "1,2,NI,800123456,5,,2018,01,03,9,\r\n";
    for (int i = 0; i < 5; ++i)
        bytes += "2," + std::to_string(i) + ",07,x,2,1,,,,\r\n";
    bytes.resize(bytes.size() - 2);
    const std::vector<std::string> all = lines(checkReportFile(kPurchases, bytes));
    ASSERT_EQ(all.size(), 11u); // the count, then a month and the prices of each detail
    EXPECT_EQ(all.front(), "F:1: la cantidad de registros del encabezado (campo 10) es 9 y el "
                           "archivo tiene 5 registros de detalle");
    for (const std::size_t listed : {0, 1, 2, 5, 11, 12}) {
        ReportFileCheck check(kPurchases, listed);
        check.feed(bytes);
        const CheckFindings found = check.finish();
        EXPECT_EQ(found.total, all.size()) << listed;
        EXPECT_EQ(lines(found.problems),
                  std::vector<std::string>(all.begin(),
                                           all.begin() + std::ptrdiff_t(std::min(listed, all.size()))))
            << listed;
    }
}

// ---- An exported file read back -------------------------------------------

class WrittenFileCheck : public ::testing::Test {
protected:
    test::ScratchDir dir;
};

TEST_F(WrittenFileCheck, ReadsTheFileAsItIsInPlace)
{
    WrittenFile file;
    file.path = dir.file(kPurchases);
    test::writeFile(file.path, kPurchaseHeader + kGoodPurchase + "\r\n2,2,05,x,3,2,1,1,,");
    ASSERT_TRUE(checkWrittenFile(file));
    EXPECT_EQ(file.findingCount, 2u);
    EXPECT_EQ(fileWarnings(file),
              (std::vector<std::string>{
                  file.path + ":3: el mes \"05\" del registro está fuera del periodo del "
                              "encabezado (01 a 03)",
                  file.path + ":3: PRMIN (3) es mayor que PRMAX (2)"}));
}

TEST_F(WrittenFileCheck, AFileThatCannotBeReadIsSaidSo)
{
    WrittenFile file;
    file.path = dir.file(kPurchases);
    std::filesystem::create_directory(file.path);
    ASSERT_TRUE(checkWrittenFile(file));
    EXPECT_EQ(file.findingCount, 0u);
    ASSERT_EQ(fileWarnings(file).size(), 1u);
    EXPECT_EQ(fileWarnings(file).front().rfind(file.path + ": no se pudo leer el archivo: ", 0), 0u)
        << fileWarnings(file).front();
}

TEST_F(WrittenFileCheck, AStoppedCheckSaysNothing)
{
    WrittenFile file;
    file.path = dir.file(kPurchases);
    test::writeFile(file.path, "basura");
    EXPECT_FALSE(checkWrittenFile(file, [] { return true; }));
    EXPECT_EQ(file.findingCount, 0u);
    EXPECT_TRUE(fileWarnings(file).empty());
}

} // namespace
} // namespace sismed
