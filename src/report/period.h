#pragma once
// The report period: the year as typed and the two months, as the window's
// fields hold them and sismed-export's options give them; the period every
// front end starts from, and its checks.
#include <optional>
#include <string>
#include <string_view>

#include "report/error.h"

namespace sismed {

struct Period {
    std::string yearText;          // as typed (yearProblem says what it may be)
    std::optional<int> startMonth; // empty when the field is empty
    std::optional<int> endMonth;
    bool operator==(const Period&) const = default;
};

// The period a front end starts from: the year `currentYear`, start month
// 1, and the end month the month rule gives for it (3).
Period startPeriod(int currentYear);

// "enero" .. "diciembre"; empty for a number that is no month.
std::string monthName(int month);

// The one check of a typed year, for the window and for sismed-export
// alike: ASCII digits only, no sign, blank or leading zero, a year from 1
// to 9999. Returns ErrorCause::None for such a year, else what is wrong
// with it:
//   YearNotANumber     not a whole number: "", "20x5", " 2025", "2025.0"
//   YearOutOfCalendar  a whole number outside 1..9999: "0", "-1", "10000"
//   YearNotPlain       a year written with a sign or leading zeros:
//                      "+2025", "02025", "00002025"
ErrorCause yearProblem(std::string_view text);

// What yearProblem found, as the operator reads it ("el año debe estar
// entre 1 y 9999"); empty for ErrorCause::None and causes of other things.
std::string yearRule(ErrorCause problem);

// The checked year as the report procedures and the files get it: always
// four digits, "2025", and "0025" for the year 25. The date in the files'
// names is eight digits (year, month, day), and the company database's
// procedures read a year of one or two digits as a day of 2001 (or refuse
// it); with four digits every year 1 to 9999 is the year it says.
std::string yearDigits(int year);

// A period that passed checkPeriod, as the query, the files' names and
// their headers get it.
struct CheckedPeriod {
    int year = 0;
    std::string yearText; // yearDigits(year): what the query and the files get
    int startMonth = 1;   // 1..12
    int endMonth = 3;     // 1..12, not before startMonth
    bool operator==(const CheckedPeriod&) const = default;
};

// The checks of a period, in this order: both months given, the year
// (yearProblem), each month 1 to 12, and the end month not before the
// start month (refusedOrder). Throws sismed::Error (Input) with the
// operator's text; a year's error has the cause yearProblem gave.
CheckedPeriod checkPeriod(const Period& period);

// Only the last check: an end month before the start month, both given,
// is refused with the same text as checkPeriod's. Cheap and without
// lookups, so that a front end can refuse it before it connects or reads
// anything.
void refusedOrder(const Period& period);

} // namespace sismed
