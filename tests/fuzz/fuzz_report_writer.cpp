// Random rows (NULLs, blanks, separators, long values, huge amounts) through
// the record writer into a scratch folder. Either the writer refuses and
// leaves the folder as it was (no file, or the previous file unchanged, and
// no temporary file), or the folder holds exactly the new file, whose
// records read back to the rows given, with the right field counts and a
// header whose row count and total match.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace {

using sismed::Column;
using sismed::ColumnType;
using sismed::Field;
using sismed::FileKind;
using sismed::fuzz::escaped;
using sismed::fuzz::FuzzInput;

struct Value {
    bool null = true;
    std::int64_t number = 0;
    std::string text;
};
using Row = std::vector<Value>;

// Hands the rows over one by one; throws instead of row `throwAt` (1-based)
// when set.
class Rows : public sismed::RowSource {
public:
    Rows(const std::vector<Row>& rows, std::size_t throwAt) : rows_(rows), throwAt_(throwAt) {}
    bool next(std::span<Field> row) override
    {
        if (throwAt_ != 0 && next_ + 1 == throwAt_)
            throw sismed::Error(
                sismed::ErrorKind::Query, "CRepprecios: Error reading data from the connection.");
        if (next_ == rows_.size())
            return false;
        const Row& source = rows_[next_++];
        FUZZ_CHECK(source.size() == row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i].null = source[i].null;
            row[i].integer = source[i].number;
            row[i].text = source[i].text;
        }
        return true;
    }

private:
    const std::vector<Row>& rows_;
    std::size_t throwAt_;
    std::size_t next_ = 0;
};

// Amounts anywhere in 64 bits when `huge` (so that sums overflow), else
// small enough that 40 of them cannot.
std::int64_t amount(FuzzInput& in, bool huge)
{
    if (!huge)
        return in.i64() / (std::int64_t{1} << 8);
    switch (in.pick(5)) {
    case 0:
        return in.i64();
    case 1:
        return static_cast<std::int64_t>(in.u64() >> 1) * (in.flag() ? 1 : -1) / 4;
    case 2:
        return (static_cast<std::int64_t>(in.byte()) - 128) * 100; // whole units
    default:
        return static_cast<std::int64_t>(in.i32()); // a plain price
    }
}

// A byte that the writer refuses in a Windows-1252 text: the comma, the C0
// controls and DEL, and the five bytes that code page leaves undefined.
bool refusedByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return c == ',' || b < 0x20 || b == 0x7f || b == 0x81 || b == 0x8d || b == 0x8f ||
           b == 0x90 || b == 0x9d;
}

// Any bytes when `hostile`; else without the bytes that break a record.
std::string textValue(FuzzInput& in, bool hostile)
{
    if (!hostile) {
        std::string out = in.pick(4) == 0 ? in.text(200) : in.nastyText(24);
        for (char& c : out) {
            if (refusedByte(c))
                c = ' ';
        }
        return out;
    }
    switch (in.pick(8)) {
    case 0:
        return in.text(200); // long
    case 1:
        return in.nastyText(24);
    case 2:
        return in.text(3); // short: "", blanks, odd bytes
    default: {
        // Printable, with the separators only when the input asks.
        std::string out = in.text(20);
        for (char& c : out) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b >= 0x7f)
                c = static_cast<char>(' ' + b % 95);
            if (c == ',')
                c = ';';
        }
        return out;
    }
    }
}

bool breaksRecord(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), refusedByte);
}

// A branch name that cannot be part of a file name.
bool unsafeBranchName(const std::string& name)
{
    if (name == "." || name == "..")
        return true;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || std::strchr("/\\<>:\"|?*", c) != nullptr)
            return true;
    }
    return false;
}

std::string render(const Column& column, const Value& value)
{
    if (value.null)
        return {};
    switch (column.type) {
    case ColumnType::Integer:
        return std::to_string(value.number);
    case ColumnType::Decimal:
        return sismed::fuzz::referenceDecimal(value.number);
    case ColumnType::Text:
        break;
    }
    return value.text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitOn(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::vector<std::string> folderEntries()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sismed::fuzz::scratchDir()))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string monthText(int month, bool twoDigits)
{
    return (twoDigits && month < 10 ? "0" : "") + std::to_string(month);
}

// With SISMED_FUZZ_STATS set, how many inputs were written and refused is
// printed at exit, to see that both sides are reached.
struct Stats {
    std::size_t written = 0;
    std::size_t refused = 0;
    ~Stats()
    {
        if (std::getenv("SISMED_FUZZ_STATS") != nullptr)
            std::fprintf(stderr, "report_writer: %zu written, %zu refused\n", written, refused);
    }
} stats;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sismed::fuzz::clearScratch();
    FuzzInput in(data, size);

    const FileKind kind = in.flag() ? FileKind::Sales : FileKind::Purchases;
    sismed::ReportParams p;
    p.outputDir = sismed::fuzz::scratchDir();
    p.period.year = 1 + (static_cast<int>(in.pick(250)) * 40 + static_cast<int>(in.pick(40))) % 9999;
    p.period.yearText = std::to_string(p.period.year);
    p.period.startMonth = 1 + static_cast<int>(in.pick(12));
    p.period.endMonth = 1 + static_cast<int>(in.pick(12));
    p.nit = in.digits(15);
    if (in.pick(16) == 15)
        p.nit.insert(p.nit.size() / 2, ",");
    p.checkDigit = static_cast<int>(in.pick(10));
    const bool oneBranch = in.flag();
    p.branch.id = oneBranch ? std::to_string(1 + in.pick(99)) : "0";
    switch (in.pick(6)) {
    case 0:
        p.branch.name = in.nastyText(12);
        break;
    case 1:
        p.branch.name = std::string(in.byte(), 'B'); // up to 255: names beyond the limit
        break;
    default:
        p.branch.name = in.text(10);
        for (char& c : p.branch.name)
            c = static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
        break;
    }

    // A previous file of the same name, now and then.
    const std::string previous = in.flag() ? "previous contents\r\n" : "";

    const std::span<const Column> cols = sismed::columns(kind);
    const std::size_t amountAt = sismed::amountColumn(kind);
    const bool hostileTexts = in.pick(3) == 2;
    const bool hugeAmounts = in.pick(3) == 2;
    std::vector<Row> rows(in.pick(40));
    for (Row& row : rows) {
        row.resize(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            Value& v = row[i];
            v.null = in.pick(6) == 0;
            if (cols[i].type == ColumnType::Text)
                v.text = textValue(in, hostileTexts);
            else if (cols[i].type == ColumnType::Decimal)
                v.number = amount(in, hugeAmounts);
            else
                v.number = in.pick(4) == 0 ? in.i64() : static_cast<std::int64_t>(in.byte());
        }
    }
    const std::size_t throwAt =
        in.pick(8) == 7 ? 1 + in.pick(static_cast<unsigned>(rows.size() + 1)) : 0;

    // What must happen, worked out from the inputs alone.
    const std::string fileName = [&] {
        // Only the name's length is used, and only when the name is allowed.
        std::string name = "MED113MVEN" + p.period.yearText + "0000NI" +
                           (p.nit.size() < 12 ? std::string(12 - p.nit.size(), '0') : "") + p.nit;
        if (oneBranch)
            name += "SU" + p.branch.name;
        return name + ".txt";
    }();
    bool mustFail = (oneBranch && unsafeBranchName(p.branch.name)) || fileName.size() > 255 ||
                    p.nit.find(',') != std::string::npos ||
                    (kind == FileKind::Purchases && oneBranch &&
                     p.branch.name.find_first_of(",\r\n") != std::string::npos);
    std::int64_t sum = 0;
    bool summed = false;
    const std::size_t delivered = throwAt == 0 ? rows.size() : throwAt - 1;
    for (std::size_t r = 0; r < delivered && r < rows.size(); ++r) {
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const Value& v = rows[r][i];
            if (v.null)
                continue;
            if (cols[i].type == ColumnType::Text && breaksRecord(v.text))
                mustFail = true;
            if (i == amountAt) {
                if (__builtin_add_overflow(sum, v.number, &sum))
                    mustFail = true;
                summed = true;
            }
        }
    }
    if (throwAt != 0) // the source fails before its end
        mustFail = true;

    std::string target;
    try {
        target = sismed::composeFileName(kind, p);
        FUZZ_CHECK_MSG(!(oneBranch && unsafeBranchName(p.branch.name)),
                       "the name was taken: " + escaped(p.branch.name));
    } catch (const sismed::Error&) {
        FUZZ_CHECK_MSG(oneBranch && unsafeBranchName(p.branch.name),
                       "the name was refused: " + escaped(p.branch.name));
    }
    const std::string targetName =
        target.empty() ? std::string() : std::filesystem::path(target).filename().string();
    if (!previous.empty() && !target.empty() && targetName.size() <= 255) {
        std::ofstream(target, std::ios::binary) << previous;
    }
    const std::vector<std::string> before = folderEntries();

    Rows source(rows, throwAt);
    std::optional<sismed::WrittenFile> written;
    std::string error;
    try {
        written = sismed::commitReportFile(sismed::streamReportFile(kind, p, source));
    } catch (const sismed::Error& e) {
        error = e.what();
    }

    if (!written) {
        ++stats.refused;
        FUZZ_CHECK_MSG(mustFail, "refused: " + escaped(error));
        FUZZ_CHECK_MSG(!error.empty(), "an empty error text");
        // The folder as it was: the previous file unchanged, nothing more.
        FUZZ_CHECK_MSG(folderEntries() == before, "files left after: " + escaped(error));
        if (!before.empty())
            FUZZ_CHECK(readFile(target) == previous);
        return 0;
    }
    ++stats.written;
    FUZZ_CHECK_MSG(!mustFail, "written although the input had to be refused: " + written->path);
    FUZZ_CHECK(written->path == target);
    FUZZ_CHECK(folderEntries() == std::vector<std::string>{targetName});
    FUZZ_CHECK(written->rows == static_cast<std::int64_t>(rows.size()));
    FUZZ_CHECK(written->total.has_value() == summed);
    if (summed)
        FUZZ_CHECK(*written->total == sum);

    // Read the file back.
    const std::string bytes = readFile(target);
    const std::size_t headerEnd = bytes.find("\r\n");
    FUZZ_CHECK_MSG(headerEnd != std::string::npos, escaped(bytes.substr(0, 200)));
    const std::string header = bytes.substr(0, headerEnd);
    const std::string body = bytes.substr(headerEnd + 2);
    const std::vector<std::string> records =
        body.empty() ? std::vector<std::string>{} : splitOn(body, "\r\n");
    FUZZ_CHECK_MSG(records.size() == rows.size(),
                   std::to_string(records.size()) + " records for " + std::to_string(rows.size()) +
                       " rows");
    if (rows.empty())
        FUZZ_CHECK(body.empty());

    const std::string count = std::to_string(rows.size());
    const std::string total = summed ? sismed::fuzz::referenceDecimal(sum) : "";
    const std::vector<std::string> head = splitOn(header, ",");
    const std::string check = std::to_string(p.checkDigit);
    std::vector<std::string> expectedHead;
    if (kind == FileKind::Sales) {
        expectedHead = {"1", "1", "NI", p.nit, check, count, "", "", "", p.period.yearText,
                        monthText(p.period.startMonth, false), monthText(p.period.endMonth, false), count,
                        total};
    } else {
        expectedHead = {"1", "2", "NI", p.nit, check, oneBranch ? p.branch.name : "", p.period.yearText,
                        monthText(p.period.startMonth, true), monthText(p.period.endMonth, true), count, total};
    }
    FUZZ_CHECK_MSG(head == expectedHead, escaped(header));

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> fields = splitOn(records[r], ",");
        FUZZ_CHECK_MSG(fields.size() == cols.size() + 1,
                       "record " + std::to_string(r + 1) + ": " + escaped(records[r]));
        FUZZ_CHECK(fields[0] == "2");
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const std::string expected = render(cols[i], rows[r][i]);
            FUZZ_CHECK_MSG(fields[i + 1] == expected,
                           std::string(cols[i].name) + " of record " + std::to_string(r + 1) +
                               ": " + escaped(fields[i + 1]) + ", expected " + escaped(expected));
        }
    }
    sismed::fuzz::clearScratch();
    return 0;
}
