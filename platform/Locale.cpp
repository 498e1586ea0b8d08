#include "platform/Locale.h"

#include "platform/Clock.h"

#include <cctype>
#include <ctime>
#include <langinfo.h>
#include <string_view>

namespace {

CPosixLocaleDates g_posixDates;
ILocaleDates* g_dates = nullptr;

// Which of day, month and year come first, second and third in "%x".
struct FieldOrder {
    char order[3] = {'m', 'd', 'y'};
};

FieldOrder ShortFormOrder()
{
    FieldOrder result;
    const char* fmt = ::nl_langinfo(D_FMT);
    if (!fmt)
        return result;
    std::string_view f(fmt);
    if (f.find("%D") != std::string_view::npos)
        return result;  // %m/%d/%y
    if (f.find("%F") != std::string_view::npos) {
        result = {{'y', 'm', 'd'}};
        return result;
    }
    int found = 0;
    char order[3] = {};
    for (size_t i = 0; i + 1 < f.size() && found < 3; ++i) {
        if (f[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < f.size() && (f[j] == '-' || f[j] == '_' || f[j] == '0' || f[j] == 'E' || f[j] == 'O'))
            ++j;
        if (j >= f.size())
            break;
        const char c = f[j];
        if (c == 'd' || c == 'e')
            order[found++] = 'd';
        else if (c == 'm')
            order[found++] = 'm';
        else if (c == 'y' || c == 'Y')
            order[found++] = 'y';
        i = j;
    }
    if (found == 3)
        for (int k = 0; k < 3; ++k)
            result.order[k] = order[k];
    return result;
}

}  // namespace

ILocaleDates& LocaleDates()
{
    return g_dates ? *g_dates : g_posixDates;
}

void SetLocaleDates(ILocaleDates* dates)
{
    g_dates = dates;
}

int ExpandTwoDigitYear(int year)
{
    static_assert(kTwoDigitYearsBack + 1 + kTwoDigitYearsAhead == 100, "one century");
    if (year < 0 || year >= 100)
        return year;
    // The export writes two digits, and the store holds dates some years
    // ahead: a fixed pivot would read those a century early.
    const int first = Clock().LocalNow().year - kTwoDigitYearsBack;
    return first + (year - first % 100 + 100) % 100;
}

bool IsValidCalendarDate(const CalendarDate& d)
{
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    if (d.day > kDays[d.month - 1])
        return false;
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return !(d.month == 2 && d.day == 29 && !leap);
}

std::string CPosixLocaleDates::FormatDate(const CalendarDate& date, bool longForm)
{
    std::tm tm {};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // Fills in the weekday that the long form shows; mktime reads the time
    // zone again each call, which an export of many dates would feel.
    std::tm probe = tm;
    if (longForm && std::mktime(&probe) != std::time_t(-1))
        tm.tm_wday = probe.tm_wday;
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, longForm ? "%A, %B %-d, %Y" : "%x", &tm);
    return std::string(buffer, n);
}

bool CPosixLocaleDates::ParseDate(const std::string& text, CalendarDate& date)
{
    return ParseShortDateNumbers(text, ShortFormOrder().order, date);
}

bool ParseShortDateNumbers(const std::string& text, const char order[3], CalendarDate& date)
{
    int numbers[3] = {};
    size_t digits[3] = {};
    int count = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        if (count == 3)
            return false;
        int value = 0;
        size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (i - start >= 4)
                return false;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        digits[count] = i - start;
        numbers[count++] = value;
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i < text.size() && (text[i] == '/' || text[i] == '-' || text[i] == '.')) {
            ++i;
            while (i < text.size() && text[i] == ' ')
                ++i;
        }
    }
    if (count != 3)
        return false;

    const char iso[3] = {'y', 'm', 'd'};
    if (digits[0] == 4)
        order = iso;  // ISO form whatever the locale
    CalendarDate d;
    for (int k = 0; k < 3; ++k) {
        switch (order[k]) {
        case 'y':
            d.year = digits[k] <= 2 ? ExpandTwoDigitYear(numbers[k]) : numbers[k];
            break;
        case 'm':
            d.month = numbers[k];
            break;
        default:
            d.day = numbers[k];
            break;
        }
    }
    if (!IsValidCalendarDate(d))
        return false;
    date = d;
    return true;
}
