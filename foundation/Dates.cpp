/*
 * Converts between calendar fields and a count of seconds from the start of 1904, and builds the
 * clock, parsing, text and day functions on that pair. DateToSeconds is the way in for clock
 * readings and parsed dates, and SecondsToDateFields the way out for formatted ones. Two values
 * mean there is no date: kDateNotSet for fields out of range, and 0 for a moment past the end,
 * which IsDateSet also rejects. The tick count is separate and comes from the monotonic clock.
 */
#include "foundation/Dates.h"

#include "foundation/Strings.h"
#include "platform/Clock.h"
#include "platform/Locale.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(uint32_t year)
{
    return year % 4 == 0;  // the only rule needed between 1904 and 2040
}

}  // namespace

uint32_t DateToSeconds(int year, int month, int day, int hour, int minute, int second)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1904 || year > 2040)
        return kDateNotSet;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return kDateNotSet;
    const uint64_t y = uint64_t(year - 1904);
    // y / 4 counts the leap days of the years after 1904, up to and including this one. 1908-03-01
    // gives 1460 + 1 + 59 + 0, and the step below makes it 1521.
    uint64_t days = 365 * y + y / 4 + kMonthStart[month - 1] + uint64_t(day - 1);
    // The added day stands for the leap day of 1904. In January and February of a leap year it is
    // withheld, because that year's own leap day is already counted but has not come yet:
    // 1904-01-01 stays day 0.
    if (!(IsLeapYear(uint32_t(year)) && month <= 2))
        days += 1;
    if (days > kLastDateDay)
        return 0;
    const uint64_t total = ((days * 24 + uint64_t(hour)) * 60 + uint64_t(minute)) * 60 + uint64_t(second);
    // The last day ends early: past 0xFFFFFFFE nothing fits, and the value
    // must not turn into "not set".
    if (total >= kDateNotSet)
        return 0;
    return uint32_t(total);
}

uint32_t DateFieldsToSeconds(const DateFields& f, uint32_t* out)
{
    const uint32_t s = DateToSeconds(f.year, f.month, f.day, f.hour, f.minute, f.second);
    if (out)
        *out = s;
    return s;
}

void SecondsToDateFields(uint32_t s, DateFields& f)
{
    f.second = uint16_t(s % 60);
    f.minute = uint16_t((s / 60) % 60);
    f.hour = uint16_t((s / 3600) % 24);
    const int64_t d = s / 86400;
    // Day 0 is a Friday: (0 + 5) % 7 + 1 = 6.
    f.weekday = uint16_t((d + 5) % 7 + 1);

    // Leap days make d / 365 too high at times, never too low, so the loop steps down until the
    // remainder is not negative. Day 365 tries 1905, gets -1, then settles on 1904 with remainder
    // 365, which is December 31.
    int64_t y = d / 365 + 1;
    int64_t r;
    do {
        --y;
        r = d - 365 * y - (y + 3) / 4;
    } while (r < 0);

    const bool leap = IsLeapYear(uint32_t(1904 + y));
    int month = 1;
    // January starts at 0 and r is not negative, so the search ends with a month found and the day
    // set.
    for (int m = 12; m >= 1; --m) {
        const int64_t start = kMonthStart[m - 1] + ((leap && m >= 3) ? 1 : 0);
        if (start <= r) {
            month = m;
            f.day = uint16_t(r - start + 1);
            break;
        }
    }
    f.month = uint16_t(month);
    f.year = uint16_t(1904 + y);
}

void SecondsToDate(uint32_t seconds, DateFields& fields)
{
    SecondsToDateFields(seconds, fields);
}

void GetCurrentDateTime(uint32_t* out)
{
    if (out)
        *out = GetCurrentDateTime();
}

uint32_t GetCurrentDateTime()
{
    const LocalTimeFields t = Clock().LocalNow();
    // A leap second shows as the minute's last second.
    return DateToSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second > 59 ? 59 : t.second);
}

uint32_t GetCurrentUtcDateTime()
{
    const LocalTimeFields t = Clock().UtcNow();
    return DateToSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second > 59 ? 59 : t.second);
}

uint32_t ParseDate(const std::string& text)
{
    try {
        CalendarDate date;
        if (!LocaleDates().ParseDate(text, date))
            return kDateNotSet;
        const uint32_t seconds = DateToSeconds(date.year, date.month, date.day, 0, 0, 0);
        // A day past the end and 1904-01-01 itself both come back as 0, and are turned into the
        // one failure value here.
        return IsDateSet(seconds) ? seconds : kDateNotSet;
    } catch (...) {
        return kDateNotSet;
    }
}

bool IsCalendarDateText(const std::string& text)
{
    try {
        CalendarDate date;
        return LocaleDates().ParseDate(text, date);
    } catch (...) {
        return false;
    }
}

void FormatDate(uint32_t seconds, bool longForm, std::string& out)
{
    if (!IsDateSet(seconds)) {
        out.clear();
        return;
    }
    DateFields f;
    SecondsToDateFields(seconds, f);
    char buffer[255];
    CopyCString(LocaleDates().FormatDate({f.year, f.month, f.day}, longForm), buffer, sizeof buffer);
    out = buffer;
}

std::string DateText(uint32_t date)
{
    std::string text;
    FormatDate(date, false, text);
    return text;
}

std::string LastDateNote()
{
    return "The project holds dates up to " + DateText(kLastDateDay * 86400u) + ".";
}

void FormatDateToBuffer(uint32_t seconds, bool longForm, char* buffer, uint16_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    std::string text;
    FormatDate(seconds, longForm, text);
    CopyCString(text, buffer, size);
}

void FormatTime(uint32_t seconds, bool withSeconds, std::string& out)
{
    DateFields f;
    SecondsToDateFields(seconds, f);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const char half = f.hour < 12 ? 'A' : 'P';
    char buffer[32];
    if (withSeconds)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %cM", hour12, int(f.minute), int(f.second), half);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%02d %cM", hour12, int(f.minute), half);
    out = buffer;
}

uint64_t GetTicks64()
{
    const uint64_t ms = Clock().MonotonicMs();
    // Whole seconds and the rest are scaled apart, so ms is never multiplied by 60 as a whole:
    // 1500 ms gives 60 + 30 = 90 ticks.
    return ms / 1000 * 60 + ms % 1000 * 60 / 1000;
}

uint32_t GetTicks()
{
    // Keeps the low 32 bits; unsigned differences stay right across one wrap.
    return uint32_t(GetTicks64());
}

bool SameDay(uint32_t a, uint32_t b)
{
    if (!IsDateSet(a) || !IsDateSet(b))
        return IsDateSet(a) == IsDateSet(b);
    return a / 86400 == b / 86400;
}

uint32_t StartOfDay(uint32_t date)
{
    return date == kDateNotSet ? date : date / 86400 * 86400;
}

uint32_t EndOfDay(uint32_t date)
{
    if (date == kDateNotSet)
        return date;
    // The last day ends early: its last second would read as "not set".
    const uint64_t end = uint64_t(date) / 86400 * 86400 + 86399;
    // The sum is 64 bits wide because on day 49710 it passes the 32-bit range before it is capped.
    return uint32_t(std::min<uint64_t>(end, kDateNotSet - 1));
}
