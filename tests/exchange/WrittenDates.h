// Dates as other programs write them, with the day each names (year 0:
// none), for the imports' tables; and the two locales they are read under.
#pragma once

#include "platform/Locale.h"
#include "platform/qt/QtServices.h"
#include "tests/support/ServiceGuard.h"

#include <QLocale>
#include <string>
#include <vector>

struct WrittenDate {
    const char* text;
    CalendarDate day;  // {0, 0, 0}: not a date
};

inline const std::vector<WrittenDate>& WrittenDates()
{
    static const std::vector<WrittenDate> dates = {
        {"2026-12-01", {2026, 12, 1}},
        {"12/01/2026", {2026, 12, 1}},
        {"1 Dec 2026", {2026, 12, 1}},
        {"12/01/26", {2026, 12, 1}},
        {"01.02.2026", {2026, 2, 1}},
        {"05.12.2026", {2026, 12, 5}},
        {"19.12.2026", {2026, 12, 19}},
        {"2026-12-19T10:30:00Z", {2026, 12, 19}},
        {"2026-12-19 10:30:00", {2026, 12, 19}},
        {"Sat, 19 Dec 2026 10:30:00 +0100", {2026, 12, 19}},
        {"Sat Dec 19 10:30:00 2026", {2026, 12, 19}},
        {"19-Dec-2026", {2026, 12, 19}},
        {"19-DEC-26", {2026, 12, 19}},
        {"December 19th, 2026", {2026, 12, 19}},
        {"Thursday 19 November 2026", {2026, 11, 19}},
        {"Friday 19 November 2026", {2026, 11, 19}},  // the date wins over a wrong weekday
        {"19/12/2026", {2026, 12, 19}},
        {"20261219", {2026, 12, 19}},
        {"December 19, 2026", {2026, 12, 19}},
        {"12/19/26 10:30 AM", {2026, 12, 19}},
        {"2/30/2026", {}},
        {"13/13/2026", {}},
        {"19 Foo 2026", {}},
        {"soon", {}},
    };
    return dates;
}

// QLocale's default for the run of a scope, read through the Qt front's
// service as the program reads it.
class CQtLocaleScope {
public:
    explicit CQtLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~CQtLocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
    CQtLocaleDates m_dates;
    CServiceGuard<ILocaleDates> m_guard{SetLocaleDates, &m_dates};
};

inline std::vector<std::pair<std::string, QLocale>> TwoLocales()
{
    return {{"C", QLocale::c()}, {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)}};
}
