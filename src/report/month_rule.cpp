#include "report/month_rule.h"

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

} // namespace sismed
