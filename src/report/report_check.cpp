#include "report/report_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/file_names.h"
#include "report/month_rule.h"
#include "report/nit.h"
#include "report/report_file.h"
#include "report/rows.h"
#include "report/text.h"

namespace sismed {

namespace {

constexpr std::string_view kSalesPrefix = "MED113MVEN";
constexpr std::string_view kPurchasePrefix = "MED114MCOM";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string number(std::int64_t value)
{
    return std::to_string(value);
}

// "1 carácter", "12 caracteres".
std::string characterCount(std::size_t count)
{
    return number(std::int64_t(count)) + (count == 1 ? " carácter" : " caracteres");
}

// Reads the digits at `p` (up to `end`) into `value`, which is built
// negative so that INT64_MIN fits; returns where they end, or nullptr when
// the value does not fit in 64 bits.
const char* negativeDigits(const char* p, const char* end, std::int64_t& value)
{
    for (; p != end && isDigit(*p); ++p) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, *p - '0', &value))
            return nullptr;
    }
    return p;
}

// A whole number as the writer writes it: digits without leading zeros, "-"
// first when negative (never "-0").
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    const char* const digits = p;
    std::int64_t value = 0;
    p = negativeDigits(p, end, value);
    if (p != end || digits == end || (end - digits > 1 && *digits == '0'))
        return std::nullopt;
    if (negative && value == 0)
        return std::nullopt; // "-0"
    if (!negative && __builtin_mul_overflow(value, -1, &value))
        return std::nullopt;
    return value;
}

// An exact decimal as the writer writes it, in hundredths: "-" when
// negative, the integer part without leading zeros ("0" when zero), and
// only for a fraction other than zero "." and one or two digits without a
// trailing zero. Zero is "0".
std::optional<std::int64_t> parseDecimal(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    const char* const whole = p;
    std::int64_t value = 0; // built negative, so that INT64_MIN fits
    p = negativeDigits(p, end, value);
    if (!p || p == whole || (p - whole > 1 && *whole == '0'))
        return std::nullopt;
    int hundredths = 0;
    if (p != end) {
        if (*p != '.')
            return std::nullopt;
        ++p;
        const std::ptrdiff_t fraction = end - p;
        if (fraction < 1 || fraction > 2 || !isDigit(p[0]) || (fraction == 2 && !isDigit(p[1])) ||
            end[-1] == '0')
            return std::nullopt;
        hundredths = (p[0] - '0') * 10 + (fraction == 2 ? p[1] - '0' : 0);
    }
    if (__builtin_mul_overflow(value, 100, &value) ||
        __builtin_sub_overflow(value, hundredths, &value))
        return std::nullopt;
    if (negative && value == 0)
        return std::nullopt; // "-0" is written "0"
    if (!negative && __builtin_mul_overflow(value, -1, &value))
        return std::nullopt;
    return value;
}

// The fields of a record, split at its commas. Only as many as the widest
// record has are kept; the rest are only counted.
struct Fields {
    static constexpr std::size_t kKept = 14;
    std::array<std::string_view, kKept> at{};
    std::size_t count = 0;

    std::string_view operator[](std::size_t i) const { return at[i]; }
};

Fields splitFields(std::string_view record)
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
        if (*p == ',') {
            take(p);
            start = p + 1;
        }
    }
    take(end);
    return fields;
}

// What the bytes of a record hold: a byte above 0x7F (not ASCII), a C0
// control or DEL.
struct ByteKinds {
    bool high = false;
    bool control = false;
};

ByteKinds byteKinds(std::string_view text)
{
    // Eight bytes at a time. A word holds a byte below 0x20 exactly when
    // (word - 0x20 in each byte) & ~word has a top bit set, and a byte of
    // 0x7F exactly when the same test for 0x01 does on word ^ 0x7F.. (the
    // borrows between bytes only ever add bits above a byte that is one).
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    std::uint64_t all = 0;
    std::uint64_t control = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        all |= word;
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        control |= ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del);
    }
    ByteKinds kinds{(all & kTops) != 0, (control & kTops) != 0};
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        kinds.high = kinds.high || byte >= 0x80;
        kinds.control = kinds.control || byte < 0x20 || byte == 0x7F;
    }
    return kinds;
}

// Where the next record of `bytes` ends from `at` on: its first CR or LF,
// or the size when it has none.
std::size_t recordEnd(std::string_view bytes, std::size_t at)
{
    const char* start = bytes.data() + at;
    const std::size_t size = bytes.size() - at;
    const void* cr = std::memchr(start, '\r', size);
    const std::size_t crAt = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - start) : size;
    const void* lf = std::memchr(start, '\n', crAt);
    return at + (lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : crAt);
}

// What the file's name says.
struct NameParts {
    std::string_view year;
    std::string_view month;
    std::string_view day;
    std::string_view nit;
    std::optional<std::string_view> branch;
};

// prefix + year + MM + DD + "NI" + digits [+ "SU" + branch] + ".txt"
std::optional<NameParts> parseName(std::string_view name)
{
    name.remove_prefix(kSalesPrefix.size());
    if (name.size() < 4 || name.substr(name.size() - 4) != ".txt")
        return std::nullopt;
    name.remove_suffix(4);
    std::size_t digits = 0;
    while (digits < name.size() && isDigit(name[digits]))
        ++digits;
    if (digits < 5 || name.substr(digits, 2) != "NI")
        return std::nullopt;
    NameParts parts;
    parts.year = name.substr(0, digits - 4);
    parts.month = name.substr(digits - 4, 2);
    parts.day = name.substr(digits - 2, 2);
    name.remove_prefix(digits + 2);
    std::size_t nitDigits = 0;
    while (nitDigits < name.size() && isDigit(name[nitDigits]))
        ++nitDigits;
    if (nitDigits == 0)
        return std::nullopt;
    parts.nit = name.substr(0, nitDigits);
    name.remove_prefix(nitDigits);
    if (!name.empty()) {
        if (name.substr(0, 2) != "SU")
            return std::nullopt;
        parts.branch = name.substr(2);
    }
    return parts;
}

// The layout of one kind of file, by field position (from 0).
struct Layout {
    std::string_view kindCode;    // header field 2
    std::size_t headerFields;
    std::size_t detailFields;
    std::string_view amountName;  // VENTAS / COMPRAS
    std::size_t amount;           // detail field of the amount
    std::size_t prmin;
    std::size_t prmax;
    std::vector<std::size_t> decimals; // detail fields holding decimals
    std::size_t item = 1;
    std::size_t month = 2;             // MES, two digits
    // Fixed-length text fields other than MES and their length in
    // characters: CANAL 3 and COMERC 2 in the sales file.
    std::vector<std::pair<std::size_t, std::size_t>> fixedLengths;
    // Header positions.
    std::size_t year;
    std::size_t startMonth;
    std::size_t endMonth;
    std::vector<std::size_t> counts;  // row count fields
    std::vector<std::size_t> empties; // fields that are always empty
    std::size_t total;
    bool twoDigitMonths;
    std::optional<std::size_t> branch;
};

Layout layoutOf(FileKind kind)
{
    const auto cols = columns(kind);
    Layout layout{};
    layout.detailFields = cols.size() + 1;
    layout.amountName = cols[amountColumn(kind)].name;
    layout.amount = amountColumn(kind) + 1;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].type == ColumnType::Decimal)
            layout.decimals.push_back(i + 1);
        if (cols[i].name == "PRMIN")
            layout.prmin = i + 1;
        if (cols[i].name == "PRMAX")
            layout.prmax = i + 1;
        if (cols[i].name == "MES")
            layout.month = i + 1;
        if (cols[i].name == "CANAL")
            layout.fixedLengths.push_back({i + 1, 3});
        if (cols[i].name == "COMERC")
            layout.fixedLengths.push_back({i + 1, 2});
    }
    if (kind == FileKind::Sales) {
        layout.kindCode = "1";
        layout.headerFields = 14;
        layout.counts = {5, 12};
        layout.empties = {6, 7, 8};
        layout.year = 9;
        layout.startMonth = 10;
        layout.endMonth = 11;
        layout.total = 13;
        layout.twoDigitMonths = false;
    } else {
        layout.kindCode = "2";
        layout.headerFields = 11;
        layout.branch = 5;
        layout.year = 6;
        layout.startMonth = 7;
        layout.endMonth = 8;
        layout.counts = {9};
        layout.total = 10;
        layout.twoDigitMonths = true;
    }
    return layout;
}

// How the text of a file is read: as UTF-8 when the whole file is UTF-8,
// as Windows-1252 otherwise. While a file is read, before its end, both
// may still hold; a problem found under one reading or both is marked so.
enum Reading : unsigned {
    AsUtf8 = 1,
    AsWindows1252 = 2,
    AsEither = AsUtf8 | AsWindows1252,
};

// How a record ends.
enum class Break {
    CrLf,
    Cr,   // a CR not followed by LF
    Lf,   // an LF without CR before it
    None, // the end of the file
};

} // namespace

// Reads the file record by record as its bytes come. The header's period
// is known from the first record on, so each detail record is checked as it
// ends and then forgotten; what the header must say about the details (the
// count and the total) is summed as they pass, and the header itself is
// checked at the end.
class ReportFileCheck::Checker {
public:
    Checker(std::string_view fileName, std::size_t listed) : listed_(listed)
    {
        // The name without its folders ("\" separates them too on Windows).
        const std::string_view name = platform::splitPath(fileName).name;
        if (name.starts_with(kSalesPrefix)) {
            kind_ = FileKind::Sales;
            prefix_ = kSalesPrefix;
        } else if (name.starts_with(kPurchasePrefix)) {
            kind_ = FileKind::Purchases;
            prefix_ = kPurchasePrefix;
        } else {
            known_ = false;
            head_.push_back({0, "el nombre del archivo no empieza con MED113MVEN ni MED114MCOM; no "
                                "se sabe qué archivo es"});
            return;
        }
        layout_ = layoutOf(kind_);
        nameParts_ = parseName(name);
        if (!nameParts_) {
            head_.push_back({0, "el nombre del archivo no tiene la forma " + std::string(prefix_) +
                                    " + año + mes + día + NI + NIT [+ SU + sucursal] + .txt"});
        }
    }

    void feed(std::string_view bytes)
    {
        if (!known_ || bytes.empty())
            return; // a file of no known kind is not read
        sawBytes_ = true;
        std::size_t at = 0;
        if (awaitingLf_) {
            awaitingLf_ = false;
            if (bytes.front() == '\n') {
                endRecord(Break::CrLf);
                at = 1;
            } else {
                endRecord(Break::Cr);
            }
        }
        while (at < bytes.size()) {
            const std::size_t end = recordEnd(bytes, at);
            if (end > at) {
                flushPending(); // something follows the previous record
                endsWithBreak_ = false;
                if (end == bytes.size()) {
                    partial_.append(bytes.substr(at));
                    return;
                }
            }
            // A record ends at `end`: taken from the piece itself when
            // nothing of it came before.
            std::string_view record = bytes.substr(at, end - at);
            if (!partial_.empty()) {
                partial_.append(record);
                record = partial_;
            }
            if (bytes[end] == '\r' && end + 1 == bytes.size()) {
                // Whether an LF follows is for the next piece to say.
                if (partial_.empty())
                    partial_.assign(record);
                awaitingLf_ = true;
                return;
            }
            if (bytes[end] == '\r' && bytes[end + 1] == '\n') {
                takeRecord(record, Break::CrLf);
                at = end + 2;
            } else {
                takeRecord(record, bytes[end] == '\r' ? Break::Cr : Break::Lf);
                at = end + 1;
            }
            partial_.clear();
        }
    }

    CheckFindings finish()
    {
        if (known_) {
            if (!sawBytes_) {
                head_.push_back({0, "el archivo está vacío"});
            } else {
                if (awaitingLf_) {
                    awaitingLf_ = false;
                    endRecord(Break::Cr);
                } else if (!endsWithBreak_) {
                    takeRecord(partial_, Break::None);
                }
                if (records_ == 1 && !endsWithBreak_)
                    head_.push_back({1, "falta el salto de línea CR LF después del encabezado"});
                if (records_ > 1 && endsWithBreak_) {
                    // After the last record's own line break problem, if any.
                    pending_.insert(pending_.begin() + (pendingBreakProblem_ ? 1 : 0),
                                    {{records_, "hay un salto de línea después del último registro"},
                                     AsEither});
                }
                flushPending();
                // The whole file is read: now it is known how its text reads.
                encoding_ = utf8Possible_ ? TextEncoding::Utf8 : TextEncoding::Windows1252;
                checkHeader(header_, records_ - 1);
                if (nameParts_ && headerFacts_)
                    checkName(*nameParts_);
            }
        }
        flushPending();

        // The file's own problems first, then the header's, then those of
        // the details in their order.
        std::stable_sort(head_.begin(), head_.end(),
                         [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
        const Reading reading = utf8Possible_ ? AsUtf8 : AsWindows1252;
        CheckFindings findings;
        findings.total = head_.size() + total_[index(reading)];
        findings.problems = std::move(head_);
        if (findings.problems.size() > listed_)
            findings.problems.resize(listed_);
        for (Marked& marked : details_) {
            if (findings.problems.size() == listed_)
                break;
            if (marked.readings & reading)
                findings.problems.push_back(std::move(marked.problem));
        }
        details_.clear();
        return findings;
    }

private:
    // A problem of a detail record and the readings under which it holds.
    struct Marked {
        CheckProblem problem;
        unsigned readings = AsEither;
    };

    static std::size_t index(Reading reading) { return reading == AsUtf8 ? 0 : 1; }

    // The record held in partial_, now that its end is known.
    void endRecord(Break how)
    {
        takeRecord(partial_, how);
        partial_.clear();
    }

    void takeRecord(std::string_view record, Break how)
    {
        flushPending();
        const std::size_t line = ++records_;
        endsWithBreak_ = how != Break::None;
        const ByteKinds kinds = byteKinds(record);
        if (kinds.high && !validUtf8(record))
            utf8Possible_ = false; // the file is not UTF-8 as a whole
        const char* breakProblem = how == Break::Cr   ? "el salto de línea es un CR sin LF; debe ser CR LF"
                                   : how == Break::Lf ? "el salto de línea es un LF sin CR; debe ser CR LF"
                                                      : nullptr;
        if (line == 1) {
            if (breakProblem)
                head_.push_back({1, breakProblem});
            header_.assign(record);
            // The header's period first: each detail's month must lie in it.
            period_ = readPeriod(header_);
            return;
        }
        pendingBreakProblem_ = breakProblem != nullptr;
        if (breakProblem)
            pending_.push_back({{line, breakProblem}, AsEither});
        checkDetail(line, record, kinds);
    }

    // The problems of the last record go on once it is known whether the
    // file ends after it: only the last record can be followed by a line
    // break too many. Of the problems under each reading, the first
    // listed_ are kept; all are counted.
    void flushPending()
    {
        for (Marked& marked : pending_) {
            unsigned keep = 0;
            for (const Reading reading : {AsUtf8, AsWindows1252}) {
                if (!(marked.readings & reading))
                    continue;
                ++total_[index(reading)];
                if (kept_[index(reading)] < listed_) {
                    ++kept_[index(reading)];
                    keep |= reading;
                }
            }
            if (keep)
                details_.push_back({std::move(marked.problem), keep});
        }
        pending_.clear();
        pendingBreakProblem_ = false;
    }

    // A value of the file as a problem line shows it: in quotes, read as
    // the file is read (UTF-8, or Windows-1252), its control characters
    // escaped, so that a value cannot break the line.
    static std::string quoted(std::string_view text, TextEncoding encoding)
    {
        const std::string shown = encoding == TextEncoding::Utf8
                                      ? std::string(text)
                                      : decodeText(text, charset::Win1252);
        return "\"" + printable(shown) + "\"";
    }
    std::string quoted(std::string_view text) const { return quoted(text, encoding_); }

    void add(std::size_t line, std::string text)
    {
        head_.push_back({line, std::move(text)});
    }

    // The months the header's period spans, when its start and end month
    // can both be read (in either form; the form is checked with the rest
    // of the header). An inverted period spans the months between the two.
    std::optional<std::pair<int, int>> readPeriod(std::string_view header) const
    {
        const Fields fields = splitFields(header);
        if (fields.count != layout_.headerFields)
            return std::nullopt;
        const std::optional<int> start = monthNumber(fields[layout_.startMonth]);
        const std::optional<int> end = monthNumber(fields[layout_.endMonth]);
        if (!start || !end)
            return std::nullopt;
        return std::pair{std::min(*start, *end), std::max(*start, *end)};
    }

    // Length of a text field in characters, as the file is read: UTF-8
    // characters in a UTF-8 file, bytes in a Windows-1252 one.
    static std::size_t characters(std::string_view text, TextEncoding encoding)
    {
        return encoding == TextEncoding::Utf8 ? utf8Length(text) : text.size();
    }

    // A detail record: its count and amount go into what the header must
    // say; its problems are found under each reading of the file that may
    // still hold. A record of ASCII alone reads the same under both.
    void checkDetail(std::size_t line, std::string_view record, ByteKinds kinds)
    {
        const Fields fields = splitFields(record);
        sumDetail(fields);
        // Only a record with a control byte, or with bytes beyond ASCII that
        // an encoding may read as controls, needs its text fields searched.
        const bool controls = kinds.control || kinds.high;
        if (!utf8Possible_) {
            detailProblems(line, fields, TextEncoding::Windows1252, AsWindows1252, controls);
        } else if (!kinds.high) {
            detailProblems(line, fields, TextEncoding::Utf8, AsEither, controls);
        } else {
            const std::size_t first = pending_.size();
            detailProblems(line, fields, TextEncoding::Utf8, AsUtf8, controls);
            const std::size_t second = pending_.size();
            detailProblems(line, fields, TextEncoding::Windows1252, AsWindows1252, controls);
            // The same problems both ways are kept once.
            const bool same = std::equal(
                pending_.begin() + std::ptrdiff_t(first), pending_.begin() + std::ptrdiff_t(second),
                pending_.begin() + std::ptrdiff_t(second), pending_.end(),
                [](const Marked& a, const Marked& b) { return a.problem.text == b.problem.text; });
            if (same) {
                pending_.resize(second);
                for (std::size_t i = first; i < second; ++i)
                    pending_[i].readings = AsEither;
            }
        }
    }

    // The record's count and its amount, for the header's count and total.
    void sumDetail(const Fields& fields)
    {
        if (fields.count != layout_.detailFields) {
            detailsUsable_ = false;
            return;
        }
        const std::string_view amount = fields[layout_.amount];
        if (amount.empty())
            return;
        const std::optional<std::int64_t> value = parseDecimal(amount);
        if (!value) {
            detailsUsable_ = false;
            return;
        }
        if (__builtin_add_overflow(sum_, *value, &sum_))
            sumOverflow_ = true;
        summed_ = true;
    }

    void detailProblems(std::size_t line, const Fields& fields, TextEncoding encoding, Reading reading,
                        bool controls)
    {
        const auto add = [&](std::string text) { pending_.push_back({{line, std::move(text)}, reading}); };
        if (fields.count != layout_.detailFields) {
            add("el registro de detalle tiene " + number(std::int64_t(fields.count)) +
                " campos y debe tener " + number(std::int64_t(layout_.detailFields)));
            return;
        }
        if (fields[0] != "2")
            add("el tipo de registro es " + quoted(fields[0], encoding) +
                " y en un registro de detalle debe ser \"2\"");
        if (!fields[layout_.item].empty() && !parseInteger(fields[layout_.item]))
            add("el valor de ITEM " + quoted(fields[layout_.item], encoding) +
                " no es un número entero escrito sin ceros a la izquierda");
        const auto cols = columns(kind_);
        for (std::size_t i = 1; controls && i < fields.count; ++i) {
            if (cols[i - 1].type != ColumnType::Text)
                continue;
            if (const std::optional<ControlChar> control = findControl(fields[i], encoding)) {
                add("el valor de " + std::string(cols[i - 1].name) + " " + quoted(fields[i], encoding) +
                    " contiene el carácter de control " + codePointText(control->code));
            }
        }
        // MES: empty (no value), or "01".."12" within the header's period.
        if (const std::string_view month = fields[layout_.month]; !month.empty()) {
            const int value = month.size() == 2 && isDigit(month[0]) && isDigit(month[1])
                                  ? (month[0] - '0') * 10 + (month[1] - '0')
                                  : 0;
            if (value < 1 || value > 12) {
                add("el valor de MES " + quoted(month, encoding) +
                    " no es un mes de dos dígitos (01 a 12)");
            } else if (period_ && (value < period_->first || value > period_->second)) {
                add("el mes " + quoted(month, encoding) +
                    " del registro está fuera del periodo del encabezado (" +
                    twoDigitMonth(period_->first) + " a " + twoDigitMonth(period_->second) + ")");
            }
        }
        for (const auto& [i, length] : layout_.fixedLengths) {
            if (fields[i].empty())
                continue;
            const std::size_t count = characters(fields[i], encoding);
            if (count != length)
                add("el valor de " + std::string(cols[i - 1].name) + " " + quoted(fields[i], encoding) +
                    " tiene " + characterCount(count) + " y debe tener " +
                    number(std::int64_t(length)));
        }
        std::optional<std::int64_t> prmin;
        std::optional<std::int64_t> prmax;
        for (const std::size_t i : layout_.decimals) {
            if (fields[i].empty())
                continue;
            const std::optional<std::int64_t> value = parseDecimal(fields[i]);
            if (!value) {
                add("el valor de " + std::string(cols[i - 1].name) + " " + quoted(fields[i], encoding) +
                    " no es un decimal como lo escribe el programa (punto "
                    "decimal, sin separador de miles, sin ceros de más)");
                continue;
            }
            if (i == layout_.prmin)
                prmin = value;
            if (i == layout_.prmax)
                prmax = value;
        }
        if (prmin && prmax && *prmin > *prmax) {
            add("PRMIN (" + std::string(fields[layout_.prmin]) + ") es mayor que PRMAX (" +
                std::string(fields[layout_.prmax]) + ")");
        }
    }

    void checkHeader(std::string_view record, std::size_t details)
    {
        const std::size_t line = 1;
        const Fields fields = splitFields(record);
        if (fields.count != layout_.headerFields) {
            add(line, "el encabezado tiene " + number(std::int64_t(fields.count)) +
                          " campos y debe tener " + number(std::int64_t(layout_.headerFields)));
            return;
        }
        if (fields[0] != "1")
            add(line, "el tipo de registro es " + quoted(fields[0]) +
                          " y en el encabezado debe ser \"1\"");
        if (fields[1] != layout_.kindCode)
            add(line, "el campo 2 del encabezado es " + quoted(fields[1]) + " y en este archivo debe ser " +
                          quoted(layout_.kindCode));
        if (fields[2] != "NI")
            add(line, "el campo 3 del encabezado es " + quoted(fields[2]) + " y debe ser \"NI\"");

        const std::string_view nit = fields[3];
        const bool nitValid = validNit(nit);
        if (!nitValid)
            add(line, "el NIT " + quoted(nit) + " no tiene de 1 a 15 dígitos");
        const std::string_view digit = fields[4];
        if (digit.size() != 1 || !isDigit(digit[0])) {
            add(line, "el dígito de verificación " + quoted(digit) + " no es un dígito");
        } else if (nitValid) {
            const int expected = *nitCheckDigit(nit);
            if (digit[0] - '0' != expected)
                add(line, "el dígito de verificación " + std::string(digit) +
                              " no corresponde al NIT " + std::string(nit) + " (debe ser " +
                              number(expected) + ")");
        }

        for (const std::size_t i : layout_.empties) {
            if (!fields[i].empty())
                add(line, "el campo " + number(std::int64_t(i + 1)) + " del encabezado es " +
                              quoted(fields[i]) + " y debe estar vacío");
        }

        for (const std::size_t i : layout_.counts) {
            const std::optional<std::int64_t> count = parseInteger(fields[i]);
            if (!count || *count < 0) {
                add(line, "la cantidad de registros del encabezado (campo " + number(std::int64_t(i + 1)) +
                              ") " + quoted(fields[i]) + " no es un número entero");
            } else if (*count != std::int64_t(details)) {
                add(line, "la cantidad de registros del encabezado (campo " + number(std::int64_t(i + 1)) +
                              ") es " + number(*count) + " y el archivo tiene " +
                              number(std::int64_t(details)) + " registros de detalle");
            }
        }

        const std::string_view yearText = fields[layout_.year];
        std::optional<int> year;
        if (!yearText.empty() && yearText.size() <= 4 && allDigits(yearText) &&
            std::stoi(std::string(yearText)) >= 1)
            year = std::stoi(std::string(yearText));
        else
            add(line, "el año del encabezado " + quoted(yearText) + " no es un año de 1 a 9999");

        month(line, fields[layout_.startMonth], "inicial");
        const std::optional<int> end = month(line, fields[layout_.endMonth], "final");

        checkTotal(line, fields[layout_.total]);

        headerFacts_ = HeaderFacts{std::string(nit), nitValid, std::string(yearText), year, end,
                              layout_.branch ? std::optional<std::string>(fields[*layout_.branch])
                                             : std::nullopt};
    }

    std::optional<int> month(std::size_t line, std::string_view text, std::string_view which)
    {
        const std::optional<int> read = monthNumber(text);
        if (!read) {
            add(line, "el mes " + std::string(which) + " del encabezado " + quoted(text) +
                          " no es un mes de 1 a 12");
            return std::nullopt;
        }
        const int value = *read;
        const std::string expected = layout_.twoDigitMonths ? twoDigitMonth(value) : plainMonth(value);
        if (text != expected) {
            add(line, "el mes " + std::string(which) + " del encabezado está escrito " + quoted(text) +
                          " y debe escribirse " + quoted(expected));
        }
        return value;
    }

    void checkTotal(std::size_t line, std::string_view text)
    {
        const std::string amount(layout_.amountName);
        std::optional<std::int64_t> total;
        if (!text.empty()) {
            total = parseDecimal(text);
            if (!total) {
                add(line, "el total del encabezado " + quoted(text) +
                              " no es un decimal como lo escribe el programa (punto decimal, sin "
                              "separador de miles, sin ceros de más)");
                return;
            }
        }
        if (!detailsUsable_)
            return; // a detail record could not be read: its amount is unknown
        if (sumOverflow_) {
            add(line, "la suma de " + amount + " no cabe en un número de 64 bits");
            return;
        }
        if (!summed_ && total) {
            add(line, "el total del encabezado es " + std::string(text) + " y ningún registro tiene " +
                          amount);
        } else if (summed_ && !total) {
            add(line, "el total del encabezado está vacío y la suma de " + amount + " es " +
                          renderDecimal(sum_));
        } else if (summed_ && *total != sum_) {
            add(line, "el total del encabezado es " + std::string(text) + " y la suma de " + amount +
                          " es " + renderDecimal(sum_));
        }
    }

    void checkName(const NameParts& name)
    {
        const HeaderFacts& header = *headerFacts_;
        if (header.nitValid && name.nit != rellenaceros(header.nit, 12)) {
            add(1, "el NIT del nombre del archivo (" + std::string(name.nit) +
                       ") no corresponde al del encabezado (" + header.nit + ")");
        }
        if (name.year != header.year) {
            add(1, "el año del nombre del archivo (" + std::string(name.year) +
                       ") no corresponde al del encabezado (" + printable(header.year) + ")");
        }
        if (header.endMonth) {
            const std::string month = twoDigitMonth(*header.endMonth);
            if (name.month != month) {
                add(1, "el mes del nombre del archivo (" + std::string(name.month) +
                           ") no corresponde al mes final del encabezado (" + month + ")");
            }
            if (header.yearNumber) {
                const std::string day = twoDigitMonth(lastDayOfMonth(*header.yearNumber, *header.endMonth));
                if (name.day != day) {
                    add(1, "el día del nombre del archivo (" + std::string(name.day) +
                               ") no es el último día del mes " + month + " de " + header.year +
                               " (" + day + ")");
                }
            }
        }
        if (header.branch) {
            // Compared as text: the name may be UTF-8 while the header holds
            // the branch in the database's Windows-1252 bytes, or the other
            // way round.
            const std::string inName = utf8OrWindows1252(name.branch.value_or(std::string_view()));
            const std::string inHeader = utf8OrWindows1252(*header.branch);
            if (inName != inHeader) {
                add(1, "la sucursal del nombre del archivo (" + printable(inName) +
                           ") no corresponde a la del encabezado (" + printable(inHeader) + ")");
            }
        }
    }

    struct HeaderFacts {
        std::string nit;
        bool nitValid = false;
        std::string year;
        std::optional<int> yearNumber;
        std::optional<int> endMonth;
        std::optional<std::string> branch; // purchases only
    };

    std::size_t listed_;
    bool known_ = true; // the name says which kind of file it is
    FileKind kind_ = FileKind::Sales;
    std::string_view prefix_;
    Layout layout_{};
    std::optional<NameParts> nameParts_;
    // How the text reads: decided at the end of the file, UTF-8 when every
    // record was.
    TextEncoding encoding_ = TextEncoding::Windows1252;
    bool utf8Possible_ = true;

    // Reading: the record not yet ended, and where the file stands.
    std::string partial_;
    bool awaitingLf_ = false;    // the last piece ended in CR
    bool sawBytes_ = false;
    bool endsWithBreak_ = false; // nothing came after the last line break
    std::size_t records_ = 0;

    // Problems of the file, its name and its header (line 0 and 1), all of
    // them; those of the last record read, until it is known whether more
    // follows; those of the details before it, as many as are listed.
    std::vector<CheckProblem> head_;
    std::vector<Marked> pending_;
    bool pendingBreakProblem_ = false; // pending_ starts with the record's line break
    std::vector<Marked> details_;
    std::size_t total_[2] = {0, 0}; // detail problems under each reading
    std::size_t kept_[2] = {0, 0};

    std::string header_; // the header record
    std::optional<HeaderFacts> headerFacts_;
    std::optional<std::pair<int, int>> period_; // first and last month of the header's period
    std::int64_t sum_ = 0;
    bool summed_ = false;
    bool sumOverflow_ = false;
    bool detailsUsable_ = true;
};

ReportFileCheck::ReportFileCheck(std::string_view fileName, std::size_t listed)
    : checker_(std::make_unique<Checker>(fileName, listed))
{
}

ReportFileCheck::~ReportFileCheck() = default;
ReportFileCheck::ReportFileCheck(ReportFileCheck&& other) noexcept = default;
ReportFileCheck& ReportFileCheck::operator=(ReportFileCheck&& other) noexcept = default;

void ReportFileCheck::feed(std::string_view bytes)
{
    checker_->feed(bytes);
}

CheckFindings ReportFileCheck::finish()
{
    return checker_->finish();
}

std::vector<CheckProblem> checkReportFile(std::string_view fileName, std::string_view bytes)
{
    ReportFileCheck check(fileName);
    check.feed(bytes);
    return check.finish().problems;
}

std::string formatProblem(std::string_view file, const CheckProblem& problem)
{
    std::string text(file);
    if (problem.line != 0) {
        text += ':';
        text += std::to_string(problem.line);
    }
    text += ": ";
    text += problem.text;
    return text;
}

} // namespace sismed
