// The file checker read piece by piece (ReportFileCheck): the same findings
// as checkReportFile on the whole file wherever the pieces are cut, also
// when the header comes last (detailsFirst), the first problems kept and
// all of them counted; records longer than the bound; and a file read in
// place as sismed-export --check reads it (listFileProblems).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/report_check.h"
#include "header_last.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using test::writeReportFile;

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

const std::size_t kSalesBound = recordBound(FileKind::Sales);
const std::size_t kPurchaseBound = recordBound(FileKind::Purchases);

std::string overlongProblem(std::size_t length, std::size_t bound)
{
    return "el registro tiene " + std::to_string(length) + " bytes; ningún registro válido pasa de " +
           std::to_string(bound) + " bytes";
}

// More than `bound` bytes of UTF-8 characters of one, two, three and four
// bytes, so that cuts fall inside each kind.
std::string overlongUtf8(std::size_t bound)
{
    std::string text;
    while (text.size() <= bound)
        text += "a\xC3\x89\xE2\x82\xAC\xF0\x9F\x98\x80";
    return text;
}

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
     {"F:2: el mes \"05\" del registro está fuera del período del encabezado (01 a 03)",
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
    // Records longer than the bound: one problem each, otherwise skipped;
    // still counted, so the header's count holds, but its total is not
    // checked (the amount is unknown). A record of the bound's length is
    // read.
    {"overlong detail", kSales, kSalesHeader + kGoodSale + "\r\n2," + std::string(kSalesBound - 1, 'x'),
     {"F:3: " + overlongProblem(kSalesBound + 1, kSalesBound)}},
    {"detail of the bound's length", kSales,
     kSalesHeader + kGoodSale + "\r\n2," + std::string(kSalesBound - 2, 'x'),
     {"F:3: el registro de detalle tiene 2 campos y debe tener 12"}},
    {"overlong detail inside, then a line break too many", kPurchases,
     kPurchaseHeader + "2," + std::string(kPurchaseBound, 'y') + "\r" + kGoodPurchase + "\r\n",
     {"F:2: el salto de línea es un CR sin LF; debe ser CR LF",
      "F:2: " + overlongProblem(kPurchaseBound + 2, kPurchaseBound),
      "F:3: hay un salto de línea después del último registro"}},
    {"overlong last record and a lone CR after it", kPurchases,
     kPurchaseHeader + kGoodPurchase + "\r\n2," + std::string(kPurchaseBound, 'y') + "\r",
     {"F:3: el salto de línea es un CR sin LF; debe ser CR LF",
      "F:3: hay un salto de línea después del último registro",
      "F:3: " + overlongProblem(kPurchaseBound + 2, kPurchaseBound)}},
    // An overlong header: the header is not checked and the period is
    // unknown (MES 07 is not doubted), the details are.
    {"overlong header", kPurchases,
     "1,2,NI,800123456,5," + std::string(kPurchaseBound, 'B') + ",2018,01,03,2,2\r\n" +
         "2,1,07,x,2,1,1,1,,\r\n" + kGoodPurchase,
     {"F:1: " + overlongProblem(kPurchaseBound + 34, kPurchaseBound),
      "F:2: PRMIN (2) es mayor que PRMAX (1)"}},
    {"overlong header alone, without its line break", kSales, std::string(kSalesBound + 7, ','),
     {"F:1: " + overlongProblem(kSalesBound + 7, kSalesBound),
      "F:1: falta el salto de línea CR LF después del encabezado"}},
    // The bytes of an overlong record decide with the others how the file
    // reads: "CÉ" is two characters of UTF-8 (a CANAL too short) in a file
    // that is all UTF-8, three of Windows-1252 in any other.
    {"overlong record of UTF-8", kSales,
     kSalesHeader + "2,1,01,C\xC3\x89,x,SI,1,2,1,1,,\r\n2," + overlongUtf8(kSalesBound),
     {"F:2: el valor de CANAL \"CÉ\" tiene 2 caracteres y debe tener 3",
      "F:3: " + overlongProblem(2 + overlongUtf8(kSalesBound).size(), kSalesBound)}},
    {"overlong record not of UTF-8", kSales,
     kSalesHeader + "2,1,01,C\xC3\x89,x,SI,1,2,1,1,,\r\n2," + overlongUtf8(kSalesBound) + "\xC9",
     {"F:3: " + overlongProblem(3 + overlongUtf8(kSalesBound).size(), kSalesBound)}},
    {"overlong record ending inside a character", kSales,
     kSalesHeader + "2,1,01,C\xC3\x89,x,SI,1,2,1,1,,\r\n2," + overlongUtf8(kSalesBound) + "\xE2\x82",
     {"F:3: " + overlongProblem(4 + overlongUtf8(kSalesBound).size(), kSalesBound)}},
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

// Every sample of these tests, with a name of its kind: the table's cases,
// the golden files of the writer and the checker's fuzz seeds.
struct Sample {
    std::string what;
    std::string file;
    std::string bytes;
};

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Sample> samples()
{
    std::vector<Sample> all;
    for (const PiecesCase& c : kPiecesCases)
        all.push_back({c.name, c.file, c.bytes});
    for (const auto& entry : std::filesystem::directory_iterator(SISMED_GOLDEN_DIR)) {
        const std::string stem = entry.path().stem().string();
        all.push_back({"golden " + stem, stem.starts_with("sales") ? kSales : kPurchases,
                       readAll(entry.path())});
    }
    for (const auto& entry : std::filesystem::directory_iterator(SISMED_CHECK_CORPUS_DIR)) {
        const std::string bytes = readAll(entry.path());
        for (const std::string& name : {kSales, kPurchasesOfBranch})
            all.push_back({"seed " + entry.path().filename().string(), name, bytes});
    }
    return all;
}

// Each sample's checks with only the first `listed` problems kept: those
// are the first of all the problems, in their order, and all of them are
// counted. (Problems past the kept ones are counted without being worded.)
TEST(ReportFileCheck, KeepsTheFirstProblemsOfEverySample)
{
    for (const Sample& sample : samples()) {
        const std::vector<std::string> all = lines(checkReportFile(sample.file, sample.bytes));
        for (const std::size_t listed : {0, 1, 2, 3, 5}) {
            ReportFileCheck check(sample.file, listed);
            for (std::size_t at = 0; at < sample.bytes.size(); at += 5)
                check.feed(std::string_view(sample.bytes).substr(at, 5));
            const CheckFindings found = check.finish();
            ASSERT_EQ(found.total, all.size()) << sample.what << ", " << listed << " listed";
            ASSERT_EQ(lines(found.problems),
                      std::vector<std::string>(
                          all.begin(), all.begin() + std::ptrdiff_t(std::min(listed, all.size()))))
                << sample.what << ", " << listed << " listed";
        }
    }
}

// Listed without being held: the first reading's problems of lines 0 and 1
// followed by the second reading's handed-on problems of the details are
// every problem, in their order and words, for every sample; the second
// reading's finish() agrees with the first's.
TEST(ReportFileCheck, TwoReadingsGiveEveryProblemInOrder)
{
    for (const Sample& sample : samples()) {
        const std::vector<CheckProblem> all = checkReportFile(sample.file, sample.bytes);
        const auto feed = [&sample](ReportFileCheck& check) {
            for (std::size_t at = 0; at < sample.bytes.size(); at += 7)
                check.feed(std::string_view(sample.bytes).substr(at, 7));
            return check.finish();
        };
        ReportFileCheck first = ReportFileCheck::headOnly(sample.file);
        const CheckFindings head = feed(first);
        std::vector<CheckProblem> listed = head.problems;
        for (const CheckProblem& problem : head.problems)
            ASSERT_LE(problem.line, 1u) << sample.what;
        ReportFileCheck second = ReportFileCheck::streaming(
            sample.file, head.utf8,
            [&listed](CheckProblem&& problem) { listed.push_back(std::move(problem)); });
        const CheckFindings again = feed(second);
        ASSERT_EQ(head.total, all.size()) << sample.what;
        ASSERT_EQ(again.total, all.size()) << sample.what;
        ASSERT_EQ(again.utf8, head.utf8) << sample.what;
        ASSERT_EQ(lines(again.problems), lines(head.problems)) << sample.what;
        ASSERT_EQ(lines(listed), lines(all)) << sample.what;
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(listed[i].plain, all[i].plain) << sample.what;
    }
}

// The header of `bytes` and what follows its CR LF, for a file that the
// writer could have written details first: a header record followed by CR
// LF. Nothing for any other.
std::optional<std::pair<std::string, std::string>> headerAndDetails(const std::string& bytes)
{
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string::npos || bytes.compare(end, 2, "\r\n") != 0)
        return std::nullopt;
    return std::pair{bytes.substr(0, end), bytes.substr(end + 2)};
}

// The header last: a check made with the header before its counts and
// total, fed the details in pieces and finished with the real header,
// finds what the whole file gives, for every sample of that form.
TEST(ReportFileCheck, HeaderLastGivesWhatTheWholeFileGives)
{
    std::size_t checked = 0;
    for (const Sample& sample : samples()) {
        const auto parts = headerAndDetails(sample.bytes);
        if (!parts)
            continue;
        const auto& [header, details] = *parts;
        const bool sales = sample.file.find("MED113MVEN") != std::string::npos;
        const std::string provisional = test::withoutCountsAndTotal(sales, header);
        const std::size_t bound = recordBound(sales ? FileKind::Sales : FileKind::Purchases);
        if ((provisional.size() > bound) != (header.size() > bound))
            continue; // the one case the period may differ (see detailsFirst)
        ++checked;
        const std::vector<std::string> whole = lines(checkReportFile(sample.file, sample.bytes));
        for (const std::size_t size : {std::size_t(1), std::size_t(7), details.size() + 1}) {
            ReportFileCheck check = ReportFileCheck::detailsFirst(sample.file, provisional);
            for (std::size_t at = 0; at < details.size(); at += size)
                check.feed(std::string_view(details).substr(at, size));
            ASSERT_EQ(lines(check.finish(header).problems), whole)
                << sample.what << " in pieces of " << size;
        }
        ReportFileCheck firstTwo = ReportFileCheck::detailsFirst(sample.file, provisional, 2);
        firstTwo.feed(details);
        const CheckFindings found = firstTwo.finish(header);
        EXPECT_EQ(found.total, whole.size()) << sample.what;
        const std::size_t kept = std::min<std::size_t>(2, whole.size());
        EXPECT_EQ(lines(found.problems),
                  std::vector<std::string>(whole.begin(), whole.begin() + std::ptrdiff_t(kept)))
            << sample.what;
    }
    EXPECT_GT(checked, 30u);
}

// The check keeps what it reads of the file's name at the end: the caller's
// text may be gone by then (the writer's path, between its two halves).
TEST(ReportFileCheck, KeepsTheNameItWasGiven)
{
    const std::string header = "1,1,NI,800123456,5,1,,,,2018,1,3,1,1";
    std::optional<ReportFileCheck> check;
    {
        std::string name = "/x/MED113MVEN20180331NI000800123457.txt";
        check.emplace(ReportFileCheck::detailsFirst(name, "1,1,NI,800123456,5,0,,,,2018,1,3,0,"));
        name.assign(name.size(), 'x');
    }
    check->feed(kGoodSale);
    EXPECT_EQ(lines(check->finish(header).problems),
              std::vector<std::string>{"F:1: el NIT del nombre del archivo (000800123457) no corresponde "
                                       "al del encabezado (800123456)"});
}

TEST(ReportFileCheck, FinishingTheOtherWayIsAProgrammingError)
{
    const std::string header = "1,1,NI,800123456,5,0,,,,2018,1,3,0,";
    ReportFileCheck plain(kSales);
    EXPECT_THROW(plain.finish(header), std::logic_error);
    ReportFileCheck headerLast = ReportFileCheck::detailsFirst(kSales, header);
    EXPECT_THROW(headerLast.finish(), std::logic_error);
}

// The widest records the writer writes from what the database contract
// allows (every text at its longest in characters of four bytes, every
// number at its widest, the branch at 60 characters) are read whole.
TEST(ReportFileCheck, TheWidestRecordsOfTheWriterAreReadWhole)
{
    test::ScratchDir dir;
    const std::string four = "\xF0\x9F\x98\x80"; // U+1F600
    const auto text = [&four](std::size_t characters) {
        std::string t;
        for (std::size_t i = 0; i < characters; ++i)
            t += four;
        return t;
    };
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::string mes = text(2), canal = text(3), cum = text(18), comerc = text(2),
                      fac = text(12);
    ReportParams params = test::standardParams(dir.path());
    params.nit = "123456789012345";
    params.branch.id = "7";
    // Three bytes a character: a name of 60 four-byte characters would not
    // fit in a file name (255 bytes).
    for (int i = 0; i < 60; ++i)
        params.branch.name += "\xE2\x82\xAC";
    params.branch.charset = charset::Utf8;
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        std::vector<test::Row> rows;
        if (kind == FileKind::Sales) {
            rows.push_back({test::Int(kMin), test::Txt(mes), test::Txt(canal), test::Txt(cum),
                            test::Txt(comerc), test::Dec(kMin), test::Dec(kMin), test::Dec(kMin),
                            test::Dec(kMin), test::Txt(fac), test::Txt(fac)});
        } else {
            rows.push_back({test::Int(kMin), test::Txt(mes), test::Txt(cum), test::Dec(kMin),
                            test::Dec(kMin), test::Dec(kMin), test::Dec(kMin), test::Txt(fac),
                            test::Txt(fac)});
        }
        test::VectorRows source(rows);
        const WrittenFile file = writeReportFile(kind, params, source);
        const std::string bytes = test::readBytes(test::pathFromUtf8(file.path));
        for (const CheckProblem& problem : checkReportFile(file.path, bytes))
            EXPECT_EQ(problem.text.find("ningún registro válido"), std::string::npos) << problem.text;
    }
}

// ---- The operator's wording -----------------------------------------------

// Each kind of problem the checker finds, with the words the window shows
// for it (CheckProblem::plain): one file for each that holds that problem
// alone.
struct PlainCase {
    const char* name;
    std::string file;
    std::string bytes;
    std::vector<std::pair<std::size_t, std::string>> problems; // line, plain words
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

// A purchase header of the standard period (January to March 2018) with
// `count` details and the total `total`.
std::string purchaseHeader(const std::string& count, const std::string& total)
{
    return "1,2,NI,800123456,5,,2018,01,03," + count + "," + total + "\r\n";
}
const std::string kSalesHeaderOfOne = "1,1,NI,800123456,5,1,,,,2018,1,3,1,1\r\n";
const std::string kDecimalWords =
    " no es un número escrito con punto decimal, sin separador de miles ni ceros de más";

const PlainCase kPlainCases[] = {
    // The file as a whole.
    {"unknown kind", "OTRO.txt", "1,2,3",
     {{0, "el nombre del archivo no es el de un archivo de precios para SISMED, cuyos nombres "
          "empiezan con MED113MVEN o MED114MCOM; su contenido no se revisó"}}},
    {"name of another form", "MED113MVEN2018.txt", kSalesHeaderOfOne + kGoodSale,
     {{0, "el nombre del archivo no tiene la forma que pide SISMED: MED113MVEN, el año, el mes y "
          "el último día del período, NI y el NIT de 12 dígitos, SU y la sucursal cuando es de "
          "una sola, y .txt"}}},
    {"empty", kSales, "", {{0, "el archivo está vacío: no tiene ni siquiera el encabezado"}}},
    // Line breaks and lengths.
    {"lone CR", kPurchases, "1,2,NI,800123456,5,,2018,01,03,1,1\r" + kGoodPurchase,
     {{1, "la línea termina con un salto de línea incompleto (solo CR); debe terminar con CR LF"}}},
    {"lone LF", kPurchases, "1,2,NI,800123456,5,,2018,01,03,1,1\n" + kGoodPurchase,
     {{1, "la línea termina con un salto de línea incompleto (solo LF); debe terminar con CR LF"}}},
    {"no line break after the header", kPurchases, "1,2,NI,800123456,5,,2018,01,03,0,",
     {{1, "falta el salto de línea (CR LF) al final del encabezado"}}},
    {"line break after the last record", kPurchases,
     purchaseHeader("1", "1") + kGoodPurchase + "\r\n",
     {{2, "sobra un salto de línea al final del archivo"}}},
    {"overlong record", kSales, kSalesHeader + kGoodSale + "\r\n2," + std::string(kSalesBound - 1, 'x'),
     {{3, "la línea es demasiado larga (" + std::to_string(kSalesBound + 1) +
              " bytes; ninguna línea válida pasa de " + std::to_string(kSalesBound) +
              ") y no se revisó su contenido"}}},
    // The header.
    {"header fields", kPurchases, "1,2,NI,800123456,5,2018,01,03,0,\r\n",
     {{1, "el encabezado tiene 10 datos separados por comas y debe tener 11"}}},
    {"header record type", kPurchases, "3,2,NI,800123456,5,,2018,01,03,0,\r\n",
     {{1, "el encabezado debe empezar con 1 y empieza con \"3\""}}},
    {"kind of file in the header", kPurchases, "1,1,NI,800123456,5,,2018,01,03,0,\r\n",
     {{1, "el encabezado no dice que el archivo es de precios de compra: su segundo dato es "
          "\"1\" y debe ser \"2\""}}},
    {"kind of document", kPurchases, "1,2,CC,800123456,5,,2018,01,03,0,\r\n",
     {{1, "el tipo de documento del encabezado es \"CC\" y debe ser \"NI\" (NIT)"}}},
    {"NIT", kPurchases, "1,2,NI,80012345-6,5,,2018,01,03,0,\r\n",
     {{1, "el NIT del encabezado (\"80012345-6\") debe tener de 1 a 15 dígitos, sin puntos, "
          "guiones ni espacios"}}},
    {"check digit not a digit", kPurchases, "1,2,NI,800123456,X,,2018,01,03,0,\r\n",
     {{1, "el dígito de verificación del encabezado (\"X\") debe ser un solo dígito"}}},
    {"check digit of another NIT", kPurchases, "1,2,NI,800123456,4,,2018,01,03,0,\r\n",
     {{1, "el dígito de verificación del NIT 800123456 es 5 y el encabezado dice 4"}}},
    {"field that must be empty", kSales, "1,1,NI,800123456,5,0,x,,,2018,1,3,0,\r\n",
     {{1, "el dato 7 del encabezado debe estar vacío y tiene \"x\""}}},
    {"row count not a number", kPurchases, purchaseHeader("dos", ""),
     {{1, "el número de líneas de detalle del encabezado (dato 10) no es un número entero: "
          "\"dos\""}}},
    {"row count", kPurchases, purchaseHeader("3", "1") + kGoodPurchase,
     {{1, "el encabezado dice que hay 3 líneas de detalle (dato 10) y el archivo tiene 1"}}},
    {"year", "MED114MCOM00000331NI000800123456.txt", "1,2,NI,800123456,5,,0000,01,03,0,\r\n",
     {{1, "el año del encabezado (\"0000\") no es un año válido (de 1 a 9999)"}}},
    {"month", kPurchases, "1,2,NI,800123456,5,,2018,13,03,0,\r\n",
     {{1, "el mes inicial del período en el encabezado (\"13\") no es un mes de 1 a 12"}}},
    {"month form", kPurchases, "1,2,NI,800123456,5,,2018,01,3,0,\r\n",
     {{1, "el mes final del período (marzo) está escrito \"3\" en el encabezado y debe "
          "escribirse \"03\""}}},
    {"total form", kPurchases, purchaseHeader("0", "1.50"),
     {{1, "el total del encabezado (\"1.50\")" + kDecimalWords}}},
    {"sum beyond 64 bits", kPurchases,
     purchaseHeader("2", "1") + "2,1,02,x,1,2,92233720368547758,1,,\r\n" +
         "2,2,02,x,1,2,92233720368547758,1,,",
     {{1, "la suma de las compras de las líneas es demasiado grande para comprobar el total del "
          "encabezado"}}},
    {"total without amounts", kPurchases, purchaseHeader("1", "7") + "2,1,02,x,1,2,,1,,",
     {{1, "el encabezado trae un total de 7 y ninguna línea tiene valor de compras"}}},
    {"empty total", kPurchases, purchaseHeader("1", "") + kGoodPurchase,
     {{1, "el total del encabezado está vacío y las compras de las líneas suman 1"}}},
    {"total", kPurchases, purchaseHeader("1", "7") + kGoodPurchase,
     {{1, "el total del encabezado (7) no es la suma de las compras de las líneas (1)"}}},
    // The file's name against its header.
    {"NIT of the name", "MED114MCOM20180331NI000800123457.txt", kPurchaseHeader + kGoodPurchase +
                                                                     "\r\n" + kGoodPurchase,
     {{1, "el NIT del nombre del archivo (000800123457) no es el del encabezado (800123456)"}}},
    {"year of the name", "MED114MCOM20190331NI000800123456.txt",
     kPurchaseHeader + kGoodPurchase + "\r\n" + kGoodPurchase,
     {{1, "el año del nombre del archivo (2019) no es el del encabezado (2018)"}}},
    {"month of the name", "MED114MCOM20180431NI000800123456.txt",
     kPurchaseHeader + kGoodPurchase + "\r\n" + kGoodPurchase,
     {{1, "el mes del nombre del archivo (04) no es el último mes del período (03, marzo)"}}},
    {"day of the name", "MED114MCOM20180330NI000800123456.txt",
     kPurchaseHeader + kGoodPurchase + "\r\n" + kGoodPurchase,
     {{1, "el día del nombre del archivo (30) no es el último día de marzo de 2018 (31)"}}},
    {"branch of the name", kPurchasesOfBranch,
     "1,2,NI,800123456,5,CENTRO,2018,01,03,1,1\r\n" + kGoodPurchase,
     {{1, "la sucursal del nombre del archivo (BOGOTÁ) no es la del encabezado (CENTRO)"}}},
    // The details.
    {"detail fields", kPurchases, purchaseHeader("1", "1") + "2,1,02,x,1,2,1,1,",
     {{2, "la línea tiene 9 datos separados por comas y debe tener 10"}}},
    {"detail record type", kPurchases, purchaseHeader("1", "1") + "3,1,02,x,1,2,1,1,,",
     {{2, "una línea de detalle debe empezar con 2 y esta empieza con \"3\""}}},
    {"item", kPurchases, purchaseHeader("1", "1") + "2,01,02,x,1,2,1,1,,",
     {{2, "el número de ítem (\"01\") no es un número entero escrito sin ceros a la izquierda"}}},
    {"control character", kPurchases, purchaseHeader("1", "1") + "2,1,02,x\x01,1,2,1,1,,",
     {{2, "el código CUM (\"x\\x01\") contiene un carácter invisible de control (U+0001) que no "
          "debe ir en el archivo"}}},
    {"month of a detail", kPurchases, purchaseHeader("1", "1") + "2,1,1 ,x,1,2,1,1,,",
     {{2, "el mes (\"1 \") debe ser un número de dos dígitos, de 01 a 12"}}},
    {"month outside the period", kPurchases, purchaseHeader("1", "1") + "2,1,05,x,1,2,1,1,,",
     {{2, "el mes 05 (mayo) está fuera del período del reporte (enero a marzo)"}}},
    {"month outside a period of one month", kPurchases,
     "1,2,NI,800123456,5,,2018,03,03,1,1\r\n2,1,02,x,1,2,1,1,,",
     {{2, "el mes 02 (febrero) está fuera del período del reporte (marzo)"}}},
    {"channel length", kSales, kSalesHeaderOfOne + "2,1,01,ABCD,x,SI,1,2,1,1,,",
     {{2, "el canal debe tener 3 caracteres y tiene 4 (\"ABCD\")"}}},
    {"marketed length", kSales, kSalesHeaderOfOne + "2,1,01,INS,x,S,1,2,1,1,,",
     {{2, "el indicador de comercialización debe tener 2 caracteres y tiene 1 (\"S\")"}}},
    {"decimal form", kPurchases, purchaseHeader("1", "1") + "2,1,02,x,1.50,2,1,1,,",
     {{2, "el precio mínimo (\"1.50\")" + kDecimalWords}}},
    {"minimum above maximum", kPurchases, purchaseHeader("1", "1") + "2,1,02,x,95,90.5,1,1,,",
     {{2, "el precio mínimo (95) es mayor que el precio máximo (90.5)"}}},
};

class PlainWordsTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainWordsTest, SayTheProblemInPlainWords)
{
    const PlainCase& c = GetParam();
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const CheckProblem& problem : checkReportFile(c.file, c.bytes))
        found.emplace_back(problem.line, problem.plain);
    EXPECT_EQ(found, c.problems);
}

INSTANTIATE_TEST_SUITE_P(Check, PlainWordsTest, ::testing::ValuesIn(kPlainCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// `plain` without the values it quotes ("...") and the parts in brackets
// (where the file's own values and numbers go).
std::string withoutValues(const std::string& plain)
{
    std::string words;
    bool quoted = false;
    int brackets = 0;
    for (const char c : plain) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++brackets;
        else if (!quoted && c == ')' && brackets > 0)
            --brackets;
        else if (!quoted && brackets == 0)
            words += c;
    }
    return words;
}

// Every problem of every sample has its plain words: one line, none of the
// layout's own terms (column names, fields, records) outside the values it
// shows; and the first problems kept, also with the header last, carry the
// same words as the whole file's.
TEST(PlainWords, EveryProblemOfEverySampleHasThem)
{
    const std::string kTerms[] = {"PRMIN",   "PRMAX",    "CANAL", "COMERC", "FACMIN", "FACMAX",
                                  "VENTAS",  "COMPRAS",  "CANTIDAD", "ITEM", "MES",   "campo",
                                  "registro"};
    std::size_t problems = 0;
    for (const Sample& sample : samples()) {
        const std::vector<CheckProblem> all = checkReportFile(sample.file, sample.bytes);
        for (const CheckProblem& problem : all) {
            ++problems;
            ASSERT_FALSE(problem.plain.empty()) << sample.what << ": " << problem.text;
            ASSERT_EQ(problem.plain.find_first_of("\r\n"), std::string::npos)
                << sample.what << ": " << problem.plain;
            const std::string words = withoutValues(problem.plain);
            for (const std::string& term : kTerms)
                ASSERT_EQ(words.find(term), std::string::npos)
                    << sample.what << ": " << problem.plain;
        }
        ReportFileCheck check(sample.file, 3);
        check.feed(sample.bytes);
        const std::vector<CheckProblem> kept = check.finish().problems;
        ASSERT_EQ(kept.size(), std::min<std::size_t>(3, all.size())) << sample.what;
        for (std::size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(kept[i].plain, all[i].plain) << sample.what;
        if (const auto parts = headerAndDetails(sample.bytes)) {
            const bool sales = sample.file.find("MED113MVEN") != std::string::npos;
            const std::string provisional = test::withoutCountsAndTotal(sales, parts->first);
            const std::size_t bound = recordBound(sales ? FileKind::Sales : FileKind::Purchases);
            if ((provisional.size() > bound) != (parts->first.size() > bound))
                continue; // the one case the period may differ (see detailsFirst)
            ReportFileCheck headerLast = ReportFileCheck::detailsFirst(sample.file, provisional);
            headerLast.feed(parts->second);
            const std::vector<CheckProblem> found = headerLast.finish(parts->first).problems;
            ASSERT_EQ(found.size(), all.size()) << sample.what;
            for (std::size_t i = 0; i < found.size(); ++i)
                ASSERT_EQ(found[i].plain, all[i].plain) << sample.what;
        }
    }
    EXPECT_GT(problems, 100u);
}

// ---- A file read in place -------------------------------------------------

class WrittenFileCheck : public ::testing::Test {
protected:
    test::ScratchDir dir;
};

TEST_F(WrittenFileCheck, ReadsTheFileAsItIsInPlace)
{
    WrittenFile file;
    file.path = dir.file(kPurchases);
    test::writeFile(file.path, kPurchaseHeader + kGoodPurchase + "\r\n2,2,05,x,3,2,1,1,,");
    std::string unreadable;
    const std::optional<WrittenFile> checked = test::checkedInPlace(file, unreadable);
    ASSERT_TRUE(checked) << unreadable;
    EXPECT_EQ(checked->findingCount, 2u);
    EXPECT_EQ(fileWarnings(*checked),
              (std::vector<std::string>{
                  file.path + ":3: el mes \"05\" del registro está fuera del período del "
                              "encabezado (01 a 03)",
                  file.path + ":3: PRMIN (3) es mayor que PRMAX (2)"}));
}

// What --check prints then is tested with the command line
// (tests/cli: "no se pudo leer el archivo: Is a directory").
TEST_F(WrittenFileCheck, AFileThatCannotBeReadIsSaidSo)
{
    const std::string path = dir.file(kPurchases);
    std::filesystem::create_directory(path);
    std::size_t handed = 0;
    std::string unreadable;
    EXPECT_EQ(listFileProblems(path, [&](const CheckProblem&) { ++handed; }, unreadable),
              std::nullopt);
    EXPECT_EQ(handed, 0u);
    EXPECT_FALSE(unreadable.empty());
}

// listFileProblems (sismed-export --check) reads a file twice; a file
// whose bytes read differently the second time (written meanwhile) is not
// passed off as checked. Here the first reading's UTF-8 text becomes
// Windows-1252 by a byte the second reading meets.
TEST_F(WrittenFileCheck, AFileChangedBetweenItsTwoReadingsIsSaidSo)
{
    // The header counts three details, and the file has two.
    const std::string header = "1,2,NI,800123456,5,,2018,01,03,3,2\r\n";
    const std::string utf8 = header + kGoodPurchase + "\r\n2,2,05,\xC3\x91,3,2,1,1,,";
    const std::string path = dir.file(kPurchases);
    test::writeFile(path, utf8);
    std::vector<std::string> listed;
    std::string unreadable;
    const auto list = [&](const CheckProblem& problem) {
        listed.push_back(formatProblem("F", problem));
        if (listed.size() == 1) // the header's problem, before the second reading
            test::writeFile(path, header + kGoodPurchase + "\r\n2,2,05,\xD1,3,2,1,1,,");
    };
    EXPECT_EQ(listFileProblems(path, list, unreadable), std::nullopt);
    EXPECT_EQ(unreadable, "el archivo cambió mientras se revisaba; revíselo de nuevo cuando nadie "
                          "lo esté escribiendo");

    // Unchanged, the same file is listed whole: what checkReportFile gives.
    test::writeFile(path, utf8);
    listed.clear();
    const auto keep = [&](const CheckProblem& problem) { listed.push_back(formatProblem("F", problem)); };
    EXPECT_EQ(listFileProblems(path, keep, unreadable), 3u);
    EXPECT_EQ(listed, lines(checkReportFile(path, utf8)));
    EXPECT_EQ(listed.size(), 3u);
}

// A run stopped before its file is in place never commits it
// (export_run stops between the two halves of writing): the file it
// streamed has no findings to say, and nothing of it is left.
TEST_F(WrittenFileCheck, AStoppedCheckSaysNothing)
{
    test::VectorRows source({{test::Int(1), test::Txt("05"), test::Txt("x"), test::Dec(300),
                              test::Dec(200), test::Dec(100), test::Dec(100), test::Txt(""),
                              test::Txt("")}});
    {
        const StreamedReport streamed = streamReportFile(
            FileKind::Purchases, test::standardParams(dir.path()), source);
        const WrittenFile& file = streamed.file();
        EXPECT_EQ(file.findingCount, 0u);
        EXPECT_TRUE(fileWarnings(file).empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(test::pathFromUtf8(dir.path())));
}

} // namespace
} // namespace sismed
