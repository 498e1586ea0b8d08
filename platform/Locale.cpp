/*
 * Formats and reads calendar dates, both in the locale's own form and as other programs write
 * them. LocaleDates() gives the installed ILocaleDates, or the POSIX one, which takes its field
 * order from the C library's "%x" pattern. ReadWrittenDate cuts its text into words, drops weekday
 * and time, and tries ReadWords for a named month or ReadNumbers for three numbers; other text
 * goes to LocaleDates().ParseDate. The readers here send two-digit years through
 * ExpandTwoDigitYear, so their result depends on Clock(), and they write the caller's date only
 * once IsValidCalendarDate has accepted it.
 */
#include "platform/Locale.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <string_view>
#include <vector>

namespace {

CPosixLocaleDates g_posixDates;
ILocaleDates* g_dates = nullptr;

// Which of day, month and year come first, second and third in "%x".
struct FieldOrder {
    char order[3] = {'m', 'd', 'y'};
};

// Follows the LC_TIME locale in force at the call. Month, day, year stands whenever the pattern
// does not yield three numeric fields: "%d %b %Y" gives only a day and a year, and that partial
// order is dropped.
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
        // Steps over flags and the E and O modifiers, so "%-d" and "%Ey" count like "%d" and "%y".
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
        // Goes on behind the conversion letter. In "%%d" the second percent sign would otherwise
        // start a conversion, and a literal d would count as the day.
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
    // The object is not owned: it must live until another one, or nullptr, is installed.
    g_dates = dates;
}

int ExpandTwoDigitYear(int year)
{
    // The window must span exactly 100 years, or some pair of digits would name two years or none.
    static_assert(kTwoDigitYearsBack + 1 + kTwoDigitYearsAhead == 100, "one century");
    if (year < 0 || year >= 100)
        return year;
    // The export writes two digits, and the store holds dates some years
    // ahead: a fixed pivot would read those a century early.
    const int first = Clock().LocalNow().year - kTwoDigitYearsBack;
    // The remainder is how far the digits lie past the first year of the window. In 2026 first is
    // 1947: 26 gives 1947 + 79 = 2026, 46 gives 1947 + 99 = 2046, and 47 gives 1947 itself. Adding
    // 100 keeps the left side of the remainder positive.
    return first + (year - first % 100 + 100) % 100;
}

bool IsValidCalendarDate(const CalendarDate& d)
{
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    // The month indexes the table, so the range test has to come before this. The table lets 29
    // February pass in every year; the leap rule below then refuses it for 1900 and 2026 but not
    // for 2000.
    if (d.day > kDays[d.month - 1])
        return false;
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return !(d.month == 2 && d.day == 29 && !leap);
}

std::string CPosixLocaleDates::FormatDate(const CalendarDate& date, bool longForm)
{
    std::tm tm {};
    // std::tm counts years from 1900 and months from 0, so 19 December 2026 becomes 126, 11 and
    // 19.
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    // Noon keeps a change to or from summer time from moving mktime to a neighbouring day; the -1
    // below leaves it to the library to find whether summer time holds.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // Fills in the weekday that the long form shows; mktime reads the time
    // zone again each call, which an export of many dates would feel.
    std::tm probe = tm;
    // mktime may rewrite the fields it is given, so it works on a copy and only the weekday is
    // taken back.
    if (longForm && std::mktime(&probe) != std::time_t(-1))
        tm.tm_wday = probe.tm_wday;
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, longForm ? "%A, %B %-d, %Y" : "%x", &tm);
    // strftime returns 0 when the text does not fit the buffer, and the result is then empty.
    return std::string(buffer, n);
}

void CPosixLocaleDates::NumericOrder(char order[3])
{
    const FieldOrder found = ShortFormOrder();
    for (int k = 0; k < 3; ++k)
        order[k] = found.order[k];
}

char CPosixLocaleDates::DecimalMark()
{
    const std::lconv* conventions = std::localeconv();
    // Callers get one of two marks: a decimal mark other than a comma is answered as a point.
    return conventions && conventions->decimal_point && conventions->decimal_point[0] == ',' ? ',' : '.';
}

bool CPosixLocaleDates::ParseDate(const std::string& text, CalendarDate& date)
{
    // The FieldOrder temporary lives until the call has returned, so its array stays valid for the
    // parser.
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
            // A fifth digit ends the reading, which also keeps value from overflowing. "20261219"
            // is therefore no short date here; ReadWrittenDate handles that form itself.
            if (i - start >= 4)
                return false;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        digits[count] = i - start;
        numbers[count++] = value;
        while (i < text.size() && text[i] == ' ')
            ++i;
        // Takes at most one mark between numbers. A second one, as in "1//2", meets the digit test
        // at the top of the loop and is refused.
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
            // The count of digits decides, not the value: "26" is expanded, while "0026" stays the
            // year 26.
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

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsDigits(std::string_view t)
{
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view t)
{
    int value = 0;
    // Stopping after four digits rules out overflow. The characters must already be known to be
    // digits.
    for (const char c : t.substr(0, 4))
        value = value * 10 + (c - '0');
    return value;
}

// The word folded, without a trailing point ("Dec.").
std::string FoldedWord(std::string_view word)
{
    std::string out;
    for (const char c : word)
        out += Lower(c);
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

// A full English name or one of at least three letters that begins it.
int NameIndex(std::string_view word, const char* const* names, int count)
{
    const std::string w = FoldedWord(word);
    // Three letters are enough to tell the names apart, as "jun" from "jul" or "mar" from "may".
    // The result counts from 1, so 0 is free to mean no match; "sept" gives 9.
    if (w.size() < 3)
        return 0;
    for (int i = 0; i < count; ++i)
        if (std::string_view(names[i]).substr(0, w.size()) == w)
            return i + 1;
    return 0;
}

int MonthOfWord(std::string_view word)
{
    static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
    return NameIndex(word, kMonths, 12);
}

bool IsWeekday(std::string_view word)
{
    static const char* const kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    return NameIndex(word, kDays, 7) != 0;
}

bool IsAmPm(std::string_view word)
{
    const std::string w = FoldedWord(word);
    // FoldedWord has taken one trailing point off, so "a.m." arrives here as "a.m".
    return w == "am" || w == "pm" || w == "a.m" || w == "p.m";
}

bool Make(int year, size_t yearDigits, int month, int day, CalendarDate& date)
{
    // Stricter than ParseShortDateNumbers: a year written with one or three digits is refused
    // rather than expanded or taken as it is.
    if (yearDigits != 2 && yearDigits != 4)
        return false;
    const CalendarDate d{yearDigits == 2 ? ExpandTwoDigitYear(year) : year, month, day};
    if (!IsValidCalendarDate(d))
        return false;
    date = d;
    return true;
}

// Three numbers with '/', '-' or '.' between them (or blanks). guessed:
// set when all three have at most two digits, no order was given and the
// locale's order does not put the year last: any of them may be the year.
bool ReadNumbers(std::string_view text, const char* order, CalendarDate& date, bool* guessed)
{
    std::string_view parts[3];
    int count = 0;
    bool dotted = false;
    size_t i = 0;
    while (i < text.size()) {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // No digits at this place means a leading separator or two in a row.
        if (i == from || count == 3)
            return false;
        parts[count++] = text.substr(from, i - from);
        if (i < text.size()) {
            const char c = text[i];
            if (c != '/' && c != '-' && c != '.' && c != ' ')
                return false;
            dotted = dotted || c == '.';
            ++i;
        }
    }
    if (count != 3 || parts[0].size() > 4 || parts[1].size() > 2 || parts[2].size() > 4)
        return false;
    const int a = Number(parts[0]), b = Number(parts[1]), c = Number(parts[2]);
    // A first number this long can only be the year, so the rest is month and day whatever the
    // order. Make then refuses the three-digit ones.
    if (parts[0].size() == 4 || parts[0].size() == 3)
        return parts[1].size() <= 2 && parts[2].size() <= 2 && Make(a, parts[0].size(), b, c, date);
    if (parts[0].size() > 2)
        return false;
    // Decided before the order is chosen, so it holds even where a number past 12 settles the
    // order below. With a year-first locale "26/04/05" is read as 26 April 2005 and still marked
    // as guessed.
    if (guessed && !order && parts[2].size() <= 2 && parts[0].size() <= 2) {
        char locale[3] = {'m', 'd', 'y'};
        LocaleDates().NumericOrder(locale);
        *guessed = locale[2] != 'y';
    }
    char chosen[3] = {'m', 'd', 'y'};
    // A given order wins over every other hint. Without one, "19/12/26" is day first because 19 is
    // no month, "12/19/26" keeps month first, and "05/04/26" is left to the locale.
    if (order) {
        std::copy(order, order + 3, chosen);
    } else if (dotted || (a > 12 && b <= 12)) {
        chosen[0] = 'd';
        chosen[1] = 'm';
    } else if (a > 12 || b > 12) {
        // month first, as set above
    } else {
        LocaleDates().NumericOrder(chosen);
    }
    const auto read = [&](const char* o) {
        int year = 0, month = 0, day = 0;
        size_t yearDigits = 0;
        for (int k = 0; k < 3; ++k) {
            const int n = Number(parts[k]);
            if (o[k] == 'y') {
                year = n;
                yearDigits = parts[k].size();
            } else if (o[k] == 'm') {
                month = n;
            } else {
                day = n;
            }
        }
        return Make(year, yearDigits, month, day, date);
    };
    if (read(chosen))
        return true;
    // A day past 12 where the order has the month: the other way round is
    // the one day the numbers can name.
    char swapped[3];
    for (int k = 0; k < 3; ++k)
        swapped[k] = chosen[k] == 'd' ? 'm' : chosen[k] == 'm' ? 'd' : chosen[k];
    // "12.19.2026" comes here: day first would make 19 the month, which Make refuses, and the swap
    // gives 19 December. The year keeps its place.
    return read(swapped);
}

// A day, a month named in words and a year, in any of the orders written.
bool ReadWords(const std::vector<std::string>& words, CalendarDate& date)
{
    if (words.size() != 3)
        return false;
    int month = 0;
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i)
        if (const int m = MonthOfWord(words[i]); m && !IsDigits(words[i])) {
            // Two month names leave no room for both a day and a year.
            if (month)
                return false;
            month = m;
            at = i;
        }
    if (!month)
        return false;
    std::vector<std::string> numbers;
    for (size_t i = 0; i < 3; ++i) {
        if (i == at)
            continue;
        std::string n = FoldedWord(words[i]);
        // "19th", "1st", "2nd", "3rd"
        if (n.size() > 2 && !IsDigits(n.substr(n.size() - 2)) &&
            (n.ends_with("st") || n.ends_with("nd") || n.ends_with("rd") || n.ends_with("th")))
            n.resize(n.size() - 2);
        if (!IsDigits(n) || n.size() > 4)
            return false;
        numbers.push_back(n);
    }
    // The year is the one of four digits, else the last.
    const bool yearFirst = numbers[0].size() == 4 && numbers[1].size() <= 2;
    const std::string& day = yearFirst ? numbers[1] : numbers[0];
    const std::string& year = yearFirst ? numbers[0] : numbers[1];
    return day.size() <= 2 && Make(Number(year), year.size(), month, Number(day), date);
}

}  // namespace

bool ReadWrittenDate(const std::string& text, CalendarDate& date, const char* order, bool* guessed)
{
    // Cleared before anything can return, so the caller never sees an old value.
    if (guessed)
        *guessed = false;
    std::string t = text;
    for (char& c : t)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    // "2026-12-19T10:30:00Z": the day is the part before the T.
    if (t.size() > 10 && IsDigits(std::string_view(t).substr(0, 4)) && t[4] == '-' && t[7] == '-' &&
        (t[10] == 'T' || t[10] == 't'))
        t.resize(10);
    std::vector<std::string> words;
    {
        std::string word;
        // The added blank closes the last word, which would otherwise not be stored.
        for (const char c : t + " ") {
            if (c == ' ' || c == ',') {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
    // Weekdays go (the date wins over a wrong one), and so do the time of
    // day and what follows it but a year ("Sat Dec 19 10:30:00 2026",
    // "19 Dec 2026 10:30:00 +0100", "3:15 PM").
    std::vector<std::string> kept;
    bool afterTime = false;
    for (const std::string& w : words) {
        if (w.find(':') != std::string::npos) {
            afterTime = true;
            continue;
        }
        // In "19 Dec 2026 10:30:00 +0100" the first three words are kept before the time is met;
        // "+0100" is dropped because its sign makes it no run of digits.
        if (afterTime ? !(IsDigits(w) && w.size() == 4) : (IsWeekday(w) && !MonthOfWord(w)) || IsAmPm(w))
            continue;
        kept.push_back(w);
    }
    if (kept.size() == 1) {
        const std::string& w = kept[0];
        // "20261219" is cut into 2026, 12 and 19. The answer is final: eight digits that name no
        // day do not go on to the locale.
        if (w.size() == 8 && IsDigits(w))
            return Make(Number(w.substr(0, 4)), 4, Number(w.substr(4, 2)), Number(w.substr(6, 2)), date);
        // A letter means the month may be a name. If ReadWords cannot take the parts, the whole
        // word still reaches the locale's reading at the end.
        if (std::any_of(w.begin(), w.end(), [](char c) { return Lower(c) >= 'a' && Lower(c) <= 'z'; })) {
            // "19-Dec-2026", "19/Dec/26"
            std::vector<std::string> parts;
            std::string part;
            for (const char c : w + "-") {
                if (c == '-' || c == '/' || c == '.') {
                    if (!part.empty())
                        parts.push_back(part);
                    part.clear();
                } else {
                    part += c;
                }
            }
            if (ReadWords(parts, date))
                return true;
        } else if (ReadNumbers(w, order, date, guessed)) {
            return true;
        } else {
            return false;  // numbers that name no day: no locale reads them otherwise
        }
    } else if (kept.size() == 3) {
        if (ReadWords(kept, date))
            return true;
        // Joined by single blanks, which ReadNumbers accepts as separators. ReadWords has already
        // refused these words, since it needs a named month.
        if (std::all_of(kept.begin(), kept.end(), [](const std::string& w) { return IsDigits(w); }))
            return ReadNumbers(kept[0] + " " + kept[1] + " " + kept[2], order, date, guessed);
    }
    // Text such as "19 dezember 2026", whose month is not an English name, ends here. The locale
    // gets the kept words with single blanks, without the weekday and time; if nothing was kept,
    // there is no date.
    std::string rest;
    for (const std::string& w : kept)
        rest += (rest.empty() ? "" : " ") + w;
    return !rest.empty() && LocaleDates().ParseDate(rest, date);
}
