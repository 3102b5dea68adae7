#pragma once
// Consistency check of a SISMED report file (sismed-export --check, and the
// writer's look at each file's bytes as it writes them). A pure function of
// the file's name and bytes, so that it runs on any input (fuzzers
// included) without touching the disk or a database; fed whole or in
// pieces, with the same findings.
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "findings.h"
#include "layout.h"

namespace sismed {

// Every inconsistency found in the file `fileName` (a path; only its last
// component counts) with contents `bytes`:
// - the layout comes from the name's prefix (layout.h: MED113MVEN sales,
//   MED114MCOM purchases); the name must read prefix + year + MM + DD + "NI"
//   + NIT padded to 12 [+ "SU" + branch] + ".txt" and agree with the header
//   (the branch compared as text, each side read as UTF-8 when it is valid
//   UTF-8 and as Windows-1252 otherwise);
// - records are joined by CR LF, with no line break after the last detail
//   record and one after the header of a file without details;
// - no record is longer than recordBound(kind) (layout.h); a longer one is
//   reported and skipped (still counted as a record: an overlong header leaves the
//   header unchecked and the period unknown, an overlong detail leaves the
//   total unchecked);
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
// Each of these is a rule of check_rules.cpp's tables. An empty result means the file is consistent. Problems come in line order,
// those about the whole file first.
std::vector<CheckProblem> checkReportFile(std::string_view fileName, std::string_view bytes);

// checkReportFile on a file read piece by piece: the bytes go in with
// feed(), in order and cut anywhere, and finish() gives what
// checkReportFile gives on all of them, of which only the first `listed`
// problems are kept (and only those are put into words; the others are
// just counted). Memory stays bounded by `listed` and by recordBound(),
// however long the file and its records.
class ReportFileCheck {
public:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    explicit ReportFileCheck(std::string_view fileName, std::size_t listed = kAll);
    ~ReportFileCheck();
    ReportFileCheck(ReportFileCheck&& other) noexcept;
    ReportFileCheck& operator=(ReportFileCheck&& other) noexcept;

    // For a writer that writes the details before the header: `header` is
    // the header record (without its line break) as it will read except for
    // the fields only the details decide (the row counts and the total);
    // feed() then takes the bytes that follow the header's CR LF, and
    // finish(finalHeader) checks `finalHeader` as the header. Gives what
    // checkReportFile gives on finalHeader + CR LF + those bytes, when the
    // two header records differ at most in those fields.
    static ReportFileCheck detailsFirst(std::string_view fileName, std::string_view header,
                                        std::size_t listed = kAll);

    // Every problem, in checkReportFile's order, without holding them: the
    // problems of the file and its header (lines 0 and 1) are only known at
    // its end, and how its text reads (which decides the wording of the
    // details' problems) too, so a file is read twice.
    // 1. headOnly: finish() gives every problem of lines 0 and 1 (its
    //    problems), the number of all of them (total) and how the text
    //    reads (utf8); the details' problems are only counted.
    static ReportFileCheck headOnly(std::string_view fileName);
    // 2. streaming, with what the first reading found out about the text:
    //    each problem of a detail record goes to `detail` as soon as it is
    //    known (when the record after it has begun, or at the end), in
    //    order, and is not kept; finish() gives what headOnly's gave. When
    //    it gives something else, the bytes were not the same both times.
    using ProblemSink = std::function<void(CheckProblem&&)>;
    static ReportFileCheck streaming(std::string_view fileName, bool utf8, ProblemSink detail);

    // The next bytes of the file.
    void feed(std::string_view bytes);
    // After the last bytes; the check is over. finish() ends a check made
    // by the constructor, finish(finalHeader) one made by detailsFirst();
    // the other one throws std::logic_error.
    CheckFindings finish();
    CheckFindings finish(std::string_view finalHeader);

private:
    class Checker;
    std::unique_ptr<Checker> checker_;
};

} // namespace sismed
