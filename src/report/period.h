#pragma once
// The report period: the year as typed and the two months, as the window's
// fields hold them and sismed-export's options give them; the period every
// front end starts from, and its checks.
#include <optional>
#include <string>

namespace sismed {

struct Period {
    std::string yearText;          // as typed, used as typed in the query
    std::optional<int> startMonth; // empty when the field is empty
    std::optional<int> endMonth;
    bool operator==(const Period&) const = default;
};

// The period a front end starts from: the year `currentYear`, start month
// 1, and the end month the month rule gives for it (3).
Period startPeriod(int currentYear);

// "enero" .. "diciembre"; empty for a number that is no month.
std::string monthName(int month);

// A period that passed checkPeriod.
struct CheckedPeriod {
    int year = 0;
    int startMonth = 0;
    int endMonth = 0;
};

// The checks of a period, in this order: both months given, the year a
// whole number of digits that the calendar holds (1 to 9999), each month 1
// to 12, and the end month not before the start month (refusedOrder).
// Throws sismed::Error (Input) with the operator's text.
CheckedPeriod checkPeriod(const Period& period);

// Only the last check: an end month before the start month, both given,
// is refused with the same text as checkPeriod's. Cheap and without
// lookups, so that a front end can refuse it before it connects or reads
// anything.
void refusedOrder(const Period& period);

} // namespace sismed
