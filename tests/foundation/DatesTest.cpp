/*
 * Checks the conversion between calendar fields and a 32-bit count of seconds from 1 January 1904,
 * and what builds on it: day limits, text, current time and ticks. Two values are special:
 * kDateNotSet, and 0, which date formatting and parsing treat as not set too. Date text goes
 * through a fake locale and the current time through a manual clock, each installed by a guard
 * before the functions under test are called, so results do not depend on the machine.
 */
#include "foundation/Dates.h"
#include "foundation/Idle.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/UserInterface.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <iterator>

namespace {

constexpr uint32_t kDay = 86400;

// Formats as "D.M.YYYY" (short) or "long D.M.YYYY"; parses "D.M.YYYY".
class CFixedLocaleDates : public ILocaleDates {
public:
    std::string FormatDate(const CalendarDate& d, bool longForm) override
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%d.%d.%d", longForm ? "long " : "", d.day, d.month, d.year);
        return buffer;
    }
    // Fills d before judging it, so after a false answer d may hold the refused date.
    bool ParseDate(const std::string& text, CalendarDate& d) override
    {
        if (text == "throw")
            throw std::runtime_error("parser failed");
        int day, month, year;
        char end;
        // The %c catches trailing text: "5.3.2024" gives 3 conversions, "5.3.2024x" gives 4 and is
        // refused.
        if (std::sscanf(text.c_str(), "%d.%d.%d%c", &day, &month, &year, &end) != 3)
            return false;
        d = {year, month, day};
        return IsValidCalendarDate(d);
    }
};

class DatesTest : public ::testing::Test {
protected:
    // Declared before the guard, so the object is built first and destroyed after it; the guard is
    // given its address.
    CFixedLocaleDates m_dates;
    CServiceGuard<ILocaleDates> m_datesGuard{SetLocaleDates, &m_dates};
};

}  // namespace

TEST(Dates, DateToSecondsTable)
{
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t expected;
    };
    // The rows show three outcomes for input with no date of its own. A field outside its range or
    // a year outside 1904 to 2040 gives kDateNotSet; a day of 2040 after 6 February gives 0; a day
    // that only its month lacks rolls on, 31 February 1999 being 3 days past the 28th and so 3
    // March. In 1904 March starts on day 31 + 29 = 60.
    const Case cases[] = {
        {1904, 1, 1, 0, 0, 0, 0},
        {1904, 3, 1, 0, 0, 0, 60 * kDay},
        {1905, 1, 1, 0, 0, 0, 366 * kDay},
        {1904, 1, 1, 23, 59, 59, 86399},
        {2000, 2, 29, 12, 30, 15, 0},  // filled below
        {2040, 2, 6, 0, 0, 0, 49710 * kDay},
        {2040, 2, 7, 0, 0, 0, 0},
        {2040, 12, 31, 0, 0, 0, 0},
        {1903, 12, 31, 0, 0, 0, kDateNotSet},
        {2041, 1, 1, 0, 0, 0, kDateNotSet},
        {1999, 0, 1, 0, 0, 0, kDateNotSet},
        {1999, 13, 1, 0, 0, 0, kDateNotSet},
        {1999, 1, 0, 0, 0, 0, kDateNotSet},
        {1999, 1, 32, 0, 0, 0, kDateNotSet},
        {1999, 1, 1, 24, 0, 0, kDateNotSet},
        {1999, 1, 1, 0, 60, 0, kDateNotSet},
        {1999, 1, 1, 0, 0, 60, kDateNotSet},
        {1999, 1, 1, -1, 0, 0, kDateNotSet},
        {1999, 2, 31, 0, 0, 0, DateToSeconds(1999, 3, 3, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        uint32_t expected = c.expected;
        if (c.y == 2000)  // 2000-02-29: 96 years, 24 leap days, 31 + 28 days
            expected = (96 * 365 + 24 + 31 + 28) * kDay + 12 * 3600 + 30 * 60 + 15;
        EXPECT_EQ(DateToSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s), expected)
            << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':' << c.mi << ':' << c.s;
    }

    DateFields f;
    SecondsToDateFields(DateToSeconds(1999, 2, 31, 0, 0, 0), f);
    EXPECT_EQ(f.year, 1999);
    EXPECT_EQ(f.month, 3);
    EXPECT_EQ(f.day, 3);
}

TEST(Dates, LastRepresentableSecond)
{
    // Day 49710 ends early: 0xFFFFFFFE is 06:28:14, and the next second
    // would be the not-set value.
    EXPECT_EQ(DateToSeconds(2040, 2, 6, 6, 28, 14), 0xFFFFFFFEu);
    // Day 49710 starts at second 4294944000; 6:28:15 adds 23295 and makes 0xFFFFFFFF, which is
    // taken, so the answer is 0 instead.
    EXPECT_EQ(DateToSeconds(2040, 2, 6, 6, 28, 15), 0u);
    EXPECT_EQ(DateToSeconds(2040, 2, 6, 23, 59, 59), 0u);

    DateFields f;
    SecondsToDateFields(0xFFFFFFFEu, f);
    EXPECT_EQ(f.year, 2040);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 6);
    EXPECT_EQ(f.hour, 6);
    EXPECT_EQ(f.minute, 28);
    EXPECT_EQ(f.second, 14);

    // A period through that day ends with it, not on "not set".
    EXPECT_EQ(EndOfDay(DateToSeconds(2040, 2, 6, 0, 0, 0)), 0xFFFFFFFEu);
    EXPECT_EQ(EndOfDay(DateToSeconds(1999, 2, 28, 12, 0, 0)), DateToSeconds(1999, 2, 28, 23, 59, 59));
    EXPECT_EQ(StartOfDay(DateToSeconds(1999, 2, 28, 12, 0, 0)), DateToSeconds(1999, 2, 28, 0, 0, 0));
    // Not set must pass through; treating it as a time would turn it into a real second.
    EXPECT_EQ(EndOfDay(kDateNotSet), kDateNotSet);
}

TEST(Dates, SecondsToDateFields)
{
    DateFields f;
    SecondsToDateFields(0, f);
    EXPECT_EQ(f.year, 1904);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 1);
    EXPECT_EQ(f.hour, 0);
    EXPECT_EQ(f.minute, 0);
    EXPECT_EQ(f.second, 0);
    // Weekdays count from Sunday as 1, so 6 is Friday, 1 January 1904.
    EXPECT_EQ(f.weekday, 6);

    SecondsToDate(60 * kDay, f);
    EXPECT_EQ(f.month, 3);
    EXPECT_EQ(f.day, 1);
    EXPECT_EQ(f.year, 1904);
}

TEST(Dates, EveryDayRoundTripsAndMatchesTheCalendar)
{
    using namespace std::chrono;
    const sys_days epoch = sys_days(year(1904) / January / 1);
    const int times[][3] = {{0, 0, 0}, {5, 7, 9}, {13, 0, 1}, {23, 59, 59}};
    // The bound is inclusive, because the last day, 6 February 2040, exists in part.
    for (uint32_t d = 0; d <= kLastDateDay; ++d) {
        const year_month_day ymd(epoch + days(d));
        const weekday wd(epoch + days(d));
        for (const auto& t : times) {
            const uint32_t s = DateToSeconds(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), t[0], t[1], t[2]);
            // On the last day 0:00:00 and 5:07:09 are still checked, as they come before 6:28:14.
            if (d == kLastDateDay && t[0] > 6)
                continue;  // past the last representable second
            // The uint64_t keeps the expected sum from wrapping, so a wrapped s could not pass.
            ASSERT_EQ(s, uint64_t(d) * kDay + t[0] * 3600 + t[1] * 60 + t[2]) << "day " << d;
            DateFields f;
            SecondsToDateFields(s, f);
            ASSERT_EQ(f.year, int(ymd.year())) << "day " << d;
            ASSERT_EQ(f.month, unsigned(ymd.month())) << "day " << d;
            ASSERT_EQ(f.day, unsigned(ymd.day())) << "day " << d;
            ASSERT_EQ(f.hour, t[0]);
            ASSERT_EQ(f.minute, t[1]);
            ASSERT_EQ(f.second, t[2]);
            ASSERT_EQ(f.weekday, wd.c_encoding() + 1) << "day " << d;
            // Starts at 1, which no tested time yields, so the pointer result must really have
            // been written.
            uint32_t out = 1;
            ASSERT_EQ(DateFieldsToSeconds(f, &out), s);
            ASSERT_EQ(out, s);
        }
    }
}

TEST(Dates, FormatTime)
{
    struct Case {
        int h, m, s;
        bool withSeconds;
        const char* expected;
    };
    // Hours 0 and 12 both show as 12; minutes and seconds keep two digits while the hour has no
    // leading zero.
    const Case cases[] = {
        {0, 5, 0, false, "12:05 AM"},
        {0, 0, 7, true, "12:00:07 AM"},
        {1, 2, 3, true, "1:02:03 AM"},
        {11, 59, 0, false, "11:59 AM"},
        {12, 0, 0, false, "12:00 PM"},
        {13, 30, 0, false, "1:30 PM"},
        {23, 59, 59, true, "11:59:59 PM"},
    };
    for (const Case& c : cases) {
        // c refers to the array element itself, so the pointer difference is its row number.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        std::string out;
        FormatTime(DateToSeconds(2001, 7, 4, c.h, c.m, c.s), c.withSeconds, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(DatesTest, FormatAndParseThroughTheLocale)
{
    const uint32_t s = DateToSeconds(2024, 3, 5, 17, 45, 0);
    std::string out;
    FormatDate(s, false, out);
    EXPECT_EQ(out, "5.3.2024");
    FormatDate(s, true, out);
    EXPECT_EQ(out, "long 5.3.2024");

    char buffer[255] = "x";
    FormatDateToBuffer(s, false, buffer);
    EXPECT_STREQ(buffer, "5.3.2024");
    FormatDateToBuffer(0, false, buffer);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "x");
    FormatDateToBuffer(kDateNotSet, true, buffer);
    EXPECT_STREQ(buffer, "");
    // Room for four characters and the NUL: "5.3.2024" is cut to "5.3.".
    char small[5];
    FormatDateToBuffer(s, false, small, sizeof small);
    EXPECT_STREQ(small, "5.3.");

    EXPECT_EQ(ParseDate("5.3.2024"), DateToSeconds(2024, 3, 5, 0, 0, 0));
    // Refused by the calendar check in the fake; DateToSeconds alone would let 31 February roll on
    // into March.
    EXPECT_EQ(ParseDate("31.2.2024"), kDateNotSet);
    EXPECT_EQ(ParseDate("no date"), kDateNotSet);
    // The fake throws here, and ParseDate has to turn the exception into not set.
    EXPECT_EQ(ParseDate("throw"), kDateNotSet);
    EXPECT_EQ(ParseDate("1.1.1903"), kDateNotSet);
    EXPECT_EQ(ParseDate("1.1.2040"), DateToSeconds(2040, 1, 1, 0, 0, 0));
    // No day past the last one, nor the first day's midnight (stored as 0,
    // which reads as not set), becomes another day.
    EXPECT_EQ(ParseDate("6.2.2040"), DateToSeconds(2040, 2, 6, 0, 0, 0));
    for (const char* text : {"7.2.2040", "31.12.2040", "1.1.2041", "1.1.1904"})
        EXPECT_EQ(ParseDate(text), kDateNotSet) << text;
    EXPECT_EQ(ParseDate("2.1.1904"), 86400u);
    EXPECT_EQ(LastDateNote(), "The project holds dates up to 6.2.2040.");
    // A stored 0 is shown as not set, and is the same day as not set.
    for (uint32_t unset : {0u, kDateNotSet}) {
        FormatDate(unset, false, out);
        EXPECT_EQ(out, "");
        EXPECT_EQ(DateText(unset), "");
    }
    EXPECT_TRUE(SameDay(0, kDateNotSet));
    EXPECT_FALSE(SameDay(0, 86400));
}

TEST(Dates, CurrentTimeAndTicksFromTheClock)
{
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    clock.SetLocal({2026, 1, 1, 12, 0, 0, 5});
    uint32_t now = 0;
    GetCurrentDateTime(&now);
    EXPECT_EQ(now, DateToSeconds(2026, 1, 1, 12, 0, 0));
    EXPECT_EQ(GetCurrentDateTime(), now);
    // Passes by returning: a null target is allowed.
    GetCurrentDateTime(nullptr);

    struct Case {
        uint64_t ms;
        uint64_t ticks;
    };
    // Ticks are ms * 60 / 1000 rounded down: 16 gives 0.96 and so 0, 17 gives 1.02 and so 1.
    const Case cases[] = {
        {0, 0}, {16, 0}, {17, 1}, {1000, 60}, {1016, 60}, {1017, 61}, {3'600'000, 216'000},
    };
    for (const Case& c : cases) {
        clock.SetMonotonic(c.ms);
        EXPECT_EQ(GetTicks64(), c.ticks) << c.ms;
        EXPECT_EQ(GetTicks(), uint32_t(c.ticks));
    }
    // Across the wrap of a 32-bit millisecond count the tick difference
    // stays right.
    clock.SetMonotonic(0xFFFFFFF0ull);
    const uint64_t start = GetTicks64();
    // The milliseconds pass 2^32 here, yet the ticks go from 257698036 to 257698096.
    clock.Advance(1000);
    EXPECT_EQ(GetTicks64() - start, 60u);
    const uint64_t big = (1ull << 40) + 12345;
    clock.SetMonotonic(big);
    // The 64-bit tick count is past 2^32 here, so GetTicks must give its low 32 bits.
    EXPECT_EQ(GetTicks(), uint32_t(big * 60 / 1000));
}

TEST(Dates, IdleHookReachesTheUserInterface)
{
    CRecordingUserInterface ui;
    CServiceGuard uiGuard(SetUserInterface, &ui);
    // Same argument twice: both calls have to arrive, not merged into one.
    IdleHook(16);
    IdleHook(16);
    uiGuard.Restore();
    EXPECT_EQ(ui.idleCalls, 2u);
}
