#include "report/forms.h"

#include "report/error.h"

namespace sismed {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

} // namespace

std::string integerText(std::int64_t value)
{
    char text[kNumberRoom];
    return std::string(text, putInteger(text, value));
}

std::string renderDecimal(std::int64_t hundredths)
{
    char text[kNumberRoom];
    return std::string(text, putDecimal(text, hundredths));
}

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

// "-" when negative, the integer part without leading zeros ("0" when
// zero), and only for a fraction other than zero "." and one or two digits
// without a trailing zero. Zero is "0".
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

std::string monthText(int month, MonthForm form)
{
    return form == MonthForm::TwoDigits ? twoDigitMonth(month) : plainMonth(month);
}

int lastDayOfMonth(int year, int month)
{
    if (year < 1 || year > 9999)
        throw Error(ErrorKind::Input, "Invalid argument to date encode",
                    ErrorCause::YearOutOfCalendar);
    if (month < 1 || month > 12)
        throw Error(ErrorKind::Input, "Invalid argument to date encode");
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace sismed
