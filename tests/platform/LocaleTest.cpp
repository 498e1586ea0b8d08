/*
 * Checks that the POSIX date service writes dates and reads them back in the C locale. A two-digit
 * year has no century, so parsing takes it from the current year; both tests therefore set the
 * locale and install a manual clock before they parse anything.
 */
#include "platform/Locale.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <clocale>

// The plain default in the C locale: "%x" is MM/DD/YY.
TEST(Locale, PosixDefaultFormatsAndParsesTheShortForm)
{
    std::setlocale(LC_ALL, "C");
    CManualClock clock;  // in 2026
    CServiceGuard clockGuard(SetClock, &clock);
    CPosixLocaleDates dates;
    EXPECT_EQ(dates.FormatDate({2024, 3, 5}, false), "03/05/24");
    EXPECT_EQ(dates.FormatDate({2024, 3, 5}, true), "Tuesday, March 5, 2024");

    struct Case {
        const char* text;
        bool ok;
        CalendarDate date;
    };
    // In 2026 the two-digit window runs from 1947 to 2046, so 46 reads as 2046 and 47 as 1947.
    // Four digits are taken as written, which is why 1/1/1930 stays in 1930 while 1/1/30 becomes
    // 2030. A date must have exactly three parts and exist in the calendar: 2000 had a leap day,
    // 2023 had none.
    const Case cases[] = {
        {"03/05/24", true, {2024, 3, 5}},
        {"3/5/2024", true, {2024, 3, 5}},
        {" 12-31-99 ", true, {1999, 12, 31}},
        {"1/1/30", true, {2030, 1, 1}},
        {"6/15/46", true, {2046, 6, 15}},
        {"6/15/47", true, {1947, 6, 15}},
        {"2/29/00", true, {2000, 2, 29}},
        {"1/1/1930", true, {1930, 1, 1}},
        {"2024-03-05", true, {2024, 3, 5}},
        {"2/29/2023", false, {}},
        {"13/1/2024", false, {}},
        {"3/5", false, {}},
        {"3/5/2024/1", false, {}},
        {"March 5", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        CalendarDate d;
        EXPECT_EQ(dates.ParseDate(c.text, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.year, c.date.year) << c.text;
            EXPECT_EQ(d.month, c.date.month) << c.text;
            EXPECT_EQ(d.day, c.date.day) << c.text;
        }
    }
}

// Two digits name the year from 79 years back to 20 ahead of the current
// one: every year in that window reads back as it was written.
TEST(Locale, TwoDigitYearsFollowTheCurrentYear)
{
    std::setlocale(LC_ALL, "C");
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    CPosixLocaleDates dates;
    for (const int now : {2026, 2040, 2099}) {
        clock.SetLocal({now, 7, 1, 12, 0, 0, 1});
        for (int year = 1980; year <= 2060; ++year) {
            const std::string text = dates.FormatDate({year, 6, 15}, false);
            // Eight characters mean that the year was written with two digits, so the century
            // really is lost before parsing.
            ASSERT_EQ(text.size(), 8u) << text;
            CalendarDate back;
            ASSERT_TRUE(dates.ParseDate(text, back)) << text;
            const bool inWindow = year >= now - kTwoDigitYearsBack && year <= now + kTwoDigitYearsAhead;
            // A year outside the window comes back one century off, on the side that lies inside
            // it: in 2026, 2050 is past 2046 and reads as 1950; in 2099, 1980 is before 2020 and
            // reads as 2080.
            EXPECT_EQ(back.year, inWindow ? year : year + (year < now ? 100 : -100)) << text << " in " << now;
        }
    }
}
