/*
 * Checks, weighs and pads a NIT as text, never as one number, so its leading zeros count as
 * digits.
 */
#include "report/nit.h"

#include "report/text.h"

namespace sismed {

namespace {

// Weight of each digit of a NIT, from the rightmost one.
constexpr int kNitWeights[kNitDigitsMax] = {3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71};

} // namespace

std::optional<int> nitCheckDigit(std::string_view nit)
{
    // Must precede the loop, where k indexes the kNitDigitsMax weights.
    if (nit.size() > kNitDigitsMax)
        return std::nullopt;
    int sum = 0;
    const std::size_t n = nit.size();
    for (std::size_t k = 0; k < n; ++k) {
        const char c = nit[n - 1 - k];
        if (c < '0' || c > '9')
            return std::nullopt;
        sum += (c - '0') * kNitWeights[k];
    }
    // For "12" the sum is 2*3 + 1*7 = 13, the remainder 2 and the digit 9.
    const int r = sum % 11;
    return r == 0 || r == 1 ? r : 11 - r;
}

bool validNit(std::string_view nit)
{
    return !nit.empty() && nit.size() <= kNitDigitsMax && allDigits(nit);
}

std::string rellenaceros(std::string_view text, int width)
{
    // The sign is tested before the cast, which would make a negative width huge.
    if (text.size() >= 12 || width <= 0 || static_cast<std::size_t>(width) <= text.size())
        return std::string(text);
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + std::string(text);
}

} // namespace sismed
