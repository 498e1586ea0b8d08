// The program's one date representation: u32 seconds since 1904-01-01
// 00:00 local time (0xFFFFFFFF = not set), its conversions, and the
// 60-per-second tick count.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kDateNotSet = 0xFFFFFFFF;
constexpr uint32_t kLastDateDay = 49710;  // 2040-02-06

struct DateFields {
    uint16_t year = 1904;   // 1904..2040
    uint16_t month = 1;     // 1..12
    uint16_t day = 1;       // 1..31
    uint16_t hour = 0;      // 0..23
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t weekday = 6;   // 1 = Sunday .. 7 = Saturday
};

// A field out of range gives kDateNotSet; a time past the last
// representable second gives 0. The day is not checked against the
// month's length (February 31 is March 2 or 3).
uint32_t DateToSeconds(int year, int month, int day, int hour, int minute, int second);
uint32_t DateFieldsToSeconds(const DateFields& fields, uint32_t* out);
void SecondsToDateFields(uint32_t seconds, DateFields& fields);
void SecondsToDate(uint32_t seconds, DateFields& fields);

void GetCurrentDateTime(uint32_t* out);
uint32_t GetCurrentDateTime();
// Seconds since 1904-01-01 00:00 UTC: a time that copies of the program in
// other zones compare.
uint32_t GetCurrentUtcDateTime();

// Whether a stored date names a day: 0, which older files and a clock past
// the last day leave, is shown as not set, as kDateNotSet is.
constexpr bool IsDateSet(uint32_t date)
{
    return date != 0 && date != kDateNotSet;
}

// In the user's locale (platform/Locale.h). ParseDate gives midnight of
// the day, kDateNotSet when the text is not a date the file can hold (a
// day past the last, or the first day, whose midnight is stored as 0).
uint32_t ParseDate(const std::string& text);
// Whether the text names a day of the calendar, one the file holds or not.
bool IsCalendarDateText(const std::string& text);
// Empty for a date that is not set.
void FormatDate(uint32_t seconds, bool longForm, std::string& out);
// Names the last day a date can hold, for the messages that refuse one.
std::string LastDateNote();
// The short date; empty when not set (rather than the last representable day).
std::string DateText(uint32_t date);
// 0 and kDateNotSet give an empty text; size is the buffer's size.
void FormatDateToBuffer(uint32_t seconds, bool longForm, char* buffer, uint16_t size = 255);
// Dates compared by their day (both unset counts as equal).
bool SameDay(uint32_t a, uint32_t b);
// 00:00:00 and the last second of the date's day; kDateNotSet stays so.
uint32_t StartOfDay(uint32_t date);
uint32_t EndOfDay(uint32_t date);
// "h:mm:ss AM" or "h:mm AM".
void FormatTime(uint32_t seconds, bool withSeconds, std::string& out);

// Ticks of 1/60 second from the monotonic clock. Compare ticks by
// differences; GetTicks64 never wraps.
uint64_t GetTicks64();
uint32_t GetTicks();
