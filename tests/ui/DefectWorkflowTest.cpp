// The defect editor's workflow through the real event dialogs, its
// History page, Reply to Submitter, and its attachments on a real project.
#include "app/DBDoc.h"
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
#include "model/UserTable.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "store/DBEngine.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/editors/BitmapViewer.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/EventDialogs.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"
#include "ui/lists/EventListControl.h"
#include "ui/reports/TextViewFrame.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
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
    DialogScripts()
    {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    }
    void Push(Script script)
    {
        m_scripts.push_back(std::move(script));
        m_timer.start();
    }
    int opened = 0;
    std::vector<QString> titles;

private:
    void Tick()
    {
        auto* dialog = qobject_cast<CDefectEventDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("scripted").toBool())
            return;
        dialog->setProperty("scripted", true);
        ++opened;
        titles.push_back(dialog->windowTitle());
        if (m_scripts.empty()) {
            dialog->OnCancel();
            return;
        }
        Script script = std::move(m_scripts.front());
        m_scripts.pop_front();
        script(*dialog);
        if (m_scripts.empty())
            m_timer.stop();
    }
    std::deque<Script> m_scripts;
    QTimer m_timer;
};

class CSendMailRecorder : public IMailService {
public:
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

class DefectWorkflow : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        SetEditorService(&editors);
        SetEventDialogService(&eventDialogs);
        SetMailService(&mail);
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("workflow.ovr", 1100, 900, [](CNewProjectWindows&) {}));
        Populate();
    }
    void TearDown() override
    {
        ui.Answer(IDNO);
        CloseNewProject();
        SetEditorService(nullptr);
        SetEventDialogService(nullptr);
        SetMailService(nullptr);
    }
    void Populate()
    {
        bug = doc->AddListValue(kKindType, "Bug");
        fixed = doc->AddListValue(kKindResolution, "Fixed");
        ada = AddPerson("Ada", "Quill");
        ben = AddPerson("Ben", "Ross");
    }
    uint32_t AddPerson(const char* first, const char* last)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), 0u);
        return person->GetId();
    }
    CDefect* AddDefect(const std::string& summary)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetTypeId(bug);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(ada);
        entry->SetComments("It crashes.\rEvery time.");
        defect->AddReportedBy(std::move(entry));
        defect->CopyFromFirstReport();
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), 0u);
        return defect;
    }
    CDefectFrame* Open(uint16_t mode, CDefect* defect)
    {
        auto* browse = new CItemArray(sizeof(void*), 0);
        void* item = defect;
        browse->InsertItemsAt(1, kLastPosition, &item, 0);
        EditorService().OpenEditor(EditorKind::Defect, *doc, mode, browse, 1, true);
        return editors.LastOpened();
    }
    CDefect* Find(const std::string& summary)
    {
        CDefectTable* t = doc->GetDefectTable();
        for (uint32_t i = 1; i <= t->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(t->RecordAt(i)); d->GetSummary() == summary)
                return d;
        return nullptr;
    }
    static void SelectRow(CDefectEventTable* view, int row)
    {
        view->setCurrentIndex(view->model()->index(row, 0));
    }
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
            QApplication::processEvents();
            window->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
        }
    }
    // Scripts that answer a dialog.
    Script Answer(uint32_t person, int button, std::function<void(CDefectEventDialog&)> fill = {})
    {
        return [person, button, fill](CDefectEventDialog& d) {
            if (person)
                d.Controls().Get<CRecordCombo>(IDC_EVENT_USER)->SelectById(person);
            if (fill)
                fill(d);
            d.Controls().Get<QPushButton>(button)->click();
        };
    }

    CQtEditorService editors;
    CQtEventDialogService eventDialogs;
    CSendMailRecorder mail;
    DialogScripts scripts;
    uint32_t bug = 0, fixed = 0, ada = 0, ben = 0;
};

TEST_F(DefectWorkflow, WalksADefectThroughItsLifeAndTheProjectKeepsIt)
{
    AddDefect("Crash on save");
    CDefectFrame* editor = Open(kEditorModeEditRecord, Find("Crash on save"));
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    EXPECT_FALSE(Enabled(form, IDC_DEFECT_VERIFY));

    scripts.Push(Answer(ben, IDC_OK));
    Click(form, IDC_DEFECT_ASSIGN);
    EXPECT_EQ(Status(form), "Open, assigned to Ben Ross");

    // A fix saved with "Save && Assign" opens the assignment; cancelling it keeps the fix.
    scripts.Push(Answer(ben, IDC_EVENT_SAVE_AND_ASSIGN, [this](CDefectEventDialog& d) {
        d.Controls().Get<CRecordCombo>(IDC_EVENT_RESOLUTION)->SelectById(fixed);
        d.Controls().Get<QLineEdit>(IDC_EVENT_FIX_HOURS)->setText("1.5");
    }));
    scripts.Push([](CDefectEventDialog& d) { d.OnCancel(); });
    Click(form, IDC_DEFECT_FIX);
    ASSERT_EQ(scripts.titles.size(), 3u);
    EXPECT_EQ(scripts.titles[2], QStringLiteral("Assign Defect"));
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
    EXPECT_EQ(form.History()->Model().rowCount(), 6);

    Click(form, IDC_EDITOR_ADD);  // OK: stores and closes
    QApplication::processEvents();
    const std::string path = doc->GetProjectPath();
    ASSERT_TRUE(app->CloseProject());
    ASSERT_TRUE(app->OpenProject(path));
    doc = app->GetDocument();
    CDefect* stored = Find("Crash on save");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetStatus(), kStatusClosed);
    ASSERT_EQ(stored->GetEventCount(), 6u);
    const uint16_t types[] = {kEventAssign, kEventFix, kEventVerify, kEventReleaseNotes, kEventReopen, kEventClose};
    for (uint32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(stored->GetEvent(i)->m_type, types[i - 1]) << i;
    const auto* fix = static_cast<const CFixEvent*>(stored->GetEvent(2));
    EXPECT_EQ(fix->m_hours, 1.5);
    EXPECT_EQ(fix->m_resolution, fixed);
    EXPECT_EQ(static_cast<const CReleaseNotesEvent*>(stored->GetEvent(4))->m_version, "2.0");
}

TEST_F(DefectWorkflow, HistoryEditsAndDeletesActionsByTheMenuCommands)
{
    CDefect* defect = AddDefect("Slow start");
    const uint32_t day = 3'000'000'000u;
    defect->AddEvent(std::make_unique<CCommentEvent>(ada, day, nullptr));
    CLongText second("second note");
    defect->AddEvent(std::make_unique<CCommentEvent>(ben, day + 60, &second));
    CLongText fixNotes("fixed it");
    defect->AddEvent(std::make_unique<CFixEvent>(ben, day + 120, &fixNotes, 2.0, 0, 0, fixed, "1.1"));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), 0u);
    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    EXPECT_EQ(Status(form), "Fixed, not assigned");
    CCommandRouter& router = frame->Router();
    EXPECT_EQ(router.Update(ID_EDIT_ITEM).GetText().value_or(""), "Edit Defect\tAlt+E");
    EXPECT_FALSE(router.Update(ID_EDIT_ITEM).IsEnabled());
    form.Tabs()->SelectTab(1);
    EXPECT_EQ(router.Update(ID_EDIT_ITEM).GetText().value_or(""), "Edit Action\tAlt+E");
    EXPECT_FALSE(router.Update(ID_DELETE_ITEM).IsEnabled()) << "nothing selected";
    CDefectEventTable* history = form.History();
    ASSERT_EQ(history->Model().rowCount(), 3);
    SelectRow(history, 1);
    auto* notes = form.Controls().Get<QPlainTextEdit>(IDC_DEFECT_HISTORY_NOTES);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("second note"));
    EXPECT_TRUE(router.Update(ID_VIEW_ITEM).IsEnabled());
    ASSERT_TRUE(router.Update(ID_DELETE_ITEM).IsEnabled());

    // Deleting the fix brings the status and the buttons back to open.
    SelectRow(history, 2);
    ui.Answer(IDOK);
    EXPECT_TRUE(frame->Commands().Execute(ID_DELETE_ITEM));
    EXPECT_TRUE(ui.Saw("Are you sure that you want to delete the selected action? There is no undo available."));
    EXPECT_EQ(history->Model().rowCount(), 2);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("second note")) << "the row above";
    EXPECT_EQ(Status(form), "Open, not assigned");
    EXPECT_TRUE(Enabled(form, IDC_DEFECT_FIX));

    // Cancel keeps it.
    SelectRow(history, 0);
    ui.Answer(IDCANCEL);
    EXPECT_TRUE(frame->Commands().Execute(ID_DELETE_ITEM));
    EXPECT_EQ(history->Model().rowCount(), 2);

    // Editing the first comment rewrites it; the row shows the new person.
    scripts.Push(Answer(ben, IDC_OK));
    EXPECT_TRUE(frame->Commands().Execute(ID_EDIT_ITEM));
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
    EXPECT_TRUE(viewer->Form().GetDlgItem(IDC_DEFECT_ASSIGN)->isHidden());
}

TEST_F(DefectWorkflow, ReplyToSubmitterQuotesTheDescriptionToEveryReporter)
{
    CDefect* defect = AddDefect("Printing fails");
    auto second = std::make_unique<CReportedBy>();
    second->SetReporterId(ben);
    defect->AddReportedBy(std::move(second));
    auto gone = std::make_unique<CReportedBy>();
    gone->SetReporterId(999);
    defect->AddReportedBy(std::move(gone));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), 0u);
    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(frame->Router().Update(ID_REPLY_TO_SUBMITTER).IsEnabled()) << "no mail transport on";
    app->Prefs().m_enableSMTP = 1;
    ASSERT_TRUE(frame->Router().Update(ID_REPLY_TO_SUBMITTER).IsEnabled());
    EXPECT_TRUE(frame->Commands().Execute(ID_REPLY_TO_SUBMITTER));
    app->Prefs().m_enableSMTP = 0;
    ASSERT_EQ(mail.sent, 1);
    EXPECT_EQ(mail.recipients, (std::vector<uint32_t>{ada, ben}));
    EXPECT_EQ(mail.subject, "Re: Printing fails");
    EXPECT_EQ(mail.body, ">It crashes.\r>Every time.");
}

}  // namespace
