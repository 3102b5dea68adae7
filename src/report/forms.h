#pragma once
// How the SISMED files write numbers, months and dates, and how the checker
// reads them back: one place for both directions, so that what the writer
// writes is exactly what the checker accepts.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sismed {

// Room for any rendered number: an int64 has at most 19 digits, plus the
// sign, the point and two fraction digits.
inline constexpr std::size_t kNumberRoom = 32;

// Every number goes through to_chars and plain digit arithmetic, so the
// decimal point is always "." whatever locale the process runs under.
// Both write at `out`, which has kNumberRoom bytes of room, and return
// where the number ends.
inline char* putInteger(char* out, std::int64_t value)
{
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

inline char* putDecimal(char* out, std::int64_t hundredths)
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

std::string integerText(std::int64_t value);

// An ASCII decimal digit.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exact decimal rendering of a value in hundredths: "-" when negative, no
// leading zeros, "." and the fraction without trailing zeros only when the
// fraction is not zero; zero (also -0.00) is "0".
std::string renderDecimal(std::int64_t hundredths);

// The checker reads every number of a file through these two: inline, as
// they run on every field.
namespace forms_detail {

// Reads the digits at `p` (up to `end`) into `value`, which is built
// negative so that INT64_MIN fits; returns where they end, or nullptr when
// the value does not fit in 64 bits.
inline const char* negativeDigits(const char* p, const char* end, std::int64_t& value)
{
    for (; p != end && isDigit(*p); ++p) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, *p - '0', &value))
            return nullptr;
    }
    return p;
}

// Steps over a leading "-"; true when there was one.
inline bool takeMinus(const char*& p, const char* end)
{
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    return negative;
}

// The value built negative, with its sign: nothing for "-0" (zero is
// written "0") or for a positive value beyond 64 bits.
inline std::optional<std::int64_t> withSign(bool negative, std::int64_t builtNegative)
{
    if (negative)
        return builtNegative == 0 ? std::nullopt : std::optional<std::int64_t>(builtNegative);
    std::int64_t value = 0;
    if (__builtin_mul_overflow(builtNegative, -1, &value))
        return std::nullopt;
    return value;
}

} // namespace forms_detail

// A whole number as the writer writes it: digits without leading zeros, "-"
// first when negative (never "-0"); nothing for any other text or a value
// beyond 64 bits.
inline std::optional<std::int64_t> parseInteger(std::string_view text)
{
    using namespace forms_detail;
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = takeMinus(p, end);
    const char* const digits = p;
    std::int64_t value = 0; // built negative, so that INT64_MIN fits
    p = negativeDigits(p, end, value);
    if (p != end || digits == end || (end - digits > 1 && *digits == '0'))
        return std::nullopt;
    return withSign(negative, value);
}

// An exact decimal as the writer writes it (renderDecimal), in hundredths:
// "-" when negative, the integer part without leading zeros ("0" when
// zero), and only for a fraction other than zero "." and one or two digits
// without a trailing zero; zero is "0". Nothing for any other text or a
// value beyond 64 bits.
inline std::optional<std::int64_t> parseDecimal(std::string_view text)
{
    using namespace forms_detail;
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = takeMinus(p, end);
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
    return withSign(negative, value);
}


// How a month is written in a header.
enum class MonthForm {
    Plain,     // "1".."12"
    TwoDigits, // "01".."12"
};

std::string plainMonth(int month);    // "1".."12"
std::string twoDigitMonth(int month); // "01".."12"
std::string monthText(int month, MonthForm form);

// Gregorian; throws sismed::Error "Invalid argument to date encode" for a
// year outside 1..9999 (cause YearOutOfCalendar) or a month outside 1..12.
int lastDayOfMonth(int year, int month);

} // namespace sismed
