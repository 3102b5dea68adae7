/*
 * Turns the typed year and the two optional months into plain numbers, or throws at the first
 * check that fails, so a caller sees one problem at a time. checkPeriod reads the year through
 * yearNumber and leaves the order of the months to refusedOrder, which also works alone. No state
 * is kept between calls.
 */
#include "report/period.h"

#include <charconv>

#include "report/error.h"
#include "report/month_rule.h"
#include "report/text.h"

namespace sismed {

namespace {

// The year text as a number: digits only, an int, and a year the calendar
// holds.
int yearNumber(const std::string& text)
{
    int year = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, year);
    // from_chars alone would take "-5" and stop quietly at the "x" of "20x4"; allDigits and the
    // ptr test refuse both. Digits too large for an int fail here through error, while "0" gets
    // past and fails the range below.
    if (text.empty() || !allDigits(text) || error != std::errc{} || ptr != end)
        throw Error(ErrorKind::Input, "'" + printable(text) + "' is not a valid integer value",
                    ErrorCause::YearNotANumber);
    if (year < 1 || year > 9999)
        throw Error(ErrorKind::Input, "Invalid argument to date encode",
                    ErrorCause::YearOutOfCalendar);
    return year;
}

} // namespace

std::string monthName(int month)
{
    static constexpr const char* kNames[] = {"enero",   "febrero",    "marzo",   "abril",
                                             "mayo",    "junio",      "julio",   "agosto",
                                             "septiembre", "octubre", "noviembre", "diciembre"};
    return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

Period startPeriod(int currentYear)
{
    Period period;
    period.yearText = std::to_string(currentYear);
    period.startMonth = 1;
    period.endMonth = monthRule(period.startMonth, std::nullopt);
    return period;
}

void refusedOrder(const Period& period)
{
    // A missing month passes, since there is nothing to compare; so do equal months. The range 1
    // to 12 is not looked at here.
    if (!period.startMonth || !period.endMonth || *period.endMonth >= *period.startMonth)
        return;
    throw Error(ErrorKind::Input,
                "El mes final (" + std::to_string(*period.endMonth) +
                    ") es anterior al mes inicial (" + std::to_string(*period.startMonth) +
                    "). Elija un mes final igual o posterior al inicial; no se generó ningún "
                    "archivo.");
}

CheckedPeriod checkPeriod(const Period& period)
{
    // Both months must be known to be there before they are dereferenced below.
    if (!period.startMonth)
        throw Error(ErrorKind::Input, "El mes inicial está vacío.");
    if (!period.endMonth)
        throw Error(ErrorKind::Input, "El mes final está vacío.");
    CheckedPeriod checked;
    checked.year = yearNumber(period.yearText);
    checked.startMonth = *period.startMonth;
    checked.endMonth = *period.endMonth;
    if (checked.startMonth < 1 || checked.startMonth > 12)
        throw Error(ErrorKind::Input, "El mes inicial debe estar entre 1 y 12.");
    if (checked.endMonth < 1 || checked.endMonth > 12)
        throw Error(ErrorKind::Input, "El mes final debe estar entre 1 y 12.");
    // Comes after the range checks, so 13 to 2 is reported as a bad start month, not as a wrong
    // order.
    refusedOrder(period);
    return checked;
}

} // namespace sismed
