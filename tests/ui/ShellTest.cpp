#include "tests/ui/UiTestSupport.h"

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/OrvantileApp.h"
#include "app/ProjectInfo.h"
#include "app/Security.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "platform/Keyboard.h"
#include "platform/Clock.h"
#include "platform/FileDialogs.h"
#include "platform/SettingsStore.h"
#include "platform/Sound.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtDrawContext.h"
#include "reports/ReportPageWnd.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "store/DBEngine.h"
#include "tests/app/DamagedFiles.h"
#include "tests/support/FixedKeyboardState.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"
#include "ui/framework/AppPrinter.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/MainFrame.h"
#include "ui/shell/AppWindows.h"
#include "ui/shell/DocumentDialogs.h"
#include "ui/shell/ShellDialogs.h"
#include "ui/shell/OptionsSheet.h"
#include <QComboBox>
#include <QTabWidget>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <cctype>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <QHeaderView>
#include <filesystem>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The shell's windows with the New Project dialog scripted.
class CScriptedAppWindows : public CQtAppWindows {
public:
    using CQtAppWindows::CQtAppWindows;
    // An empty newPath plays the user cancelling, and the ask is counted even then. newPath is not
    // used up by a call, so a second ID_FILE_NEW offers the same file again; the test of creating
    // an existing project relies on that.
    bool AskNewProjectFile(std::string& path, int& accessMode) override
    {
        ++newProjectAsks;
        if (newPath.empty())
            return false;
        path = newPath;
        accessMode = newMode;
        return true;
    }
    void ShowNewProjectInstructions() override { ++instructions; }
    void ShowPageSetup() override { ++pageSetups; }
    // A desktop whose notification area takes the icon when trayWorks.
    bool AddTrayIcon(uint32_t iconId, const std::string& tip) override
    {
        // Logged before the outcome is known, so a failed attempt leaves an entry as well. With
        // trayWorks off the call goes on to the real implementation, and its result decides.
        trayLog.push_back("add " + std::to_string(iconId) + " " + tip);
        return trayWorks ? true : CQtAppWindows::AddTrayIcon(iconId, tip);
    }
    bool ModifyTrayIcon(uint32_t iconId) override
    {
        trayLog.push_back("modify " + std::to_string(iconId));
        return trayWorks ? true : CQtAppWindows::ModifyTrayIcon(iconId);
    }
    bool RemoveTrayIcon() override
    {
        trayLog.push_back("remove");
        return trayWorks ? true : CQtAppWindows::RemoveTrayIcon();
    }
    bool IsAppInBackground() override { return background; }
    void BringToFront() override { ++broughtToFront; }
    bool trayWorks = false;
    bool background = false;
    std::vector<std::string> trayLog;
    int broughtToFront = 0;
    int pageSetups = 0;
    // Read at each ask and never cleared by the class; newMode is 0 for a single-user project and
    // 1 for a multi-user one.
    std::string newPath;
    int newMode = 0;
    int newProjectAsks = 0;
    int instructions = 0;
};

// Fixture for the whole shell. The recorders are declared before the guards that install them, so
// the guards are destroyed first, while the recorders still exist. The guards are members and so
// are in place before SetUp creates the application.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt widgets need an application object before the main frame can be
        // made.
        EnsureApplication();
        app = std::make_unique<COrvantileApp>();
        app->InitShared();
        frame = std::make_unique<CMainFrame>();
        // Built last, since it is given references to both the application and the frame.
        windows = new CScriptedAppWindows(*app, *frame);
        frame->resize(900, 640);
    }
    void TearDown() override
    {
        // The project is closed while the frame, the window layer and the scripted services are
        // all still there for it to talk to. After that the objects go in the reverse order of
        // SetUp: windows was built on the frame and the application, so it must go before either.
        app->CloseProject();
        delete windows;
        frame.reset();
        app.reset();
    }
    std::string Title() const { return frame->windowTitle().toStdString(); }
    // True says that the command was enabled and carried out, not that it achieved its purpose:
    // creating a file that already exists returns true and leaves no document. False is what a
    // command disabled by its update rule gives.
    bool Run(uint32_t id) { return frame->Commands().Execute(id); }

    CMemorySettingsStore settings;
    CRecordingUserInterface ui;
    CRecordingFileDialogs files;
    CScriptedDocumentDialogs dialogs;
    CTempDir dir;
    std::unique_ptr<COrvantileApp> app;
    std::unique_ptr<CMainFrame> frame;
    // Owned by the fixture although it is a raw pointer. A test that replaces it must delete the
    // old one itself; TearDown deletes whichever is current.
    CScriptedAppWindows* windows = nullptr;
    CServiceGuard<ISettingsStore> settingsGuard{SetSettingsStore, &settings};
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<IFileDialogs> filesGuard{SetFileDialogs, &files};
    CServiceGuard<IDocumentDialogs> dialogsGuard{SetDocumentDialogs, &dialogs};
};

// A rule that sets no text leaves GetText null; this turns it into an empty string so that it can
// be compared directly.
std::string Text(const CCmdUI& s)
{
    return s.GetText() ? *s.GetText() : std::string();
}

}  // namespace

TEST_F(Shell, UpdateRulesOfTheApplicationsCommandsInEachState)
{
    // One mail queue on and the other off makes the two pause rows differ: the MAPI command is
    // enabled as soon as a project is open, while the SMTP one stays disabled in all three states.
    app->Prefs().m_mail.m_enableMAPI = 1;
    app->Prefs().m_mail.m_enableSMTP = 0;
    // The last enumerator is the number of states and sizes Row::enabled, so a new state has to go
    // before it and needs a further column in each row.
    enum State { none, single, multi, count };
    struct Row {
        uint32_t id;
        // Indexed by State, so the columns read: no project, single-user, multi-user.
        bool enabled[count];
        int check;
        const char* text;  // "" for none
    };
    const Row rows[] = {
        {ID_FILE_NEW, {true, true, true}, 0, ""},
        {ID_FILE_OPEN, {true, true, true}, 0, ""},
        {ID_FILE_CLOSE, {false, true, true}, 0, ""},
        {ID_RECOVER_PROJECT, {true, true, true}, 0, ""},
        {ID_OPTIONS, {true, true, true}, 0, ""},
        {ID_APP_ABOUT, {true, true, true}, 0, ""},
        {ID_PAUSE_MAPI_MAIL, {false, true, true}, 0, "Pause MA&PI Mail - 0 msgs"},
        {ID_PAUSE_SMTP_MAIL, {false, false, false}, 0, "Pause SM&TP Mail - 0 msgs"},
        {ID_SEND_MAIL_IN_BACKGROUND, {false, true, true}, 1, ""},
        {ID_REPLY_TO_SUBMITTER, {false, false, false}, 0, ""},
        {ID_FILE_MRU_FILE1, {false, true, true}, 0, ""},
        {ID_FILE_MRU_FILE1 + 1, {false, false, true}, 0, ""},  // the second project made
        {ID_HELP_INDEX, {true, true, true}, 0, ""},
        {ID_FILE_PRINT_SETUP, {true, true, true}, 0, ""},
        // Arranging needs a child window; none is open here.
        {ID_WINDOW_CASCADE, {false, false, false}, 0, ""},
        {ID_WINDOW_TILE_HORZ, {false, false, false}, 0, ""},
    };
    // The order matters to the recent file rows. The list is empty at first, holds one project
    // after the single-user pass and two after the multi-user pass, which is why ID_FILE_MRU_FILE1
    // + 1 is enabled only in the last column.
    for (State state : {none, single, multi}) {
        if (state != none) {
            app->CloseProject();
            windows->newPath = dir.Path() + (state == single ? "/single.ovr" : "/multi.ovr");
            windows->newMode = state == single ? 0 : 1;
            ASSERT_TRUE(Run(ID_FILE_NEW));
            ASSERT_NE(app->GetDocument(), nullptr);
            ASSERT_EQ(app->GetDocument()->GetSecurityMode(), state == single ? 0 : 1);
            if (state == multi) {
                // No log-on is scripted in this test: creating a multi-user project already leaves
                // a current user behind.
                ASSERT_NE(app->GetDocument()->GetCurrentUser(), nullptr);
            }
        }
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "state " << state << " command " << r.id);
            // Update only works out the command's state and does not run it, so all rows can be
            // checked against the same project.
            const CCmdUI s = frame->Router().Update(r.id);
            EXPECT_EQ(s.IsEnabled(), r.enabled[state]);
            EXPECT_EQ(s.GetCheck(), r.check);
            // An empty text means that the row makes no claim, not that the command has no text.
            // The first recent file, for instance, carries its path as text, which another test
            // checks.
            if (*r.text) {
                EXPECT_EQ(Text(s), r.text);
            }
        }
    }
    // A paused queue shows its check mark; its text keeps the live count.
    ASSERT_TRUE(Run(ID_PAUSE_MAPI_MAIL));
    // The command toggles: the first run pauses the queue, the second one below starts it again.
    // The last check of this test counts on the queue being active at that point.
    EXPECT_EQ(frame->Router().Update(ID_PAUSE_MAPI_MAIL).GetCheck(), 1);
    ASSERT_TRUE(Run(ID_PAUSE_MAPI_MAIL));
    EXPECT_EQ(frame->Router().Update(ID_PAUSE_MAPI_MAIL).GetCheck(), 0);
    // A command its rule disables never runs, from a shortcut neither.
    app->CloseProject();
    // With the project closed the rule disables the command, and Execute reports the refusal by
    // returning false.
    EXPECT_FALSE(Run(ID_FILE_CLOSE));
    EXPECT_FALSE(Run(ID_PAUSE_MAPI_MAIL));
    // The queue was left active by the second toggle. Had the refused command run all the same, it
    // would be paused now.
    EXPECT_EQ(MailService().IsQueueActive(kMapiQueue), true);
}

// One long session on a single file, in which each step starts from the state the one before it
// left. Scripted log-ons and file answers are used up as they are asked for, so they are set anew
// before each open that is meant to succeed, and left out where a cancel is wanted.
TEST_F(Shell, NewProjectClosesAndReopensThroughTheCommands)
{
    frame->show();
    const std::string path = dir.Path() + "/smoke.ovr";
    windows->newPath = path;
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    ASSERT_NE(app->GetDocument(), nullptr);
    EXPECT_EQ(Title(), "Orvantile - smoke.ovr");
    EXPECT_EQ(windows->instructions, 1) << "a multi-user project shows the instructions";
    EXPECT_EQ(app->GetDocument()->GetProjectInfo()->GetName(), "smoke.ovr");

    // Creating it again is refused before anything is touched.
    ASSERT_TRUE(Run(ID_FILE_NEW));
    // The project that was open is gone although the new one was refused, and Run still returned
    // true. The file itself remains on disk for the reopening below.
    EXPECT_EQ(app->GetDocument(), nullptr);
    EXPECT_TRUE(ui.Saw("The file " + path +
                       " already exists. You must delete it from the operating system before creating it within "
                       "Orvantile. This feature prevents users from accidently deleting existing databases."));

    // Reopen with a login.
    files.Answer(path);
    // A user name and its password: the administrator of a newly created project logs on with an
    // empty one. The entry serves one log-on only.
    dialogs.logins = {"admin", ""};
    ASSERT_TRUE(Run(ID_FILE_OPEN));
    ASSERT_NE(app->GetDocument(), nullptr);
    ASSERT_NE(app->GetDocument()->GetCurrentUser(), nullptr);
    EXPECT_EQ(dialogs.logons, 1);
    EXPECT_EQ(files.asked.back().request.title, "Open");
    // Creating the file and opening it again leave a single entry, so a path is not listed twice.
    ASSERT_EQ(app->RecentFiles().Entries().size(), 1u);
    EXPECT_EQ(app->RecentFiles().Entries()[0], path);
    std::string remembered;
    // GetLastOpenFile returns 0 when a file is remembered and 1 when none is, so 0 is the success
    // value.
    EXPECT_EQ(app->Prefs().GetLastOpenFile(remembered), 0);
    EXPECT_EQ(remembered, path);

    // Puts something other than the idle text in the status bar, so that the \"Ready\" checked
    // after the close must come from the close itself.
    UI().SetStatusText("0 defects are assigned to you.");
    ASSERT_TRUE(Run(ID_FILE_CLOSE));
    EXPECT_EQ(app->GetDocument(), nullptr);
    EXPECT_EQ(Title(), "Orvantile");
    EXPECT_EQ(ui.statusTexts.back(), "Ready");

    // The recent file reopens it; a cancelled login leaves no project and
    // removes the entry.
    dialogs.logins = {"admin", ""};
    const CCmdUI mru = frame->Router().Update(ID_FILE_MRU_FILE1);
    // The ampersand makes the entry's number its menu mnemonic, followed by the full path.
    EXPECT_EQ(Text(mru), "&1 " + path);
    ASSERT_TRUE(Run(ID_FILE_MRU_FILE1));
    ASSERT_NE(app->GetDocument(), nullptr);
    ASSERT_TRUE(Run(ID_FILE_MRU_FILE1));  // no login scripted: cancelled
    // The project that was open before is not kept when the log-on for the next one is cancelled,
    // even though both are the same file.
    EXPECT_EQ(app->GetDocument(), nullptr);
    EXPECT_TRUE(app->RecentFiles().Entries().empty());

    // Cancelling File Open leaves no project open.
    dialogs.logins = {"admin", ""};
    files.Answer(path);
    ASSERT_TRUE(Run(ID_FILE_OPEN));
    ASSERT_NE(app->GetDocument(), nullptr);
    // The first answer was used up by the open above. The project is closed although no other file
    // was chosen in its place.
    ASSERT_TRUE(Run(ID_FILE_OPEN));  // the script is empty: cancelled
    EXPECT_EQ(app->GetDocument(), nullptr);

    // Closing the main window stores its placement first.
    dialogs.logins = {"admin", ""};
    files.Answer(path);
    ASSERT_TRUE(Run(ID_FILE_OPEN));
    // Closing the frame also closes the project, without a separate ID_FILE_CLOSE.
    frame->close();
    EXPECT_EQ(app->GetDocument(), nullptr);
    // Empty when no placement has been stored, so a value here shows that the close wrote one.
    const std::optional<MainWindowPos> pos = app->LoadMainWindowPos();
    ASSERT_TRUE(pos.has_value());
    // normalGeometry is the size of the window when neither maximised nor full screen, which is
    // the size worth restoring.
    EXPECT_EQ(pos->rect.width, frame->normalGeometry().width());
}

// A recent file another instance has open stays in the list, to be opened
// once it is free; one that is gone from its folder goes.
TEST_F(Shell, ARecentFileRefusedAsBusyStaysAndAGoneOneGoes)
{
    const std::string path = dir.Path() + "/busy.ovr";
    windows->newPath = path;
    windows->newMode = 0;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    ASSERT_NE(app->GetDocument(), nullptr);
    // The project has to be closed before the other engine opens the file, because a single-user
    // project admits one opener at a time.
    app->CloseProject();
    ASSERT_EQ(app->RecentFiles().Entries(), std::vector<std::string>{path});

    // An engine on its own is enough to play the other instance: it holds the file without needing
    // a document or windows. Open returns 0 on success.
    CDBEngine other;  // another instance's single-user open
    ASSERT_EQ(other.Open(path), 0u);
    // Drops earlier messages, so the comparison with Texts() below demands exactly this one
    // message and no other.
    ui.Clear();
    ASSERT_TRUE(Run(ID_FILE_MRU_FILE1));
    EXPECT_EQ(app->GetDocument(), nullptr);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cannot open the project file. It is a single-user project, and "
                                                   "another instance of Orvantile has it open."});
    // Being busy is a passing state, so the entry survives the refusal, unlike the missing file at
    // the end of the test.
    EXPECT_EQ(app->RecentFiles().Entries(), std::vector<std::string>{path});
    other.Close();
    ASSERT_TRUE(Run(ID_FILE_MRU_FILE1));
    EXPECT_NE(app->GetDocument(), nullptr) << "free again, it opens";
    app->CloseProject();

    // Removed only after CloseProject, when no one has the file open any more. The command itself
    // still runs, since its entry is in the list, and it is the failed open that takes the entry
    // out.
    std::filesystem::remove(path);
    ASSERT_TRUE(Run(ID_FILE_MRU_FILE1));
    EXPECT_TRUE(app->RecentFiles().Entries().empty());
}

// Ctrl+O opens the chosen project: the keys that count are those held
// when the open goes ahead after its dialog, not those of the accelerator.
TEST_F(Shell, CtrlOOpensAndCtrlHeldAfterTheDialogRecovers)
{
    // Changes the keyboard at the very moment the file dialog is answered. That separates the keys
    // held for Ctrl+O from those held at OK, which are the ones the open command goes by.
    struct CKeysAtOk : CRecordingFileDialogs {
        std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) override
        {
            keys->Set(atOk);
            return CRecordingFileDialogs::AskOpenFileName(request);
        }
        CFixedKeyboardState* keys = nullptr;
        // Without modifiers by default, which stands for a user who let go of Ctrl while the
        // dialog was up.
        KeyModifiers atOk;
    } scripted;
    CFixedKeyboardState keys;
    scripted.keys = &keys;
    // Both guards are declared after the objects they install and are therefore destroyed before
    // them.
    CServiceGuard keysGuard(SetKeyboardState, &keys);
    CServiceGuard scriptedGuard(SetFileDialogs, &scripted);
    // The shell as the program builds it, after the keyboard service.
    delete windows;
    // The old window layer is deleted before this assignment, because the assignment destroys the
    // frame it was built on.
    frame = std::make_unique<CMainFrame>();
    windows = new CScriptedAppWindows(*app, *frame);
    const std::string path = dir.Path() + "/keys.ovr";
    windows->newPath = path;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    app->CloseProject();

    frame->show();
    frame->activateWindow();
    frame->MDIArea()->setFocus();
    scripted.Answer(path);
    QTest::keyClick(frame->MDIArea(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].request.title, "Open");
    // The accelerator itself was pressed with Ctrl. Had the command gone by that key, it would
    // have started a recovery instead of opening the project.
    EXPECT_NE(app->GetDocument(), nullptr) << "opened, not recovered";
    EXPECT_EQ(Title(), "Orvantile - keys.ovr");

    // Ctrl still held when the dialog's OK is given: recovery, which asks
    // where to save (cancelled here) and opens nothing.
    scripted.atOk.ctrl = true;
    scripted.Answer(path);
    QTest::keyClick(frame->MDIArea(), Qt::Key_O, Qt::ControlModifier);
    // The count runs over the whole test: the first open dialog, the second one, and then the save
    // dialog of the recovery at index 2.
    ASSERT_EQ(scripted.asked.size(), 3u);
    EXPECT_TRUE(scripted.asked[2].save);
    EXPECT_EQ(scripted.asked[2].request.title, "Save Recovered Database As");
    EXPECT_EQ(app->GetDocument(), nullptr);
    // The local dialogs die with the test body, but TearDown still runs the application after
    // that. The service must therefore point at the fixture's recorder again before the body ends.
    scriptedGuard.Restore();
    SetFileDialogs(&files);  // the fixture's again
}

// The document's record broadcasts reach the frames registered with the
// application, newest first; a frame that goes leaves the registry.
TEST_F(Shell, RegisteredFramesGetTheDocumentsBroadcasts)
{
    // Writes its name and the code into a shared log, so that one vector shows both who was told
    // and in which order.
    struct CFrame : CBaseChildFrame {
        void OnDocUpdate(int code, void*) override { log->push_back(name + std::to_string(code)); }
        std::vector<std::string>* log = nullptr;
        std::string name;
    };
    std::vector<std::string> log;
    auto* a = new CFrame;
    auto* b = new CFrame;
    a->log = b->log = &log;
    a->name = "a";
    b->name = "b";
    app->AddChildFrame(a);
    app->AddChildFrame(b);
    // The service and the application must be the same object. The cast picks the application's
    // interface part, so that like addresses are compared.
    EXPECT_EQ(&ChildFrameService(), static_cast<IChildFrameService*>(app.get()));
    ChildFrameService().NotifyChildFrames(4001, nullptr);
    // b was registered last and is told first.
    EXPECT_EQ(log, (std::vector<std::string>{"b4001", "a4001"}));
    // Deleting a frame takes it out of the registry without a separate call, so a later broadcast
    // cannot reach a dead frame.
    delete b;
    EXPECT_EQ(app->ChildFrameCount(), 1u);
    ChildFrameService().CloseChildFrames();
    EXPECT_EQ(app->ChildFrameCount(), 0u);
    // No event loop runs in the test, so deletions that Qt has deferred are carried out by hand,
    // while the log that the frames point to still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Shell, StartupChoiceRunsTheCommandItPicks)
{
    // First run, nothing remembered: File New Project.
    app->ChooseStartupProject();
    // newPath is empty, so the dialog counts as asked and then cancelled, and no project results.
    EXPECT_EQ(windows->newProjectAsks, 1);
    EXPECT_TRUE(files.asked.empty());

    // The remembered file is gone: warned once, forgotten, File Open.
    app->Prefs().SetLastOpenFile((dir.Path() + "/gone.ovr").c_str());
    app->Prefs().Save();
    settings.SetBinary("DefectListPos", "x", 1);
    app->ChooseStartupProject();
    EXPECT_TRUE(ui.Saw("Warning!  Cannot find the file that was open when you last ran the program. Please "
                       "choose another."));
    ASSERT_EQ(files.asked.size(), 1u);
    std::string remembered;
    // 1 means that nothing is remembered: the missing file was forgotten after the warning.
    EXPECT_EQ(app->Prefs().GetLastOpenFile(remembered), 1);
    ui.Clear();
    // Again there is no remembered file, as on the first call, yet File Open is asked this time.
    // What differs is that the settings store now holds saved data. The warning does not come a
    // second time.
    app->ChooseStartupProject();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(files.asked.size(), 2u);
}

TEST_F(Shell, TimerTickAndTrayFollowTheProject)
{
    // Without a project the tick does nothing and no alert is kept.
    app->OnTimerTick();
    // The tick must cope with having no document at all, since it also comes while no project is
    // open.
    EXPECT_FALSE(app->IsTrayIconShown());
    windows->newPath = dir.Path() + "/tick.ovr";
    ASSERT_TRUE(Run(ID_FILE_NEW));
    app->GetDocument()->GetCurrentUser();
    // The offscreen desktop has no notification area: the icon is not
    // shown, so the next assignment tries again.
    app->NotifyNewAssignment();
    // IsTrayIconShown follows whether the icon was really taken, not merely that an alert was
    // raised. trayWorks is off here, so the call went through to the real implementation.
    EXPECT_FALSE(app->IsTrayIconShown());
    app->OnTimerTick();
    // Allowed with no icon up; the state simply stays not shown.
    app->RemoveTrayIcon();
    EXPECT_FALSE(app->IsTrayIconShown());
}

// F5 is Activities > Refresh: in a multi-user project it looks at the file
// at once (another instance's new defect reaches the list), single-user it
// is disabled.
TEST_F(Shell, RefreshKeyLooksAtTheFileAtOnceInAMultiUserProjectOnly)
{
    frame->show();
    // The key must be bound to the command as well as offered in the menu, so the two are looked
    // up separately.
    EXPECT_EQ(frame->Commands().AcceleratorCommand(QKeySequence("F5")), uint32_t(ID_REFRESH));
    ASSERT_NE(frame->Commands().MenuAction(ID_REFRESH), nullptr);
    windows->newPath = dir.Path() + "/single.ovr";
    windows->newMode = 0;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    EXPECT_FALSE(frame->Router().Update(ID_REFRESH).IsEnabled());

    const std::string path = dir.Path() + "/shared.ovr";
    windows->newPath = path;
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    CDBDoc* doc = app->GetDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(frame->Router().Update(ID_REFRESH).IsEnabled());
    // The second instance needs an account of its own. bob is given no password, which is why the
    // empty one is accepted below.
    auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    bob->SetLogin("bob");
    ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
    {
        // Another instance, without windows of its own here.
        IListWindowService noWindows;
        // Declared before the second document and so removed after it: for its whole life that
        // document finds a service with no windows behind it.
        CServiceGuard<IListWindowService> listGuard(SetListWindowService, &noWindows);
        CDBDoc other;
        ASSERT_TRUE(other.OpenProject(path, "bob", ""));
        auto* defect = static_cast<CDefect*>(other.GetDefectTable()->NewRecord());
        defect->SetSummary("from the other instance");
        ASSERT_EQ(other.GetDefectTable()->AddRecord(defect), dbOK);
        // Closes the second document's hold on the file before the shell looks at it again.
        other.CloseProject();
    }
    // The current document is a static setting shared by the whole process, and a second document
    // has just been in use. It is pointed back at the application's own before the key is pressed.
    CDBDocBase::SetCurrent(doc);
    // Walks the records the open document holds in memory; positions run from 1 to GetCount()
    // inclusive. The dynamic_cast passes over anything that is not a defect.
    auto held = [&] {
        for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
            if (auto* d = dynamic_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)))
                if (d->GetSummary() == "from the other instance")
                    return true;
        return false;
    };
    // The new defect must not be known yet. Otherwise the check after F5 would pass without the
    // key having done anything.
    ASSERT_FALSE(held());
    frame->activateWindow();
    // Qt gives a shortcut only to the active window, and activation arrives later through the
    // event loop, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(frame->MDIArea(), Qt::Key_F5);
    EXPECT_TRUE(held());
}

// The tray alert as the document raises it: one icon per spell in the
// background, blinking every 30 ticks, gone when the program is activated.
TEST_F(Shell, NewAssignmentAlertBlinksTheTrayIconUntilActivated)
{
    struct CRecordingSound : ISoundService {
        void PlayResource(uint32_t id) override { played.push_back(id); }
        std::vector<uint32_t> played;
    } sound;
    CServiceGuard soundGuard(SetSoundService, &sound);
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    windows->trayWorks = true;
    // Alerts are raised for a program in the background; this answer stays true throughout the
    // test.
    windows->background = true;
    windows->newPath = dir.Path() + "/tray.ovr";
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    // Sound and question are settings of the logged-on user, so both are switched on for it before
    // the alert is raised.
    CUser* user = app->GetDocument()->GetCurrentUser();
    ASSERT_NE(user, nullptr);
    (void)user->SetAssignSound(1);
    (void)user->SetAssignDialog(1);

    // The document reaches the application through the shell service.
    EXPECT_EQ(&ShellService(), static_cast<IShellService*>(app.get()));
    ASSERT_TRUE(ShellService().IsAppInBackground());
    // Queued before the notification, because the question is asked and answered within that call.
    ui.Answer(IDYES);
    ShellService().NotifyNewAssignment();
    // Answering yes brought the window forward but did not take the icon away; only the activation
    // further down does that.
    EXPECT_TRUE(app->IsTrayIconShown());
    EXPECT_EQ(app->TrayIconId(), 243u);
    EXPECT_EQ(sound.played, std::vector<uint32_t>({kNewAssignmentSound}));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "One or more defects have been assigned to you. Do you want to activate Orvantile?");
    EXPECT_EQ(ui.shown[0].buttons, MsgButtons::yesNo);
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::exclamation);
    EXPECT_EQ(windows->broughtToFront, 1);

    // A second assignment while the icon is up neither sounds nor asks.
    ShellService().NotifyNewAssignment();
    // The icon being up is what marks the alert as already given, so the second assignment adds
    // neither a sound nor a box.
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(ui.shown.size(), 1u);

    // Blinking: not before 30 ticks (half a second), then 243 <-> 244.
    clock.Advance(400);
    app->OnTimerTick();
    clock.Advance(200);
    app->OnTimerTick();
    clock.Advance(600);
    app->OnTimerTick();
    // One add followed by two changes: blinking alters the icon in place instead of removing and
    // adding it, and the tick at 400 ms left no entry.
    EXPECT_EQ(windows->trayLog, std::vector<std::string>({"add 243 New Bug Assignment", "modify 244", "modify 243"}));
    EXPECT_EQ(app->TrayIconId(), 243u);

    // Activating the main window takes the icon away; the next alert adds it again.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(app->IsTrayIconShown());
    EXPECT_EQ(windows->trayLog.back(), "remove");
    ui.Answer(IDNO);
    ShellService().NotifyNewAssignment();
    EXPECT_TRUE(app->IsTrayIconShown());
    // Still 1 from the first alert: answering no shows the icon but leaves the window where it is.
    EXPECT_EQ(windows->broughtToFront, 1);
    // Closing the project removes it too.
    app->CloseProject();
    EXPECT_FALSE(app->IsTrayIconShown());
    EXPECT_EQ(windows->trayLog.back(), "remove");
}

TEST_F(Shell, PageSetupRunsOverTheApplicationsPrinter)
{
    EXPECT_TRUE(Run(ID_FILE_PRINT_SETUP));
    EXPECT_EQ(windows->pageSetups, 1);
    // One printer for the whole program.
    EXPECT_EQ(&AppPrinter(), &AppPrinter());
}

TEST_F(Shell, SmallDialogsCheckTheirRanges)
{
    struct Case {
        int kind;  // 0 Go To, 1 Renumber, 2 Numbering
        const char* text;
        // Null where the text is accepted. This choice decides below whether the dialog must stay
        // open or end with IDOK.
        const char* message;
    };
    // Both ends of the range are tried from each side: 1 and 100000 pass, 0 and 100001 do not.
    // Text that is no number, the empty one included, gets a message of its own.
    const Case cases[] = {
        {0, "0", "Please enter an integer between 1 and 100000."},
        {0, "100001", "Please enter an integer between 1 and 100000."},
        {0, "abc", "Please enter an integer."},
        {0, "100000", nullptr},
        {1, "0", "Please enter an integer between 1 and 100000."},
        {1, "1", nullptr},
        {2, "100001", "Please enter an integer between 1 and 100000."},
        {2, "", "Please enter an integer."},
        {2, "77", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.text);
        std::unique_ptr<CTemplateDialog> dlg;
        int edit = 0;
        if (c.kind == 0) {
            dlg = std::make_unique<CGoToDefectDlg>();
            edit = IDC_GOTO_NUMBER;
        } else if (c.kind == 1) {
            dlg = std::make_unique<CRenumberDefectsDlg>();
            edit = IDC_RENUMBER_START;
        } else {
            dlg = std::make_unique<CDefectNumberingDlg>();
            edit = IDC_NEXT_DEFECT_NUMBER;
        }
        ASSERT_TRUE(dlg->IsBuilt());
        // The dialogs are not run modally, so the test makes the calls a modal run would make:
        // OnInitDialog first, which prepares the controls, then OnOK.
        dlg->OnInitDialog();
        // Clears the message of the previous case, so that each one is judged by its own.
        ui.Clear();
        dlg->Controls().Get<QLineEdit>(edit)->setText(QString::fromUtf8(c.text));
        dlg->OnOK();
        if (c.message) {
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
            // 0 is the result of a dialog that has not ended: the refused number leaves it open
            // for another try.
            EXPECT_EQ(dlg->result(), 0);
        } else {
            EXPECT_TRUE(ui.shown.empty());
            EXPECT_EQ(dlg->result(), IDOK);
        }
    }
    CDefectNumberingDlg numbering;
    numbering.OnInitDialog();
    EXPECT_TRUE(numbering.Controls().Get<QCheckBox>(IDC_NUMBER_SUBMITTED)->isChecked());
    EXPECT_EQ(numbering.Controls().Get<QLineEdit>(IDC_NEXT_DEFECT_NUMBER)->text(), "1");

    CFindDefectsDlg find;
    // Set before OnInitDialog, which copies it into the edit control and selects it.
    find.m_searchText = "crash";
    find.show();
    find.OnInitDialog();
    EXPECT_EQ(find.Controls().Get<QLineEdit>(IDC_FIND_TEXT)->selectedText(), "crash") << "typing replaces it";
    find.hide();
}

// The project dialogs start beside the open project, then where the user
// last chose one; their columns take the width of their content.
TEST_F(Shell, ProjectFileDialogsStartWhereTheUserWorks)
{
    const std::string path = dir.Path() + "/here.ovr";
    windows->newPath = path;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    {
        // Lives in a scope of its own, so that the dialog after it is a fresh one and can only
        // know the folder from what was remembered.
        CNewProjectDialog dlg;
        EXPECT_EQ(dlg.directory().absolutePath().toStdString(), dir.Path());
        // The name Qt gives the detail view inside its own file dialog; it can be found only while
        // Qt's dialog is used rather than the platform's.
        auto* view = dlg.findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
        const std::string elsewhere = dir.Path() + "/elsewhere";
        std::filesystem::create_directories(elsewhere);
        dlg.selectFile(QString::fromStdString(elsewhere + "/next.ovr"));
        EXPECT_EQ(dlg.ChosenPath(), elsewhere + "/next.ovr");
    }
    CNewProjectDialog next;
    // No project was created in that folder: choosing a path there was enough to move the starting
    // point, and it now takes precedence over the open project's folder.
    EXPECT_EQ(next.directory().absolutePath().toStdString(), dir.Path() + "/elsewhere");
}

TEST_F(Shell, NewProjectDialogClicksSetTheAccessMode)
{
    CNewProjectDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "Save new project file as:");
    EXPECT_EQ(dlg.defaultSuffix(), "ovr");
    dlg.m_accessMode = 0;
    // Carries m_accessMode to the radio buttons. The other direction needs no such call, as a
    // click writes the member at once.
    dlg.ShowAccessMode();
    auto* single = dlg.findChild<QRadioButton*>("ctl1246");
    auto* multi = dlg.findChild<QRadioButton*>("ctl1247");
    ASSERT_NE(single, nullptr);
    ASSERT_NE(multi, nullptr);
    EXPECT_TRUE(single->isChecked());
    multi->click();
    EXPECT_EQ(dlg.m_accessMode, 1);
    EXPECT_FALSE(single->isChecked());
    single->click();
    EXPECT_EQ(dlg.m_accessMode, 0);
}

TEST_F(Shell, AboutGeometryAndMergeRanges)
{
    // The button sits below the bitmap: 300 + 23 + 12 gives the height of 335. Its left edge is
    // 400 - 75 - 12 = 313, which leaves a margin of 12 on the right. Without a button the dialog
    // is just as large as the bitmap.
    const AboutGeometry g = AboutDialogGeometry(QSize(400, 300), QSize(75, 23), true);
    EXPECT_EQ(g.dialog, QSize(400, 335));
    EXPECT_EQ(g.okButton, QPoint(400 - 75 - 12, 300));
    EXPECT_EQ(AboutDialogGeometry(QSize(400, 300), QSize(75, 23), false).dialog, QSize(400, 300));
    CAboutDlg about("1.6");
    about.OnInitDialog();
    // Applies the same rule to the real bitmap and button, so a change of picture does not break
    // the test.
    EXPECT_EQ(about.size(), AboutDialogGeometry(about.Bitmap().size(), about.GetDlgItem(IDOK)->size(), true).dialog);

    // The arguments are offset, length and size of the file. The result is 0 for a usable range, 1
    // for a bad offset and 2 for a bad length. A range may end exactly at the end of the file, so
    // 90 + 10 = 100 passes, while 90 + 11 = 101 is refused.
    EXPECT_EQ(CMergeRecordsDlg::CheckRange(0, 10, 100), 0);
    EXPECT_EQ(CMergeRecordsDlg::CheckRange(100, 1, 100), 1) << "an offset equal to the length";
    EXPECT_EQ(CMergeRecordsDlg::CheckRange(-1, 1, 100), 1);
    EXPECT_EQ(CMergeRecordsDlg::CheckRange(90, 11, 100), 2) << "past the end of the file";
    EXPECT_EQ(CMergeRecordsDlg::CheckRange(90, 10, 100), 0);
    EXPECT_EQ(CMergeRecordsDlg::CheckRange(0, -1, 100), 2);
}

TEST_F(Shell, SecurityDialogsDriveTheirLogic)
{
    windows->newPath = dir.Path() + "/logon.ovr";
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    CDBDoc* doc = app->GetDocument();
    ASSERT_NE(doc, nullptr);

    // The rules of logging on are in the logic object and the dialog only carries text to and from
    // it, so the logic must outlive the dialog.
    CLogonLogic logic(*doc->GetSecurity(), "logon.ovr");
    CLogonDlg logon(logic);
    logon.OnInitDialog();
    EXPECT_EQ(static_cast<QLabel*>(logon.GetDlgItem(IDC_WELCOME_PROMPT))->text().toStdString(),
              "Please enter your user name and password for the file: logon.ovr");
    logon.Controls().Get<QLineEdit>(IDC_LOGON_USER)->setText("nobody");
    logon.Controls().Get<QLineEdit>(IDC_LOGON_PASSWORD)->setText("x");
    // A refused log-on leaves the dialog open with both fields emptied, so the user name has to be
    // typed again as well.
    logon.OnOK();
    EXPECT_TRUE(ui.Saw("Either the user name or password you entered is not valid. Please try again."));
    EXPECT_EQ(logon.result(), 0);
    EXPECT_TRUE(logon.Controls().Get<QLineEdit>(IDC_LOGON_USER)->text().isEmpty());
    EXPECT_TRUE(logon.Controls().Get<QLineEdit>(IDC_LOGON_PASSWORD)->text().isEmpty());
    EXPECT_EQ(logon.Controls().Get<QLineEdit>(IDC_LOGON_PASSWORD)->echoMode(), QLineEdit::Password);

    CSetPasswordSteps steps(nullptr);
    CSetPasswordDlg setPassword(steps);
    setPassword.OnInitDialog();
    auto* prompt = static_cast<QLabel*>(setPassword.GetDlgItem(IDC_SET_PASSWORD_PROMPT));
    EXPECT_EQ(prompt->text().toStdString(), "Please type the new password.");
    setPassword.Controls().Get<QLineEdit>(IDC_SET_PASSWORD)->setText("Secret");
    // The first OK does not end the dialog. It moves on to the second step, which reuses the same
    // field for the repetition, hence the emptied text and the new prompt.
    setPassword.OnOK();
    EXPECT_EQ(prompt->text().toStdString(), "Retype the new password to verify.");
    EXPECT_TRUE(setPassword.Controls().Get<QLineEdit>(IDC_SET_PASSWORD)->text().isEmpty());
    // Typed in another case on purpose: the two entries still match, and the password comes out in
    // lower case.
    setPassword.Controls().Get<QLineEdit>(IDC_SET_PASSWORD)->setText("SECRET");
    setPassword.OnOK();
    EXPECT_EQ(setPassword.result(), IDOK);
    EXPECT_EQ(steps.GetNewPassword(), "secret");

    CActiveUsersDlg active(*doc);
    active.OnInitDialog();
    auto* list = active.Controls().Get<QListWidget>(IDC_ACTIVE_USERS_LIST);
    // The one entry is the user of this instance, who was logged on by creating the project.
    ASSERT_EQ(list->count(), 1);
    std::string admin;
    doc->GetCurrentUser()->GetDisplayName(admin);
    EXPECT_EQ(list->item(0)->text().toStdString(), admin);

    CProjectInfoDlg info;
    info.SetName("Tracker");
    // Lines are divided by a single carriage return. The check at the end makes sure that showing
    // the text in the dialog and reading it back leaves that divider as it was.
    info.SetDescription("one\rtwo");
    // Has to come before OnInitDialog, which fills the security and location labels from the
    // document.
    info.SetDocument(doc);
    info.OnInitDialog();
    EXPECT_EQ(static_cast<QLabel*>(info.GetDlgItem(IDC_PROJECT_SECURITY))->text().toStdString(), "Multi-user");
    EXPECT_EQ(static_cast<QLabel*>(info.GetDlgItem(IDC_PROJECT_LOCATION))->text().toStdString(), dir.Path() + "/logon.ovr");
    info.OnOK();
    EXPECT_EQ(info.GetName(), "Tracker");
    EXPECT_EQ(info.GetDescription(), "one\rtwo");
}

// Pictures of the main window and of a few dialogs, for looking at them:
// ORV_SCREENSHOTS=folder.
TEST_F(Shell, Screenshots)
{
    const char* folder = std::getenv("ORV_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "ORV_SCREENSHOTS not set";
    // The folder must exist already, as saving a picture does not create it.
    const std::string out = folder;
    windows->newPath = dir.Path() + "/Tracker.ovr";
    windows->newMode = 1;
    frame->show();
    ASSERT_TRUE(Run(ID_FILE_NEW));
    QCoreApplication::processEvents();
    frame->grab().save(QString::fromStdString(out + "/main.png"));

    // Shows the window, fits it to its content and lets the pending events run, so that layout and
    // painting are done before the picture is taken. Dialogs whose size must be kept are
    // photographed without it.
    auto shoot = [&](QWidget& w, const char* name) {
        w.show();
        w.adjustSize();
        QCoreApplication::processEvents();
        w.grab().save(QString::fromStdString(out + "/" + name));
        w.hide();
    };
    CLogonLogic logic(*app->GetDocument()->GetSecurity(), "Tracker.ovr");
    CLogonDlg logon(logic);
    logon.OnInitDialog();
    shoot(logon, "logon.png");
    CGoToDefectDlg go;
    go.OnInitDialog();
    shoot(go, "goto.png");
    CNewProjectDialog np;
    np.m_accessMode = 0;
    np.ShowAccessMode();
    // Given a fixed size instead of going through shoot, whose adjustSize would change it.
    np.resize(640, 420);
    np.show();
    QCoreApplication::processEvents();
    np.grab().save(QString::fromStdString(out + "/newproject.png"));
    np.hide();
    CProjectInfoDlg info;
    info.SetName("Tracker");
    info.SetDocument(app->GetDocument());
    info.OnInitDialog();
    shoot(info, "projectinfo.png");
    CAboutDlg about("1.6");
    about.OnInitDialog();
    // Not passed to shoot either: OnInitDialog has already sized this dialog to its bitmap and
    // button.
    about.show();
    QCoreApplication::processEvents();
    about.grab().save(QString::fromStdString(out + "/about.png"));
    about.hide();
    CNewProjectInfoDlg instr;
    instr.OnInitDialog();
    shoot(instr, "instructions.png");
    CDefectNumberingDlg num;
    num.OnInitDialog();
    shoot(num, "numbering.png");
    COptionValues values;
    FillOptions(values, app->Prefs(), app->GetDocument());
    // Makes the mail page show the hint it has for a password that is already stored.
    values.mapiPasswordStored = true;
    COptionsSheet sheet(values, app->GetDocument());
    // One picture per page, named after the tab's text. The sheet is fitted again for each page,
    // since their contents differ in size.
    for (int page = 0; page < sheet.Tabs()->count(); ++page) {
        sheet.Tabs()->setCurrentIndex(page);
        sheet.show();
        sheet.adjustSize();
        QCoreApplication::processEvents();
        sheet.grab().save(QString::fromStdString(out + "/options-" + sheet.Tabs()->tabText(page).toStdString() + ".png"));
    }
    sheet.hide();
    CAttachmentSettingsLogic attach(*app->GetDocument(), 0, "Attachments");
    CAttachmentPrefsDlg attachDlg(attach);
    attachDlg.OnInitDialog();
    shoot(attachDlg, "attachments.png");
}

// Recover Project on a shared project cut short whose persons were lost:
// the copy is made single-user when the user agrees, and opens.
TEST_F(Shell, ARecoveredSharedProjectWithoutPersonsOpensAsSingleUser)
{
    const std::string path = dir.Path() + "/Shared.ovr";
    windows->newPath = path;
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    ASSERT_NE(app->GetDocument(), nullptr);
    // Three defects to be counted again after each recovery, which shows that losing the persons
    // did not cost any defects.
    for (const char* summary : {"Crash", "Hang", "Typo"}) {
        auto* defect = static_cast<CDefect*>(app->GetDocument()->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        ASSERT_EQ(app->GetDocument()->GetDefectTable()->AddRecord(defect), dbOK);
    }
    ASSERT_TRUE(Run(ID_FILE_CLOSE));
    // The file is altered from outside, so the project was closed first. The count makes sure that
    // user records were really found and wiped; otherwise the recovery would have its persons and
    // take another course.
    ASSERT_GT(WipeRecordsOf(path, kKindUser), 0u);
    CutShort(path, 1);

    const std::string recovered = dir.Path() + "/Shared (fixed).ovr";
    files.Answer(path);       // the file to recover
    files.Answer(recovered);  // the new file, as proposed
    ui.Clear();
    // Answers are used in the order the boxes appear. The last yes replies to the question whether
    // to open the recovered project now, whose text is checked at index 2.
    for (int answer : {IDOK, IDYES, IDYES})
        ui.Answer(answer);
    ASSERT_TRUE(Run(ID_RECOVER_PROJECT));
    ASSERT_EQ(files.asked.size(), 2u);
    // The proposed name is the original one with \" (fixed)\" added before the extension, in the
    // same folder.
    EXPECT_EQ(files.asked[1].request.proposedName, recovered);
    ASSERT_EQ(ui.Texts().size(), 3u);
    EXPECT_EQ(ui.Texts()[2], "The recovered project is a single-user project: it opens without a log-on.\nOpen the recovered project now?");
    CDBDoc* doc = app->GetDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetProjectPath(), recovered);
    // The original was multi-user. With no persons left nobody could log on, so the copy has mode
    // 0 and opens without asking for a user.
    EXPECT_EQ(doc->GetSecurityMode(), 0);
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 3u);
    EXPECT_EQ(Title(), "Orvantile - Shared (fixed).ovr");

    // Opening the damaged file offers the same and opens the copy.
    const std::string again = dir.Path() + "/Again.ovr";
    files.Answer(path);
    files.Answer(again);
    ui.Clear();
    // One answer more than before: opening the damaged file through File Open shows an additional
    // box ahead of those that Recover Project shows. The damaged file can be recovered a second
    // time, so the first recovery did not use it up.
    for (int answer : {IDOK, IDOK, IDYES, IDYES})
        ui.Answer(answer);
    ASSERT_TRUE(Run(ID_FILE_OPEN));
    ASSERT_EQ(ui.Texts().size(), 4u);
    ASSERT_NE(app->GetDocument(), nullptr);
    EXPECT_EQ(app->GetDocument()->GetProjectPath(), again);
    EXPECT_EQ(app->GetDocument()->GetDefectTable()->GetCount(), 3u);
}

TEST_F(Shell, DocumentCommandsAreOfferedToTheRealDocument)
{
    windows->newPath = dir.Path() + "/Routed.ovr";
    windows->newMode = 0;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    // These commands act on the document, so finding them enabled shows that the router reaches
    // the open document and not only the application.
    for (uint32_t id : {ID_PROJECT_INFO, ID_SET_PASSWORD, ID_BACKUP_PROJECT, ID_COMPACT_PROJECT,
                        ID_TOGGLE_SINGLE_USER, ID_DEFECT_NUMBERING, ID_SAVE_PROJECT_TEMPLATE, ID_ATTACHMENT_SETTINGS})
        EXPECT_TRUE(frame->Router().Update(id).IsEnabled()) << id;
    EXPECT_EQ(Text(frame->Router().Update(ID_TOGGLE_SINGLE_USER)), "&Make Multi-User");
    // Nothing can open an editor yet: Go To stays disabled, its shortcut too.
    EXPECT_FALSE(frame->Router().Update(ID_GOTO_DEFECT).IsEnabled());
    // The shortcut stays bound while its command is disabled. What stops it is the rule, which Run
    // applies as well.
    EXPECT_EQ(frame->Commands().AcceleratorCommand(QKeySequence("Ctrl+,")), uint32_t(ID_GOTO_DEFECT));
    EXPECT_FALSE(Run(ID_GOTO_DEFECT));
    // Scripts the project information dialog as closed with OK and a new name, so the name read
    // back must have gone from the dialog into the document.
    dialogs.infoOk = true;
    dialogs.infoName = "Routed";
    ASSERT_TRUE(Run(ID_PROJECT_INFO));
    EXPECT_EQ(app->GetDocument()->GetProjectInfo()->GetName(), "Routed");
}

TEST_F(Shell, OptionsSheetPagesAndTheirRules)
{
    windows->newPath = dir.Path() + "/Opts.ovr";
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    COptionValues values;
    app->Prefs().m_mail.m_enableMAPI = 0;
    // Set before FillOptions, which copies the preferences into values. The sheet works from that
    // copy, and the preferences stay untouched until StoreOptions.
    app->Prefs().m_dbCheckTime = 9;
    FillOptions(values, app->Prefs(), app->GetDocument());
    values.mapiPasswordStored = true;
    COptionsSheet sheet(values, app->GetDocument());
    std::vector<std::string> tabs;
    for (int i = 0; i < sheet.Tabs()->count(); ++i)
        tabs.push_back(sheet.Tabs()->tabText(i).toStdString());
    // The fifth page is \"User\" in a multi-user project; a single-user one has \"Project\" in its
    // place.
    EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Send Mail", "Reports", "Import Mail", "User", "Assign",
                                               "Pellmar"}));
    auto* interval = qobject_cast<QComboBox*>(sheet.Control(IDD_OPTIONS_GENERAL, IDC_OPT_CHECK_INTERVAL));
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->currentText().toStdString(), "Never");
    // Fields and captions are switched together, so the captions turn grey along with the fields
    // they describe.
    for (int id : {IDC_OPT_MAPI_PROFILE, IDC_OPT_MAPI_PASSWORD, IDC_OPT_MAPI_PROFILE_CAPTION, IDC_OPT_MAPI_PASSWORD_CAPTION})
        EXPECT_FALSE(sheet.Control(IDD_OPTIONS_MAIL, id)->isEnabled()) << id;
    auto* password = qobject_cast<QLineEdit*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_PASSWORD));
    // A stored password is not put into the field; only the placeholder tells that there is one.
    // An empty field can therefore mean that the password is unchanged.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(password->placeholderText().toStdString(), "(unchanged)");
    // The click alone enables the fields, before anything is taken from the sheet or stored.
    qobject_cast<QAbstractButton*>(sheet.Control(IDD_OPTIONS_MAIL, IDC_OPT_MAPI_ENABLE))->click();
    for (int id : {IDC_OPT_MAPI_PROFILE, IDC_OPT_MAPI_PASSWORD, IDC_OPT_MAPI_PROFILE_CAPTION, IDC_OPT_MAPI_PASSWORD_CAPTION})
        EXPECT_TRUE(sheet.Control(IDD_OPTIONS_MAIL, id)->isEnabled()) << id;
    auto* filters = qobject_cast<QComboBox*>(sheet.Control(IDD_OPTIONS_USER, IDC_OPT_USER_FILTER));
    ASSERT_NE(filters, nullptr);
    EXPECT_EQ(filters->currentText().toStdString(), "Not Filtered");
    // No selection at all, which Take passes on as index -1. StoreOptions then leaves the
    // preference alone instead of turning -1 into a time.
    interval->setCurrentIndex(-1);
    password->setText("typed");
    // Take moves the contents of the controls into values, the same object the sheet was built on;
    // the preferences change only with StoreOptions below.
    ASSERT_TRUE(sheet.Take());
    EXPECT_EQ(values.dbCheckIndex, -1);
    EXPECT_EQ(values.mapiPasswordTyped, "typed");
    EXPECT_EQ(values.enableMAPI, 1);
    StoreOptions(values, app->Prefs(), app->GetDocument());
    EXPECT_EQ(app->Prefs().m_dbCheckTime, 9);  // no selection keeps the stored value
}

// Every preference that the sheet shows goes through it whole, each taken
// from its row of PrefValues(): set to a value other than its default,
// taken by FillOptions, shown in its page's control, taken back from the
// control alone (the sheet's values are emptied in between) and stored by
// StoreOptions into preferences that hold the defaults. A step left out
// for a new preference (its field, its control on the template, its data
// exchange, FillOptions or StoreOptions) fails here.
TEST_F(Shell, EveryPreferenceOnTheSheetComesBackThroughItsControl)
{
    windows->newPath = dir.Path() + "/Every.ovr";
    windows->newMode = 1;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    CDBDoc* doc = app->GetDocument();
    // Kept elsewhere: the last log-on and file; the provider is not edited
    // here, and passwords are only ever typed, never shown.
    const std::set<std::string> notOnTheSheet = {"LastOpenFile", "LastUserName",
                                                 "LastPassword", "MAPIPassword", "MAPIProvider"};
    // Numbers that are a list's choices: one of them other than the default.
    const std::map<std::string, uint32_t> choices = {
        {"DBCheckTime", 5}, {"PellmarCheckTime", 3}, {"PellmarAfterImport", 2}};
    // shown receives the altered values and feeds the sheet, while stored keeps the defaults until
    // the end. A preference that gets lost on the way therefore still has its default there and
    // differs.
    CAppPrefs shown, stored;
    std::set<std::string> covered;
    // Each row points at the field inside shown, so writing through v.field changes that object
    // even though the row itself is const.
    for (const PrefValue& v : PrefValues(shown)) {
        if (notOnTheSheet.count(v.name))
            continue;
        SCOPED_TRACE(v.name);
        const auto choice = choices.find(v.name);
        switch (v.kind) {
        case PrefKind::u32: {
            auto& n = *static_cast<uint32_t*>(v.field);
            // Without an entry in the table the number is treated as a switch and turned over: 0
            // becomes 1, anything else becomes 0. Either way it ends up different from its
            // default.
            n = choice != choices.end() ? choice->second : n == 0 ? 1 : 0;
            break;
        }
        case PrefKind::u16: {
            auto& n = *static_cast<uint16_t*>(v.field);
            // No general rule gives a valid other value for this kind, so a new 16-bit preference
            // must be added to choices.
            ASSERT_NE(choice, choices.end()) << "a list's choice for it in the table above";
            n = uint16_t(choice->second);
            break;
        }
        case PrefKind::text: {
            const std::string folder = dir.Path() + "/" + v.name;
            // These texts are given a folder that really exists, named after the preference so
            // that no two of them are alike and a mix-up between controls would show.
            std::filesystem::create_directories(folder);
            // Strictly less, because the terminating zero has to fit into the field too. Clearing
            // the whole field first provides that zero and removes what is left of a longer old
            // text.
            ASSERT_LT(folder.size(), v.size);
            std::memset(v.field, 0, v.size);
            std::memcpy(v.field, folder.data(), folder.size());
            break;
        }
        case PrefKind::string: {
            std::string text = v.name;
            // tolower is defined only for values an unsigned char can hold, hence the parameter
            // type; a negative char would be outside its range.
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            *static_cast<std::string*>(v.field) = text + ".example";
            break;
        }
        case PrefKind::password:
        // A password cannot make the round trip through what is displayed, so a new one stops the
        // test until it is listed in notOnTheSheet.
        case PrefKind::secret: FAIL() << "a password is typed, never shown: list it above"; break;
        }
        covered.insert(v.name);
    }
    COptionValues values;
    FillOptions(values, shown, doc);
    // Built while values is still full: the controls take their contents now, before values is
    // emptied below.
    COptionsSheet sheet(values, doc);
    // Only the facts about the project and its pages, and the provider that has no control, are
    // carried over. Everything else falls back to its initial state, so whatever Take finds can
    // have come from the controls alone.
    COptionValues fromControls;
    fromControls.projectOpen = values.projectOpen;
    fromControls.multiUser = values.multiUser;
    fromControls.userPage = values.userPage;
    fromControls.assignPage = values.assignPage;
    fromControls.mapiProvider = values.mapiProvider;
    // Assigned in place and not replaced by another object, because the sheet goes on using this
    // one when Take is called.
    values = fromControls;
    ui.Clear();
    ASSERT_TRUE(sheet.Take()) << ::testing::PrintToString(ui.Texts());
    StoreOptions(values, stored, doc);
    std::vector<PrefValue> want = PrefValues(shown), got = PrefValues(stored);
    ASSERT_EQ(want.size(), got.size());
    // Both lists come from the same function, so equal positions mean the same preference.
    for (size_t i = 0; i < want.size(); ++i) {
        if (!covered.count(want[i].name))
            continue;
        SCOPED_TRACE(want[i].name);
        // Compared according to kind. A std::string must be compared by its text, as its bytes
        // hold pointers; a character array counts only up to its zero; numbers can be compared
        // byte for byte.
        if (want[i].kind == PrefKind::string)
            EXPECT_EQ(*static_cast<std::string*>(got[i].field), *static_cast<std::string*>(want[i].field));
        else if (want[i].kind == PrefKind::text)
            EXPECT_STREQ(static_cast<char*>(got[i].field), static_cast<char*>(want[i].field));
        else
            EXPECT_EQ(std::memcmp(got[i].field, want[i].field, want[i].size), 0);
    }
    // Guards against the test passing on nothing: if the rows vanished or were nearly all skipped,
    // the comparisons above would have little to check.
    EXPECT_GE(covered.size(), 16u);
}

// The Reports page shows for each report font the family its pages print
// in: a face not stored prints in the default font, one the machine lacks
// in what the font database puts in its place.
TEST_F(Shell, ReportFontsShowTheFamilyThatPrints)
{
    windows->newPath = dir.Path() + "/Fonts.ovr";
    windows->newMode = 0;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    CDBDoc* doc = app->GetDocument();
    // Three different cases: no face stored, a face the machine is not expected to have, and an
    // ordinary one. The numbers are the sizes that go with them.
    doc->SetReportFonts("", 10, "No Such Face Here", 11, "Arial", 12);
    COptionValues values;
    FillOptions(values, app->Prefs(), doc);
    COptionsSheet sheet(values, doc);
    // The three font controls have consecutive ids starting at IDC_OPT_LIST_FONT, in the order of
    // fontFace.
    auto combo = [&](int i) { return qobject_cast<QComboBox*>(sheet.Control(IDD_OPTIONS_REPORTS, IDC_OPT_LIST_FONT + i)); };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(combo(i), nullptr);
        EXPECT_FALSE(combo(i)->currentText().isEmpty()) << i;
    }
    const CReportFonts prints = ReportFontsOf(*doc);
    EXPECT_EQ(combo(0)->currentText().toStdString(), PrintedFontFamily(prints.gridFace));
    EXPECT_EQ(combo(1)->currentText().toStdString(), PrintedFontFamily(prints.detailFace));
    EXPECT_EQ(combo(2)->currentText().toStdString(), PrintedFontFamily("Arial"));

    // Left as shown, the stored faces stay; another family is stored as chosen.
    const int other = combo(2)->currentIndex() == 0 ? 1 : 0;
    combo(2)->setCurrentIndex(other);
    const std::string chosen = combo(2)->currentText().toStdString();
    ASSERT_TRUE(sheet.Take());
    // The first two boxes show a substitute family, yet what comes back is the stored face, empty
    // or unknown as it was. Merely opening the options thus does not replace a font that this
    // machine happens to lack.
    EXPECT_EQ(values.fontFace[0], "");
    EXPECT_EQ(values.fontFace[1], "No Such Face Here");
    EXPECT_EQ(values.fontFace[2], chosen);
    StoreOptions(values, app->Prefs(), doc);
    // The grid face was taken back as empty, and after storing it still prints in the family the
    // box showed.
    EXPECT_EQ(PrintedFontFamily(ReportFontsOf(*doc).gridFace), combo(0)->currentText().toStdString())
        << "the default it showed is the one stored";
}

TEST_F(Shell, AttachmentSettingsNoteFollowsTheChoice)
{
    windows->newPath = dir.Path() + "/Att.ovr";
    windows->newMode = 0;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    CAttachmentSettingsLogic logic(*app->GetDocument(), 0, "");
    CAttachmentPrefsDlg dlg(logic);
    ASSERT_TRUE(dlg.OnInitDialog());
    // Looks up the label's text at each call, so the same helper can be used before and after
    // every click.
    auto note = [&] { return qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_ATTACH_NOTE))->text().toStdString(); };
    EXPECT_TRUE(qobject_cast<QRadioButton*>(dlg.GetDlgItem(IDC_ATTACH_IN_PROJECT))->isChecked());
    EXPECT_FALSE(dlg.GetDlgItem(IDC_ATTACH_FOLDER)->isEnabled());
    // rfind with position 0 can match only at the very start, so this tests whether the note
    // begins with the phrase.
    EXPECT_EQ(note().rfind("When you change attachment settings", 0), 0u);
    qobject_cast<QRadioButton*>(dlg.GetDlgItem(IDC_ATTACH_IN_FOLDER))->click();
    EXPECT_TRUE(dlg.GetDlgItem(IDC_ATTACH_FOLDER)->isEnabled());
    EXPECT_EQ(note(), "When you click OK, Orvantile will move the attachments from the project file to the "
                      "attachments directory.");
    // OK with an empty folder keeps the dialog open.
    dlg.OnOK();
    EXPECT_TRUE(ui.Saw("You must specify a directory to hold attachments for this project file."));
    // The dialog has not ended: choosing the folder option without naming a folder is refused with
    // the message above.
    EXPECT_EQ(dlg.result(), 0);
    qobject_cast<QRadioButton*>(dlg.GetDlgItem(IDC_ATTACH_IN_PROJECT))->click();
    // Going back to the choice the project already has withdraws the announcement that attachments
    // will be moved.
    EXPECT_EQ(note().rfind("When you change attachment settings", 0), 0u);
}

TEST_F(Shell, OptionsSheetWithoutAProjectOrInASingleUserOne)
{
    // Builds a new sheet at each call from whatever document is open then, so the same helper
    // serves with and without a project.
    auto tabs = [&] {
        COptionValues values;
        FillOptions(values, app->Prefs(), app->GetDocument());
        COptionsSheet sheet(values, app->GetDocument());
        std::vector<std::string> names;
        for (int i = 0; i < sheet.Tabs()->count(); ++i)
            names.push_back(sheet.Tabs()->tabText(i).toStdString());
        return names;
    };
    // Without a project there is no document to pass, and only the pages that do not depend on one
    // remain.
    EXPECT_EQ(tabs(), (std::vector<std::string>{"General", "Send Mail", "Pellmar"}));
    windows->newPath = dir.Path() + "/Single.ovr";
    windows->newMode = 0;
    ASSERT_TRUE(Run(ID_FILE_NEW));
    EXPECT_EQ(tabs(), (std::vector<std::string>{"General", "Send Mail", "Reports", "Import Mail", "Project", "Assign",
                                                 "Pellmar"}));
}
