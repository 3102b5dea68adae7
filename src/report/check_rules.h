#pragma once
// The checker's rules on the records of a report file, as tables: each rule
// a named function that reads some fields of one record and words what it
// finds twice (the --check text and the plain Spanish one), listed per
// layout in the order their problems are given. The bookkeeping of a
// streamed check (which reading of the text holds, which problems are kept)
// is report_check.cpp's; splitting bytes into records, record_reader's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout.h"
#include "text.h"

namespace sismed {

// A problem in its two wordings: CheckProblem::text and CheckProblem::plain.
struct Wording {
    std::string text;
    std::string plain;
};

// The fields of a record, split at its separators. Only as many as the
// widest record of the known layouts has are kept; the rest are only
// counted.
struct Fields {
    static constexpr std::size_t kKept = kMaxFields;
    std::array<std::string_view, kKept> at{};
    std::size_t count = 0;

    std::string_view operator[](std::size_t i) const { return at[i]; }
};

// Inline: it runs on every record.
inline Fields splitFields(std::string_view record, char separator)
{
    Fields fields;
    const char* start = record.data();
    const char* const end = start + record.size();
    const auto take = [&fields, &start](const char* stop) {
        if (fields.count < Fields::kKept)
            fields.at[fields.count] = std::string_view(start, static_cast<std::size_t>(stop - start));
        ++fields.count;
    };
    for (const char* p = start; p != end; ++p) {
        if (*p == separator) {
            take(p);
            start = p + 1;
        }
    }
    take(end);
    return fields;
}

// A value of the file as a problem line shows it: in quotes, read as the
// file is read (UTF-8, or Windows-1252), its control characters escaped, so
// that a value cannot break the line.
std::string quoted(std::string_view text, TextEncoding encoding);

// Where a layout's rules find their fields: positions within a record
// (from 0, the record type being 0), read once from the layout's tables.
struct FieldPositions {
    std::size_t headerFields = 0;
    std::size_t detailFields = 0;
    std::string_view fileType; // the header's constant FileType
    std::size_t fileTypeAt = 1;
    std::size_t documentTypeAt = 2;
    std::size_t nit = 3;
    std::size_t checkDigit = 4;
    std::vector<std::size_t> counts;  // DetailCount fields
    std::vector<std::size_t> empties; // Empty fields
    std::size_t year = 0;
    std::size_t startMonth = 0;
    std::size_t endMonth = 0;
    std::size_t total = 0;
    std::optional<std::size_t> branch;
    // Detail record.
    std::size_t item = 1;
    std::size_t month = 2; // MES, two digits
    std::size_t amount = 0;
    std::optional<std::size_t> prmin;
    std::optional<std::size_t> prmax;
    std::vector<std::size_t> decimals; // fields holding decimals
    // Text fields of one length in characters: CANAL 3 and COMERC 2 in the
    // sales file.
    std::vector<std::pair<std::size_t, std::size_t>> fixedLengths;
};

FieldPositions positionsOf(const Layout& layout);

// The period of a header record `header`: the months it spans, when its
// start and end month can both be read (in either form; the form is checked
// with the rest of the header). An inverted period spans the months
// between the two.
std::optional<std::pair<int, int>> readPeriod(const Layout& layout, const FieldPositions& at,
                                              std::string_view header);

// ---- Detail records -------------------------------------------------------

// The words of a problem, made only when asked for: a problem that will
// not be listed is only counted. Refers to a callable that outlives it.
class WordsRef {
public:
    template <typename Words>
    WordsRef(const Words& words) // NOLINT: made from any callable giving a Wording
        : object_(&words),
          call_([](const void* object) { return (*static_cast<const Words*>(object))(); })
    {
    }
    Wording operator()() const { return call_(object_); }

private:
    const void* object_;
    Wording (*call_)(const void*);
};

// Where a detail rule's problems go.
class DetailFindings {
public:
    virtual void found(WordsRef words) = 0;

protected:
    ~DetailFindings() = default;
};

// The decimal fields of a detail record as read (parseDecimal), by field
// position: nothing for an empty field or one not in the writer's form.
// Read once per record, whatever the readings of its text.
using Decimals = std::array<std::optional<std::int64_t>, kMaxFields>;

// Sets decimals[i] for each decimal field i (FieldPositions::decimals) of
// a record that has the layout's number of fields; the others are left as
// they were.
inline void readDecimals(const FieldPositions& at, const Fields& fields, Decimals& decimals)
{
    for (const std::size_t i : at.decimals)
        decimals[i] = fields[i].empty() ? std::nullopt : parseDecimal(fields[i]);
}

// One detail record as its rules read it.
struct DetailRecord {
    const Layout& layout;
    const FieldPositions& at;
    const Fields& fields;
    const Decimals& decimals; // its decimal fields, as read
    TextEncoding encoding;  // how its text reads
    bool controls;          // it may hold a control character
    const std::optional<std::pair<int, int>>& period; // the header's months
};

struct DetailRule {
    std::string_view checks; // what it checks, for the reader of the table
    // Hands each problem found to the findings; false when the record
    // cannot be read any further (the rules after it are not applied).
    bool (*check)(const DetailRecord& record, DetailFindings& findings);
};

// The detail rules of a layout (by its key), in the order their problems
// are given.
std::span<const DetailRule> detailRules(const Layout& layout);

// The detail rules `rules` (detailRules of the record's layout, asked once
// per file) on one record, in the table's order.
void checkDetailRecord(std::span<const DetailRule> rules, const DetailRecord& record,
                       DetailFindings& findings);

// ---- The header and the name -------------------------------------------

// What the details say of the header: their amounts' sum.
struct DetailSums {
    std::int64_t sum = 0;
    bool summed = false;   // an amount was there to add
    bool overflow = false; // the sum went beyond 64 bits
    bool usable = true;    // every detail could be read: its amount is known
};

// What the header says, for the checks of the file's name.
struct HeaderFacts {
    std::string nit;
    bool nitValid = false;
    std::string year;
    std::optional<int> yearNumber;
    std::optional<int> endMonth;
    std::optional<std::string> branch; // in layouts whose header has a branch
};

// The header record `record` of a file with `details` detail records, read
// as `encoding`: its problems in order, and what it says, when it has the
// layout's number of fields.
std::optional<HeaderFacts> checkHeaderRecord(const Layout& layout, const FieldPositions& at,
                                             std::string_view record, std::size_t details,
                                             TextEncoding encoding, const DetailSums& sums,
                                             std::vector<Wording>& problems);

// The file's name against what its header says.
void checkFileName(const Layout& layout, const NameParts& name, const HeaderFacts& header,
                   std::vector<Wording>& problems);

// The name of a file of no known layout; the name of a file of `layout`
// that does not have its form.
Wording unknownNameProblem();
Wording nameFormProblem(const Layout& layout);

} // namespace sismed
