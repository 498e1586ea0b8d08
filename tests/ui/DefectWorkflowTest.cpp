// The defect editor's workflow through the real event dialogs, its
// History page, Reply to Submitter, and its attachments on a real project.
#include "app/DBDoc.h"
#include "app/Security.h"
#include "app/MailServices.h"
#include "app/OrvantileApp.h"
#include "foundation/ItemArray.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "store/DBEngine.h"
#include "tests/support/ServiceGuard.h"
#include "tests/ui/DefectWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/editors/BitmapViewer.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/EditorFrame.h"
#include "ui/editors/EventDialogs.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"
#include "ui/lists/EventListControl.h"
#include "ui/mail/MailDialogs.h"
#include "ui/reports/TextViewFrame.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QUrl>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

using Script = std::function<void(CDefectEventDialog&)>;

// Answers each event dialog as it opens with the next script.
class DialogScripts : public QObject {
public:
    // The poll works because a timer keeps firing inside the event loop of a modal dialog, while
    // the click that opened the dialog is still waiting to return. An interval of one millisecond
    // keeps that wait short.
    DialogScripts()
    {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    }
    // Scripts are used in the order they are pushed, one for each dialog, so a test pushes them
    // before the click that opens the dialogs. A click that leads to two dialogs in a row needs
    // two scripts first.
    void Push(Script script)
    {
        m_scripts.push_back(std::move(script));
        m_timer.start();
    }
    // Drops scripts that no dialog came for, so that they cannot answer a dialog of a later step.
    // The count and the titles gathered so far stay.
    void Clear()
    {
        m_scripts.clear();
        m_timer.stop();
    }
    // Both grow over the whole life of the object and also take in dialogs that end up cancelled.
    // An index into the titles therefore counts from the first dialog of the test, not from the
    // last Push.
    int opened = 0;
    std::vector<QString> titles;

private:
    void Tick()
    {
        // The cast gives null when no modal window is up or when it is some other kind of window,
        // and the tick then leaves things alone and tries again the next time.
        auto* dialog = qobject_cast<CDefectEventDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("scripted").toBool())
            return;
        // The mark is set before the script runs. A later tick that finds the same dialog still
        // open then passes it by, instead of spending the next script on it.
        dialog->setProperty("scripted", true);
        ++opened;
        titles.push_back(dialog->windowTitle());
        // A dialog that comes up while the timer runs but no script is left is cancelled, so that
        // its modal loop ends and the test can go on to its checks.
        if (m_scripts.empty()) {
            dialog->OnCancel();
            return;
        }
        // The script is taken off the queue before it runs. Its button click may lead to further
        // work, and whatever looks at the queue meanwhile must find the next script at the front,
        // not this one.
        Script script = std::move(m_scripts.front());
        m_scripts.pop_front();
        script(*dialog);
        if (m_scripts.empty())
            m_timer.stop();
    }
    std::deque<Script> m_scripts;
    QTimer m_timer;
};

// Takes the place of the mail service and keeps the last message handed to it, with a count of all
// of them. A test checks the count first, since the other fields only tell about the latest mail.
class CSendMailRecorder : public IMailService {
public:
    // With this constant, whether Reply to Submitter is enabled in the tests that use the recorder
    // turns on the mail preferences alone.
    bool CanSendMail() override { return true; }
    void SendMail(CDBDoc&, const std::vector<uint32_t>& to, const std::string& s, const std::string& b) override
    {
        recipients = to;
        subject = s;
        body = b;
        ++sent;
    }
    std::vector<uint32_t> recipients;
    std::string subject, body;
    int sent = 0;
};

// Each test gets a new project with two persons, one defect type and one resolution. The real
// editor and event dialog services are installed, so the dialogs truly open and the scripts answer
// them, while mail goes to the recorder.
class DefectWorkflow : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        // The common services come first and the fixture's own are then put over them. All of them
        // must be in place before the project opens, because its windows may ask for them.
        InstallServices();
        guards.Install(SetEditorService, &editors);
        guards.Install(SetEventDialogService, &eventDialogs);
        guards.Install(SetMailService, &mail);
        // A fatal failure inside a called function only leaves that function. The macro makes it
        // leave SetUp too, so that Populate does not run on a document that was never opened.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("workflow.ovr", 1100, 900, [](CNewProjectWindows&) {}));
        Populate();
    }
    void TearDown() override
    {
        // A No is made ready for the question about unsaved changes, which an editor left open by
        // a test may ask when the project closes.
        ui.Answer(IDNO);
        CloseNewProject();
    }
    void Populate()
    {
        // The ids are those the new project hands out, and the tests pass them to the pickers and
        // compare them with stored events. They are taken anew for each test and must not be
        // written as fixed numbers.
        bug = doc->AddListValue(kKindType, "Bug");
        fixed = doc->AddListValue(kKindResolution, "Fixed");
        ada = AddPerson(*doc, "Ada", "Quill");
        ben = AddPerson(*doc, "Ben", "Ross");
    }
    // The defect gets no number, which is why its editor title shows "#---". Unlike
    // AddDefectWithEvents, it adds no workflow events and does not tell the windows about the new
    // record.
    CDefect* AddDefect(const std::string& summary)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetTypeId(bug);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(ada);
        // Lines within stored text end in a carriage return alone. The reply test relies on these
        // two lines to see that each one is quoted.
        entry->SetComments("It crashes.\rEvery time.");
        defect->AddReportedBy(std::move(entry));
        // The copy reads the first report, so it has to come after the report has been added.
        defect->CopyFromFirstReport();
        // EXPECT is used because ASSERT needs a function that returns void. A failure is recorded
        // and the defect is returned all the same.
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), 0u);
        return defect;
    }
    CDefectFrame* Open(uint16_t mode, CDefect* defect) { return OpenDefectEditor(editors, *doc, mode, defect); }
    // Returns the first defect with that summary, or null. After a project is closed and opened
    // again the tests must look the defect up here, because pointers from the earlier document no
    // longer hold.
    CDefect* Find(const std::string& summary)
    {
        CDefectTable* t = doc->GetDefectTable();
        // Records are counted from 1, so the loop includes GetCount itself. With an empty table it
        // does not run at all.
        for (uint32_t i = 1; i <= t->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(t->RecordAt(i)); d->GetSummary() == summary)
                return d;
        return nullptr;
    }
    // Rows count from 0, whereas GetSelectedEvent and GetEvent count from 1: selecting row 2 makes
    // event 3 the selected one.
    static void SelectRow(CDefectEventTable* view, int row)
    {
        view->setCurrentIndex(view->model()->index(row, 0));
    }
    // A click on a disabled button does nothing, so a wrong button state shows up as a missing
    // event. When the button opens a modal dialog, the call returns only after that dialog has
    // been answered.
    static void Click(CDefectEditor& form, int id) { form.Controls().Get<QPushButton>(id)->click(); }
    static std::string Status(CDefectEditor& form)
    {
        return form.Controls().Get<QLineEdit>(IDC_DEFECT_STATUS)->text().toStdString();
    }
    static bool Enabled(CDefectEditor& form, int id) { return form.GetDlgItem(id)->isEnabled(); }
    // Set ORV_SHOTS to a folder to look at the windows.
    static void Shot(QWidget* window, const char* name)
    {
        if (const char* folder = std::getenv("ORV_SHOTS")) {
            // Pending layout and paint events are handled first, so that the picture shows the
            // window as it is after the last step.
            QApplication::processEvents();
            window->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
        }
    }
    // Scripts that answer a dialog.
    Script Answer(uint32_t person, int button, std::function<void(CDefectEventDialog&)> fill = {})
    {
        // The values are captured by copy because the script runs later, from the timer, when the
        // arguments given to Answer may be gone.
        return [person, button, fill](CDefectEventDialog& d) {
            // A person of 0 leaves the picker at what the dialog itself proposes.
            if (person)
                d.Controls().Get<CRecordCombo>(IDC_EVENT_USER)->SelectById(person);
            if (fill)
                fill(d);
            // The button comes last because it ends the dialog. Fields filled in after it would no
            // longer count.
            d.Controls().Get<QPushButton>(button)->click();
        };
    }

    CQtEditorService editors;
    CQtEventDialogService eventDialogs;
    CSendMailRecorder mail;
    DialogScripts scripts;
    uint32_t bug = 0, fixed = 0, ada = 0, ben = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(DefectWorkflow, WalksADefectThroughItsLifeAndTheProjectKeepsIt)
{
    AddDefect("Crash on save");
    CDefectFrame* editor = Open(kEditorModeEditRecord, Find("Crash on save"));
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    // With no event yet there is no fix to verify, so Fix is offered and Verify is not. Both the
    // button and the menu command are checked, since a user can reach the action by either.
    EXPECT_FALSE(Enabled(form, IDC_DEFECT_VERIFY));
    EXPECT_FALSE(frame->Router().Update(ID_DEFECT_VERIFY).IsEnabled()) << "the menu follows the buttons";
    EXPECT_TRUE(frame->Router().Update(ID_DEFECT_FIX).IsEnabled());

    scripts.Push(Answer(ben, IDC_OK));
    Click(form, IDC_DEFECT_ASSIGN);
    EXPECT_EQ(Status(form), "Open, assigned to Ben Ross");

    // A fix saved with "Save && Assign" opens the assignment; cancelling it keeps the fix.
    scripts.Push(Answer(ben, IDC_EVENT_SAVE_AND_ASSIGN, [this](CDefectEventDialog& d) {
        d.Controls().Get<CRecordCombo>(IDC_EVENT_RESOLUTION)->SelectById(fixed);
        d.Controls().Get<QLineEdit>(IDC_EVENT_FIX_HOURS)->setText("1.5");
    }));
    // This script answers the assignment dialog that follows the fix. It is pushed before the
    // click because both dialogs run their course within that one click.
    scripts.Push([](CDefectEventDialog& d) { d.OnCancel(); });
    Click(form, IDC_DEFECT_FIX);
    // The three are the first assignment, the fix, and the assignment opened by the fix, so index
    // 2 is the last. The size is asserted because the next line would otherwise read past the end.
    ASSERT_EQ(scripts.titles.size(), 3u);
    EXPECT_EQ(scripts.titles[2], QStringLiteral("Assign Defect"));
    // Two rows are the assignment and the fix. The follow-up dialog was cancelled and adds none.
    EXPECT_EQ(form.History()->Model().rowCount(), 2);
    EXPECT_TRUE(Enabled(form, IDC_DEFECT_VERIFY)) << "after a fix";
    EXPECT_FALSE(Enabled(form, IDC_DEFECT_FIX));

    // A passed verification with "Save && Release" goes on to the release notes.
    scripts.Push(Answer(ada, IDC_EVENT_SAVE_AND_RELEASE, [](CDefectEventDialog& d) {
        d.Controls().Get<QRadioButton>(IDC_EVENT_PASS)->click();
    }));
    scripts.Push(Answer(ada, IDC_OK, [](CDefectEventDialog& d) {
        d.Controls().Get<QLineEdit>(IDC_EVENT_RELEASE_VERSION)->setText("2.0");
        d.Controls().Get<QPlainTextEdit>(IDC_EVENT_NOTES)->setPlainText("Saving no longer crashes.");
    }));
    // Again one click runs two dialogs, and each adds an event of its own: the verification and
    // the release notes bring the history from 2 rows to 4.
    Click(form, IDC_DEFECT_VERIFY);
    EXPECT_EQ(scripts.titles.back(), QStringLiteral("Release Fix or Feature"));
    EXPECT_EQ(Status(form), "Passed verification, closed");
    EXPECT_TRUE(Enabled(form, IDC_DEFECT_REOPEN));
    EXPECT_FALSE(Enabled(form, IDC_DEFECT_CLOSE));

    scripts.Push(Answer(ada, IDC_OK));
    Click(form, IDC_DEFECT_REOPEN);
    EXPECT_TRUE(Enabled(form, IDC_DEFECT_CLOSE));
    scripts.Push(Answer(ada, IDC_OK, [this](CDefectEventDialog& d) {
        d.Controls().Get<CRecordCombo>(IDC_EVENT_RESOLUTION)->SelectById(fixed);
    }));
    Click(form, IDC_DEFECT_CLOSE);
    EXPECT_EQ(Status(form), "Closed");
    form.Tabs()->SelectTab(1);
    Shot(editor, "history");

    // A cancelled action leaves the history as it was.
    scripts.Push([](CDefectEventDialog& d) { d.OnCancel(); });
    Click(form, IDC_DEFECT_COMMENT);
    // The six are assign, fix, verify, release notes, reopen and close. The cancelled comment
    // would have made a seventh.
    EXPECT_EQ(form.History()->Model().rowCount(), 6);

    Click(form, IDC_EDITOR_ADD);  // OK: stores and closes
    QApplication::processEvents();
    // The path is copied before the project closes, since the document it is read from goes away
    // with the project.
    const std::string path = doc->GetProjectPath();
    ASSERT_TRUE(app->CloseProject());
    ASSERT_TRUE(app->OpenProject(path));
    // Reopening gives a new document. The fixture's helpers all go through this member, so it has
    // to be set before Find is called.
    doc = app->GetDocument();
    CDefect* stored = Find("Crash on save");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetStatus(), kStatusClosed);
    ASSERT_EQ(stored->GetEventCount(), 6u);
    // The order is that of the steps above. The casts below depend on it: event 2 must be the fix
    // and event 4 the release notes, or they would read an object as the wrong type.
    const uint16_t types[] = {kEventAssign, kEventFix, kEventVerify, kEventReleaseNotes, kEventReopen, kEventClose};
    for (uint32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(stored->GetEvent(i)->m_type, types[i - 1]) << i;
    const auto* fix = static_cast<const CFixEvent*>(stored->GetEvent(2));
    EXPECT_EQ(fix->m_hours, 1.5);
    EXPECT_EQ(fix->m_resolution, fixed);
    EXPECT_EQ(static_cast<const CReleaseNotesEvent*>(stored->GetEvent(4))->m_version, "2.0");
}

// The events entered are the editor's until it saves: Escape, the close
// box and Close Window ask about them (Cancel stays, No discards, Yes
// stores); the Cancel button discards them without a word.
TEST_F(DefectWorkflow, LeavingAfterTheWorkflowAsksAndSaveStoresTheEvents)
{
    CDefect* defect = AddDefect("Crash on save");
    // The dashes stand where the number would be, as AddDefect gives the defect none.
    const std::string question = "Do you want to save the changes to \"Edit Defect #---\"?";
    // A closed window is deleted by a deferred delete event, which plain event processing here may
    // leave waiting. Sending those events by hand carries the deletion out, after which the
    // service has no last opened editor to give.
    auto closed = [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editors.LastOpened() == nullptr;
    };
    const struct {
        const char* road;
        std::function<void(CDefectFrame&)> leave;
    } roads[] = {
        {"Escape", [](CDefectFrame& e) { QTest::keyClick(e.Form().GetDlgItem(IDC_DEFECT_SUMMARY), Qt::Key_Escape); }},
        {"close box", [](CDefectFrame& e) { e.close(); }},
        {"Close Window", [this](CDefectFrame&) { frame->Commands().Execute(ID_FILE_CLOSE_WINDOW); }},
    };
    // One defect serves all three rounds, because each round ends with No and so leaves it without
    // events for the next.
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
        ASSERT_NE(editor, nullptr);
        // The Close Window command goes to the main frame and not to a given editor, so the editor
        // under test has to be the active window.
        frame->MDIArea()->setActiveSubWindow(editor);
        scripts.Push(Answer(ada, IDC_OK));
        Click(editor->Form(), IDC_DEFECT_COMMENT);
        // Earlier texts are dropped so that the comparison below proves exactly one question was
        // asked in this round.
        ui.Clear();
        ui.Answer(IDCANCEL);
        r.leave(*editor);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{question});
        // Asserted, not just expected, because the editor is used again right below and would be a
        // dangling pointer if it had closed.
        ASSERT_FALSE(closed()) << "Cancel stays";
        ui.Answer(IDNO);
        r.leave(*editor);
        EXPECT_TRUE(closed());
        // The count is read from the table's own record. It stays 0 because the editor keeps the
        // entered comment to itself until it saves.
        EXPECT_EQ(defect->GetEventCount(), 0u) << "No discards";
    }
    // The Cancel button is the user's choice to discard: no question.
    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    scripts.Push(Answer(ada, IDC_OK));
    Click(editor->Form(), IDC_DEFECT_COMMENT);
    ui.Clear();
    // No answer is prepared here, and the empty list of texts afterwards shows that none was
    // needed.
    Click(editor->Form(), IDC_EDITOR_CLOSE);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(ui.Texts().empty());
    EXPECT_EQ(defect->GetEventCount(), 0u);

    // Assign, Estimate, Fix and Verify, each OK in its dialog, then Escape and Yes.
    editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    scripts.Push(Answer(ben, IDC_OK));
    Click(form, IDC_DEFECT_ASSIGN);
    scripts.Push(Answer(ben, IDC_OK, [](CDefectEventDialog& d) {
        d.Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_HOURS)->setText("3");
    }));
    Click(form, IDC_DEFECT_ESTIMATE);
    scripts.Push(Answer(ben, IDC_OK, [this](CDefectEventDialog& d) {
        d.Controls().Get<CRecordCombo>(IDC_EVENT_RESOLUTION)->SelectById(fixed);
        d.Controls().Get<QPlainTextEdit>(IDC_EVENT_NOTES)->setPlainText("Flushed before the rename.");
    }));
    Click(form, IDC_DEFECT_FIX);
    // The event just entered is the one selected, its notes shown.
    EXPECT_EQ(form.History()->GetSelectedEvent(), 3);
    EXPECT_EQ(form.Controls().Get<QPlainTextEdit>(IDC_DEFECT_HISTORY_NOTES)->toPlainText(),
              QStringLiteral("Flushed before the rename."));
    scripts.Push(Answer(ada, IDC_OK, [](CDefectEventDialog& d) {
        d.Controls().Get<QRadioButton>(IDC_EVENT_PASS)->click();
    }));
    Click(form, IDC_DEFECT_VERIFY);
    EXPECT_EQ(Status(form), "Passed verification, closed");
    ASSERT_EQ(form.History()->Model().rowCount(), 4);
    ui.Clear();
    ui.Answer(IDYES);
    // The same key as in the first road, now answered with Yes: the four events go into the
    // record, the editor closes, and the reopened project must show them in the order they were
    // entered.
    QTest::keyClick(form.GetDlgItem(IDC_DEFECT_SUMMARY), Qt::Key_Escape);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{question});
    EXPECT_TRUE(closed());
    const std::string path = doc->GetProjectPath();
    ASSERT_TRUE(app->CloseProject());
    ASSERT_TRUE(app->OpenProject(path));
    doc = app->GetDocument();
    CDefect* stored = Find("Crash on save");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetStatus(), kStatusPassedClosed);
    ASSERT_EQ(stored->GetEventCount(), 4u);
    const uint16_t types[] = {kEventAssign, kEventEstimate, kEventFix, kEventVerify};
    for (uint32_t i = 1; i <= 4; ++i)
        EXPECT_EQ(stored->GetEvent(i)->m_type, types[i - 1]) << i;
}

TEST_F(DefectWorkflow, HistoryEditsAndDeletesActionsByTheMenuCommands)
{
    CDefect* defect = AddDefect("Slow start");
    // Times are seconds in an unsigned 32-bit number. This value fits there, below 4,294,967,295,
    // but not in a signed one. The events are set a minute apart so that their order is plain.
    const uint32_t day = 3'000'000'000u;
    defect->AddEvent(std::make_unique<CCommentEvent>(ada, day, nullptr));
    CLongText second("second note");
    defect->AddEvent(std::make_unique<CCommentEvent>(ben, day + 60, &second));
    CLongText fixNotes("fixed it");
    defect->AddEvent(std::make_unique<CFixEvent>(ben, day + 120, &fixNotes, 2.0, 0, 0, fixed, "1.1"));
    // The events are stored before the editor opens, so they count as loaded history and not as
    // changes of the editor.
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), 0u);
    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    EXPECT_EQ(Status(form), "Fixed, not assigned");
    CCommandRouter& router = frame->Router();
    // One command serves every page and its text follows the page in front: the defect on the
    // first page, the action on the history page. It is disabled at first, as the defect is
    // already being edited.
    EXPECT_EQ(router.Update(ID_EDIT_ITEM).GetText().value_or(""), "Edit Defect\tAlt+E");
    EXPECT_FALSE(router.Update(ID_EDIT_ITEM).IsEnabled());
    form.Tabs()->SelectTab(1);
    EXPECT_EQ(router.Update(ID_EDIT_ITEM).GetText().value_or(""), "Edit Action\tAlt+E");
    // Loaded: the latest event is selected and its notes shown.
    CDefectEventTable* history = form.History();
    ASSERT_EQ(history->Model().rowCount(), 3);
    EXPECT_EQ(history->GetSelectedEvent(), 3);
    auto* notes = form.Controls().Get<QPlainTextEdit>(IDC_DEFECT_HISTORY_NOTES);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("fixed it"));
    // Clearing the selection does not change the view's current row. The command must therefore go
    // by what is selected, not by which row is current.
    history->clearSelection();
    EXPECT_FALSE(router.Update(ID_DELETE_ITEM).IsEnabled()) << "nothing selected";
    SelectRow(history, 1);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("second note"));
    EXPECT_TRUE(router.Update(ID_VIEW_ITEM).IsEnabled());
    ASSERT_TRUE(router.Update(ID_DELETE_ITEM).IsEnabled());

    // Deleting the fix brings the status and the buttons back to open.
    SelectRow(history, 2);
    // The answer is made ready before the command runs, because the question is asked and answered
    // within Execute.
    ui.Answer(IDOK);
    EXPECT_TRUE(frame->Commands().Execute(ID_DELETE_ITEM));
    EXPECT_TRUE(ui.Saw("Are you sure that you want to delete the selected action? There is no undo available."));
    EXPECT_EQ(history->Model().rowCount(), 2);
    // Row 2 is gone and the selection has moved to row 1, so the notes box shows the second
    // comment again and not the text of the deleted fix.
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("second note")) << "the row above";
    EXPECT_EQ(Status(form), "Open, not assigned");
    EXPECT_TRUE(Enabled(form, IDC_DEFECT_FIX));

    // Cancel keeps it.
    SelectRow(history, 0);
    ui.Answer(IDCANCEL);
    EXPECT_TRUE(frame->Commands().Execute(ID_DELETE_ITEM));
    // Row 0 stays selected after the refusal, and the edit that follows works on it.
    EXPECT_EQ(history->Model().rowCount(), 2);

    // Editing the first comment rewrites it; the row shows the new person.
    scripts.Push(Answer(ben, IDC_OK));
    EXPECT_TRUE(frame->Commands().Execute(ID_EDIT_ITEM));
    // EventAt counts from 0 like the rows, unlike GetEvent on the defect.
    EXPECT_EQ(history->EventAt(0)->m_person, ben);
    EXPECT_EQ(history->EventAt(0)->m_date, day) << "the day unchanged keeps its time";

    // View mode: rows open read-only; Edit and Delete Action are disabled.
    Click(form, IDC_EDITOR_CLOSE);
    ui.Answer(IDNO);
    QApplication::processEvents();
    CDefectFrame* viewer = Open(kEditorModeViewRecord, defect);
    ASSERT_NE(viewer, nullptr);
    viewer->Form().Tabs()->SelectTab(1);
    SelectRow(viewer->Form().History(), 0);
    EXPECT_FALSE(frame->Router().Update(ID_EDIT_ITEM).IsEnabled());
    EXPECT_FALSE(frame->Router().Update(ID_DELETE_ITEM).IsEnabled());
    EXPECT_TRUE(frame->Router().Update(ID_VIEW_ITEM).IsEnabled());
    // The test is for hidden, not for invisible: a widget can be invisible merely because
    // something around it is, while this tells that the button itself was hidden.
    EXPECT_TRUE(viewer->Form().GetDlgItem(IDC_DEFECT_ASSIGN)->isHidden());
}

// Each road to an event, with and without the kind's permission ("Add a
// Comment" for comments), on an editable defect, a closed one the user may
// not edit, and one edited in another window: the dialog's mode and what
// the project file then holds.
TEST_F(DefectWorkflow, EveryRoadToAnEventAsksTheSameRule)
{
    // The values are used as indexes into the two name arrays below, so the order of both must
    // stay the same. Five roads, three states and two permissions make 30 rounds.
    enum class Road { button, menu, key, doubleClick, deleteMenu };
    enum class State { editable, readOnly, lockedOut };
    const char* roadNames[] = {"button", "menu", "key", "double-click", "delete"};
    const char* stateNames[] = {"editable", "read-only", "locked-out"};
    auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), 0u);
    auto* me = static_cast<CUser*>(doc->FindRecord(kKindUser, ada));
    // Permissions come from the group of the current user. Ada is put into the new group and made
    // the current user, so the commands disabled for that group below decide what the editor
    // allows her.
    me->SetUserGroupId(group->GetId());
    doc->GetSecurity()->SetSecurityMode(1);
    doc->GetSecurity()->SetCurrentUser(me);
    // Keys and focus only reach a window that is active, and the Alt+E road depends on that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    const uint32_t day = 3'000'000'000u;
    int n = 0;
    for (bool permitted : {true, false})
        for (State state : {State::editable, State::readOnly, State::lockedOut})
            for (Road road : {Road::button, Road::menu, Road::key, Road::doubleClick, Road::deleteMenu}) {
                SCOPED_TRACE(std::string(roadNames[int(road)]) + ", " + stateNames[int(state)] +
                             (permitted ? ", permitted" : ", refused"));
                // 39 is disabled in both halves and 41 only in the refused one, so 41 is the
                // single difference between permitted and refused.
                group->SetDisabledCommands(permitted ? std::vector<uint32_t>{39} : std::vector<uint32_t>{39, 41});
                // The permissions are worked out again after each change of the group, so that the
                // next editor opens under the new ones.
                doc->GetSecurity()->SetPermissionsFor(me);
                CDefect* defect = AddDefect("road " + std::to_string(++n));
                CLongText original("original");
                defect->AddEvent(std::make_unique<CCommentEvent>(ben, day, &original));
                // The close event comes a minute after the comment, so the comment stays event 1
                // and row 0 in every state. The starting count is then 2 instead of 1.
                if (state == State::readOnly)
                    defect->AddEvent(std::make_unique<CCloseEvent>(ben, day + 60, nullptr, fixed));
                ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), 0u);
                const uint32_t events = defect->GetEventCount();
                // The first editor takes hold of the defect, so the second one opens locked out.
                // The order matters: the editor under test must be the later one. In the other
                // states there is no holder.
                CDefectFrame* holder = state == State::lockedOut ? Open(kEditorModeEditRecord, defect) : nullptr;
                CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
                ASSERT_NE(editor, nullptr);
                CDefectEditor& form = editor->Form();
                ASSERT_EQ(form.DefectModel()->LockedOut(), state == State::lockedOut);
                form.Tabs()->SelectTab(1);
                CDefectEventTable* history = form.History();
                SelectRow(history, 0);

                // Stays empty when no dialog opens, which is the expected outcome for a refused
                // road other than the double-click.
                std::string seen;
                scripts.Clear();
                scripts.Push([&](CDefectEventDialog& d) {
                    // A dialog opened just to look at an event hides its Cancel button, and that
                    // is how the script tells the two modes apart.
                    const bool view = d.GetDlgItem(IDC_CANCEL)->isHidden();
                    seen = view ? "view" : "edit";
                    if (!view)
                        d.Controls().Get<CRecordCombo>(IDC_EVENT_USER)->SelectById(ben);
                    // The text is set even in view mode, since setting it from code also works on
                    // a read-only box. OK is then pressed, and the stored event must still say
                    // "original".
                    d.Controls().Get<QPlainTextEdit>(IDC_EVENT_NOTES)->setPlainText("changed");
                    d.Controls().Get<QPushButton>(IDC_OK)->click();
                });
                switch (road) {
                case Road::button: QTest::mouseClick(form.Controls().Get<QPushButton>(IDC_DEFECT_COMMENT),
                                                     Qt::LeftButton);
                    break;
                case Road::menu: frame->Commands().Execute(ID_EDIT_ITEM); break;
                case Road::key:
                    history->setFocus();
                    QTest::keyClick(history, Qt::Key_E, Qt::AltModifier);
                    QApplication::processEvents();
                    // Refused, the key opens the Edit menu instead.
                    if (QWidget* popup = QApplication::activePopupWidget())
                        popup->close();
                    break;
                case Road::doubleClick: {
                    const QModelIndex row = history->model()->index(0, 0);
                    // A click, then the second press that makes it a double-click.
                    const QPoint at = history->visualRect(row).center();
                    QTest::mouseClick(history->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                    QTest::mouseDClick(history->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                    // The double-click leaves the button down: a later test
                    // would take its resizes for a drag of the user's.
                    QTest::mouseRelease(history->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                    break;
                }
                case Road::deleteMenu:
                    // When the command is refused this answer is never used. It is cleared after
                    // the switch so that it cannot answer a question in the next round.
                    ui.Answer(IDOK);
                    frame->Commands().Execute(ID_DELETE_ITEM);
                    break;
                }
                QApplication::processEvents();
                scripts.Clear();
                ui.script.clear();

                // Adding a comment needs the permission and an editor that is not locked out, so a
                // closed defect still takes one. Editing and deleting also need the defect to be
                // editable. For example, permitted and read-only gives true for the button and
                // false for the menu.
                const bool changes = road == Road::button ? permitted && state != State::lockedOut
                                                          : permitted && state == State::editable;
                // The delete road never opens an event dialog. Where changing is not allowed, the
                // double-click still opens the event to look at, while the button, the menu and
                // the key open nothing.
                const std::string dialog = road == Road::deleteMenu ? ""
                                           : changes               ? "edit"
                                           : road == Road::doubleClick ? "view"
                                                                       : "";
                EXPECT_EQ(seen, dialog);
                // OK stores what the editor holds; a locked-out one cannot.
                Click(form, state == State::lockedOut ? IDC_EDITOR_CLOSE : IDC_EDITOR_ADD);
                // The holder is closed before the record is loaded again, so that no editor still
                // has it when the result is read.
                if (holder)
                    Click(holder->Form(), IDC_EDITOR_CLOSE);
                QApplication::processEvents();
                // Loading the record again replaces what is in memory, so the checks below see
                // what was stored.
                doc->GetDefectTable()->ReloadRecord(defect);
                // With one event to start with, an allowed button gives 1 + 1 = 2 and an allowed
                // delete gives 1 - 1 = 0. A closed defect starts with 2, so a permitted comment
                // makes 3. The other roads keep the count.
                const uint32_t want = road == Road::button       ? events + (changes ? 1 : 0)
                                      : road == Road::deleteMenu ? events - (changes ? 1 : 0)
                                                                 : events;
                ASSERT_EQ(defect->GetEventCount(), want);
                if (road != Road::button && road != Road::deleteMenu)
                    EXPECT_EQ(defect->GetEvent(1)->GetNotes().GetString(), changes ? "changed" : "original");
            }
    doc->GetSecurity()->SetSecurityMode(0);
}

// A new single-user project has no person: its welcome offers the first
// one, whom the workflow's pickers then offer; the product it is given
// follows the name the project got.
class FirstProject : public NewProjectWindowTest {
protected:
    // The project is not opened here, because the test first has to prepare the answers that the
    // opening itself asks for.
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetEditorService, &editors);
        guards.Install(SetEventDialogService, &eventDialogs);
    }
    void TearDown() override
    {
        ui.Answer(IDNO);
        CloseNewProject();
    }
    CQtEditorService editors;
    CQtEventDialogService eventDialogs;
    DialogScripts scripts;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(FirstProject, ASingleUserProjectOffersItsFirstPersonToTheWorkflow)
{
    // These are set before the project opens, since both the project information and the welcome
    // question come up during the opening. The name differs from the file name, so the check on
    // the product shows which of the two it follows.
    dialogs.infoOk = true;
    dialogs.infoName = "Gizmo Suite";
    ui.Answer(IDYES);
    ASSERT_NO_FATAL_FAILURE(
        OpenNewProject("widgets.ovr", 1100, 900, [](CNewProjectWindows& w) { w.offerFirstPerson = true; }));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                              "Welcome to Orvantile. Defects are entered, reported, assigned, fixed and verified by "
                              "the persons of a project, and this project has none yet. Do you want to add yourself "
                              "as its first person now? You can add persons at any time with Create > User "
                              "(Ctrl+U)."});
    CFieldValueTable* products = doc->GetListFieldTable(kKindProduct);
    ASSERT_EQ(products->GetCount(), 1u);
    std::string product;
    products->RecordAt(1)->GetName(product);
    EXPECT_EQ(product, "Gizmo Suite");

    // The Yes to the welcome has already opened this editor. Persons are edited in a paged editor,
    // which the service keeps apart from the defect editor given by LastOpened.
    CEditorFrame* person = editors.LastPagedOpened();
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->GetTitle(), "Add User");
    person->Form().Controls().Get<QLineEdit>(IDC_PERSON_FIRST)->setText("Ada");
    person->Form().Controls().Get<QLineEdit>(IDC_PERSON_LAST)->setText("Quill");
    person->Form().Click(IDC_EDITOR_ADD);
    // The closed window waits for its deferred delete, and the service reports it gone only after
    // that has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editors.LastPagedOpened(), nullptr) << "closed after the one person";
    ASSERT_EQ(doc->GetUserTable()->GetCount(), 1u);
    const uint32_t ada = doc->GetUserTable()->RecordAt(1)->GetId();

    // With no steps given the defect has a report but no workflow event, so the assignment below
    // is its first.
    CDefect* defect = AddDefectWithEvents(*doc, "Crash on save", 1, {});
    CDefectFrame* editor = OpenDefectEditor(editors, *doc, kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    int offered = 0;
    scripts.Push([&](CDefectEventDialog& d) {
        auto* picker = d.Controls().Get<CRecordCombo>(IDC_EVENT_USER);
        // Counted before a person is chosen. One entry means that the picker offers Ada and no
        // blank row beside her.
        offered = picker->count();
        picker->SelectById(ada);
        d.Controls().Get<QPushButton>(IDC_OK)->click();
    });
    editor->Form().Controls().Get<QPushButton>(IDC_DEFECT_ASSIGN)->click();
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_STATUS)->text().toStdString(),
              "Open, assigned to Ada Quill");
}

TEST_F(DefectWorkflow, NotifyAddTakesThePersonsChosenInAddMailRecipients)
{
    CMailService realMail;
    CQtMailDialogs mailDialogs;
    realMail.SetDialogs(&mailDialogs);
    // Replaces the fixture's recorder for this test only. It is declared after the two objects it
    // depends on and so is destroyed before them, which takes the service out of use while they
    // still exist.
    CServiceGuard mailGuard(SetMailService, static_cast<IMailService*>(&realMail));
    CDefect* defect = AddDefect("Tell people");
    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    form.Tabs()->SelectTab(3);
    auto* add = form.Controls().Get<QPushButton>(IDC_DEFECT_NOTIFY_ADD);
    auto* list = form.Controls().Get<QListWidget>(IDC_DEFECT_NOTIFY_LIST);
    ASSERT_TRUE(add->isEnabled());
    // Picks the named rows of the dialog when it opens, then presses Add.
    auto choose = [](std::vector<QString> names) {
        // The timer fires once the dialog's own event loop runs, so choose has to be called before
        // the button is clicked. The names are captured by copy, as choose has returned by then.
        QTimer::singleShot(0, [names] {
            auto* dialog = qobject_cast<CAddRecipientsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* rows = dialog->Controls().Get<QListWidget>(IDC_RECIPIENTS_LIST);
            // Every row is set, selected or not, so a row the dialog had selected by itself does
            // not slip in.
            for (int i = 0; i < rows->count(); ++i)
                rows->item(i)->setSelected(std::find(names.begin(), names.end(), rows->item(i)->text()) != names.end());
            dialog->Controls().Get<QPushButton>(IDC_OK)->click();
        });
    };
    choose({"Ross, Ben"});
    add->click();
    // The dialog takes Ben a second time, but the list keeps him once: two rows, not three, with
    // Ben still first because he was added first.
    choose({"Ross, Ben", "Quill, Ada"});
    add->click();  // Ben is on the list already
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Ross, Ben"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Quill, Ada"));
    Shot(editor, "notify");
    Click(form, IDC_EDITOR_ADD);
    QApplication::processEvents();
    doc->GetDefectTable()->ReloadRecord(defect);
    // The record is loaded again before this check, so the ids and their order are what the editor
    // stored.
    EXPECT_EQ(defect->GetNotifyList(), (std::vector<uint32_t>{ben, ada}));

    // Read-only, nothing to add to.
    CDefectFrame* viewer = Open(kEditorModeViewRecord, defect);
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->Form().Controls().Get<QPushButton>(IDC_DEFECT_NOTIFY_ADD)->isEnabled());
    Click(viewer->Form(), IDC_EDITOR_ADD);
}

TEST_F(DefectWorkflow, ReplyToSubmitterQuotesTheDescriptionToEveryReporter)
{
    CDefect* defect = AddDefect("Printing fails");
    auto second = std::make_unique<CReportedBy>();
    second->SetReporterId(ben);
    defect->AddReportedBy(std::move(second));
    auto gone = std::make_unique<CReportedBy>();
    // No person has this id, so there is nobody to write to. The recipients below are just Ada and
    // Ben, and the reply goes out in spite of the missing third.
    gone->SetReporterId(999);
    defect->AddReportedBy(std::move(gone));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), 0u);
    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(frame->Router().Update(ID_REPLY_TO_SUBMITTER).IsEnabled()) << "no mail transport on";
    // Enabling the transport in the preferences is enough for the command to become available,
    // without opening the editor again.
    app->Prefs().m_mail.m_enableSMTP = 1;
    ASSERT_TRUE(frame->Router().Update(ID_REPLY_TO_SUBMITTER).IsEnabled());
    EXPECT_TRUE(frame->Commands().Execute(ID_REPLY_TO_SUBMITTER));
    // Put back before the checks on the mail, so that a failing one does not leave the preference
    // on.
    app->Prefs().m_mail.m_enableSMTP = 0;
    ASSERT_EQ(mail.sent, 1);
    EXPECT_EQ(mail.recipients, (std::vector<uint32_t>{ada, ben}));
    EXPECT_EQ(mail.subject, "Re: Printing fails");
    // Only the first report has a description. A mark is put at its start and after each carriage
    // return, so two lines get two marks.
    EXPECT_EQ(mail.body, ">It crashes.\r>Every time.");
}

}  // namespace

namespace {

std::string Slurp(const std::string& path)
{
    // Binary mode keeps carriage returns as they are. A file that cannot be opened gives an empty
    // string, so a missing file fails a comparison of contents instead of throwing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that ends with the statement, so the file is written and closed on
    // return. A file of that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// An attachment "stored in the folder" under any name, as a project file
// written elsewhere may hold it.
std::unique_ptr<CAttachment> FolderAttachmentNamed(const std::string& name, const std::string& stored)
{
    // An attachment with an ordinary stored name is written to memory, the name is exchanged in
    // the bytes, and the result is read back. The odd name thus arrives by Read, as from a project
    // file, without passing through SetStoredInFolder.
    CAttachment a;
    a.SetFileName(name);
    a.SetSize(4);
    EXPECT_TRUE(a.SetStoredInFolder("00000001.dat"));
    CMemFile image;
    a.Write(image);
    std::vector<uint8_t> bytes = image.Bytes();
    // A string is written as one length byte and then its characters. "00000001.dat" has 8 + 4 =
    // 12 of them. Searching with the length byte included makes sure the whole field is exchanged.
    const std::string good = std::string(1, char(12)) + "00000001.dat";
    // The new length has to go in with the new name, or everything read after it would be shifted.
    // One byte is enough here: the longest name the tests use has 20 characters.
    const std::string bad = std::string(1, char(stored.size())) + stored;
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(good);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, good.size(), bad);
    CMemFile patched(text.data(), text.size());
    auto read = std::make_unique<CAttachment>();
    read->Read(patched);
    return read;
}

class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // Qt calls the handler by the name of this method, given as text, so it must be a slot known
    // to the meta-object system and keep its name.
    void Open(const QUrl& url) { urls.push_back(url); }

public:
    std::vector<QUrl> urls;
};

class Attachments : public DefectWorkflow {
protected:
    void UseFolder(const std::string& name)
    {
        // Attachments go either into the project file or into a folder of separate files. This
        // chooses the folder, named relative to the project and created in the test's own
        // directory.
        doc->SetAttachmentsInProjectFile(false);
        doc->SetAttachmentFolderName(name);
        std::filesystem::create_directories(dir.File(name));
    }
    // The defect is added on the first call and found again on later ones, so a test can save,
    // call this again and see what was stored. The returned form lives only as long as its editor
    // window.
    CDefectEditor& OpenOnDefect()
    {
        CDefect* defect = Find("With files");
        if (!defect)
            defect = AddDefect("With files");
        CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
        EXPECT_NE(editor, nullptr);
        editor->Form().ReportTabs()->SelectTab(3);
        return editor->Form();
    }
    // OK also closes the editor, so the form passed in must not be used afterwards. Tests open the
    // defect again to look at the result.
    void Save(CDefectEditor& form)
    {
        Click(form, IDC_EDITOR_ADD);
        QApplication::processEvents();
    }
};

TEST(AttachmentTable, SizeTexts)
{
    // Below 100000 the size is given in bytes, below 10000000 in units of 1024, and from there in
    // units of 1048576, each rounded down: 100000 / 1024 is 97.6 and gives 97K, 10000000 / 1048576
    // is 9.5 and gives 9MB.
    EXPECT_EQ(AttachmentSizeText(99999), "99999");
    EXPECT_EQ(AttachmentSizeText(100000), "97K");
    EXPECT_EQ(AttachmentSizeText(9999999), "9765K");
    EXPECT_EQ(AttachmentSizeText(10000000), "9MB");
    // The cast comes before the shift because the value, 20 times 1024 megabytes, does not fit in
    // 32 bits.
    EXPECT_EQ(AttachmentSizeText(uint64_t(5) << 32), "20480MB");
}

TEST_F(Attachments, FolderModeWritesConsecutiveFilesAndNeverOverwritesOne)
{
    UseFolder("files");
    Spit(dir.File("files/00000001.dat"), "keep");  // from a restored backup
    Spit(dir.File("notes.txt"), "one\rtwo\rthree");
    Spit(dir.File("data.bin"), std::string(100000, 'x'));
    CDefectEditor& form = OpenOnDefect();
    files.Answer(dir.File("notes.txt"));
    Click(form, IDC_REPORT_ATTACH);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].request.title, "Attach File");
    EXPECT_FALSE(files.asked[0].save);
    // The second file is added directly, without the file dialog, so a single request was recorded
    // for the two attachments.
    form.AddAttachmentFromFile(dir.File("data.bin"));
    CFileAttachmentTable* list = form.Attachments();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(4), QStringLiteral("97K"));
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_FALSE(Enabled(form, IDC_REPORT_VIEW_ATTACHMENT)) << "no viewer for its kind";
    list->setCurrentItem(list->topLevelItem(0));
    // Not stored yet, and there to extract, open and view all the same:
    // from the file it comes from.
    EXPECT_TRUE(Enabled(form, IDC_REPORT_EXTRACT));
    EXPECT_TRUE(Enabled(form, IDC_REPORT_OPEN_ATTACHMENT));
    EXPECT_TRUE(Enabled(form, IDC_REPORT_REMOVE_ATTACHMENT));
    EXPECT_TRUE(Enabled(form, IDC_REPORT_VIEW_ATTACHMENT));
    EXPECT_TRUE(frame->Router().Update(ID_EDIT_ITEM).IsEnabled()) << "Extract Attachment";
    files.Answer(dir.File("early.txt"));
    Click(form, IDC_REPORT_EXTRACT);
    EXPECT_EQ(Slurp(dir.File("early.txt")), "one\rtwo\rthree");
    ASSERT_TRUE(frame->Router().Update(ID_VIEW_ITEM).IsEnabled());
    EXPECT_EQ(frame->Router().Update(ID_VIEW_ITEM).GetText().value_or(""), "View Attachment\tAlt+Enter");
    Click(form, IDC_REPORT_VIEW_ATTACHMENT);
    auto texts = frame->findChildren<CTextViewFrame*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->windowTitle(), QStringLiteral("View Text - notes.txt"));
    // Two carriage returns separate three lines. Had they been taken as plain characters, there
    // would be one block.
    EXPECT_EQ(texts[0]->TextView().TextBox()->document()->blockCount(), 3) << "CR line ends shown as lines";
    texts[0]->DestroyFrame();
    Shot(form.GetOwnerFrame(), "attachments");

    // The two got the next free numbers; the old file is untouched.
    form.GetOwnerFrame()->setFocus();
    Save(form);
    // Number 1 is taken by a file that no attachment of the project knows about. The numbering
    // must go by what is in the folder, and so the new files get 2 and 3.
    EXPECT_EQ(Slurp(dir.File("files/00000001.dat")), "keep");
    EXPECT_EQ(Slurp(dir.File("files/00000002.dat")), "one\rtwo\rthree");
    EXPECT_EQ(Slurp(dir.File("files/00000003.dat")).size(), 100000u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("files")), {}), 3);

    // Stored: extracted to a file of the user's choice, without the execute bit.
    CDefectEditor& again = OpenOnDefect();
    again.Attachments()->setCurrentItem(again.Attachments()->topLevelItem(0));
    EXPECT_TRUE(Enabled(again, IDC_REPORT_EXTRACT));
    files.Answer(dir.File("out.txt"));
    Click(again, IDC_REPORT_EXTRACT);
    ASSERT_FALSE(files.asked.empty());
    EXPECT_EQ(files.asked.back().request.title, "Save extracted file as:");
    EXPECT_EQ(files.asked.back().request.proposedName, "notes.txt");
    EXPECT_EQ(Slurp(dir.File("out.txt")), "one\rtwo\rthree");
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out.txt").c_str(), &st), 0);
    // The mask covers the execute bits of owner, group and others, so none of the three may be
    // set.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_TRUE(ui.statusBoxTexts.end() !=
                std::find(ui.statusBoxTexts.begin(), ui.statusBoxTexts.end(), "Saving file..."));

    // Open: extracted, then handed to the desktop as a file URL.
    UrlRecorder desktop;
    // While the handler is set, file addresses go to the recorder and no program is started. It is
    // removed right after the click, before the recorder goes out of scope.
    QDesktopServices::setUrlHandler("file", &desktop, "Open");
    files.Answer(dir.File("opened.txt"));
    Click(again, IDC_REPORT_OPEN_ATTACHMENT);
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(files.asked.back().request.title, "Save and open extracted file as:");
    ASSERT_EQ(desktop.urls.size(), 1u);
    EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(QString::fromStdString(dir.File("opened.txt"))));
    EXPECT_EQ(Slurp(dir.File("opened.txt")), "one\rtwo\rthree");
}

TEST_F(Attachments, RemovedDataStaysOnCancelAndGoesWithTheSave)
{
    UseFolder("files");
    Spit(dir.File("a.txt"), "alpha");
    {
        // The block keeps the form reference from being used after Save has closed its editor.
        CDefectEditor& form = OpenOnDefect();
        form.AddAttachmentFromFile(dir.File("a.txt"));
        Save(form);
    }
    // The folder was empty, so the first attachment got number 1.
    const std::string stored = dir.File("files/00000001.dat");
    ASSERT_EQ(Slurp(stored), "alpha");

    // Remove asks first; then Cancel: the data stays.
    {
        CDefectEditor& form = OpenOnDefect();
        form.Attachments()->setCurrentItem(form.Attachments()->topLevelItem(0));
        ui.Clear();
        ui.Answer(IDNO);
        Click(form, IDC_REPORT_REMOVE_ATTACHMENT);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Do you want to remove the attachment \"a.txt\" from this report?"});
        EXPECT_EQ(form.Attachments()->topLevelItemCount(), 1) << "kept on No";
        ui.Answer(IDYES);
        Click(form, IDC_REPORT_REMOVE_ATTACHMENT);
        EXPECT_EQ(ui.shown.size(), 2u) << "once for each Remove";
        EXPECT_EQ(form.Attachments()->topLevelItemCount(), 0);
        EXPECT_FALSE(Enabled(form, IDC_REPORT_EXTRACT));
        ui.Answer(IDNO);
        Click(form, IDC_EDITOR_CLOSE);
        QApplication::processEvents();
    }
    // Removing only takes the attachment off the editor's list. The file must outlive it, because
    // the record still refers to it until a save.
    EXPECT_TRUE(std::filesystem::exists(stored));
    ASSERT_EQ(Find("With files")->GetReportedBy(1)->GetAttachmentCount(), 1u);

    // Remove, then a save: now it goes.
    CDefectEditor& form = OpenOnDefect();
    form.Attachments()->setCurrentItem(form.Attachments()->topLevelItem(0));
    ui.Clear();
    ui.Answer(IDYES);
    Click(form, IDC_REPORT_REMOVE_ATTACHMENT);
    Save(form);
    // With the save the record no longer refers to the file, and only then is it deleted.
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(Find("With files")->GetReportedBy(1)->GetAttachmentCount(), 0u);
}

TEST_F(Attachments, StoredNamesAndFoldersFromTheFileNeverLeaveTheAttachmentsFolder)
{
    struct Case {
        const char* folder;
        const char* stored;
    };
    // The cases climb out by the stored name, give an absolute path, climb out after an ordinary
    // name, and climb out by the folder name itself.
    const Case cases[] = {
        {"files", "../x"},
        {"files", "/etc/passwd"},
        {"files", "00000001.dat/../../x"},
        {"../../tmp", "00000001.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.stored);
        std::filesystem::create_directories(dir.File("files"));
        doc->SetAttachmentsInProjectFile(false);
        doc->SetAttachmentFolderName(c.folder);
        // "files/../x" comes down to this very file, so its text shows whether anything outside
        // the attachments folder was read, replaced or deleted.
        Spit(dir.File("x"), "sentinel");
        CDefect* defect = AddDefect(std::string("Hostile ") + c.stored + c.folder);
        defect->GetReportedBy(1)->AddAttachment(FolderAttachmentNamed("x.txt", c.stored));
        CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
        ASSERT_NE(editor, nullptr);
        CDefectEditor& form = editor->Form();
        form.ReportTabs()->SelectTab(3);
        form.Attachments()->setCurrentItem(form.Attachments()->topLevelItem(0));
        ui.Clear();
        files.Answer(dir.File("extracted.txt"));
        // The destination is answered above, yet nothing may be written there: a stored name that
        // leads outside is refused before any copying.
        EXPECT_FALSE(form.ExtractAttachment(nullptr, nullptr));
        EXPECT_FALSE(std::filesystem::exists(dir.File("extracted.txt")));
        form.ViewAttachment();
        EXPECT_EQ(frame->findChildren<CTextViewFrame*>().size(), 0);
        EXPECT_EQ(ui.shown.size(), 2u) << "both reported";
        // Saving after a removal deletes the stored file, so it is the step in which a name
        // leading outside would do the most harm. The attachment goes from the list, and the file
        // outside stays as it was.
        ui.Answer(IDYES);
        Click(form, IDC_REPORT_REMOVE_ATTACHMENT);
        EXPECT_EQ(form.Attachments()->topLevelItemCount(), 0);
        Save(form);
        EXPECT_EQ(Slurp(dir.File("x")), "sentinel");
    }
}

TEST_F(Attachments, ProjectFileModeViewsBitmapsAndReportsAnUnreadableRecord)
{
    // No folder is set up in this test, so the attachment goes into the project file, as the
    // assertion on the stored attachment confirms.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("shot.bmp")), "BMP"));
    {
        CDefectEditor& form = OpenOnDefect();
        form.AddAttachmentFromFile(dir.File("shot.bmp"));
        Save(form);
    }
    CAttachment* attachment = Find("With files")->GetReportedBy(1)->GetAttachment(1);
    ASSERT_TRUE(attachment->IsInProjectFile());
    CDefectEditor& form = OpenOnDefect();
    form.Attachments()->setCurrentItem(form.Attachments()->topLevelItem(0));
    form.ViewAttachment();
    auto viewers = frame->findChildren<CBitmapViewFrame*>();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(viewers[0]->windowTitle(), QStringLiteral("View Bitmap - shot.bmp"));
    EXPECT_EQ(viewers[0]->Pane().BitmapWnd()->Bitmap().size(), QSize(40, 30));

    // The record gone from the file: reported, nothing opened or written.
    ASSERT_EQ(doc->GetEngine()->DeleteRecord(kKindAttachment, attachment->GetStorageRef()), 0u);
    ui.Clear();
    form.ViewAttachment();
    // The one viewer is the one opened before the record was deleted. A second would mean that a
    // window was opened on nothing.
    EXPECT_EQ(frame->findChildren<CBitmapViewFrame*>().size(), 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("could not be read from the project file"), std::string::npos);
    files.Answer(dir.File("copy.bmp"));
    // The destination is ready, but reading fails first, so the call returns false and leaves no
    // empty file behind.
    EXPECT_FALSE(form.ExtractAttachment(nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.File("copy.bmp")));
}

}  // namespace

#include "DefectWorkflowTest.moc"
