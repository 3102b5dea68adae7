#include "report/report_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/error.h"

namespace sismed {

namespace {

constexpr Column kSalesColumns[] = {
    {"ITEM", ColumnType::Integer},    {"MES", ColumnType::Text},
    {"CANAL", ColumnType::Text},      {"CUM", ColumnType::Text},
    {"COMERC", ColumnType::Text},     {"PRMIN", ColumnType::Decimal},
    {"PRMAX", ColumnType::Decimal},   {"VENTAS", ColumnType::Decimal},
    {"CANTIDAD", ColumnType::Decimal}, {"FACMIN", ColumnType::Text},
    {"FACMAX", ColumnType::Text},
};
constexpr std::size_t kSalesAmount = 7; // VENTAS

constexpr Column kPurchaseColumns[] = {
    {"ITEM", ColumnType::Integer},    {"MES", ColumnType::Text},
    {"CUM", ColumnType::Text},        {"PRMIN", ColumnType::Decimal},
    {"PRMAX", ColumnType::Decimal},   {"COMPRAS", ColumnType::Decimal},
    {"CANTIDAD", ColumnType::Decimal}, {"FACMIN", ColumnType::Text},
    {"FACMAX", ColumnType::Text},
};
constexpr std::size_t kPurchaseAmount = 5; // COMPRAS

constexpr std::size_t kMaxColumns = std::size(kSalesColumns);

// Room for any rendered number: an int64 has at most 19 digits, plus the
// sign, the point and two fraction digits.
constexpr std::size_t kNumberRoom = 32;

// Detail records are gathered in this buffer before each write.
constexpr std::size_t kBufferSize = 256 * 1024;

// Every number goes through to_chars and plain digit arithmetic, so the
// decimal point is always "." whatever locale the process runs under.
char* putInteger(char* out, std::int64_t value)
{
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

char* putDecimal(char* out, std::int64_t hundredths)
{
    std::uint64_t magnitude = static_cast<std::uint64_t>(hundredths);
    if (hundredths < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    out = std::to_chars(out, out + kNumberRoom, magnitude / 100).ptr;
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            *out++ = static_cast<char>('0' + fraction % 10);
    }
    return out;
}

std::string integerText(std::int64_t value)
{
    char text[kNumberRoom];
    return std::string(text, putInteger(text, value));
}

// A comma would add a field to the record, a CR or LF a record to the file.
bool breaksRecord(std::string_view text)
{
    for (const char c : text) {
        if (c == ',' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

[[noreturn]] void writeFailed(const std::string& path, int error)
{
    throw Error("No se pudo escribir el archivo " + path + ": " +
                std::generic_category().message(error));
}

// A file of ours in the target's directory: closed and removed on every
// path unless it has been renamed into place.
class TempFile {
public:
    TempFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    // Returns close()'s result; the descriptor is gone either way.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }
    // The name no longer belongs to us (removed, or renamed into place).
    void forgetName() { name_.clear(); }

private:
    std::string name_;
    int fd_;
};

std::uint64_t randomSeed()
{
    std::uint64_t seed = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(::getpid()) << 32;
    try {
        std::random_device device;
        seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // The clock and the process id are enough to start the name search.
    }
    return seed;
}

// Creates a new file named "." + prefix + "-" + 16 hex digits + ".tmp" in
// `dir` (which ends with "/"). The mode is the one a plain create gets.
TempFile createTemp(const std::string& dir, std::string_view prefix,
                    const std::string& target, int access)
{
    thread_local std::mt19937_64 random(randomSeed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        const std::uint64_t value = random();
        for (int i = 0; i < 16; ++i)
            suffix[i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
        suffix[16] = '\0';
        std::string name = dir + "." + std::string(prefix) + "-" + suffix + ".tmp";
        const int fd = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return TempFile(std::move(name), fd);
        if (errno != EEXIST)
            writeFailed(target, errno);
    }
    writeFailed(target, EEXIST);
}

// Writes through one reused buffer into `fd`.
class Output {
public:
    Output(int fd, const std::string& path, char* buffer, std::size_t capacity)
        : fd_(fd), path_(path), buffer_(buffer), capacity_(capacity)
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
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                writeFailed(path_, errno);
            }
            if (n == 0)
                writeFailed(path_, ENOSPC);
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += n;
        }
    }

    int fd_;
    const std::string& path_;
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    std::int64_t written_ = 0;
};

// Appends `size` bytes of `from` (from its start) to `to`, in the kernel
// when it can, else through `buffer`.
void copyAll(int from, int to, std::int64_t size, char* buffer, std::size_t capacity,
             const std::string& path)
{
    off_t offset = 0;
    bool inKernel = true;
    while (offset < size && inKernel) {
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr,
                                            static_cast<std::size_t>(size - offset), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != ENOSYS && errno != EXDEV && errno != EINVAL &&
            errno != EOPNOTSUPP)
            writeFailed(path, errno);
        inKernel = false; // not offered here: copy the rest by hand
    }
    Output out(to, path, buffer, capacity);
    while (offset < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - offset,
                                                            static_cast<std::int64_t>(capacity)));
        const ssize_t n = ::pread(from, buffer, want, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeFailed(path, errno);
        }
        if (n == 0)
            writeFailed(path, EIO); // the details file is shorter than what was written
        out.commit(buffer + n);
        out.flush();
        offset += n;
    }
}

// Makes the rename durable; the file is already in place, so a failure
// here changes nothing the operator can act on.
void syncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void checkHeaderText(std::string_view what, std::string_view value, const std::string& path)
{
    if (breaksRecord(value)) {
        throw Error(std::string(what) +
                    " contiene una coma o un salto de línea y dañaría el archivo " + path +
                    ": " + std::string(value));
    }
}

std::string headerRecord(FileKind kind, const ReportParams& params, std::int64_t rows,
                         const std::optional<std::int64_t>& total)
{
    const std::string count = integerText(rows);
    std::string header = kind == FileKind::Sales ? "1,1,NI," : "1,2,NI,";
    header += params.nit;
    header += ',';
    header += integerText(params.checkDigit);
    header += ',';
    if (kind == FileKind::Sales) {
        header += count;
        header += ",,,,";
        header += params.yearText;
        header += ',';
        header += plainMonth(params.startMonth);
        header += ',';
        header += plainMonth(params.endMonth);
    } else {
        if (params.branchId != "0")
            header += params.branchName;
        header += ',';
        header += params.yearText;
        header += ',';
        header += twoDigitMonth(params.startMonth);
        header += ',';
        header += twoDigitMonth(params.endMonth);
    }
    header += ',';
    header += count;
    header += ',';
    if (total)
        header += renderDecimal(*total);
    header += "\r\n";
    return header;
}

} // namespace

std::span<const Column> columns(FileKind kind)
{
    if (kind == FileKind::Sales)
        return kSalesColumns;
    return kPurchaseColumns;
}

std::size_t amountColumn(FileKind kind)
{
    return kind == FileKind::Sales ? kSalesAmount : kPurchaseAmount;
}

std::string rellenaceros(std::string_view text, int width)
{
    if (text.size() >= 12 || width <= 0 || static_cast<std::size_t>(width) <= text.size())
        return std::string(text);
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + std::string(text);
}

std::string_view filePrefix(FileKind kind)
{
    return kind == FileKind::Sales ? "MED113MVEN" : "MED114MCOM";
}

std::string plainMonth(int month)
{
    return integerText(month);
}

std::string twoDigitMonth(int month)
{
    if (month >= 0 && month < 10)
        return "0" + integerText(month);
    return integerText(month);
}

int lastDayOfMonth(int year, int month)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        throw Error("Invalid argument to date encode");
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string renderDecimal(std::int64_t hundredths)
{
    char text[kNumberRoom];
    return std::string(text, putDecimal(text, hundredths));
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
    throw Error(std::string(what) + " no puede formar parte del nombre de un archivo: " +
                std::string(text));
}

} // namespace

void checkBranchName(std::string_view name)
{
    if (name == "." || name == ".." || !fitsInFileName(name))
        notInFileName("El nombre de la sucursal", name);
}

std::string composeFileName(FileKind kind, const ReportParams& params)
{
    // Each part must stay inside the one file name.
    if (!fitsInFileName(params.yearText))
        notInFileName("El año", params.yearText);
    if (!fitsInFileName(params.nit))
        notInFileName("El NIT", params.nit);
    const bool oneBranch = params.branchId != "0";
    if (oneBranch)
        checkBranchName(params.branchName);
    std::string path = params.installDir;
    path += '/';
    path += filePrefix(kind);
    path += params.yearText;
    path += twoDigitMonth(params.endMonth);
    path += twoDigitMonth(lastDayOfMonth(params.year, params.endMonth));
    path += "NI";
    path += rellenaceros(params.nit, 12);
    if (oneBranch) {
        path += "SU";
        path += params.branchName;
    }
    path += ".txt";
    return path;
}

WrittenFile writeReportFile(FileKind kind, const ReportParams& params, RowSource& rows,
                            const RowProgress& progress)
{
    const std::string path = composeFileName(kind, params);
    checkHeaderText("El NIT", params.nit, path);
    checkHeaderText("El año", params.yearText, path);
    if (kind == FileKind::Purchases && params.branchId != "0")
        checkHeaderText("El nombre de la sucursal", params.branchName, path);

    const std::span<const Column> cols = columns(kind);
    const std::size_t amount = amountColumn(kind);
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    const auto buffer = std::make_unique<char[]>(kBufferSize);

    // Details first, into a file that has no name from the start: whatever
    // happens, it disappears with its descriptor.
    TempFile details = createTemp(dir, filePrefix(kind), path, O_RDWR);
    if (::unlink(details.name().c_str()) != 0)
        writeFailed(path, errno);
    details.forgetName();

    Output out(details.fd(), path, buffer.get(), kBufferSize);
    std::array<Field, kMaxColumns> storage{};
    const std::span<Field> row(storage.data(), cols.size());
    std::int64_t count = 0;
    std::int64_t sum = 0;
    bool summed = false;
    for (;;) {
        for (Field& field : row)
            field = Field{};
        if (!rows.next(row))
            break;
        ++count;
        if (count > 1)
            out.put("\r\n");
        out.put('2');
        for (std::size_t i = 0; i < cols.size(); ++i) {
            out.put(',');
            const Field& field = row[i];
            if (field.null)
                continue;
            switch (cols[i].type) {
            case ColumnType::Integer:
                out.commit(putInteger(out.room(kNumberRoom), field.integer));
                break;
            case ColumnType::Decimal:
                out.commit(putDecimal(out.room(kNumberRoom), field.integer));
                if (i == amount) {
                    if (__builtin_add_overflow(sum, field.integer, &sum)) {
                        throw Error("La suma de la columna " + std::string(cols[i].name) +
                                    " es demasiado grande; no se generó el archivo " + path +
                                    ".");
                    }
                    summed = true;
                }
                break;
            case ColumnType::Text:
                if (breaksRecord(field.text)) {
                    throw Error("El valor de la columna " + std::string(cols[i].name) +
                                " en la fila " + integerText(count) +
                                " contiene una coma o un salto de línea y dañaría el archivo " +
                                path + ": " + std::string(field.text));
                }
                out.put(field.text);
                break;
            }
        }
        if (progress && count % 4096 == 0)
            progress(count);
    }
    out.flush();
    if (progress)
        progress(count);

    WrittenFile result;
    result.path = path;
    result.rows = count;
    if (summed)
        result.total = sum;

    // Then the finished file: header, the details behind it, synced, and
    // renamed over the target in one step.
    TempFile finished = createTemp(dir, filePrefix(kind), path, O_WRONLY);
    struct stat previous {};
    if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode) &&
        ::fchmod(finished.fd(), previous.st_mode & 07777) != 0)
        writeFailed(path, errno);
    Output head(finished.fd(), path, buffer.get(), kBufferSize);
    head.put(headerRecord(kind, params, count, result.total));
    head.flush();
    copyAll(details.fd(), finished.fd(), out.written(), buffer.get(), kBufferSize, path);
    if (::fsync(finished.fd()) != 0)
        writeFailed(path, errno);
    if (finished.close() != 0)
        writeFailed(path, errno);
    if (::rename(finished.name().c_str(), path.c_str()) != 0)
        writeFailed(path, errno);
    finished.forgetName();
    syncDirectory(dir);
    return result;
}

} // namespace sismed
