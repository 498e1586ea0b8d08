// The user's locale short and long date forms. Injectable: the Qt front
// installs one backed by QLocale, tests install a fixed one.
#pragma once

#include <string>

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

class ILocaleDates {
public:
    virtual ~ILocaleDates() = default;
    virtual std::string FormatDate(const CalendarDate& date, bool longForm) = 0;
    // False when the text is not a date.
    virtual bool ParseDate(const std::string& text, CalendarDate& date) = 0;
};

ILocaleDates& LocaleDates();
void SetLocaleDates(ILocaleDates* dates);  // nullptr restores the default

// The default without Qt: strftime's "%x" and a long form for output, and
// the numbers of the short form in the order that "%x" uses for input.
class CPosixLocaleDates : public ILocaleDates {
public:
    std::string FormatDate(const CalendarDate& date, bool longForm) override;
    bool ParseDate(const std::string& text, CalendarDate& date) override;
};

// Two-digit years as the desktop reads them: 00-29 are 2000-2029.
int ExpandTwoDigitYear(int year);
bool IsValidCalendarDate(const CalendarDate& date);
