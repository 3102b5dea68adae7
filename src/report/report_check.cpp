#include "report/report_check.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/file_names.h"
#include "report/month_rule.h"
#include "report/nit.h"
#include "report/period.h"
#include "report/record_reader.h"
#include "report/report_file.h"
#include "report/rows.h"
#include "report/text.h"

namespace sismed {

namespace {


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

// A problem in its two wordings: CheckProblem::text and CheckProblem::plain.
struct Wording {
    std::string text;
    std::string plain;
};

// A column of the layouts as the operator knows it.
std::string plainColumn(std::string_view column)
{
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"ITEM", "el número de ítem"},
        {"MES", "el mes"},
        {"CANAL", "el canal"},
        {"CUM", "el código CUM"},
        {"COMERC", "el indicador de comercialización"},
        {"PRMIN", "el precio mínimo"},
        {"PRMAX", "el precio máximo"},
        {"VENTAS", "el valor de las ventas"},
        {"COMPRAS", "el valor de las compras"},
        {"CANTIDAD", "la cantidad"},
        {"FACMIN", "la factura del precio mínimo"},
        {"FACMAX", "la factura del precio máximo"},
    };
    for (const auto& [name, plain] : kNames) {
        if (name == column)
            return std::string(plain);
    }
    return std::string(column); // every column of the layouts is listed above
}

// How a decimal must be written, in the operator's words.
constexpr std::string_view kPlainDecimal =
    " no es un número escrito con punto decimal, sin separador de miles ni ceros de más";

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

// Whether bytes that come in pieces, cut anywhere, are valid UTF-8 as a
// whole (validUtf8), holding no more than the at most three bytes of a
// character cut between two pieces.
class Utf8Stream {
public:
    // The next bytes; false once the bytes so far cannot be valid UTF-8.
    bool add(std::string_view bytes)
    {
        // First the character cut at the end of the last piece.
        while (held_ > 0 && !bytes.empty()) {
            cut_[held_++] = bytes.front();
            bytes.remove_prefix(1);
            if (held_ == expected_) {
                if (!validUtf8(std::string_view(cut_, held_)))
                    return false;
                held_ = 0;
            }
        }
        if (bytes.empty())
            return true;
        // A character that begins in the last three bytes may go on in the
        // next piece.
        std::size_t cut = 0;
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if (byte < 0x80)
                break;
            if (byte >= 0xC0) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                if (length > back) {
                    cut = back;
                    expected_ = length;
                }
                break;
            }
        }
        const std::string_view whole = bytes.substr(0, bytes.size() - cut);
        if (byteKinds(whole).high && !validUtf8(whole))
            return false;
        std::memcpy(cut_, bytes.data() + whole.size(), cut);
        held_ = cut;
        return true;
    }

    // True when no character was left cut at the end.
    bool complete() const { return held_ == 0; }
    void clear() { held_ = 0; }

private:
    char cut_[4] = {};         // the bytes of a character cut between pieces
    std::size_t held_ = 0;
    std::size_t expected_ = 0; // its length
};

// ---- The longest record ---------------------------------------------------
// A record is read whole only up to recordBound(kind) bytes, so that
// memory stays small whatever the file holds. The bound is the widest
// record the writer writes from what the company database delivers, field
// by field, and the commas between them:
// - whole numbers (ITEM, the row counts): a sign and 19 digits, 64 bits;
// - decimals (PRMIN, PRMAX, VENTAS or COMPRAS, CANTIDAD, the total): the
//   writer holds hundredths in 64 bits and writes at most a sign, 17
//   digits, the point and 2 digits (a NUMERIC(15,2) needs 17 of those 21);
// - texts, at their longest in characters (MES 2, CANAL 3, CUM 18, COMERC 2,
//   FACMIN and FACMAX 12; in the header the NIT 15 digits, the year 4 and
//   the branch's SUCU_NOMBRE 60), at 4 bytes a character of UTF-8, and
//   times 4 again: a database may deliver longer texts than its columns
//   promise, and such a file is still worth checking record by record;
// - the constant fields, the check digit and the months as they are
//   written (1, 1, 2 and at most 2 characters).
// That makes a sales detail 900 bytes and its header 387; a purchase detail
// 818 and its header 1,324. A kind's bound is the larger of its two.
constexpr std::size_t kIntegerWidth = 20;       // "-9223372036854775808"
constexpr std::size_t kDecimalWidth = 21;       // "-92233720368547758.08"
constexpr std::size_t kBytesPerCharacter = 4 * 4; // UTF-8, and the margin

// The longest value of a text column, in characters.
std::size_t textCharacters(std::string_view column)
{
    static constexpr std::pair<std::string_view, std::size_t> kLongest[] = {
        {"MES", 2}, {"CANAL", 3}, {"CUM", 18}, {"COMERC", 2}, {"FACMIN", 12}, {"FACMAX", 12},
    };
    for (const auto& [name, characters] : kLongest) {
        if (name == column)
            return characters;
    }
    return 0; // every text column of the layouts is listed above
}

std::size_t detailBound(FileKind kind)
{
    const auto cols = columns(kind);
    std::size_t bytes = 1 + cols.size(); // "2", and a comma before each column
    for (const Column& col : cols) {
        switch (col.type) {
        case ColumnType::Integer:
            bytes += kIntegerWidth;
            break;
        case ColumnType::Decimal:
            bytes += kDecimalWidth;
            break;
        case ColumnType::Text:
            bytes += textCharacters(col.name) * kBytesPerCharacter;
            break;
        }
    }
    return bytes;
}

std::size_t headerBound(FileKind kind)
{
    constexpr std::size_t nit = 15 * kBytesPerCharacter;
    constexpr std::size_t year = 4 * kBytesPerCharacter;
    constexpr std::size_t branch = 60 * kBytesPerCharacter;
    constexpr std::size_t digit = 1;
    constexpr std::size_t months = 2 + 2;
    // "1", "1" or "2", "NI": 4 bytes of constant fields.
    if (kind == FileKind::Sales) {
        // 14 fields: 1,1,NI,NIT,DV,COUNT,,,,YEAR,M,M,COUNT,TOTAL
        return 4 + nit + digit + kIntegerWidth + year + months + kIntegerWidth + kDecimalWidth + 13;
    }
    // 11 fields: 1,2,NI,NIT,DV,BRANCH,YEAR,MM,MM,COUNT,TOTAL
    return 4 + nit + digit + branch + year + months + kIntegerWidth + kDecimalWidth + 10;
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
    // Both prefixes have the same length.
    name.remove_prefix(filePrefix(FileKind::Sales).size());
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
    std::string_view amountPlain; // "ventas" / "compras"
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
    layout.amountPlain = kind == FileKind::Sales ? "ventas" : "compras";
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

} // namespace

// Reads the file record by record as its bytes come (RecordReader). The
// header's period is known from the first record on, so each detail record
// is checked as it ends and then forgotten; what the header must say about
// the details (the count and the total) is summed as they pass, and the
// header itself is checked at the end.
class ReportFileCheck::Checker final : private RecordSink {
public:
    Checker(std::string_view fileName, std::size_t listed) : listed_(listed)
    {
        // The name without its folders ("\" separates them too on Windows),
        // kept: the parts of it are read at the end, when the caller's text
        // may be gone.
        name_ = platform::splitPath(fileName).name;
        const std::string_view name = name_;
        const std::string_view sales = filePrefix(FileKind::Sales);
        const std::string_view purchases = filePrefix(FileKind::Purchases);
        if (name.starts_with(sales)) {
            kind_ = FileKind::Sales;
            prefix_ = sales;
        } else if (name.starts_with(purchases)) {
            kind_ = FileKind::Purchases;
            prefix_ = purchases;
        } else {
            known_ = false;
            head_.push_back({0,
                             "el nombre del archivo no empieza con " + std::string(sales) +
                                 " ni " + std::string(purchases) + "; no se sabe qué archivo es",
                             "el nombre del archivo no es el de un archivo de precios para "
                             "SISMED, cuyos nombres empiezan con " +
                                 std::string(sales) + " o " + std::string(purchases) +
                                 "; su contenido no se revisó"});
            return;
        }
        layout_ = layoutOf(kind_);
        bound_ = recordBound(kind_);
        reader_.emplace(bound_, static_cast<RecordSink&>(*this));
        nameParts_ = parseName(name);
        if (!nameParts_) {
            head_.push_back({0,
                             "el nombre del archivo no tiene la forma " + std::string(prefix_) +
                                 " + año + mes + día + NI + NIT [+ SU + sucursal] + .txt",
                             "el nombre del archivo no tiene la forma que pide SISMED: " +
                                 std::string(prefix_) +
                                 ", el año, el mes y el último día del período, NI y el NIT de 12 "
                                 "dígitos, SU y la sucursal cuando es de una sola, y .txt"});
        }
    }

    // The header comes at the end (finish(finalHeader)); the bytes fed are
    // those after its CR LF, their records from line 2 on. What the
    // details need of the header, its period, is read from `header` now:
    // its months are the final header's. How the file's text reads is left
    // to the final header together with the details.
    void startWithoutHeader(std::string_view header)
    {
        detailsFirst_ = true;
        if (!known_)
            return;
        lineOffset_ = 1;
        records_ = 1;
        endsWithBreak_ = true;
        header_.break_ = LineBreak::CrLf;
        if (header.size() <= bound_)
            period_ = readPeriod(header);
    }

    bool detailsFirst() const { return detailsFirst_; }

    // ReportFileCheck::headOnly: every problem of lines 0 and 1 kept, the
    // details' only counted.
    void keepHeadOnly()
    {
        listed_ = 0;
        headWhole_ = true;
    }

    // ReportFileCheck::streaming: the details read one way only, as the
    // first reading found the text to read, and each of their problems
    // handed on instead of kept.
    void streamDetails(bool utf8, ProblemSink sink)
    {
        listed_ = kAll;
        headWhole_ = true;
        fixed_ = utf8 ? AsUtf8 : AsWindows1252;
        sink_ = std::move(sink);
    }

    void feed(std::string_view bytes)
    {
        if (known_) // a file of no known kind is not read
            reader_->feed(bytes);
    }

    // `finalHeader` for a check that started without its header.
    CheckFindings finish(const std::string_view* finalHeader)
    {
        if (known_) {
            reader_->finish();
            if (finalHeader) {
                // As the record would have come: held when it fits the bound.
                header_.length = finalHeader->size();
                header_.overlong = finalHeader->size() > bound_;
                if (!header_.overlong)
                    header_.bytes.assign(*finalHeader);
                if (byteKinds(*finalHeader).high && !validUtf8(*finalHeader))
                    utf8Possible_ = false;
            }
            if (records_ == 0) {
                head_.push_back({0, "el archivo está vacío",
                                 "el archivo está vacío: no tiene ni siquiera el encabezado"});
            } else {
                if (const Wording* problem = breakProblem(header_.break_))
                    add(1, *problem);
                if (header_.overlong)
                    add(1, overlongProblem(header_.length));
                if (records_ == 1 && !endsWithBreak_)
                    add(1, {"falta el salto de línea CR LF después del encabezado",
                            "falta el salto de línea (CR LF) al final del encabezado"});
                if (records_ > 1 && endsWithBreak_) {
                    // After the last record's own line break problem, if any.
                    pending_.insert(pending_.begin() + (pendingBreakProblem_ ? 1 : 0),
                                    {{records_, "hay un salto de línea después del último registro",
                                      "sobra un salto de línea al final del archivo"},
                                     AsEither});
                    ++pendingUnder_[index(AsUtf8)];
                    ++pendingUnder_[index(AsWindows1252)];
                }
                flushPending();
                // The whole file is read: now it is known how its text reads.
                encoding_ = utf8Possible_ ? TextEncoding::Utf8 : TextEncoding::Windows1252;
                if (!header_.overlong)
                    checkHeader(header_.bytes, records_ - 1);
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
        findings.utf8 = utf8Possible_;
        // A streaming check counted the details under the reading it was
        // given; when the bytes now read the other way, the two counts
        // differ, or the readings do.
        findings.total = head_.size() + total_[index(fixed_ ? *fixed_ : reading)];
        findings.problems = std::move(head_);
        if (!headWhole_ && findings.problems.size() > listed_)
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
    // Its text is only made when it may be one of those kept (see
    // addDetail); `worded` says whether it was.
    struct Marked {
        CheckProblem problem;
        unsigned readings = AsEither;
        bool worded = true;
    };

    static std::size_t index(Reading reading) { return reading == AsUtf8 ? 0 : 1; }
    static constexpr std::size_t kAll = ReportFileCheck::kAll;

    static const Wording* breakProblem(LineBreak how)
    {
        static const Wording kCr{"el salto de línea es un CR sin LF; debe ser CR LF",
                                 "la línea termina con un salto de línea incompleto (solo CR); "
                                 "debe terminar con CR LF"};
        static const Wording kLf{"el salto de línea es un LF sin CR; debe ser CR LF",
                                 "la línea termina con un salto de línea incompleto (solo LF); "
                                 "debe terminar con CR LF"};
        switch (how) {
        case LineBreak::Cr:
            return &kCr;
        case LineBreak::Lf:
            return &kLf;
        case LineBreak::CrLf:
        case LineBreak::None:
            break;
        }
        return nullptr;
    }

    Wording overlongProblem(std::uint64_t length) const
    {
        return {"el registro tiene " + std::to_string(length) +
                    " bytes; ningún registro válido pasa de " + std::to_string(bound_) + " bytes",
                "la línea es demasiado larga (" + std::to_string(length) +
                    " bytes; ninguna línea válida pasa de " + std::to_string(bound_) +
                    ") y no se revisó su contenido"};
    }

    // The bytes of an overlong record go by here, only to learn whether the
    // file is UTF-8; none of them is kept.
    void overlongBytes(std::string_view bytes) override
    {
        if (utf8Possible_ && !overlongUtf8_.add(bytes))
            utf8Possible_ = false;
    }

    void record(const Record& record) override
    {
        flushPending();
        const std::size_t line = record.line + lineOffset_;
        records_ = line;
        endsWithBreak_ = record.end != LineBreak::None;
        ByteKinds kinds;
        if (record.overlong) {
            if (!overlongUtf8_.complete())
                utf8Possible_ = false; // it ends inside a character
            overlongUtf8_.clear();
        } else {
            kinds = byteKinds(record.bytes);
            if (kinds.high && !validUtf8(record.bytes))
                utf8Possible_ = false; // the file is not UTF-8 as a whole
        }
        if (line == 1) {
            // Checked at the end; the period first: each detail's month
            // must lie in it.
            header_.break_ = record.end;
            header_.length = record.length;
            header_.overlong = record.overlong;
            if (!record.overlong) {
                header_.bytes.assign(record.bytes);
                period_ = readPeriod(header_.bytes);
            }
            return;
        }
        const Wording* problem = breakProblem(record.end);
        pendingBreakProblem_ = problem != nullptr;
        if (problem)
            addDetail(line, AsEither, [problem] { return *problem; });
        if (record.overlong) {
            // Still a detail record, whose amount is unknown.
            detailsUsable_ = false;
            addDetail(line, AsEither, [&] { return overlongProblem(record.length); });
            return;
        }
        checkDetail(line, record.bytes, kinds);
    }

    // Whether a problem under `readings` may still be one of the first
    // listed_ of a reading: of those before it, kept_ are kept and the
    // pending ones may be. Only then is it put into words. At the flush a
    // problem is kept under a reading when fewer than listed_ are kept
    // before it; since nothing is kept between its finding and the flush
    // and only the one line break problem at the end of the file can come
    // in before it, a problem kept then is one that was worded here.
    bool mayKeep(unsigned readings) const
    {
        for (const Reading reading : {AsUtf8, AsWindows1252}) {
            const std::size_t i = index(reading);
            if ((readings & reading) && kept_[i] + pendingUnder_[i] < listed_)
                return true;
        }
        return false;
    }

    // A problem of the detail record on `line` under `readings`, worded by
    // `words()` (a Wording) when it may be kept, only counted otherwise.
    template <typename Words>
    void addDetail(std::size_t line, unsigned readings, const Words& words)
    {
        Marked marked{{line, {}, {}}, readings, false};
        if (mayKeep(readings)) {
            Wording wording = words();
            marked.problem.text = std::move(wording.text);
            marked.problem.plain = std::move(wording.plain);
            marked.worded = true;
        }
        for (const Reading reading : {AsUtf8, AsWindows1252}) {
            if (readings & reading)
                ++pendingUnder_[index(reading)];
        }
        pending_.push_back(std::move(marked));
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
            if (keep) {
                assert(marked.worded);
                if (sink_)
                    sink_(std::move(marked.problem));
                else
                    details_.push_back({std::move(marked.problem), keep});
            }
        }
        pending_.clear();
        pendingUnder_[0] = pendingUnder_[1] = 0;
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

    void add(std::size_t line, Wording wording)
    {
        head_.push_back({line, std::move(wording.text), std::move(wording.plain)});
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
    //
    // The counts per reading are those of every problem found under it,
    // worded or not: each one goes into pending_ with its readings and is
    // counted at the flush. The same problems found under both readings are
    // merged into one marked with both, which changes neither reading's
    // count nor which of them are kept (the first of them under each
    // reading either way); so they are merged only when all of them were
    // worded and read the same, and otherwise stay apart, the unworded ones
    // being past the kept ones.
    void checkDetail(std::size_t line, std::string_view record, ByteKinds kinds)
    {
        const Fields fields = splitFields(record);
        sumDetail(fields);
        // Only a record with a control byte, or with bytes beyond ASCII that
        // an encoding may read as controls, needs its text fields searched.
        const bool controls = kinds.control || kinds.high;
        if (fixed_) {
            detailProblems(line, fields,
                           *fixed_ == AsUtf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252,
                           *fixed_, controls);
        } else if (!utf8Possible_) {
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
                [](const Marked& a, const Marked& b) {
                    return a.worded && b.worded && a.problem.text == b.problem.text &&
                           a.problem.plain == b.problem.plain;
                });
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
        const auto add = [&](const auto& words) { addDetail(line, reading, words); };
        if (fields.count != layout_.detailFields) {
            add([&] {
                const std::string count = number(std::int64_t(fields.count));
                const std::string expected = number(std::int64_t(layout_.detailFields));
                return Wording{"el registro de detalle tiene " + count + " campos y debe tener " +
                                   expected,
                               "la línea tiene " + count + " datos separados por comas y debe tener " +
                                   expected};
            });
            return;
        }
        if (fields[0] != "2") {
            add([&] {
                const std::string type = quoted(fields[0], encoding);
                return Wording{"el tipo de registro es " + type +
                                   " y en un registro de detalle debe ser \"2\"",
                               "una línea de detalle debe empezar con 2 y esta empieza con " + type};
            });
        }
        if (!fields[layout_.item].empty() && !parseInteger(fields[layout_.item])) {
            add([&] {
                const std::string item = quoted(fields[layout_.item], encoding);
                return Wording{"el valor de ITEM " + item +
                                   " no es un número entero escrito sin ceros a la izquierda",
                               "el número de ítem (" + item +
                                   ") no es un número entero escrito sin ceros a la izquierda"};
            });
        }
        const auto cols = columns(kind_);
        for (std::size_t i = 1; controls && i < fields.count; ++i) {
            if (cols[i - 1].type != ColumnType::Text)
                continue;
            if (const std::optional<ControlChar> control = findControl(fields[i], encoding)) {
                add([&] {
                    const std::string value = quoted(fields[i], encoding);
                    const std::string code = codePointText(control->code);
                    return Wording{"el valor de " + std::string(cols[i - 1].name) + " " + value +
                                       " contiene el carácter de control " + code,
                                   plainColumn(cols[i - 1].name) + " (" + value +
                                       ") contiene un carácter invisible de control (" + code +
                                       ") que no debe ir en el archivo"};
                });
            }
        }
        // MES: empty (no value), or "01".."12" within the header's period.
        if (const std::string_view month = fields[layout_.month]; !month.empty()) {
            const int value = month.size() == 2 && isDigit(month[0]) && isDigit(month[1])
                                  ? (month[0] - '0') * 10 + (month[1] - '0')
                                  : 0;
            if (value < 1 || value > 12) {
                add([&] {
                    const std::string shown = quoted(month, encoding);
                    return Wording{"el valor de MES " + shown +
                                       " no es un mes de dos dígitos (01 a 12)",
                                   "el mes (" + shown +
                                       ") debe ser un número de dos dígitos, de 01 a 12"};
                });
            } else if (period_ && (value < period_->first || value > period_->second)) {
                add([&] {
                    const std::string first = twoDigitMonth(period_->first);
                    const std::string last = twoDigitMonth(period_->second);
                    const std::string months =
                        period_->first == period_->second
                            ? monthName(period_->first)
                            : monthName(period_->first) + " a " + monthName(period_->second);
                    return Wording{"el mes " + quoted(month, encoding) +
                                       " del registro está fuera del período del encabezado (" +
                                       first + " a " + last + ")",
                                   "el mes " + std::string(month) + " (" + monthName(value) +
                                       ") está fuera del período del reporte (" + months + ")"};
                });
            }
        }
        for (const auto& fixed : layout_.fixedLengths) {
            // Not a structured binding: a lambda below takes them, which
            // clang before 16 does not allow.
            const std::size_t i = fixed.first;
            const std::size_t length = fixed.second;
            if (fields[i].empty())
                continue;
            const std::size_t count = characters(fields[i], encoding);
            if (count != length) {
                add([&] {
                    const std::string value = quoted(fields[i], encoding);
                    return Wording{"el valor de " + std::string(cols[i - 1].name) + " " + value +
                                       " tiene " + characterCount(count) + " y debe tener " +
                                       number(std::int64_t(length)),
                                   plainColumn(cols[i - 1].name) + " debe tener " +
                                       characterCount(length) + " y tiene " +
                                       number(std::int64_t(count)) + " (" + value + ")"};
                });
            }
        }
        std::optional<std::int64_t> prmin;
        std::optional<std::int64_t> prmax;
        for (const std::size_t i : layout_.decimals) {
            if (fields[i].empty())
                continue;
            const std::optional<std::int64_t> value = parseDecimal(fields[i]);
            if (!value) {
                add([&] {
                    const std::string shown = quoted(fields[i], encoding);
                    return Wording{"el valor de " + std::string(cols[i - 1].name) + " " + shown +
                                       " no es un decimal como lo escribe el programa (punto "
                                       "decimal, sin separador de miles, sin ceros de más)",
                                   plainColumn(cols[i - 1].name) + " (" + shown + ")" +
                                       std::string(kPlainDecimal)};
                });
                continue;
            }
            if (i == layout_.prmin)
                prmin = value;
            if (i == layout_.prmax)
                prmax = value;
        }
        if (prmin && prmax && *prmin > *prmax) {
            add([&] {
                const std::string low(fields[layout_.prmin]);
                const std::string high(fields[layout_.prmax]);
                return Wording{"PRMIN (" + low + ") es mayor que PRMAX (" + high + ")",
                               "el precio mínimo (" + low + ") es mayor que el precio máximo (" +
                                   high + ")"};
            });
        }
    }

    void checkHeader(std::string_view record, std::size_t details)
    {
        const std::size_t line = 1;
        const Fields fields = splitFields(record);
        if (fields.count != layout_.headerFields) {
            const std::string count = number(std::int64_t(fields.count));
            const std::string expected = number(std::int64_t(layout_.headerFields));
            add(line, {"el encabezado tiene " + count + " campos y debe tener " + expected,
                       "el encabezado tiene " + count + " datos separados por comas y debe tener " +
                           expected});
            return;
        }
        if (fields[0] != "1")
            add(line, {"el tipo de registro es " + quoted(fields[0]) +
                           " y en el encabezado debe ser \"1\"",
                       "el encabezado debe empezar con 1 y empieza con " + quoted(fields[0])});
        if (fields[1] != layout_.kindCode)
            add(line, {"el campo 2 del encabezado es " + quoted(fields[1]) +
                           " y en este archivo debe ser " + quoted(layout_.kindCode),
                       "el encabezado no dice que el archivo es de " + std::string(fileWhat(kind_)) +
                           ": su segundo dato es " + quoted(fields[1]) + " y debe ser " +
                           quoted(layout_.kindCode)});
        if (fields[2] != "NI")
            add(line, {"el campo 3 del encabezado es " + quoted(fields[2]) + " y debe ser \"NI\"",
                       "el tipo de documento del encabezado es " + quoted(fields[2]) +
                           " y debe ser \"NI\" (NIT)"});

        const std::string_view nit = fields[3];
        const bool nitValid = validNit(nit);
        if (!nitValid)
            add(line, {"el NIT " + quoted(nit) + " no tiene de 1 a 15 dígitos",
                       "el NIT del encabezado (" + quoted(nit) +
                           ") debe tener de 1 a 15 dígitos, sin puntos, guiones ni espacios"});
        const std::string_view digit = fields[4];
        if (digit.size() != 1 || !isDigit(digit[0])) {
            add(line, {"el dígito de verificación " + quoted(digit) + " no es un dígito",
                       "el dígito de verificación del encabezado (" + quoted(digit) +
                           ") debe ser un solo dígito"});
        } else if (nitValid) {
            const int expected = *nitCheckDigit(nit);
            if (digit[0] - '0' != expected)
                add(line, {"el dígito de verificación " + std::string(digit) +
                               " no corresponde al NIT " + std::string(nit) + " (debe ser " +
                               number(expected) + ")",
                           "el dígito de verificación del NIT " + std::string(nit) + " es " +
                               number(expected) + " y el encabezado dice " + std::string(digit)});
        }

        for (const std::size_t i : layout_.empties) {
            if (!fields[i].empty())
                add(line, {"el campo " + number(std::int64_t(i + 1)) + " del encabezado es " +
                               quoted(fields[i]) + " y debe estar vacío",
                           "el dato " + number(std::int64_t(i + 1)) +
                               " del encabezado debe estar vacío y tiene " + quoted(fields[i])});
        }

        for (const std::size_t i : layout_.counts) {
            const std::string position = number(std::int64_t(i + 1));
            const std::optional<std::int64_t> count = parseInteger(fields[i]);
            if (!count || *count < 0) {
                add(line, {"la cantidad de registros del encabezado (campo " + position + ") " +
                               quoted(fields[i]) + " no es un número entero",
                           "el número de líneas de detalle del encabezado (dato " + position +
                               ") no es un número entero: " + quoted(fields[i])});
            } else if (*count != std::int64_t(details)) {
                const std::string has = number(std::int64_t(details));
                add(line, {"la cantidad de registros del encabezado (campo " + position + ") es " +
                               number(*count) + " y el archivo tiene " + has +
                               " registros de detalle",
                           "el encabezado dice que hay " + number(*count) +
                               " líneas de detalle (dato " + position + ") y el archivo tiene " +
                               has});
            }
        }

        const std::string_view yearText = fields[layout_.year];
        std::optional<int> year;
        if (!yearText.empty() && yearText.size() <= 4 && allDigits(yearText) &&
            std::stoi(std::string(yearText)) >= 1)
            year = std::stoi(std::string(yearText));
        else
            add(line, {"el año del encabezado " + quoted(yearText) + " no es un año de 1 a 9999",
                       "el año del encabezado (" + quoted(yearText) +
                           ") no es un año válido (de 1 a 9999)"});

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
            add(line, {"el mes " + std::string(which) + " del encabezado " + quoted(text) +
                           " no es un mes de 1 a 12",
                       "el mes " + std::string(which) + " del período en el encabezado (" +
                           quoted(text) + ") no es un mes de 1 a 12"});
            return std::nullopt;
        }
        const int value = *read;
        const std::string expected = layout_.twoDigitMonths ? twoDigitMonth(value) : plainMonth(value);
        if (text != expected) {
            add(line, {"el mes " + std::string(which) + " del encabezado está escrito " + quoted(text) +
                           " y debe escribirse " + quoted(expected),
                       "el mes " + std::string(which) + " del período (" + monthName(value) +
                           ") está escrito " + quoted(text) + " en el encabezado y debe escribirse " +
                           quoted(expected)});
        }
        return value;
    }

    void checkTotal(std::size_t line, std::string_view text)
    {
        const std::string amount(layout_.amountName);
        const std::string amountPlain(layout_.amountPlain);
        std::optional<std::int64_t> total;
        if (!text.empty()) {
            total = parseDecimal(text);
            if (!total) {
                add(line, {"el total del encabezado " + quoted(text) +
                               " no es un decimal como lo escribe el programa (punto decimal, sin "
                               "separador de miles, sin ceros de más)",
                           "el total del encabezado (" + quoted(text) + ")" +
                               std::string(kPlainDecimal)});
                return;
            }
        }
        if (!detailsUsable_)
            return; // a detail record could not be read: its amount is unknown
        if (sumOverflow_) {
            add(line, {"la suma de " + amount + " no cabe en un número de 64 bits",
                       "la suma de las " + amountPlain +
                           " de las líneas es demasiado grande para comprobar el total del "
                           "encabezado"});
            return;
        }
        if (!summed_ && total) {
            add(line, {"el total del encabezado es " + std::string(text) + " y ningún registro tiene " +
                           amount,
                       "el encabezado trae un total de " + std::string(text) +
                           " y ninguna línea tiene valor de " + amountPlain});
        } else if (summed_ && !total) {
            add(line, {"el total del encabezado está vacío y la suma de " + amount + " es " +
                           renderDecimal(sum_),
                       "el total del encabezado está vacío y las " + amountPlain +
                           " de las líneas suman " + renderDecimal(sum_)});
        } else if (summed_ && *total != sum_) {
            add(line, {"el total del encabezado es " + std::string(text) + " y la suma de " + amount +
                           " es " + renderDecimal(sum_),
                       "el total del encabezado (" + std::string(text) +
                           ") no es la suma de las " + amountPlain + " de las líneas (" +
                           renderDecimal(sum_) + ")"});
        }
    }

    void checkName(const NameParts& name)
    {
        const HeaderFacts& header = *headerFacts_;
        if (header.nitValid && name.nit != rellenaceros(header.nit, 12)) {
            add(1, {"el NIT del nombre del archivo (" + std::string(name.nit) +
                        ") no corresponde al del encabezado (" + header.nit + ")",
                    "el NIT del nombre del archivo (" + std::string(name.nit) +
                        ") no es el del encabezado (" + header.nit + ")"});
        }
        if (name.year != header.year) {
            add(1, {"el año del nombre del archivo (" + std::string(name.year) +
                        ") no corresponde al del encabezado (" + printable(header.year) + ")",
                    "el año del nombre del archivo (" + std::string(name.year) +
                        ") no es el del encabezado (" + printable(header.year) + ")"});
        }
        if (header.endMonth) {
            const std::string month = twoDigitMonth(*header.endMonth);
            if (name.month != month) {
                add(1, {"el mes del nombre del archivo (" + std::string(name.month) +
                            ") no corresponde al mes final del encabezado (" + month + ")",
                        "el mes del nombre del archivo (" + std::string(name.month) +
                            ") no es el último mes del período (" + month + ", " +
                            monthName(*header.endMonth) + ")"});
            }
            if (header.yearNumber) {
                const std::string day = twoDigitMonth(lastDayOfMonth(*header.yearNumber, *header.endMonth));
                if (name.day != day) {
                    add(1, {"el día del nombre del archivo (" + std::string(name.day) +
                                ") no es el último día del mes " + month + " de " + header.year +
                                " (" + day + ")",
                            "el día del nombre del archivo (" + std::string(name.day) +
                                ") no es el último día de " + monthName(*header.endMonth) + " de " +
                                header.year + " (" + day + ")"});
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
                add(1, {"la sucursal del nombre del archivo (" + printable(inName) +
                            ") no corresponde a la del encabezado (" + printable(inHeader) + ")",
                        "la sucursal del nombre del archivo (" + printable(inName) +
                            ") no es la del encabezado (" + printable(inHeader) + ")"});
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

    // The header record as it came: held when it fits the bound.
    struct HeaderRecord {
        std::string bytes;
        std::uint64_t length = 0;
        bool overlong = false;
        LineBreak break_ = LineBreak::CrLf;
    };

    std::size_t listed_;
    bool headWhole_ = false; // every problem of lines 0 and 1 kept, whatever listed_
    // A streaming check: the one reading the details are read under, and
    // where their problems go.
    std::optional<Reading> fixed_;
    ProblemSink sink_;
    bool known_ = true; // the name says which kind of file it is
    bool detailsFirst_ = false; // the header comes at the end
    FileKind kind_ = FileKind::Sales;
    std::string_view prefix_;
    Layout layout_{};
    std::size_t bound_ = 0; // the longest record read whole
    std::string name_;
    std::optional<NameParts> nameParts_; // parts of name_
    // How the text reads: decided at the end of the file, UTF-8 when every
    // record was.
    TextEncoding encoding_ = TextEncoding::Windows1252;
    bool utf8Possible_ = true;
    Utf8Stream overlongUtf8_; // the overlong record going by

    // Reading: the records, and where the file stands.
    std::optional<RecordReader> reader_;
    std::size_t lineOffset_ = 0;  // 1 when the header does not come through the reader
    bool endsWithBreak_ = false;  // nothing came after the last line break
    std::size_t records_ = 0;

    // Problems of the file, its name and its header (line 0 and 1), all of
    // them; those of the last record read, until it is known whether more
    // follows; those of the details before it, as many as are listed.
    std::vector<CheckProblem> head_;
    std::vector<Marked> pending_;
    std::size_t pendingUnder_[2] = {0, 0}; // pending problems under each reading
    bool pendingBreakProblem_ = false; // pending_ starts with the record's line break
    std::vector<Marked> details_;
    std::size_t total_[2] = {0, 0}; // detail problems under each reading
    std::size_t kept_[2] = {0, 0};

    HeaderRecord header_;
    std::optional<HeaderFacts> headerFacts_;
    std::optional<std::pair<int, int>> period_; // first and last month of the header's period
    std::int64_t sum_ = 0;
    bool summed_ = false;
    bool sumOverflow_ = false;
    bool detailsUsable_ = true;
};

std::size_t recordBound(FileKind kind)
{
    return std::max(detailBound(kind), headerBound(kind));
}

ReportFileCheck::ReportFileCheck(std::string_view fileName, std::size_t listed)
    : checker_(std::make_unique<Checker>(fileName, listed))
{
}

ReportFileCheck::~ReportFileCheck() = default;
ReportFileCheck::ReportFileCheck(ReportFileCheck&& other) noexcept = default;
ReportFileCheck& ReportFileCheck::operator=(ReportFileCheck&& other) noexcept = default;

// The details are checked against the period of `header`, the header
// against `finalHeader`; the two have the same months when they differ only
// in the counts and the total. They could still differ in whether they fit
// recordBound(), which decides whether the period is known at all: the
// header the writer writes fits with the widest counts and total, so only a
// header whose other fields are many times longer than their columns allow
// could fit with the first counts and not with the final ones, and have its
// details checked against a period that the whole file's reading would not
// know (or the other way round).
ReportFileCheck ReportFileCheck::detailsFirst(std::string_view fileName, std::string_view header,
                                              std::size_t listed)
{
    ReportFileCheck check(fileName, listed);
    check.checker_->startWithoutHeader(header);
    return check;
}

ReportFileCheck ReportFileCheck::headOnly(std::string_view fileName)
{
    ReportFileCheck check(fileName, 0);
    check.checker_->keepHeadOnly();
    return check;
}

ReportFileCheck ReportFileCheck::streaming(std::string_view fileName, bool utf8,
                                           ProblemSink detail)
{
    ReportFileCheck check(fileName, kAll);
    check.checker_->streamDetails(utf8, std::move(detail));
    return check;
}

void ReportFileCheck::feed(std::string_view bytes)
{
    checker_->feed(bytes);
}

CheckFindings ReportFileCheck::finish()
{
    if (checker_->detailsFirst())
        throw std::logic_error("ReportFileCheck::finish(): a check made by detailsFirst() ends with "
                               "finish(finalHeader)");
    return checker_->finish(nullptr);
}

CheckFindings ReportFileCheck::finish(std::string_view finalHeader)
{
    if (!checker_->detailsFirst())
        throw std::logic_error("ReportFileCheck::finish(finalHeader): only a check made by "
                               "detailsFirst() has its header at the end");
    return checker_->finish(&finalHeader);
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
