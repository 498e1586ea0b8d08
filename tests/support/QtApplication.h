// One QApplication for a test binary's whole run, made at first need.
#pragma once

#include <QApplication>
#include <string>

// binary names the run in argv, which Qt keeps for the application's life.
inline void EnsureQtApplication(const char* binary)
{
    static int argc = 1;
    static std::string name = binary;
    static char* argv[] = {name.data(), nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}
