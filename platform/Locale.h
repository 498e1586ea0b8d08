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
    // The order of day ('d'), month ('m') and year ('y') in the short form
    // when it is written in numbers; month, day, year when it is not.
    virtual void NumericOrder(char order[3])
    {
        order[0] = 'm';
        order[1] = 'd';
        order[2] = 'y';
    }
    // The mark the locale writes between whole numbers and their fraction;
    // a point when it gives none.
    virtual char DecimalMark() { return '.'; }
};

ILocaleDates& LocaleDates();
void SetLocaleDates(ILocaleDates* dates);  // nullptr restores the default

// The default without Qt: strftime's "%x" and a long form for output, and
// the numbers of the short form in the order that "%x" uses for input.
class CPosixLocaleDates : public ILocaleDates {
public:
    std::string FormatDate(const CalendarDate& date, bool longForm) override;
    bool ParseDate(const std::string& text, CalendarDate& date) override;
    void NumericOrder(char order[3]) override;
    char DecimalMark() override;  // LC_NUMERIC's
};

// The century of a two-digit year, for every reader of typed and imported
// dates: the year with those last digits from kTwoDigitYearsBack years
// before the current one (Clock().LocalNow()) to kTwoDigitYearsAhead after
// it. Other years come back as they are.
constexpr int kTwoDigitYearsBack = 79;
constexpr int kTwoDigitYearsAhead = 20;
int ExpandTwoDigitYear(int year);
bool IsValidCalendarDate(const CalendarDate& date);
// A short date of three numbers in the order given ('d', 'm' and 'y' in
// some order), separated by '/', '-', '.' or blanks; four digits first
// are year, month, day whatever the order. False when it is no date.
bool ParseShortDateNumbers(const std::string& text, const char order[3], CalendarDate& date);
// A day as other programs write it, read alike in every locale: ISO
// ("2026-12-19", with a time and zone after it), "20261219", the mail
// header and C library forms, an English month name with or without a
// weekday, an ordinal or dashes ("December 19th, 2026", "19-Dec-26"), and
// numbers: dotted ones day first, others in order when given (a heading's
// "MM/DD/YY"), else as a number past 12 shows, else in the locale's order.
// A day or month past 12 read the other way round is the only day the
// text can name. Other texts go to the locale's own reading. False when
// the text names no day. guessed (when given) says whether the day came
// from three numbers of at most two digits, in no order given, where the
// locale's order does not put the year last ("26/04/05" where years come
// first): the text alone does not say which number is the year.
bool ReadWrittenDate(const std::string& text, CalendarDate& date, const char* order = nullptr,
                     bool* guessed = nullptr);
