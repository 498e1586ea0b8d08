#include "platform/qt/QtServices.h"
#include "platform/qt/QtUserInterface.h"
#include "platform/qt/SecretServiceStore.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantile"));
    QApplication::setOrganizationName(QStringLiteral("Quorbel Software"));

    InstallQtServices();
    InstallSecretStore();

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
