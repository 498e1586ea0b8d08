/*
 * Installs the Qt services behind the program's interfaces, opens a project and runs the event
 * loop, then takes the services out again. The services are locals of main, while the application,
 * frame and windows live in an inner block, so these are gone before the first service is
 * withdrawn. The exit code is 1 when the named file does not open, otherwise the event loop's own,
 * and 0 for a second start.
 */
#include "app/DocumentServices.h"
#include "app/OrvantileApp.h"
#include "app/SecurityDialogs.h"
#include "platform/FileDialogs.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/QtUserInterface.h"
#include "platform/qt/SecretServiceStore.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/SingleInstance.h"
#include "ui/editors/DefectEditor.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/shell/AppWindows.h"
#include "ui/shell/DocumentDialogs.h"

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
    CQtChildFrameService childFrames;
    SetChildFrameService(&childFrames);
    CQtListWindowService listWindows;
    SetListWindowService(&listWindows);
    CQtEditorService editors;
    SetEditorService(&editors);

    int rc = 0;
    {
        // Declared first, so it is destroyed last, after the frame and the windows that are given
        // it.
        COrvantileApp app;
        app.InitShared();
        CMainFrame frame;
        frame.ConnectUserInterface(ui);
        fileDialogs.SetMainWindow(&frame);
        CQtAppWindows windows(app, frame);
        windows.SetQuerySaveHandler(QuerySaveEditorForms);
        instance.SetActivationHandler([&frame] { CSingleInstance::BringToFront(&frame); });

        std::optional<std::string> file;
        const QStringList args = QApplication::arguments();
        // Starts past the program's name and takes the first argument without a leading dash: of
        // "-x a.ovr b.ovr", a.ovr is opened and b.ovr ignored.
        for (qsizetype i = 1; i < args.size(); ++i)
            if (!args[i].startsWith(QLatin1Char('-'))) {
                file = args[i].toStdString();
                break;
            }
        // The else branch serves two cases: the file opened, or none was named.
        if (file && !app.OpenCommandLineFile(*file)) {
            app.ExitInstance();
            rc = 1;
        } else {
            windows.RestorePlacement(app.LoadMainWindowPos());
            if (!file)
                app.ChooseStartupProject();
            rc = QApplication::exec();
            // Called while the frame and windows still exist, as on the failing road above.
            app.ExitInstance();
        }
    }
    // The setters were given addresses of locals, so these are cleared before the return destroys
    // them.
    SetChildFrameService(nullptr);
    SetListWindowService(nullptr);
    SetEditorService(nullptr);
    SetDocumentDialogs(nullptr);
    SetFileDialogs(nullptr);
    SetUserInterface(nullptr);
    return rc;
}
