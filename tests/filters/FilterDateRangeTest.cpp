/*
 * Checks how a filter's date restriction becomes a first and a last second. The first test calls
 * ComputeFilterDateRange directly with a table of settings, moving the clock for each row; the
 * second goes through PrepareForUse, which keeps the computed bounds in the filter for
 * GetEffectiveFrom and GetEffectiveThrough to return. The clock has to be set before either call,
 * since relative ranges count back from it.
 */
#include "tests/filters/FilterTestSupport.h"

namespace {

uint32_t At(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateToSeconds(y, m, d, h, mi, s);
}

constexpr uint32_t kOpen = kDateNotSet;
// A marker rather than a time: the table is built before any row sets the clock, so the loop swaps
// it for that row's own 14:30:00.
constexpr uint32_t kNow = 0xFFFFFFFE;  // the clock's time

}  // namespace

TEST_F(FilterTest, DateRangesAgainstAFixedClock)
{
    struct Case {
        const char* what;
        int now[3];  // year, month, day; always 14:30:00
        // Mode 2 goes by period, mode 3 by count and unit, where units 1 to 4 are days, weeks,
        // months and years. Numbers a row's mode has no use for stay at 1.
        uint16_t mode, period, count, unit;
        uint32_t from, through;
    };
    // Weeks run from Sunday to Saturday: on Saturday 20 March 1999 this week starts on the 14th,
    // and last week is the 7th to the 13th. A day the target month lacks rolls into the next one:
    // a month back from 31 March is February 31, which becomes 3 March. The month and year to-date
    // ranges end at 23:59:00, not 23:59:59.
    const Case cases[] = {
        {"today", {1999, 3, 20}, 2, 1, 1, 1, At(1999, 3, 20), kNow},
        {"this week on a Saturday", {1999, 3, 20}, 2, 2, 1, 1, At(1999, 3, 14), kNow},
        {"this week on a Sunday", {1999, 3, 21}, 2, 2, 1, 1, At(1999, 3, 21), kNow},
        {"this month", {1999, 3, 20}, 2, 3, 1, 1, At(1999, 3, 1), kNow},
        {"this year", {1999, 3, 20}, 2, 4, 1, 1, At(1999, 1, 1), kNow},
        {"yesterday", {1999, 3, 20}, 2, 5, 1, 1, At(1999, 3, 19), At(1999, 3, 19, 23, 59, 59)},
        {"last week on a Sunday", {1999, 3, 21}, 2, 6, 1, 1, At(1999, 3, 14), At(1999, 3, 20, 23, 59, 59)},
        {"last week on a Saturday", {1999, 3, 20}, 2, 6, 1, 1, At(1999, 3, 7), At(1999, 3, 13, 23, 59, 59)},
        {"last week to date on a Saturday", {1999, 3, 20}, 2, 7, 1, 1, At(1999, 3, 7), At(1999, 3, 13, 23, 59, 59)},
        {"last week to date on a Tuesday", {1999, 3, 16}, 2, 7, 1, 1, At(1999, 3, 7), At(1999, 3, 9, 23, 59, 59)},
        {"last month", {1999, 3, 20}, 2, 8, 1, 1, At(1999, 2, 1), At(1999, 2, 28, 23, 59, 59)},
        {"last month in January", {2000, 1, 15}, 2, 8, 1, 1, At(1999, 12, 1), At(1999, 12, 31, 23, 59, 59)},
        {"last month to date on 03-31", {1999, 3, 31}, 2, 9, 1, 1, At(1999, 2, 1), At(1999, 3, 3, 23, 59, 0)},
        {"last year", {1999, 3, 20}, 2, 10, 1, 1, At(1998, 1, 1), At(1998, 12, 31, 23, 59, 59)},
        {"last year to date", {1999, 3, 20}, 2, 11, 1, 1, At(1998, 1, 1), At(1998, 3, 20, 23, 59, 0)},
        {"unknown period", {1999, 3, 20}, 2, 12, 1, 1, kOpen, kOpen},
        {"last 3 days", {1999, 3, 20}, 3, 1, 3, 1, At(1999, 3, 17), kNow},
        {"last 2 weeks", {1999, 3, 20}, 3, 1, 2, 2, At(1999, 3, 6), kNow},
        {"last 5 months", {1999, 3, 20}, 3, 1, 5, 3, At(1998, 10, 20), kNow},
        {"last 2 months on 01-31 (November 31)", {1999, 1, 31}, 3, 1, 2, 3, At(1998, 12, 1), kNow},
        {"last 14 months", {1999, 3, 20}, 3, 1, 14, 3, At(1998, 1, 20), kNow},
        {"last 200 years", {1999, 3, 20}, 3, 1, 200, 4, At(1904, 3, 20), kNow},
        {"last 65535 days stops at 1904", {1999, 3, 20}, 3, 1, 65535, 1, 0, kNow},
        {"unknown unit", {1999, 3, 20}, 3, 1, 1, 5, kOpen, kOpen},
        // Local wall-clock seconds: the day of a clock change is 86400
        // seconds long like any other.
        {"today on a daylight-saving day", {2026, 3, 29}, 2, 1, 1, 1, At(2026, 3, 29), kNow},
        {"yesterday after a daylight-saving day", {2026, 3, 30}, 2, 5, 1, 1, At(2026, 3, 29),
         At(2026, 3, 29, 23, 59, 59)},
        {"mode 0", {1999, 3, 20}, 0, 1, 1, 1, kOpen, kOpen},
        {"mode 4", {1999, 3, 20}, 4, 1, 1, 1, kOpen, kOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow(c.now[0], c.now[1], c.now[2], 14, 30, 0);
        const uint32_t now = At(c.now[0], c.now[1], c.now[2], 14, 30, 0);
        // Both start at 1 so that a bound left unwritten shows up. The stored bounds 123 and 456
        // passed below must not come back either, since no row uses the from-through mode.
        uint32_t from = 1;
        uint32_t through = 1;
        ComputeFilterDateRange(c.mode, from, through, 123, 456, c.period, c.count, c.unit);
        EXPECT_EQ(from, c.from == kNow ? now : c.from);
        EXPECT_EQ(through, c.through == kNow ? now : c.through);
    }

    // From-through gives the stored bounds, the through one to the end of
    // its day.
    uint32_t from = 0;
    uint32_t through = 0;
    ComputeFilterDateRange(kFilterDateFromThrough, from, through, 123, kOpen, 1, 1, 1);
    EXPECT_EQ(from, 123u);
    EXPECT_EQ(through, kOpen);
    // Midnight of 20 March, as stored, becomes 23:59:59 of that day, so the whole last day counts.
    // The open end above had to stay open instead of being moved the same way.
    ComputeFilterDateRange(kFilterDateFromThrough, from, through, 123, At(1999, 3, 20), 1, 1, 1);
    EXPECT_EQ(through, At(1999, 3, 20, 23, 59, 59));
}

TEST_F(FilterTest, PrepareForUseLeavesRestrictionsThatAreOffAlone)
{
    CFilter& filter = NewFilter();
    FilterDate& fixed = filter.Restrictions().dates[kFilterDateFixed];
    fixed.mode = kFilterDatePeriod;
    fixed.period = 5;
    // The fixture's clock stands on 20 March 1999, so period 5, yesterday, gives the 19th. The
    // found date was not turned on and keeps an open start.
    filter.PrepareForUse();
    EXPECT_EQ(filter.GetEffectiveFrom(kFilterDateFixed), At(1999, 3, 19));
    EXPECT_EQ(filter.GetEffectiveThrough(kFilterDateFixed), At(1999, 3, 19, 23, 59, 59));
    EXPECT_EQ(filter.GetEffectiveFrom(kFilterDateFound), kOpen);

    // Turned off, its bounds stay what the last preparation made.
    fixed.mode = 0;
    // Computed again on this day, yesterday would start on 1 April, so the old 19 March proves
    // that the restriction was skipped.
    SetNow(1999, 4, 2, 8, 0, 0);
    filter.PrepareForUse();
    EXPECT_EQ(filter.GetEffectiveFrom(kFilterDateFixed), At(1999, 3, 19));
}
