// Long work (backup, compaction: whatever shows a status box) pumps events
// while it holds the document and its engine: no command, tick or close gets
// in, and the box's texts reach the window a few times a second.
#include "tests/ui/UiTestSupport.h"

#include "foundation/ItemArray.h"
#include "tests/ui/DefectWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/RecordForm.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/shell/DocumentCommandService.h"

#include "app/DBDoc.h"
#include "app/MailServices.h"
#include "app/OrvantileApp.h"
#include "mail/MailImport.h"
#include "mail/MailMessage.h"
#include "mail/MailQueue.h"
#include "mail/MailService.h"
#include "mail/SystemMailTransports.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "platform/FileDialogs.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/LongWork.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtBlockedClose.h"
#include "platform/qt/QtUserInterface.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "store/DBEngine.h"
#include "store/DBRecordList.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"
#include "tests/mail/FakeServer.h"
#include "ui/framework/MainFrame.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/DefectListView.h"
#include "ui/shell/AppWindows.h"
#include "ui/shell/DocumentDialogs.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs what the test queued at the first text of a status box, as a click
// handled inside the box's pump would; keeps the long-work count as the
// real sink does.
class CPumpingUserInterface : public CRecordingUserInterface {
public:
    StatusBoxId CreateStatusBox(const std::string& text) override
    {
        BeginLongWork();
        return CRecordingUserInterface::CreateStatusBox(text);
    }
    void SetStatusBoxText(StatusBoxId box, const std::string& text) override
    {
        CRecordingUserInterface::SetStatusBoxText(box, text);
        if (inside)
            std::exchange(inside, nullptr)();
    }
    void DestroyStatusBox(StatusBoxId box) override
    {
        CRecordingUserInterface::DestroyStatusBox(box);
        EndLongWork();
    }
    std::function<void()> inside;
};

// The real Qt sink; its message boxes are recorded and answered at once.
class CAnsweringQtInterface : public CQtUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon, MsgButtons buttons, int defaultAnswer) override
    {
        shown.push_back(text);
        return answer ? answer : DefaultAnswer(buttons, defaultAnswer);
    }
    std::vector<std::string> shown;
    int answer = 0;
};

class LongWork : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &editorCommands);
    }
    void TearDown() override { CloseNewProject(); }
    bool Run(uint32_t id) { return frame->Commands().Execute(id); }

    // Declared just after a test's own sink: the project closes while the
    // sink lives on every road out of the test, a failed ASSERT's too, and
    // the rest of the tear-down talks to the fixture's sink.
    class CClosesBeforeTheSink {
    public:
        explicit CClosesBeforeTheSink(LongWork& test) : m_test(test) {}
        ~CClosesBeforeTheSink()
        {
            if (m_test.app)
                EXPECT_TRUE(m_test.app->CloseProject());
            SetUserInterface(&m_test.ui);
        }
        CClosesBeforeTheSink(const CClosesBeforeTheSink&) = delete;
        CClosesBeforeTheSink& operator=(const CClosesBeforeTheSink&) = delete;

    private:
        LongWork& m_test;
    };

    // A single-user project of three defects through the given sink, its
    // defect list open and the second defect selected.
    void OpenProject(IUserInterface& sink)
    {
        SetUserInterface(&sink);  // CloseNewProject puts the one before back
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("Long.ovr", 1000, 700, [](CNewProjectWindows& w) {
            w.SetQuerySaveHandler(QuerySaveEditorForms);
        }));
        path = dir.Path() + "/Long.ovr";
        for (const char* summary : {"First", "Second", "Third"})
            added.push_back(AddDefectWithEvents(*doc, summary, 0, {}));
        list = dynamic_cast<CDefectListFrame*>(doc->GetListWindow(kListDefects));
        ASSERT_NE(list, nullptr);
        CItemArray items(sizeof(void*), 0);
        void* item = added[1];
        items.InsertItemsAt(1, kLastPosition, &item, 0);
        list->SelectRecords(items, false);
        list->activateWindow();
        list->setFocus();
    }
    // Every defect selected in the active list; Renumber Defects starts at 10.
    void SelectAllForRenumbering()
    {
        guards.Install(SetDefectListDialogs, &startAtTen);
        CItemArray items(sizeof(void*), 0);
        for (CDefect* d : added) {
            void* item = d;
            items.InsertItemsAt(items.GetCount() + 1, kLastPosition, &item, 0);
        }
        list->SelectRecords(items, false);
        frame->MDIArea()->setActiveSubWindow(list);
    }
    // The project closed, the summaries of the defects a fresh open shows.
    std::vector<std::string> LiveDefectsAfterClose()
    {
        EXPECT_TRUE(app->CloseProject());
        CDBDoc reopened;
        EXPECT_TRUE(reopened.OpenProject(path, nullptr, nullptr));
        std::vector<std::string> live;
        CDBRecordList* table = reopened.GetDefectTable();
        for (uint32_t i = 1; table && i <= table->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(table->RecordAt(i)); d && !d->IsDeleted())
                live.push_back(d->GetSummary());
        std::sort(live.begin(), live.end());
        EXPECT_TRUE(reopened.CloseProject());
        return live;
    }

    class CStartAtTen : public IDefectListDialogs {
    public:
        bool AskStartingNumber(int& start) override
        {
            start = 10;
            return true;
        }
    } startAtTen;
    CQtListWindowService lists;
    CQtEditorService editors;
    CShellDocumentCommandService editorCommands;
    std::string path;
    std::vector<CDefect*> added;
    CDefectListFrame* list = nullptr;
};

}  // namespace

TEST_F(LongWork, CommandsArrivingInsideBackupOrCompactionAreRefusedAndTheFileStaysWhole)
{
    CPumpingUserInterface pumping;
    const CClosesBeforeTheSink closing(*this);
    ASSERT_NO_FATAL_FAILURE(OpenProject(pumping));
    CDBDoc* const opened = doc;
    // An editor open on the first defect, its summary changed, not saved.
    added[0]->SetTypeId(doc->AddListValue(kKindType, "Bug"));
    CDefectFrame* editor = OpenDefectEditor(editors, *doc, kEditorModeEditRecord, added[0]);
    ASSERT_NE(editor, nullptr);
    editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY)->setText("First, edited");
    frame->MDIArea()->setActiveSubWindow(list);
    const std::vector<uint32_t> commands = {ID_FILE_CLOSE, ID_COMPACT_PROJECT, ID_BACKUP_PROJECT, ID_APP_EXIT,
                                            ID_DELETE_ITEM, ID_FILE_OPEN, ID_FILE_NEW, ID_TOGGLE_SINGLE_USER};
    for (const uint32_t op : {ID_BACKUP_PROJECT, ID_COMPACT_PROJECT}) {
        SCOPED_TRACE(op);
        if (op == ID_BACKUP_PROJECT)
            files.Answer(dir.Path() + "/Long.bak");
        // Each command could run outside the work (also after the backup).
        for (const uint32_t id : commands)
            EXPECT_TRUE(frame->Router().Update(id).IsEnabled()) << id;
        std::vector<uint32_t> ran;
        bool insideLongWork = false;
        pumping.inside = [&] {
            insideLongWork = LongWorkRunning();
            for (const uint32_t id : commands)
                if (Run(id))
                    ran.push_back(id);
            // The editor's button is no command, and is answered as one.
            if (op == ID_COMPACT_PROJECT)
                editor->Form().Click(IDC_EDITOR_ADD);
        };
        const auto windowsBefore = frame->MDIArea()->subWindowList().size();
        ASSERT_TRUE(Run(op));
        EXPECT_TRUE(insideLongWork);
        EXPECT_TRUE(ran.empty()) << ran.front();
        EXPECT_FALSE(LongWorkRunning());
        EXPECT_EQ(app->GetDocument(), opened);
        EXPECT_EQ(frame->MDIArea()->subWindowList().size(), windowsBefore);
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), 3u);
        EXPECT_TRUE(pumping.openStatusBoxes.empty());
    }
    EXPECT_TRUE(pumping.Saw("The project file has been compacted."));
    EXPECT_FALSE(pumping.Saw("The database is currently busy. Click Retry to continue waiting, Cancel to abort."))
        << "the editor's save reached the engine inside the work";
    // The refused save kept the editor open with its change; saved now, it stays.
    ASSERT_TRUE(editors.LastOpened() == editor);
    pumping.script.clear();
    editor->Form().Click(IDC_EDITOR_ADD);
    QApplication::processEvents();
    EXPECT_FALSE(pumping.Saw("Please select a type that best describes this defect."));
    EXPECT_EQ(LiveDefectsAfterClose(), (std::vector<std::string>{"First, edited", "Second", "Third"}));
}

// An engine waiting for a file another instance holds pumps events through
// Idle: long work too. A tick arriving inside it runs nothing (here the
// Pellmar look due at every tick), one after it runs again.
TEST_F(LongWork, ATickArrivingWhileAnEngineWaitsRunsNothing)
{
    class CCountingMail : public IMailService {
    public:
        uint32_t ImportPellmarFolder(CDBDoc&, const std::string&, const std::string&, uint16_t) override
        {
            ++looks;
            return 0;
        }
        int looks = 0;
    } mail;
    CServiceGuard<IMailService> mailGuard(SetMailService, &mail);
    CAnsweringQtInterface qt;
    const CClosesBeforeTheSink closing(*this);
    SetUserInterface(&qt);  // CloseNewProject puts the one before back
    ASSERT_NO_FATAL_FAILURE(
        OpenNewProject("Wait.ovr", 1000, 700, [](CNewProjectWindows& w) { w.newAccessMode = 1; }));
    ASSERT_TRUE(doc->IsSharedFile());
    doc->m_pellmarInterval = 1;
    const auto due = [&] { doc->m_nextPellmarCheck = 0; };
    due();
    app->OnTimerTick();
    ASSERT_EQ(mail.looks, 1) << "a tick outside long work looks";

    due();
    CDBEngine holder;  // another instance, in the middle of its write
    ASSERT_EQ(holder.Open(dir.Path() + "/Wait.ovr"), 0u);
    ASSERT_EQ(holder.Lock(false), 0u);
    bool insideLongWork = false;
    int looksInside = -1;
    QTimer::singleShot(0, [&] {
        insideLongWork = LongWorkRunning();
        app->OnTimerTick();
        looksInside = mail.looks;
        (void)holder.Unlock(false);  // done: the wait ends
    });
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    defect->SetSummary("written after the wait");
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    EXPECT_TRUE(insideLongWork);
    EXPECT_EQ(looksInside, 1) << "no tick inside the wait";
    EXPECT_FALSE(LongWorkRunning());
    app->OnTimerTick();
    EXPECT_EQ(mail.looks, 2);
    EXPECT_TRUE(app->CloseProject());
}

// A list command with a status box of its own: Renumber Defects over the
// whole list, the same commands clicked at its first record's text.
TEST_F(LongWork, CommandsArrivingInsideRenumberingAreRefused)
{
    CPumpingUserInterface pumping;
    const CClosesBeforeTheSink closing(*this);
    ASSERT_NO_FATAL_FAILURE(OpenProject(pumping));
    CDBDoc* const opened = doc;
    SelectAllForRenumbering();
    const std::vector<uint32_t> commands = {ID_FILE_CLOSE, ID_COMPACT_PROJECT, ID_BACKUP_PROJECT,
                                            ID_APP_EXIT,   ID_DELETE_ITEM,     ID_RENUMBER_DEFECTS};
    std::vector<uint32_t> ran;
    bool insideLongWork = false;
    pumping.inside = [&] {
        insideLongWork = LongWorkRunning();
        for (const uint32_t id : commands)
            if (Run(id))
                ran.push_back(id);
    };
    ASSERT_TRUE(Run(ID_RENUMBER_DEFECTS));
    EXPECT_TRUE(insideLongWork);
    EXPECT_TRUE(ran.empty()) << ran.front();
    const std::vector<std::string> texts = pumping.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kLongWorkRunningText)), long(commands.size()))
        << "each command is answered" << ::testing::PrintToString(texts);
    EXPECT_FALSE(LongWorkRunning());
    EXPECT_EQ(app->GetDocument(), opened);
    std::vector<uint32_t> numbers;
    for (CDefect* d : added)
        numbers.push_back(d->GetNumber());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(LiveDefectsAfterClose(), (std::vector<std::string>{"First", "Second", "Third"}));
}

// A list's buttons and a child window's close go around the router: inside
// long work (here a renumbering's status box, as a foreground send's wait
// at the end of an editor's save) they are answered, and the window stays.
TEST_F(LongWork, AButtonOrAWindowsCloseInsideLongWorkIsAnsweredAndTheWindowStays)
{
    CPumpingUserInterface pumping;
    const CClosesBeforeTheSink closing(*this);
    ASSERT_NO_FATAL_FAILURE(OpenProject(pumping));
    SelectAllForRenumbering();
    QPointer<CDefectListFrame> still(list);
    QPushButton* deleteButton = nullptr;
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("&Delete"))
            deleteButton = b;
    ASSERT_NE(deleteButton, nullptr);
    bool inside = false;
    pumping.inside = [&] {
        if (inside)
            return;
        inside = true;
        pumping.shown.clear();
        deleteButton->click();
        if (still)
            still->close();
    };
    ASSERT_TRUE(Run(ID_RENUMBER_DEFECTS));
    ASSERT_TRUE(inside);
    EXPECT_TRUE(still) << "the list window was closed inside the work";
    const std::vector<std::string> texts = pumping.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kLongWorkRunningText)), 2)
        << ::testing::PrintToString(texts);
    EXPECT_EQ(LiveDefectsAfterClose(), (std::vector<std::string>{"First", "Second", "Third"}));
}

// A command chosen in the rows' menu runs inside the menu's own click
// handler: the menu lives on through the command's modal dialog and the
// event pump of its status box, whatever happens to it after.
TEST_F(LongWork, TheRowsMenuOutlivesTheCommandChosenInIt)
{
    class CModalStart : public IDefectListDialogs {
    public:
        bool AskStartingNumber(int& start) override
        {
            QDialog box;
            box.setModal(true);
            QTimer::singleShot(0, &box, &QDialog::accept);
            (void)box.exec();  // accepted by the timer
            start = 10;
            return true;
        }
    } startAt;
    guards.Install(SetDefectListDialogs, &startAt);
    class CWatchingQt : public CAnsweringQtInterface {
    public:
        StatusBoxId CreateStatusBox(const std::string& text) override
        {
            const StatusBoxId box = CAnsweringQtInterface::CreateStatusBox(text);
            menuAlive.push_back(!menu.isNull());
            return box;
        }
        QPointer<QMenu> menu;
        std::vector<bool> menuAlive;
    } qt;
    const CClosesBeforeTheSink closing(*this);
    ASSERT_NO_FATAL_FAILURE(OpenProject(qt));
    frame->MDIArea()->setActiveSubWindow(list);
    CDefectListView* view = list->DefectView();
    const QPoint at(40, view->header()->height() + 30);
    QContextMenuEvent open(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &open);
    const QList<QMenu*> menus = view->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(menus.isEmpty());
    qt.menu = menus.back();
    QAction* renumber = nullptr;
    for (QAction* a : qt.menu->actions())
        if (a->text() == QStringLiteral("Renumber Defects..."))
            renumber = a;
    ASSERT_NE(renumber, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qt.menu));
    QTest::mouseClick(qt.menu, Qt::LeftButton, {}, qt.menu->actionGeometry(renumber).center());
    EXPECT_EQ(qt.menuAlive, std::vector<bool>{true});
    EXPECT_EQ(added[1]->GetNumber(), 10u);
    EXPECT_FALSE(LongWorkRunning());
}

TEST_F(LongWork, UserInputDuringAStatusBoxReachesOnlyTheBox)
{
    CAnsweringQtInterface qt;
    const CClosesBeforeTheSink closing(*this);
    ASSERT_NO_FATAL_FAILURE(OpenProject(qt));
    frame->ConnectUserInterface(qt);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    list->setFocus();
    CDBDoc* const opened = doc;
    QWindow* const window = frame->windowHandle();
    ASSERT_NE(window, nullptr);

    // Outside the work the key reaches the main window's command: Alt+Del
    // asks whether to delete (answered No).
    qt.answer = IDNO;
    QTest::keyClick(window, Qt::Key_Delete, Qt::AltModifier);
    ASSERT_EQ(qt.shown.size(), 1u) << "the control: the key reaches the command";
    qt.shown.clear();
    qt.answer = 0;

    // An editor open on the first defect, its summary changed; the list active again.
    added[0]->SetTypeId(doc->AddListValue(kKindType, "Bug"));
    CDefectFrame* editor = OpenDefectEditor(editors, *doc, kEditorModeEditRecord, added[0]);
    ASSERT_NE(editor, nullptr);
    editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY)->setText("First, edited");
    QWidget* ok = editor->Form().Controls().Get<QWidget>(IDC_EDITOR_ADD);
    ASSERT_NE(ok, nullptr);
    frame->MDIArea()->setActiveSubWindow(list);
    list->setFocus();

    for (const uint32_t op : {ID_COMPACT_PROJECT, ID_BACKUP_PROJECT}) {
        SCOPED_TRACE(op);
        if (op == ID_BACKUP_PROJECT)
            files.Answer(dir.Path() + "/Long.bak");
        bool modal = false, stillOpen = false;
        size_t asked = 0;
        QTimer::singleShot(0, frame.get(), [&] {
            QWidget* box = QApplication::activeModalWidget();
            modal = box && box->findChild<QLabel*>() && LongWorkRunning();
            // Delete, Create Defect, the File menu, the editor's OK.
            QTest::keyClick(window, Qt::Key_Delete, Qt::AltModifier);
            QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier);
            QTest::mouseClick(window, Qt::LeftButton, {}, frame->menuBar()->geometry().topLeft() + QPoint(10, 5));
            QTest::mouseClick(window, Qt::LeftButton, {}, ok->mapTo(frame.get(), ok->rect().center()));
            SaveShot(frame.get(), op == ID_COMPACT_PROJECT ? "long-work-compaction" : "long-work-backup");
            if (box) {
                SaveShot(box, op == ID_COMPACT_PROJECT ? "long-work-compaction-box" : "long-work-backup-box");
                // Neither Escape nor a close by the window manager ends the box.
                QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
                box->close();
                stillOpen = box->isVisible();
            }
            asked = qt.shown.size();
            // A close that gets past the box (Close Project, Exit) is refused with a word.
            frame->close();
        });
        qt.shown.clear();
        ASSERT_TRUE(Run(op));
        EXPECT_TRUE(modal);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(asked, 0u) << "no command asked anything inside the work";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opened";
        ASSERT_EQ(qt.shown.size(), 2u);
        EXPECT_EQ(qt.shown[0], "Orvantile is still working. Please wait until the work has finished.");
        EXPECT_EQ(qt.shown[1], op == ID_COMPACT_PROJECT ? "The project file has been compacted."
                                                         : "The project file was backed up to " + dir.Path() +
                                                               "/Long.bak.");
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(app->GetDocument(), opened);
        EXPECT_EQ(frame->MDIArea()->subWindowList().size(), 2) << "the list and the editor, no other";
        EXPECT_EQ(editors.LastOpened(), editor);
        EXPECT_EQ(added[0]->GetSummary(), "First") << "the editor's OK did not save";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    qt.answer = IDNO;  // the editor's change is not kept at the close
    EXPECT_EQ(LiveDefectsAfterClose(), (std::vector<std::string>{"First", "Second", "Third"}));
}

// The window manager's close of the main window never passes the status
// box that blocks it; the native filter hands it on, and the window answers
// it as it answers the program's own close.
TEST_F(LongWork, AWindowManagersCloseBehindTheStatusBoxIsAnswered)
{
    CAnsweringQtInterface qt;
    const CClosesBeforeTheSink closing(*this);
    ASSERT_NO_FATAL_FAILURE(OpenProject(qt));
    frame->ConnectUserInterface(qt);
    QWindow* const window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    CDBDoc* const opened = doc;

    // Outside long work a plain modal dialog keeps the close dropped.
    {
        QDialog dialog(frame.get());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        EXPECT_FALSE(ForwardBlockedClose(frame.get()));
        QCoreApplication::sendPostedEvents(window, QEvent::Close);
        EXPECT_TRUE(qt.shown.empty());
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_TRUE(frame->isVisible());

    for (const uint32_t op : {ID_COMPACT_PROJECT, ID_BACKUP_PROJECT}) {
        SCOPED_TRACE(op);
        if (op == ID_BACKUP_PROJECT)
            files.Answer(dir.Path() + "/Long.bak");
        QObject once;  // a failed run leaves no shot behind at its locals
        bool inside = false, forwarded = false, boxForwarded = true, stays = false;
        std::vector<std::string> words;
        QTimer::singleShot(0, &once, [&] {
            QWidget* box = QApplication::activeModalWidget();
            inside = box && LongWorkRunning();
            // The box itself is not blocked: its own close is its to refuse.
            boxForwarded = ForwardBlockedClose(box);
            forwarded = ForwardBlockedClose(frame.get());
            QCoreApplication::sendPostedEvents(window, QEvent::Close);
            words = qt.shown;
            stays = frame->isVisible() && box && box->isVisible();
        });
        qt.shown.clear();
        ASSERT_TRUE(Run(op));
        EXPECT_TRUE(inside);
        EXPECT_FALSE(boxForwarded);
        EXPECT_TRUE(forwarded);
        EXPECT_EQ(words, std::vector<std::string>{kLongWorkRunningText});
        EXPECT_TRUE(stays);
        ASSERT_EQ(qt.shown.size(), 2u) << "the word once, then the work's own";
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(app->GetDocument(), opened);
    }
}

// Every open reads the mail password; a locked keyring asks to be unlocked
// and its wait pumps events in a loop of its own.
TEST_F(LongWork, ClosingInsideTheKeyringsWaitOfAnOpenIsRefused)
{
    class CPromptingSecretStore : public CMemorySecretStore {
    public:
        std::optional<std::string> Get(const std::string& name) override
        {
            ++asked;
            if (inside) {
                QEventLoop loop;
                QTimer::singleShot(0, &loop, [&] {
                    std::exchange(inside, nullptr)();
                    loop.quit();
                });
                loop.exec();
            }
            return CMemorySecretStore::Get(name);
        }
        std::function<void()> inside;
        int asked = 0;
    } keyring;
    guards.Install(SetSecretStore, &keyring);
    ASSERT_NO_FATAL_FAILURE(OpenProject(ui));
    doc->SetPrefString1("mail.example.org");
    doc->SetPrefString3("secret");
    ASSERT_EQ(doc->SaveSettings2(), 0u);
    ASSERT_TRUE(Run(ID_FILE_CLOSE));
    std::vector<uint32_t> ran;
    bool insideLongWork = false;
    keyring.inside = [&] {
        insideLongWork = LongWorkRunning();
        for (const uint32_t id : {ID_FILE_CLOSE, ID_APP_EXIT, ID_FILE_OPEN, ID_FILE_NEW, ID_COMPACT_PROJECT})
            if (Run(id))
                ran.push_back(id);
        frame->close();
        app->OnTimerTick();
    };
    ui.Clear();
    files.Answer(path);
    ASSERT_TRUE(Run(ID_FILE_OPEN));
    EXPECT_GT(keyring.asked, 0);
    EXPECT_TRUE(insideLongWork);
    EXPECT_TRUE(ran.empty()) << ran.front();
    const std::vector<std::string> texts = ui.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kLongWorkRunningText)), 6)
        << "five commands and the close, each answered" << ::testing::PrintToString(texts);
    EXPECT_FALSE(LongWorkRunning());
    EXPECT_TRUE(frame->isVisible());
    doc = app->GetDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetEngine(), nullptr);
    EXPECT_TRUE(doc->GetEngine()->IsOpen());
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 3u);
}

namespace {

// The timer's mail check over a server that answers the first mail and then
// stops answering. Each wait's slice passes a second of the test's clock.
class StalledMailCheck : public LongWork {
protected:
    class CWaitingUserInterface : public CRecordingUserInterface {
    public:
        void IdleAnswering() override
        {
            ++waits;
            clock.Advance(1000);
            if (inside)
                inside();
        }
        CManualClock clock;
        std::function<void()> inside;
        int waits = 0;
    };

    static std::string StalledMail(int n)
    {
        return "From: Ann <ann@example.org>\r\nSubject: Stalled " + std::to_string(n) + "\r\nMessage-ID: <" +
               std::to_string(n) + "@stall>\r\n\r\ntext\r\n";
    }
    // Two mails, UIDL "a" and "b"; stall: no answer from LIST 2 on.
    CFakeServer::Script Mailbox(bool stall)
    {
        return [this, stall](CFakeConnection& c) {
            c.Send("+OK ready\r\n");
            std::string line;
            while (c.ReadLine(line)) {
                const int n = line.size() > 5 ? std::atoi(line.c_str() + 5) : 0;
                if (line == "QUIT") {
                    c.Send("+OK bye\r\n");
                    return;
                }
                if (stall && line == "LIST 2") {
                    stalled = true;
                    c.Drain();
                    return;
                }
                if (line.rfind("USER ", 0) == 0 || line.rfind("PASS ", 0) == 0 || line.rfind("DELE ", 0) == 0)
                    c.Send("+OK\r\n");
                else if (line == "STAT")
                    c.Send("+OK 2 200\r\n");
                else if (line == "UIDL")
                    c.Send("+OK\r\n1 a\r\n2 b\r\n.\r\n");
                else if (line.rfind("LIST ", 0) == 0 && (n == 1 || n == 2))
                    c.Send("+OK " + std::to_string(n) + " " + std::to_string(StalledMail(n).size()) + "\r\n");
                else if (line.rfind("RETR ", 0) == 0 && (n == 1 || n == 2))
                    c.Send("+OK\r\n" + StalledMail(n) + ".\r\n");
                else
                    c.Send("-ERR unknown\r\n");
            }
        };
    }

    // The check runs from the window's tick; the close comes at the third
    // slice of the stalled wait.
    void CloseInsideTheStall(bool window)
    {
        ASSERT_NO_FATAL_FAILURE(OpenProject(sink));
        CFakeServer server({Mailbox(true), Mailbox(false)});
        const std::string address = server.Address();
        SetPop3Import(&ImportPop3Mail);
        struct Unset {
            ~Unset() { SetPop3Import(nullptr); }
        } unset;
        guards.Install(SetClock, &sink.clock);
        MailImportSettings& mail = doc->MailImport();
        mail.server = address;
        mail.account = "bugs";
        mail.password = "pw";
        mail.importOn = 1;
        doc->m_mailCheckInterval = 300;
        doc->m_nextMailCheck = 0;
        doc->m_timerWorkAllowed = 1;
        int slicesInStall = 0, waitsAtTheClose = -1;
        sink.inside = [&] {
            if (!stalled || ++slicesInStall != 3)
                return;
            waitsAtTheClose = sink.waits;
            if (beforeClose)
                beforeClose();
            if (window)
                frame->close();
            else
                EXPECT_TRUE(Run(ID_FILE_CLOSE));
            EXPECT_TRUE(frame->isVisible()) << "not inside the check";
        };
        frame->OnTimer();
        EXPECT_EQ(sink.waits, waitsAtTheClose) << "the wait ended at the close";
        EXPECT_FALSE(LongWorkRunning());
        EXPECT_EQ(app->GetDocument(), nullptr);
        EXPECT_EQ(frame->isVisible(), !window);
        EXPECT_EQ(sink.Texts(), std::vector<std::string>{}) << "no word of a failure, no refusal";
        const auto said = [&](const std::string& text) {
            return std::find(sink.statusTexts.begin(), sink.statusTexts.end(), text) != sink.statusTexts.end();
        };
        EXPECT_TRUE(said("Checking for mail at " + address + "..."));
        EXPECT_TRUE(said("The mail server " + address + " has not answered for 1 second; the check gives up after 60."));
        EXPECT_TRUE(said("The mail server " + address + " has not answered for 2 seconds; the check gives up after 60."));

        // The stored mail stays, and the next check deletes it unimported.
        CDBDoc reopened;
        ASSERT_TRUE(reopened.OpenProject(path, nullptr, nullptr));
        EXPECT_EQ(reopened.GetDefectTable()->GetCount(), 4u);
        EXPECT_EQ(ImportPop3Mail(reopened, address, "bugs", "pw"), 1u);
        EXPECT_EQ(reopened.GetDefectTable()->GetCount(), 5u);
        EXPECT_TRUE(reopened.CloseProject());
        std::vector<std::string> lines = server.Lines();
        const auto second = std::find(lines.begin() + 1, lines.end(), "USER bugs");
        ASSERT_NE(second, lines.end());
        const std::vector<std::string> first(lines.begin(), second);
        EXPECT_EQ(first.back(), "LIST 2");
        EXPECT_EQ(std::count(first.begin(), first.end(), "DELE 1"), 1);
        EXPECT_EQ(std::count(first.begin(), first.end(), "QUIT"), 0) << "nothing deleted on the server";
        EXPECT_EQ(std::count(second, lines.end(), "DELE 1"), 1);
        EXPECT_EQ(std::count(second, lines.end(), "QUIT"), 1);
    }

    CWaitingUserInterface sink;  // the project's sink until TearDown has closed it
    std::atomic<bool> stalled{false};
    std::function<void()> beforeClose;  // inside the stall, before the close
};

}  // namespace

TEST_F(StalledMailCheck, ClosingTheWindowStopsTheWaitAndClosesKeepingWhatWasStored)
{
    CloseInsideTheStall(true);
}

TEST_F(StalledMailCheck, CloseProjectStopsTheWaitAndClosesKeepingWhatWasStored)
{
    CloseInsideTheStall(false);
}

// Inside the check the menus, the tool bar and the keys show every command
// but Close Project and Exit disabled, and one that still gets through (a
// click on a button shown before) is answered with a word.
TEST_F(StalledMailCheck, CommandsInsideTheCheckAreShownDisabledAndAnswered)
{
    std::map<uint32_t, bool> enabled;
    bool toolBar = true;
    std::vector<std::string> answered;
    beforeClose = [&] {
        for (const uint32_t id : {ID_FILE_CLOSE, ID_APP_EXIT, ID_DELETE_ITEM, ID_FILE_OPEN, ID_COMPACT_PROJECT})
            enabled[id] = frame->Router().Update(id).IsEnabled();
        QApplication::processEvents();  // as the real sink's wait does
        QAction* defects = frame->Commands().ToolBarAction(ID_TB_DEFECT_LIST);
        toolBar = defects && defects->isEnabled();
        EXPECT_FALSE(Run(ID_TB_DEFECT_LIST));
        answered = sink.Texts();
        sink.shown.clear();
    };
    CloseInsideTheStall(false);
    EXPECT_EQ(enabled, (std::map<uint32_t, bool>{{ID_FILE_CLOSE, true},
                                                 {ID_APP_EXIT, true},
                                                 {ID_DELETE_ITEM, false},
                                                 {ID_FILE_OPEN, false},
                                                 {ID_COMPACT_PROJECT, false}}));
    EXPECT_FALSE(toolBar) << "the tool bar shows the work";
    EXPECT_EQ(answered, std::vector<std::string>{kLongWorkRunningText});
}

namespace {

// Mail sent on the window's thread (Send Mail in Background off) to an SMTP
// server that stops answering at its greeting or after the message's final
// dot. Resuming the paused queue sends it; each wait's slice pumps the
// window's events and passes a second of the test's clock.
class StalledForegroundMail : public StalledMailCheck {
protected:
    enum class Stall { none, greeting, dot };
    CFakeServer::Script Smtp(Stall stall)
    {
        return [this, stall](CFakeConnection& c) {
            if (stall == Stall::greeting) {
                stalled = true;
                c.Drain();
                return;
            }
            c.Send("220 ready\r\n");
            std::string line;
            bool data = false;
            while (c.ReadLine(line)) {
                if (data) {
                    if (line != ".")
                        continue;
                    data = false;
                    if (stall == Stall::dot) {
                        stalled = true;
                        c.Drain();
                        return;
                    }
                    c.Send("250 queued\r\n");
                } else if (line == "DATA") {
                    data = true;
                    c.Send("354 go on\r\n");
                } else if (line == "QUIT") {
                    c.Send("221 bye\r\n");
                    return;
                } else {
                    c.Send("250 ok\r\n");
                }
            }
        };
    }

    void CloseInsideTheStall(bool window, Stall stall)
    {
        ASSERT_NO_FATAL_FAILURE(OpenProject(sink));
        CFakeServer server({Smtp(stall), Smtp(Stall::none)});
        const std::string address = server.Address();
        CMailService mail;
        mail.SetQueueFolder(dir.Path());
        const CServiceGuard<IMailService> mailGuard{SetMailService, &mail};
        CSystemMailTransports transports;
        const CServiceGuard<IMailTransportFactory> transportsGuard{SetMailTransports, &transports};
        guards.Install(SetClock, &sink.clock);
        app->Prefs().m_mail.m_enableSMTP = 1;
        app->Prefs().m_mail.m_smtpHost = address;
        app->Prefs().m_backgroundMail = 0;
        app->Prefs().m_promptToBackupQueues = 0;
        auto message = std::make_unique<CMailMessage>();
        message->SetSubject("Stalled notice");
        message->SetBody("Defect 1 changed.");
        message->AddRecipient("Ann", "ann@example.org");
        SmtpQueue().Append(std::move(message));
        SmtpQueue().SetActive(false);
        struct Reset {
            ~Reset()
            {
                SmtpQueue().DeleteAll();
                SmtpQueue().SetActive(true);
            }
        } reset;

        // A timer of the window keeps ticking through the wait.
        int ticks = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
        ticking.start(0);
        int slicesInStall = 0, waitsAtTheClose = -1, ticksAtTheClose = -1;
        sink.inside = [&] {
            QApplication::processEvents();
            if (!stalled || ++slicesInStall != 3)
                return;
            waitsAtTheClose = sink.waits;
            ticksAtTheClose = ticks;
            if (window)
                frame->close();
            else
                EXPECT_TRUE(Run(ID_FILE_CLOSE));
            EXPECT_TRUE(frame->isVisible()) << "not inside the sending";
        };
        ASSERT_TRUE(Run(ID_PAUSE_SMTP_MAIL));  // resumed, the queue is sent
        EXPECT_EQ(sink.waits, waitsAtTheClose) << "the wait ended at the close";
        EXPECT_GE(ticksAtTheClose, 3);
        EXPECT_FALSE(LongWorkRunning());
        // Not acknowledged: queued, and the queue not paused for the stop.
        EXPECT_EQ(SmtpQueue().GetCount(), 1u);
        EXPECT_TRUE(SmtpQueue().IsActive());
        EXPECT_EQ(sink.Texts(), std::vector<std::string>{}) << "no word of a failure, no refusal";
        const std::string limit = stall == Stall::greeting ? "300" : "600";
        for (const char* seconds : {"1 second", "2 seconds"})
            EXPECT_NE(std::find(sink.statusTexts.begin(), sink.statusTexts.end(),
                                "The SMTP server " + address + " has not answered for " + seconds +
                                    "; sending gives up after " + limit + "."),
                      sink.statusTexts.end())
                << seconds;
        // The close comes once the command has ended; the queue is saved.
        frame->OnTimer();
        EXPECT_EQ(app->GetDocument(), nullptr);
        EXPECT_EQ(frame->isVisible(), !window);
        EXPECT_EQ(SmtpQueue().GetCount(), 0u);

        // The next start sends it, once.
        stalled = false;
        sink.inside = nullptr;
        mail.LoadQueues();
        ASSERT_EQ(SmtpQueue().GetCount(), 1u);
        mail.SendQueuedMail();
        EXPECT_EQ(SmtpQueue().GetCount(), 0u);
        EXPECT_EQ(sink.Texts(), std::vector<std::string>{});
        const std::vector<std::string> lines = server.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "DATA"), stall == Stall::dot ? 2 : 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Subject: Stalled notice"), stall == Stall::dot ? 2 : 1);
        EXPECT_EQ(lines.back(), "QUIT");
    }
};

}  // namespace

TEST_F(StalledForegroundMail, ClosingTheWindowInsideTheGreetingsWaitClosesWithTheMailQueued)
{
    CloseInsideTheStall(true, Stall::greeting);
}

TEST_F(StalledForegroundMail, CloseProjectInsideTheWaitAfterTheFinalDotClosesWithTheMailQueued)
{
    CloseInsideTheStall(false, Stall::dot);
}

TEST(LongWorkStatusBox, TextsReachTheBoxAFewTimesASecondAndItEndsOnTheLast)
{
    EnsureApplication();
    CManualClock clock;
    const CServiceGuard<IClock> clockGuard{SetClock, &clock};
    CQtUserInterface ui;
    const StatusBoxId box = ui.CreateStatusBox("Copying...");
    ASSERT_TRUE(LongWorkRunning());
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QLabel* label = dialog->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    auto text = [](int i) { return "Record " + std::to_string(i) + " of 5000"; };

    // A burst within the interval: the window keeps what it shows.
    for (int i = 1; i <= 1000; ++i)
        ui.SetStatusBoxText(box, text(i));
    EXPECT_EQ(label->text().toStdString(), "Copying...");
    // The interval over: the newest text shows.
    clock.Advance(CQtUserInterface::kTextIntervalMs);
    ui.SetStatusBoxText(box, text(1001));
    EXPECT_EQ(label->text().toStdString(), text(1001));
    clock.Advance(CQtUserInterface::kTextIntervalMs - 1);
    ui.SetStatusBoxText(box, text(1002));
    EXPECT_EQ(label->text().toStdString(), text(1001));
    // The last text of a burst shows as the box ends.
    for (int i = 1003; i <= 5000; ++i)
        ui.SetStatusBoxText(box, text(i));
    ui.DestroyStatusBox(box);
    EXPECT_EQ(label->text().toStdString(), text(5000));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(LongWorkRunning());
    QApplication::processEvents();
}

// Input that arrives while an engine waits (the keyring's prompt waits
// the same way) is dropped, never run once the wait is over; a box opened
// inside the wait takes its own.
TEST(LongWorkInput, WhatIsTypedDuringAWaitReachesNoWindowThenOrAfter)
{
    EnsureApplication();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    edit->setFocus();
    CQtUserInterface ui;
    auto type = [](QWidget* to, Qt::Key key, const char* text) {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString::fromUtf8(text)));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromUtf8(text)));
    };
    QString typedInBox;
    QTimer::singleShot(0, &window, [&] {
        QDialog box(&window);
        box.setModal(true);
        auto* answer = new QLineEdit(&box);
        box.show();
        answer->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
        QCoreApplication::sendEvent(answer, &key);
        typedInBox = answer->text();
        box.close();
    });
    type(edit, Qt::Key_A, "a");
    ui.Idle();
    EXPECT_EQ(edit->text(), QString()) << "nothing typed during the wait";
    EXPECT_EQ(typedInBox, QStringLiteral("y")) << "the box opened inside it answers";
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QString()) << "nothing replayed after it";
    type(edit, Qt::Key_B, "b");
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("b")) << "outside a wait the key is typed";
}
