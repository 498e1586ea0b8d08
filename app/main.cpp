#include "app/DocumentServices.h"
#include "app/OrvantileApp.h"
#include "app/SecurityDialogs.h"
#include "mail/MailImport.h"
#include "mail/SystemMailTransports.h"
#include "platform/FileDialogs.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/QtUserInterface.h"
#include "platform/qt/SecretServiceStore.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/SingleInstance.h"
#include "ui/shell/AppWindows.h"
#include "ui/shell/DocumentDialogs.h"
#include "ui/mail/MailDialogs.h"
#include "ui/exchange/ExchangeWindows.h"

#include <QApplication>
#include <QStringList>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantile"));
    QApplication::setOrganizationName(QStringLiteral("Quorbel Software"));

    // A second start brings the first instance forward and ends; a file
    // named on its command line is not passed on.
    CSingleInstance instance;
    if (instance.IsOtherInstanceRunning()) {
        instance.ActivateOtherInstance();
        return 0;
    }

    InstallQtServices();
    InstallSecretStore();
    CQtUserInterface ui;
    SetUserInterface(&ui);
    CQtFileDialogs fileDialogs;
    SetFileDialogs(&fileDialogs);
    CQtDocumentDialogs documentDialogs;
    SetDocumentDialogs(&documentDialogs);
    CSystemMailTransports mailTransports;
    SetMailTransports(&mailTransports);
    SetPop3Import(&ImportPop3Mail);

    CQtMailFront mailFront;
    SetMailFront(&mailFront);
    CQtMailDialogs mailDialogs;
    CMailService mailService;
    mailService.SetDialogs(&mailDialogs);
    SetMailService(&mailService);
    CQtExchangeService exchangeService;
    SetExchangeService(&exchangeService);

    int rc = 0;
    {
        COrvantileApp app;
        app.InitShared();
        CMainFrame frame;
        frame.ConnectUserInterface(ui);
        fileDialogs.SetMainWindow(&frame);
        CQtAppWindows windows(app, frame);
        instance.SetActivationHandler([&frame] { CSingleInstance::BringToFront(&frame); });

        std::optional<std::string> file;
        const QStringList args = QApplication::arguments();
        for (qsizetype i = 1; i < args.size(); ++i)
            if (!args[i].startsWith(QLatin1Char('-'))) {
                file = args[i].toStdString();
                break;
            }
        if (file && !app.OpenCommandLineFile(*file)) {
            app.ExitInstance();
            rc = 1;
        } else {
            windows.RestorePlacement(app.LoadMainWindowPos());
            if (!file)
                app.ChooseStartupProject();
            rc = QApplication::exec();
            app.ExitInstance();
        }
    }
    mailService.StopMailThread();
    SetExchangeService(nullptr);
    SetMailService(nullptr);
    SetMailFront(nullptr);
    SetPop3Import(nullptr);
    SetMailTransports(nullptr);
    SetDocumentDialogs(nullptr);
    SetFileDialogs(nullptr);
    SetUserInterface(nullptr);
    return rc;
}
