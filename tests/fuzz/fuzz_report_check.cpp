// The report file checker (sismed-export --check) on any bytes, and on
// files that the writer has just written, which must check clean. On any
// bytes, the first problems kept are the first of all, all of them
// counted, and a check that takes the header last finds what the whole
// file gives.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "report/report_check.h"
#include "data/data_module.h"
#include "fuzz_support.h"
#include "header_last.h"
#include "platform/file_names.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace {

using sismed::ColumnType;
using sismed::Field;
using sismed::FileKind;
using sismed::fuzz::escaped;
using sismed::fuzz::FuzzInput;

std::string problemsText(const std::vector<sismed::CheckProblem>& problems)
{
    std::string text;
    for (const auto& problem : problems)
        text += "\n    " + sismed::formatProblem("file", problem);
    return text;
}

// Only the first `listed` problems kept: the first of `all`, all counted.
void checkListed(const std::string& name, std::string_view bytes,
                 const std::vector<sismed::CheckProblem>& all)
{
    const std::size_t listed = bytes.size() % 5;
    sismed::ReportFileCheck check(name, listed);
    check.feed(bytes.substr(0, bytes.size() / 2));
    check.feed(bytes.substr(bytes.size() / 2));
    const sismed::CheckFindings found = check.finish();
    FUZZ_CHECK(found.total == all.size());
    FUZZ_CHECK(found.problems.size() == std::min(listed, all.size()));
    for (std::size_t i = 0; i < found.problems.size(); ++i) {
        FUZZ_CHECK_MSG(found.problems[i].line == all[i].line && found.problems[i].text == all[i].text,
                       "kept:" + problemsText(found.problems) + "\n  all:" + problemsText(all));
        FUZZ_CHECK_MSG(found.problems[i].plain == all[i].plain,
                       "kept: " + found.problems[i].plain + "\n  all: " + all[i].plain);
    }
}

// A file of a header record and CR LF, checked with the header before its
// counts and total and the real one at the end: what the whole file gives.
void checkHeaderLast(const std::string& name, std::string_view bytes,
                     const std::vector<sismed::CheckProblem>& all)
{
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos || bytes.substr(end, 2) != "\r\n")
        return;
    const std::string_view header = bytes.substr(0, end);
    const std::string_view details = bytes.substr(end + 2);
    const bool sales = sismed::platform::splitPath(name).name.starts_with("MED113MVEN");
    const std::string provisional = sismed::test::withoutCountsAndTotal(sales, header);
    const std::size_t bound = sismed::recordBound(sales ? FileKind::Sales : FileKind::Purchases);
    if ((provisional.size() > bound) != (header.size() > bound))
        return; // the one case the period may differ (see detailsFirst)
    auto check = sismed::ReportFileCheck::detailsFirst(name, provisional);
    for (std::size_t at = 0; at < details.size(); at += 3)
        check.feed(details.substr(at, 3));
    const std::vector<sismed::CheckProblem> found = check.finish(header).problems;
    bool same = found.size() == all.size();
    for (std::size_t i = 0; same && i < found.size(); ++i)
        same = found[i].line == all[i].line && found[i].text == all[i].text &&
               found[i].plain == all[i].plain;
    FUZZ_CHECK_MSG(same, "header last:" + problemsText(found) + "\n  whole file:" + problemsText(all));
}

// Any name and bytes: the checker answers, in line order, with texts.
void checkAnyBytes(FuzzInput& in)
{
    std::string name;
    switch (in.pick(4)) {
    case 0:
        name = in.text(64);
        break;
    case 1:
        name = "/x/MED113MVEN" + in.nastyText(40);
        break;
    case 2:
        name = "MED114MCOM" + in.text(40);
        break;
    default:
        name = (in.flag() ? "MED113MVEN" : "MED114MCOM") + std::to_string(in.pick(250) * 40) +
               "0331NI" + in.digits(15) + (in.flag() ? "SU" + in.text(8) : "") + ".txt";
        break;
    }
    const std::string_view bytes = in.rest();
    const auto problems = sismed::checkReportFile(name, bytes);

    std::size_t lines = 1;
    for (const char c : bytes)
        lines += (c == '\r' || c == '\n') ? 1 : 0;
    std::size_t previous = 0;
    for (const auto& problem : problems) {
        FUZZ_CHECK_MSG(!problem.text.empty(), problemsText(problems));
        // The window shows the plain words one problem a line.
        FUZZ_CHECK_MSG(!problem.plain.empty() &&
                           problem.plain.find_first_of("\r\n") == std::string::npos,
                       problem.text + " -> " + escaped(problem.plain));
        FUZZ_CHECK_MSG(problem.line >= previous, "out of line order:" + problemsText(problems));
        FUZZ_CHECK_MSG(problem.line <= lines, "beyond the last line:" + problemsText(problems));
        previous = problem.line;
        const std::string formatted = sismed::formatProblem(name, problem);
        FUZZ_CHECK(formatted.size() >= name.size() + problem.text.size());
    }
    checkListed(name, bytes, problems);
    checkHeaderLast(name, bytes, problems);
}

class Rows : public sismed::RowSource {
public:
    explicit Rows(std::vector<std::vector<Field>> rows) : rows_(std::move(rows)) {}
    bool next(std::span<Field> row) override
    {
        if (next_ == rows_.size())
            return false;
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = rows_[next_][i];
        ++next_;
        return true;
    }

private:
    std::vector<std::vector<Field>> rows_;
    std::size_t next_ = 0;
};

// A value the writer takes: no comma, CR or LF.
std::string safeText(FuzzInput& in, std::size_t max)
{
    std::string text = in.nastyText(max);
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ',' || b < 0x20 || b == 0x7f || b == 0x81 || b == 0x8d || b == 0x8f ||
            b == 0x90 || b == 0x9d)
            c = ' ';
    }
    return text;
}

// A file as the export writes it: the checker finds nothing wrong.
void checkWrittenFile(FuzzInput& in)
{
    sismed::fuzz::clearScratch();
    const FileKind kind = in.flag() ? FileKind::Sales : FileKind::Purchases;
    sismed::ReportParams p;
    p.outputDir = sismed::fuzz::scratchDir();
    p.period.year = 1 + (static_cast<int>(in.pick(250)) * 40 + static_cast<int>(in.pick(40))) % 9999;
    p.period.yearText = std::to_string(p.period.year);
    p.period.startMonth = 1 + static_cast<int>(in.pick(12));
    p.period.endMonth = 1 + static_cast<int>(in.pick(12));
    p.nit = in.digits(15);
    if (p.nit.empty())
        p.nit = "8";
    p.checkDigit = sismed::data::Tfdm::dv(p.nit);
    if (in.flag()) {
        p.branch.id = std::to_string(1 + in.pick(99));
        p.branch.name = in.text(12);
        for (char& c : p.branch.name)
            c = static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
        if (in.flag())
            p.branch.name = std::to_string(in.pick(100)) + p.branch.name + " " +
                           std::to_string(in.pick(10));
        // An accent, in the bytes of a Windows-1252 or of a UTF-8 database.
        switch (in.pick(3)) {
        case 0:
            p.branch.name += "\xC1";
            p.branch.charset = sismed::charset::Win1252;
            break;
        case 1:
            p.branch.name += "\xC3\x81";
            p.branch.charset = sismed::charset::Utf8;
            break;
        default:
            break;
        }
    }
    // The fixed-length columns as the procedures deliver them: MES a month
    // of the period in two digits, CANAL three and COMERC two characters.
    const int firstMonth = std::min(p.period.startMonth, p.period.endMonth);
    const int lastMonth = std::max(p.period.startMonth, p.period.endMonth);
    const auto fixedText = [&in, firstMonth, lastMonth](std::string_view column) {
        if (column == "MES")
            return sismed::twoDigitMonth(firstMonth +
                                         static_cast<int>(in.pick(unsigned(lastMonth - firstMonth + 1))));
        std::string text(column == "CANAL" ? 3 : 2, ' ');
        for (char& c : text)
            c = in.pick(5) == 0 ? ' ' : static_cast<char>('A' + in.pick(26));
        return text;
    };

    const auto cols = sismed::columns(kind);
    std::vector<std::string> texts; // owns the text of every row
    texts.reserve(64 * cols.size());
    std::vector<std::vector<Field>> rows(in.pick(40));
    for (auto& row : rows) {
        row.resize(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            Field& f = row[i];
            f.null = in.pick(6) == 0;
            switch (cols[i].type) {
            case ColumnType::Integer:
                f.integer = in.pick(4) == 0 ? in.i64() : in.byte();
                break;
            case ColumnType::Decimal:
                // Amounts that cannot overflow the total of 40 rows.
                f.integer = in.i64() / (std::int64_t{1} << 8);
                break;
            case ColumnType::Text:
                if (cols[i].name == "MES" || cols[i].name == "CANAL" || cols[i].name == "COMERC")
                    texts.push_back(fixedText(cols[i].name));
                else
                    texts.push_back(safeText(in, 20));
                f.text = texts.back();
                break;
            }
        }
        // PRMIN not above PRMAX, as the procedures deliver them.
        Field* prmin = nullptr;
        Field* prmax = nullptr;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (cols[i].name == "PRMIN")
                prmin = &row[i];
            if (cols[i].name == "PRMAX")
                prmax = &row[i];
        }
        if (!prmin->null && !prmax->null && prmin->integer > prmax->integer)
            std::swap(prmin->integer, prmax->integer);
    }

    Rows source(std::move(rows));
    const sismed::WrittenFile written = sismed::commitReportFile(sismed::streamReportFile(kind, p, source));
    std::ifstream file(written.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto problems = sismed::checkReportFile(written.path, bytes);
    FUZZ_CHECK_MSG(problems.empty(), written.path + " " + escaped(bytes.substr(0, 300)) +
                                         problemsText(problems));
    sismed::fuzz::clearScratch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    if (in.pick(4) == 0)
        checkWrittenFile(in);
    else
        checkAnyBytes(in);
    return 0;
}
