#include "platform/qt/QtUserInterface.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantile"));
    QApplication::setOrganizationName(QStringLiteral("Quorbel Software"));

    CQtUserInterface ui;
    SetUserInterface(&ui);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvantile"));
    window.resize(900, 640);
    ui.SetMainWindow(&window);
    window.show();

    const int rc = app.exec();
    SetUserInterface(nullptr);
    return rc;
}
