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

// Exact decimal rendering of a value in hundredths: "-" when negative, no
// leading zeros, "." and the fraction without trailing zeros only when the
// fraction is not zero; zero (also -0.00) is "0".
std::string renderDecimal(std::int64_t hundredths);

// A whole number as the writer writes it: digits without leading zeros, "-"
// first when negative (never "-0"); nothing for any other text or a value
// beyond 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

// An exact decimal as the writer writes it (renderDecimal), in hundredths;
// nothing for any other text or a value beyond 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text);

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
