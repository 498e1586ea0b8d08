// The bounds of the relative date periods of a filter, from the local
// date and time of the injectable clock, by calendar arithmetic.
#include "filters/Filter.h"

#include "foundation/Dates.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;

// A bound before 1904 stops at 1904-01-01 00:00 instead of wrapping round
// into a far-future date (or into "not set").
uint32_t Back(uint32_t base, int64_t seconds)
{
    const int64_t v = int64_t(base) - seconds;
    return v < 0 ? 0 : uint32_t(v);
}

}  // namespace

void ComputeFilterDateRange(uint16_t mode, uint32_t& from, uint32_t& through, uint32_t storedFrom,
                            uint32_t storedThrough, uint16_t period, uint16_t count, uint16_t unit)
{
    from = kDateNotSet;
    through = kDateNotSet;
    if (mode == kFilterDateFromThrough) {
        from = storedFrom;
        // The fields show dates: a through date takes in its day, also one
        // stored at its midnight by an earlier version.
        through = EndOfDay(storedThrough);
        return;
    }
    if (mode != kFilterDatePeriod && mode != kFilterDateLast)
        return;

    const uint32_t now = GetCurrentDateTime();
    DateFields today;
    SecondsToDateFields(now, today);
    const int year = today.year;
    const int month = today.month;
    const int day = today.day;
    const int weekday = today.weekday;
    const uint32_t midnight = DateToSeconds(year, month, day, 0, 0, 0);
    const int prevMonth = month == 1 ? 12 : month - 1;
    const int prevMonthYear = month == 1 ? year - 1 : year;
    const uint32_t firstOfMonth = DateToSeconds(year, month, 1, 0, 0, 0);
    const uint32_t firstOfYear = DateToSeconds(year, 1, 1, 0, 0, 0);

    if (mode == kFilterDatePeriod) {
        switch (period) {
        case 1:  // Today
            from = midnight;
            through = now;
            break;
        case 2:  // This Week, from Sunday
            from = Back(midnight, (weekday - 1) * kDay);
            through = now;
            break;
        case 3:  // This Month
            from = firstOfMonth;
            through = now;
            break;
        case 4:  // This Year
            from = firstOfYear;
            through = now;
            break;
        case 5:  // Yesterday
            from = Back(midnight, kDay);
            through = Back(midnight, 1);
            break;
        case 6:  // Last Week, Sunday to Saturday
            through = Back(midnight, weekday * kDay - 86399);
            from = Back(through, 604799);
            break;
        case 7:  // Last Week to Date: to the end of the same weekday last week
            from = Back(midnight, (weekday + 6) * kDay);
            through = Back(from, 1 - weekday * kDay);
            break;
        case 8:  // Last Month
            from = DateToSeconds(prevMonthYear, prevMonth, 1, 0, 0, 0);
            through = Back(firstOfMonth, 1);
            break;
        case 9:  // Last Month to Date; February 31 counts on into March
            from = DateToSeconds(prevMonthYear, prevMonth, 1, 0, 0, 0);
            through = DateToSeconds(prevMonthYear, prevMonth, day, 23, 59, 0);
            break;
        case 10:  // Last Year
            from = DateToSeconds(year - 1, 1, 1, 0, 0, 0);
            through = Back(firstOfYear, 1);
            break;
        case 11:  // Last Year to Date
            from = DateToSeconds(year - 1, 1, 1, 0, 0, 0);
            through = DateToSeconds(year - 1, month, day, 23, 59, 0);
            break;
        default:
            break;
        }
        return;
    }

    switch (unit) {
    case 1:  // Days
        from = Back(midnight, count * kDay);
        break;
    case 2:  // Weeks
        from = Back(midnight, count * kWeek);
        break;
    case 3: {  // Months: November 31 counts on to December 1
        int y = year - count / 12;
        int m = month - count % 12;
        if (m < 1) {
            m += 12;
            --y;
        }
        from = DateToSeconds(y, m, day, 0, 0, 0);
        break;
    }
    case 4:  // Years, no earlier than 1904
        from = DateToSeconds(year - count < 1904 ? 1904 : year - count, month, day, 0, 0, 0);
        break;
    default:
        return;  // both open
    }
    through = now;
}
