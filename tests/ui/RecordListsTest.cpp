// The list windows of the workbook, the persons, the user groups and the
// filters on a real project behind the main frame: what each lists, and
// what their Delete, Duplicate and Transfer do to the records.
#include "tests/ui/NewProjectWindows.h"

#include "app/AppPrefs.h"
#include "app/MailServices.h"
#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "store/DBEngine.h"
#include "reports/DetailReport.h"
#include "reports/ReportPageWnd.h"
#include "reports/ReportService.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/ui/ListSelection.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/GroupListFrame.h"
#include "ui/lists/PersonListFrame.h"
#include "ui/lists/SharedListFrame.h"
#include "ui/lists/TaskListFrame.h"
#include "tests/support/ServiceGuard.h"

#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <iterator>

namespace {

// Records what the lists ask of the editors: the kind, the mode and the
// records of the browse list (which it frees, as an editor would keep it).
class CRecordingEditors : public IEditorService {
public:
    // One call to OpenEditor. The record pointers are borrowed: the browse list is gone by the
    // time a test reads them, but the records still belong to the document.
    struct Opened {
        EditorKind kind;
        uint16_t mode;
        std::vector<CDBRecord*> records;
        uint32_t index;
    };
    void OpenEditor(EditorKind kind, CDBDocBase&, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override
    {
        Opened o{kind, mode, {}, index};
        // A null browse list counts as an empty one. Items count from 1, and GetAt copies the
        // stored pointer into the local, which is then cast back to the record type.
        for (uint32_t i = 1; browse && i <= browse->GetCount(); ++i) {
            void* item = nullptr;
            browse->GetAt(i, &item);
            o.records.push_back(static_cast<CDBRecord*>(item));
        }
        opened.push_back(o);
    }
    // Answers from the kinds vector below, so a test can take editors away or give them back while
    // a list is open and see its buttons follow.
    bool HasEditor(EditorKind kind) override { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

    std::vector<EditorKind> kinds = {EditorKind::Defect, EditorKind::User,      EditorKind::Customer,
                                     EditorKind::UserGroup, EditorKind::TestConfig, EditorKind::Task,
                                     EditorKind::Filter};
    std::vector<Opened> opened;
};

// Opens a project with real list windows while editors, previews and printing are recorded. The
// Add helpers put a record in its table and in most cases notify the document, which is how an
// open list learns of it. Show and Select work on a list, and Run and Enabled go through the main
// frame as menus do. A test calls Open first, because the project's access mode differs from test
// to test.
class RecordLists : public NewProjectWindowTest {
protected:
    void SetUp() override { InstallServices(); }
    void Open(int accessMode, const std::string& name = "lists.ovr")
    {
        // The services are set before the project is opened, so that whatever asks for one during
        // File > New or later finds the recording version.
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetEditorService, &editors);
        guards.Install(SetReportService, &reports);
        guards.Install(SetReportWindowService, &previews);
        guards.Install(SetPrintService, &printer);
        OpenNewProject(name, 1000, 700, [&](CNewProjectWindows& w) { w.newAccessMode = accessMode; });
    }
    void TearDown() override
    {
        // There is no application when a test has closed the project itself or was skipped before
        // Open, and then nothing is left to close.
        if (app)
            CloseNewProject();
    }

    // Adds a group that denies the given command numbers; with an empty list it denies none. The
    // id is returned instead of a pointer, and Group() looks the record up again.
    uint32_t AddGroup(const std::string& name, const std::vector<uint32_t>& denied = {})
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName(name);
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        doc->NotifyUserGroupAdded(group);
        return group->GetId();
    }
    CUserGroup* Group(uint32_t id) { return static_cast<CUserGroup*>(doc->GetUserGroupTable()->FindById(id)); }
    CUser* AddPerson(const std::string& name, uint32_t group = 0, bool customer = false)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(name);
        // The login is the same as the first name, so a person added as ann can be passed to LogIn
        // as ann. Customers get none.
        if (!customer)
            person->SetLogin(name);
        person->SetCustomerFlag(customer ? 1 : 0);
        person->SetUserGroupId(group);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        // Done after AddRecord, when the person has the id that goes in the group's member list.
        // The notification comes last, so the lists see a person whose group link is complete on
        // both sides.
        if (group)
            Group(group)->AddMember(person->GetId());
        doc->NotifyUserAdded(person);
        return person;
    }
    // Log In User, which also resets the list windows.
    void LogIn(const std::string& login)
    {
        // The login dialog is scripted, so its answers must be set before the command runs.
        dialogs.logins = {login, ""};
        doc->OnCommand(ID_LOGIN_USER);
        ASSERT_NE(doc->GetCurrentUser(), nullptr);
        std::string now;
        doc->GetCurrentUser()->GetLogin(now);
        // A refused login could leave the earlier user in place, so the name is compared as well.
        // A failed check returns only from here, which is why the callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(now, login);
    }

    // Does not notify the document. The caller does so with NotifyDefectAdded, or through Assign,
    // when the lists are meant to hear of the defect.
    CDefect* AddDefect(uint32_t number, const char* summary)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetNumber(number);
        defect->SetSummary(summary);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    void Assign(CDefect* defect, uint32_t person)
    {
        // The second argument rises with each call, 100001 for the first and 100002 for the
        // second, so that no two assignments in a test carry the same value. The defect takes the
        // event over.
        defect->AddEvent(std::make_unique<CAssignEvent>(person, 100000 + ++events, nullptr));
        EXPECT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
        doc->NotifyDefectChanged(defect, true);
    }
    // The scope defaults to the assignee; an assignee of 0 means nobody. The task is handed to the
    // table, so tests keep the pointer but do not delete it.
    CTaskRecord* AddTask(const std::string& summary, uint32_t assignee, uint16_t scope = kTaskScopeAssignee)
    {
        auto* task = new CTaskRecord(doc);
        task->SetKind(kTaskKindReminder);
        task->SetSummary(summary);
        task->SetAssignedId(assignee);
        task->SetScope(scope);
        EXPECT_EQ(doc->GetTaskTable()->AddRecord(task), dbOK);
        doc->NotifyTaskAdded(task);
        return task;
    }
    // An owner of 0 makes a filter that belongs to nobody. Its share mode then decides alone
    // whether a logged-in user sees it.
    CFilter* AddFilter(const std::string& name, uint32_t owner, uint16_t share)
    {
        auto* filter = new CFilter(doc);
        filter->SetName(name);
        filter->SetOwnerId(owner);
        filter->SetShareMode(share);
        EXPECT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
        doc->NotifyFilterAdded(filter);
        return filter;
    }

    template <class Frame>
    Frame* Show(uint32_t listKind)
    {
        // The local name hides the fixture's main frame inside this function. A window of another
        // class than Frame gives null, so callers assert on the result.
        auto* frame = dynamic_cast<Frame*>(doc->ShowListWindow(listKind));
        EXPECT_NE(frame, nullptr) << listKind;
        return frame;
    }
    static void Select(CRecordListFrame& list, const std::vector<CDBRecord*>& records) { SelectRows(list, records); }
    // The texts of a column, row by row.
    static std::vector<std::string> Column(CRecordListFrame& list, int column)
    {
        std::vector<std::string> texts;
        // Read from the view's model, so the texts come in the order displayed. Rows and columns
        // count from 0 here, unlike the record lists, which count from 1.
        QAbstractItemModel* m = list.GetListView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            texts.push_back(m->index(r, column).data().toString().toStdString());
        return texts;
    }
    static bool Shows(CRecordListFrame& list, CDBRecord* record)
    {
        // Both ends are checked, so a record that is not in the list gives false whether IndexOf
        // answers with 0 or with a number past the count.
        const uint32_t at = list.GetShownList()->IndexOf(record);
        return at >= 1 && at <= list.GetShownList()->GetCount();
    }
    bool Run(uint32_t command) { return frame->Commands().Execute(command); }
    // Asks for the state a menu item would show, without running the command. Tests that call a
    // handler directly check that the handler refuses by itself as well.
    bool Enabled(uint32_t command) { return frame->Router().Update(command).IsEnabled(); }

    CDetailReport* AddReport(const std::string& name, uint32_t owner, uint16_t sharing)
    {
        auto* report = new CDetailReport(doc);
        report->SetName(name);
        report->SetOwnerId(owner);
        report->SetSharing(sharing);
        EXPECT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
        doc->NotifyReportAdded(report);
        return report;
    }

    // Previews opened, by title.
    class CPreviews : public IReportWindowService {
    public:
        // The page window is taken over and freed on return; the title is all that is kept, in the
        // order of the calls.
        void OpenPreview(CDBDoc*, const std::string& title, std::unique_ptr<CReportPageWnd>) override
        {
            titles.push_back(title);
        }
        std::vector<std::string> titles;
    };

    CQtListWindowService lists;
    CRecordingEditors editors;
    CReportService reports;
    CPreviews previews;
    CScriptedPrintService printer;
    // Counts the assignments made in the test and feeds the rising value in Assign.
    uint32_t events = 0;
};

}  // namespace

// ---- workbook

TEST_F(RecordLists, WorkbookListsWhatTheLoggedInUserMaySee)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    CUser* me = AddPerson("ann", all);
    CUser* other = AddPerson("bob", all);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    // A task and whether ann should see it. The deleted row is assigned to ann, so that the
    // deletion is the sole reason for it to be left out.
    struct Case {
        const char* summary;
        uint32_t assignee;
        uint16_t scope;
        bool deleted;
        bool listed;
    };
    const Case cases[] = {
        {"mine", me->GetId(), kTaskScopeAssignee, false, true},
        {"other's", other->GetId(), kTaskScopeAssignee, false, false},
        {"nobody's", 0, kTaskScopeAssignee, false, false},
        {"open to all", other->GetId(), 1, false, true},
        {"deleted", me->GetId(), kTaskScopeAssignee, true, false},
    };
    std::vector<CTaskRecord*> tasks;
    for (const Case& c : cases) {
        // The row number is the distance between c and the start of the array, so c has to be a
        // reference; a copy would have an unrelated address.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        tasks.push_back(AddTask(c.summary, c.assignee, c.scope));
        if (c.deleted) {
            // The pointer stays in the vector: a deleted task is still an object, and the loop
            // below asks whether the list shows it.
            ASSERT_EQ(doc->GetTaskTable()->DeleteRecord(tasks.back(), true), dbOK);
        }
    }
    auto* list = Show<CTaskListFrame>(kListWorkbook);
    ASSERT_NE(list, nullptr);
    for (size_t i = 0; i < tasks.size(); ++i)
        EXPECT_EQ(Shows(*list, tasks[i]), cases[i].listed) << cases[i].summary;
    // Two rows remain: ann's own task and the one open to all. The other three fail on the
    // assignee or on the deletion.
    EXPECT_EQ(list->GetTitle(), "Workbook - (2 items, 0 selected)");

    // A task added later passes the same test.
    AddTask("later, other's", other->GetId());
    EXPECT_EQ(list->GetShownList()->GetCount(), 2u);
}

TEST_F(RecordLists, WorkbookOfASingleUserProjectShowsEveryTask)
{
    Open(0);
    CUser* somebody = AddPerson("ann");
    AddTask("assigned", somebody->GetId());
    AddTask("unassigned", 0);
    CTaskRecord* gone = AddTask("deleted", 0);
    ASSERT_EQ(doc->GetTaskTable()->DeleteRecord(gone, true), dbOK);
    auto* list = Show<CTaskListFrame>(kListWorkbook);
    ASSERT_NE(list, nullptr);
    // Nobody logs in here. Of the three tasks the assigned and the unassigned one are listed, and
    // the deleted one is not.
    EXPECT_EQ(list->GetShownList()->GetCount(), 2u);
    EXPECT_FALSE(Shows(*list, gone));
}

TEST_F(RecordLists, WorkbookDefectEntriesFollowTheAssignment)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    CUser* me = AddPerson("ann", all);
    CUser* other = AddPerson("bob", all);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    auto* list = Show<CTaskListFrame>(kListWorkbook);
    ASSERT_NE(list, nullptr);
    // The defect is assigned to nobody yet, so announcing it must not add a row to the workbook.
    CDefect* defect = AddDefect(7, "Crash on save");
    doc->NotifyDefectAdded(defect);
    EXPECT_EQ(list->GetShownList()->GetCount(), 0u);

    // Reads the count afresh on each call, as it changes with every assignment below.
    auto rows = [&] { return list->GetShownList()->GetCount(); };
    Assign(defect, me->GetId());
    ASSERT_EQ(rows(), 1u);
    const int summary = 2;  // Done, Type, Summary, ...
    EXPECT_EQ(Column(*list, summary), std::vector<std::string>{"#7 - Crash on save"});
    const QModelIndex type = list->GetListView()->model()->index(0, 1);
    EXPECT_TRUE(type.data(Qt::DecorationRole).canConvert<QIcon>()) << "the defect icon";
    // Repeated notices about the same defect must find the existing entry and not add a second
    // one.
    doc->NotifyDefectAdded(defect);
    doc->NotifyDefectChanged(defect, true);
    EXPECT_EQ(rows(), 1u) << "one row per defect";

    Assign(defect, other->GetId());
    EXPECT_EQ(rows(), 0u);
    Assign(defect, me->GetId());
    EXPECT_EQ(rows(), 1u);

    // A deleted defect loses its entry, with the window open or closed.
    defect->SetDeleted(true);
    doc->NotifyDefectChanged(defect, true);
    EXPECT_EQ(rows(), 0u);
    // Besides the row in the window, the entry in the task table must go; otherwise it would come
    // back when a workbook is next opened.
    EXPECT_EQ(doc->GetTaskTable()->FindDefectEntry(defect), nullptr);
    CDefect* second = AddDefect(8, "Slow");
    Assign(second, me->GetId());
    ASSERT_NE(doc->GetTaskTable()->FindDefectEntry(second), nullptr);
    // With the window closed no list is there to react, so this shows that the document keeps the
    // entries in step by itself.
    list->Close();
    second->SetDeleted(true);
    doc->NotifyDefectChanged(second, true);
    EXPECT_EQ(doc->GetTaskTable()->FindDefectEntry(second), nullptr);
}

TEST_F(RecordLists, WorkbookDeletesOnlyTheToDoTasksOfAMixedSelection)
{
    Open(0);
    CTaskRecord* task = AddTask("Write notes", 0);
    CDefect* defect = AddDefect(3, "Bad icon");
    auto* list = Show<CTaskListFrame>(kListWorkbook);
    ASSERT_NE(list, nullptr);
    // The single-user workbook holds the defects of nobody: put one in by hand.
    auto* entry = new CTaskRecord(doc);
    entry->SetKind(kTaskKindDefect);
    entry->SetDefect(defect);
    // The entry gets a temporary id and goes in by InsertSorted, not by AddRecord as an ordinary
    // task does. No notification is sent, so the list is told of it by hand.
    entry->SetId(NextTemporaryTaskId());
    doc->GetTaskTable()->InsertSorted(entry);
    list->AddRecordToList(entry);
    ASSERT_EQ(list->GetShownList()->GetCount(), 2u);

    Select(*list, {task, entry});
    // Both answers are queued before the call, in the order of the boxes: first the warning that
    // defects are left out, then the question whether to delete.
    ui.Answer(IDOK);  // the warning
    ui.Answer(IDOK);  // the question
    list->OnDocUpdate(kCodeDelete, nullptr);
    EXPECT_TRUE(ui.Saw("One or more tasks will not be deleted because they are defects. You must delete defects "
                       "from the defect list window."));
    EXPECT_TRUE(task->IsDeleted());
    EXPECT_FALSE(defect->IsDeleted());
    EXPECT_EQ(list->GetShownList()->GetCount(), 1u);
    EXPECT_TRUE(Shows(*list, entry));
    // The entry was put in by hand and is taken out the same way. It must leave the table and the
    // list before it is deleted, or either would keep a pointer to freed memory.
    doc->GetTaskTable()->RemoveItemsAt(1, doc->GetTaskTable()->IndexOf(entry));
    list->RemoveRecordFromList(entry);
    delete entry;
}

TEST_F(RecordLists, RebuildingTheEntriesLeavesNoWindowOrEditorOnAFreedOne)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    CUser* me = AddPerson("ann", all);
    AddPerson("bob", all);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    CDefect* defect = AddDefect(5, "Leak");
    Assign(defect, me->GetId());
    auto* list = Show<CTaskListFrame>(kListWorkbook);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetShownList()->GetCount(), 1u);
    // Good only until the next login, which frees this entry. It is used to select the row and is
    // not touched after that.
    CDBRecord* oldEntry = list->GetShownList()->RecordAt(1);

    Select(*list, {oldEntry});
    list->OnDocUpdate(kCodeView, nullptr);
    ASSERT_EQ(editors.opened.size(), 1u);
    EXPECT_EQ(editors.opened[0].kind, EditorKind::Defect);
    EXPECT_EQ(editors.opened[0].records, std::vector<CDBRecord*>{defect}) << "the defect, not its entry";

    // A login rebuilds the entries. Under AddressSanitizer a row or a
    // selection left on a freed entry fails here, when the rows are painted.
    ASSERT_NO_FATAL_FAILURE(LogIn("bob"));
    // Grabbing the window paints its rows at once, so a stale pointer would be read here and not
    // at some later moment.
    list->grab();
    EXPECT_EQ(list->GetShownList()->GetCount(), 0u);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    list->grab();
    ASSERT_EQ(list->GetShownList()->GetCount(), 1u);
    auto* fresh = static_cast<CTaskRecord*>(list->GetShownList()->RecordAt(1));
    // The new entry is recognised by its defect. Comparing it with the old pointer would prove
    // nothing, because freed memory can be given out again at the same address.
    EXPECT_EQ(fresh->GetDefect(), defect);
    EXPECT_EQ(Column(*list, 2), std::vector<std::string>{"#5 - Leak"});
}

TEST_F(RecordLists, WorkbookDuplicateNeedsAddTasksAndASelection)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    // Denies command 42, which stops bob from duplicating a task; ann's group denies nothing.
    const uint32_t noAdd = AddGroup("No adding", {42});
    CUser* ann = AddPerson("ann", all);
    CUser* bob = AddPerson("bob", noAdd);
    CTaskRecord* annTask = AddTask("Ann's", ann->GetId());
    AddTask("Bob's", bob->GetId());
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    auto* list = Show<CTaskListFrame>(kListWorkbook);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(Enabled(ID_DUPLICATE_ITEM)) << "nothing selected";
    Select(*list, {annTask});
    ASSERT_TRUE(Enabled(ID_DUPLICATE_ITEM));
    ASSERT_TRUE(Run(ID_DUPLICATE_ITEM));
    // Ann saw one task, and the copy is hers too, so two are listed and one row is selected. Bob's
    // task stays out of sight.
    EXPECT_EQ(list->GetShownList()->GetCount(), 2u);
    EXPECT_EQ(list->GetSelectedCount(), 1);

    ASSERT_NO_FATAL_FAILURE(LogIn("bob"));
    ASSERT_EQ(list->GetShownList()->GetCount(), 1u);
    Select(*list, {list->GetShownList()->RecordAt(1)});
    EXPECT_FALSE(Enabled(ID_DUPLICATE_ITEM));
    // Called past the disabled command. The table then still holds three tasks: Ann's, its copy
    // and Bob's.
    list->OnDuplicate();
    EXPECT_EQ(doc->GetTaskTable()->GetCount(), 3u) << "the handler asks again";
}

// ---- persons

TEST_F(RecordLists, TransferMovesThePersonBetweenTheTwoListsAndBack)
{
    Open(0);
    CUser* ann = AddPerson("ann");
    AddPerson("bob");
    auto* users = Show<CUserListFrame>(kListUsers);
    auto* customers = Show<CCustomerListFrame>(kListCustomers);
    ASSERT_TRUE(users && customers);
    ASSERT_EQ(users->GetShownList()->GetCount(), 2u);
    ASSERT_EQ(customers->GetShownList()->GetCount(), 0u);

    // Both lists are open, so one transfer must take the row out of the first and put it in the
    // second. Access mode 0 lets the way back go without choosing a group.
    Select(*users, {ann});
    users->OnTransfer();
    EXPECT_TRUE(ann->IsCustomer());
    EXPECT_FALSE(Shows(*users, ann));
    EXPECT_TRUE(Shows(*customers, ann));
    std::string login;
    ann->GetLogin(login);
    EXPECT_EQ(login, "ann") << "the other fields stay";

    Select(*customers, {ann});
    customers->OnTransfer();
    EXPECT_FALSE(ann->IsCustomer());
    EXPECT_TRUE(Shows(*users, ann));
    EXPECT_EQ(customers->GetShownList()->GetCount(), 0u);
    EXPECT_EQ(customers->GetTitle(), "Customers - (0 items, 0 selected)");
}

TEST_F(RecordLists, ACustomerMadeAUserOfAMultiUserProjectJoinsAChosenGroup)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    AddPerson("ann", all);
    CUser* carl = AddPerson("carl", 0, true);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    auto* customers = Show<CCustomerListFrame>(kListCustomers);
    ASSERT_NE(customers, nullptr);
    Select(*customers, {carl});

    // A chooser returning 0 means that no group was chosen. Nobody is transferred then, since a
    // user of a shared project must have one.
    customers->SetGroupChooser([](CDBDoc&) { return 0u; });
    customers->OnTransfer();
    EXPECT_TRUE(carl->IsCustomer()) << "refused without a group";
    EXPECT_TRUE(ui.Saw("A user must belong to a user group. Nobody was transferred."));

    // A person another window holds under its edit lock stays.
    ASSERT_EQ(doc->GetEngine()->LockRecord(kKindUser, carl->GetId(), doc->GetCurrentUser()->GetId()), 0u);
    customers->SetGroupChooser([all](CDBDoc&) { return all; });
    customers->OnTransfer();
    EXPECT_TRUE(ui.Saw("One or more users will not be transferred because they are in use by another user.\n\n" +
                       customers->GetListView()->GetCellText(carl, 1)))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(carl->IsCustomer());
    // Each obstacle is removed before the next is set up, so that every message has a single
    // cause. With the lock gone, only the edit flag can stop the next try.
    ASSERT_EQ(doc->GetEngine()->UnlockRecord(kKindUser, carl->GetId()), 0u);
    // One open in an editor here is said to be that.
    carl->SetBeingEdited(true);
    // Saw looks through all the messages shown so far, so the earlier refusal is cleared away
    // first.
    ui.Clear();
    customers->OnTransfer();
    EXPECT_TRUE(ui.Saw("One or more users will not be transferred because they are open in an editor window.\n\n" +
                       customers->GetListView()->GetCellText(carl, 1)))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_TRUE(carl->IsCustomer());
    carl->SetBeingEdited(false);

    // The same selection and chooser as before, now with neither lock nor edit flag, go through.
    // Carl then has the group's id, and the group has him as a member.
    customers->OnTransfer();
    EXPECT_FALSE(carl->IsCustomer());
    EXPECT_EQ(carl->GetUserGroupId(), all);
    EXPECT_TRUE(Group(all)->IsMember(carl->GetId()));
}

TEST_F(RecordLists, PersonDeleteGuards)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    CUser* ann = AddPerson("ann", all);
    CUser* bob = AddPerson("bob", all);
    CUser* carl = AddPerson("carl", 0, true);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    auto* users = Show<CUserListFrame>(kListUsers);
    auto* customers = Show<CCustomerListFrame>(kListCustomers);
    ASSERT_TRUE(users && customers);
    const std::string allUsers =
        "If you remove all users you will not be able to access the project file. Deselect one user.";
    const std::string self = "You cannot delete the user who is logged in. Deselect yourself.";
    struct Case {
        const char* what;
        CPersonListFrame* list;
        std::vector<CDBRecord*> selection;
        uint32_t command;
        std::string refusal;
    };
    // Taken from the list and not written out as ann and bob, because a new shared project already
    // has a user of its own. Leaving that one out would not select every user.
    std::vector<CDBRecord*> everyUser;
    for (uint32_t i = 1; i <= users->GetShownList()->GetCount(); ++i)
        everyUser.push_back(users->GetShownList()->RecordAt(i));
    ASSERT_GE(everyUser.size(), 2u);
    // The last row tries the transfer: on a person list ID_MERGE_DEFECTS moves the selection to
    // the customers, which would leave no users just as a deletion would.
    const Case cases[] = {
        {"every user", users, everyUser, ID_DELETE_ITEM, allUsers},
        {"the logged-in user", users, {ann}, ID_DELETE_ITEM, self},
        {"every user to the customers", users, everyUser, ID_MERGE_DEFECTS, allUsers},
    };
    for (const Case& c : cases) {
        ui.shown.clear();
        Select(*c.list, c.selection);
        // A yes is ready in case a question is asked, so a guard that let the selection through
        // would lead to a real change and be caught below.
        ui.Answer(IDOK);
        // The command goes through the main frame to the active window, so the list under test has
        // to be in front. Run still gives true: a refusal is a handled command.
        c.list->BringForward();
        ASSERT_TRUE(Run(c.command)) << c.what;
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.refusal}) << c.what;
        for (CDBRecord* r : c.selection)
            EXPECT_FALSE(r->IsDeleted() || static_cast<CUser*>(r)->IsCustomer()) << c.what;
    }

    // A customer is never one of "all users"; another user may go, and
    // leaves the group after being deleted.
    ui.shown.clear();
    // Carl is the only customer, so the whole customer list is selected, and the rule about
    // removing all users must still not apply.
    Select(*customers, {carl});
    ui.Answer(IDOK);
    customers->OnDelete();
    EXPECT_TRUE(carl->IsDeleted());
    EXPECT_FALSE(ui.Saw(allUsers));
    Select(*users, {bob});
    ui.Answer(IDOK);
    users->OnDelete();
    EXPECT_TRUE(bob->IsDeleted());
    EXPECT_FALSE(Group(all)->IsMember(bob->GetId()));
    EXPECT_FALSE(Shows(*users, bob));
}

TEST_F(RecordLists, ADuplicatedPersonHasNoLoginAndAGroupOnlyFromAGroupEditor)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    // Denies command 11, so bob may duplicate a person but not put the copy in a group. That is
    // the difference between the two cases below.
    const uint32_t noGroups = AddGroup("No group editing", {11});
    AddPerson("ann", all);
    AddPerson("bob", noGroups);
    CUser* carl = AddPerson("carl", all);
    carl->SetPassword("secret");
    ASSERT_EQ(doc->GetUserTable()->UpdateRecord(carl), dbOK);
    struct Case {
        const char* login;
        bool keepsGroup;
    };
    for (const Case c : {Case{"ann", true}, Case{"bob", false}}) {
        ASSERT_NO_FATAL_FAILURE(LogIn(c.login));
        auto* users = Show<CUserListFrame>(kListUsers);
        ASSERT_NE(users, nullptr);
        const uint32_t before = doc->GetUserTable()->GetCount();
        Select(*users, {carl});
        users->OnDuplicate();
        ASSERT_EQ(doc->GetUserTable()->GetCount(), before + 1) << c.login;
        // The new record is taken to be the one with the highest id. With ids 1 to 4 before and 5
        // for the copy, the loop ends on 5; the check against carl makes sure something new was
        // found.
        CUser* copy = nullptr;
        for (uint32_t i = 1; i <= doc->GetUserTable()->GetCount(); ++i) {
            auto* p = static_cast<CUser*>(doc->GetUserTable()->RecordAt(i));
            if (p->GetId() > (copy ? copy->GetId() : 0))
                copy = p;
        }
        ASSERT_NE(copy, carl);
        std::string login;
        copy->GetLogin(login);
        EXPECT_EQ(login, "") << c.login;
        EXPECT_FALSE(copy->CheckPassword("secret")) << c.login;
        // Checked in the copy and in the group: ann's copy has the group on both sides, bob's has
        // it on neither.
        EXPECT_EQ(copy->GetUserGroupId(), c.keepsGroup ? all : 0u) << c.login;
        EXPECT_EQ(Group(all)->IsMember(copy->GetId()), c.keepsGroup) << c.login;
        EXPECT_TRUE(Shows(*users, copy));
    }
}

TEST_F(RecordLists, SendMailGoesToTheSelectedPersonsInSelectionOrder)
{
    class CMailSent : public IMailService {
    public:
        bool CanSendMail() override { return true; }
        void SendMail(CDBDoc&, const std::vector<uint32_t>& recipients, const std::string& subject,
                      const std::string& body) override
        {
            // One entry for each call, so the test can tell a single mail to two persons from two
            // mails to one each.
            sent.push_back(recipients);
            EXPECT_EQ(subject + body, "");
        }
        std::vector<std::vector<uint32_t>> sent;
    } mail;
    CServiceGuard mailServiceGuard(SetMailService, &mail);
    Open(0);
    CUser* ann = AddPerson("ann");
    CUser* bob = AddPerson("bob");
    auto* users = Show<CUserListFrame>(kListUsers);
    ASSERT_NE(users, nullptr);
    // With both ways of sending switched off the command is disabled even though two persons are
    // selected. Turning one on is enough, and the selection stays as it was.
    gAppPrefs->m_mail.m_enableSMTP = 0;
    gAppPrefs->m_mail.m_enableMAPI = 0;
    Select(*users, {ann, bob});
    EXPECT_FALSE(Enabled(ID_SEND_MAIL)) << "no way to send";
    gAppPrefs->m_mail.m_enableSMTP = 1;
    ASSERT_TRUE(Run(ID_SEND_MAIL));
    EXPECT_EQ(mail.sent, (std::vector<std::vector<uint32_t>>{{ann->GetId(), bob->GetId()}}));
    // Closed here and not in TearDown, because the mail service is a local of this test and ends
    // with it. The project must be gone by then; TearDown finds no application and does nothing.
    CloseNewProject();
}

TEST_F(RecordLists, TheStatisticsColumnsAreCountedOncePerFill)
{
    Open(0);
    CUser* ann = AddPerson("ann");
    CUser* bob = AddPerson("bob");
    // Defects 1 and 2 go to ann and defect 3 to bob, so the Assigned column must read 2 and 1.
    for (uint32_t n = 1; n <= 3; ++n)
        Assign(AddDefect(n, "d"), n == 3 ? bob->GetId() : ann->GetId());
    auto* users = Show<CUserListFrame>(kListUsers);
    ASSERT_NE(users, nullptr);
    auto walks = [&] { return static_cast<CUserTable*>(users->GetShownList())->CountWalks(); };
    // Painted twice on purpose: each cell asks for its figure, and the second painting must be
    // served from the first count.
    users->grab();
    users->grab();
    EXPECT_EQ(walks(), 1u);
    const int assigned = 2;  // Name, Group, Assigned
    EXPECT_EQ(Column(*users, assigned), (std::vector<std::string>{"2", "1"}));
    // Sorted by Assigned: the sort and the cells share one walk.
    users->GetListView()->OnColumnClick(assigned, false);
    // The change makes the counted figures stale. One more walk, making 2 in all, must serve both
    // the new sort order and the cells, which now start with bob's 1.
    doc->NotifyUserChanged(ann, true);
    users->grab();
    EXPECT_EQ(walks(), 2u);
    EXPECT_EQ(Column(*users, assigned), (std::vector<std::string>{"1", "2"}));
}

// ---- user groups and filters

TEST_F(RecordLists, GroupDeleteRules)
{
    const std::string allGroups =
        "If you remove all user groups you will not be able to access the project file. Deselect one user group.";
    const std::string inherit = "All users must belong to a group for security purposes. Please select a group to "
                                "inherit the users belonging to the groups you are deleting.";
    const std::string question =
        "Are you sure that you want to delete the selected items(s)? There is no undo available.";
    struct Case {
        const char* what;
        int accessMode;
        bool selectAll;
        bool withMembers;
        std::vector<std::string> shown;
        bool deleted;
    };
    // Each row differs in what stands in the way: no group left, members without a new group,
    // nothing, or a single-user project, where members may be left without one.
    const Case cases[] = {
        {"multi-user, every group", 1, true, false, {allGroups}, false},
        {"multi-user, a group with members", 1, false, true, {inherit}, false},
        {"multi-user, an empty group", 1, false, false, {question}, true},
        {"single-user, a group with members", 0, true, true,
         {question + "\n\nThe users of the selected groups will then belong to no group."}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one temporary folder, so each project gets its own file name,
        // groups1.ovr to groups4.ovr.
        ASSERT_NO_FATAL_FAILURE(Open(c.accessMode, "groups" + std::to_string(++n) + ".ovr"));
        const uint32_t admins = AddGroup("Admins");
        AddPerson("ann", admins);
        const uint32_t target = AddGroup("Testers");
        CUser* member = c.withMembers ? AddPerson("tess", target) : nullptr;
        if (c.accessMode) {
            ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
        }
        auto* list = Show<CUserGroupListFrame>(kListUserGroups);
        ASSERT_NE(list, nullptr);
        // The target comes first and the others are added when every group is wanted; skipping the
        // target there keeps it from being selected twice.
        std::vector<CDBRecord*> selection{Group(target)};
        if (c.selectAll)
            for (uint32_t i = 1; i <= list->GetShownList()->GetCount(); ++i)
                if (list->GetShownList()->RecordAt(i) != Group(target))
                    selection.push_back(list->GetShownList()->RecordAt(i));
        Select(*list, selection);
        ui.shown.clear();
        ui.Answer(IDOK);
        list->OnDelete();
        EXPECT_EQ(ui.Texts(), c.shown);
        // A deleted group is still found by its id and carries a mark, so the lookup works in the
        // refused and in the successful cases alike.
        EXPECT_EQ(Group(target)->IsDeleted(), c.deleted);
        if (member) {
            EXPECT_EQ(member->GetUserGroupId(), c.deleted ? 0u : target);
        }
        // Ends the project of this case and sets the common services up again for the next one.
        // After the last case the usual TearDown finds no application and returns at once.
        TearDown();
        InstallServices();
    }
}

TEST_F(RecordLists, ADuplicatedGroupHasNoMembersAndTheUserIsTold)
{
    Open(0);
    const uint32_t testers = AddGroup("Testers", {12});
    AddPerson("tess", testers);
    auto* list = Show<CUserGroupListFrame>(kListUserGroups);
    ASSERT_NE(list, nullptr);
    Select(*list, {Group(testers)});
    ASSERT_TRUE(Run(ID_DUPLICATE_ITEM));
    EXPECT_TRUE(ui.Saw("Note: Users will not appear in the resulting duplicated groups because a user can only "
                       "belong to one group at a time."));
    ASSERT_EQ(list->GetShownList()->GetCount(), 2u);
    for (uint32_t i = 1; i <= 2; ++i) {
        auto* group = static_cast<CUserGroup*>(list->GetShownList()->RecordAt(i));
        EXPECT_EQ(group->GetDisabledCommands(), std::vector<uint32_t>{12});
        // The original is told from the copy by its id, so the order of the rows does not matter.
        // Tess stays with the original, while the denied command is in both.
        EXPECT_EQ(group->GetMembers().size(), group->GetId() == testers ? 1u : 0u);
    }
}

TEST_F(RecordLists, FiltersListedForTheLoggedInUser)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    CUser* ann = AddPerson("ann", all);
    CUser* bob = AddPerson("bob", all);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    struct Case {
        const char* name;
        CUser* owner;
        uint16_t share;
        bool listed;
    };
    // The three share modes for ann and for bob, and a private filter without an owner. The
    // expected count of 5 comes from ann's three and bob's public and shared ones.
    const Case cases[] = {
        {"mine public", ann, kSharePublic, true},   {"mine shared", ann, kShareShared, true},
        {"mine private", ann, kSharePrivate, true}, {"bob's public", bob, kSharePublic, true},
        {"bob's shared", bob, kShareShared, true},  {"bob's private", bob, kSharePrivate, false},
        {"nobody's private", nullptr, kSharePrivate, false},
    };
    std::vector<CFilter*> filters;
    for (const Case& c : cases)
        filters.push_back(AddFilter(c.name, c.owner ? c.owner->GetId() : 0, c.share));
    auto* list = Show<CFilterListFrame>(kListFilters);
    ASSERT_NE(list, nullptr);
    for (size_t i = 0; i < filters.size(); ++i)
        EXPECT_EQ(Shows(*list, filters[i]), cases[i].listed) << cases[i].name;
    EXPECT_EQ(list->GetTitle(), "Filters - (5 items, 0 selected)");
    AddFilter("bob's later private", bob->GetId(), kSharePrivate);
    EXPECT_EQ(list->GetShownList()->GetCount(), 5u);

    // Another login sees bob's two private ones instead of ann's.
    ASSERT_NO_FATAL_FAILURE(LogIn("bob"));
    // For bob the six are ann's public and shared filters, his own three and the private one added
    // later. Ann's private filter, at index 2, drops out.
    EXPECT_EQ(list->GetTitle(), "Filters - (6 items, 0 selected)");
    EXPECT_FALSE(Shows(*list, filters[2]));
}

TEST_F(RecordLists, AFilterThatAGroupOrAPersonUsesIsNotDeleted)
{
    Open(0);
    CFilter* seen = AddFilter("Open only", 0, kSharePublic);
    CFilter* mailed = AddFilter("Mine", 0, kSharePublic);
    CFilter* unused = AddFilter("Old", 0, kSharePublic);
    const uint32_t testers = AddGroup("Testers");
    Group(testers)->SetFilterId(seen->GetId());
    CUser* ann = AddPerson("ann");
    ann->SetLastName("Archer");
    ann->SetMailFilterId(mailed->GetId());
    auto* list = Show<CFilterListFrame>(kListFilters);
    ASSERT_NE(list, nullptr);
    std::string annName;
    // The refusal names the person in the form of the name field, so the expected text is taken
    // from there and does not assume how first and last name are put together.
    ann->GetFieldText(CUser::kFieldName, annName, nullptr);
    struct Case {
        CFilter* filter;
        std::string refusal;
    };
    const Case cases[] = {
        {seen, "The filter Open only cannot be deleted because the user group Testers sees its defects through it."},
        {mailed, "The filter Mine cannot be deleted because " + annName + " uses it as a mail filter."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        ui.shown.clear();
        // A filter in use is selected with one that nothing uses. The refusal must cover the whole
        // selection, so the unused one has to survive as well.
        Select(*list, {c.filter, unused});
        ui.Answer(IDOK);
        list->OnDelete();
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.refusal});
        EXPECT_FALSE(c.filter->IsDeleted());
        EXPECT_FALSE(unused->IsDeleted()) << "nothing of the selection goes";
    }
    Select(*list, {unused});
    ui.Answer(IDOK);
    list->OnDelete();
    EXPECT_TRUE(unused->IsDeleted());
    EXPECT_EQ(list->GetShownList()->GetCount(), 2u);
}

TEST_F(RecordLists, CommandsWhoseEditorIsMissingAreDisabled)
{
    // Emptied before the project opens, so the list finds no editor when it first sets its
    // buttons.
    editors.kinds = {};
    Open(0);
    const uint32_t testers = AddGroup("Testers");
    auto* list = Show<CUserGroupListFrame>(kListUserGroups);
    ASSERT_NE(list, nullptr);
    Select(*list, {Group(testers)});
    EXPECT_FALSE(list->Pane().Button(kCodeAdd)->isEnabled());
    EXPECT_FALSE(list->Pane().Button(kCodeView)->isEnabled());
    EXPECT_FALSE(Enabled(ID_EDIT_ITEM));
    EXPECT_TRUE(list->Pane().Button(kCodeDelete)->isEnabled());
    // Opening is asked for directly, past the disabled button, and must still not reach the editor
    // service.
    list->OnDocUpdate(kCodeOpen, nullptr);
    EXPECT_TRUE(editors.opened.empty());

    editors.kinds = {EditorKind::UserGroup};
    // The list does not notice by itself that an editor has become available, so its buttons are
    // worked out again here.
    list->EnableButtons();
    ASSERT_TRUE(list->Pane().Button(kCodeView)->isEnabled());
    list->OnDocUpdate(kCodeView, nullptr);
    ASSERT_EQ(editors.opened.size(), 1u);
    EXPECT_EQ(editors.opened[0].mode, kEditorModeView);
    EXPECT_EQ(editors.opened[0].records, std::vector<CDBRecord*>{Group(testers)});
}

// ---- reports

TEST_F(RecordLists, ReportsListedForTheLoggedInUserPrintAndPreviewEachSelected)
{
    Open(1);
    const uint32_t all = AddGroup("All");
    CUser* ann = AddPerson("ann", all);
    CUser* bob = AddPerson("bob", all);
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    AddDefect(1, "Crash");
    CDetailReport* mine = AddReport("Mine", ann->GetId(), kSharePrivate);
    CDetailReport* shared = AddReport("Shared", bob->GetId(), kShareShared);
    CDetailReport* open = AddReport("Open", bob->GetId(), kSharePublic);
    CDetailReport* hidden = AddReport("Bob's", bob->GetId(), kSharePrivate);
    auto* list = Show<CReportListFrame>(kListReports);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetTitle(), "Reports - (3 items, 0 selected)");
    EXPECT_FALSE(Shows(*list, hidden));
    EXPECT_EQ(Column(*list, 2), (std::vector<std::string>{"Detail", "Detail", "Detail"}));

    QPushButton* print = list->Pane().Button(20022);
    QPushButton* preview = list->Pane().Button(30000);
    ASSERT_TRUE(print && preview);
    EXPECT_FALSE(print->isEnabled());
    Select(*list, {mine, shared, open});
    ASSERT_TRUE(print->isEnabled());
    // The previews are expected in the order of the rows, which need not be the order of the
    // selection, so the names are read from the list.
    std::vector<std::string> rowOrder;
    for (uint32_t i = 1; i <= 3; ++i)
        rowOrder.push_back(static_cast<CReport*>(list->GetShownList()->RecordAt(i))->GetName());
    preview->click();
    EXPECT_EQ(previews.titles, rowOrder);
    print->click();
    // Each of the three reports is printed with a dialog of its own, not all in one job.
    EXPECT_EQ(printer.dialogPageCounts.size(), 3u);
    EXPECT_TRUE(ui.shown.empty());

    // Without "Run Reports" neither runs.
    const uint32_t noRuns = AddGroup("No reports", {26});
    AddPerson("cy", noRuns);
    ASSERT_NO_FATAL_FAILURE(LogIn("cy"));
    // The list window outlives the login, so the same pointer is used on; the selection is made
    // again for cy, whose group denies command 26.
    Select(*list, {shared});
    EXPECT_FALSE(print->isEnabled());
    // The handler is called past the disabled button. The count stays at the three previews ann
    // opened.
    list->PreviewSelected();
    EXPECT_EQ(previews.titles.size(), 3u);
}

// Print lays the report out on the printer before the dialog, so that a
// range of its pages can be chosen.
TEST_F(RecordLists, APrintedReportOffersItsLaidOutPages)
{
    Open(0);
    for (uint32_t n = 1; n <= 12; ++n)
        AddDefect(n, "Defect");
    CDetailReport* report = AddReport("Every defect", 0, kSharePublic);
    ASSERT_TRUE(report->GetSeparatePages());  // one page each
    auto* list = Show<CReportListFrame>(kListReports);
    ASSERT_NE(list, nullptr);
    Select(*list, {report});
    // Stands for the range chosen in the dialog. Of the 12 pages, one for each defect, pages 3 and
    // 4 are printed, which gives the two started pages counted below.
    printer.from = 3;
    printer.to = 4;
    std::vector<CRecordingDrawContext::Call> calls;
    printer.makeTarget = [&calls] { return std::make_unique<CKeptRecording>(calls); };
    list->Pane().Button(20022)->click();
    // The printer belongs to the fixture and outlives calls, to which the lambda holds a
    // reference, so it is taken away once the printing is done.
    printer.makeTarget = nullptr;
    ASSERT_EQ(printer.layoutPages.size(), 1u);
    EXPECT_EQ(printer.layoutPages[0].heightPx, printer.printer.heightPx);
    EXPECT_EQ(printer.dialogPageCounts, std::vector<int>{12});
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == "startpage"; }), 2);
    EXPECT_TRUE(ui.shown.empty());
}

// The list windows of a small project cascaded, for looking at:
// ORV_SCREENSHOTS=folder writes lists-cascaded.png there.
TEST_F(RecordLists, Screenshot)
{
    // The skip comes before Open, so no project is made and TearDown has nothing to close.
    const char* folder = std::getenv("ORV_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "ORV_SCREENSHOTS not set";
    Open(1);
    const uint32_t admins = AddGroup("Administrators");
    const uint32_t testers = AddGroup("Testers");
    CUser* ann = AddPerson("ann", admins);
    ann->SetLastName("Archer");
    AddPerson("bob", testers)->SetLastName("Baker");
    AddPerson("carl", 0, true)->SetCompany("Quorbel Labs");
    ASSERT_NO_FATAL_FAILURE(LogIn("ann"));
    CDefect* crash = AddDefect(12, "Crash when saving a large project");
    Assign(crash, ann->GetId());
    AddTask("Write the release checklist", ann->GetId());
    AddFilter("Open defects", ann->GetId(), kSharePublic);
    AddFilter("Mine", ann->GetId(), kSharePrivate);
    AddReport("Weekly", ann->GetId(), kSharePublic)->SetTitle("Defects of the week");
    for (uint32_t kind : {kListDefects, kListCustomers, kListUsers, kListUserGroups, kListTestConfigs, kListFilters,
                          kListReports, kListWorkbook})
        doc->ShowListWindow(kind);
    frame->resize(1100, 800);
    ASSERT_TRUE(Run(ID_WINDOW_CASCADE));
    // The cascade moves and sizes the windows; handling the events first lets them lay out and
    // paint before the picture is taken.
    QCoreApplication::processEvents();
    frame->grab().save(QString::fromStdString(std::string(folder) + "/lists-cascaded.png"));
    for (uint32_t kind : {kListUsers, kListCustomers, kListUserGroups, kListFilters, kListReports}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        // Looked up among the windows opened above, not opened again. Each is brought forward with
        // all its rows selected, so its picture shows the buttons as they are for a selection.
        auto* list = dynamic_cast<CRecordListFrame*>(doc->GetListWindow(kind));
        ASSERT_NE(list, nullptr);
        list->BringForward();
        list->GetListView()->SelectAll();
        QCoreApplication::processEvents();
        list->grab().save(QString::fromStdString(std::string(folder) + "/list-" + std::to_string(kind) + ".png"));
    }
}
