#include "report/month_rule.h"

#include "report/text.h"

namespace sismed {

namespace {

// Empty sorts before every number; two empties are equal.
bool less(const std::optional<int>& a, const std::optional<int>& b)
{
    if (!b)
        return false;
    if (!a)
        return true;
    return *a < *b;
}

} // namespace

std::optional<int> monthRule(std::optional<int> start, std::optional<int> end)
{
    if (!less(end, start))
        return end;
    // end < start implies a start month is there.
    return *start < 11 ? *start + 2 : 12;
}

std::optional<int> monthNumber(std::string_view text)
{
    if (text.empty() || text.size() > 2 || !allDigits(text))
        return std::nullopt;
    const int value = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    if (value < 1 || value > 12)
        return std::nullopt;
    return value;
}

} // namespace sismed
