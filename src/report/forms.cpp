/*
 * Gives the inline number writers a string form and adds the month forms and the length of a
 * month. Each buffer lives on the stack, and the end pointer the writer returns fixes the string's
 * length, so no terminator is needed.
 */
#include "report/forms.h"

#include "report/error.h"

namespace sismed {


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

std::string plainMonth(int month)
{
    return integerText(month);
}

std::string twoDigitMonth(int month)
{
    // Month 3 gives "03" and 12 gives "12"; a negative value gets no zero.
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
    // February has 29 days in 2000, but 28 in 1900.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace sismed
