#include "app/DefectPreload.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/OrvantileApp.h"
#include "app/SecurityDialogs.h"
#include "exchange/PellmarFolder.h"
#include "mail/MailImport.h"
#include "mail/SystemMailTransports.h"
#include "platform/FileDialogs.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtPrintService.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/QtBlockedClose.h"
#include "platform/qt/QtEndSignals.h"
#include "platform/LongWork.h"
#include "platform/qt/QtUserInterface.h"
#include "platform/qt/SecretServiceStore.h"
#include "ui/framework/AppPrinter.h"
#include "resources/CommandIds.h"
#include "ui/framework/Icons.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/TemplateDialog.h"
#include "ui/framework/SingleInstance.h"
#include "ui/editors/DefectEditor.h"
#include "ui/filters/FilterEditor.h"
#include "ui/editors/EventDialogs.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/RecordListView.h"
#include "reports/ReportService.h"
#include "ui/reports/QtReportWindows.h"
#include "ui/shell/AppWindows.h"
#include "ui/shell/DocumentCommandService.h"
#include "ui/shell/DocumentDialogs.h"
#include "ui/mail/MailDialogs.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/shell/OptionsSheet.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <optional>
#include <string>
#include <utility>

namespace {

// The start-up benchmark names a descriptor in ORV_READY_FD: it gets one
// byte at the first idle moment after the program is usable, and the
// program ends. Usable is the defect list's rows painted when the start
// opened one (its rows fill after its first paint; byte 'r'), else the
// main window painted ('w').
class CReadySignal : public QObject {
public:
    CReadySignal(QWidget& window, int fd) : QObject(&window), m_window(window), m_fd(fd)
    {
        qApp->installEventFilter(this);
        // The main window may have painted already: without a defect list
        // its next paint is the one.
        if (!window.findChild<CDefectListFrame*>())
            window.update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        char ready = 0;
        if (event->type() == QEvent::Paint && m_fd >= 0 && IsReadyPaint(watched, ready)) {
            const int fd = std::exchange(m_fd, -1);
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, [fd, ready] {
                if (::write(fd, &ready, 1) != 1)
                    std::perror("ORV_READY_FD");
                ::close(fd);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool IsReadyPaint(QObject* watched, char& ready) const
    {
        const CDefectListFrame* list = m_window.findChild<CDefectListFrame*>();
        if (!list) {
            ready = 'w';
            return watched == &m_window;
        }
        const CRecordListView* view = list->GetListView();
        ready = 'r';
        return !list->IsFillPending() && view && watched == view->viewport();
    }

    QWidget& m_window;
    int m_fd;
};

void SignalReadyForBenchmark(QWidget& window)
{
    const char* text = std::getenv("ORV_READY_FD");
    if (text && *text)
        new CReadySignal(window, std::atoi(text));  // the window owns it
}

// Set from the main loop's first round: before it, the start's own work
// (the project named on the command line opening) is under any loop.
bool g_mainLoopRunning = false;

// SIGTERM or SIGHUP came: the program closes as File > Exit does, asking
// nothing. A dialog's or box's own loop is ended first, so that the close
// comes from the main loop with nothing half done beneath it; long work is
// stopped, or the close waits for its end.
void EndOnSignal(QPointer<QWidget> frame)
{
    if (!frame)
        return;
    const auto again = [frame] { QTimer::singleShot(50, [frame] { EndOnSignal(frame); }); };
    if (LongWorkRunning()) {
        frame->close();  // stoppable work stops and closes the window after
        if (frame && frame->isVisible())
            again();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        again();
        return;
    }
    // Inside a nested loop or before the main one: later, from the main loop.
    if (!g_mainLoopRunning || QThread::currentThread()->loopLevel() != 1) {
        again();
        return;
    }
    frame->close();
    if (frame && frame->isVisible())
        again();
}

}  // namespace

int main(int argc, char** argv)
{
    // A second start brings the first instance forward and ends (below,
    // once Qt runs); a file named on its command line is not passed on, nor
    // read.
    CSingleInstance instance;
    const bool second = instance.IsLockHeldByOther();

    // The defects of a project named on the command line are read while the
    // windows are made. The name is the one the start opens below, the
    // first argument that is no option, unless Qt took it for one of its
    // own options' values: then the read is for a file nobody opens, and
    // it is dropped. The read's threads never use the user-interface sink,
    // so it may be set after they start.
    std::unique_ptr<CDefectPreload> preload;
    for (int i = 1; i < argc && !preload && !second; ++i)
        if (argv[i][0] != '-')
            preload = std::make_unique<CDefectPreload>(argv[i]);
    SetDefectPreload(preload.get());
    struct Unset {
        ~Unset() { SetDefectPreload(nullptr); }
    } unset;

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantile"));
    QApplication::setOrganizationName(QStringLiteral("Quorbel Software"));

    if (second || instance.IsOtherInstanceRunning()) {
        instance.ActivateOtherInstance();
        return 0;
    }

    // The debugging commands (Debug/Merge Records) answer only when asked for.
    if (QApplication::arguments().contains(QStringLiteral("--debug-menu")))
        SetDebugMenuOn(true);
    InstallQtServices();
    // The Secret Service answers while the windows are made.
    CDeferredSecretStore secrets;
    secrets.Start();
    SetSecretStore(&secrets);
    CQtUserInterface ui;
    SetUserInterface(&ui);
    CQtFileDialogs fileDialogs;
    SetFileDialogs(&fileDialogs);
    CQtDocumentDialogs documentDialogs;
    SetDocumentDialogs(&documentDialogs);
    CSystemMailTransports mailTransports;
    SetMailTransports(&mailTransports);
    SetPop3Import(&ImportPop3Mail);
    SetPellmarFolderImport(&ImportPellmarFolder);

    CQtMailFront mailFront;
    SetMailFront(&mailFront);
    CQtMailDialogs mailDialogs;
    CMailService mailService;
    mailService.SetDialogs(&mailDialogs);
    SetMailService(&mailService);
    CQtExchangeService exchangeService;
    SetExchangeService(&exchangeService);
    CQtListWindowService listWindows;
    SetListWindowService(&listWindows);
    CQtEditorService editors;
    SetEditorService(&editors);
    InstallFilterEditor();
    CQtEventDialogService eventDialogs;
    SetEventDialogService(&eventDialogs);
    CReportService reportService;
    SetReportService(&reportService);
    CQtReportWindowService reportWindows;
    SetReportWindowService(&reportWindows);
    CQtPrintService printService(AppPrinter, [] { return RunPageSetup(MainWindow()); }, [] { return MainWindow(); });
    SetPrintService(&printService);
    CQtDocumentCommandDialogs commandDialogs;
    SetDocumentCommandDialogs(&commandDialogs);
    CShellDocumentCommandService documentCommands;
    SetDocumentCommandService(&documentCommands);

    int rc = 0;
    {
        COrvantileApp app;
        app.InitShared();
        CMainFrame frame;
        frame.ConnectUserInterface(ui);
        fileDialogs.SetMainWindow(&frame);
        CQtAppWindows windows(app, frame);
        CBlockedCloseFilter blockedClose(&frame);
        CEndSignalWatch endSignals([window = QPointer<QWidget>(&frame)] { EndOnSignal(window); });
        windows.SetQuerySaveHandler(QuerySaveEditorForms);
        instance.SetActivationHandler([&frame] { CSingleInstance::BringToFront(&frame); });

        // The debugging menu only for a program started with --debug-menu.
        if (IsDebugMenuOn()) {
            QMenu* debug = frame.menuBar()->addMenu(QStringLiteral("&Debug"));
            QObject::connect(debug->addAction(QStringLiteral("&Merge Records...")), &QAction::triggered, &frame,
                             [&frame] { frame.Commands().Execute(ID_MERGE_RECORDS); });
        }
        // The project opened at the start shows its window before the
        // defect list's rows are sorted in.
        listWindows.SetFillAfterFirstPaint(true);
        std::optional<std::string> file;
        const QStringList args = QApplication::arguments();
        for (qsizetype i = 1; i < args.size(); ++i)
            if (!args[i].startsWith(QLatin1Char('-'))) {
                file = args[i].toStdString();
                break;
            }
        // The main window shows first: it paints while the project named
        // opens (its defects already on their way, see above).
        windows.RestorePlacement(app.LoadMainWindowPos());
        // Made while the defects are read, not after.
        if (preload)
            MakeResourceIcons();
        if (file && !app.OpenCommandLineFile(*file)) {
            app.ExitInstance();
            rc = 1;
        } else {
            if (!file)
                app.ChooseStartupProject();
            SignalReadyForBenchmark(frame);
            listWindows.SetFillAfterFirstPaint(false);
            QTimer::singleShot(0, [] { g_mainLoopRunning = true; });
            rc = QApplication::exec();
            app.ExitInstance();
        }
    }
    SetListWindowService(nullptr);
    SetEditorService(nullptr);
    SetEventDialogService(nullptr);
    SetReportWindowService(nullptr);
    SetReportService(nullptr);
    mailService.StopMailThread();
    SetExchangeService(nullptr);
    SetMailService(nullptr);
    SetMailFront(nullptr);
    SetPop3Import(nullptr);
    SetPellmarFolderImport(nullptr);
    SetMailTransports(nullptr);
    SetPrintService(nullptr);
    SetDocumentCommandService(nullptr);
    SetDocumentCommandDialogs(nullptr);
    SetDocumentDialogs(nullptr);
    SetFileDialogs(nullptr);
    SetUserInterface(nullptr);
    SetSecretStore(nullptr);
    return rc;
}
