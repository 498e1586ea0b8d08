// The record editor's state without its window: modes, browse buttons,
// edit locks between two instances, the add and save paths, change
// detection, automatic assignment, numbering and the reported-by entries.
#include "app/DefectEditorModel.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "foundation/ItemArray.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "store/DBEngine.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/support/ServiceGuard.h"

#include <filesystem>
#include <fstream>

namespace {

class EditorTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        path = dir.File("edit.ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        bug = doc->AddListValue(kKindType, "Bug");
        ASSERT_NE(bug, 0u);
        CUser* bob = nullptr;
        ASSERT_NO_FATAL_FAILURE(AddBobBaker(*doc, bob));
        bobId = bob->GetId();
    }

    // A stored defect of the document.
    CDefect* AddDefect(CDBDoc& d, const std::string& summary)
    {
        auto* defect = static_cast<CDefect*>(d.GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetTypeId(bug);
        defect->AddReportedBy(std::make_unique<CReportedBy>());
        defect->CopyFromFirstReport();
        EXPECT_EQ(d.GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }

    CDefect* Find(const std::string& summary)
    {
        CDefectTable* t = doc->GetDefectTable();
        for (uint32_t i = 1; i <= t->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(t->RecordAt(i)); d->GetSummary() == summary)
                return d;
        return nullptr;
    }


    void OpenOtherAsBob()
    {
        other = std::make_unique<CDBDoc>();
        ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
    }

    std::string path;
    uint32_t bug = 0;
    uint32_t bobId = 0;
};

}  // namespace

TEST(EditorModes, CaptionsTipsAndTitleTexts)
{
    struct Case {
        uint16_t mode;
        const char* close;
        const char* closeTip;
        bool closeShown;
        const char* add;
        const char* addTip;
        const char* text;
    } cases[] = {
        {0, "Close", "Close (no save)", true, "Add", "Add & Reset", "Add "},
        {1, "Cancel", "Cancel Edit", true, "OK", "Save & Close", "Edit "},
        {2, "", "", false, "OK", "Close", "View "},
        {3, "Cancel", "Cancel Add", true, "Add", "Add & Close", "Add "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const EditorModeLook look = GetEditorModeLook(c.mode);
        EXPECT_STREQ(look.closeCaption, c.close);
        EXPECT_STREQ(look.closeTip, c.closeTip);
        EXPECT_EQ(look.closeShown, c.closeShown);
        EXPECT_STREQ(look.addCaption, c.add);
        EXPECT_STREQ(look.addTip, c.addTip);
        std::string text;
        GetEditorModeText(c.mode, text);
        EXPECT_EQ(text, c.text);
    }
    std::string text = "x";
    GetEditorModeText(7, text);
    EXPECT_EQ(text, "");
}

TEST_F(EditorTest, BrowseButtonsFollowTheListAndTheIndex)
{
    CDefect* a = AddDefect(*doc, "a");
    CDefect* b = AddDefect(*doc, "b");
    CDefect* c = AddDefect(*doc, "c");
    struct Case {
        std::vector<CDBRecord*> list;
        uint32_t index;
        bool shown, previous, next;
    } cases[] = {
        {{}, 1, false, false, false},
        {{a}, 1, false, false, false},
        {{a, b, c}, 1, true, false, true},
        {{a, b, c}, 2, true, true, true},
        {{a, b, c}, 3, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        CDefectEditorModel editor(*doc);
        editor.Init(kEditorModeViewRecord, BrowseList(k.list), k.index);
        EXPECT_EQ(editor.NavigationShown(), k.shown);
        EXPECT_EQ(editor.PreviousEnabled(), k.previous);
        EXPECT_EQ(editor.NextEnabled(), k.next);
    }
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeViewRecord, BrowseList({a, b, c}), 1);
    editor.OnNext();
    editor.OnNext();
    EXPECT_EQ(editor.Current(), c);
    EXPECT_FALSE(editor.NextEnabled());
    editor.OnNext();
    EXPECT_EQ(editor.BrowseIndex(), 3u);
    std::string title;
    editor.GetEditModeText(title);
    EXPECT_EQ(title, "View Defect #---") << "unnumbered";
    c->SetNumber(42);
    editor.GetEditModeText(title);
    EXPECT_EQ(title, "View Defect #42");
}

TEST_F(EditorTest, EditLockLifeCycleBetweenTwoInstances)
{
    CDefect* mine = AddDefect(*doc, "shared");
    const uint32_t id = mine->GetId();
    OpenOtherAsBob();
    auto* theirs = static_cast<CDefect*>(other->GetDefectTable()->FindById(id));
    ASSERT_NE(theirs, nullptr);

    auto first = std::make_unique<CDefectEditorModel>(*doc);
    first->Init(kEditorModeEditRecord, BrowseList({mine}), 1);
    EXPECT_TRUE(first->LockHeld());
    EXPECT_TRUE(mine->IsBeingEdited());

    // Another instance is locked out, read-only, and retries every 10 s.
    CDefectEditorModel second(*other);
    second.Init(kEditorModeEditRecord, BrowseList({theirs}), 1);
    EXPECT_TRUE(second.LockedOut());
    EXPECT_TRUE(second.LockedByShown());
    EXPECT_FALSE(second.AddEnabled());
    EXPECT_TRUE(second.ReadOnly());
    EXPECT_FALSE(second.OnAdd(false)) << "a locked-out form saves nothing";

    // The first one saves a change and closes: its lock goes.
    first->Values().summary = "changed by admin";
    EXPECT_TRUE(first->OnAdd(false));
    EXPECT_FALSE(first->LockHeld());
    EXPECT_FALSE(mine->IsBeingEdited());
    first.reset();

    clock.Advance(9000);
    second.OnRetryLockTick();
    EXPECT_TRUE(second.LockedOut()) << "before 10 s nothing is tried";
    clock.Advance(1000);
    second.OnRetryLockTick();
    EXPECT_FALSE(second.LockedOut());
    EXPECT_TRUE(second.LockHeld());
    EXPECT_FALSE(second.ReadOnly());
    EXPECT_EQ(second.Values().summary, "changed by admin") << "shows what the other user stored";

    // Now the first instance is the one locked out; Cancel releases.
    CDefectEditorModel third(*doc);
    third.Init(kEditorModeEditRecord, BrowseList({mine}), 1);
    EXPECT_TRUE(third.LockedOut());
    EXPECT_TRUE(second.OnClose(false));
    EXPECT_FALSE(second.LockHeld());
    clock.Advance(10000);
    third.OnRetryLockTick();
    EXPECT_TRUE(third.LockHeld());
}

TEST_F(EditorTest, ASecondEditorInThisProgramIsLockedOutAndNeverReleasesTheFirstOnesLock)
{
    CDefect* a = AddDefect(*doc, "a");
    CDefect* b = AddDefect(*doc, "b");
    CDefectEditorModel first(*doc);
    first.Init(kEditorModeEditRecord, BrowseList({a, b}), 1);
    ASSERT_TRUE(first.LockHeld());
    {
        CDefectEditorModel second(*doc);
        second.Init(kEditorModeEditRecord, BrowseList({a}), 1);
        EXPECT_TRUE(second.LockedOut());
        EXPECT_TRUE(second.OnClose(false));
    }
    EXPECT_TRUE(a->IsBeingEdited()) << "the read-only editor left the first one's lock alone";
    OpenOtherAsBob();
    CDefectEditorModel theirs(*other);
    theirs.Init(kEditorModeEditRecord, BrowseList({other->GetDefectTable()->FindById(a->GetId())}), 1);
    EXPECT_TRUE(theirs.LockedOut()) << "the engine lock is still held";

    // Next releases a and takes b; destroying the editor releases b.
    first.OnNext();
    EXPECT_FALSE(a->IsBeingEdited());
    EXPECT_TRUE(b->IsBeingEdited());
}

TEST_F(EditorTest, NextSavesWithoutAskingCancelDiscards)
{
    CDefect* a = AddDefect(*doc, "a");
    CDefect* b = AddDefect(*doc, "b");
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({a, b}), 1);
    editor.Values().summary = "a2";
    editor.OnNext();
    EXPECT_EQ(a->GetSummary(), "a2");
    editor.Values().summary = "b2";
    EXPECT_TRUE(editor.OnClose(false));
    EXPECT_EQ(b->GetSummary(), "b");
    EXPECT_FALSE(b->IsBeingEdited());
}

TEST_F(EditorTest, AddAndResetKeepsExactlyTheClassificationAndNumbers)
{
    doc->AddListValue(kKindPriority, "High");
    const uint32_t high = doc->GetRecordIdByName(kKindPriority, "High");
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeAddReset, nullptr, 0);
    editor.InitNewRecord();
    ASSERT_EQ(editor.EntryCount(), 1);
    EXPECT_EQ(editor.Entry(1)->GetReporterId(), doc->GetCurrentUser()->GetId()) << "shared project: the login";
    DefectFormValues& v = editor.Values();
    v.summary = "crash";
    v.reference = "ref";
    v.workaround = "restart";
    v.type = bug;
    v.priority = high;
    editor.NotifyIds().push_back(bobId);
    editor.Pane().version = "1.2";
    const uint32_t entered = v.dateEntered;
    const uint32_t before = doc->GetDefectTable()->GetCount();
    EXPECT_FALSE(editor.OnAdd(false)) << "mode 0 stays open";
    ASSERT_EQ(doc->GetDefectTable()->GetCount(), before + 1);
    CDefect* added = Find("crash");
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added->GetNumber(), 0u) << "numbered at once";
    EXPECT_EQ(added->GetNotifyList(), std::vector<uint32_t>{bobId});
    EXPECT_EQ(added->GetVersionFound(), "1.2");

    EXPECT_EQ(v.summary, "");
    EXPECT_EQ(v.reference, "");
    EXPECT_EQ(v.workaround, "");
    EXPECT_TRUE(editor.NotifyIds().empty());
    EXPECT_EQ(v.type, bug);
    EXPECT_EQ(v.priority, high);
    EXPECT_EQ(v.dateEntered, entered);
    EXPECT_EQ(v.enteredBy, doc->GetCurrentUser()->GetId());
    ASSERT_EQ(editor.EntryCount(), 1);
    EXPECT_EQ(editor.Entry(1)->GetVersion(), "1.2") << "the remembered version";
    EXPECT_EQ(editor.Current(), nullptr);

    // Numbering off leaves the next one unnumbered; mode 3 closes.
    doc->Numbering().bytes[0] = 0;
    ASSERT_EQ(doc->SaveNumberingOptions(), 0u);
    CDefectEditorModel closing(*doc);
    closing.Init(kEditorModeAddClose, nullptr, 0);
    closing.Values().summary = "second";
    closing.Values().type = bug;
    EXPECT_TRUE(closing.OnAdd(false));
    CDefect* second = Find("second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetNumber(), 0u);
    closing.Values().summary = "modal";
    EXPECT_FALSE(closing.OnAdd(true)) << "a modal frame never closes itself";
}

TEST_F(EditorTest, ValidationAndAFailedAddKeepTheInput)
{
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeAddClose, nullptr, 0);
    editor.Values().summary = "   ";
    EXPECT_FALSE(editor.OnAdd(false));
    editor.Values().summary = "x";
    EXPECT_FALSE(editor.OnAdd(false));
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Please enter a short summary about this defect.",
                                                    "Please select a type that best describes this defect."}));
    ui.Clear();

    // Another instance holds the file: the busy question, Cancel, 1024.
    editor.Values().type = bug;
    CDBEngine holder;
    ASSERT_EQ(holder.Open(path), 0u);
    ASSERT_EQ(holder.Lock(false), 0u);
    ui.Answer(IDCANCEL);
    const uint32_t before = doc->GetDefectTable()->GetCount();
    EXPECT_FALSE(editor.OnAdd(false));
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), before);
    EXPECT_TRUE(ui.Saw("Error #1024 occured while adding the item to the database. The item was not added."));
    EXPECT_EQ(editor.Values().summary, "x");
    EXPECT_EQ(editor.EntryCount(), 1);
    EXPECT_EQ(editor.Current(), nullptr);
}

TEST_F(EditorTest, AFailedSaveKeepsMemoryEqualToTheFileAndSendsNothing)
{
    CDefect* a = AddDefect(*doc, "stored");
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({a}), 1);
    editor.Values().summary = "edited";
    CDBEngine holder;
    ASSERT_EQ(holder.Open(path), 0u);
    ASSERT_EQ(holder.Lock(false), 0u);
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(editor.OnAdd(false)) << "OK stays open after a failed save";
    EXPECT_TRUE(ui.Saw("Error #1024 occured while updating the item in the database. The item was not updated."));
    EXPECT_EQ(a->GetSummary(), "stored");
    EXPECT_EQ(editor.Values().summary, "edited");
    EXPECT_TRUE(editor.LockHeld());
}

TEST_F(EditorTest, HasChangedCoversEveryField)
{
    CDefect* a = AddDefect(*doc, "s");
    a->SetDateEntered(DateToSeconds(2026, 3, 4, 10, 0, 0));
    a->SetWorkaround("one\rtwo");
    struct Case {
        const char* name;
        std::function<void(CDefectEditorModel&)> edit;
        bool changed;
    } cases[] = {
        {"nothing", [](CDefectEditorModel&) {}, false},
        {"type", [](CDefectEditorModel& e) { e.Values().type = 0; }, true},
        {"priority", [](CDefectEditorModel& e) { e.Values().priority = 9; }, true},
        {"product", [](CDefectEditorModel& e) { e.Values().product = 9; }, true},
        {"component", [](CDefectEditorModel& e) { e.Values().component = 9; }, true},
        {"disposition", [](CDefectEditorModel& e) { e.Values().disposition = 9; }, true},
        {"severity", [](CDefectEditorModel& e) { e.Values().severity = 9; }, true},
        {"entered by", [](CDefectEditorModel& e) { e.Values().enteredBy = 9; }, true},
        {"reference", [](CDefectEditorModel& e) { e.Values().reference = "r"; }, true},
        {"summary", [](CDefectEditorModel& e) { e.Values().summary = "t"; }, true},
        {"duplicate", [](CDefectEditorModel& e) { e.Values().duplicate = true; }, true},
        {"same day, other hour",
         [](CDefectEditorModel& e) { e.Values().dateEntered = DateToSeconds(2026, 3, 4, 18, 0, 0); }, false},
        {"next day", [](CDefectEditorModel& e) { e.Values().dateEntered = DateToSeconds(2026, 3, 5, 1, 0, 0); }, true},
        {"workaround line end", [](CDefectEditorModel& e) { e.Values().workaround = "one\r\ntwo"; }, true},
        {"reporter", [](CDefectEditorModel& e) { e.Pane().reporter = 5; }, true},
        {"steps", [](CDefectEditorModel& e) { e.Pane().steps = "1"; }, true},
        {"version beyond the field", [](CDefectEditorModel& e) { e.Pane().version = std::string(40, 'v'); }, true},
        {"notify", [](CDefectEditorModel& e) { e.NotifyIds().push_back(1); }, true},
        {"new entry", [](CDefectEditorModel& e) { e.NewEntry(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDefectEditorModel editor(*doc);
        editor.Init(kEditorModeViewRecord, BrowseList({a}), 1);
        EXPECT_FALSE(editor.HasChanged());
        c.edit(editor);
        EXPECT_EQ(editor.HasChanged(), c.changed);
    }
    // A version cut to the field compares equal to what is stored.
    a->GetReportedBy(1)->SetVersion(std::string(40, 'v'));
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeViewRecord, BrowseList({a}), 1);
    editor.Pane().version = std::string(40, 'v');
    EXPECT_FALSE(editor.HasChanged());
}

TEST_F(EditorTest, ChangeTextIsBuiltWithoutTouchingRemovedAttachments)
{
    CDefect* a = AddDefect(*doc, "before");
    a->AddReportedBy(std::make_unique<CReportedBy>());
    a->GetReportedBy(2)->AddAttachment(std::make_unique<CAttachment>());
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({a}), 1);
    editor.SelectEntry(2);
    editor.RemoveEntry();
    EXPECT_EQ(editor.RemovedAttachmentCount(), 1u);
    editor.Values().summary = "after";
    editor.BuildChangeText(*a);
    EXPECT_NE(editor.ChangeText().find("after"), std::string::npos);
    EXPECT_EQ(editor.RemovedAttachmentCount(), 1u) << "the scratch pass leaves the removed list";
    EXPECT_EQ(a->GetReportedByCount(), 2);
    EXPECT_TRUE(editor.OnAdd(false));
    EXPECT_EQ(a->GetReportedByCount(), 1);
    EXPECT_EQ(a->GetSummary(), "after");
}

TEST_F(EditorTest, AutomaticAssignmentRules)
{
    const uint32_t admin = doc->GetCurrentUser()->GetId();
    struct Case {
        const char* name;
        uint16_t mode;
        uint16_t newRule, editRule;
        bool earlierAssign;
        uint32_t expected;
    } cases[] = {
        {"add, rule 0", kEditorModeAddClose, 0, 0, false, 0},
        {"add, entered by", kEditorModeAddClose, 1, 0, false, admin},
        {"add, named person", kEditorModeAddClose, 2, 0, false, bobId},
        {"add, unknown rule", kEditorModeAddClose, 7, 0, false, 0},
        {"edit, back to last assignee", kEditorModeEditRecord, 0, 1, true, bobId},
        {"edit, back to last, none earlier", kEditorModeEditRecord, 0, 1, false, 0},
        {"edit, entered by", kEditorModeEditRecord, 0, 2, false, admin},
        {"edit, named person", kEditorModeEditRecord, 0, 3, false, bobId},
        {"edit, rule 0", kEditorModeEditRecord, 0, 0, false, 0},
    };
    CProjectInfo* info = doc->GetProjectInfo();
    info->m_newDefectAssignee = bobId;
    info->m_afterEventAssignee = bobId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info->m_newDefectRule = c.newRule;
        info->m_afterEventRule = c.editRule;
        CDefectEditorModel editor(*doc);
        CDefect* defect = nullptr;
        if (c.mode == kEditorModeEditRecord) {
            defect = AddDefect(*doc, c.name);
            defect->SetEnteredById(admin);
            if (c.earlierAssign) {
                defect->AddEvent(
                    std::make_unique<CDefectEvent>(kEventAssign, bobId, DateToSeconds(2025, 12, 1, 0, 0, 0), nullptr));
                defect->AddEvent(std::make_unique<CDefectEvent>(kEventFix, admin, DateToSeconds(2025, 12, 2, 0, 0, 0),
                                                                nullptr));
            }
            ASSERT_EQ(defect->GetAssignedToId(), 0u);
            editor.Init(c.mode, BrowseList({defect}), 1);
            editor.Values().summary = "edited";
            ASSERT_TRUE(editor.OnAdd(false));
        } else {
            editor.Init(c.mode, nullptr, 0);
            editor.Values().summary = c.name;
            editor.Values().type = bug;
            ASSERT_TRUE(editor.OnAdd(false));
            defect = Find(c.name);
            ASSERT_NE(defect, nullptr);
        }
        EXPECT_EQ(defect->GetAssignedToId(), c.expected);
    }
}

TEST_F(EditorTest, ClosedDefectsNeedTheirPermissionToBeEdited)
{
    CDefect* closed = AddDefect(*doc, "closed");
    closed->AddEvent(std::make_unique<CDefectEvent>(kEventClose, 1, DateToSeconds(2026, 1, 2, 0, 0, 0), nullptr));
    ASSERT_EQ(closed->GetStatus(), kStatusClosed);
    OpenOtherAsBob();  // bob has no permissions of his own
    auto* theirs = other->GetDefectTable()->FindById(closed->GetId());
    {
        CDefectEditorModel bobs(*other);
        bobs.Init(kEditorModeEditRecord, BrowseList({theirs}), 1);
        ASSERT_FALSE(bobs.LockedOut());
        EXPECT_EQ(bobs.ReadOnly(), !other->IsAllowed(kPermEditClosedDefects));
    }
    CDefectEditorModel admins(*doc);
    admins.Init(kEditorModeEditRecord, BrowseList({closed}), 1);
    EXPECT_FALSE(admins.ReadOnly());
}

TEST_F(EditorTest, NumberingCounterFailureLeavesTheDefectUnnumbered)
{
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeAddClose, nullptr, 0);
    editor.Values().summary = "x";
    editor.Values().type = bug;
    // No user road deletes the counter: an older file lacks it.
    ASSERT_EQ(doc->GetEngine()->DeleteRecord(kKindMisc, kMiscLastDefectNumber), 0u);
    EXPECT_TRUE(editor.OnAdd(false));
    CDefect* added = Find("x");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetNumber(), 0u);
    EXPECT_FALSE(ui.statusTexts.empty());
}

TEST_F(EditorTest, ReportedByEntries)
{
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeAddClose, nullptr, 0);
    ASSERT_EQ(editor.EntryCount(), 1);
    CReportedBy* first = editor.Entry(1);
    EXPECT_EQ(
        editor.EntryLine(*first).rfind("Admin", 0) == 0 || editor.EntryLine(*first).find(" - ") != std::string::npos,
        true);
    CReportedBy unknown;
    EXPECT_EQ(editor.EntryLine(unknown), "Unknown - ??/??/??");
    unknown.SetReporterId(bobId);
    unknown.SetDateFound(DateToSeconds(2026, 2, 3, 0, 0, 0));
    std::string date;
    FormatDate(unknown.GetDateFound(), false, date);
    for (const uint16_t lastFirst : {uint16_t(0), uint16_t(1)}) {
        doc->SetLastNameFirst(lastFirst);
        EXPECT_EQ(editor.EntryLine(unknown), (lastFirst ? "Baker, Bob - " : "Bob Baker - ") + date);
    }

    // New stores the pane, appends, becomes current with no reporter.
    editor.Pane().steps = "step 1";
    editor.NewEntry();
    EXPECT_EQ(editor.Entry(1)->GetSteps().GetString(), "step 1");
    EXPECT_EQ(editor.EntryCount(), 2);
    EXPECT_EQ(editor.CurrentEntry(), 2);
    EXPECT_EQ(editor.SpinPosition(), 1);
    EXPECT_EQ(editor.Entry(2)->GetReporterId(), 0u);
    EXPECT_EQ(editor.Pane().steps, "");

    // Switching: the same index stores nothing; a guard blocks stores while filling.
    editor.Pane().steps = "on two";
    editor.SelectEntry(2);
    EXPECT_EQ(editor.Entry(2)->GetSteps().GetString(), "");
    editor.SetFilling(true);
    editor.StoreReportedBy(2);
    editor.SelectEntry(1);
    EXPECT_EQ(editor.CurrentEntry(), 2);
    EXPECT_EQ(editor.Entry(2)->GetSteps().GetString(), "");
    editor.SetFilling(false);
    editor.SelectEntry(1);
    EXPECT_EQ(editor.Entry(2)->GetSteps().GetString(), "on two");
    EXPECT_EQ(editor.Pane().steps, "step 1");
    EXPECT_EQ(editor.SpinPosition(), 2);

    // Removing down to none clears the pane; New makes entry 1 again.
    editor.RemoveEntry();
    EXPECT_EQ(editor.CurrentEntry(), 1);
    EXPECT_EQ(editor.Pane().steps, "on two");
    editor.RemoveEntry();
    EXPECT_EQ(editor.EntryCount(), 0);
    EXPECT_EQ(editor.GetCurrentReportedBy(), nullptr);
    EXPECT_EQ(editor.Pane().steps, "");
    editor.NewEntry();
    EXPECT_EQ(editor.EntryCount(), 1);
    EXPECT_EQ(editor.CurrentEntry(), 1);
}

TEST_F(EditorTest, AnEntryWithItsOwnConfigurationKeepsIt)
{
    CDefect* a = AddDefect(*doc, "kind 3");
    auto config = std::make_unique<CSystemConfig>(doc.get());
    config->SetName("lab pc");
    a->GetReportedBy(1)->SetConfigKind(3);
    a->GetReportedBy(1)->SetCustomConfig(std::move(config));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(a), dbOK);
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({a}), 1);
    EXPECT_EQ(editor.Pane().configLine, -1) << "no line for kind 3";
    editor.Values().summary = "saved";
    ASSERT_TRUE(editor.OnAdd(false));
    ASSERT_NE(a->GetReportedBy(1)->GetCustomConfig(), nullptr);
    EXPECT_EQ(a->GetReportedBy(1)->GetConfigKind(), 3);
    std::string name;
    a->GetReportedBy(1)->GetCustomConfig()->GetName(name);
    EXPECT_EQ(name, "lab pc");
}

TEST_F(EditorTest, ARecordDeletedWhileLockedOutStaysReadOnlyWithAMessage)
{
    CDefect* mine = AddDefect(*doc, "going");
    OpenOtherAsBob();
    CDBRecord* theirs = other->GetDefectTable()->FindById(mine->GetId());
    CDefectEditorModel holder(*doc);
    holder.Init(kEditorModeEditRecord, BrowseList({mine}), 1);
    CDefectEditorModel waiting(*other);
    waiting.Init(kEditorModeEditRecord, BrowseList({theirs}), 1);
    ASSERT_TRUE(waiting.LockedOut());

    // The holder lets go and the record leaves the file. The list's Delete
    // keeps it in the file, marked; what takes it out is the purge of
    // marked records, a delete by id, which this stands for.
    EXPECT_TRUE(holder.OnClose(false));
    ASSERT_EQ(doc->GetEngine()->DeleteRecord(kKindDefect, mine->GetId()), 0u);
    ui.Clear();
    clock.Advance(10000);
    waiting.OnRetryLockTick();
    EXPECT_TRUE(waiting.LockedOut());
    EXPECT_TRUE(waiting.ReadOnly());
    EXPECT_FALSE(waiting.LockHeld()) << "the lock it got is given back";
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"This item can no longer be read from the project file; it was "
                                                   "probably deleted by another user. It stays read-only."});
    clock.Advance(20000);
    waiting.OnRetryLockTick();
    EXPECT_EQ(ui.Texts().size(), 1u) << "no more retries";
}

namespace {

// What the editor asks of the mail layer, in order.
class CEditorMailCalls : public IMailService {
public:
    void NotifyNewDefect(CDBDoc&, CDefect& defect) override { calls.push_back("new " + defect.GetSummary()); }
    uint16_t NotifyAssignedUser(CDBDoc&, CUser* assigned, CDefect&) override
    {
        calls.push_back("assigned " + std::to_string(assigned->GetId()));
        return 0;
    }
    void NotifyDefectChanges(CDBDoc&, CDefect&, const std::string* changes) override
    {
        calls.push_back("changes " + std::string(changes && !changes->empty() ? "described" : "none"));
    }
    void DeliverQueuedMail() override { calls.push_back("deliver"); }
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(EditorTest, MailGoesOutAfterAnAddAndASaveButNotAfterAFailure)
{
    CEditorMailCalls mail;
    CServiceGuard mailServiceGuard(SetMailService, &mail);
    CProjectInfo* info = doc->GetProjectInfo();
    info->m_newDefectRule = 2;
    info->m_newDefectAssignee = bobId;
    CDefectEditorModel adding(*doc);
    adding.Init(kEditorModeAddClose, nullptr, 0);
    adding.Values().summary = "mailed";
    adding.Values().type = bug;
    ASSERT_TRUE(adding.OnAdd(false));
    EXPECT_EQ(mail.calls, (std::vector<std::string>{"new mailed", "assigned " + std::to_string(bobId), "deliver"}));

    // A save mails the changes; the assignee is told only when it changed.
    mail.calls.clear();
    CDefect* added = Find("mailed");
    CDefectEditorModel editing(*doc);
    editing.Init(kEditorModeEditRecord, BrowseList({added}), 1);
    editing.Values().summary = "mailed again";
    ASSERT_TRUE(editing.OnAdd(false));
    EXPECT_EQ(mail.calls, (std::vector<std::string>{"changes described", "deliver"}));

    mail.calls.clear();
    CDefectEditorModel failing(*doc);
    failing.Init(kEditorModeEditRecord, BrowseList({added}), 1);
    failing.Values().summary = "not stored";
    CDBEngine holder;
    ASSERT_EQ(holder.Open(path), 0u);
    ASSERT_EQ(holder.Lock(false), 0u);
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(failing.OnAdd(false));
    EXPECT_TRUE(mail.calls.empty());
}

TEST_F(EditorTest, AttachmentDataFollowsTheDefectsSave)
{
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("files");
    std::filesystem::create_directories(dir.File("files"));
    const std::string source = dir.File("a.txt");
    std::ofstream(source) << "alpha";
    CDefect* a = AddDefect(*doc, "with a file");
    const std::string stored = dir.File("files/00000001.dat");
    {
        CDefectEditorModel editor(*doc);
        editor.Init(kEditorModeEditRecord, BrowseList({a}), 1);
        auto attachment = std::make_unique<CAttachment>();
        attachment->SetFromFile(source);
        attachment->SetDeleteSource(true);
        editor.GetCurrentReportedBy()->AddAttachment(std::move(attachment));
        editor.SetListsChanged();

        // The write fails: whatever was stored for it goes again, the source stays.
        {
            CDBEngine holder;
            ASSERT_EQ(holder.Open(path), 0u);
            ASSERT_EQ(holder.Lock(false), 0u);
            ui.Answer(IDCANCEL);
            ui.Answer(IDCANCEL);
            EXPECT_FALSE(editor.OnAdd(false));
            EXPECT_FALSE(std::filesystem::exists(stored));
            EXPECT_FALSE(editor.GetCurrentReportedBy()->GetAttachment(1)->IsStored());
        }
        ASSERT_TRUE(editor.OnAdd(false));
        EXPECT_TRUE(std::filesystem::exists(stored));
        EXPECT_FALSE(std::filesystem::exists(source)) << "asked to go once stored";
    }
    ASSERT_EQ(a->GetReportedBy(1)->GetAttachmentCount(), 1u);

    // Removed, then a failed save: the data stays; the next save removes it.
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({a}), 1);
    CReportedBy* entry = editor.GetCurrentReportedBy();
    editor.RemoveAttachment(*entry, entry->GetAttachment(1));
    EXPECT_EQ(editor.RemovedAttachmentCount(), 1u);
    {
        CDBEngine holder;
        ASSERT_EQ(holder.Open(path), 0u);
        ASSERT_EQ(holder.Lock(false), 0u);
        ui.Answer(IDCANCEL);
        EXPECT_FALSE(editor.OnAdd(false));
        EXPECT_TRUE(std::filesystem::exists(stored));
    }
    ASSERT_TRUE(editor.OnAdd(false));
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(a->GetReportedBy(1)->GetAttachmentCount(), 0u);
}

TEST_F(EditorTest, ASaveNamingAPersonDeletedMeanwhileIsRefusedNamingThePersonAndTheEvent)
{
    auto addPerson = [&](const char* first, const char* last) {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person->GetId();
    };
    const uint32_t dave = addPerson("Dave", "Dunn"), carol = addPerson("Carol", "Cole"), erin = addPerson("Erin", "Eames");
    CDefect* defect = AddDefect(*doc, "a");
    defect->AddEvent(std::make_unique<CAssignEvent>(carol, 3000000000u, nullptr));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
    const uint32_t id = defect->GetId();
    OpenOtherAsBob();

    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({defect}), 1);
    ASSERT_TRUE(editor.LockHeld());
    // Each kind of event that names a person, new in this window, later
    // than the stored one; the first one found is refused first.
    const std::pair<uint16_t, const char*> kinds[] = {
        {kEventAssign, "the assignment to this person cannot be saved. Change or delete the assignment"},
        {kEventEstimate, "the estimate by this person cannot be saved. Change or delete the estimate"},
        {kEventFix, "the fix by this person cannot be saved. Change or delete the fix"},
        {kEventVerify, "the verification by this person cannot be saved. Change or delete the verification"},
        {kEventClose, "the close by this person cannot be saved. Change or delete the close"},
    };
    uint32_t date = 3000001000u;
    for (const auto& [type, text] : kinds) {
        std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(type);
        event->m_person = dave;
        event->m_date = date++;
        editor.AddEventToHistory(std::move(event));
    }
    EXPECT_TRUE(editor.Validate()) << "Dave is still there";

    // Bob deletes Dave and Carol; this instance's refresh frees them.
    for (uint32_t person : {dave, carol})
        ASSERT_EQ(other->GetUserTable()->DeleteRecord(other->GetUserTable()->FindById(person), true), dbOK);
    doc->OnRefresh();
    const CDBRecord* left = doc->FindRecord(kKindUser, dave);
    ASSERT_TRUE(!left || left->IsDeleted());

    for (const auto& [type, text] : kinds) {
        SCOPED_TRACE(text);
        ui.Clear();
        EXPECT_FALSE(editor.OnAdd(false)) << "OK keeps the window";
        ASSERT_EQ(ui.Texts().size(), 1u);
        EXPECT_EQ(ui.Texts()[0], "\"Dunn, Dave\" is no longer in the project: it was deleted while this window was "
                                 "open, and " + std::string(text) + " on the History page, then try again.");
        EXPECT_EQ(editor.InvalidField(), CDefectEditorModel::kFieldHistory);
        ASSERT_EQ(editor.RefusedEventRow(), 1u) << "after the stored assignment";
        EXPECT_EQ(editor.Event(1)->m_type, type);
        EXPECT_TRUE(editor.LockHeld());
        EXPECT_EQ(defect->GetEventCount(), 1u) << "nothing stored";
        editor.RemoveEvent(1);
    }
    // Erin is deleted but kept in the table, marked so: refused the same.
    auto* kept = doc->GetUserTable()->FindById(erin);
    ASSERT_EQ(doc->GetUserTable()->DeleteRecord(kept, true), dbOK);
    ASSERT_EQ(doc->FindRecord(kKindUser, erin), kept);
    ASSERT_TRUE(kept->IsDeleted());
    {
        std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(kEventFix);
        event->m_person = erin;
        event->m_date = date++;
        editor.AddEventToHistory(std::move(event));
        ui.Clear();
        EXPECT_FALSE(editor.OnAdd(false));
        ASSERT_EQ(ui.Texts().size(), 1u);
        EXPECT_EQ(ui.Texts()[0], "\"Eames, Erin\" is no longer in the project: it was deleted while this window was "
                                 "open, and the fix by this person cannot be saved. Change or delete the fix on the "
                                 "History page, then try again.");
        ASSERT_EQ(editor.RefusedEventRow(), 1u);
        editor.RemoveEvent(1);
    }
    // The stored assignment names Carol, who went too: stored so, it stays.
    ui.Clear();
    editor.Values().summary = "a, saved";
    EXPECT_TRUE(editor.OnAdd(false));
    EXPECT_TRUE(ui.Texts().empty()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(static_cast<CDefect*>(doc->GetDefectTable()->FindById(id))->GetSummary(), "a, saved");
}
