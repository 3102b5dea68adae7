#pragma once
// Consistency check of a SISMED report file (sismed-export --check, and the
// export's look at each file it has just put in place). A pure function of
// the file's name and bytes, so that it runs on any input (fuzzers
// included) without touching the disk or a database; fed whole or in
// pieces, with the same findings.
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sismed {

struct CheckProblem {
    // Line of the file the problem is on, from 1 (the header is line 1);
    // 0 when it concerns the file as a whole (its name, an empty file).
    std::size_t line = 0;
    std::string text; // Spanish, what the operator reads
};

// Every inconsistency found in the file `fileName` (a path; only its last
// component counts) with contents `bytes`:
// - the kind comes from the name's prefix (MED113MVEN sales, MED114MCOM
//   purchases); the name must read prefix + year + MM + DD + "NI" + NIT
//   padded to 12 [+ "SU" + branch] + ".txt" and agree with the header (the
//   branch compared as text, each side read as UTF-8 when it is valid
//   UTF-8 and as Windows-1252 otherwise);
// - records are joined by CR LF, with no line break after the last detail
//   record and one after the header of a file without details;
// - field counts: sales header 14, detail 12; purchase header 11, detail 10;
// - the header's constant fields, NIT (1 to 15 digits) and its check digit,
//   year, months (each in the form the writer uses), row count(s) and total
//   (the exact sum of VENTAS / COMPRAS; empty when no detail has one);
// - numbers are written as the writer writes them: integers without leading
//   zeros, decimals with "." and no thousands separator, no leading zeros and
//   no trailing zeros in the fraction;
// - PRMIN is not greater than PRMAX in any detail record holding both;
// - MES, when not empty, is a month of two digits ("01".."12") inside the
//   header's period; in the sales file CANAL has 3 characters and COMERC 2
//   when not empty (characters of UTF-8 in a file that is all UTF-8, bytes
//   of Windows-1252 in any other);
// - no text field holds a control character.
// An empty result means the file is consistent. Problems come in line order,
// those about the whole file first.
std::vector<CheckProblem> checkReportFile(std::string_view fileName, std::string_view bytes);

// "FILE:LINE: text", or "FILE: text" for line 0.
std::string formatProblem(std::string_view file, const CheckProblem& problem);

// What a check found, when only the first problems are wanted.
struct CheckFindings {
    std::vector<CheckProblem> problems; // the first ones, as checkReportFile orders them
    std::size_t total = 0;              // how many checkReportFile gives in all
};

// checkReportFile on a file read piece by piece: the bytes go in with
// feed(), in order and cut anywhere, and finish() gives what
// checkReportFile gives on all of them, of which only the first `listed`
// problems are kept. Memory stays bounded by `listed` and by the longest
// record, however long the file.
class ReportFileCheck {
public:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    explicit ReportFileCheck(std::string_view fileName, std::size_t listed = kAll);
    ~ReportFileCheck();
    ReportFileCheck(ReportFileCheck&& other) noexcept;
    ReportFileCheck& operator=(ReportFileCheck&& other) noexcept;

    // The next bytes of the file.
    void feed(std::string_view bytes);
    // After the last bytes; the check is over.
    CheckFindings finish();

private:
    class Checker;
    std::unique_ptr<Checker> checker_;
};

} // namespace sismed
