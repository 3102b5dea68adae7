// The warning box after an export whose files the checker doubts: its
// findings in plain words, grouped under each file's name.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_names.h"
#include "report/report_check.h"
#include "session/warnings_text.h"

namespace sismed::session {
namespace {

// No separator at the end: inFolder() adds it. The same value is passed to warningsBoxText(),
// which is how a path inside the folder comes out as the bare file name.
const std::string kFolder = "/srv/varquel";
// The two names matter beyond being labels: file() sets nothing that tells sales from purchases,
// so the headings "precios de venta" and "precios de compra" have to come from the name,
// MED113MVEN or MED114MCOM.
const std::string kSales = "MED113MVEN20250331NI000800123456.txt";
const std::string kPurchases = "MED114MCOM20250331NI000800123456.txt";
// Spelled out in full and shared by both tests, so a change of wording in the box must be repeated
// here. It ends without a line break; each file's group brings its own.
const std::string kFirstParagraph =
    "Los archivos se generaron, pero la revisión encontró datos que SISMED puede rechazar. "
    "Se escribieron tal como los entregó la base de datos; no se cambió nada. "
    "Revise y corrija estos datos en el ERP, y genere los archivos de nuevo antes de enviarlos.";

std::string inFolder(const std::string& name)
{
    return kFolder + platform::kPathSeparator + name;
}

// A file in the folder with its listed findings (line and plain words) and
// the count of all of them; the checker's own text is there too, and must
// not show.
WrittenFile file(const std::string& name, std::vector<std::pair<std::size_t, std::string>> findings,
                 std::size_t count = 0)
{
    WrittenFile written;
    written.path = inFolder(name);
    // Bound by reference so that std::move empties this function's own copy of the list; constants
    // such as kPrices keep their text for the next case.
    for (auto& [line, plain] : findings)
        written.findings.push_back({line, "TEXTO DEL VERIFICADOR", std::move(plain)});
    // A count of 0 stands for "as many as are listed". A larger count plays a file with more
    // findings than the box was given: ten listed with a count of 35 must end in "y 25 problemas
    // más (35 en total)".
    written.findingCount = count ? count : written.findings.size();
    return written;
}

const std::pair<std::size_t, std::string> kPrices{
    2, "el precio mínimo (95) es mayor que el precio máximo (90.5)"};
const std::pair<std::size_t, std::string> kChannel{
    3, "el canal debe tener 3 caracteres y tiene 4 (\"ABCD\")"};

struct BoxCase {
    const char* name;
    std::vector<WrittenFile> files;
    std::string text; // after the first paragraph; the box is empty when this is
};

// GoogleTest finds this by the parameter's type, so it must stay in the namespace of BoxCase;
// without it a failure would print the struct's raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

std::vector<BoxCase> boxCases()
{
    WrittenFile elsewhere = file(kPurchases, {kPrices});
    elsewhere.path = "/otra/carpeta/" + kPurchases;
    std::vector<std::pair<std::size_t, std::string>> ten;
    for (std::size_t line = 2; line < 12; ++line)
        ten.push_back({line, "el mes 05 (mayo) está fuera del período del reporte (enero a marzo)"});
    const std::string tenLines = [&] {
        std::string text;
        for (const auto& [line, plain] : ten)
            text += "\n  línea " + std::to_string(line) + ": " + plain;
        return text;
    }();
    return {
        {"nothing found", {file(kSales, {}), file(kPurchases, {})}, ""},
        {"no files", {}, ""},
        // Each file once, its findings under it, sales first as written.
        {"two files",
         {file(kSales, {kPrices, kChannel}), file(kPurchases, {kPrices})},
         "\n\n" + kSales + " (precios de venta):\n"
                           "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)\n"
                           "  línea 3: el canal debe tener 3 caracteres y tiene 4 (\"ABCD\")\n\n" +
             kPurchases + " (precios de compra):\n"
                          "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)"},
        // A clean file is left out.
        {"one file of two",
         {file(kSales, {}), file(kPurchases, {kPrices})},
         "\n\n" + kPurchases + " (precios de compra):\n"
                               "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)"},
        {"findings on the whole file",
         {file("MED113MVEN2025.txt", {{0, "el nombre del archivo no tiene la forma que pide SISMED"},
                                      kPrices})},
         "\n\nMED113MVEN2025.txt (precios de venta):\n"
         "  el nombre del archivo no tiene la forma que pide SISMED\n"
         "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)"},
        {"more than are listed",
         {file(kSales, ten, 35), file(kPurchases, ten, 11)},
         "\n\n" + kSales + " (precios de venta):" + tenLines +
             "\n  y 25 problemas más (35 en total)\n\n" + kPurchases +
             " (precios de compra):" + tenLines + "\n  y 1 problema más (11 en total)"},
        // A branch's accents in the name stay as they are; a control
        // character is shown escaped.
        {"names with accents",
         {file("MED113MVEN20250331NI000800123456SUBOGOTÁ Ñuñoa.txt", {kPrices}),
          file("MED114MCOM20250331NI000800123456SUCÚCUTA\tNORTE.txt", {kPrices})},
         "\n\nMED113MVEN20250331NI000800123456SUBOGOTÁ Ñuñoa.txt (precios de venta):\n"
         "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)\n\n"
         "MED114MCOM20250331NI000800123456SUCÚCUTA\\tNORTE.txt (precios de compra):\n"
         "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)"},
        // A file written outside the folder (the folder changed between
        // the two files) by its whole path.
        {"a file outside the folder",
         {elsewhere},
         "\n\n/otra/carpeta/" + kPurchases +
             " (precios de compra):\n"
             "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)"},
    };
}

class WarningsBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(WarningsBox, GroupsTheFindingsUnderEachFile)
{
    const BoxCase& c = GetParam();
    EXPECT_EQ(warningsBoxText(c.files, kFolder), c.text.empty() ? "" : kFirstParagraph + c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, WarningsBox, ::testing::ValuesIn(boxCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "two files" becomes "two_files". Case names must still differ after
                             // this. The cast keeps std::isalnum from getting a negative value.
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// What the checker finds in a file, the first ten kept, as the box says it.
TEST(WarningsBoxOfAFile, SaysWhatTheCheckerFindsInPlainWords)
{
    // The control record's count and total, both 12, agree with the twelve rows added below, so
    // the findings come from the rows alone.
    std::string bytes = "1,1,NI,800123456,5,12,,,,2025,1,3,12,12\r\n";
    // Each row breaks two rules, a channel of four characters and a minimum price above the
    // maximum: 12 x 2 = 24 findings. The last row has no line ending.
    for (int item = 1; item <= 12; ++item)
        bytes += "2," + std::to_string(item) + ",01,ABCD,X-1,SI,95,90.5,1,1,," +
                 (item < 12 ? "\r\n" : "");
    ReportFileCheck check(inFolder(kSales), kListedFindings);
    check.feed(bytes);
    CheckFindings found = check.finish();
    WrittenFile written;
    written.path = inFolder(kSales);
    written.findings = std::move(found.problems);
    written.findingCount = found.total;

    std::string expected = kFirstParagraph + "\n\n" + kSales + " (precios de venta):";
    for (int line = 2; line <= 6; ++line) {
        expected += "\n  línea " + std::to_string(line) +
                    ": el canal debe tener 3 caracteres y tiene 4 (\"ABCD\")\n  línea " +
                    std::to_string(line) +
                    ": el precio mínimo (95) es mayor que el precio máximo (90.5)";
    }
    expected += "\n  y 14 problemas más (24 en total)";
    EXPECT_EQ(warningsBoxText({written}, kFolder), expected);
}

} // namespace
} // namespace sismed::session
