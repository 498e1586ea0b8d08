// Locale dates for model tests: short dates as MM/DD/YYYY whatever the
// machine's locale, and no parsing.
#pragma once

#include "platform/Locale.h"

#include <cstdio>
#include <string>

struct CFixedDates : ILocaleDates {
    std::string FormatDate(const CalendarDate& d, bool) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.month, d.day, d.year);
        return text;
    }
    bool ParseDate(const std::string&, CalendarDate&) override { return false; }
};
