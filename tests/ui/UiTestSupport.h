// Shared by the window tests: one QApplication for the whole run.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>

#include "tests/support/QtApplication.h"

inline void EnsureApplication()
{
    EnsureQtApplication("test_ui");
}

// Set ORV_SHOTS to a folder to look at the windows: the window as <name>.png.
inline void SaveShot(QWidget* window, const char* name)
{
    if (const char* folder = std::getenv("ORV_SHOTS")) {
        QApplication::processEvents();
        window->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
}

// This test binary, for tests that run it again as a child process:
// ORV_TEST_BINARY, else the running executable.
inline QString TestBinary()
{
    if (const char* binary = std::getenv("ORV_TEST_BINARY"))
        return QString::fromUtf8(binary);
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? QString::fromUtf8(path, int(n)) : QString();
}
