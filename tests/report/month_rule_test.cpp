// The end month following the start month.
#include <gtest/gtest.h>

#include "report/month_rule.h"

namespace sismed {
namespace {

TEST(MonthRule, Table)
{
    using M = std::optional<int>;
    struct Case {
        M start;
        M end;
        M expected;
    };
    const Case cases[] = {
        // End month not less than the start month: unchanged.
        {1, 3, 3},
        {2, 6, 6},
        {5, 5, 5},
        {11, 12, 12},
        {12, 12, 12},
        // End month behind: start + 2, at most 12.
        {5, 3, 7},
        {4, 1, 6},
        {2, 1, 4},
        {10, 3, 12},
        {10, 9, 12},
        {11, 3, 12},
        {11, 10, 12},
        {12, 3, 12},
        {12, 11, 12},
        // Empty months: empty is less than any number, two empties are equal.
        {1, std::nullopt, 3},
        {4, std::nullopt, 6},
        {11, std::nullopt, 12},
        {std::nullopt, 3, 3},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "start " << (c.start ? std::to_string(*c.start) : "empty") << ", end "
                     << (c.end ? std::to_string(*c.end) : "empty"));
        EXPECT_EQ(monthRule(c.start, c.end), c.expected);
    }
}

TEST(MonthRule, TypingTwelveDigitByDigit)
{
    // "1" then "12" into the start month with the end month at 3.
    std::optional<int> end = 3;
    end = monthRule(1, end);
    EXPECT_EQ(end, 3);
    end = monthRule(12, end);
    EXPECT_EQ(end, 12);
}

TEST(MonthRule, WhatTheWindowsEndMonthShowsAfterEachStartChange)
{
    // What the window's end month shows after each change of the start
    // month, from what it showed before.
    using M = std::optional<int>;
    const struct {
        M start;
        M end;
        M shown;
    } cases[] = {
        {1, std::nullopt, 3}, // start-up
        {5, 3, 7},  {10, 3, 12}, {11, 3, 12}, {12, 3, 12}, {2, 6, 6},
        {std::nullopt, 4, 4},  // the start month emptied: nothing changes
        {4, std::nullopt, 6},  // the end month emptied, then the start month changed
        {1, 3, 3},  {12, 3, 12}, // 12 typed digit by digit: after the 1, after the 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monthRule(c.start, c.end), c.shown)
            << (c.start ? *c.start : 0) << " " << (c.end ? *c.end : 0);
    }
}

TEST(MonthRule, StartUpGivesJanuaryToMarch)
{
    EXPECT_EQ(monthRule(1, std::nullopt), 3);
}

// The months the command line takes and a file's header may hold.
TEST(MonthNumber, OneOrTwoDigitsFromOneToTwelve)
{
    const struct {
        const char* text;
        std::optional<int> month;
    } cases[] = {
        {"1", 1},        {"01", 1},       {"9", 9},        {"09", 9},       {"10", 10},
        {"12", 12},      {"0", {}},       {"00", {}},      {"13", {}},      {"012", {}},
        {"", {}},        {" 1", {}},      {"1 ", {}},      {"+1", {}},      {"-1", {}},
        {"1.0", {}},     {"\xD9\xA1", {}}, // an Arabic-Indic one
    };
    for (const auto& c : cases)
        EXPECT_EQ(monthNumber(c.text), c.month) << '"' << c.text << '"';
}

} // namespace
} // namespace sismed
