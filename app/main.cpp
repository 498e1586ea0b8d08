#include "platform/qt/QtServices.h"
#include "platform/qt/QtUserInterface.h"
#include "platform/qt/SecretServiceStore.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantile"));
    QApplication::setOrganizationName(QStringLiteral("Quorbel Software"));

    CSingleInstance instance;
    if (instance.IsOtherInstanceRunning()) {
        instance.ActivateOtherInstance();
        return 0;
    }

    InstallQtServices();
    InstallSecretStore();

    CQtUserInterface ui;
    SetUserInterface(&ui);

    CMainFrame frame;
    frame.ConnectUserInterface(ui);
    instance.SetActivationHandler([&frame] { CSingleInstance::BringToFront(&frame); });
    frame.resize(900, 640);
    frame.show();

    const int rc = app.exec();
    SetUserInterface(nullptr);
    return rc;
}
