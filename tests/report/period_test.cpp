// The one check of a typed year, which the window's export and
// sismed-export's --year share, and the year the queries and the files get.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "report/error.h"
#include "report/period.h"

namespace sismed {
namespace {

using namespace std::string_literals;

TEST(Year, CheckedOneWay)
{
    struct Case {
        std::string text;
        ErrorCause problem;
        const char* digits; // what the query and the files get, for a year
    };
    const Case cases[] = {
        {"2025", ErrorCause::None, "2025"},
        {"1", ErrorCause::None, "0001"},
        {"25", ErrorCause::None, "0025"},
        {"999", ErrorCause::None, "0999"},
        {"1000", ErrorCause::None, "1000"},
        {"9999", ErrorCause::None, "9999"},
        // Numbers the calendar does not hold, however they are written.
        {"0", ErrorCause::YearOutOfCalendar, nullptr},
        {"0000", ErrorCause::YearOutOfCalendar, nullptr},
        {"-1", ErrorCause::YearOutOfCalendar, nullptr},
        {"-2025", ErrorCause::YearOutOfCalendar, nullptr},
        {"-0", ErrorCause::YearOutOfCalendar, nullptr},
        {"+0", ErrorCause::YearOutOfCalendar, nullptr},
        {"10000", ErrorCause::YearOutOfCalendar, nullptr},
        {"0010000", ErrorCause::YearOutOfCalendar, nullptr},
        {"99999999999999999999", ErrorCause::YearOutOfCalendar, nullptr},
        // A year, but not written the one way.
        {"02025", ErrorCause::YearNotPlain, nullptr},
        {"00002025", ErrorCause::YearNotPlain, nullptr},
        {"0025", ErrorCause::YearNotPlain, nullptr},
        {"+2025", ErrorCause::YearNotPlain, nullptr},
        // Not a whole number of ASCII digits.
        {"", ErrorCause::YearNotANumber, nullptr},
        {"-", ErrorCause::YearNotANumber, nullptr},
        {"+", ErrorCause::YearNotANumber, nullptr},
        {"20x5", ErrorCause::YearNotANumber, nullptr},
        {" 2025", ErrorCause::YearNotANumber, nullptr},
        {"2025 ", ErrorCause::YearNotANumber, nullptr},
        {"2025\n", ErrorCause::YearNotANumber, nullptr},
        {"2025.0", ErrorCause::YearNotANumber, nullptr},
        {"--2025", ErrorCause::YearNotANumber, nullptr},
        {"2025\0"s, ErrorCause::YearNotANumber, nullptr},
        {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa5", ErrorCause::YearNotANumber, nullptr}, // Arabic-Indic
        {"2018'),0,0,0) --", ErrorCause::YearNotANumber, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(yearProblem(c.text), c.problem);
        const Period period{c.text, 1, 3};
        if (c.digits) {
            const CheckedPeriod checked = checkPeriod(period);
            EXPECT_EQ(checked.yearText, c.digits);
            EXPECT_EQ(checked.year, std::stoi(c.digits));
            continue;
        }
        try {
            checkPeriod(period);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Input);
            EXPECT_EQ(e.cause(), c.problem);
        }
        EXPECT_FALSE(yearRule(c.problem).empty());
    }
}

TEST(Year, RulesSayWhatIsWrong)
{
    EXPECT_EQ(yearRule(ErrorCause::YearOutOfCalendar), "el año debe estar entre 1 y 9999");
    EXPECT_EQ(yearRule(ErrorCause::YearNotANumber),
              "el año debe ser un número entero, escrito con cifras, como 2025");
    EXPECT_EQ(yearRule(ErrorCause::YearNotPlain),
              "el año se escribe solo con cifras, sin signo ni ceros a la izquierda, como 2025");
    EXPECT_EQ(yearRule(ErrorCause::None), "");
    EXPECT_EQ(yearRule(ErrorCause::LoginRejected), "");
}

// The period the window opens with, and the one sismed-export exports
// without --year, --from and --to.
TEST(StartPeriod, TheCurrentYearFromJanuaryToMarch)
{
    const Period period = startPeriod(platform::currentYear());
    EXPECT_EQ(period, (Period{std::to_string(platform::currentYear()), 1, 3}));
    EXPECT_EQ(startPeriod(2031), (Period{"2031", 1, 3}));
}

} // namespace
} // namespace sismed
