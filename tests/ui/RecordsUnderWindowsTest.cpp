// Every kind of window that holds a record, under each road that frees or
// deletes one, then the user's next action in that window, on a shared
// project behind the main frame. Another user's deletes come from a second
// instance on the same file, through its own list window, and reach this
// one through the timer's refresh. Under the sanitizers a window that kept
// a freed record fails here.
#include "tests/ui/NewProjectWindows.h"

#include "app/DBDoc.h"
#include "app/DefectEditorModel.h"
#include "app/DefectMerge.h"
#include "app/DefectWorkflow.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "app/MembershipUpdates.h"
#include "app/ShellServices.h"
#include "app/WriteGate.h"
#include "exchange/DelimitedExport.h"
#include "mail/MailImport.h"
#include "platform/FileDialogs.h"
#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "reports/DetailReport.h"
#include "reports/Report.h"
#include "reports/DistributionReport.h"
#include "reports/ReportService.h"
#include "reports/TrendReport.h"
#include "resources/DialogIds.h"
#include "store/DBEngine.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/FixtureAct.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/ServiceGuard.h"
#include "tests/ui/ListSelection.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/editors/BitmapViewer.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/EditorFrame.h"
#include "ui/editors/ListSetupDialog.h"
#include "ui/filters/FilterEditor.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/TabCtrl.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/EventListControl.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/PersonListFrame.h"
#include "ui/lists/PlainListFrame.h"
#include "ui/lists/RecordListView.h"
#include "ui/reports/PrintOptionsDlg.h"
#include "ui/reports/PrintPreviewFrame.h"
#include "ui/reports/ReleaseNotesDlg.h"
#include "ui/reports/QtReportWindows.h"
#include "ui/reports/TextViewFrame.h"
#include "ui/shell/DocumentCommandService.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <utility>

namespace {

// The tests compare this with the recorded box texts word for word, so a changed wording in the
// application turns the expected count of 1 in the refused-delete test into 0.
constexpr const char* kBusyQuestion =
    "The database is currently busy. Click Retry to continue waiting, Cancel to abort.";

// Runs a hook when the next box comes up, as what another user does while
// it is up.
struct CHookedBoxes : CRecordingUserInterface {
    // The hook is moved out of whileUp before it runs, so a box raised by the hook itself finds
    // whileUp empty and cannot start it again. It runs before the base class gives the scripted
    // answer: by the time the caller learns what the user chose, the other user's change is
    // already in the file.
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer = 0) override
    {
        if (std::function<void()> run = std::exchange(whileUp, nullptr))
            run();
        return CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
    }
    // Good for a single box. An empty function means no hook, and a test that wants a change under
    // a second box has to set it again.
    std::function<void()> whileUp;
};

// While the other instance opens, deletes or closes, this instance's
// editors and shell are none of its business.
class CApart {
public:
    // Installs two plain service objects for the length of a scope. Whatever the second document
    // does with child frames or the shell in that scope goes to them instead of to the
    // application, whose windows belong to the document under test.
    CApart()
    {
        SetChildFrameService(&m_frames);
        SetShellService(&m_shell);
    }
    // Puts the application object back, not whatever was installed before. An inner CApart would
    // therefore end the effect of an outer one early, so keep the scopes from nesting. The two
    // members are destroyed after this body, when the services no longer point at them.
    ~CApart()
    {
        SetChildFrameService(COrvantileApp::Get());
        SetShellService(COrvantileApp::Get());
    }

private:
    IChildFrameService m_frames;
    IShellService m_shell;
};

// Every event dialog answers OK naming person; whileOpen runs first, as
// what happens while the user is still in the dialog.
class CPickingEvents : public IEventDialogService {
public:
    // Overwrites the event's person with the id in person, whatever kind of event it is, and
    // reports OK. Because whileOpen has run by then, a row can delete Dora first and still have
    // the dialog answer with her id, which is how an event naming a deleted person comes about.
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        if (std::function<void()> run = std::exchange(whileOpen, nullptr))
            run();
        event.m_person = person;
        return kEventDialogOK;
    }
    // An id and not a pointer, so it stays usable after the person's record has been freed. Rows
    // whose event names nobody leave it 0.
    uint32_t person = 0;
    std::function<void()> whileOpen;
};

// The Export dialog as a note of the defects it was given to export (a
// workbook's tasks by their defects).
class CRecordingExchange : public IExchangeService {
public:
    bool CanExport() override { return true; }
    // Takes records when given, otherwise shown, otherwise an empty list, so a call with two null
    // lists still counts as an export. A workbook task made from a defect is replaced by that
    // defect. Records that are neither, such as test configurations or plain to-dos, leave no
    // name, and for those exports is the one sign that something was handed over.
    void Export(CDBDoc&, const std::vector<CDBRecord*>* records, uint32_t,
                const std::vector<CDBRecord*>* shown) override
    {
        ++exports;
        for (CDBRecord* r : records ? *records : shown ? *shown : std::vector<CDBRecord*>()) {
            if (auto* task = dynamic_cast<CTaskRecord*>(r); task && task->IsDefectEntry())
                r = task->GetDefect();
            if (auto* defect = dynamic_cast<CDefect*>(r))
                exported.push_back(defect->GetSummary());
        }
    }
    int exports = 0;
    // Names pile up over several exports. A test that looks at one export clears the list just
    // before it.
    std::vector<std::string> exported;
};

// Fixture with one project of known records, the window services that show them, a second document
// on the same file and helpers for the roads a delete can take. The helpers that act as the other
// user must leave doc the current document, because the windows and commands under test work on
// it. What the other document stores is not seen here until a tick, a command or CatchUpNow looks
// at the file, and the tests use that gap on purpose.
class RecordsUnderWindows : public NewProjectWindowTest {
public:
    // The rows of the table reach the fixture's parts.
    using NewProjectWindowTest::app;
    using NewProjectWindowTest::dir;
    using NewProjectWindowTest::doc;
    using NewProjectWindowTest::frame;
    using NewProjectWindowTest::ui;

    // The services go in before the project opens, so that the windows opened with it already use
    // them. Then the records are made in a fixed order, which the titles and notices in the rows
    // depend on.
    void SetUp() override
    {
        InstallFilterEditor();
        InstallServices();
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &commands);
        guards.Install(SetReportService, &reports);
        guards.Install(SetReportWindowService, &previews);
        guards.Install(SetPrintService, &printer);
        guards.Install(SetEventDialogService, &events);
        // shared is read here, so a derived fixture has to set it in its constructor; changing it
        // in a test body comes too late. A shared project is made with access mode 1, a
        // single-user one with 0.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("shared.ovr", 1300, 900, [this](CNewProjectWindows& w) {
            w.newAccessMode = shared ? 1 : 0;
            w.SetQuerySaveHandler(QuerySaveEditorForms);
        }));
        me = doc->GetCurrentUser();
        // A single-user project has no logged-in user: me stays null there, and helpers such as
        // JoinTesters that use me need a shared project.
        ASSERT_EQ(me != nullptr, shared);
        bob = AddPerson("Bob", "bob");
        dora = AddPerson("Dora", "dora");
        carla = AddPerson("Carla", nullptr, true);
        // The counter in AddDefect numbers them in this order: a is #1, b is #2, c is #3, all
        // reported by Carla. Texts such as "Defect #2 was deleted" and the three rows of Carla's
        // History rest on it, so a defect added before these would break many rows.
        for (const char* s : {"a", "b", "c"})
            AddDefect(s, carla->GetId());
        if (me)
            Assign(Defect("a"), me->GetId());
        for (const char* name : {"Lab A", "Lab B", "Lab C"})
            AddConfig(name);
        testers = AddGroup("Testers");
        filter = AddFilter("Open ones");
        report = AddReport("Weekly");
        CFixtureAct fixture(*doc);
        // Made after the defects, which took the first type of the list, so no record uses these
        // two values and the Set Up dialog can delete them without a record standing in the way.
        // An id of 0 would mean the value was not added.
        obsolete = doc->AddListValue(kKindType, "Obsolete");
        someday = doc->AddListValue(kKindPriority, "Someday");
        ASSERT_TRUE(obsolete && someday);
    }
    void TearDown() override
    {
        // Answers left over from a test that stopped early would go to the wrong questions. They
        // are dropped, and eight times No is queued for the questions that closing windows with
        // unsaved changes may raise.
        ui.script.clear();
        for (int i = 0; i < 8; ++i)
            ui.Answer(IDNO);
        // The second document closes first and apart from the application's windows. Afterwards
        // doc is made current again, since closing the main project works on the current document.
        if (other) {
            CApart apart;
            other->CloseProject();
            other.reset();
            CDBDocBase::SetCurrent(doc);
        }
        // app is null when the project could not be opened in SetUp, and then there is nothing to
        // close.
        if (app)
            CloseNewProject();
    }

    // ---- the project's records
    CUser* AddPerson(const char* first, const char* login, bool customer = false)
    {
        // The act lasts until the helper returns and so covers both the table write and the notice
        // to the windows. The other Add helpers and Assign hold one in the same way.
        CFixtureAct fixture(*doc);
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName("Tester");
        // Without a login the person gets no password either, as for Carla, who is a customer.
        // With one, the password is empty, which is what lets OpenOther log in as bob and LogInAs
        // as dora with an empty string.
        if (login) {
            person->SetLogin(login);
            EXPECT_TRUE(person->SetPassword(""));
        }
        person->SetCustomerFlag(customer ? 1 : 0);
        // The record goes into the table before the windows are told of it, so a list that
        // refreshes on the notice finds it there.
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        doc->NotifyUserAdded(person);
        return person;
    }
    CDefect* AddDefect(const char* summary, uint32_t reporter)
    {
        CFixtureAct fixture(*doc);
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        // The number comes from the fixture's own counter and not from the project's numbering.
        // After the three of SetUp the next defect is #4, then #5, and tests that compare titles
        // count on that.
        defect->SetNumber(++numbers);
        // Records in a table are counted from 1, so this is the first type. A new project must
        // already have one, because the result is used without a check.
        defect->SetTypeId(doc->GetListFieldTable(kKindType)->RecordAt(1)->GetId());
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(reporter);
        defect->AddReportedBy(std::move(entry));
        // Has to come after AddReportedBy: it copies from the first report entry, and until then
        // there is none.
        defect->CopyFromFirstReport();
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        doc->NotifyDefectAdded(defect);
        return defect;
    }
    // An assignment is stored as one more event of the defect, so the defect's event count grows
    // by one. In SetUp this is why a has an event that b and c lack.
    void Assign(CDefect* defect, uint32_t person)
    {
        CFixtureAct fixture(*doc);
        defect->AddEvent(std::make_unique<CAssignEvent>(person, 3000000000u, nullptr));
        EXPECT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
        doc->NotifyDefectChanged(defect, true);
    }
    void AddConfig(const char* name)
    {
        CFixtureAct fixture(*doc);
        // The record is handed to the table, and nothing here deletes it afterwards. The filters
        // and reports below are made in the same way.
        auto* config = new CSystemConfig(doc);
        config->SetName(name);
        EXPECT_EQ(doc->GetConfigTable()->AddRecord(config), dbOK);
        doc->NotifyConfigAdded(config);
    }
    CUserGroup* AddGroup(const char* name)
    {
        CFixtureAct fixture(*doc);
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName(name);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        doc->NotifyUserGroupAdded(group);
        return group;
    }
    CFilter* AddFilter(const char* name)
    {
        CFixtureAct fixture(*doc);
        auto* f = new CFilter(doc);
        f->SetName(name);
        f->SetShareMode(1);
        EXPECT_EQ(doc->GetFilterTable()->AddRecord(f), dbOK);
        doc->NotifyFilterAdded(f);
        return f;
    }
    // Makes a detail report unless the caller names another report class. The permission test asks
    // for a distribution and a trend report as well, to press the list's buttons on each kind.
    template <class Report = CDetailReport>
    Report* AddReport(const char* name)
    {
        CFixtureAct fixture(*doc);
        auto* r = new Report(doc);
        r->SetName(name);
        r->SetSharing(1);
        EXPECT_EQ(doc->GetReportTable()->AddRecord(r), dbOK);
        doc->NotifyReportAdded(r);
        return r;
    }
    // Walks the table from 1 to its count and returns the first record with that summary, or null.
    // A record that is marked deleted but still loaded is found too, so a non-null result does not
    // prove the defect is alive; Gone makes that distinction.
    CDefect* Defect(const std::string& summary) const
    {
        for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)); d->GetSummary() == summary)
                return d;
        return nullptr;
    }
    // Freed, or (loaded again by the same look at the file) marked deleted.
    bool Gone(const std::string& summary) const
    {
        const CDefect* d = Defect(summary);
        return !d || d->IsDeleted();
    }
    CDBRecord* Named(uint32_t kind, const std::string& name) const { return doc->FindRecordByName(kind, name); }

    // ---- windows
    CRecordListFrame* List(CDBDoc& d, uint32_t listKind)
    {
        // A window of another type, or none, marks the test as failed but still returns null.
        // Callers that go on after a failure have to check the pointer before they use it.
        auto* list = dynamic_cast<CRecordListFrame*>(d.ShowListWindow(listKind));
        EXPECT_NE(list, nullptr) << listKind;
        return list;
    }
    // OpenForms keeps the forms in the order they were opened, so the last one is the newest; null
    // when none is open. Tests compare the result before and after an action to tell whether an
    // editor came up.
    static CRecordForm* NewestForm()
    {
        const auto& forms = CRecordForm::OpenForms();
        return forms.empty() ? nullptr : forms.back();
    }
    // View or Edit on the row: the editor browses the whole list from it.
    CRecordForm* OpenFromList(uint32_t listKind, CDBRecord* record, uint16_t mode)
    {
        CRecordListFrame* list = List(*doc, listKind);
        SelectRows(*list, {record});
        // Remembered because a refused opening leaves the form that was newest before still the
        // newest. Without the comparison the caller would get that older window and test the wrong
        // one.
        const CRecordForm* before = NewestForm();
        // The list's own handlers are called, so the row selection decides what opens, and the
        // editor gets the whole list to browse and not just this record.
        mode == kEditorModeEditRecord ? list->OnEdit() : list->OnView();
        CRecordForm* form = NewestForm();
        EXPECT_NE(form, before) << "no editor opened";
        return form != before ? form : nullptr;
    }
    // The text of the newest preview, which it closes; none when no
    // preview is open.
    std::optional<std::string> TakePreviewText()
    {
        // Previews are children of the main frame, and the last one found counts as the newest. An
        // empty optional means no window was open, which a caller can tell apart from a preview
        // without text.
        const auto shown = frame->findChildren<CPrintPreviewFrame*>();
        if (shown.isEmpty())
            return std::nullopt;
        CMemFile text;
        shown.back()->GetPageWnd()->WriteText(text);
        // Closing alone is not enough: the frame is destroyed by a later event. Settle lets that
        // happen, so the next search for previews does not find this one again.
        shown.back()->CloseFrame();
        Settle();
        return std::string(text.Bytes().begin(), text.Bytes().end());
    }
    CRecordForm* Create(uint32_t command)
    {
        // Checks that the command ran, not that it opened a window. The form returned is simply
        // the newest one, so a caller that already has editors open should compare.
        EXPECT_TRUE(frame->Commands().Execute(command)) << command;
        return NewestForm();
    }
    // Three steps are needed. The first pass runs what the action posted; objects given to
    // deleteLater are not destroyed by a plain processEvents called from the test body, so their
    // delete events are sent by hand; the last pass runs what those deletions posted. Checks that
    // a QPointer has become null depend on the middle step.
    static void Settle()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Gives an empty string for a null form or one without a frame. The form itself must still
    // exist, so after an action that may close the window check the QPointer to its frame first.
    static std::string Title(CRecordForm* form)
    {
        return form && form->GetOwnerFrame() ? form->GetOwnerFrame()->GetTitle() : std::string();
    }
    // The print preview of a list window's records, as File/Print opens it.
    CPrintPreviewFrame* Preview(uint32_t listKind)
    {
        CRecordListFrame* list = List(*doc, listKind);
        list->BringForward();
        // Has to be queued before the command runs: the options dialog is modal, and Execute does
        // not return until it is answered. The timer fires inside the dialog's own event loop and
        // presses Preview there. Without it the test would hang.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<CPrintOptionsDlg*>(QApplication::activeModalWidget()))
                dialog->Controls().Get<QPushButton>(kPrintOptionsPreview)->click();
        });
        EXPECT_TRUE(frame->Commands().Execute(ID_FILE_PRINT));
        const auto shown = frame->findChildren<CPrintPreviewFrame*>();
        EXPECT_FALSE(shown.isEmpty());
        return shown.isEmpty() ? nullptr : shown.back();
    }

    // ---- the roads
    void OpenOther()
    {
        // Keeps the second document's opening away from this instance's windows. Afterwards doc is
        // made current again, which the windows under test rely on.
        CApart apart;
        other = std::make_unique<CDBDoc>();
        // Bob has an empty password from AddPerson. He is in no group of the tests, so what is
        // later denied to Testers does not bind him.
        ASSERT_TRUE(other->OpenProject(doc->GetProjectPath(), "bob", ""));
        CDBDocBase::SetCurrent(doc);
    }
    // Bob deletes the record through his list window; this instance's
    // next timer check reads his message.
    // The other instance deletes the record by its table, no list or
    // question between, and tells its windows; called apart.
    void OtherRemoves(uint32_t kind, uint32_t id)
    {
        // The record is looked up by id in the other document, because each document has its own
        // object for the same record. The caller must hold a CApart and make doc current again
        // itself; OtherDeletes does both on its own.
        CDBRecord* record = other->FindRecord(kind, id);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(other->GetTable(kind)->DeleteRecord(record, true), dbOK);
        // Table writes alone leave the other instances uninformed. The posted message is what
        // their next look at the file reads.
        other->PostRecordMessage(kMsgRecordRemoved, kind, id);
    }
    // The list's Delete of the record, the change while its box is up.
    void DeleteOnList(CHookedBoxes& h, uint32_t listKind, CDBRecord* record, const std::function<void()>& change)
    {
        CRecordListFrame* list = List(*doc, listKind);
        ASSERT_NE(list, nullptr);
        SelectRows(*list, {record});
        // h has to be the installed user interface already, otherwise the change and the OK wait
        // in an object nobody asks. The change runs in the first box OnDelete raises, and that box
        // then answers OK.
        h.whileUp = change;
        h.Answer(IDOK);
        list->OnDelete();
    }
    // Takes the full road of the other user: his list window, his question, his message in the
    // file. Nothing here has heard of it on return, because the caller decides when to Tick. Read
    // the id from the record before that tick, since the refresh may free the record.
    void OtherDeletes(uint32_t listKind, uint32_t kind, uint32_t id)
    {
        ASSERT_NE(other, nullptr);
        {
            CApart apart;
            CRecordListFrame* theirs = List(*other, listKind);
            CDBRecord* record = other->FindRecord(kind, id);
            ASSERT_TRUE(theirs && record);
            SelectRows(*theirs, {record});
            // The OK is queued in the fixture's own recorder. A test that has installed another
            // one has to queue an OK there as well, or the other user's question gets no answer.
            ui.Answer(IDOK);
            theirs->OnDelete();
            // A deleted record stays readable in the document that deleted it and is only marked.
            // It is freed later, by compaction or by a reload.
            ASSERT_TRUE(record->IsDeleted()) << "Bob's delete";
        }
        CDBDocBase::SetCurrent(doc);
        // A due time of 0 has passed whatever the manual clock says, so the very next tick looks
        // at the file and does not wait for the regular interval.
        doc->m_nextRefresh = 0;
    }
    // Moves the manual clock and runs one timer step, so Tick(11) is a single check 11000 ms later
    // and not eleven checks. The cast comes before the multiplication and keeps the product in 64
    // bits.
    void Tick(int seconds = 1)
    {
        clock.Advance(uint64_t(seconds) * 1000);
        app->OnTimerTick();
        // A failure inside the timer's work does not reach the test by itself. It is asked for
        // here, and the status texts are printed to show what went wrong.
        EXPECT_EQ(doc->GetLastTimerFailure(), 0u) << ::testing::PrintToString(ui.statusTexts);
        Settle();
    }
    // Goes through the list window as a user would, so the list's own checks apply. When the
    // record is open in an editor here the delete is skipped and the record is still there
    // afterwards, which several rows expect.
    void DeleteHere(uint32_t listKind, CDBRecord* record)
    {
        CRecordListFrame* list = List(*doc, listKind);
        SelectRows(*list, {record});
        ui.Answer(IDOK);
        list->OnDelete();
        Settle();
    }
    // Deleting here only marks a record; compaction is what frees it. Rows call this after
    // DeleteHere to make a pointer that a window wrongly kept point at freed memory. It needs the
    // project to itself, so such rows run without the other instance.
    void Compact()
    {
        ASSERT_TRUE(doc->OnCommand(ID_COMPACT_PROJECT));
        Settle();
    }
    void SetUpDelete(uint32_t command, const std::string& name)
    {
        // The dialog is driven without being shown. Its specification is found by the menu command
        // that would open it, and the result is used unchecked, so pass a command that belongs to
        // a list field.
        CListSetupDlg dialog(*doc, *FindListFieldSpec(command));
        ASSERT_TRUE(dialog.OnInitDialog());
        auto* values = qobject_cast<QListWidget*>(dialog.GetDlgItem(IDC_LIST_VALUES));
        ASSERT_NE(values, nullptr);
        const auto found = values->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // The widget counts its rows from 0 and SelectRow from 1: a value in widget row 3 is row 4
        // of the dialog.
        dialog.SelectRow(values->row(found[0]) + 1);
        ui.Answer(IDOK);
        dialog.Click(IDC_LIST_DELETE);
        ASSERT_EQ(values->findItems(QString::fromStdString(name), Qt::MatchExactly).size(), 0) << "deleted";
        Settle();
    }
    void LogInAs(const char* login)
    {
        // Login name and password, in the order the dialog gives them back. The password is empty,
        // as AddPerson set it.
        dialogs.logins = {login, ""};
        ASSERT_TRUE(doc->OnCommand(ID_LOGIN_USER));
        Settle();
    }
    void Close()
    {
        ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE));
        Settle();
    }
    // Me in Testers, which sees every defect through its filter; "mine"
    // is the one I reported, and a is assigned to me (the workbook).
    void JoinTesters()
    {
        // Needs a shared project, as me is null otherwise. The steps write the membership first,
        // add the fourth defect, then work out the rights anew, and open the other instance last
        // so that it loads the finished state.
        CFixtureAct fixture(*doc);
        me->SetUserGroupId(testers->GetId());
        ASSERT_EQ(doc->GetUserTable()->UpdateRecord(me), dbOK);
        testers->SetFilterId(filter->GetId());
        // Membership is kept on both sides: my record names the group, and the group lists me.
        // Both have to be stored, or the two records would disagree about it.
        testers->AddMember(me->GetId());
        ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(testers), dbOK);
        AddDefect("mine", me->GetId());
        // The records above were written straight to their tables, so the rights worked out
        // earlier are stale until they are computed again.
        doc->RefreshPermissions();
        ASSERT_NO_FATAL_FAILURE(OpenOther());
    }
    // The other instance changes Testers and stores it, as its group
    // editor would.
    void StoreTheirTesters(const std::function<void(CUserGroup&)>& change)
    {
        {
            // Changes the other document's own copy of the group. doc is not told anything: no
            // tick, no catch-up and no due time is set, so a test can place its action exactly
            // between the storing and the hearing.
            CApart apart;
            CFixtureAct fixture(*other);
            auto* group = static_cast<CUserGroup*>(other->FindRecord(kKindUserGroup, testers->GetId()));
            ASSERT_NE(group, nullptr);
            change(*group);
            ASSERT_EQ(other->GetUserGroupTable()->UpdateRecord(group), dbOK);
            // The record in the file is already new at this point. The message is what makes the
            // other instances read it again.
            other->PostRecordMessage(kMsgRecordChanged, kKindUserGroup, group->GetId());
        }
        CDBDocBase::SetCurrent(doc);
    }
    size_t Seen(const std::string& text) const
    {
        // Counts whole texts that match exactly. A notice with a different ending gives 0, and a
        // notice shown twice gives 2, which is how the tests catch repeated boxes.
        const std::vector<std::string> texts = ui.Texts();
        return size_t(std::count(texts.begin(), texts.end(), text));
    }

    // The list windows, editors, reports and previews are the application's own, so the rows run
    // the code a user gets. The printer and the event dialog are doubles that record or answer.
    CQtListWindowService lists;
    CQtEditorService editors;
    CShellDocumentCommandService commands;
    CReportService reports;
    CQtReportWindowService previews;
    CScriptedPrintService printer;
    CPickingEvents events;
    bool shared = true;  // a multi-user project on a shared file
    // Declared before its guard. Members are destroyed in reverse, so the guard takes the clock
    // out of service before the clock itself goes.
    CManualClock clock;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    // Null until OpenOther. While it is set the project counts as open elsewhere, and commands
    // that need it alone, compaction among them, are refused.
    std::unique_ptr<CDBDoc> other;
    // These point into the tables of doc and own nothing. Once a row has deleted and compacted or
    // refreshed, the pointer of that record may be dangling, so take its id or name first.
    CUser* me = nullptr;
    CUser* bob = nullptr;
    CUser* dora = nullptr;
    CUser* carla = nullptr;
    CUserGroup* testers = nullptr;
    CFilter* filter = nullptr;
    CDetailReport* report = nullptr;
    uint32_t obsolete = 0, someday = 0;
    uint32_t numbers = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

// The first three fields are just the row's description in traces. other decides whether the
// second instance is opened before run is called, and run does the whole test on the fixture it is
// given.
struct Case {
    const char* window;
    const char* road;
    const char* action;
    bool other;  // Bob's instance is open (compaction is refused then)
    std::function<void(RecordsUnderWindows&)> run;
};

class Roads : public RecordsUnderWindows, public ::testing::WithParamInterface<Case> {};

// Both endings start with a space because they are appended to the sentence that says what was
// deleted. Which one is expected depends on whether the browse list has another record to show.
const char* kGoesOn = " This window goes on to the next one.";
const char* kCloses = " This window closes without saving.";
const char* kLostAssignee =
    "\"Tester, Dora\" is no longer in the project: it was deleted while this window was open, and the assignment to "
    "this person cannot be saved. Change or delete the assignment on the History page, then try again.";

// Each row gets a fresh project, so numbers and names start anew: a #1, b #2, c #3, Lab A to Lab
// C. An ASSERT inside a row leaves that row's function only, which is enough here because nothing
// follows it in the test body.
std::vector<Case> Cases()
{
    using T = RecordsUnderWindows;
    return {
        // ---- editors: the current record and the browse list
        {"defect editor, view, on the list at b", "other's delete", "(the notice), Next", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListDefects, t.Defect("b"), kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             t.OtherDeletes(kListDefects, kKindDefect, t.Defect("b")->GetId());
             t.Tick();
             // One tick, one notice. A window that told of the same delete from two places would
             // make the count 2.
             EXPECT_EQ(t.Seen(std::string("Defect #2 was deleted by another user.") + kGoesOn), 1u)
                 << ::testing::PrintToString(t.ui.Texts());
             EXPECT_EQ(t.Title(form), "View Defect #3");
             // With b gone the browse list is #1, #3. The window stands on #3, so Next finds
             // nothing further and stays, and Previous goes to #1 without stopping at the missing
             // #2.
             form->Click(IDC_EDITOR_NEXT);
             EXPECT_EQ(t.Title(form), "View Defect #3") << "c is the last now";
             form->Click(IDC_EDITOR_PREVIOUS);
             EXPECT_EQ(t.Title(form), "View Defect #1");
         }},
        {"defect editor, view, on the list at a", "other's delete of b", "Next", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListDefects, t.Defect("a"), kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             t.OtherDeletes(kListDefects, kKindDefect, t.Defect("b")->GetId());
             t.Tick();
             form->Click(IDC_EDITOR_NEXT);
             EXPECT_EQ(t.Title(form), "View Defect #3") << "b left the browse list";
             // a itself still exists, so this window has nothing to announce. Just the browse list
             // behind it gets shorter, and the next step from #1 is #3.
             EXPECT_TRUE(t.ui.Texts().empty() || t.ui.Texts().back().find("deleted") == std::string::npos);
         }},
        {"defect editor, edit, locked out on b", "other's delete", "the retry tick", true,
         [](T& t) {
             const uint32_t b = t.Defect("b")->GetId();
             // The lock is taken through the engine, without an editor on the other side. It makes
             // the editor here open in its waiting state.
             ASSERT_EQ(t.other->GetEngine()->LockRecord(kKindDefect, b, t.bob->GetId()), dbOK);
             CRecordForm* form = t.OpenFromList(kListDefects, t.Defect("b"), kEditorModeEditRecord);
             ASSERT_NE(form, nullptr);
             ASSERT_TRUE(form->Model().LockedOut());
             // Given back before the delete, so that Bob's list can remove b. At its next try the
             // waiting editor then finds no lock, but a deleted record.
             ASSERT_EQ(t.other->GetEngine()->UnlockRecord(kKindDefect, b), dbOK);
             t.OtherDeletes(kListDefects, kKindDefect, b);
             // Eleven seconds in one step, so the editor's retry and the refresh both fall into
             // this tick. The window must report the delete once, in the words for a waiting
             // editor, and then take the lock on c.
             t.Tick(11);
             EXPECT_EQ(t.Seen("Defect #2 was deleted by another user. This window stops waiting for it and goes on "
                              "to the next one."),
                       1u)
                 << ::testing::PrintToString(t.ui.Texts());
             EXPECT_EQ(t.Title(form), "Edit Defect #3");
             EXPECT_TRUE(form->Model().LockHeld()) << "c is edited now";
         }},
        {"defect editor, view, on the list at b", "delete here", "Next", false,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListDefects, t.Defect("b"), kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             t.DeleteHere(kListDefects, t.Defect("b"));
             EXPECT_EQ(t.Title(form), "View Defect #3") << "follows the delete without a word";
             form->Click(IDC_EDITOR_PREVIOUS);
             EXPECT_EQ(t.Title(form), "View Defect #1");
         }},
        {"defect editor, edit, on b", "delete here", "OK", false,
         [](T& t) {
             CDefect* b = t.Defect("b");
             CRecordForm* form = t.OpenFromList(kListDefects, b, kEditorModeEditRecord);
             ASSERT_NE(form, nullptr);
             t.DeleteHere(kListDefects, b);
             EXPECT_FALSE(b->IsDeleted()) << "open in an editor here: skipped";
             EXPECT_TRUE(t.ui.Saw("One or more defects will not be deleted because they are open in an editor "
                                  "window.\n\n#2"));
             // The QPointer becomes null when the frame is really destroyed. form gives no such
             // sign, so after the click the row asks the pointer and leaves form alone.
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             form->Click(IDC_EDITOR_ADD);
             t.Settle();
             EXPECT_TRUE(window.isNull()) << "OK saves and closes as ever" << ::testing::PrintToString(t.ui.Texts());
         }},
        {"defect editor, view, on the list at c", "delete here of b, compaction", "Previous", false,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListDefects, t.Defect("c"), kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             t.DeleteHere(kListDefects, t.Defect("b"));
             // Frees b while the editor on c still has a browse list that was made with b in it.
             // Stepping back from #3 must reach #1 without touching the freed record.
             t.Compact();
             EXPECT_EQ(t.Defect("b"), nullptr) << "compacted away";
             form->Click(IDC_EDITOR_PREVIOUS);
             EXPECT_EQ(t.Title(form), "View Defect #1");
         }},
        {"test configuration editor, view, on Lab B", "delete here, compaction", "OK", false,
         [](T& t) {
             // Not to be read after the compaction below, which frees it. The later checks look
             // the name up again instead.
             CDBRecord* lab = t.Named(kKindTestConfig, "Lab B");
             CRecordForm* form = t.OpenFromList(kListTestConfigs, lab, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             t.DeleteHere(kListTestConfigs, lab);
             t.Compact();
             EXPECT_EQ(t.Named(kKindTestConfig, "Lab B"), nullptr);
             ASSERT_FALSE(window.isNull()) << "it went on to Lab C";
             EXPECT_EQ(form->Model().Current(), t.Named(kKindTestConfig, "Lab C"));
             // IDC_EDITOR_ADD is the button pressed for Add, for OK in an edit window and for OK
             // in a view window. In this last case it closes the window without writing.
             form->Click(IDC_EDITOR_ADD);
             t.Settle();
             EXPECT_TRUE(window.isNull());
         }},
        {"test configuration editor, edit, on Lab B", "delete here, compaction", "OK", false,
         [](T& t) {
             CDBRecord* lab = t.Named(kKindTestConfig, "Lab B");
             CRecordForm* form = t.OpenFromList(kListTestConfigs, lab, kEditorModeEditRecord);
             ASSERT_NE(form, nullptr);
             auto* list = dynamic_cast<CPlainListFrame*>(t.doc->GetListWindow(kListTestConfigs));
             t.DeleteHere(kListTestConfigs, lab);
             EXPECT_TRUE(t.ui.Saw("One or more test configurations will not be deleted because they are open in an "
                                  "editor window.\n\nLab B"))
                 << ::testing::PrintToString(t.ui.Texts());
             EXPECT_FALSE(lab->IsDeleted());
             // The position is at most the count when the record is in the list; a record that is
             // not there gives a larger value. The line therefore checks that Lab B still has its
             // row.
             EXPECT_LE(list->GetShownList()->IndexOf(lab), list->GetShownList()->GetCount()) << "the row stays";
             t.Compact();
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             form->Click(IDC_EDITOR_ADD);
             t.Settle();
             EXPECT_TRUE(window.isNull()) << "saved and closed";
             // Compares the object and not just the name: the record that was being edited has
             // come through the compaction and the save in place.
             EXPECT_EQ(t.Named(kKindTestConfig, "Lab B"), lab);
         }},
        {"person editor, view, on Dora", "other's delete", "(the notice)", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListUsers, t.dora, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             // Fetched before the tick, because the refresh may free Dora's record and the notice
             // has to be compared with her name.
             std::string name;
             t.dora->GetName(name);
             t.OtherDeletes(kListUsers, kKindUser, t.dora->GetId());
             t.Tick();
             EXPECT_EQ(t.Seen("User \"" + name + "\" was deleted by another user." + std::string(kGoesOn)), 1u)
                 << ::testing::PrintToString(t.ui.Texts());
             ASSERT_FALSE(window.isNull());
             form->Click(IDC_EDITOR_ADD);
             t.Settle();
             EXPECT_TRUE(window.isNull());
         }},
        {"user group editor, view, on Testers (alone in its list)", "other's delete", "(the notice)", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListUserGroups, t.testers, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             // Asked before the delete, since afterwards the list is shorter. With no other group
             // to browse the window must close, otherwise it goes on, and the expected ending is
             // chosen from this.
             const bool alone = form->Model().BrowseCount() == 1;
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             t.OtherDeletes(kListUserGroups, kKindUserGroup, t.testers->GetId());
             t.Tick();
             EXPECT_EQ(t.Seen("User Group \"Testers\" was deleted by another user." +
                              std::string(alone ? kCloses : kGoesOn)),
                       1u)
                 << ::testing::PrintToString(t.ui.Texts());
             if (alone) {
                 EXPECT_TRUE(window.isNull());
             }
         }},
        {"filter editor, view, on Open ones", "other's delete", "(the notice)", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListFilters, t.filter, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             auto* defects = dynamic_cast<CDefectListFrame*>(t.doc->GetListWindow(kListDefects));
             ASSERT_NE(defects, nullptr);
             // The same filter is in use twice, in its editor and as the defect list's filter. One
             // delete therefore has to bring two different notices, and the list has to fall back
             // to showing everything.
             defects->SelectFilter(t.filter->GetId());
             ASSERT_EQ(defects->GetCurrentFilter(), t.filter);
             t.OtherDeletes(kListFilters, kKindFilter, t.filter->GetId());
             t.Tick();
             EXPECT_EQ(t.Seen("Defect Filter \"Open ones\" was deleted by another user." + std::string(kCloses)), 1u)
                 << ::testing::PrintToString(t.ui.Texts());
             EXPECT_TRUE(window.isNull());
             EXPECT_EQ(defects->GetCurrentFilter(), nullptr) << "the defect list is no longer filtered by it";
             EXPECT_EQ(defects->GetCurrentFilterId(), 0u);
             EXPECT_EQ(t.Seen("The filter \"Open ones\" was deleted by another user. The defect list now shows "
                              "every defect (Not Filtered)."),
                       1u)
                 << "and says so";
         }},
        {"report editor, view, on Weekly", "other's delete", "(the notice)", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListReports, t.report, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             t.OtherDeletes(kListReports, kKindReport, t.report->GetId());
             t.Tick();
             // The condition keeps back() away from an empty list, so a missing notice fails as a
             // text comparison and not as a crash.
             ASSERT_EQ(t.ui.Texts().empty() ? std::string() : t.ui.Texts().back(),
                       "Report \"Weekly\" was deleted by another user." + std::string(kCloses));
             EXPECT_TRUE(window.isNull());
         }},
        {"to-do editor, add, and a defect editor, edit", "log-in reset", "(closed with the others)", false,
         [](T& t) {
             CRecordForm* form = t.Create(ID_CREATE_TODO);
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             CRecordForm* editor = t.OpenFromList(kListDefects, t.Defect("a"), kEditorModeEditRecord);
             ASSERT_NE(editor, nullptr);
             // Another login closes the windows of the previous user, even a to-do that was being
             // entered. The edit lock on a has to go with its editor, or a would stay locked for
             // Dora.
             t.LogInAs("dora");
             EXPECT_TRUE(window.isNull());
             EXPECT_TRUE(CRecordForm::OpenForms().empty());
             EXPECT_FALSE(t.Defect("a")->IsBeingEdited()) << "the lock went with the editor";
         }},
        {"to-do editor, view, on a to-do of the workbook", "delete here, compaction", "(the window follows)", false,
         [](T& t) {
             CRecordForm* add = t.Create(ID_CREATE_TODO);
             ASSERT_NE(add, nullptr);
             QTest::keyClicks(add->Controls().Get<QWidget>(IDC_TASK_SUMMARY), "Call back");
             add->Click(IDC_EDITOR_ADD);
             t.Settle();
             CTaskRecord* task = nullptr;
             // The editor does not hand out the record it stored, so the to-do is found by its
             // summary. GetOwnSummary is asked because entries made from defects are in the
             // workbook too.
             for (uint32_t i = 1; i <= t.doc->GetTaskTable()->GetCount(); ++i)
                 if (auto* k = static_cast<CTaskRecord*>(t.doc->GetTaskTable()->RecordAt(i));
                     k->GetOwnSummary() == "Call back")
                     task = k;
             ASSERT_NE(task, nullptr);
             CRecordForm* form = t.OpenFromList(kListWorkbook, task, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             // Clears the texts of the entry steps, so that the count of 1 below covers the delete
             // question alone.
             t.ui.Clear();
             t.DeleteHere(kListWorkbook, task);
             EXPECT_TRUE(window.isNull()) << "a to-do deleted here closes its window without a word";
             EXPECT_EQ(t.ui.Texts().size(), 1u) << "only the delete question";
             t.Compact();
         }},
        {"defect editor, add, entered by Dora", "delete here of Dora, compaction", "Add", false,
         [](T& t) {
             CRecordForm* form = t.Create(ID_CREATE_DEFECT);
             ASSERT_NE(form, nullptr);
             auto* enteredBy = form->Controls().Get<CRecordCombo>(IDC_DEFECT_ENTERED_BY);
             enteredBy->SelectById(t.dora->GetId());
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_DEFECT_SUMMARY), "Entered by Dora");
             t.DeleteHere(kListUsers, t.dora);
             EXPECT_FALSE(enteredBy->SelectionLost()) << "deleted, not freed: still named";
             // Splits the delete into its two stages. Up to here Dora is marked deleted but
             // loaded, and the combo can still name her; after the compaction the record is freed,
             // the selection counts as lost and Add has to refuse.
             t.Compact();
             EXPECT_TRUE(enteredBy->SelectionLost());
             const uint32_t before = t.doc->GetDefectTable()->GetCount();
             form->Click(IDC_EDITOR_ADD);
             EXPECT_TRUE(t.ui.Texts().size() >= 1 &&
                         t.ui.Texts().back().find("is no longer in the project: it was deleted while this window "
                                                  "was open.") != std::string::npos)
                 << ::testing::PrintToString(t.ui.Texts());
             EXPECT_EQ(t.doc->GetDefectTable()->GetCount(), before);
         }},
        {"defect editor, view, and its pickers", "close", "(the windows go)", false,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListDefects, t.Defect("a"), kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             t.Preview(kListDefects);
             t.Close();
             EXPECT_TRUE(CRecordForm::OpenForms().empty());
             EXPECT_TRUE(t.frame->findChildren<CPrintPreviewFrame*>().isEmpty());
         }},

        // ---- pickers
        {"defect editor, add, type Obsolete", "Set Up delete", "Add", false,
         [](T& t) {
             CRecordForm* form = t.Create(ID_CREATE_DEFECT);
             ASSERT_NE(form, nullptr);
             auto* type = form->Controls().Get<CRecordCombo>(IDC_DEFECT_TYPE);
             type->SelectById(t.obsolete);
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_DEFECT_SUMMARY), "Fresh one");
             // Taken before the attempt and compared after it, so a refusal that stored the defect
             // all the same would be noticed.
             const uint32_t before = t.doc->GetDefectTable()->GetCount();
             // The value is deleted in a dialog while the editor has it chosen. The combo is
             // refilled and must end with no choice at all: slipping to a neighbouring entry would
             // store a type the user did not pick.
             t.SetUpDelete(ID_CONFIGURE_TYPES, "Obsolete");
             EXPECT_EQ(type->currentIndex(), -1) << "refilled, nothing chosen";
             EXPECT_EQ(type->findText("Obsolete"), -1);
             form->Click(IDC_EDITOR_ADD);
             EXPECT_TRUE(t.ui.Saw("\"Obsolete\" is no longer in the project: it was deleted while this window was "
                                  "open. Choose another entry, then try again."));
             EXPECT_EQ(t.doc->GetDefectTable()->GetCount(), before) << "nothing stored";
             type->setCurrentIndex(0);
             // setCurrentIndex changes the index but does not send activated, which Qt keeps for a
             // choice made by the user. The row sends it so that the editor takes the new type as
             // a real choice.
             emit type->activated(0);
             form->Click(IDC_EDITOR_ADD);
             EXPECT_EQ(t.doc->GetDefectTable()->GetCount(), before + 1);
         }},
        {"to-do editor, add, priority Someday", "Set Up delete", "Add", false,
         [](T& t) {
             CRecordForm* form = t.Create(ID_CREATE_TODO);
             ASSERT_NE(form, nullptr);
             auto* priority = form->Controls().Get<CRecordCombo>(IDC_TASK_PRIORITY);
             priority->SelectById(t.someday);
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_TASK_SUMMARY), "Call back");
             const uint32_t before = t.doc->GetTaskTable()->GetCount();
             t.SetUpDelete(ID_CONFIGURE_PRIORITIES, "Someday");
             form->Click(IDC_EDITOR_ADD);
             EXPECT_TRUE(t.ui.Saw("\"Someday\" is no longer in the project: it was deleted while this window was "
                                  "open. Choose another entry, then try again."));
             EXPECT_EQ(t.doc->GetTaskTable()->GetCount(), before);
         }},
        {"defect editor, add, reported by Dora", "other's delete", "Add", true,
         [](T& t) {
             CRecordForm* form = t.Create(ID_CREATE_DEFECT);
             ASSERT_NE(form, nullptr);
             auto* reporter = form->Controls().Get<CRecordCombo>(IDC_REPORT_REPORTER);
             // Kept as a number, because after the tick the record may be freed and t.dora with
             // it.
             const uint32_t doraId = t.dora->GetId();
             reporter->SelectById(doraId);
             emit reporter->activated(reporter->currentIndex());
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_DEFECT_SUMMARY), "From Dora");
             t.OtherDeletes(kListUsers, kKindUser, doraId);
             t.Tick();
             // (The same look at the file may load her again, marked deleted.)
             const CDBRecord* left = t.doc->FindRecord(kKindUser, doraId);
             EXPECT_TRUE(!left || left->IsDeleted());
             EXPECT_EQ(reporter->findText("Tester, Dora"), -1);
             EXPECT_EQ(reporter->currentIndex(), -1);
             EXPECT_EQ(reporter->placeholderText().toStdString(), "Tester, Dora (deleted)") << "named where she was";
             const uint32_t before = t.doc->GetDefectTable()->GetCount();
             form->Click(IDC_EDITOR_ADD);
             EXPECT_TRUE(t.ui.Saw("\"Tester, Dora\" is no longer in the project: it was deleted while this window "
                                  "was open. Choose another entry, then try again."))
                 << ::testing::PrintToString(t.ui.Texts());
             EXPECT_EQ(t.doc->GetDefectTable()->GetCount(), before);
         }},

        {"defect editor, edit, a assigned to Dora", "other's delete of Dora", "OK, Next, Escape then Yes", true,
         [](T& t) {
             auto* form = dynamic_cast<CDefectEditor*>(
                 t.OpenFromList(kListDefects, t.Defect("a"), kEditorModeEditRecord));
             ASSERT_NE(form, nullptr);
             QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
             const uint32_t doraId = t.dora->GetId();
             t.events.person = doraId;
             form->RunAction(DefectAction::assign);
             // The new assignment is the last row of the History page. It exists in the editor
             // alone so far, and the record's own count, taken next, does not include it.
             const int row = form->History()->Model().rowCount() - 1;
             const uint32_t stored = t.Defect("a")->GetEventCount();
             t.OtherDeletes(kListUsers, kKindUser, doraId);
             t.Tick();
             // Three ways to save, one after another in the same window. Each must be refused in
             // the same words and leave window, event and stored record as they were, so that the
             // next one starts from the same state.
             for (const char* save : {"OK", "Next", "Escape, Yes"}) {
                 SCOPED_TRACE(save);
                 t.ui.Clear();
                 // Goes back to the first page each time. Otherwise the check that the editor
                 // turned to the History page would pass on the page left by the previous attempt.
                 form->Tabs()->SelectTab(0);
                 if (save == std::string("OK")) {
                     form->Click(IDC_EDITOR_ADD);
                 } else if (save == std::string("Next")) {
                     form->Click(IDC_EDITOR_NEXT);
                 } else {
                     // Escape on a changed editor asks whether to save. Yes takes it down the same
                     // path as OK, with the same refusal.
                     t.ui.Answer(IDYES);
                     QTest::keyClick(form, Qt::Key_Escape);
                 }
                 t.Settle();
                 EXPECT_TRUE(t.ui.Saw(kLostAssignee)) << ::testing::PrintToString(t.ui.Texts());
                 ASSERT_FALSE(window.isNull()) << "the window and its work stay";
                 EXPECT_EQ(t.Title(form), "Edit Defect #1");
                 EXPECT_EQ(form->Tabs()->CurrentTab(), 1) << "the History page";
                 EXPECT_EQ(form->History()->currentIndex().row(), row) << "the event";
                 EXPECT_EQ(form->History()->Model().rowCount(), row + 1);
                 EXPECT_EQ(t.Defect("a")->GetEventCount(), stored) << "nothing stored";
             }
         }},
        {"defect editor, add, the Assign dialog open", "other's delete of Dora", "Add", true,
         [](T& t) {
             auto* form = dynamic_cast<CDefectEditor*>(t.Create(ID_CREATE_DEFECT));
             ASSERT_NE(form, nullptr);
             form->Controls().Get<CRecordCombo>(IDC_DEFECT_TYPE)->SelectById(
                 t.doc->GetListFieldTable(kKindType)->RecordAt(1)->GetId());
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_DEFECT_SUMMARY), "For Dora");
             const uint32_t doraId = t.dora->GetId();
             t.events.person = doraId;
             // Dora is deleted while the dialog is up, and the dialog then answers with her id.
             // The new event names someone who is already gone before the editor has seen it, so
             // the check has to happen when Add is pressed.
             t.events.whileOpen = [&t, doraId] { t.OtherDeletes(kListUsers, kKindUser, doraId); };
             form->RunAction(DefectAction::assign);
             t.Tick();
             const uint32_t before = t.doc->GetDefectTable()->GetCount();
             t.ui.Clear();
             form->Click(IDC_EDITOR_ADD);
             EXPECT_TRUE(t.ui.Saw(kLostAssignee)) << ::testing::PrintToString(t.ui.Texts());
             EXPECT_EQ(t.doc->GetDefectTable()->GetCount(), before) << "nothing stored";
             EXPECT_EQ(form->Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY)->text(), QStringLiteral("For Dora"));
             EXPECT_EQ(form->Tabs()->CurrentTab(), 1);
             // The status names the person no more than the History row does.
             const int row = form->History()->currentIndex().row();
             EXPECT_EQ(form->History()->Model().CellText(*form->History()->EventAt(row), 2), "");
             EXPECT_EQ(form->Controls().Get<QLineEdit>(IDC_DEFECT_STATUS)->text().toStdString(),
                       "Open, assigned to Unknown");
         }},

        // ---- history lists
        {"customer editor, view, History", "other's delete of b", "double-click c's row", true,
         [](T& t) {
             CRecordForm* form = t.OpenFromList(kListCustomers, t.carla, kEditorModeViewRecord);
             ASSERT_NE(form, nullptr);
             auto* customer = dynamic_cast<CPagedRecordForm*>(form);
             ASSERT_NE(customer, nullptr);
             for (int tab = 0; tab < customer->Tabs()->TabCount(); ++tab)
                 if (customer->Tabs()->Title(tab) == "History")
                     customer->Tabs()->SelectTab(tab);
             auto* history = form->Controls().Get<QListWidget>(IDC_PERSON_HISTORY);
             ASSERT_TRUE(history->isVisible());
             ASSERT_EQ(history->count(), 3);
             // Rows count from 0, so this is b. The current row is the one that vanishes, and
             // afterwards row 1 has to be c.
             history->setCurrentRow(1);
             t.OtherDeletes(kListDefects, kKindDefect, t.Defect("b")->GetId());
             t.Tick();
             history->repaint();
             ASSERT_EQ(history->count(), 2) << "b's row went with the refresh";
             EXPECT_TRUE(history->item(1)->text().startsWith("3 ")) << history->item(1)->text().toStdString();
             history->setCurrentRow(1);
             const size_t forms = CRecordForm::OpenForms().size();
             // Sends the list's double-click signal directly. The row's record is looked up at
             // that moment, so a row left over from b would lead to a freed defect.
             emit history->itemDoubleClicked(history->currentItem());
             EXPECT_EQ(CRecordForm::OpenForms().size(), forms + 1) << "c opens";
         }},

        // ---- viewers
        {"text and bitmap viewers of b's attachments", "other's delete", "a repaint", true,
         [](T& t) {
             const std::string text = t.dir.File("notes.txt"), picture = t.dir.File("shot.bmp");
             std::ofstream(text) << "one\rtwo";
             QImage image(40, 30, QImage::Format_RGB32);
             image.fill(Qt::darkCyan);
             ASSERT_TRUE(image.save(QString::fromStdString(picture), "BMP"));
             auto* editor = dynamic_cast<CDefectEditor*>(t.OpenFromList(kListDefects, t.Defect("b"),
                                                                         kEditorModeEditRecord));
             ASSERT_NE(editor, nullptr);
             editor->AddAttachmentFromFile(text);
             editor->AddAttachmentFromFile(picture);
             // Each attachment is opened in a viewer of its own. The viewers outlive the editor,
             // which is saved and closed next so that b is no longer held here when Bob deletes
             // it.
             for (int row : {0, 1}) {
                 editor->Attachments()->setCurrentItem(editor->Attachments()->topLevelItem(row));
                 editor->ViewAttachment();
             }
             editor->Click(IDC_EDITOR_ADD);
             t.Settle();
             const auto texts = t.frame->findChildren<CTextViewFrame*>();
             const auto bitmaps = t.frame->findChildren<CBitmapViewFrame*>();
             ASSERT_EQ(texts.size(), 1);
             ASSERT_EQ(bitmaps.size(), 1);
             t.OtherDeletes(kListDefects, kKindDefect, t.Defect("b")->GetId());
             t.Tick();
             EXPECT_TRUE(t.Gone("b"));
             // Painting reads the text and the picture. If a viewer read from the defect's
             // attachment and not from its own copy, this would touch freed memory.
             texts[0]->repaint();
             bitmaps[0]->repaint();
             EXPECT_EQ(bitmaps[0]->Pane().BitmapWnd()->Bitmap().size(), QSize(40, 30)) << "its own copy";
         }},

        {"Customers list's Reported and Users list's Assigned", "other's delete of a, an add here", "(the timer)",
         true,
         [](T& t) {
             auto* customers = dynamic_cast<CPersonListFrame*>(t.List(*t.doc, kListCustomers));
             auto* users = dynamic_cast<CPersonListFrame*>(t.List(*t.doc, kListUsers));
             ASSERT_TRUE(customers && users);
             // Finds the column by its field id, as its place in the list is a matter of layout.
             // If the list has no such column the text "(no column)" comes back and makes the
             // comparison fail with a readable value.
             auto count = [](CPersonListFrame* list, CDBRecord* person, int16_t field) {
                 CRecordListView* view = list->GetListView();
                 for (int at = 1; at <= view->GetColumnCount(); ++at)
                     if (view->GetColumnId(at) == field)
                         return view->GetCellText(person, at);
                 return std::string("(no column)");
             };
             EXPECT_EQ(count(customers, t.carla, CUser::kFieldReported), "3");
             EXPECT_EQ(count(users, t.me, CUser::kFieldAssigned), "1");
             t.OtherDeletes(kListDefects, kKindDefect, t.Defect("a")->GetId());
             // The counts are shown for persons, while the change concerns a defect. Deleting a
             // takes Carla from 3 to 2 and me from 1 to 0, so both person lists have to follow a
             // change in another table. The new defect d then brings Carla back to 3.
             t.Tick();
             EXPECT_EQ(count(customers, t.carla, CUser::kFieldReported), "2");
             EXPECT_EQ(count(users, t.me, CUser::kFieldAssigned), "0");
             t.AddDefect("d", t.carla->GetId());
             t.Tick();
             EXPECT_EQ(count(customers, t.carla, CUser::kFieldReported), "3");
         }},

        // ---- list rows and report pages
        {"defect list and its print preview", "other's delete of a", "a repaint, a double-click", true,
         [](T& t) {
             CPrintPreviewFrame* preview = t.Preview(kListDefects);
             ASSERT_NE(preview, nullptr);
             auto* list = dynamic_cast<CDefectListFrame*>(t.doc->GetListWindow(kListDefects));
             t.OtherDeletes(kListDefects, kKindDefect, t.Defect("a")->GetId());
             t.Tick();
             EXPECT_EQ(list->GetShownList()->GetCount(), 2u);
             preview->repaint();
             list->GetListView()->repaint();
             // The first row left is b. Opening it shows that the rows still lead to living
             // records after a has gone.
             SelectRows(*list, {list->GetShownList()->RecordAt(1)});
             const size_t forms = CRecordForm::OpenForms().size();
             // Sends the list the open notice that stands for the double-click, and the selection
             // made just before decides what opens.
             list->OnDocUpdate(kCodeOpen, nullptr);
             EXPECT_EQ(CRecordForm::OpenForms().size(), forms + 1);
         }},
        {"test configuration list and its print preview", "delete here of Lab B, compaction",
         "a repaint, a double-click", false,
         [](T& t) {
             CPrintPreviewFrame* preview = t.Preview(kListTestConfigs);
             ASSERT_NE(preview, nullptr);
             CRecordListFrame* list = t.List(*t.doc, kListTestConfigs);
             t.DeleteHere(kListTestConfigs, t.Named(kKindTestConfig, "Lab B"));
             EXPECT_EQ(list->GetShownList()->GetCount(), 2u);
             t.Compact();
             preview->repaint();
             EXPECT_GE(preview->GetPageWnd()->GetPageCount(), 1);
             list->GetListView()->repaint();
             SelectRows(*list, {list->GetShownList()->RecordAt(2)});
             const size_t forms = CRecordForm::OpenForms().size();
             list->OnDocUpdate(kCodeOpen, nullptr);
             EXPECT_EQ(CRecordForm::OpenForms().size(), forms + 1);
         }},
        {"workbook and its print preview (a's entry)", "delete here of a", "a repaint", false,
         [](T& t) {
             CPrintPreviewFrame* preview = t.Preview(kListWorkbook);
             ASSERT_NE(preview, nullptr);
             t.DeleteHere(kListDefects, t.Defect("a"));
             // The 99 makes a missing workbook window fail the check; without it the row would
             // have no count to compare. The expected 0 follows from SetUp, which assigned just a
             // to me.
             EXPECT_EQ(t.doc->GetListWindow(kListWorkbook) ? t.List(*t.doc, kListWorkbook)->GetShownList()->GetCount()
                                                            : 99u,
                       0u);
             preview->repaint();
             preview->GetPageWnd()->GetPageCount();
         }},
        {"workbook and its print preview (a's entry)", "log-in reset", "a repaint of the workbook", false,
         [](T& t) {
             t.Preview(kListWorkbook);
             t.LogInAs("dora");
             // The workbook now belongs to Dora's login. Painting it shows that no row of the
             // former user's tasks is left behind it.
             t.List(*t.doc, kListWorkbook)->GetListView()->repaint();
             EXPECT_TRUE(t.frame->findChildren<CPrintPreviewFrame*>().isEmpty());
         }},
    };
}

// Found by the test framework through the argument's namespace and used to print the parameter of
// a failing row; otherwise it would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.window << " / " << c.road << " / " << c.action;
}

// The tables' rows, named by their place.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    // Test names may hold letters, digits and underscores only, which the descriptions do not keep
    // to, so the row's place serves as its name. Inserting a row renumbers the later ones. One
    // test below reads the last digit of this name to choose what it does.
    return "Row" + std::to_string(info.index);
}

}  // namespace

TEST_P(Roads, WindowsLetGoAndTellTheUser)
{
    const Case& c = GetParam();
    SCOPED_TRACE(std::string(c.window) + " / " + c.road + " / " + c.action);
    if (c.other) {
        ASSERT_NO_FATAL_FAILURE(OpenOther());
    }
    // Opening the second instance may have left texts. They are dropped so that a row counts what
    // its own steps raised.
    ui.Clear();
    c.run(*this);
}

INSTANTIATE_TEST_SUITE_P(EveryHolder, Roads, ::testing::ValuesIn(Cases()), RowName<Case>);

// A delete the file refuses (another instance takes its lock while the
// question is up; Cancel to the busy question): the busy question once,
// the row stays, and the list says why.
TEST_F(RecordsUnderWindows, APlainListDeleteThatFailsKeepsTheRowAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(OpenOther());
    CRecordListFrame* list = List(*doc, kListTestConfigs);
    CDBRecord* lab = Named(kKindTestConfig, "Lab A");
    SelectRows(*list, {lab});
    struct CHooked : CRecordingUserInterface {
        int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer) override
        {
            // Lets the hook run in the first box, the delete question. The busy question that
            // follows finds it empty, so the lock is not taken a second time.
            if (hook)
                std::exchange(hook, nullptr)();
            return CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
        }
        std::function<void()> hook;
    } hooked;
    // Locks the whole file from the other instance while the user is still reading the question.
    // The list has already decided that the delete is allowed and meets the refusal at the write.
    hooked.hook = [&] { EXPECT_EQ(other->GetEngine()->Lock(true), dbOK); };
    hooked.Answer(IDOK);      // the delete question
    hooked.Answer(IDCANCEL);  // the busy question
    SetUserInterface(&hooked);
    list->OnDelete();
    // Put back before the next statement that can leave the test, because hooked is a local object
    // and must not stay installed after it is gone.
    SetUserInterface(&ui);
    ASSERT_EQ(other->GetEngine()->Unlock(false), dbOK);
    const std::vector<std::string> texts = hooked.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kBusyQuestion)), 1) << ::testing::PrintToString(texts);
    // The explanation has to be the last box, after the user gave up on the busy question, and it
    // lists the records that stayed by name.
    EXPECT_EQ(texts.back(), "These items could not be deleted from the project file: it is busy, another user is "
                            "writing to it.\n\nLab A");
    EXPECT_FALSE(lab->IsDeleted());
    EXPECT_LE(list->GetShownList()->IndexOf(lab), list->GetShownList()->GetCount()) << "the row stays";
}

// A command that asks a question holds the records it asked about: the
// timer's look at the file, which may free some, waits until the box or
// dialog is answered.
TEST_F(RecordsUnderWindows, TheRefreshWaitsWhileABoxIsUp)
{
    ASSERT_NO_FATAL_FAILURE(OpenOther());
    const uint32_t b = Defect("b")->GetId();
    ASSERT_NO_FATAL_FAILURE(OtherDeletes(kListDefects, kKindDefect, b));
    QDialog question(frame.get());
    bool waited = false;
    // Bound to the dialog and queued before exec, so it fires inside the dialog's loop. The
    // refresh is already due, since OtherDeletes set the time to 0, and the open box is the one
    // thing that can hold it back.
    QTimer::singleShot(0, &question, [&] {
        frame->OnTimer();
        // The record must be there and unmarked. Both are asked, because a refresh that did run
        // could free it or load it again marked as deleted.
        waited = doc->FindRecord(kKindDefect, b) && !doc->FindRecord(kKindDefect, b)->IsDeleted();
        question.accept();
    });
    question.exec();
    EXPECT_TRUE(waited);
    // The same call as before, now without a box. That it reads the delete this time shows the
    // refresh was put off and not lost.
    frame->OnTimer();
    EXPECT_TRUE(Gone("b")) << "read once the box is gone";
}

// The logged-in user's group tightened by another user while the defect
// list, the workbook, the test configurations and a defect editor are
// open: the refresh hears it, and from then on nothing of this instance
// reaches what the group hides.
namespace {

// One way to narrow the rights of Testers and what it must lead to. visible has to be in
// alphabetical order, because the test sorts the rows it finds and compares them with this list as
// it stands. A closedList of 0 means that no list window closes.
struct Tightening {
    const char* name;
    std::function<void(RecordsUnderWindows&, CDBDoc& other)> change;
    std::vector<const char*> visible;  // of a, b, c and mine
    uint32_t closedList;                // the list whose View permission went
};

class TightenedGroup : public RecordsUnderWindows, public ::testing::WithParamInterface<Tightening> {
protected:
    bool Visible(const char* summary) const
    {
        // Compares the characters, not the pointers: the strings in the row and the one passed in
        // are different arrays.
        const std::vector<const char*>& v = GetParam().visible;
        return std::find_if(v.begin(), v.end(), [&](const char* s) { return std::string(s) == summary; }) != v.end();
    }
};

CUserGroup* TheirTesters(RecordsUnderWindows& t, CDBDoc& other)
{
    // Looks the group up in the other document. t.testers belongs to this one, and changing it
    // would give this instance the limit without any message.
    auto* group = static_cast<CUserGroup*>(other.FindRecord(kKindUserGroup, t.testers->GetId()));
    EXPECT_NE(group, nullptr);
    return group;
}

void StoreTheirs(CDBDoc& other, uint32_t kind, CDBRecord* record)
{
    // Writes and tells, but neither holds a CApart nor makes doc current again; the tests do that
    // after the change. A failed write leaves this function only, so its caller runs on.
    ASSERT_EQ(other.GetTable(kind)->UpdateRecord(record), dbOK);
    other.PostRecordMessage(kMsgRecordChanged, kind, record->GetId());
}

std::vector<Tightening> Tightenings()
{
    using T = RecordsUnderWindows;
    return {
        {"only the defects they added",
         [](T& t, CDBDoc& other) {
             CUserGroup* group = TheirTesters(t, other);
             group->SetOwnDefectsOnly(1);
             StoreTheirs(other, kKindUserGroup, group);
         },
         {"mine"}, 0},
        {"the visibility filter narrowed",
         [](T& t, CDBDoc& other) {
             auto* f = static_cast<CFilter*>(other.FindRecord(kKindFilter, t.filter->GetId()));
             ASSERT_NE(f, nullptr);
             // Defects number 1 to 4 here, and mine is #4. The range from 4 to 4 lets it through
             // and hides a, b and c, without any change to the group record itself.
             f->Restrictions().number = {1, 4, 4};
             StoreTheirs(other, kKindFilter, f);
         },
         {"mine"}, 0},
        {"the visibility filter deleted",
         [](T& t, CDBDoc& other) {
             // Straight from the table: the filter list refuses a filter a group uses.
             CDBRecord* f = other.FindRecord(kKindFilter, t.filter->GetId());
             ASSERT_NE(f, nullptr);
             // With false as its second argument the table gives the record up and the code here
             // deletes it. The message below therefore takes the id from this instance's own
             // filter object and not from the freed one.
             ASSERT_EQ(other.GetFilterTable()->DeleteRecord(f, false), dbOK);
             delete f;
             other.PostRecordMessage(kMsgRecordRemoved, kKindFilter, t.filter->GetId());
         },
         {}, 0},
        {"View Test Configs denied",
         [](T& t, CDBDoc& other) {
             CUserGroup* group = TheirTesters(t, other);
             // Takes away a right that has nothing to do with defects. All four stay visible, and
             // just the list window named at the end of the row has to close.
             group->SetDisabledCommands({15});
             StoreTheirs(other, kKindUserGroup, group);
         },
         {"a", "b", "c", "mine"}, kListTestConfigs},
        {"View Defects denied",
         [](T& t, CDBDoc& other) {
             CUserGroup* group = TheirTesters(t, other);
             group->SetDisabledCommands({2});
             StoreTheirs(other, kKindUserGroup, group);
         },
         {}, kListDefects},
    };
}

}  // namespace

TEST_P(TightenedGroup, NoCommandReachesWhatTheGroupNowHides)
{
    const Tightening& c = GetParam();
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    auto* defects = dynamic_cast<CDefectListFrame*>(List(*doc, kListDefects));
    CRecordListFrame* workbook = List(*doc, kListWorkbook);
    ASSERT_NE(List(*doc, kListTestConfigs), nullptr);
    ASSERT_TRUE(defects && workbook);
    // mine was added to the table in JoinTesters; the refresh brings it into the list, so the test
    // starts from all four rows and a later shorter list is the work of the change.
    defects->Refresh(true);
    ASSERT_EQ(defects->GetShownList()->GetCount(), 4u);
    // The pointer stays good through the test: b is hidden from me but deleted by nobody, so its
    // record remains loaded.
    CDefect* b = Defect("b");
    CRecordForm* form = OpenFromList(kListDefects, b, kEditorModeEditRecord);
    ASSERT_NE(form, nullptr);
    QPointer<CBaseChildFrame> editor = form->GetOwnerFrame();
    const uint32_t events = Defect("c")->GetEventCount();

    c.change(*this, *other);
    CDBDocBase::SetCurrent(doc);
    // Makes the file look due at once, and the tick below then hears the change and lets the
    // windows follow it.
    doc->m_nextRefresh = 0;
    ui.Clear();
    Tick();

    auto visible = [&](const char* summary) {
        return std::find_if(c.visible.begin(), c.visible.end(),
                            [&](const char* v) { return std::string(v) == summary; }) != c.visible.end();
    };
    const bool bHidden = !visible("b");
    // The revoked list is closed, the others stay.
    for (uint32_t kind : {kListDefects, kListWorkbook, kListTestConfigs})
        EXPECT_EQ(doc->GetListWindow(kind) == nullptr, kind == c.closedList) << kind;
    // The rows are what the group lets me see.
    if (auto* list = dynamic_cast<CRecordListFrame*>(doc->GetListWindow(kListDefects))) {
        std::vector<std::string> rows;
        for (CDBRecord* r : list->GetReportRecords(false))
            rows.push_back(static_cast<CDefect*>(r)->GetSummary());
        std::vector<std::string> expected(c.visible.begin(), c.visible.end());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(list->GetShownList()->GetCount(), expected.size());
    }
    if (auto* list = dynamic_cast<CRecordListFrame*>(doc->GetListWindow(kListWorkbook)))
        for (uint32_t i = 1; i <= list->GetShownList()->GetCount(); ++i) {
            auto* task = dynamic_cast<CTaskRecord*>(list->GetShownList()->RecordAt(i));
            ASSERT_NE(task, nullptr);
            if (task->IsDefectEntry())
                EXPECT_TRUE(visible(task->GetDefect()->GetSummary().c_str())) << task->GetDefect()->GetSummary();
        }
    // The editor of b lets go of it and says so, unsaved changes lost.
    Settle();
    if (bHidden) {
        // With nothing left to see the editor closes; with mine left it goes on to #4. In either
        // case it has to say that what was typed into #2 is lost, and say it once.
        const std::vector<std::string> texts = ui.Texts();
        const std::string closes = "Defect #2 is no longer among the records your user group lets you see. This "
                                   "window closes; the changes to it that were not saved are lost.";
        const std::string goesOn = "Defect #2 is no longer among the records your user group lets you see. This "
                                   "window goes on to the next one; the changes to it that were not saved are lost.";
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.visible.empty() ? closes : goesOn), 1)
            << ::testing::PrintToString(texts);
        EXPECT_TRUE(editor.isNull() || Title(form) == "Edit Defect #4") << Title(form);
    } else {
        EXPECT_EQ(Title(form), "Edit Defect #2");
    }
    // The editor goes before the roads below are tried, so that a refusal there comes from the
    // group's limits and not from b being open in an editor here.
    if (!editor.isNull())
        editor->CloseFrame();
    Settle();

    // Every road with b in hand leaves it, and says why.
    ui.Clear();
    const std::string why = c.closedList == kListDefects
                                ? std::string("You do not have permission to use \"View Defects\".")
                                : std::string("This defect is not among those your user group lets you see: #2");
    ::MergeDefects(*doc, {Defect("mine"), b}, {});
    RunDefectWorkflow(*doc, kEventComment, {b}, {});
    const CRecordForm* before = NewestForm();
    EditorService().OpenEditor(EditorKind::Defect, *doc, kEditorModeEditRecord, BrowseList({b}), 1);
    Settle();
    if (bHidden) {
        // The merge gets mine and b, in that order. Without the right to view defects it answers
        // with the permission. If mine is visible it names #2 alone. If neither is, as after the
        // filter's delete, it names both in the order given: #4, #2.
        const std::string mergeWhy =
            c.closedList == kListDefects || visible("mine")
                ? why
                : std::string("These defects are not among those your user group lets you see: #4, #2");
        EXPECT_TRUE(ui.Saw(mergeWhy + "\n\nThey will not be merged.")) << ::testing::PrintToString(ui.Texts());
        EXPECT_TRUE(ui.Saw(why + "\n\nNothing will be written to them."));
        EXPECT_TRUE(ui.Saw(c.closedList == kListDefects ? why : "This defect is not among those your user group "
                                                                  "lets you see: #2"));
        EXPECT_EQ(NewestForm(), before) << "no editor of b";
        EXPECT_FALSE(b->IsDeleted()) << "not merged away";
        EXPECT_EQ(b->GetEventCount(), events) << "no comment written";
    }
}

// The change as it goes: stored by the other instance, heard by a road of
// this one that looks at the file, then followed. Every window kind is
// open on b from before the change; none shows, saves, prints or changes b
// once the change is heard, nor does a write road once it is stored.
TEST_P(TightenedGroup, EveryWindowHoldsTheChangeFromTheMomentItIsHeard)
{
    const Tightening& c = GetParam();
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    // The test steps the phases itself: the frame's one-second tick would
    // follow the change whenever it fell, and this test runs longer than a
    // second.
    frame->SetTimerHook(nullptr);
    CDefect* b = Defect("b");
    // Worked out from the row before anything changes. It decides in each later step whether b's
    // window should act or refuse.
    const bool bHidden = !Visible("b");
    auto* defects = dynamic_cast<CDefectListFrame*>(List(*doc, kListDefects));
    ASSERT_NE(defects, nullptr);
    defects->Refresh(true);
    CRecordForm* form = OpenFromList(kListDefects, b, kEditorModeEditRecord);
    ASSERT_NE(form, nullptr);
    QPointer<CBaseChildFrame> editor = form->GetOwnerFrame();
    CRecordForm* person = OpenFromList(kListCustomers, carla, kEditorModeViewRecord);
    ASSERT_NE(person, nullptr);
    QPointer<CBaseChildFrame> customer = person->GetOwnerFrame();
    auto* history = qobject_cast<QListWidget*>(person->GetDlgItem(IDC_PERSON_HISTORY));
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->count(), 3) << "a, b and c, which Carla reported";
    QPointer<CPrintPreviewFrame> preview = Preview(kListDefects);
    CMemFile notes;
    // The 14 bytes are the twelve characters of the line plus the carriage return and line feed.
    notes.Write("- b is fixed\r\n", 14);
    QPointer<CTextViewFrame> releaseNotes = ShowReleaseNotes(*doc, notes);
    QPointer<CTextViewFrame> viewer = OpenTextViewer("b.txt", "b's notes");
    ASSERT_TRUE(preview && releaseNotes && viewer);
    // Marks the viewer as holding a copy of project data, so that it is among the windows a change
    // of limits closes. A viewer without this mark is left open, as a later test shows.
    viewer->HoldProjectCopy(*doc);
    // A picture attached to c, viewed from its editor, which is closed.
    const std::string picture = dir.File("shot.bmp");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "BMP"));
    auto* cEditor = dynamic_cast<CDefectEditor*>(OpenFromList(kListDefects, Defect("c"), kEditorModeEditRecord));
    ASSERT_NE(cEditor, nullptr);
    cEditor->AddAttachmentFromFile(picture);
    cEditor->Attachments()->setCurrentItem(cEditor->Attachments()->topLevelItem(0));
    cEditor->ViewAttachment();
    // Saves the attachment and closes the editor of c. The bitmap viewer stays, and c is free
    // again for the comment that is tried on it below.
    cEditor->Click(IDC_EDITOR_ADD);
    Settle();
    const auto bitmaps = frame->findChildren<CBitmapViewFrame*>();
    ASSERT_EQ(bitmaps.size(), 1);
    QPointer<CBitmapViewFrame> bitmap = bitmaps[0];
    // Read after the save, so whatever the attachment may have added to the history is already in
    // the number.
    const uint32_t events = Defect("c")->GetEventCount();
    // The scripted printer adds one entry for each Print dialog, so an unchanged size means
    // printing was not even started.
    const size_t prints = printer.dialogPageCounts.size();

    // Stored there, nothing heard here: an editor's opening hears it with
    // its own refresh and shows nothing hidden.
    c.change(*this, *other);
    CDBDocBase::SetCurrent(doc);
    ui.Clear();
    const CRecordForm* before = NewestForm();
    // No tick has run since the change. The opening itself has to look at the file before it shows
    // the record.
    EditorService().OpenEditor(EditorKind::Defect, *doc, kEditorModeViewRecord, BrowseList({b}), 1);
    Settle();
    if (bHidden) {
        // Either no new window is left, or it has moved to another record. Any title but that of
        // #2 will do.
        EXPECT_TRUE(NewestForm() == before || Title(NewestForm()) != "View Defect #2") << Title(NewestForm());
        if (c.closedList != kListDefects) {
            EXPECT_TRUE(ui.Saw("Defect #2 is no longer among the records your user group lets you see. This window "
                               "closes."))
                << ::testing::PrintToString(ui.Texts());
        }
    } else {
        EXPECT_EQ(Title(NewestForm()), "View Defect #2");
    }

    // Heard, not yet followed: the write roads, the editor open from before
    // and the copies' Print and Save As ask the new limits.
    CDefect* cDefect = Defect("c");  // b is my editor's
    RunDefectWorkflow(*doc, kEventComment, {cDefect}, {});
    EXPECT_EQ(cDefect->GetEventCount(), events + (Visible("c") ? 1 : 0)) << "a comment only on what I may see";
    // The opening above may have made this window let go of b. The frame is asked first, then the
    // model, and the save is tried only while the editor still stands on b.
    if (!editor.isNull() && form->ModelPtr() && form->Model().Current() == b) {
        auto& model = dynamic_cast<CDefectEditorModel&>(form->Model());
        // Sets the value in the model and presses OK there, past the window's controls, so the
        // refusal must come from the saving itself.
        model.Values().reference = "typed";
        (void)model.OnAdd(false);  // the window follows what it answers
        Settle();
        EXPECT_EQ(b->GetReference() == "typed", !bHidden) << "an OK stores only what I may see";
    }
    EXPECT_EQ(printer.dialogPageCounts.size(), prints);
    ASSERT_FALSE(releaseNotes.isNull()) << "not followed yet";
    ASSERT_FALSE(preview.isNull());
    // The preview's Print on even rows, the release notes' Save As on odd.
    const std::string row = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The first of the two roads closes the copies, so one run can try only one of them. The digit
    // in the name splits them: Row0, Row2 and Row4 print, Row1 and Row3 save.
    const bool byPrint = (row.back() - '0') % 2 == 0;
    ui.Clear();
    if (byPrint)
        preview->PrintReport();
    else
        releaseNotes->TextView().SaveAs();
    Settle();
    // The dialog for the file name must not even come up, so the user is not asked for a name that
    // leads nowhere.
    EXPECT_TRUE(files.asked.empty()) << "no Save As of a copy made under the old limits";
    EXPECT_EQ(printer.dialogPageCounts.size(), prints) << "no Print of a copy made under the old limits";
    EXPECT_EQ(Seen("Your user group's limits changed, so the report previews and text windows made before were "
                   "closed: they may hold records you can no longer see. Nothing more was saved or printed from "
                   "them."),
              1u)
        << ::testing::PrintToString(ui.Texts());

    // Followed (by that Print or Save As, as by the timer's check): every copy is
    // closed, and History shows only what I may see.
    EXPECT_TRUE(preview.isNull());
    EXPECT_TRUE(releaseNotes.isNull());
    EXPECT_TRUE(viewer.isNull());
    EXPECT_TRUE(bitmap.isNull());
    if (!customer.isNull() && person->ModelPtr()) {
        std::vector<std::string> rows;
        for (int i = 0; i < history->count(); ++i)
            rows.push_back(history->item(i)->text().toStdString());
        // Adds up three yes or no values, as Carla reported a, b and c but not mine. When the
        // group sees its own defects only the sum is 0; when just the test configurations were
        // denied it is 3.
        EXPECT_EQ(history->count(), int(Visible("a") + Visible("b") + Visible("c")))
            << ::testing::PrintToString(rows);
    }
    if (!editor.isNull())
        editor->CloseFrame();
    if (!customer.isNull())
        customer->CloseFrame();
    Settle();
}

INSTANTIATE_TEST_SUITE_P(EveryTightening, TightenedGroup, ::testing::ValuesIn(Tightenings()), RowName<Tightening>);

// Another instance denies my group the very command I am about to run and
// stores it; my program has not looked at the file since. Every road, by
// the menu, a key or a list's button, catches up first and refuses with
// the usual words: nothing is written to the file, and no file is made.
TEST_F(RecordsUnderWindows, EveryCommandAsksItsOwnPermissionAsStoredJustBefore)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    // Gets #5 from the counter and then 0, which leaves the Assign Numbers command one defect to
    // work on. Otherwise the command would not be offered, and its row would test nothing.
    CDefect* unnumbered = AddDefect("unnumbered", carla->GetId());
    unnumbered->SetNumber(0);
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(unnumbered), dbOK);
    CDefect* a = Defect("a");
    CDefect* b = Defect("b");
    CRecordingExchange exchange;
    guards.Install(SetExchangeService, &exchange);
    CDBRecord* counts = AddReport<CDistributionReport>("Spread");
    CDBRecord* trend = AddReport<CTrendReport>("Over time");
    // One command and what it needs to be offered: the list in front and the rows selected in it.
    // With a command of 0 the button whose text is given is pressed instead.
    struct Road {
        const char* name;
        uint32_t permission;
        uint32_t listKind;  // the active list window (0: none)
        std::vector<CDBRecord*> selected;
        uint32_t command;            // 0: the list's button
        const char* button = nullptr;  // its text
    };
    const Road roads[] = {
        {"Delete Defects", 4, kListDefects, {b}, ID_DELETE_ITEM},
        {"the defect list's Delete button", 4, kListDefects, {b}, 0, "&Delete"},
        {"the defect list's Export", 2, kListDefects, {}, ID_EXPORT},
        {"the workbook's Export", 43, kListWorkbook, {}, ID_EXPORT},
        {"the test configurations' Export", 15, kListTestConfigs, {}, ID_EXPORT},
        {"the test configurations' Print", 15, kListTestConfigs, {}, ID_FILE_PRINT},
        {"a detail report's Preview button", 26, kListReports, {report}, 0, "P&review"},
        {"a distribution report's Preview button", 26, kListReports, {counts}, 0, "P&review"},
        {"a trend report's Print button", 26, kListReports, {trend}, 0, "&Print"},
        {"Duplicate", 49, kListDefects, {b}, ID_DUPLICATE_ITEM},
        {"Merge", 47, kListDefects, {a, b}, ID_MERGE_DEFECTS},
        {"Comment", 41, kListDefects, {b}, ID_DEFECT_COMMENT},
        {"Assign", 31, kListDefects, {b}, ID_DEFECT_ASSIGN},
        {"Estimate", 40, kListDefects, {b}, ID_DEFECT_ESTIMATE},
        {"Assign Numbers", 62, kListDefects, {unnumbered}, ID_ASSIGN_DEFECT_NUMBERS},
        {"Renumber", 63, kListDefects, {b}, ID_RENUMBER_DEFECTS},
        {"the defect list's Print", 2, kListDefects, {b}, ID_FILE_PRINT},
        {"a test configuration's Delete", 17, kListTestConfigs, {Named(kKindTestConfig, "Lab A")}, ID_DELETE_ITEM},
        {"the Users list's Delete", 8, kListUsers, {dora}, ID_DELETE_ITEM},
        {"Compact Project", 36, 0, {}, ID_COMPACT_PROJECT},
        {"Backup Project", 48, 0, {}, ID_BACKUP_PROJECT},
        {"Attachment Settings", 60, 0, {}, ID_ATTACHMENT_SETTINGS},
        {"Make Single-User", 61, 0, {}, ID_TOGGLE_SINGLE_USER},
        {"Defect Numbering", 64, 0, {}, ID_DEFECT_NUMBERING},
        {"Save Project Template", 67, 0, {}, ID_SAVE_PROJECT_TEMPLATE},
        {"Create Release Notes", 46, 0, {}, ID_CREATE_RELEASE_NOTES},
    };
    // Reads the whole project file, so that a write of any record, even one no window shows, is
    // found by a plain comparison.
    auto fileBytes = [&] {
        std::ifstream in(doc->GetProjectPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Sorted, because a directory gives its entries in no fixed order.
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto deny = [&](const std::vector<uint32_t>& commands) {
        StoreTheirTesters([&](CUserGroup& group) { group.SetDisabledCommands(commands); });
    };
    // Compares the text with its ampersand, which marks the access key. Null when the list is not
    // open or has no such button, and the loop below takes that as not offered.
    auto button = [&](const Road& road) -> QPushButton* {
        auto* list = dynamic_cast<QWidget*>(doc->GetListWindow(road.listKind));
        for (QPushButton* b : list ? list->findChildren<QPushButton*>() : QList<QPushButton*>())
            if (b->text() == QString::fromLatin1(road.button))
                return b;
        return nullptr;
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.listKind) {
            CRecordListFrame* list = List(*doc, road.listKind);
            ASSERT_NE(list, nullptr);
            list->BringForward();
            SelectRows(*list, road.selected);
        }
        Settle();
        // The road has to be available before the right is taken. A command that was greyed out
        // for another reason would be refused too, and the test would pass without having asked
        // anything. The skip comes before the deny, so there is nothing to undo.
        if (road.command ? !frame->Router().Update(road.command).IsEnabled()
                         : !button(road) || !button(road)->isEnabled()) {
            ADD_FAILURE() << "not offered before the change";
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(deny({road.permission}));
        // Taken after the deny, which itself writes to the file. From here on any difference comes
        // from the road.
        const std::string before = fileBytes();
        const std::vector<std::string> around = files();
        const uint32_t defects = doc->GetDefectTable()->GetCount();
        const size_t previews = frame->findChildren<CPrintPreviewFrame*>().size();
        const size_t prints = printer.dialogPageCounts.size();
        exchange.exports = 0;
        ui.Clear();
        for (int i = 0; i < 4; ++i)
            ui.Answer(IDOK);  // what a road that acted would ask
        // Written with this-> because the local lambda has the same name as the fixture's file
        // dialogs. The answers give a road that wrongly goes on a file to write, so that it shows
        // up as a new name.
        this->files.Answer(dir.File("copy.bak"));
        this->files.Answer(dir.File("copy.ovr"));
        // A road that acted would open its own dialog.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        if (road.command) {
            EXPECT_FALSE(frame->Commands().Execute(road.command));
        } else {
            button(road)->click();
        }
        Settle();
        std::string name;
        doc->GetCommandName(road.permission, name);
        // The whole list is compared, so a second box or a question before the refusal also fails.
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"You do not have permission to use \"" + name + "\"."});
        EXPECT_TRUE(fileBytes() == before) << "nothing written";
        EXPECT_EQ(files(), around) << "no file made";
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), defects) << "no copy";
        EXPECT_FALSE(b->IsDeleted());
        EXPECT_EQ(unnumbered->GetNumber(), 0u);
        EXPECT_EQ(exchange.exports, 0) << "nothing exported";
        EXPECT_EQ(frame->findChildren<CPrintPreviewFrame*>().size(), previews) << "no preview";
        EXPECT_EQ(printer.dialogPageCounts.size(), prints) << "nothing printed";
        // A refused road did not use the file names. They are removed so that the next road does
        // not get them.
        this->files.script.clear();
        ASSERT_NO_FATAL_FAILURE(deny({}));
        // Reads the right given back, so the next row finds its command offered again.
        doc->CatchUpNow();
    }
}

// Another instance denies the command while its own dialog is up (the
// file to write, the settings): the command asks again once the dialog is
// answered and refuses with the same words; nothing is written, no file made.
TEST_F(RecordsUnderWindows, ACommandAsksItsPermissionAgainOnceItsDialogIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    // One variable serves the file dialog and the settings dialogs, since both hooks call run. It
    // is emptied as it is used, and the check further down reads from that whether a dialog came
    // at all.
    std::function<void()> whileOpen;
    auto run = [&whileOpen] {
        if (std::function<void()> f = std::exchange(whileOpen, nullptr))
            f();
    };
    struct CHookedFiles : CRecordingFileDialogs {
        std::function<void()> hook;
        std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) override
        {
            hook();
            return CRecordingFileDialogs::AskSaveFileName(request);
        }
    } hookedFiles;
    hookedFiles.hook = run;
    // Declared after hookedFiles and therefore destroyed before it, also when an ASSERT leaves the
    // test early. The fixture's file dialogs are back in place before the local ones go.
    struct CRestoreFiles {
        CRecordingFileDialogs& files;
        ~CRestoreFiles() { SetFileDialogs(&files); }
    } restoreFiles{files};
    SetFileDialogs(&hookedFiles);
    struct CHookedDialogs : IDocumentCommandDialogs {
        std::function<void()> hook;
        bool RunDefectNumbering(int flags[3], uint32_t& next) override
        {
            hook();
            // Answers with values that differ from the present ones: the first flag flips between
            // 0 and 1, and the next number rises by 10. With unchanged values a command that saved
            // in spite of the refusal might leave no trace in the file.
            flags[0] = 1 - flags[0];
            next += 10;
            return true;
        }
        bool RunAttachmentSettings(CAttachmentSettingsLogic&) override
        {
            hook();
            return true;
        }
    } hookedDialogs;
    hookedDialogs.hook = run;
    CServiceGuard dialogsGuard(SetDocumentCommandDialogs, &hookedDialogs);
    auto fileBytes = [&] {
        std::ifstream in(doc->GetProjectPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Road {
        const char* name;
        uint32_t permission;
        uint32_t command;
        bool aloneFirst;  // offered only while nobody else has the project open
    };
    const Road roads[] = {
        {"Backup Project", 48, ID_BACKUP_PROJECT, false},
        {"Save Project Template", 67, ID_SAVE_PROJECT_TEMPLATE, false},
        {"Defect Numbering", 64, ID_DEFECT_NUMBERING, false},
        {"Attachment Settings", 60, ID_ATTACHMENT_SETTINGS, true},
    };
    const std::string copy = dir.File("copy.bak");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::string before;
        hookedFiles.Answer(copy);
        // Runs inside the dialog. It opens the other instance if the row started without one,
        // takes the right away and then reads the file, so before already contains the deny.
        whileOpen = [&] {
            if (!other)
                OpenOther();
            StoreTheirTesters([&](CUserGroup& group) { group.SetDisabledCommands({road.permission}); });
            before = fileBytes();
        };
        // Attachment Settings is offered only while nobody else has the project open, so Bob
        // leaves first and comes back in the hook while the dialog is up.
        if (road.aloneFirst) {
            CApart apart;
            other->CloseProject();
            other.reset();
        }
        CDBDocBase::SetCurrent(doc);
        ui.Clear();
        // Expected to be true, unlike in the test before: the command was permitted when it
        // started and its dialog came up. The refusal follows after the answer.
        EXPECT_TRUE(frame->Commands().Execute(road.command));
        Settle();
        EXPECT_EQ(whileOpen, nullptr) << "its dialog was asked";
        std::string name;
        doc->GetCommandName(road.permission, name);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"You do not have permission to use \"" + name + "\"."});
        EXPECT_TRUE(fileBytes() == before) << "nothing written";
        EXPECT_FALSE(std::filesystem::exists(copy)) << "no file made";
        // Clears away a file that a failing row may have made, so that it does not make the next
        // row fail as well.
        std::filesystem::remove(copy);
        hookedFiles.script.clear();
        ASSERT_NO_FATAL_FAILURE(StoreTheirTesters([](CUserGroup& group) { group.SetDisabledCommands({}); }));
        doc->CatchUpNow();
    }
}

namespace {

// Puts the test's recording interface back when the hooked one goes.
struct CRestoreUi {
    // Declare it after the hooked recorder. It is then destroyed first, and the recorder is out of
    // service before it ceases to exist.
    CRecordingUserInterface& ui;
    ~CRestoreUi() { SetUserInterface(&ui); }
};

}  // namespace

// A window or question is open when another instance changes what I may
// do, then I answer it: the write asks the file's rule as it lands,
// nothing is written (a fresh open of the file holds what it held) and
// the words name the right. A new user goes into a group another
// instance holds or has deleted only once the group can take him.
TEST_F(RecordsUnderWindows, AWriteAsksTheRightsStoredWhileItsWindowOrQuestionWasOpen)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    CUserGroup* admins = AddGroup("Admins");
    CHookedBoxes hooked;
    CRestoreUi restoreUi{ui};
    SetUserInterface(&hooked);
    using T = RecordsUnderWindows;
    // Fills in a new user up to the point where Add would store him, and leaves the form open. The
    // login also serves as the first name. Null when no form came up, which is already recorded as
    // a failure.
    auto newUser = [](T& t, const char* login, CUserGroup* group) {
        CRecordForm* form = t.Create(ID_CREATE_USER);
        EXPECT_NE(form, nullptr);
        if (!form)
            return form;
        QTest::keyClicks(form->Controls().Get<QWidget>(IDC_PERSON_FIRST), login);
        QTest::keyClicks(form->Controls().Get<QWidget>(IDC_PERSON_LOGIN), login);
        QTest::keyClicks(form->Controls().Get<QWidget>(IDC_PERSON_PASSWORD), "pw");
        form->Controls().Get<CRecordCombo>(IDC_PERSON_GROUP)->SelectById(group->GetId());
        return form;
    };
    // A new user for the administrators, saved once the change is in.
    auto newAdmin = [&newUser](T& t, CHookedBoxes&, const std::function<void()>& change) {
        // A new user in a group means two writes, the user and the group that lists him. The two
        // rows that use this deny one right each, Add Users or Edit User Groups, and each must
        // stop both writes.
        CRecordForm* form = newUser(t, "neo", static_cast<CUserGroup*>(t.Named(kKindUserGroup, "Admins")));
        ASSERT_NE(form, nullptr);
        change();
        form->Click(IDC_EDITOR_ADD);
    };
    struct Road {
        const char* name;
        uint32_t permission;  // what the other instance denies my group
        // Opens the window or question; change runs while it is open.
        std::function<void(T&, CHookedBoxes&, const std::function<void()>& change)> run;
    };
    const Road roads[] = {
        {"New Defect's Add", 1,
         [](T& t, CHookedBoxes&, const std::function<void()>& change) {
             CRecordForm* form = t.Create(ID_CREATE_DEFECT);
             ASSERT_NE(form, nullptr);
             form->Controls().Get<CRecordCombo>(IDC_DEFECT_TYPE)->SelectById(t.obsolete);
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_DEFECT_SUMMARY), "Late one");
             change();
             form->Click(IDC_EDITOR_ADD);
         }},
        {"New Test Configuration's Add", 14,
         [](T& t, CHookedBoxes&, const std::function<void()>& change) {
             CRecordForm* form = t.Create(ID_CREATE_TEST_CONFIG);
             ASSERT_NE(form, nullptr);
             QTest::keyClicks(form->Controls().Get<QWidget>(IDC_CONFIG_NAME), "Lab Z");
             change();
             form->Click(IDC_EDITOR_ADD);
         }},
        {"New User into the administrators, Add Users denied", 5, newAdmin},
        {"New User into the administrators, Edit User Groups denied", 11, newAdmin},
        {"Merge's warning box", 47,
         [](T& t, CHookedBoxes& h, const std::function<void()>& change) {
             CRecordListFrame* list = t.List(*t.doc, kListDefects);
             ASSERT_NE(list, nullptr);
             list->BringForward();
             SelectRows(*list, {t.Defect("a"), t.Defect("b")});
             // The change runs in the warning box and OK follows, so the merge was permitted when
             // it asked and must ask again before it writes.
             h.whileUp = change;
             h.Answer(IDOK);
             (void)t.frame->Commands().Execute(ID_MERGE_DEFECTS);
         }},
        {"a test configuration's Delete box", 17,
         [](T& t, CHookedBoxes& h, const std::function<void()>& change) {
             t.DeleteOnList(h, kListTestConfigs, t.Named(kKindTestConfig, "Lab A"), change);
         }},
        {"the Users list's Delete box", 8,
         [](T& t, CHookedBoxes& h, const std::function<void()>& change) {
             t.DeleteOnList(h, kListUsers, t.dora, change);
         }},
    };
    auto fileBytes = [&] {
        std::ifstream in(doc->GetProjectPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        CDBDocBase::SetCurrent(doc);
        // Shows that the road starts with the right in hand. If the row before had not been
        // undone, its refusal would be counted for this one.
        ASSERT_TRUE(doc->IsAllowed(road.permission));
        std::string before;
        hooked.Clear();
        road.run(*this, hooked, [&] {
            ASSERT_NO_FATAL_FAILURE(
                StoreTheirTesters([&](CUserGroup& group) { group.SetDisabledCommands({road.permission}); }));
            before = fileBytes();
        });
        Settle();
        std::string name;
        doc->GetCommandName(road.permission, name);
        const std::vector<std::string> texts = hooked.Texts();
        const std::string words = "You do not have permission to use \"" + name + "\".";
        // Only the start is compared, because some roads add what will not happen to the same
        // text. The refusal must be in the last box.
        EXPECT_TRUE(!texts.empty() && texts.back().compare(0, words.size(), words) == 0)
            << ::testing::PrintToString(texts);
        // before is filled inside the change, so an empty string means the hook never ran and the
        // comparison after it would say nothing.
        EXPECT_FALSE(before.empty()) << "the change came while the window was open";
        EXPECT_TRUE(fileBytes() == before) << "nothing written";
        // Copied first, because closing a frame takes its form out of the list being walked.
        const std::vector<CRecordForm*> forms(CRecordForm::OpenForms().begin(), CRecordForm::OpenForms().end());
        for (CRecordForm* form : forms)
            if (form->GetOwnerFrame())
                form->GetOwnerFrame()->CloseFrame();
        hooked.script.clear();
        Settle();
        ASSERT_NO_FATAL_FAILURE(StoreTheirTesters([](CUserGroup& group) { group.SetDisabledCommands({}); }));
        doc->CatchUpNow();
    }
    // What a fresh open of the file holds: whether the record is there
    // (live), and a user's group and whether that group lists him.
    struct Stored {
        bool live = false;
        uint32_t group = 0;
        bool listed = false;
    };
    // Opens the file a third time and reads what is really stored, free of anything the two
    // running documents keep in memory. It logs in as Dora, so it also depends on her record
    // having survived the delete row.
    auto stored = [&](uint32_t kind, const std::string& nameOrLogin) {
        CApart apart;
        Stored result;
        {
            CDBDoc fresh;
            EXPECT_TRUE(fresh.OpenProject(doc->GetProjectPath(), "dora", ""));
            CDBRecordList* table = fresh.GetTable(kind);
            for (uint32_t i = 1; table && i <= table->GetCount(); ++i) {
                CDBRecord* record = table->RecordAt(i);
                std::string name;
                record->GetName(name);
                auto* person = dynamic_cast<CUser*>(record);
                // Persons are matched by login and defects by summary; other kinds keep the name
                // from GetName.
                if (person)
                    person->GetLogin(name);
                else if (auto* defect = dynamic_cast<CDefect*>(record))
                    name = defect->GetSummary();
                if (name != nameOrLogin || record->IsDeleted())
                    continue;
                result.live = true;
                if (person) {
                    result.group = person->GetUserGroupId();
                    auto* group = static_cast<CUserGroup*>(fresh.FindRecord(kKindUserGroup, result.group));
                    // A stored user counts as listed only when the group he names also has him
                    // among its members, which catches a write that stored one half of the pair.
                    result.listed = group && group->IsMember(person->GetId());
                }
            }
            fresh.CloseProject();
        }
        CDBDocBase::SetCurrent(doc);
        return result;
    };
    EXPECT_FALSE(stored(kKindDefect, "Late one").live);
    EXPECT_FALSE(stored(kKindTestConfig, "Lab Z").live);
    EXPECT_FALSE(stored(kKindUser, "neo").live);
    EXPECT_TRUE(stored(kKindTestConfig, "Lab A").live) << "not deleted";
    EXPECT_TRUE(stored(kKindUser, "dora").live) << "not deleted";
    EXPECT_TRUE(stored(kKindDefect, "b").live) << "not merged";

    // The group another instance holds: refused in words, nothing stored;
    // once it lets go, the same Add stores the user in it.
    {
        CDBDocBase::SetCurrent(doc);
        CRecordForm* form = newUser(*this, "held", admins);
        ASSERT_NE(form, nullptr);
        // Bob holds the group's record as if he had it in an editor. The new user must not be
        // stored without the group that has to list him.
        ASSERT_EQ(other->GetEngine()->LockRecord(kKindUserGroup, admins->GetId(), bob->GetId()), dbOK);
        hooked.Clear();
        form->Click(IDC_EDITOR_ADD);
        Settle();
        EXPECT_EQ(hooked.Texts(), std::vector<std::string>{"The user group \"Admins\" is being edited and could not "
                                                           "be updated. The user was not added."});
        EXPECT_FALSE(stored(kKindUser, "held").live);
        ASSERT_EQ(other->GetEngine()->UnlockRecord(kKindUserGroup, admins->GetId()), dbOK);
        hooked.Clear();
        // The same window with what was typed still in it. The refusal must have left it usable,
        // and now both the user and the group's member list are written.
        form->Click(IDC_EDITOR_ADD);
        Settle();
        EXPECT_EQ(hooked.Texts(), std::vector<std::string>{});
        const Stored held = stored(kKindUser, "held");
        EXPECT_TRUE(held.live);
        EXPECT_EQ(held.group, admins->GetId());
        EXPECT_TRUE(held.listed);
        if (!CRecordForm::OpenForms().empty())
            CRecordForm::OpenForms().back()->GetOwnerFrame()->CloseFrame();
        Settle();
    }
    // The group another instance deleted while the form was open.
    {
        CUserGroup* doomed = AddGroup("Doomed");
        CRecordForm* form = newUser(*this, "orphan", doomed);
        ASSERT_NE(form, nullptr);
        {
            CApart apart;
            // Doomed was made after Bob's instance last looked at the file. He has to read it
            // before his list can show and delete it.
            other->CatchUpNow();
        }
        hooked.Answer(IDOK);  // the other instance's delete question
        ASSERT_NO_FATAL_FAILURE(OtherDeletes(kListUserGroups, kKindUserGroup, doomed->GetId()));
        hooked.Clear();
        form->Click(IDC_EDITOR_ADD);
        Settle();
        const std::vector<std::string> texts = hooked.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("deleted") != std::string::npos;
        })) << ::testing::PrintToString(texts);
        EXPECT_FALSE(stored(kKindUser, "orphan").live);
    }
}

namespace {

// The save dialog of an export, answered with path once change ran.
struct CChangingSaveDialog : IFileDialogs {
    // Hands out path on each call and runs the change on the first one alone, so an export gets
    // its file name when the limits have already moved.
    std::optional<std::string> AskSaveFileName(const FileDialogRequest&) override
    {
        if (std::function<void()> run = std::exchange(whileOpen, nullptr))
            run();
        return path;
    }
    std::optional<std::string> AskOpenFileName(const FileDialogRequest&) override { return std::nullopt; }
    std::function<void()> whileOpen;
    std::string path;
};

// The letters and digits of a text, word by word.
std::vector<std::string> WordsOf(const std::string& text)
{
    // Splits at anything that is not a letter or digit: "a, b-1" gives a, b and 1. The tests can
    // then ask for the whole word a, where a search for the letter would find it in nearly any
    // text.
    std::vector<std::string> out;
    std::string word;
    // The added space ends the last word, which would otherwise be lost when the text stops with a
    // letter. The cast below is needed because isalnum must not be given a negative value.
    for (const char c : text + " ")
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word.push_back(c);
        } else if (!word.empty()) {
            out.push_back(std::exchange(word, std::string()));
        }
    return out;
}

}  // namespace

// Every road a right governs, opened with the right; another instance
// takes it away (or deletes what the road chose) while its editor, dialog,
// picker or box is open, and then the user answers: nothing is written and
// nothing handed out, in words that name the command. The same road with
// an unrelated right taken writes (the control). No write the roads make
// passes outside the gate.
TEST_F(RecordsUnderWindows, EveryGovernedRoadAsksTheGateAsTheFileHoldsItWhenAnswered)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    using T = RecordsUnderWindows;
    // What the rows choose, made before the count of unnamed writes starts.
    CUser* eve = AddPerson("Eve", "eve");
    CUserGroup* admins = AddGroup("Admins");
    CUserGroup* home = AddGroup("Home");
    {
        CFixtureAct fixture(*doc);
        // Eve starts as a proper member of Home, stored on both sides. The rows that move her to
        // another group then change an existing membership on either side.
        eve->SetUserGroupId(home->GetId());
        ASSERT_EQ(doc->GetUserTable()->UpdateRecord(eve), dbOK);
        home->AddMember(eve->GetId());
        ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(home), dbOK);
    }
    // Two of each, indexed by the pass. The control really moves, transfers or deletes, so the
    // refused pass and the control must not share a record.
    CUserGroup* gone[2] = {AddGroup("Gone 1"), AddGroup("Gone 2")};
    CUserGroup* picked[2] = {AddGroup("Picked 1"), AddGroup("Picked 2")};
    CUserGroup* empty[2] = {AddGroup("Empty 1"), AddGroup("Empty 2")};
    CUserGroup* spare[2] = {AddGroup("Spare 1"), AddGroup("Spare 2")};
    CUser* customers[3][2];
    for (int i = 0; i < 3; ++i)
        for (int pass = 0; pass < 2; ++pass)
            customers[i][pass] =
                AddPerson(("Cust" + std::to_string(i) + std::to_string(pass)).c_str(), nullptr, true);
    {
        CApart apart;
        // These groups and persons came after Bob's instance was opened. He reads them now, as
        // later rows have him delete or change some of them.
        other->CatchUpNow();
    }
    CDBDocBase::SetCurrent(doc);
    CHookedBoxes hooked;
    CRestoreUi restoreUi{ui};
    SetUserInterface(&hooked);
    CChangingSaveDialog saveDialog;
    guards.Install(SetFileDialogs, static_cast<IFileDialogs*>(&saveDialog));
    // Set Password's dialog: the change comes while it is up.
    struct CChangingPasswordDialogs : CScriptedDocumentDialogs {
        bool RunSetPassword(CSetPasswordSteps& steps) override
        {
            if (whileOpen)
                std::exchange(whileOpen, nullptr)();
            return CScriptedDocumentDialogs::RunSetPassword(steps);
        }
        std::function<void()> whileOpen;
    } passwordDialogs;
    guards.Install(SetDocumentDialogs, static_cast<IDocumentDialogs*>(&passwordDialogs));
    // Makes sure my password is the empty one before Set Password is tried, so that the road does
    // not fail on the old password.
    if (!me->CheckPassword("")) {
        CFixtureAct fixture(*doc);
        ASSERT_TRUE(me->SetPassword(""));
        ASSERT_EQ(doc->GetUserTable()->UpdateRecord(me), dbOK);
    }
    // Taken once the preparations are stored, so that their writes, made under CFixtureAct, are
    // not counted against the roads.
    const uint64_t unnamedBefore = doc->WriteWatch().UnnamedWrites();

    using Change = std::function<void()>;
    // The record's editor from its list: typed in, then the change, then saved.
    auto editAndSave = [](T& t, uint32_t listKind, CDBRecord* record, const std::function<void(CRecordForm&)>& type,
                          const Change& change) {
        CRecordForm* form = t.OpenFromList(listKind, record, kEditorModeEditRecord);
        ASSERT_NE(form, nullptr);
        type(*form);
        change();
        form->Click(IDC_EDITOR_ADD);
    };
    // A defect editor's button that opens the event dialog, the change
    // while it is up; then the editor saved.
    auto eventButton = [](const char* defect, int button) {
        // Builds the run function for one button and one defect. The two values are copied into
        // it, because it is called long after this function has returned.
        return [defect, button](T& t, CHookedBoxes&, const Change& change, int) {
            CRecordForm* form = t.OpenFromList(kListDefects, t.Defect(defect), kEditorModeEditRecord);
            ASSERT_NE(form, nullptr);
            t.events.whileOpen = change;
            form->Click(button);
            EXPECT_EQ(t.events.whileOpen, nullptr) << "the event dialog came";
            form->Click(IDC_EDITOR_ADD);
        };
    };
    auto otherDeletesGroup = [](T& t, CHookedBoxes& h, CUserGroup* group) {
        // This test has its own recorder installed, so the OK for Bob's question has to be queued
        // there; the one OtherDeletes queues goes to the fixture's recorder.
        h.Answer(IDOK);  // the other instance's delete question
        ASSERT_NO_FATAL_FAILURE(t.OtherDeletes(kListUserGroups, kKindUserGroup, group->GetId()));
    };
    auto transfer = [](T& t, CUser* customer, uint32_t group, const Change& change) {
        auto* list = dynamic_cast<CPersonListFrame*>(t.List(*t.doc, kListCustomers));
        ASSERT_NE(list, nullptr);
        SelectRows(*list, {customer});
        // Stands in for the group picker. The change comes while it is open, then the group chosen
        // before the change is returned, which by then may be deleted.
        list->SetGroupChooser([&](CDBDoc&) {
            change();
            return group;
        });
        list->OnTransfer();
    };
    auto setUp = [](T& t, const std::function<void(CListSetupDlg&)>& act) {
        // A fresh dialog for each use, on the list of defect types. It is driven without being
        // shown and goes when act has returned.
        CListSetupDlg dialog(*t.doc, *FindListFieldSpec(ID_CONFIGURE_TYPES));
        ASSERT_TRUE(dialog.OnInitDialog());
        act(dialog);
    };
    // The name the dialog asks for, given once the change is in.
    auto answerName = [](CListSetupDlg& dialog, const Change& change, const std::string& answer) {
        dialog.SetAskName([&change, answer](const std::string&, std::string& name) {
            change();
            name = answer;
            return true;
        });
    };
    // A road that was refused opened no preview, and that gives an empty list: nothing was handed
    // out.
    auto previewWords = [](T& t) {
        const std::optional<std::string> text = t.TakePreviewText();
        return text ? WordsOf(*text) : std::vector<std::string>();
    };
    auto exportWords = [&saveDialog](T&) {
        // A file that was not made cannot be read and gives no words, and removing it does no
        // harm. If it was made, it goes, so the next pass starts without it.
        std::ifstream in(saveDialog.path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::filesystem::remove(saveDialog.path);
        return WordsOf(text);
    };

    // A governed road and how to judge it. The table is run twice per row: pass 0 takes the right
    // the road needs, or makes the change in deletes, and pass 1 takes an unrelated one. The
    // outcome is read from stored if set, otherwise from handedOut, otherwise from whether the
    // project file changed.
    struct Row {
        const char* name;
        uint32_t permission;  // taken from my group by the other instance
        // The other instance's change instead, per pass (0: denied, 1: control).
        std::function<void(T&, CHookedBoxes&)> deletes;
        // A single dash means that no refusal is looked for, because the road stops a part of its
        // work without a box.
        std::string words;  // the refusal's start; empty: the permission's words
        // Opens the road; change runs while it is open. pass 0 or 1.
        std::function<void(T&, CHookedBoxes&, const Change& change, int pass)> run;
        // A copy road: the words it handed out.
        std::function<std::vector<std::string>(T&)> handedOut;
        // A road whose other writes stand: whether the governed one was made.
        std::function<bool(T&, int pass)> stored;
    };
    // Each pass has its own sender, so a customer made in the control cannot be mistaken for one
    // made in the refused pass.
    auto mailFrom = [](int pass) { return "zed" + std::to_string(pass) + "@example.com"; };
    const std::string groupGone = "The user group chosen for this user was deleted by another user.";
    const Row rows[] = {
        {"an existing user's password, Edit User Login", 38, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             editAndSave(t, kListUsers, eve, [&](CRecordForm& form) {
                 // The pass goes into the password: stolen0 is typed while the right is gone and
                 // stolen1 in the control. The logins at the end of the test use both.
                 QTest::keyClicks(form.Controls().Get<QWidget>(IDC_PERSON_PASSWORD), "stolen" + QString::number(pass));
             }, change);
         }},
        {"a user moved to another group, Edit User Groups", 11, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int) {
             editAndSave(t, kListUsers, eve, [&](CRecordForm& form) {
                 form.Controls().Get<CRecordCombo>(IDC_PERSON_GROUP)->SelectById(admins->GetId());
             }, change);
         }},
        {"a user moved to a group the other instance deleted", 0,
         [&](T& t, CHookedBoxes& h) { otherDeletesGroup(t, h, gone[0]); }, groupGone,
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             editAndSave(t, kListUsers, eve, [&](CRecordForm& form) {
                 form.Controls().Get<CRecordCombo>(IDC_PERSON_GROUP)->SelectById(gone[pass]->GetId());
             }, change);
         }},
        {"my own password, Set Password", kPermSetPassword, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             passwordDialogs.whileOpen = change;
             passwordDialogs.typed = {"mine" + std::to_string(pass), "mine" + std::to_string(pass)};
             EXPECT_TRUE(t.frame->Commands().Execute(ID_SET_PASSWORD));
             EXPECT_EQ(passwordDialogs.whileOpen, nullptr) << "the dialog came";
         }},
        {"a group's security pages, See Security Tab", 13, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int) {
             editAndSave(t, kListUserGroups, admins, [](CRecordForm& form) {
                 auto* own = form.Controls().Get<QAbstractButton>(IDC_GROUP_OWN_ONLY);
                 // Flips the box whichever way it stands, so there is a change to save in both
                 // passes.
                 own->setChecked(!own->isChecked());
             }, change);
         }},
        {"Describe Fix from the defect editor's button", 32, nullptr, {}, eventButton("b", IDC_DEFECT_FIX)},
        {"Add Comments from the defect editor's button", 41, nullptr, {}, eventButton("c", IDC_DEFECT_COMMENT)},
        {"Export of the selected defects", 2, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             const std::vector<CDBRecord*> selected{t.Defect("a"), t.Defect("b"), t.Defect("mine")};
             CExportSession session(*t.doc, &selected, kKindDefect);
             saveDialog.path = t.dir.File("export" + std::to_string(pass) + ".txt");
             saveDialog.whileOpen = change;
             EXPECT_TRUE(session.RunExport(true));
         },
         exportWords},
        {"the defect list's Print to its preview", 2, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int) {
             CRecordListFrame* list = t.List(*t.doc, kListDefects);
             ASSERT_NE(list, nullptr);
             list->BringForward();
             // Queued before the command, as the options dialog blocks. The change comes with the
             // dialog already up, and only then is Preview pressed, so the permission that let the
             // command start is out of date when the copy is made.
             QTimer::singleShot(0, [change] {
                 change();
                 if (auto* dialog = qobject_cast<CPrintOptionsDlg*>(QApplication::activeModalWidget()))
                     dialog->Controls().Get<QPushButton>(kPrintOptionsPreview)->click();
             });
             EXPECT_TRUE(t.frame->Commands().Execute(ID_FILE_PRINT));
             t.Settle();
         },
         previewWords},
        {"an existing defect's save, Edit Defects", kPermEditDefects, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int) {
             editAndSave(t, kListDefects, t.Defect("mine"), [](CRecordForm& form) {
                 // The control stores the longer summary, and from then on the defect is no longer
                 // found as mine. Rows that look it up under that name have to stand before this
                 // one.
                 QTest::keyClicks(form.Controls().Get<QWidget>(IDC_DEFECT_SUMMARY), " more");
             }, change);
         }},
        {"a test configuration's save, Edit Test Configurations", 16, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int) {
             editAndSave(t, kListTestConfigs, t.Named(kKindTestConfig, "Lab B"), [](CRecordForm& form) {
                 QTest::keyClicks(form.Controls().Get<QWidget>(IDC_CONFIG_NAME), "x");
             }, change);
         }},
        {"the User Groups list's Delete box, Delete User Groups", 12, nullptr, {},
         [&](T& t, CHookedBoxes& h, const Change& change, int pass) {
             t.DeleteOnList(h, kListUserGroups, spare[pass], change);
         }},
        {"Set Up Project Fields' Add", kPermSetUpFields, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             setUp(t, [&](CListSetupDlg& dialog) {
                 answerName(dialog, change, "Added " + std::to_string(pass));
                 dialog.Click(IDC_LIST_ADD);
             });
         }},
        {"Set Up Project Fields' Rename", kPermSetUpFields, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             setUp(t, [&](CListSetupDlg& dialog) {
                 dialog.SelectRow(1);
                 answerName(dialog, change, "Renamed " + std::to_string(pass));
                 dialog.Click(IDC_LIST_EDIT);
             });
         }},
        {"Set Up Project Fields' Move", kPermSetUpFields, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int) {
             setUp(t, [&](CListSetupDlg& dialog) {
                 dialog.SelectRow(1);
                 // No name is asked for in a move, so the change is made between the selection and
                 // the click, with the dialog open.
                 change();
                 dialog.Click(IDC_LIST_DOWN);
             });
         }},
        {"Transfer to User List", 66, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             transfer(t, customers[0][pass], admins->GetId(), change);
         }},
        {"Transfer to User List, Add Users", kPermAddUsers, nullptr, {},
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             transfer(t, customers[1][pass], admins->GetId(), change);
         }},
        {"Transfer to User List into a group the other instance deleted", 0,
         [&](T& t, CHookedBoxes& h) { otherDeletesGroup(t, h, picked[0]); },
         "The user group you chose was deleted by another user meanwhile.",
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             transfer(t, customers[2][pass], picked[pass]->GetId(), change);
         }},
        {"Duplicate on the User Groups list", kPermAddUserGroups, nullptr, {},
         [&](T& t, CHookedBoxes& h, const Change& change, int) {
             CRecordListFrame* list = t.List(*t.doc, kListUserGroups);
             ASSERT_NE(list, nullptr);
             SelectRows(*list, {admins});
             // The first box of Duplicate is a note. The change arrives there, and the copy has to
             // be checked again after it.
             h.whileUp = change;  // the note box
             list->OnDuplicate();
         }},
        {"the User Groups list's Delete of a group that gains a member", 0,
         [&](T& t, CHookedBoxes&) {
             CApart apart;
             auto* g = static_cast<CUserGroup*>(t.other->FindRecord(kKindUserGroup, empty[0]->GetId()));
             auto* d = static_cast<CUser*>(t.other->FindRecord(kKindUser, t.dora->GetId()));
             ASSERT_TRUE(g && d);
             d->SetUserGroupId(g->GetId());
             EXPECT_EQ(t.other->GetUserTable()->UpdateRecord(d), dbOK);
             g->AddMember(d->GetId());
             EXPECT_EQ(t.other->GetUserGroupTable()->UpdateRecord(g), dbOK);
             t.other->PostRecordMessage(kMsgRecordChanged, kKindUserGroup, g->GetId());
         },
         "All users must belong to a group",
         [&](T& t, CHookedBoxes& h, const Change& change, int pass) {
             t.DeleteOnList(h, kListUserGroups, empty[pass], change);
         }},
        {"the defect list's Delete box, Delete Defects", kPermDeleteDefects, nullptr, {},
         [&](T& t, CHookedBoxes& h, const Change& change, int) {
             CRecordListFrame* list = t.List(*t.doc, kListDefects);
             ASSERT_NE(list, nullptr);
             list->BringForward();
             SelectRows(*list, {t.Defect("c")});
             h.whileUp = change;
             h.Answer(IDOK);
             list->OnDelete();
         }},
        // Add Defects holds: the defect is stored, its sender made no customer.
        {"a mail check's customer for an unknown sender, Add Customers", kPermAddCustomers, nullptr, "-",
         [&](T& t, CHookedBoxes&, const Change& change, int pass) {
             // A mail check has no window to hold open, so the change simply comes right before
             // it.
             change();
             EXPECT_TRUE(CreateDefectFromMail(*t.doc, "From: Zed <" + mailFrom(pass) + ">\r\nSubject: zed " +
                                                          std::to_string(pass) + "\r\n\r\nIt fails.\r\n"));
         },
         nullptr,
         [&](T& t, int pass) {
             CUserTable* persons = t.doc->GetUserTable();
             for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
                 std::string address;
                 static_cast<CUser*>(persons->RecordAt(i))->GetEmailAddress(address);
                 if (address == mailFrom(pass))
                     return true;
             }
             return false;
         }},
    };
    auto fileBytes = [&] {
        std::ifstream in(doc->GetProjectPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Row& row : rows)
        for (int pass = 0; pass < 2; ++pass) {
            const bool control = pass == 1;
            SCOPED_TRACE(std::string(row.name) + (control ? ", the control" : ""));
            CDBDocBase::SetCurrent(doc);
            ASSERT_TRUE(!row.permission || doc->IsAllowed(row.permission));
            std::string before;
            hooked.Clear();
            row.run(*this, hooked, [&] {
                if (control || !row.deletes) {
                    // The control also denies something, so both passes go through the same store
                    // and catch-up. The difference between them is just whether the right taken is
                    // the one the road needs.
                    const uint32_t taken = control ? uint32_t(kPermCompact) : row.permission;
                    ASSERT_NO_FATAL_FAILURE(
                        StoreTheirTesters([&](CUserGroup& group) { group.SetDisabledCommands({taken}); }));
                } else {
                    row.deletes(*this, hooked);
                }
                CDBDocBase::SetCurrent(doc);
                // Read last in the change, so the other instance's own write is already part of
                // it.
                before = fileBytes();
            }, pass);
            Settle();
            EXPECT_FALSE(before.empty()) << "the change came while the road was open";
            const std::vector<std::string> texts = hooked.Texts();
            // Gathers the phrases by which a refusal can be known. The control must contain none
            // of them, so a road that wrote and still complained fails as well.
            const bool refusedInWords = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
                return text.find("You do not have permission") != std::string::npos ||
                       text.find("deleted by another user") != std::string::npos ||
                       text.find("must belong to a group") != std::string::npos;
            });
            if (control) {
                EXPECT_FALSE(refusedInWords) << ::testing::PrintToString(texts);
            } else if (row.words != "-") {
                std::string words = row.words;
                if (words.empty()) {
                    std::string name;
                    doc->GetCommandName(row.permission, name);
                    words = "You do not have permission to use \"" + name + "\".";
                }
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                    return text.compare(0, words.size(), words) == 0;
                })) << words << "\n" << ::testing::PrintToString(texts);
            }
            if (row.stored) {
                // In the control the governed write has to be there, in the refused pass it must
                // not, so the pass itself is the expected value.
                EXPECT_EQ(row.stored(*this, pass), control);
            } else if (row.handedOut) {
                const std::vector<std::string> out = row.handedOut(*this);
                // a and b must both be in the copy in the control and both be missing otherwise.
                // The control shows that the words can be found at all.
                for (const char* hidden : {"a", "b"})
                    EXPECT_EQ(std::find(out.begin(), out.end(), hidden) != out.end(), control)
                        << hidden << ::testing::PrintToString(out);
            } else {
                EXPECT_EQ(fileBytes() == before, !control) << (control ? "written" : "nothing written");
            }
            // The road's windows go, their changes unsaved.
            for (int i = 0; i < 4; ++i)
                hooked.Answer(IDNO);
            const std::vector<CRecordForm*> forms(CRecordForm::OpenForms().begin(), CRecordForm::OpenForms().end());
            for (CRecordForm* form : forms)
                if (form->GetOwnerFrame())
                    form->GetOwnerFrame()->CloseFrame();
            Settle();
            hooked.script.clear();
            ASSERT_NO_FATAL_FAILURE(StoreTheirTesters([](CUserGroup& group) { group.SetDisabledCommands({}); }));
            // Hearing the change and letting the windows follow it are two steps. Both are done
            // here, so the next pass starts with full rights and no pending closing.
            doc->CatchUpNow();
            doc->FollowUserLimits();
            Settle();
        }
    const uint32_t kind = doc->WriteWatch().LastUnnamedKind();
    EXPECT_EQ(doc->WriteWatch().UnnamedWrites(), unnamedBefore)
        << "a governed write outside the gate, kind "
        << std::string{char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind)};

    // A fresh open of the file: nobody logs in with a password typed while
    // the right was gone; the control's password holds.
    CApart apart;
    {
        CDBDoc fresh;
        // Typed while the right was gone, so it must not open the project. Together with the login
        // below it proves the refusal by what the file accepts, and not just by what the boxes
        // said.
        EXPECT_FALSE(fresh.OpenProject(doc->GetProjectPath(), "eve", "stolen0"));
        fresh.CloseProject();
    }
    {
        CDBDoc fresh;
        EXPECT_TRUE(fresh.OpenProject(doc->GetProjectPath(), "eve", "stolen1"));
        fresh.CloseProject();
    }
    CDBDocBase::SetCurrent(doc);
}

// Another instance narrows my group to the defects I added and stores it;
// my program has not looked at the file since. A new copy made now, by
// the list's Print to its preview, a report's Preview button, a list's
// Export or Create Release Notes to its window, catches up first and holds
// nothing of what the group now hides.
TEST_F(RecordsUnderWindows, ACopyRoadHoldsALimitStoredJustBeforeIt)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    CRecordingExchange exchange;
    guards.Install(SetExchangeService, &exchange);
    // Each defect's release notes are its summary.
    for (const char* summary : {"a", "b", "c", "mine"}) {
        // Puts the defect's own summary into its release notes, so the release notes window can be
        // searched for the same words as the other copies.
        CDefect* defect = Defect(summary);
        const CLongText notes(summary);
        defect->AddEvent(std::make_unique<CReleaseNotesEvent>(0, 0, &notes, "1.0"));
        ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
    }
    // Splits at white space only, so punctuation stays with its word. That is enough here, where
    // the summaries stand alone.
    auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    };
    // The words of the window the road opened, which it closes.
    auto previewWords = [&words](RecordsUnderWindows& t) {
        const std::optional<std::string> text = t.TakePreviewText();
        EXPECT_TRUE(text.has_value()) << "no preview";
        return text ? words(*text) : std::vector<std::string>();
    };
    auto notesWords = [&words](RecordsUnderWindows& t) {
        // The dialog is modal, so the press on its preview button is queued first and runs inside
        // its loop.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<CReleaseNotesDlg*>(QApplication::activeModalWidget()))
                dialog->Controls().Get<QPushButton>(IDC_RN_PREVIEW)->click();
        });
        EXPECT_TRUE(t.frame->Commands().Execute(ID_CREATE_RELEASE_NOTES));
        t.Settle();
        const auto shown = t.frame->findChildren<CTextViewFrame*>();
        EXPECT_FALSE(shown.isEmpty()) << "no release notes";
        if (shown.isEmpty())
            return std::vector<std::string>();
        const std::string text = shown.back()->TextView().TextBox()->toPlainText().toStdString();
        shown.back()->CloseFrame();
        t.Settle();
        return words(text);
    };
    auto exported = [&exchange](RecordsUnderWindows& t, uint32_t listKind) {
        t.List(*t.doc, listKind)->BringForward();
        // Cleared here, as the double keeps adding to its list. What is returned comes from this
        // one export.
        exchange.exported.clear();
        EXPECT_TRUE(t.frame->Commands().Execute(ID_EXPORT));
        return exchange.exported;
    };
    struct Road {
        const char* name;
        std::function<std::vector<std::string>(RecordsUnderWindows&)> copy;  // the words copied
        // Checked as well as the missing words, because an empty copy would hide everything and
        // still be wrong. For the workbook nothing is left: its one entry is a, which Carla
        // reported.
        std::vector<std::string> mine;  // what the copy of my own defects holds
    };
    const Road roads[] = {
        {"the defect list's Print to its preview",
         [&](RecordsUnderWindows& t) {
             (void)t.Preview(kListDefects);
             return previewWords(t);
         },
         {"mine"}},
        {"the report list's Preview button",
         [&](RecordsUnderWindows& t) {
             CRecordListFrame* list = t.List(*t.doc, kListReports);
             SelectRows(*list, {t.report});
             for (QPushButton* button : list->findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("P&review"))
                     button->click();
             t.Settle();
             return previewWords(t);
         },
         {"mine"}},
        {"the defect list's Export", [&](RecordsUnderWindows& t) { return exported(t, kListDefects); }, {"mine"}},
        // a is assigned to me, and reported by Carla.
        {"the workbook's Export", [&](RecordsUnderWindows& t) { return exported(t, kListWorkbook); }, {}},
        {"Create Release Notes to its window", notesWords, {"mine"}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // No tick and no catch-up follows, so the road has to look at the file on its own before
        // it makes the copy.
        ASSERT_NO_FATAL_FAILURE(StoreTheirTesters([](CUserGroup& group) { group.SetOwnDefectsOnly(1); }));
        ui.Clear();
        const std::vector<std::string> w = road.copy(*this);
        for (const std::string& held : road.mine)
            EXPECT_NE(std::find(w.begin(), w.end(), held), w.end()) << held << ::testing::PrintToString(w);
        for (const char* hidden : {"a", "b", "c"})
            EXPECT_EQ(std::find(w.begin(), w.end(), hidden), w.end()) << hidden << ::testing::PrintToString(w);
        // Back to every defect for the next road.
        ASSERT_NO_FATAL_FAILURE(StoreTheirTesters([](CUserGroup& group) { group.SetOwnDefectsOnly(0); }));
        doc->CatchUpNow();
        // Ends the limit for the windows as well. Otherwise the next road would start with
        // closings still to come from this one.
        doc->FollowUserLimits();
        Settle();
    }
}

// Another instance narrows my group's visibility filter (the group itself
// is not changed) and my program has heard it, but the windows have not
// followed yet: each of the text view's roads to the clipboard asks as its
// Save As does and puts nothing there, and a customer's History lists only
// what I may see; a text window that holds nothing of the project stays.
TEST_F(RecordsUnderWindows, ACopyFromAWindowAsksAsItsSaveAsOnceAChangeIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    CRecordForm* person = OpenFromList(kListCustomers, carla, kEditorModeViewRecord);
    ASSERT_NE(person, nullptr);
    auto* history = qobject_cast<QListWidget*>(person->GetDlgItem(IDC_PERSON_HISTORY));
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->count(), 3);
    QPointer<CTextViewFrame> plain = OpenTextViewer("plain.txt", "plain words");
    ASSERT_FALSE(plain.isNull());
    // Selected like the others, so if Edit > Copy went to this window in place of the viewer, its
    // words would be on the clipboard.
    plain->TextView().TextBox()->selectAll();
    // Keeps the filter's range as it was before the first change, to put it back after each road.
    const FilterRange every = filter->Restrictions().number;
    auto storeTheirFilter = [&](const FilterRange& number) {
        {
            CApart apart;
            auto* theirs = static_cast<CFilter*>(other->FindRecord(kKindFilter, filter->GetId()));
            ASSERT_NE(theirs, nullptr);
            theirs->Restrictions().number = number;
            ASSERT_EQ(other->GetFilterTable()->UpdateRecord(theirs), dbOK);
            other->PostRecordMessage(kMsgRecordChanged, kKindFilter, theirs->GetId());
        }
        CDBDocBase::SetCurrent(doc);
    };
    struct Road {
        const char* name;
        std::function<void(CTextViewFrame&)> copy;
    };
    const Road roads[] = {
        {"Edit > Copy", [&](CTextViewFrame&) { (void)frame->Commands().Execute(ID_EDIT_COPY); }},  // refused, told
        {"the box's own Ctrl+Insert",
         [](CTextViewFrame& viewer) {
             QTest::keyClick(viewer.TextView().TextBox(), Qt::Key_Insert, Qt::ControlModifier);
         }},
        {"the box's menu's Copy",
         [&](CTextViewFrame& viewer) {
             // The box's menu runs its own loop, so the choice is queued before the event that
             // opens it. If no menu came up nothing is triggered. The menu is closed at the end,
             // or the event below would not return.
             QTimer::singleShot(0, frame.get(), [] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 if (!menu)
                     return;
                 for (QAction* action : menu->actions())
                     if (action->objectName() == QStringLiteral("edit-copy"))
                         action->trigger();
                 menu->close();
             });
             QPlainTextEdit* box = viewer.TextView().TextBox();
             const QPoint at(5, 5);
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
             QCoreApplication::sendEvent(box->viewport(), &event);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // A new viewer for each road, because the road before has closed the last one.
        QPointer<CTextViewFrame> viewer = OpenTextViewer("b.txt", "b's notes");
        ASSERT_FALSE(viewer.isNull());
        viewer->HoldProjectCopy(*doc);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_NO_FATAL_FAILURE(storeTheirFilter({1, 4, 4}));  // mine only
        // Hears the change but does not let the windows follow. The viewer is still open for the
        // copy to be tried, while History already shows its new rows.
        doc->CatchUpNow();
        EXPECT_EQ(history->count(), 0) << "Carla reported a, b and c, none of them mine";

        // Edit > Copy goes to the active window, so the viewer has to be that one, with its text
        // selected. An empty selection would leave the clipboard alone for the wrong reason.
        if (QMdiArea* area = viewer->mdiArea())
            area->setActiveSubWindow(viewer);
        viewer->TextView().TextBox()->setFocus();
        viewer->TextView().TextBox()->selectAll();
        Settle();
        ui.Clear();
        road.copy(*viewer);
        Settle();
        // The clipboard still holds what the test put there, so the refused copy did not even
        // empty it.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_TRUE(viewer.isNull());
        EXPECT_EQ(Seen("Your user group's limits changed, so the report previews and text windows made before were "
                       "closed: they may hold records you can no longer see. Nothing more was saved or printed from "
                       "them."),
                  1u)
            << ::testing::PrintToString(ui.Texts());
        EXPECT_FALSE(plain.isNull()) << "it holds nothing of the project";

        // Every defect again for the next road.
        ASSERT_NO_FATAL_FAILURE(storeTheirFilter(every));
        doc->CatchUpNow();
        doc->FollowUserLimits();
        Settle();
    }
    if (person->GetOwnerFrame())
        person->GetOwnerFrame()->CloseFrame();
    Settle();
}

// Another instance narrows what my group sees while a text view made under
// the old limits is open: a selection made in it then hands nothing out,
// neither through the box's own copy nor to the primary selection of a
// desktop that keeps one, and the window closes with its word.
TEST_F(RecordsUnderWindows, ATextViewsSelectionHandsOutNothingOnceTheLimitsChanged)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    QPointer<CTextViewFrame> viewer = OpenTextViewer("b.txt", "b's notes");
    ASSERT_FALSE(viewer.isNull());
    viewer->HoldProjectCopy(*doc);
    QPlainTextEdit* box = viewer->TextView().TextBox();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    {
        CApart apart;
        auto* theirs = static_cast<CFilter*>(other->FindRecord(kKindFilter, filter->GetId()));
        ASSERT_NE(theirs, nullptr);
        // The change is stored and announced, but nothing in this test looks at the file for doc.
        // The text box has to meet it during the selection or the copy.
        theirs->Restrictions().number = {1, 4, 4};  // mine only
        ASSERT_EQ(other->GetFilterTable()->UpdateRecord(theirs), dbOK);
        other->PostRecordMessage(kMsgRecordChanged, kKindFilter, theirs->GetId());
    }
    CDBDocBase::SetCurrent(doc);
    ui.Clear();
    box->selectAll();
    box->copy();  // the box's own road, as its menu and keys take it
    EXPECT_NE(clipboard->text().toStdString(), "b's notes");
    // A primary selection exists on some desktops only. There, selecting text alone already offers
    // it to other programs, without any copy command.
    if (clipboard->supportsSelection()) {
        EXPECT_NE(clipboard->text(QClipboard::Selection).toStdString(), "b's notes");
    }
    Settle();
    EXPECT_TRUE(viewer.isNull()) << "closed by the change it met";
    EXPECT_EQ(Seen("Your user group's limits changed, so the report previews and text windows made before were "
                   "closed: they may hold records you can no longer see. Nothing more was saved or printed from "
                   "them."),
              1u)
        << ::testing::PrintToString(ui.Texts());
}

// A list button refused after a change names the permission it needs, not
// the first denied one of all the list's buttons.
TEST_F(RecordsUnderWindows, ARefusedListButtonNamesItsOwnPermission)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    CRecordListFrame* list = List(*doc, kListReports);
    ASSERT_NE(list, nullptr);
    list->BringForward();
    SelectRows(*list, {report});
    Settle();
    QPushButton* preview = nullptr;
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("P&review"))
            preview = b;
    ASSERT_TRUE(preview && preview->isEnabled());
    // Two of the list's permissions are denied, 22 and 26. The pressed button needs 26, so a
    // refusal that took the first denied one would name the other command.
    ASSERT_NO_FATAL_FAILURE(StoreTheirTesters([](CUserGroup& group) { group.SetDisabledCommands({22, 26}); }));
    ui.Clear();
    preview->click();
    Settle();
    std::string name;
    doc->GetCommandName(26, name);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"You do not have permission to use \"" + name + "\"."});
    EXPECT_TRUE(frame->findChildren<CPrintPreviewFrame*>().isEmpty()) << "no preview";
}

// A group change that leaves my own limits as they were leaves the report
// previews made before alone, and their Print prints: in a single-user
// project nobody has limits at all, in a shared one only my own group's
// change counts. The changes are stored as the group and person editors
// store them, in a project just made.
namespace {

// closes tells whether the preview has to go and its Print has to stay silent. It is true just for
// the row that changes my own group in a shared project.
struct GroupChange {
    const char* name;
    bool shared;
    std::function<void(RecordsUnderWindows&)> change;
    bool closes;
};

void PrintTo(const GroupChange& c, std::ostream* out)
{
    *out << c.name;
}

class GroupChanges : public RecordsUnderWindows, public ::testing::WithParamInterface<GroupChange> {
public:
    // Runs before SetUp, which reads shared when it makes the project. The parameter is already
    // available in the constructor.
    GroupChanges() { shared = GetParam().shared; }
};

void PutInGroup(RecordsUnderWindows& t, CUser& person, CUserGroup& group)
{
    ASSERT_LE(group.AddMember(person.GetId()), 1000u);  // stores the group
    // Both halves of the membership are stored, the group first and then the person. The windows
    // hear of the group's change in between, before the person names the group.
    t.doc->NotifyUserGroupChanged(&group, true);
    person.SetUserGroupId(group.GetId());
    ASSERT_EQ(WriteBookkeepingRecord(*t.doc, kKindUser, person), dbOK);
}

std::vector<GroupChange> GroupChangeRows()
{
    using T = RecordsUnderWindows;
    auto newGroupWithBob = [](T& t) { PutInGroup(t, *t.bob, *t.AddGroup("Support")); };
    return {
        {"single-user, a new group with a member", false, newGroupWithBob, false},
        {"single-user, a new user put in a group", false,
         [](T& t) { PutInGroup(t, *t.AddPerson("Erin", "erin"), *t.testers); }, false},
        {"multi-user, a new group with another member", true, newGroupWithBob, false},
        {"multi-user, my own group denies a command", true,
         [](T& t) {
             // The group a new shared project gives its first user; no test step has put me in
             // another one here.
             CUserGroup* mine = t.me->GetUserGroup();
             ASSERT_NE(mine, nullptr);
             mine->SetDisabledCommands({15});
             ASSERT_EQ(WriteBookkeepingRecord(*t.doc, kKindUserGroup, *mine), dbOK);
         },
         true},
    };
}

}  // namespace

TEST_P(GroupChanges, APreviewMadeBeforePrintsUnlessMyOwnLimitsChanged)
{
    const GroupChange& c = GetParam();
    frame->SetTimerHook(nullptr);
    QPointer<CPrintPreviewFrame> preview = Preview(kListDefects);
    ASSERT_FALSE(preview.isNull());
    ASSERT_NO_FATAL_FAILURE(c.change(*this));
    ui.Clear();
    const size_t prints = printer.dialogPageCounts.size();
    // The change may have closed the preview already, and then there is nothing to print from. The
    // checks below hold in both cases.
    if (!preview.isNull())
        preview->PrintReport();
    Settle();
    EXPECT_EQ(preview.isNull(), c.closes);
    // Exactly one Print dialog when the preview stays, none when it closes. That a harmless change
    // leaves printing possible is tested as much as the refusal.
    EXPECT_EQ(printer.dialogPageCounts.size(), prints + (c.closes ? 0 : 1));
    EXPECT_EQ(Seen("Your user group's limits changed, so the report previews and text windows made before were "
                   "closed: they may hold records you can no longer see. Nothing more was saved or printed from "
                   "them."),
              c.closes ? 1u : 0u)
        << ::testing::PrintToString(ui.Texts());
}

INSTANTIATE_TEST_SUITE_P(OnlyMine, GroupChanges, ::testing::ValuesIn(GroupChangeRows()), RowName<GroupChange>);

// In a single-user file an editor takes no lock the table could see: the
// lists still leave what it edits alone (the delete, compaction and save
// of the same test configuration; the transfer of a person).
class SingleUserWindows : public RecordsUnderWindows {
public:
    // Set before SetUp makes the project; the fixture then has no logged-in user and me is null.
    SingleUserWindows() { shared = false; }
};

TEST_F(SingleUserWindows, ListsLeaveWhatAnEditorHereEdits)
{
    CDBRecord* lab = Named(kKindTestConfig, "Lab B");
    CRecordForm* form = OpenFromList(kListTestConfigs, lab, kEditorModeEditRecord);
    ASSERT_NE(form, nullptr);
    // The editor counts itself as holding the record although there is no lock in the table. The
    // lists have to ask the open editors, as the lock table would tell them nothing.
    ASSERT_TRUE(form->Model().LockHeld());
    DeleteHere(kListTestConfigs, lab);
    EXPECT_TRUE(ui.Saw("One or more test configurations will not be deleted because they are open in an editor "
                       "window.\n\nLab B"))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_FALSE(lab->IsDeleted());
    Compact();
    // Typed at the end of the name, so Lab B becomes Lab B 2. The check after the save expects the
    // same object under the new name, which shows that neither the delete nor the compaction
    // replaced it.
    QTest::keyClicks(form->Controls().Get<QWidget>(IDC_CONFIG_NAME), " 2");
    form->Click(IDC_EDITOR_ADD);
    Settle();
    EXPECT_EQ(Named(kKindTestConfig, "Lab B 2"), lab) << "saved";

    CRecordForm* person = OpenFromList(kListCustomers, carla, kEditorModeEditRecord);
    ASSERT_NE(person, nullptr);
    auto* customers = dynamic_cast<CPersonListFrame*>(List(*doc, kListCustomers));
    ASSERT_NE(customers, nullptr);
    SelectRows(*customers, {carla});
    ui.Clear();
    customers->OnTransfer();
    EXPECT_TRUE(carla->IsCustomer());
    // The name is taken from the first column of the list, as the message shows the persons the
    // way their list does.
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"One or more users will not be transferred because they are open "
                                                   "in an editor window.\n\n" +
                                                   customers->GetListView()->GetCellText(carla, 1)});
}

// The current record of an editor and every later one of its browse list
// go at one catch-up (the limits now hide them, or another user deleted
// them), heard by the tick, F5 or the window's own Next. Each box runs an
// event loop of its own, as the real one does, in which whatever was
// posted runs: the window follows (the next record it may show, or
// closed) and says so in one box, never one over another.
namespace {

// Shows no box, but does what a real one does to the program: it runs an event loop before it
// returns. Work that was posted by a refresh or a closing window can thus run while the box counts
// as up, and may raise a second one.
class CLoopingBoxes : public CRecordingUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer) override
    {
        // depth counts the boxes now open and deepest keeps the highest value. Two boxes in a row
        // leave deepest at 1, one raised inside another makes it 2.
        deepest = std::max(deepest, ++depth);
        const int answer = CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
        if (shown)
            shown(text);
        // The timer of 0 ms ends the loop after the events that were already waiting have had
        // their turn, so the box does not have to be answered.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        --depth;
        return answer;
    }
    int depth = 0, deepest = 0;
    std::function<void(const std::string&)> shown;
};

// One case of a window losing its record and those after it: how they go, what makes the window
// hear it, and what the user should be told and shown.
struct Vanishing {
    const char* name;
    enum Change { ownOnly, noneVisible, deletedThere } change;
    enum Road { tick, refresh, next, ok } road;  // ok: a change typed, then OK
    uint16_t mode;
    std::string notice;  // "": no box
    const char* titleAfter;  // nullptr: the window closed; a report row: the report shown after
    // A report row: the report editor opened on this one of Report 1 to 6
    // and Weekly; the other instance deletes Report 3 to 6.
    const char* report = nullptr;
};

class VanishingUnderAWindow : public RecordsUnderWindows, public ::testing::WithParamInterface<Vanishing> {};

const char* kHiddenNow = " is no longer among the records your user group lets you see.";

std::vector<Vanishing> Vanishings()
{
    using V = Vanishing;
    // On a tick the window still stands on #5 and names it. On Next it has already moved to #6
    // when the change is heard, so the notice names #6.
    const std::string hidden5 = std::string("Defect #5") + kHiddenNow;
    const std::string hidden6 = std::string("Defect #6") + kHiddenNow;
    return {
        {"own only, the tick, viewing #5", V::ownOnly, V::tick, kEditorModeViewRecord,
         hidden5 + " This window goes on to the next one.", "View Defect #4"},
        {"own only, Next from #5", V::ownOnly, V::next, kEditorModeViewRecord,
         hidden6 + " This window goes on to the next one.", "View Defect #4"},
        {"none visible, the tick, editing #5", V::noneVisible, V::tick, kEditorModeEditRecord,
         hidden5 + " This window closes; the changes to it that were not saved are lost.", nullptr},
        {"none visible, Next from #5, viewing", V::noneVisible, V::next, kEditorModeViewRecord,
         hidden6 + " This window closes.", nullptr},
        {"none visible, Next from #5, editing", V::noneVisible, V::next, kEditorModeEditRecord,
         hidden6 + " This window closes; the changes to it that were not saved are lost.", nullptr},
        {"deleted there, the tick, viewing #5", V::deletedThere, V::tick, kEditorModeViewRecord,
         "Defect #5 was deleted by another user. This window goes on to the next one.", "View Defect #4"},
        {"deleted there, F5, viewing #5", V::deletedThere, V::refresh, kEditorModeViewRecord,
         "Defect #5 was deleted by another user. This window goes on to the next one.", "View Defect #4"},
        {"report, deleted there, the tick, viewing Report 3", V::deletedThere, V::tick, kEditorModeViewRecord,
         "Report \"Report 3\" was deleted by another user. This window goes on to the next one.", "Weekly",
         "Report 3"},
        {"report, deleted there, F5, viewing Report 3", V::deletedThere, V::refresh, kEditorModeViewRecord,
         "Report \"Report 3\" was deleted by another user. This window goes on to the next one.", "Weekly",
         "Report 3"},
        {"report, deleted there, Next from Report 2 over the deleted ones", V::deletedThere, V::next,
         kEditorModeViewRecord, "", "Weekly", "Report 2"},
        {"report, deleted there, OK on a change to Report 3", V::deletedThere, V::ok, kEditorModeEditRecord,
         "Report \"Report 3\" was deleted by another user. This window goes on to the next one; the changes to it "
         "that were not saved are lost.",
         "Weekly", "Report 3"},
    };
}

}  // namespace

// The report editor's rows: another instance deletes Report 3 to 6 (under
// an Edit window straight from its table, as a writer that passed the
// window's lock by would), and the window follows as the others do.
void ReportVanishes(RecordsUnderWindows& t, const Vanishing& c)
{
    using T = RecordsUnderWindows;
    // The tick is switched off and the other instance opened before the reports are added, so that
    // the window hears of their delete by the road of the row and by nothing else.
    ASSERT_NO_FATAL_FAILURE(t.OpenOther());
    t.frame->SetTimerHook(nullptr);
    for (int i = 1; i <= 6; ++i)
        t.AddReport(("Report " + std::to_string(i)).c_str());
    CRecordForm* form = t.OpenFromList(kListReports, t.Named(kKindReport, c.report), c.mode);
    ASSERT_NE(form, nullptr);
    // Weekly from SetUp and the six made here. After the delete three are left, and from Report 3
    // the next one still there is Weekly.
    ASSERT_EQ(form->Model().BrowseCount(), 7u);
    QPointer<CBaseChildFrame> window = form->GetOwnerFrame();
    auto* title = form->Controls().Get<QLineEdit>(IDC_REPORT_TITLE);
    ASSERT_NE(title, nullptr);
    if (c.road == Vanishing::ok)
        QTest::keyClicks(title, "typed");
    {
        CApart apart;
        // Reads the six new reports into the other instance, which was opened before they existed.
        // Without it the lookups below would give null.
        t.other->OnRefresh();  // the reports came after its open
        std::vector<CDBRecord*> deleted;
        for (int i = 3; i <= 6; ++i)
            deleted.push_back(t.other->FindRecordByName(kKindReport, "Report " + std::to_string(i)));
        if (c.mode == kEditorModeEditRecord) {
            for (CDBRecord* r : deleted) {
                // The pointer is checked before the delete and is still readable after it, because
                // the table was asked with true and keeps the record, marked as deleted.
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(t.other->GetReportTable()->DeleteRecord(r, true), dbOK);
                t.other->PostRecordMessage(kMsgRecordRemoved, kKindReport, r->GetId());
            }
        } else {
            CRecordListFrame* theirs = t.List(*t.other, kListReports);
            ASSERT_NE(theirs, nullptr);
            SelectRows(*theirs, deleted);
            t.ui.Answer(IDOK);
            theirs->OnDelete();
            for (CDBRecord* r : deleted)
                ASSERT_TRUE(r && r->IsDeleted());
        }
    }
    CDBDocBase::SetCurrent(t.doc);
    t.doc->m_nextRefresh = 0;

    // Goes into service only for the catch-up. Bob's delete question above was still answered by
    // the fixture's recorder and is not counted here.
    CLoopingBoxes boxes;
    SetUserInterface(&boxes);
    if (c.road == Vanishing::tick) {
        t.clock.Advance(1000);
        t.app->OnTimerTick();
    } else if (c.road == Vanishing::refresh) {
        t.frame->Commands().Execute(ID_REFRESH);
    } else {
        form->Click(c.road == Vanishing::next ? IDC_EDITOR_NEXT : IDC_EDITOR_ADD);
    }
    T::Settle();
    // The first pass lets the window follow and close what it has to. The second takes what that
    // in turn posted, so that the counts and pointers are final.
    T::Settle();
    SetUserInterface(&t.ui);

    EXPECT_EQ(boxes.Texts(), c.notice.empty() ? std::vector<std::string>() : std::vector<std::string>{c.notice});
    EXPECT_EQ(boxes.deepest, c.notice.empty() ? 0 : 1) << "no box inside another";
    // A report row keeps its window in each case, as Weekly is left to show.
    ASSERT_FALSE(window.isNull());
    ASSERT_NE(form->ModelPtr(), nullptr);
    CDBRecord* shown = form->Model().Current();
    ASSERT_NE(shown, nullptr);
    std::string name;
    shown->GetName(name);
    EXPECT_EQ(name, c.titleAfter);
    EXPECT_FALSE(shown->IsDeleted());
    EXPECT_EQ(form->Model().BrowseCount(), 3u) << "Report 1, Report 2 and Weekly";
    // The form's field is compared with the record, because a window could move its model to the
    // next report and leave the old title on the screen.
    EXPECT_EQ(title->text().toStdString(), static_cast<CReport*>(shown)->GetTitle()) << "the form shows what it is on";
    for (const char* kept : {"Report 1", "Report 2", "Weekly"}) {
        auto* report = dynamic_cast<CReport*>(t.Named(kKindReport, kept));
        ASSERT_NE(report, nullptr) << kept;
        EXPECT_EQ(report->GetTitle().find("typed"), std::string::npos) << "the typed change went nowhere";
    }
}

TEST_P(VanishingUnderAWindow, OneNoticeAndNothingTouchedOnceTheWindowIsGone)
{
    const Vanishing& c = GetParam();
    if (c.report) {
        ReportVanishes(*this, c);
        return;
    }
    // mine becomes #4, and the sixteen defects added next are #5 to #20, so the number in a name
    // such as later 5 is also its number in the project. All sixteen are Carla's, and a limit to
    // my own defects hides them together with a, b and c.
    ASSERT_NO_FATAL_FAILURE(JoinTesters());  // a, b, c, then mine: #4
    for (int i = 5; i <= 20; ++i)
        AddDefect(("later " + std::to_string(i)).c_str(), carla->GetId());
    frame->SetTimerHook(nullptr);  // the test steps the catch-ups itself
    auto* list = dynamic_cast<CDefectListFrame*>(List(*doc, kListDefects));
    ASSERT_NE(list, nullptr);
    // The list window was open before these defects came. The editor browses what the list shows,
    // so the list has to hold all twenty first.
    list->Refresh(true);
    ASSERT_EQ(list->GetShownList()->GetCount(), 20u);
    CRecordForm* form = OpenFromList(kListDefects, Defect("later 5"), c.mode);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Title(form), (c.mode == kEditorModeEditRecord ? "Edit" : "View") + std::string(" Defect #5"));
    ASSERT_EQ(form->Model().BrowseCount(), 20u);
    QPointer<CBaseChildFrame> window = form->GetOwnerFrame();

    switch (c.change) {
    case Vanishing::ownOnly:
        StoreTheirTesters([](CUserGroup& g) { g.SetOwnDefectsOnly(1); });
        break;
    case Vanishing::noneVisible: {
        CApart apart;
        // Found in the other document, given up by its table and deleted here. The message uses
        // the id of this instance's filter, which still exists.
        CDBRecord* f = other->FindRecord(kKindFilter, filter->GetId());
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(other->GetFilterTable()->DeleteRecord(f, false), dbOK);
        delete f;
        other->PostRecordMessage(kMsgRecordRemoved, kKindFilter, filter->GetId());
        break;
    }
    case Vanishing::deletedThere: {
        CApart apart;
        other->OnRefresh();  // the later ones came after its open
        CRecordListFrame* theirs = List(*other, kListDefects);
        ASSERT_NE(theirs, nullptr);
        std::vector<CDBRecord*> later;
        // The id comes from this instance's defect and leads to the other instance's own object
        // for the same record, which is what its list can select.
        for (int i = 5; i <= 20; ++i)
            later.push_back(other->FindRecord(kKindDefect, Defect("later " + std::to_string(i))->GetId()));
        SelectRows(*theirs, later);
        ui.Answer(IDOK);
        theirs->OnDelete();
        for (CDBRecord* r : later)
            ASSERT_TRUE(r && r->IsDeleted());
        break;
    }
    }
    CDBDocBase::SetCurrent(doc);
    // The look is due at once, but it has not happened. The road of the row decides when the
    // change is heard.
    doc->m_nextRefresh = 0;

    CLoopingBoxes boxes;
    // The box as the user sees it, over the window behind (with ORV_SHOTS).
    boxes.shown = [this](const std::string& text) {
        if (!std::getenv("ORV_SHOTS"))
            return;
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Takes the part after the last slash: a test name ending in /Row3 gives vanishing-Row3,
        // and the two pictures of a row get names of their own.
        const std::string row = "vanishing-" + name.substr(name.rfind('/') + 1);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Orvantile"), QString::fromStdString(text),
                        QMessageBox::Ok, frame.get());
        box.show();
        SaveShot(frame.get(), (row + "-window").c_str());
        SaveShot(&box, (row + "-box").c_str());
    };
    SetUserInterface(&boxes);
    if (c.road == Vanishing::tick) {
        clock.Advance(1000);
        app->OnTimerTick();
    } else if (c.road == Vanishing::refresh) {
        frame->Commands().Execute(ID_REFRESH);
    } else {
        form->Click(IDC_EDITOR_NEXT);
    }
    Settle();
    Settle();
    SetUserInterface(&ui);

    // The whole list is compared, so a second notice for #6 or any later record would fail. One
    // text has to do for everything that went.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.notice});
    EXPECT_EQ(boxes.deepest, 1) << "no box inside another";
    if (c.titleAfter) {
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(Title(form), c.titleAfter);
        // After the delete a, b, c and mine are left, which makes 4. With own defects only it is
        // mine alone. Both leave #4 as the record to go on to, although it stands before #5.
        EXPECT_EQ(form->Model().BrowseCount(), c.change == Vanishing::deletedThere ? 4u : 1u)
            << "what is left to browse";
    } else {
        EXPECT_TRUE(window.isNull()) << Title(form);
        EXPECT_TRUE(CRecordForm::OpenForms().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(AtOneCatchUp, VanishingUnderAWindow, ::testing::ValuesIn(Vanishings()), RowName<Vanishing>);

// Another instance deletes my group while the defect list and the
// workbook are open: my rights go with it, the lists close, and one box
// says so once the editors' own words are over.
TEST_F(RecordsUnderWindows, TheListsMyGroupsDeleteClosedAreToldOnce)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    ASSERT_NE(List(*doc, kListDefects), nullptr);
    ASSERT_NE(List(*doc, kListWorkbook), nullptr);
    {
        CApart apart;
        ASSERT_NO_FATAL_FAILURE(OtherRemoves(kKindUserGroup, testers->GetId()));
    }
    CDBDocBase::SetCurrent(doc);
    doc->m_nextRefresh = 0;
    ui.Clear();
    CLoopingBoxes boxes;
    SetUserInterface(&boxes);
    // Three checks in a row. The closed lists must be reported in one of them and not again in the
    // later ones.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(1000);
        app->OnTimerTick();
        Settle();
    }
    SetUserInterface(&ui);
    EXPECT_EQ(doc->GetListWindow(kListDefects), nullptr);
    EXPECT_EQ(doc->GetListWindow(kListWorkbook), nullptr);
    std::string defects, workbook;
    // The names are asked for and not written out, so the expected sentence follows the names the
    // application gives its commands.
    doc->GetCommandName(ListViewPermission(kListDefects), defects);
    doc->GetCommandName(ListViewPermission(kListWorkbook), workbook);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Your user group no longer lets you use \"" + defects +
                                                      "\" and \"" + workbook +
                                                      "\", so their list windows were closed."});
    EXPECT_EQ(boxes.deepest, 1);
}

// Another instance deletes me while the lists, an editor of a defect and a
// preview are open. Everything closes, and my deletion's box alone says
// why, for every window: never one box after another.
TEST_F(RecordsUnderWindows, MyOwnDeleteIsToldInOneBox)
{
    ASSERT_NO_FATAL_FAILURE(JoinTesters());
    frame->SetTimerHook(nullptr);
    ASSERT_NE(List(*doc, kListDefects), nullptr);
    QPointer<CPrintPreviewFrame> preview = Preview(kListDefects);
    CRecordForm* form = OpenFromList(kListDefects, Defect("b"), kEditorModeViewRecord);
    ASSERT_TRUE(form && preview);
    QPointer<CBaseChildFrame> editor = form->GetOwnerFrame();
    {
        CApart apart;
        // The id is read from this instance's own record while that is still valid; the tick below
        // may free it.
        ASSERT_NO_FATAL_FAILURE(OtherRemoves(kKindUser, me->GetId()));
    }
    CDBDocBase::SetCurrent(doc);
    doc->m_nextRefresh = 0;
    CLoopingBoxes boxes;
    SetUserInterface(&boxes);
    clock.Advance(1000);
    app->OnTimerTick();
    Settle();
    Settle();
    SetUserInterface(&ui);
    EXPECT_EQ(doc->GetListWindow(kListDefects), nullptr);
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(preview.isNull());
    // Three windows close for the same cause. Had each of them spoken for itself, the list would
    // hold more than this one text.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Your user was deleted by another user, so you can use no "
                                                      "command of this project any more. Choose File > Log In User "
                                                      "to log in as another user."});
    EXPECT_EQ(boxes.deepest, 1);
}

// Another user deletes every defect while I view one of them, and my own
// login with them. The look at the file before my next command shows the
// box about my login, and while that box is up the viewer, left with
// nothing to show, closes and tells why. Edit > Copy was chosen in the
// viewer: it runs in no other window, though the text window now active
// under it would take it.
TEST_F(RecordsUnderWindows, ACommandWhoseWindowTheCatchUpClosedRunsInNoOther)
{
    ASSERT_NO_FATAL_FAILURE(OpenOther());
    frame->SetTimerHook(nullptr);
    QPointer<CTextViewFrame> plain = OpenTextViewer("plain.txt", "plain words");
    ASSERT_FALSE(plain.isNull());
    plain->TextView().TextBox()->setFocus();
    plain->TextView().TextBox()->selectAll();
    CRecordForm* form = OpenFromList(kListDefects, Defect("b"), kEditorModeViewRecord);
    ASSERT_NE(form, nullptr);
    QPointer<CBaseChildFrame> viewer = form->GetOwnerFrame();
    // Without the defect list the text window is next in line when the viewer closes. That sets up
    // the case to be tested: another window ready to take the same command.
    doc->CloseListWindow(kListDefects);  // the viewer, once closed, hands over to the text window
    Settle();
    ASSERT_FALSE(viewer.isNull());

    {
        CApart apart;
        CRecordListFrame* theirs = List(*other, kListDefects);
        ASSERT_NE(theirs, nullptr);
        std::vector<CDBRecord*> every;
        for (const char* s : {"a", "b", "c"})
            every.push_back(other->FindRecord(kKindDefect, Defect(s)->GetId()));
        SelectRows(*theirs, every);
        ui.Answer(IDOK);
        theirs->OnDelete();
        for (CDBRecord* r : every)
            ASSERT_TRUE(r && r->IsDeleted()) << "Bob's delete";
        // My own user goes after the defects, so one look at the file brings both: the box about
        // my login and the viewer's loss of its last record.
        ASSERT_NO_FATAL_FAILURE(OtherRemoves(kKindUser, me->GetId()));
        other->CloseListWindow(kListDefects);
    }
    CDBDocBase::SetCurrent(doc);
    Settle();

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Bob's list took the focus: the user comes back to the viewer.
    if (QMdiArea* area = viewer->mdiArea())
        area->setActiveSubWindow(viewer);
    auto* summary = form->Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY);
    ASSERT_NE(summary, nullptr);
    summary->setFocus();
    summary->selectAll();
    Settle();
    // The command's route has to start at the viewer. If it started at the text window from the
    // beginning, the test would not show a command changing its target.
    ASSERT_EQ(dynamic_cast<CBaseChildFrame*>(frame->Router().Route().front()), viewer.data());
    ASSERT_TRUE(frame->Router().Update(ID_EDIT_COPY).IsEnabled()) << "the viewer's selected summary";
    CLoopingBoxes boxes;  // each box runs its own event loop, as the real one does
    SetUserInterface(&boxes);
    // The look at the file happens inside this call, before the command itself. When it is over
    // the window that was meant no longer exists, and the command must then do nothing and report
    // false.
    const bool ran = frame->Commands().Execute(ID_EDIT_COPY);
    Settle();
    SetUserInterface(&ui);

    EXPECT_TRUE(viewer.isNull()) << "closed inside the look";
    EXPECT_FALSE(plain.isNull());
    EXPECT_FALSE(ran);
    // "plain words" is selected in the text window, so any other text than the one put there
    // before would mean that the copy ran in the window behind.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before") << "copied from the window under it";
    const std::vector<std::string> told = boxes.Texts();
    // Only this notice is counted. The box about my login is expected beside it, so the whole list
    // is not compared here.
    EXPECT_EQ(std::count(told.begin(), told.end(),
                         std::string("Defect #2 was deleted by another user. This window closes without saving.")),
              1)
        << ::testing::PrintToString(told);
}
