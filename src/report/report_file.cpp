#include "report/report_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/file_names.h"
#include "platform/process.h"
#include "platform/scratch_file.h"
#include "report/error.h"
#include "report/report_check.h"
#include "report/text.h"

namespace sismed {

namespace {

// Detail records are gathered in this buffer before each write.
constexpr std::size_t kBufferSize = 256 * 1024;

// A comma would add a field to the record, a CR or LF a record to the file.
bool breaksRecord(std::string_view text)
{
    for (const char c : text) {
        if (c == ',' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// How a text column's bytes are read for the checks and for messages.
struct TextColumn {
    TextEncoding encoding = TextEncoding::Windows1252;
    int charset = charset::None;
};

// A text value goes into its record only when it cannot shift the record's
// fields or lines: no comma, and no control character of its encoding.
void checkValue(std::string_view text, const TextColumn& how, std::string_view column,
                std::int64_t row, const std::string& path)
{
    // Most values are plain ASCII letters and digits: one quick pass.
    bool plain = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || byte < 0x20 || byte >= 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain)
        return;
    const auto refuse = [&](const std::string& what) {
        throw Error(ErrorKind::File,
            "El valor de la columna " + std::string(column) + " en la fila " + integerText(row) +
                " contiene " + what + " y dañaría el archivo " + path + ": " +
                printable(decodeText(text, how.charset)));
    };
    if (breaksRecord(text))
        refuse("una coma o un salto de línea");
    if (const std::optional<ControlChar> control = findControl(text, how.encoding))
        refuse("el carácter de control " + codePointText(control->code));
}

[[noreturn]] void writeFailed(const std::string& path, std::error_code error,
                              ErrorCause cause = ErrorCause::None, std::string detail = {})
{
    throw Error(ErrorKind::File, "No se pudo escribir el archivo " + path + ": " + error.message(),
                cause, std::move(detail));
}

// Creating the file `path` in `folder` failed: when the system refused it
// for a reason of the folder's own, the error names the folder as its cause.
[[noreturn]] void createFailed(const std::string& path, const std::string& folder,
                               std::error_code error)
{
    const ErrorCause cause = createRefusalCause(error);
    writeFailed(path, error, cause, cause == ErrorCause::None ? std::string() : folder);
}

// Writes through one reused buffer into `file`.
class Output {
public:
    // `check`, when given, reads every byte as it goes to the file.
    Output(platform::ScratchFile& file, const std::string& path, char* buffer,
           std::size_t capacity, ReportFileCheck* check = nullptr)
        : file_(file), path_(path), buffer_(buffer), capacity_(capacity), check_(check)
    {
    }

    // At least `size` bytes of room at the returned position; follow with commit().
    char* room(std::size_t size)
    {
        if (capacity_ - length_ < size)
            flush();
        return buffer_ + length_;
    }
    void commit(char* end) { length_ = static_cast<std::size_t>(end - buffer_); }

    void put(char c)
    {
        if (length_ == capacity_)
            flush();
        buffer_[length_++] = c;
    }

    void put(std::string_view text)
    {
        if (text.size() > capacity_ - length_) {
            flush();
            if (text.size() > capacity_) {
                writeAll(text.data(), text.size());
                return;
            }
        }
        std::memcpy(buffer_ + length_, text.data(), text.size());
        length_ += text.size();
    }

    void flush()
    {
        writeAll(buffer_, length_);
        length_ = 0;
    }

    std::int64_t written() const { return written_; }

private:
    void writeAll(const char* data, std::size_t size)
    {
        if (check_)
            check_->feed(std::string_view(data, size));
        if (const std::error_code error = file_.write(data, size))
            writeFailed(path_, error);
        written_ += static_cast<std::int64_t>(size);
    }

    platform::ScratchFile& file_;
    const std::string& path_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    std::int64_t written_ = 0;
    ReportFileCheck* check_;
};

// `shown` is `value` as people read it.
void checkHeaderText(std::string_view what, std::string_view value, const std::string& path,
                     std::string_view shown)
{
    if (breaksRecord(value)) {
        throw Error(ErrorKind::File, std::string(what) +
                    " contiene una coma o un salto de línea y dañaría el archivo " + path +
                    ": " + printable(shown));
    }
}

// What a file's header is made of, from the run's parameters: the only
// place the header reads them.
HeaderValues headerValues(const ReportParams& params, std::int64_t rows,
                          const std::optional<std::int64_t>& total)
{
    HeaderValues values;
    values.nit = params.nit;
    values.checkDigit = params.checkDigit;
    values.year = params.period.yearText;
    values.startMonth = params.period.startMonth;
    values.endMonth = params.period.endMonth;
    if (!params.branch.all())
        values.branch = params.branch.name;
    values.details = rows;
    values.total = total;
    return values;
}

} // namespace

ErrorCause createRefusalCause(const std::error_code& error)
{
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return ErrorCause::FolderNotWritable;
    if (error == std::errc::read_only_file_system)
        return ErrorCause::ReadOnlyFileSystem;
    return ErrorCause::None;
}

namespace {

// The file at `path` through `check`, a piece at a time.
std::optional<CheckFindings> checkFileWith(ReportFileCheck& check, const std::string& path,
                                           std::string& unreadable)
{
    unreadable.clear();
    platform::InputFile input(path);
    if (!input.isOpen()) {
        unreadable = input.error();
        return std::nullopt;
    }
    const auto buffer = std::make_unique<char[]>(kBufferSize);
    for (;;) {
        const long n = input.read(buffer.get(), kBufferSize);
        if (n < 0) {
            unreadable = input.error();
            return std::nullopt;
        }
        if (n == 0)
            return check.finish();
        check.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
}

bool sameProblem(const CheckProblem& a, const CheckProblem& b)
{
    return a.line == b.line && a.text == b.text;
}

} // namespace

std::optional<std::size_t> listFileProblems(const std::string& path,
                                            const std::function<void(const CheckProblem&)>& problem,
                                            std::string& unreadable)
{
    ReportFileCheck first = ReportFileCheck::headOnly(path);
    const std::optional<CheckFindings> head = checkFileWith(first, path, unreadable);
    if (!head)
        return std::nullopt;
    for (const CheckProblem& found : head->problems)
        problem(found);
    if (head->total == head->problems.size())
        return head->total; // no detail has a problem: nothing more to say
    ReportFileCheck second = ReportFileCheck::streaming(
        path, head->utf8, [&problem](CheckProblem&& found) { problem(found); });
    const std::optional<CheckFindings> again = checkFileWith(second, path, unreadable);
    if (!again)
        return std::nullopt;
    if (again->total != head->total || again->utf8 != head->utf8 ||
        !std::equal(again->problems.begin(), again->problems.end(), head->problems.begin(),
                    head->problems.end(), sameProblem)) {
        unreadable = "el archivo cambió mientras se revisaba; revíselo de nuevo cuando nadie lo "
                     "esté escribiendo";
        return std::nullopt;
    }
    return head->total;
}

std::vector<std::string> fileWarnings(const WrittenFile& file)
{
    std::vector<std::string> lines;
    for (const CheckProblem& problem : file.findings)
        lines.push_back(formatProblem(file.path, problem));
    if (file.findingCount > file.findings.size()) {
        const std::size_t more = file.findingCount - file.findings.size();
        lines.push_back(file.path + ": y " + std::to_string(more) +
                        (more == 1 ? " problema más, " : " problemas más, ") +
                        std::to_string(file.findingCount) + " en total");
    }
    return lines;
}

namespace {

// A separator, NUL, control character or one of the characters that file
// names do not allow.
bool fitsInFileName(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::strchr("/\\<>:\"|?*", c) != nullptr)
            return false;
    }
    return true;
}

[[noreturn]] void notInFileName(std::string_view what, std::string_view text)
{
    throw Error(ErrorKind::File,
        std::string(what) + " no puede formar parte del nombre de un archivo: " + printable(text));
}

} // namespace

std::string branchFileText(std::string_view bytes, int charsetId)
{
    constexpr std::string_view kUnreadable = "\xEF\xBF\xBD"; // U+FFFD from decodeText
    std::string name = decodeText(bytes, charsetId);
    if (name == "." || name == ".." || !fitsInFileName(name) ||
        findControl(name, TextEncoding::Utf8) || hasBidiControl(name) ||
        name.find(kUnreadable) != std::string::npos)
        notInFileName("El nombre de la sucursal", name);
    if (const std::optional<std::string> problem =
            platform::nameProblem(name, platform::NameUse::Part))
        throw Error(ErrorKind::File,
            "El nombre de la sucursal no puede formar parte del nombre de un archivo: " +
                printable(name) + " (" + *problem + ")");
    return name;
}

std::string composeFileName(FileKind kind, const ReportParams& params)
{
    // Each part must stay inside the one file name.
    if (!fitsInFileName(params.period.yearText))
        notInFileName("El año", params.period.yearText);
    if (!fitsInFileName(params.nit))
        notInFileName("El NIT", params.nit);
    const bool oneBranch = !params.branch.all();
    std::string branch;
    if (oneBranch)
        branch = branchFileText(params.branch.name, params.branch.charset);
    const std::string month = twoDigitMonth(params.period.endMonth);
    const std::string day =
        twoDigitMonth(lastDayOfMonth(params.period.year, params.period.endMonth));
    NameParts parts{params.period.yearText, month, day, params.nit, std::nullopt};
    if (oneBranch)
        parts.branch = branch;
    std::string path = params.outputDir;
    path += platform::kPathSeparator;
    path += composeName(layoutOf(kind), parts);
    return path;
}

struct StreamedReport::Impl {
    FileKind kind = FileKind::Sales;
    ReportParams params;
    std::string dir;
    platform::ScratchFile details;
    std::int64_t detailBytes = 0;
    WrittenFile result;
    // What sismed-export --check will say of the file, read from the details
    // as they are written; the header comes last.
    std::optional<ReportFileCheck> check;
};

StreamedReport::StreamedReport() = default;
StreamedReport::~StreamedReport() = default;
StreamedReport::StreamedReport(StreamedReport&& other) noexcept = default;
StreamedReport& StreamedReport::operator=(StreamedReport&& other) noexcept = default;

const WrittenFile& StreamedReport::file() const
{
    static const WrittenFile none;
    return impl_ ? impl_->result : none;
}

namespace {

// A file's layout and how its text columns read, as the details are written.
struct DetailColumns {
    const Layout& layout;
    const std::array<TextColumn, kMaxColumns>& text; // per text column
    const std::string& path;                         // for the errors' texts
};

// The sum of a file's amount column, for its header.
struct Total {
    std::int64_t sum = 0;
    bool summed = false; // a value was there to add
};

// One detail record, the `count`th: the layout's record type ("2"), then
// each column of `row` after its separator (a null leaves the field
// empty); the amount goes into `total`.
void writeRecord(Output& out, const DetailColumns& detail, std::span<const Field> row,
                 std::int64_t count, Total& total)
{
    const std::span<const Column> cols = detail.layout.columns;
    out.put(detail.layout.detailType);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        out.put(detail.layout.separator);
        const Field& field = row[i];
        if (field.null)
            continue;
        switch (cols[i].type) {
        case ColumnType::Integer:
            out.commit(putInteger(out.room(kNumberRoom), field.integer));
            break;
        case ColumnType::Decimal:
            out.commit(putDecimal(out.room(kNumberRoom), field.integer));
            if (i == detail.layout.amount) {
                if (__builtin_add_overflow(total.sum, field.integer, &total.sum)) {
                    throw Error(ErrorKind::File,
                        "La suma de la columna " + std::string(cols[i].name) +
                            " es demasiado grande; no se generó el archivo " + detail.path + ".");
                }
                total.summed = true;
            }
            break;
        case ColumnType::Text:
            checkValue(field.text, detail.text[i], cols[i].name, count, detail.path);
            out.put(field.text);
            break;
        }
    }
}

} // namespace

StreamedReport streamReportFile(FileKind kind, const ReportParams& params, RowSource& rows,
                                const RowProgress& progress)
{
    const platform::FileTime started = platform::fileSystemNow();
    const std::string path = composeFileName(kind, params);
    checkHeaderText("El NIT", params.nit, path, params.nit);
    checkHeaderText("El año", params.period.yearText, path, params.period.yearText);
    if (kind == FileKind::Purchases && !params.branch.all())
        checkHeaderText("El nombre de la sucursal", params.branch.name, path,
                        decodeText(params.branch.name, params.branch.charset));

    const Layout& layout = layoutOf(kind);
    const std::span<const Column> cols = layout.columns;
    std::array<TextColumn, kMaxColumns> textColumns{};
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].type == ColumnType::Text) {
            textColumns[i].charset = rows.charset(i);
            textColumns[i].encoding = encodingOfCharset(textColumns[i].charset);
        }
    }
    StreamedReport streamed;
    streamed.impl_ = std::make_unique<StreamedReport::Impl>();
    StreamedReport::Impl& report = *streamed.impl_;
    report.kind = kind;
    report.params = params;
    WrittenFile& result = report.result;
    // The scratch files go into the target's own folder, never the current
    // one: the finished file is renamed into place, which only works
    // within one file system (and the current folder may not be writable).
    report.dir = platform::splitPath(path).folder;
    const std::string& dir = report.dir;
    const auto buffer = std::make_unique<char[]>(kBufferSize);

    // Scratch files that killed runs left in the folder go first; only
    // files of both reports older than this call and held by no live run.
    platform::sweepScratchFiles(dir, {filePrefix(FileKind::Sales), filePrefix(FileKind::Purchases)},
                                started);

    // Details first, into a file without a name: whatever happens, it
    // disappears with its descriptor.
    platform::ScratchFile& details = report.details;
    if (const std::error_code error =
            details.create(dir, filePrefix(kind), platform::ScratchUse::Private))
        createFailed(path, params.outputDir, error);
    // The header as it will read but for its count and total, which the
    // details decide: the checker needs its period for theirs.
    const std::string provisional = headerRecord(layout, headerValues(params, 0, std::nullopt));
    report.check.emplace(ReportFileCheck::detailsFirst(path, provisional, kListedFindings));
    Output out(details, path, buffer.get(), kBufferSize, &*report.check);
    std::array<Field, kMaxColumns> storage{};
    const std::span<Field> row(storage.data(), cols.size());
    std::int64_t count = 0;
    Total total;
    for (;;) {
        for (Field& field : row)
            field = Field{};
        if (!rows.next(row))
            break;
        ++count;
        if (count > 1)
            out.put(layout.lineBreak);
        writeRecord(out, {layout, textColumns, path}, row, count, total);
        if (progress && count % 4096 == 0)
            progress(count);
    }
    out.flush();
    if (progress)
        progress(count);

    result.path = path;
    result.rows = count;
    if (total.summed)
        result.total = total.sum;
    report.detailBytes = out.written();
    return streamed;
}

WrittenFile commitReportFile(StreamedReport&& streamed, const std::function<void()>& placing)
{
    const std::unique_ptr<StreamedReport::Impl> taken = std::move(streamed.impl_);
    if (!taken)
        throw Error(ErrorKind::Internal, "No hay un archivo que terminar.");
    StreamedReport::Impl& report = *taken;
    const FileKind kind = report.kind;
    const std::string& path = report.result.path;
    const std::string& dir = report.dir;
    const auto buffer = std::make_unique<char[]>(kBufferSize);

    // Then the finished file: header and the details behind it, without a
    // name until it is complete wherever the file system allows it, then put
    // in place of the target in one step.
    platform::ScratchFile finished;
    if (const std::error_code error =
            finished.create(dir, filePrefix(kind), platform::ScratchUse::Publish))
        createFailed(path, report.params.outputDir, error);
    Output head(finished, path, buffer.get(), kBufferSize);
    const Layout& layout = layoutOf(kind);
    const std::string header = headerRecord(
        layout, headerValues(report.params, report.result.rows, report.result.total));
    head.put(header);
    head.put(layout.lineBreak);
    head.flush();
    CheckFindings found = report.check->finish(header);
    report.result.findings = std::move(found.problems);
    report.result.findingCount = found.total;
    if (const std::error_code error = finished.appendFrom(
            report.details, static_cast<std::uint64_t>(report.detailBytes), buffer.get(),
            kBufferSize))
        writeFailed(path, error);
    if (placing)
        placing();
    if (const std::error_code error = finished.publish(path))
        writeFailed(path, error);
    return report.result;
}

} // namespace sismed
