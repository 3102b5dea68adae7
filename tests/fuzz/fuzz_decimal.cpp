// Exact decimals (hundredths) -> plain decimal text, against a reference
// built differently, and parsed back.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "report/report_file.h"

namespace {

using sismed::fuzz::escaped;

// The text back to hundredths; nothing when it is not in the written form
// ("-" only for a value below zero, no leading zeros, one or two fraction
// digits with no trailing zero, "." as the decimal symbol).
bool parseBack(const std::string& text, std::int64_t& value)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    const std::size_t wholeStart = i;
    std::uint64_t magnitude = 0; // in hundredths; 2^64 holds |INT64_MIN|
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<unsigned>(text[i] - '0'), &magnitude))
            return false;
        ++i;
    }
    const std::size_t wholeDigits = i - wholeStart;
    if (wholeDigits == 0 || (wholeDigits > 1 && text[wholeStart] == '0'))
        return false;
    if (__builtin_mul_overflow(magnitude, 100u, &magnitude))
        return false;
    if (i < text.size()) {
        if (text[i] != '.' || text.size() - i < 2 || text.size() - i > 3 || text.back() == '0')
            return false;
        unsigned scale = 10;
        for (++i; i < text.size(); ++i, scale /= 10) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            if (__builtin_add_overflow(magnitude, static_cast<unsigned>(text[i] - '0') * scale,
                                       &magnitude))
                return false;
        }
    }
    if (negative && magnitude == 0)
        return false;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return false;
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

void checkValue(std::int64_t hundredths)
{
    const std::string text = sismed::renderDecimal(hundredths);
    const std::string expected = sismed::fuzz::referenceDecimal(hundredths);
    FUZZ_CHECK_MSG(text == expected, std::to_string(hundredths) + " gives " + escaped(text) +
                                         ", expected " + escaped(expected));
    std::int64_t back = 0;
    FUZZ_CHECK_MSG(parseBack(text, back), std::to_string(hundredths) + " gives " + escaped(text));
    FUZZ_CHECK_MSG(back == hundredths, std::to_string(hundredths) + " gives " + escaped(text) +
                                           ", read back as " + std::to_string(back));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The value comes from the first bytes (little-endian, sign taken from
    // the last byte read), so short inputs give small values of either sign.
    std::uint64_t raw = 0;
    const std::size_t n = size < 8 ? size : 8;
    for (std::size_t i = 0; i < n; ++i)
        raw |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    if (n > 0 && n < 8 && (data[n - 1] & 0x80) != 0)
        raw |= ~std::uint64_t{0} << (8 * n);
    const auto value = static_cast<std::int64_t>(raw);
    checkValue(value);
    // Its neighbours across the next whole unit, and its negation.
    if (value > INT64_MIN + 200 && value < INT64_MAX - 200) {
        for (int delta = -101; delta <= 101; delta += 17)
            checkValue(value + delta);
    }
    if (value != INT64_MIN)
        checkValue(-value);
    return 0;
}
