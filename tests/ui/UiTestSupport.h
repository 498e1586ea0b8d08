// Shared by the window tests: one QApplication for the whole run.
#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdlib>

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// Set ORV_SHOTS to a folder to look at the windows: the window as <name>.png.
inline void SaveShot(QWidget* window, const char* name)
{
    if (const char* folder = std::getenv("ORV_SHOTS")) {
        QApplication::processEvents();
        window->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
}
