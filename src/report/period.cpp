/*
 * Turns the year text and months of a Period into checked numbers, or into an Input error.
 * yearProblem sorts a year text into a cause, which yearNumber throws and yearRule explains;
 * checkPeriod goes through its tests in a fixed order, so the first failure is the one reported.
 */
#include "report/period.h"

#include "report/error.h"
#include "report/month_rule.h"
#include "report/text.h"

namespace sismed {

namespace {

// The year text as a number, or the error that refuses it: the text of
// the conversion that failed, with the cause the operator reads about.
int yearNumber(const std::string& text)
{
    const ErrorCause problem = yearProblem(text);
    if (problem == ErrorCause::YearNotANumber)
        throw Error(ErrorKind::Input, "'" + printable(text) + "' is not a valid integer value",
                    problem);
    if (problem == ErrorCause::YearOutOfCalendar)
        throw Error(ErrorKind::Input, "Invalid argument to date encode", problem);
    if (problem != ErrorCause::None)
        throw Error(ErrorKind::Input,
                    "El año '" + printable(text) + "' lleva signo o ceros a la izquierda",
                    problem);
    // What gets here is 1 to 4 digits with no sign or leading zero, so stoi cannot throw and the
    // result is 1 to 9999.
    return std::stoi(text);
}

} // namespace

ErrorCause yearProblem(std::string_view text)
{
    std::string_view digits = text;
    const bool signed_ = !digits.empty() && (digits[0] == '+' || digits[0] == '-');
    if (signed_)
        digits.remove_prefix(1);
    if (digits.empty() || !allDigits(digits))
        return ErrorCause::YearNotANumber;
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string_view::npos)
        return ErrorCause::YearOutOfCalendar; // zero, however written
    const std::string_view significant = digits.substr(firstNonZero);
    // Counts the digits after the leading zeros instead of converting, so a long text cannot
    // overflow: "12025" has five and is out, "02025" has four and goes on to be YearNotPlain.
    // Testing the minus first makes "-2025" out of the calendar rather than badly written.
    if ((signed_ && text[0] == '-') || significant.size() > 4)
        return ErrorCause::YearOutOfCalendar;
    if (signed_ || firstNonZero != 0)
        return ErrorCause::YearNotPlain;
    return ErrorCause::None;
}

std::string yearRule(ErrorCause problem)
{
    switch (problem) {
    case ErrorCause::YearNotANumber:
        return "el año debe ser un número entero, escrito con cifras, como 2025";
    case ErrorCause::YearOutOfCalendar:
        return "el año debe estar entre 1 y 9999";
    case ErrorCause::YearNotPlain:
        return "el año se escribe solo con cifras, sin signo ni ceros a la izquierda, como 2025";
    default:
        return {};
    }
}

std::string yearDigits(int year)
{
    std::string text = std::to_string(year);
    // 985 becomes "0985"; the test also keeps the unsigned subtraction from wrapping for longer
    // numbers.
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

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
    // Left unpadded, since yearProblem refuses leading zeros.
    period.yearText = std::to_string(currentYear);
    period.startMonth = 1;
    // An empty end month counts as less than 1, so the rule gives 1 + 2 = 3: January to March.
    period.endMonth = monthRule(period.startMonth, std::nullopt);
    return period;
}

void refusedOrder(const Period& period)
{
    // A missing month passes, so a half-filled period can be given; equal months pass too, as a
    // period of one month.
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
    if (!period.startMonth)
        throw Error(ErrorKind::Input, "El mes inicial está vacío.");
    if (!period.endMonth)
        throw Error(ErrorKind::Input, "El mes final está vacío.");
    CheckedPeriod checked;
    checked.year = yearNumber(period.yearText);
    checked.yearText = yearDigits(checked.year);
    checked.startMonth = *period.startMonth;
    checked.endMonth = *period.endMonth;
    if (checked.startMonth < 1 || checked.startMonth > 12)
        throw Error(ErrorKind::Input, "El mes inicial debe estar entre 1 y 12.");
    if (checked.endMonth < 1 || checked.endMonth > 12)
        throw Error(ErrorKind::Input, "El mes final debe estar entre 1 y 12.");
    // Comes last, so a start month of 13 is reported as out of range and not as a wrong order.
    refusedOrder(period);
    return checked;
}

} // namespace sismed
