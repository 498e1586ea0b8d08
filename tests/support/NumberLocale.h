// The number format of a locale for the run of a scope, set where the
// program meets it: LC_NUMERIC (which the C library's printf and strtod
// follow, and which Qt sets from LANG) and Qt's default locale, read
// through the Qt front's locale service.
#pragma once

#include "platform/Locale.h"
#include "platform/qt/QtServices.h"
#include "tests/support/ServiceGuard.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

class CNumberLocaleScope {
public:
    // posixName as "de_DE.UTF-8"; ./run test generates the ones the tests
    // use, and a missing one fails the test rather than pass it in "C".
    CNumberLocaleScope(const std::string& posixName, const QLocale& locale)
    {
        QLocale::setDefault(locale);
        set = std::setlocale(LC_NUMERIC, posixName.c_str()) != nullptr;
        EXPECT_TRUE(set) << "the locale " << posixName << " is not installed (./run test generates it)";
    }
    ~CNumberLocaleScope()
    {
        (void)std::setlocale(LC_NUMERIC, "C");  // "C" is always there
        QLocale::setDefault(m_saved);
    }
    bool set = false;

private:
    QLocale m_saved;
    CQtLocaleDates m_dates;
    CServiceGuard<ILocaleDates> m_guard{SetLocaleDates, &m_dates};
};
