// The person, group, test configuration and to-do editors and the list
// set-up dialog as windows on a real multi-user project, opened through
// the Create commands and the editor service.
#include "tests/ui/UiTestSupport.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "filters/Filter.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "resources/CommandIds.h"
#include "reports/Report.h"
#include "reports/ReportTable.h"
#include "resources/DialogIds.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/ListSetupDialog.h"
#include "ui/editors/PersonEditor.h"
#include "ui/editors/TaskEditor.h"
#include "ui/editors/TestConfigEditor.h"
#include "ui/editors/UserGroupEditor.h"
#include "ui/filters/FilterEditor.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"
#include "ui/shell/DocumentCommandService.h"
#include "tests/support/ServiceGuard.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Opens record editors on a new project with access mode 1, works them through their widgets and
// checks what reaches the records. SetUp installs the services before the project exists and keeps
// the id of the current user's group, which the tests edit or join people to. Create runs a frame
// command, while Open hands the editor service a browse list of one record; both return the form
// of the last paged editor. EditInWindow takes several records and finds the form in the active
// MDI window, for tests that step between records. TearDown closes the project while the services
// are still installed.
class RecordEditorWindows : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        // InstallServices uses the base fixture's guards and the next two lines use this class's
        // own. TearDown restores the base's services by hand, and the two installed here stay
        // until the fixture is destroyed, so they are still in place while the project closes.
        InstallServices();
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &commands);
        // A failed ASSERT inside OpenNewProject returns from that function alone, so the macro is
        // what stops SetUp from going on with a null document. The hook runs before File > New is
        // executed, which is when the access mode is read.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("people.ovr", 1100, 900,
                                               [](CNewProjectWindows& w) { w.newAccessMode = 1; }));
        ASSERT_NE(doc->GetCurrentUser(), nullptr);
        adminGroup = doc->GetCurrentUser()->GetUserGroupId();
    }
    void TearDown() override
    {
        // The answer is given before the close, so that a question coming up while the project
        // closes gets No and an edited form is not saved on the way out.
        ui.Answer(IDNO);
        CloseNewProject();
    }

    // Gives null when the command does not run, when there is no paged editor, or when the form is
    // of another class than Form, so callers assert on the result before they use it.
    template <class Form>
    Form* Create(uint32_t command)
    {
        // Offering and executing are separate paths: the command service says whether it knows the
        // command, the frame runs it. An EXPECT lets the test go on, so a failure here still shows
        // whether the command opens its editor.
        EXPECT_TRUE(commands.Offers(command));
        if (!frame->Commands().Execute(command) || !editors.LastPagedOpened())
            return nullptr;
        return dynamic_cast<Form*>(&editors.LastPagedOpened()->Form());
    }

    template <class Form>
    Form* Open(EditorKind kind, uint16_t mode, CDBRecord* record)
    {
        // A browse list holds pointers, so its item size is that of a pointer. InsertItemsAt is
        // given the address of the variable holding the pointer, which is why the record first
        // goes into a local.
        auto* browse = new CItemArray(sizeof(void*), 0);
        void* item = record;
        browse->InsertItemsAt(1, kLastPosition, &item, 0);
        // The list passes to the editor through the unique_ptr and must not be touched afterwards.
        // The last argument is the place in the list to start at, counted from 1, so a list of one
        // record starts on that record.
        EditorService().OpenEditor(kind, *doc, mode, std::unique_ptr<CItemArray>(browse), 1);
        return editors.LastPagedOpened() ? dynamic_cast<Form*>(&editors.LastPagedOpened()->Form()) : nullptr;
    }

    // The records in an editor of their kind, in an MDI window; the form.
    CRecordForm* EditInWindow(EditorKind kind, const std::vector<CDBRecord*>& records)
    {
        auto* browse = new CItemArray(sizeof(void*), 0);
        // Each record is appended at the end, so the browse order is the order of the vector: with
        // two records, the first has index 1 and is the one shown, and Next would go to index 2.
        for (CDBRecord* r : records) {
            void* item = r;
            browse->InsertItemsAt(1, kLastPosition, &item, 0);
        }
        EditorService().OpenEditor(kind, *doc, kEditorModeEditRecord, std::unique_ptr<CItemArray>(browse), 1);
        // The form is looked for in whichever window is active, so the editor just opened has to
        // be the active one. Windows of earlier cases are closed before the next call for that
        // reason.
        QMdiSubWindow* window = frame->MDIArea()->activeSubWindow();
        return window ? window->findChild<CRecordForm*>() : nullptr;
    }

    template <class W>
    static W* Get(const CFormPane& form, int id)
    {
        // EXPECT is used because ASSERT can only stand in a function returning void. A missing
        // control is reported with its id, but the null still goes back to the caller.
        W* w = form.Controls().Get<W>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    // Set ORV_SHOTS to a folder to look at the windows.
    static void Shot(QWidget* window, const char* name)
    {
        // Without the variable nothing is done. Pending events are handled first, so layout and
        // painting are up to date in the picture. With the folder /tmp/shots and the name
        // user-info the file is /tmp/shots/user-info.png; the folder must already exist.
        if (const char* folder = std::getenv("ORV_SHOTS")) {
            QApplication::processEvents();
            window->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
        }
    }

    CQtEditorService editors;
    CShellDocumentCommandService commands;
    // Kept as an id and looked up again with FindRecord where the record itself is needed; 0 until
    // SetUp has found the current user.
    uint32_t adminGroup = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

}  // namespace

// Next saves as OK does: an emptied name or summary is refused with OK's
// message and the editor stays on its record, in every kind of editor.
TEST_F(RecordEditorWindows, NextAndPreviousRefuseWhatOkRefuses)
{
    InstallFilterEditor();
    // Makes two stored records of a kind. Two are needed because Next must have somewhere to go:
    // only then does an index that stays at 1 show that the step was refused.
    auto two = [&](uint32_t kind, const std::function<void(CDBRecord&, int)>& fill) {
        CDBRecordList* table = doc->GetTable(kind);
        std::vector<CDBRecord*> records;
        for (int i = 1; i <= 2; ++i) {
            // Reports are built by NewReportOfType, which takes the type, while the other kinds
            // come from their table's NewRecord. The fields are filled before AddRecord, so the
            // record enters its table with its name already set.
            CDBRecord* r = kind == kKindReport ? NewReportOfType(1, doc) : table->NewRecord();
            fill(*r, i);
            EXPECT_EQ(table->AddRecord(r), 0u);
            records.push_back(r);
        }
        return records;
    };
    // Builds a fill function for users or customers. The inner lambda copies the flag because it
    // is kept in the case table after this call has returned. With true and i = 2 the person is
    // Cus Tomer2, flagged as a customer.
    auto person = [&](bool customer) {
        return [customer](CDBRecord& r, int i) {
            auto& p = static_cast<CUser&>(r);
            p.SetFirstName(customer ? "Cus" : "Use");
            p.SetLastName("Tomer" + std::to_string(i));
            p.SetCustomerFlag(customer ? 1 : 0);
        };
    };
    // One editor to try. The kind of editor and the kind of record are separate because users and
    // customers have an editor each but share kKindUser. The boxes in cleared are emptied before
    // Next is clicked.
    struct Case {
        EditorKind kind;
        uint32_t recordKind;
        std::function<void(CDBRecord&, int)> fill;
        std::vector<int> cleared;
    };
    // Persons have both name boxes emptied, since one name can be enough: the customer test below
    // adds Acme without a last name. The other kinds have a single box to empty.
    const Case cases[] = {
        {EditorKind::User, kKindUser, person(false), {IDC_PERSON_FIRST, IDC_PERSON_LAST}},
        {EditorKind::Customer, kKindUser, person(true), {IDC_PERSON_FIRST, IDC_PERSON_LAST}},
        {EditorKind::UserGroup, kKindUserGroup,
         [](CDBRecord& r, int i) { static_cast<CUserGroup&>(r).SetName("Group " + std::to_string(i)); },
         {IDC_GROUP_NAME}},
        {EditorKind::TestConfig, kKindTestConfig,
         [](CDBRecord& r, int i) { static_cast<CSystemConfig&>(r).SetName("Box " + std::to_string(i)); },
         {IDC_CONFIG_NAME}},
        {EditorKind::Task, kKindTask,
         [](CDBRecord& r, int i) {
             static_cast<CTaskRecord&>(r).SetKind(kTaskKindReminder);
             static_cast<CTaskRecord&>(r).SetSummary("Call " + std::to_string(i));
         },
         {IDC_TASK_SUMMARY}},
        {EditorKind::Defect, kKindDefect,
         [this](CDBRecord& r, int i) {
             static_cast<CDefect&>(r).SetSummary("Bug " + std::to_string(i));
             // The defect also gets a type and one report, so the emptied summary is what sets it
             // apart from a filled-in defect when Next is clicked.
             static_cast<CDefect&>(r).SetTypeId(doc->AddListValue(kKindType, "Bug"));
             static_cast<CDefect&>(r).AddReportedBy(std::make_unique<CReportedBy>());
         },
         {IDC_DEFECT_SUMMARY}},
        {EditorKind::Filter, kKindFilter,
         [](CDBRecord& r, int i) { static_cast<CFilter&>(r).SetName("Filter " + std::to_string(i)); },
         {IDC_FILTER_NAME}},
        {EditorKind::Report, kKindReport,
         [](CDBRecord& r, int i) {
             static_cast<CReport&>(r).SetName("Report " + std::to_string(i));
             static_cast<CReport&>(r).SetTitle("Title");
         },
         {IDC_REPORT_NAME}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const std::vector<CDBRecord*> records = two(c.recordKind, c.fill);
        std::string before;
        records[0]->GetName(before);
        CRecordForm* form = EditInWindow(c.kind, records);
        ASSERT_NE(form, nullptr);
        for (int id : c.cleared)
            Get<QLineEdit>(*form, id)->clear();
        // Messages from opening the editor or from the case before are dropped, so the count of
        // one below belongs to this click.
        ui.Clear();
        QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_NEXT), Qt::LeftButton);
        ASSERT_EQ(ui.shown.size(), 1u);
        // A search backwards from position 0 can match only at the start, so this tests that the
        // text begins with the words. The rest of the message differs from kind to kind.
        EXPECT_EQ(ui.shown[0].text.rfind("Please enter", 0), 0u) << ui.shown[0].text;
        // The index and the current record are both checked: the form must neither have moved to
        // record 2 nor show another record under index 1.
        EXPECT_EQ(form->ModelPtr()->BrowseIndex(), 1u);
        EXPECT_EQ(form->ModelPtr()->Current(), records[0]);
        EXPECT_TRUE(Get<QLineEdit>(*form, c.cleared[0])->text().isEmpty()) << "the input stays";
        std::string after;
        records[0]->GetName(after);
        // The emptied box must not have reached the record: the name is read from the record
        // itself and compared with the one taken before the editor opened.
        EXPECT_EQ(after, before);
        // Closing and then handling events lets the window go before the next case looks for the
        // active one. The form pointer is not used after this.
        QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_CLOSE), Qt::LeftButton);
        QApplication::processEvents();
    }
}

TEST_F(RecordEditorWindows, CreateUserWithLoginGroupAndMailOptions)
{
    // Fills in the form as a user would, then finds the new record by its login and checks both
    // sides of the link between user and group.
    auto* form = Create<CPersonEditor>(ID_CREATE_USER);
    ASSERT_NE(form, nullptr);
    CEditorFrame* editor = editors.LastPagedOpened();
    EXPECT_EQ(editor->GetTitle(), "Add User");
    CTabCtrl* tabs = form->Tabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->Title(1), "Mail") << "a shared project has the Mail page";
    EXPECT_EQ(tabs->TabCount(), 6);
    // isHidden tells whether the control itself was hidden, whatever page is in front; isVisible
    // would also depend on the page and the window around it.
    EXPECT_FALSE(Get<QWidget>(*form, IDC_PERSON_LOGIN)->isHidden());
    EXPECT_TRUE(Get<QLineEdit>(*form, IDC_PERSON_PASSWORD)->echoMode() != QLineEdit::Normal);

    QTest::keyClicks(Get<QLineEdit>(*form, IDC_PERSON_FIRST), "Nora");
    QTest::keyClicks(Get<QLineEdit>(*form, IDC_PERSON_LAST), "Vance");
    QTest::keyClicks(Get<QLineEdit>(*form, IDC_PERSON_LOGIN), "nora");
    QTest::keyClicks(Get<QLineEdit>(*form, IDC_PERSON_PASSWORD), "s3cret");
    Get<CRecordCombo>(*form, IDC_PERSON_GROUP)->SelectById(adminGroup);
    Get<QLineEdit>(*form, IDC_PERSON_EMAIL)->setText("nora@example.org");
    Shot(editor, "user-info");
    tabs->SelectTab(1);
    Get<QCheckBox>(*form, IDC_PERSON_MAIL_NEW)->setChecked(true);
    Shot(editor, "user-mail");
    QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);

    CUser* nora = nullptr;
    // Tables count from 1 to GetCount() inclusive. The record is sought by its login because Add
    // gives the test no pointer to what it made.
    for (uint32_t i = 1; i <= doc->GetUserTable()->GetCount(); ++i) {
        auto* p = static_cast<CUser*>(doc->GetUserTable()->RecordAt(i));
        std::string login;
        p->GetLogin(login);
        if (login == "nora")
            nora = p;
    }
    ASSERT_NE(nora, nullptr);
    EXPECT_TRUE(nora->CheckPassword("s3cret"));
    EXPECT_EQ(nora->GetUserGroupId(), adminGroup);
    // Membership is kept twice, as the group id in the user and as a member list in the group. Add
    // has to write both, and a change to one alone would leave them disagreeing.
    EXPECT_TRUE(static_cast<CUserGroup*>(doc->FindRecord(kKindUserGroup, adminGroup))->IsMember(nora->GetId()));
    // Both bits of 5, that is 1 and 4, must be set; other bits do not matter. A value of 7 passes,
    // a value of 4 does not.
    EXPECT_EQ(nora->GetNotifyFlags() & 5u, 5u);
    EXPECT_EQ(Get<QLineEdit>(*form, IDC_PERSON_FIRST)->text(), "") << "reset for the next user";

    // Opened again, the password box is empty and the statistics are shown.
    auto* edit = Open<CPersonEditor>(EditorKind::User, kEditorModeEditRecord, nora);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Get<QLineEdit>(*edit, IDC_PERSON_PASSWORD)->text(), "");
    EXPECT_EQ(Get<QLineEdit>(*edit, IDC_PERSON_LOGIN)->text(), "nora");
    // A user just added has nothing counted yet, and the percentage must still come out as a plain
    // 0. The label is the one after the first statistics id.
    EXPECT_EQ(Get<QLabel>(*edit, IDC_PERSON_STAT_FIRST + 1)->text(), "0 (0%)");
}

TEST_F(RecordEditorWindows, CustomerEditorHasAddressAndNoCapture)
{
    auto* form = Create<CPersonEditor>(ID_CREATE_CUSTOMER);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(editors.LastPagedOpened()->GetTitle(), "Add Customer");
    EXPECT_EQ(form->Tabs()->Title(1), "Address");
    EXPECT_EQ(form->Tabs()->Title(6), "History");
    // The control exists in the form and is merely hidden, so Get finds it and the test can ask
    // for its state.
    EXPECT_TRUE(Get<QWidget>(*form, IDC_CONFIG_CAPTURE)->isHidden());
    Get<QLineEdit>(*form, IDC_PERSON_FIRST)->setText("Acme");
    Get<QLineEdit>(*form, IDC_PERSON_COMPANY)->setText("Acme Ltd");
    // A customer never logs in: no login, password or group, on any page.
    for (int page : {1, 0})
        form->Tabs()->SelectTab(page);
    // Page 1 was selected first and then page 0, so these controls had a chance to be shown again
    // by a page change. The check is made with page 0 in front.
    for (int id : {IDC_PERSON_LOGIN, IDC_PERSON_PASSWORD, IDC_PERSON_GROUP, IDC_PERSON_GROUP_LABEL})
        EXPECT_FALSE(Get<QWidget>(*form, id)->isVisible()) << id;
    Shot(editors.LastPagedOpened(), "customer-info");
    QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);
    auto* acme = dynamic_cast<CUser*>(doc->FindRecordByName(kKindUser, "Acme"));
    ASSERT_NE(acme, nullptr);
    EXPECT_TRUE(acme->IsCustomer());
    // Group id 0 stands for no group, which is what a customer has even in a project shared by
    // several users.
    EXPECT_EQ(acme->GetUserGroupId(), 0u);

    // Nor does the group editor offer a customer as a member.
    auto* group = Open<CUserGroupEditor>(EditorKind::UserGroup, kEditorModeEditRecord,
                                         doc->FindRecord(kKindUserGroup, adminGroup));
    ASSERT_NE(group, nullptr);
    // Each row carries the record's id under Qt::UserRole, so the comparison does not depend on
    // how a name is displayed.
    auto* available = Get<QListWidget>(*group, IDC_GROUP_AVAILABLE);
    for (int i = 0; i < available->count(); ++i)
        EXPECT_NE(available->item(i)->data(Qt::UserRole).toUInt(), acme->GetId());
}

// After Add & Reset the focus is in the first field again, where the next
// record's typing starts.
TEST_F(RecordEditorWindows, AfterAddTheNextTypingGoesToTheFirstField)
{
    // Qt gives keyboard focus only inside the active window. Without this wait the hasFocus and
    // focusWidget checks below could fail for reasons that have nothing to do with the form.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    struct Case {
        uint32_t command;
        int first;
        const char* typed;
    };
    for (const Case& c : {Case{ID_CREATE_USER, IDC_PERSON_FIRST, "Una"}, Case{ID_CREATE_CUSTOMER, IDC_PERSON_FIRST, "Cy"},
                          Case{ID_CREATE_TODO, IDC_TASK_SUMMARY, "Water the plants"}}) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(frame->Commands().Execute(c.command));
        CPagedRecordForm& form = editors.LastPagedOpened()->Form();
        QTest::keyClicks(Get<QLineEdit>(form, c.first), c.typed);
        // To-dos are counted in the task table; users and customers share the user table. The
        // count is taken just before the click, so exactly one record must come from it.
        const uint32_t before = doc->GetTable(c.command == ID_CREATE_TODO ? kKindTask : kKindUser)->GetCount();
        QTest::mouseClick(Get<QPushButton>(form, IDC_EDITOR_ADD), Qt::LeftButton);
        ASSERT_EQ(doc->GetTable(c.command == ID_CREATE_TODO ? kKindTask : kKindUser)->GetCount(), before + 1);
        EXPECT_TRUE(Get<QLineEdit>(form, c.first)->hasFocus());
        // The keys go to whatever has the focus, not to the box by name, so the text lands where a
        // user's typing would. Reading exactly Next also proves that the box had been emptied.
        QTest::keyClicks(QApplication::focusWidget(), "Next");
        EXPECT_EQ(Get<QLineEdit>(form, c.first)->text(), "Next");
        QTest::mouseClick(Get<QPushButton>(form, IDC_EDITOR_CLOSE), Qt::LeftButton);
        QApplication::processEvents();
    }
}

TEST_F(RecordEditorWindows, GroupCommandSecurityPageKeepsChangesAcrossCategories)
{
    auto* group = static_cast<CUserGroup*>(doc->FindRecord(kKindUserGroup, adminGroup));
    auto* form = Open<CUserGroupEditor>(EditorKind::UserGroup, kEditorModeEditRecord, group);
    ASSERT_NE(form, nullptr);
    CTabCtrl* tabs = form->Tabs();
    ASSERT_EQ(tabs->TabCount(), 4);
    EXPECT_EQ(tabs->Title(1), "Command Security");
    tabs->SelectTab(1);
    CCheckableItemList* commandsList = form->CommandList();
    ASSERT_NE(commandsList, nullptr);
    form->SelectCategory(1);  // Defects: "Assign Defect" is the sixth
    EXPECT_EQ(commandsList->GetItemText(6), "Assign Defect");
    // The rows of this list count from 1. Unchecking a row denies the command; the group record is
    // not changed until the button is clicked.
    commandsList->SetChecked(6, false);
    // One list shows the commands of the selected category, so the form has to hold the unchecked
    // state itself while another category fills the rows.
    form->SelectCategory(3);  // away and back keeps it
    form->SelectCategory(1);
    EXPECT_FALSE(commandsList->IsChecked(6));
    Shot(editors.LastPagedOpened(), "group-commands");
    QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);
    // The group stores the commands it denies, not those it allows. Exactly one entry also shows
    // that visiting category 3 left its commands alone.
    EXPECT_EQ(group->GetDisabledCommands(), std::vector<uint32_t>{31});
    EXPECT_FALSE(doc->IsAllowed(31)) << "the administrator's own group: at once";
}

TEST_F(RecordEditorWindows, TestConfigCaptureAddAndView)
{
    auto* form = Create<CTestConfigEditor>(ID_CREATE_TEST_CONFIG);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(editors.LastPagedOpened()->GetTitle(), "Add Test Config");
    QTest::keyClicks(Get<QLineEdit>(*form, IDC_CONFIG_NAME), "Build box");
    QTest::mouseClick(Get<QPushButton>(*form, IDC_CONFIG_CAPTURE), Qt::LeftButton);
    // What is captured depends on the machine running the test, so the boxes are only required to
    // hold something.
    EXPECT_FALSE(Get<QLineEdit>(*form, IDC_CONFIG_OS_NAME)->text().isEmpty());
    EXPECT_FALSE(Get<QLineEdit>(*form, IDC_CONFIG_RAM)->text().isEmpty());
    QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);
    auto* config = dynamic_cast<CSystemConfig*>(doc->FindRecordByName(kKindTestConfig, "Build box"));
    ASSERT_NE(config, nullptr);
    std::string os;
    config->GetOSName(os);
    EXPECT_FALSE(os.empty());

    auto* view = Open<CTestConfigEditor>(EditorKind::TestConfig, kEditorModeViewRecord, config);
    ASSERT_NE(view, nullptr);
    // In view mode the controls are disabled but still filled, so both the state and the text are
    // checked on the same stored configuration.
    EXPECT_FALSE(Get<QWidget>(*view, IDC_CONFIG_NAME)->isEnabled());
    EXPECT_FALSE(Get<QWidget>(*view, IDC_CONFIG_CAPTURE)->isEnabled());
    EXPECT_EQ(Get<QLineEdit>(*view, IDC_CONFIG_NAME)->text(), "Build box");
}

TEST_F(RecordEditorWindows, CreateToDoMakesAToDo)
{
    auto* form = Create<CTaskEditor>(ID_CREATE_TODO);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(editors.LastPagedOpened()->GetTitle(), "Add To Do");
    QTest::keyClicks(Get<QLineEdit>(*form, IDC_TASK_SUMMARY), "Call the printer man");
    const uint32_t before = doc->GetTaskTable()->GetCount();
    QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);
    ASSERT_EQ(doc->GetTaskTable()->GetCount(), before + 1);
    CTaskRecord* task = nullptr;
    // The new task is found by its summary, since the click returns nothing and its place in the
    // table is not assumed.
    for (uint32_t i = 1; i <= doc->GetTaskTable()->GetCount(); ++i)
        if (auto* t = static_cast<CTaskRecord*>(doc->GetTaskTable()->RecordAt(i)); t->GetOwnSummary() == "Call the printer man")
            task = t;
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetKind(), kTaskKindReminder);
}

// A typed day past the last one the file can hold is refused on OK, with
// the date field's page brought forward and the text kept; the last day
// itself is stored.
TEST_F(RecordEditorWindows, ADateTheFileCannotHoldIsRefusedWhereItWasTyped)
{
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    defect->SetSummary("Crash");
    defect->SetTypeId(doc->AddListValue(kKindType, "Bug"));
    // The second row of the table below edits the date of this report and reads it back through
    // GetDateFound, so the defect needs one before the editor opens.
    defect->AddReportedBy(std::make_unique<CReportedBy>());
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), 0u);
    auto* task = static_cast<CTaskRecord*>(doc->GetTaskTable()->NewRecord());
    task->SetKind(kTaskKindReminder);
    task->SetSummary("Call");
    ASSERT_EQ(doc->GetTaskTable()->AddRecord(task), 0u);

    // The stored value is a function, not a number, so that each check reads the record afresh
    // after the click.
    struct Field {
        EditorKind kind;
        CDBRecord* record;
        int id;
        std::function<uint32_t()> stored;
    };
    const Field fields[] = {
        {EditorKind::Defect, defect, IDC_DEFECT_DATE_ENTERED, [&] { return defect->GetDateEntered(); }},
        {EditorKind::Defect, defect, IDC_REPORT_DATE, [&] { return defect->GetDateFound(); }},
        {EditorKind::Task, task, IDC_TASK_NEED_BY, [&] { return task->GetDueDate(); }},
    };
    // The first entry is the day right after the last accepted one, 2040-02-06; the next two lie
    // further past it. The last is no date at all and must get a different message.
    const char* refused[] = {"2040-02-07", "2040-12-31", "2041-01-01", "soon"};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        const uint32_t before = f.stored();
        CRecordForm* form = EditInWindow(f.kind, {f.record});
        ASSERT_NE(form, nullptr);
        // Remembered so that the end of the loop can tell whether this editor is still in front or
        // has closed on OK.
        QMdiSubWindow* window = frame->MDIArea()->activeSubWindow();
        const QList<CTabCtrl*> tabs = form->findChildren<CTabCtrl*>();
        auto* date = Get<CDateEdit>(*form, f.id);
        ASSERT_NE(date, nullptr);
        for (const char* typed : refused) {
            SCOPED_TRACE(typed);
            for (CTabCtrl* t : tabs)
                (void)t->SelectTab(t->TabCount() - 1);  // another page in front; the last always exists
            date->setText(typed);
            ui.Clear();
            QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);
            ASSERT_EQ(ui.shown.size(), 1u);
            // A day of the calendar is named as one, past what the project holds.
            const std::string quoted = "\"" + std::string(typed) + "\"";
            // The comparison with a std::string is by content; two char pointers would be compared
            // by address. For 2040-12-31 the text starts with the quoted day and says that the
            // project cannot hold it.
            EXPECT_EQ(ui.shown[0].text, typed == std::string("soon")
                                            ? quoted + " is not a date. Type a date such as " +
                                                  DateText(GetCurrentDateTime()) + ", or leave the box empty. " +
                                                  LastDateNote()
                                            : quoted + " is a date the project cannot hold. " + LastDateNote() +
                                                  " Type another date, or leave the box empty.");
            EXPECT_TRUE(date->isVisible()) << "its page is in front";
            EXPECT_EQ(date->text(), typed) << "the input stays";
            EXPECT_EQ(f.stored(), before) << "nothing stored";
        }
        date->setText("2040-02-06");
        ui.Clear();
        QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_ADD), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(ui.shown.empty()) << (ui.shown.empty() ? "" : ui.shown[0].text);
        // Only the day is compared: the stored value is cut to its start before it is set against
        // midnight of 2040-02-06.
        EXPECT_EQ(StartOfDay(f.stored()), DateToSeconds(2040, 2, 6, 0, 0, 0));
        // OK may have closed the window already. The Close button is clicked only when this same
        // window is still active, since otherwise the form may be gone.
        if (frame->MDIArea()->activeSubWindow() == window)
            QTest::mouseClick(Get<QPushButton>(*form, IDC_EDITOR_CLOSE), Qt::LeftButton);
        QApplication::processEvents();
    }
}

TEST_F(RecordEditorWindows, ListSetupDialogAddsRenamesAndMoves)
{
    for (uint32_t command : {ID_CONFIGURE_TYPES, ID_CONFIGURE_RESOLUTIONS, ID_CONFIGURE_PRIORITIES,
                             ID_CONFIGURE_SEVERITIES, ID_CONFIGURE_PRODUCTS, ID_CONFIGURE_COMPONENTS,
                             ID_CONFIGURE_REPRODUCIBLE, ID_CONFIGURE_DISPOSITIONS})
        EXPECT_TRUE(commands.Offers(command)) << command;
    CListSetupDlg dialog(*doc, *FindListFieldSpec(ID_CONFIGURE_TYPES));
    std::string answer;
    // Takes the place of the question for a name. The lambda holds answer by reference, so setting
    // the variable before a click decides what the next question returns; true means it was
    // confirmed.
    dialog.SetAskName([&](const std::string&, std::string& name) {
        name = answer;
        return true;
    });
    // Called directly because the dialog is not shown until the end, and the list has to be filled
    // before its rows can be counted.
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle(), "Set Up Defect Type");
    auto* list = qobject_cast<QListWidget*>(dialog.GetDlgItem(IDC_LIST_VALUES));
    ASSERT_NE(list, nullptr);
    // The project may bring types of its own, so the rows are checked relative to this count. With
    // 5 types the new one is item 5 and row 6; after Up it is item 4 and row 5, as SelectedRow
    // counts from 1.
    const int count = list->count();
    answer = "Regression";
    dialog.Click(IDC_LIST_ADD);
    ASSERT_EQ(list->count(), count + 1);
    EXPECT_EQ(list->item(count)->text(), "Regression");
    EXPECT_EQ(dialog.SelectedRow(), count + 1);
    dialog.Click(IDC_LIST_UP);
    EXPECT_EQ(list->item(count - 1)->text(), "Regression");
    EXPECT_EQ(dialog.SelectedRow(), count);
    // The rename acts on the selected row, so it also proves that the selection followed the value
    // when it moved up.
    answer = "Regressions";
    dialog.Click(IDC_LIST_EDIT);
    EXPECT_EQ(list->item(count - 1)->text(), "Regressions");
    dialog.show();
    Shot(&dialog, "list-setup");
}

// The editor's window is as tall as what it shows: the buttons sit at its
// foot, on every page, with the rows a customer never has left out.
TEST_F(RecordEditorWindows, EditorButtonsSitAtTheFootOnEveryPage)
{
    // Gives the pixels between the lower edge of the button and the foot of the widget holding the
    // form. Events are handled first so the layout has settled. With a height of 600 and a button
    // ending at 588 the gap is 12.
    auto footGap = [](CPagedRecordForm& form) {
        QApplication::processEvents();
        QWidget* add = form.GetDlgItem(IDC_EDITOR_ADD);
        const int bottom = add->mapTo(&form, QPoint(0, add->height())).y();
        return form.parentWidget()->height() - bottom;
    };
    ASSERT_TRUE(frame->Commands().Execute(ID_CREATE_CUSTOMER));
    CPagedRecordForm& customer = editors.LastPagedOpened()->Form();
    // Taken from the customer's form and used for the group's form too. The gap may exceed it by 2
    // pixels; a bottom margin of 11 therefore allows up to 13.
    const int margin = customer.layout()->contentsMargins().bottom();
    EXPECT_LE(footGap(customer), margin + 2);
    QTest::mouseClick(Get<QPushButton>(customer, IDC_EDITOR_CLOSE), Qt::LeftButton);

    auto* group = Open<CUserGroupEditor>(EditorKind::UserGroup, kEditorModeEditRecord,
                                         doc->FindRecord(kKindUserGroup, adminGroup));
    ASSERT_NE(group, nullptr);
    // Pages count from 0. Each is selected before it is measured, because the window's height has
    // to suit the page in front and not just the first one.
    for (int page = 0; page < group->Tabs()->TabCount(); ++page) {
        SCOPED_TRACE(group->Tabs()->Title(page));
        group->Tabs()->SelectTab(page);
        EXPECT_LE(footGap(*group), margin + 2);
    }
}
