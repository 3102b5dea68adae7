#pragma once
// Pieces shared by the fuzz targets: a reader that turns any byte string
// into structured values, a check that aborts with a message (so both
// libFuzzer and the replay driver report the input), an independent
// rendering of exact decimals, and a scratch directory for targets that
// write files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sismed::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what,
                              const std::string& detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond) \
    ((cond) ? (void)0 : ::sismed::fuzz::fail(__FILE__, __LINE__, #cond, std::string()))
#define FUZZ_CHECK_MSG(cond, detail) \
    ((cond) ? (void)0 : ::sismed::fuzz::fail(__FILE__, __LINE__, #cond, (detail)))

// Printable form of arbitrary bytes for failure messages.
std::string escaped(std::string_view bytes);

// Reads values off the input from the front; once the input is used up every
// value is zero or empty, so every byte string is a valid input.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    std::uint8_t byte()
    {
        return pos_ < size_ ? data_[pos_++] : 0;
    }
    bool flag() { return (byte() & 1) != 0; }
    // 0 .. n-1 (n <= 256).
    unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }

    // Little-endian, fewer bytes when the input ends.
    std::uint64_t u64()
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
        return value;
    }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    std::int32_t i32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return static_cast<std::int32_t>(value);
    }

    // A length byte (mod max+1), then that many bytes.
    std::string text(std::size_t max)
    {
        const std::size_t length = byte() % (max + 1);
        std::string out;
        for (std::size_t i = 0; i < length && !empty(); ++i)
            out.push_back(static_cast<char>(byte()));
        return out;
    }

    // A length byte (mod max+1), then one digit per byte.
    std::string digits(std::size_t max)
    {
        const std::size_t length = byte() % (max + 1);
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out.push_back(static_cast<char>('0' + byte() % 10));
        return out;
    }

    // A text drawn mostly from the bytes that matter to records and paths.
    std::string nastyText(std::size_t max)
    {
        static constexpr char kAlphabet[] = {'A', 'z', '0', '9', ' ', ',', '\r', '\n',
                                             '\0', '/', '\\', '.', '"', ':', '\'', '\x7f',
                                             '\t', '-', '\xc3', '\xb1'};
        const std::size_t length = byte() % (max + 1);
        std::string out;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = byte();
            // Half the bytes come from the alphabet, half pass through.
            out.push_back(b & 0x80 ? kAlphabet[b % sizeof kAlphabet] : static_cast<char>(b));
        }
        return out;
    }

    std::string_view rest()
    {
        const std::size_t at = pos_ < size_ ? pos_ : size_;
        pos_ = size_;
        return {reinterpret_cast<const char*>(data_) + at, size_ - at};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Hundredths as plain decimal text, built from the quotient and remainder
// with std::to_string and trimming: "-" when negative, the integer part, and
// "." with the fraction only when it is not zero, trailing zeros dropped.
std::string referenceDecimal(std::int64_t hundredths);

// A folder of this process for targets that write files, empty on return
// of every call (removed at exit). On tmpfs when /dev/shm exists, so
// that fsync costs nothing.
const std::string& scratchDir();
// Removes everything inside the scratch folder.
void clearScratch();

} // namespace sismed::fuzz
