#include "platform/Locale.h"

#include <gtest/gtest.h>

#include <clocale>

// The plain default in the C locale: "%x" is MM/DD/YY.
TEST(Locale, PosixDefaultFormatsAndParsesTheShortForm)
{
    std::setlocale(LC_ALL, "C");
    CPosixLocaleDates dates;
    EXPECT_EQ(dates.FormatDate({2024, 3, 5}, false), "03/05/24");
    EXPECT_EQ(dates.FormatDate({2024, 3, 5}, true), "Tuesday, March 5, 2024");

    struct Case {
        const char* text;
        bool ok;
        CalendarDate date;
    };
    const Case cases[] = {
        {"03/05/24", true, {2024, 3, 5}},
        {"3/5/2024", true, {2024, 3, 5}},
        {" 12-31-99 ", true, {1999, 12, 31}},
        {"1/1/29", true, {2029, 1, 1}},
        {"1/1/30", true, {1930, 1, 1}},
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
