// The group's defect limits ("only the defects they added", the visibility
// filter) on the roads beside the defect list: a customer's History page
// and statistics, the workbook and the editors it opens, and a defect
// editor's browse list from anywhere.
#include "app/DefectSearch.h"
#include "app/PersonEditorModel.h"
#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "tests/app/OpenTestSupport.h"

namespace {

// Takes the place of the editor service and notes what it was asked to open. The browse list
// arrives in a unique_ptr parameter and is gone when OpenEditor returns, so the record pointers
// are copied out first.
class CBrowseEditors : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase&, uint16_t, std::unique_ptr<CItemArray> browse, uint32_t) override
    {
        std::vector<CDBRecord*> records;
        // CItemArray counts from 1, so the loop runs to GetCount inclusive. A null list fails the
        // first test and is recorded as an empty vector.
        for (uint32_t i = 1; browse && i <= browse->GetCount(); ++i) {
            void* item = nullptr;
            browse->GetAt(i, &item);
            records.push_back(static_cast<CDBRecord*>(item));
        }
        opened.push_back({kind, records});
    }
    std::vector<std::pair<EditorKind, std::vector<CDBRecord*>>> opened;
};

// The limits of Bob's group in turn.
enum class Limit { none, ownOnly, filter, filterGone };

struct LimitCase {
    const char* name;
    Limit limit;
};

// The tests pair their expected rows with these by index, so a row added, removed or moved here
// needs the same change in each of those arrays.
constexpr LimitCase kLimits[] = {
    {"no limits", Limit::none},
    {"only the defects they added", Limit::ownOnly},
    {"visibility filter 100-199", Limit::filter},
    {"visibility filter deleted", Limit::filterGone},
};

// A project in which Bob, the logged-in user, belongs to the limited group. The four defects
// differ in number, first reporter and assignee, so that each limit hides a different set of them.
class GroupLimitsTest : public ProjectTest {
protected:
    // The order matters: the group needs its id before AddPerson reads it, the people need theirs
    // before defects name them as reporter or assignee, and Bob can log in once his record is in
    // the table.
    void SetUp() override
    {
        ProjectTest::SetUp();
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("limits.ovr"), 1));
        group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName("Support");
        ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        bob = AddPerson("Bob", "bob", false);
        cora = AddPerson("Cora", "", true);
        ann = AddPerson("Ann", "ann", false);
        // Cora reported mine (second, after Bob), hers and low; Ann's is Ann's.
        mine = AddDefect(150, {bob, cora}, bob);
        hers = AddDefect(160, {cora}, 0);
        low = AddDefect(5, {cora}, bob);
        anns = AddDefect(170, {ann}, 0);
        auto* hundreds = new CFilter(doc.get());
        hundreds->SetName("Hundreds");
        // With the bounds 100 and 199 the defects 150, 160 and 170 pass and 5 does not.
        hundreds->Restrictions().number = {1, 100, 199};
        ASSERT_EQ(doc->GetFilterTable()->AddRecord(hundreds), dbOK);
        filter = hundreds;
        ASSERT_EQ(doc->LogInUser("bob", ""), 0);
    }

    // A customer gets group id 0 and everyone else joins Support. The check is an EXPECT because
    // the ASSERT macros cannot be used in a function that returns a value.
    CUser* AddPerson(const std::string& name, const std::string& login, bool customer)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(name);
        person->SetLogin(login);
        person->SetCustomerFlag(customer ? 1 : 0);
        person->SetUserGroupId(customer ? 0 : group->GetId());
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person;
    }
    // The order of reporters decides whose defect it is: the first one counts as having added it.
    // A null assignee leaves the defect without an assign event, so it appears in nobody's
    // workbook.
    CDefect* AddDefect(uint32_t number, const std::vector<CUser*>& reporters, CUser* assignee)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetNumber(number);
        defect->SetSummary("defect " + std::to_string(number));
        for (CUser* reporter : reporters) {
            auto entry = std::make_unique<CReportedBy>();
            entry->SetReporterId(reporter->GetId());
            defect->AddReportedBy(std::move(entry));
        }
        // Has to follow the loop, since it takes its data from the first report added there.
        defect->CopyFromFirstReport();
        if (assignee)
            defect->AddEvent(std::make_unique<CAssignEvent>(assignee->GetId(), 100000, nullptr));
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    // Sets both group fields on each call, so choosing one limit clears the other. filterGone
    // stores the id 9999, which belongs to no filter made here. The group record changes in memory
    // and nobody is notified, so lists built earlier keep their entries until they are rebuilt.
    void SetLimit(Limit limit)
    {
        group->SetOwnDefectsOnly(limit == Limit::ownOnly ? 1 : 0);
        group->SetFilterId(limit == Limit::filter ? filter->GetId() : limit == Limit::filterGone ? 9999 : 0);
    }
    // History hands out record ids while the tests hold pointers, so expected lists are converted
    // before comparing.
    std::vector<uint32_t> Ids(const std::vector<CDefect*>& defects)
    {
        std::vector<uint32_t> ids;
        for (CDefect* d : defects)
            ids.push_back(d->GetId());
        return ids;
    }
    // Picks the defect entries out of the task table, whose records count from 1, and sorts them
    // by defect number. Expected lists therefore name low (5) before mine (150), whatever the
    // order of the table.
    std::vector<CDefect*> WorkbookDefects()
    {
        std::vector<CDefect*> defects;
        CTaskTable* tasks = doc->GetTaskTable();
        for (uint32_t i = 1; i <= tasks->GetCount(); ++i)
            if (auto* entry = static_cast<CTaskRecord*>(tasks->RecordAt(i)); entry->IsDefectEntry())
                defects.push_back(entry->GetDefect());
        std::sort(defects.begin(), defects.end(),
                  [](CDefect* a, CDefect* b) { return a->GetNumber() < b->GetNumber(); });
        return defects;
    }

    CUserGroup* group = nullptr;
    CFilter* filter = nullptr;
    CUser* bob = nullptr;
    CUser* cora = nullptr;
    CUser* ann = nullptr;
    CDefect* mine = nullptr;
    CDefect* hers = nullptr;
    CDefect* low = nullptr;
    CDefect* anns = nullptr;
    CBrowseEditors editors;
    // Declared after editors so that it is destroyed first, while the object it registered still
    // exists.
    CServiceGuard<IEditorService> editorsGuard{SetEditorService, &editors};
};

TEST_F(GroupLimitsTest, CustomerHistoryAndStatisticsShowOnlyWhatTheGroupLetsSee)
{
    struct Expect {
        std::vector<CDefect*> history;
        const char* reported;  // "Defects reported by customer:", of the defects Bob may see
    };
    // Cora's figure counts the defects she reported first, out of those Bob may see. Without
    // limits that is hers and low out of four, 50%; mine is in her history but was reported first
    // by Bob. The filter leaves mine, hers and anns, so one of three gives 33%. With own defects
    // only, mine alone remains and she has 0 of 1.
    const Expect expected[] = {
        {{low, mine, hers}, "2 (50%)"},  // in the defect table's order
        {{mine}, "0 (0%)"},
        {{mine, hers}, "1 (33%)"},
        {{}, "0 (0%)"},
    };
    for (size_t i = 0; i < std::size(kLimits); ++i) {
        SCOPED_TRACE(kLimits[i].name);
        SetLimit(kLimits[i].limit);
        // A new editor for each limit, so that its history and figures are worked out under the
        // limit just set.
        CPersonEditorModel editor(*doc, true);
        editor.Init(kEditorModeViewRecord, BrowseList({cora}), 1);
        EXPECT_EQ(editor.History(), Ids(expected[i].history));
        EXPECT_EQ(editor.Statistics().reported, expected[i].reported);
        editor.OnClose(false);
    }
}

// With View Defects denied (View and Edit Customers held) a customer's
// History lists nothing, its figures count nothing, a defect of it opens
// nowhere, and a History shown before the change empties once it is heard.
TEST_F(GroupLimitsTest, CustomerHistoryWithoutViewDefectsShowsAndOpensNothing)
{
    // This editor is opened while viewing is still allowed and holds Cora's three defects. It
    // shows that an open History follows a change of rights.
    CPersonEditorModel shown(*doc, true);
    shown.Init(kEditorModeEditRecord, BrowseList({cora}), 1);
    ASSERT_EQ(shown.History().size(), 3u);
    std::vector<uint32_t> told;
    shown.SetHistoryHandler([&](uint32_t id) { told.push_back(id); });

    // Command 2 is the View Defects right. The denial reaches the open editor through the two
    // calls after it, and the handler then fires three times, as often as History had entries.
    group->SetDisabledCommands({2});
    doc->NotifyUserGroupChanged(group, true);
    doc->FollowUserLimits();
    EXPECT_TRUE(shown.History().empty());
    EXPECT_EQ(told.size(), 3u);
    shown.OnClose(false);

    // An editor opened after the denial takes the other road: its History is empty from the start.
    CPersonEditorModel editor(*doc, true);
    editor.Init(kEditorModeEditRecord, BrowseList({cora}), 1);
    EXPECT_TRUE(editor.History().empty());
    EXPECT_EQ(editor.Statistics().reported, "0 (0%)");
    // Browse indexes count from 1, so this asks for mine, the one defect in the list.
    uint32_t index = 1;
    EXPECT_EQ(VisibleBrowseList(*doc, BrowseList({mine}), index), nullptr);
    EXPECT_FALSE(MaySeeDefect(*doc, *mine));
    editor.OnClose(false);
}

TEST_F(GroupLimitsTest, WorkbookListsAndOpensOnlyTheAssignedDefectsTheGroupLetsSee)
{
    // Bob is assigned low and mine. Own defects only drops low because Cora reported it first, the
    // filter drops it because 5 is below 100, and a deleted filter hides both.
    const std::vector<CDefect*> expected[] = {{low, mine}, {mine}, {mine}, {}};
    const char* const told[] = {"2 defects are assigned to you.", "1 defect is assigned to you.",
                                "1 defect is assigned to you.", "0 defects are assigned to you."};
    for (size_t i = 0; i < std::size(kLimits); ++i) {
        SCOPED_TRACE(kLimits[i].name);
        SetLimit(kLimits[i].limit);
        // SetLimit leaves the task table as it was, so without this rebuild each round would check
        // the entries of the one before.
        doc->GetTaskTable()->RebuildDefectTasks(nullptr);
        EXPECT_EQ(WorkbookDefects(), expected[i]);
        // The status bar counts what the workbook lists.
        ui.statusTexts.clear();
        doc->CheckNewDefects();
        ASSERT_FALSE(ui.statusTexts.empty());
        // Looks for the sentence inside the status text, so other words around it do not matter.
        EXPECT_NE(ui.statusTexts.back().find(told[i]), std::string::npos) << ui.statusTexts.back();
    }

    // Without View Defects the workbook lists no defect at all.
    group->SetDisabledCommands({2});
    // The changed command list has to be taken into the user's permissions before the rebuild,
    // which then leaves out the defects.
    doc->RefreshPermissions();
    doc->GetTaskTable()->RebuildDefectTasks(nullptr);
    EXPECT_TRUE(WorkbookDefects().empty());
    // Gives the right back, so that the filter alone decides in the steps that follow.
    group->SetDisabledCommands({});
    doc->RefreshPermissions();

    // A defect that stops passing the filter leaves the workbook.
    SetLimit(Limit::filter);
    doc->GetTaskTable()->RebuildDefectTasks(nullptr);
    // 50 lies outside 100-199. No rebuild follows: the change notification by itself must take the
    // entry out, and bring it back when the number is 150 again.
    mine->SetNumber(50);
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(mine), dbOK);
    doc->NotifyDefectChanged(mine, true);
    EXPECT_TRUE(WorkbookDefects().empty());
    mine->SetNumber(150);
    doc->NotifyDefectChanged(mine, true);
    EXPECT_EQ(WorkbookDefects(), std::vector<CDefect*>{mine});

    // Entries made before the limits tightened open only what passes now.
    SetLimit(Limit::none);
    // Built without limits, the table holds entries for low and mine. The limit is then tightened
    // with no rebuild, so the entry for low is still there when the editor is asked for.
    doc->GetTaskTable()->RebuildDefectTasks(nullptr);
    SetLimit(Limit::ownOnly);
    CTaskTable* tasks = doc->GetTaskTable();
    auto all = std::make_unique<CItemArray>(sizeof(void*), 0);
    for (uint32_t i = 1; i <= tasks->GetCount(); ++i) {
        void* item = tasks->RecordAt(i);
        all->InsertItemsAt(1, kLastPosition, &item, 0);
    }
    tasks->OpenEditor(kEditorModeEditRecord, std::move(all));
    ASSERT_EQ(editors.opened.size(), 1u);
    EXPECT_EQ(editors.opened[0].first, EditorKind::Defect);
    // Task entries went in and defect records come out: the list given to the editor holds mine
    // itself, and low has been dropped.
    EXPECT_EQ(editors.opened[0].second, std::vector<CDBRecord*>{mine});
}

TEST_F(GroupLimitsTest, DefectBrowseListsLoseWhatTheGroupHides)
{
    SetLimit(Limit::filter);
    // Builds a new list for each call, so no check works on a list already thinned out by an
    // earlier one.
    auto browse = [&] { return BrowseList({low, mine, anns, hers}); };
    // The defect asked for is hidden: nothing opens.
    uint32_t index = 1;
    EXPECT_EQ(VisibleBrowseList(*doc, browse(), index), nullptr);
    // Otherwise the hidden ones leave and the index follows its defect.
    index = 3;
    // Index 3 is anns. Low stood before it and is removed, leaving mine, anns and hers, so the
    // index has to become 2 to name the same defect.
    std::unique_ptr<CItemArray> kept = VisibleBrowseList(*doc, browse(), index);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->GetCount(), 3u);
    EXPECT_EQ(index, 2u);
    void* item = nullptr;
    kept->GetAt(index, &item);
    EXPECT_EQ(item, static_cast<CDBRecord*>(anns));

    // With nothing hidden, the list keeps its four entries and the index stays where it was.
    SetLimit(Limit::none);
    index = 1;
    kept = VisibleBrowseList(*doc, browse(), index);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetCount(), 4u);
    EXPECT_EQ(index, 1u);
}

TEST_F(GroupLimitsTest, TheTimersImportsRunOnlyForAUserWhoMayAddDefects)
{
    // Counts the calls to the two imports and fetches nothing, so the counters show which ones the
    // timer started.
    class CTimerImports : public CRecordingMail {
    public:
        uint32_t ImportPop3Mail(CDBDoc&, const std::string&, const std::string&, const std::string&) override
        {
            ++pop3;
            return 0;
        }
        uint32_t ImportPellmarFolder(CDBDoc&, const std::string&, const std::string&, uint16_t) override
        {
            ++pellmar;
            return 0;
        }
        int pop3 = 0;
        int pellmar = 0;
    } imports;
    CServiceGuard<IMailService> importsGuard(SetMailService, &imports);
    // Both imports are switched on before the preferences are applied; otherwise the denied round
    // would count 0 for want of settings and prove nothing about the right.
    prefs->m_pellmarCheckTime = 1;
    doc->MailImport().importOn = 1;
    doc->MailImport().intervalIndex = 1;
    ASSERT_EQ(doc->ApplyPreferences(false), 0u);
    // Denied comes first because the counters are not reset: they must still be 0 after that round
    // and 1 after the granted one.
    for (bool mayAdd : {false, true}) {
        SCOPED_TRACE(mayAdd ? "Add Defects granted" : "Add Defects denied");
        group->SetDisabledCommands(mayAdd ? std::vector<uint32_t>{} : std::vector<uint32_t>{1});
        doc->RefreshPermissions();
        // Moves the clock on before the check so that both imports are due. The denied round then
        // shows the missing right at work, not an interval that has yet to pass.
        AdvanceSeconds(400);
        doc->OnTimerCheck();
        EXPECT_EQ(imports.pop3, mayAdd ? 1 : 0);
        EXPECT_EQ(imports.pellmar, mayAdd ? 1 : 0);
    }
}

}  // namespace
