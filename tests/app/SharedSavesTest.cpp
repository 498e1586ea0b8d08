// Two programs on one shared project: whatever another user stored between
// this program's refresh and its save (a delete, a change, a comment) is
// still in the file after the save, through every road that writes a
// defect loaded earlier, and this program is told or shows it. And
// renumbering never gives a number that an add or another renumbering
// takes meanwhile.
#include "tests/app/OpenTestSupport.h"

#include "app/DefectEditorModel.h"
#include "app/DocCommands.h"
#include "app/DefectMerge.h"
#include "app/DefectNumbering.h"
#include "app/DefectSearch.h"
#include "app/DefectWorkflow.h"
#include "app/DefectWrites.h"
#include "app/OptionsSheet.h"
#include "app/PersonEditorModel.h"
#include "app/Security.h"
#include "resources/CommandIds.h"
#include "app/Counters.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace {

class CAnswerEvents : public IEventDialogService {
public:
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        event.SetNotes(notes);
        return kEventDialogOK;
    }
    std::string notes = "a comment";
};

// Runs a hook when a box with the text is shown (once).
class CHookedUserInterface : public CRecordingUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer = 0) override
    {
        if (hook && text.find(hookText) != std::string::npos)
            std::exchange(hook, nullptr)();
        return CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
    }
    std::string hookText;
    std::function<void()> hook;
};

}  // namespace

class SharedSaves : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        ui.Answer(IDOK);  // unused answers wait in the script
    }

    // A fresh shared project with bob, defect D (unnumbered) and E (#7),
    // open here as the administrator and in a second program as bob.
    void StartProject(const std::string& name)
    {
        path = dir.File(name);
        ASSERT_NO_FATAL_FAILURE(NewSharedProject(path));
        bug = doc->AddListValue(kKindType, "Bug");
        mine = Add(*doc, "original", 0);
        mineE = Add(*doc, "e", 7);
        other = std::make_unique<CDBDoc>();
        ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
        CDBDocBase::SetCurrent(doc.get());
        theirs = static_cast<CDefect*>(other->GetDefectTable()->FindById(mine->GetId()));
        ASSERT_NE(theirs, nullptr);
        ui.shown.clear();
    }
    CDefect* Add(CDBDoc& d, const std::string& summary, uint32_t number)
    {
        return AddSeenDefect(d, summary, number, bug);
    }
    // Bob joins Crew, which sees and may do everything yet; his program
    // hears it and is the current one.
    CUserGroup* JoinCrew()
    {
        auto* crew = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        crew->SetName("Crew");
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(crew), dbOK);
        auto* bob = static_cast<CUser*>(doc->FindRecord(kKindUser, other->GetCurrentUser()->GetId()));
        EXPECT_NE(bob, nullptr);
        bob->SetUserGroupId(crew->GetId());
        crew->AddMember(bob->GetId());
        EXPECT_EQ(doc->GetUserTable()->UpdateRecord(bob), dbOK);
        EXPECT_EQ(doc->GetUserGroupTable()->UpdateRecord(crew), dbOK);
        doc->PostRecordMessage(kMsgRecordChanged, kKindUser, bob->GetId());
        other->CatchUpNow();
        other->FollowUserLimits();
        CDBDocBase::SetCurrent(other.get());
        return crew;
    }
    std::unique_ptr<CDefect> Stored(uint32_t id) { return StoredRecord<CDefectTable, CDefect>(*doc, path, id); }
    bool HeldHere(uint32_t id) { return doc->GetDefectTable()->FindById(id) != nullptr; }

    std::string path;
    uint32_t bug = 0;
    CDefect* mine = nullptr;   // D as this program loaded it
    CDefect* mineE = nullptr;  // E, #7
    CDefect* theirs = nullptr;  // D in bob's program
    CAnswerEvents events;
    CHookedUserInterface hooked;
    CServiceGuard<IEventDialogService> eventsGuard{SetEventDialogService, &events};
    CServiceGuard<IUserInterface> hookedGuard{SetUserInterface, &hooked};
};

TEST_F(SharedSaves, NoRoadWritesOverAnotherUsersDeleteChangeOrComment)
{
    const std::string deletedNote =
        "These defects were deleted by another user meanwhile; nothing was written to them: \"original\"";
    struct Peer {
        const char* name;
        std::function<void(SharedSaves&)> act;
    };
    const Peer peers[] = {
        {"bob deletes", [](SharedSaves& t) { DeleteListedDefects(*t.other, {t.theirs}); }},
        {"bob edits the summary",
         [](SharedSaves& t) {
             CDefectEditorModel editor(*t.other);
             editor.Init(kEditorModeEditRecord, BrowseList({t.theirs}), 1);
             ASSERT_TRUE(editor.LockHeld());
             editor.Values().summary = "by bob";
             ASSERT_TRUE(editor.OnAdd(false));
         }},
        {"bob comments",
         [](SharedSaves& t) {
             t.events.notes = "bob's";
             RunDefectWorkflow(*t.other, kEventComment, {t.theirs}, {});
             t.events.notes = "mine";
         }},
        {"bob numbers (#8)", [](SharedSaves& t) { AssignDefectNumbers(*t.other, {t.theirs}); }},
    };
    struct Road {
        const char* name;
        std::function<void(SharedSaves&)> save;
    };
    const Road roads[] = {
        {"comment", [](SharedSaves& t) { RunDefectWorkflow(*t.doc, kEventComment, {t.mine}, {}); }},
        {"delete", [](SharedSaves& t) { DeleteListedDefects(*t.doc, {t.mine}); }},
        {"merge",
         [](SharedSaves& t) {
             t.hooked.Answer(IDOK);
             MergeDefects(*t.doc, {t.mine, t.mineE}, {});
         }},
        {"numbering", [](SharedSaves& t) { AssignDefectNumbers(*t.doc, {t.mine}); }},
        {"renumbering", [](SharedSaves& t) { RenumberDefects(*t.doc, {t.mine}, 100, 7, {}); }},
        {"editor",
         [](SharedSaves& t) {
             // The refresh before the lock has seen nothing of bob's work.
             (void)t.doc->GetEngine()->HasChanged();
             CDefectEditorModel editor(*t.doc);
             editor.Init(kEditorModeEditRecord, BrowseList({t.mine}), 1);
             if (editor.CurrentGone()) {
                 t.hooked.Warning(editor.GoneNotice());
                 return;
             }
             editor.Values().reference = "seen here";
             ASSERT_TRUE(editor.OnAdd(false));
         }},
    };
    int row = 0;
    for (const Peer& peer : peers)
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(peer.name) + ", then this program's " + road.name);
            StartProject("p" + std::to_string(row++) + ".ovr");
            const uint32_t id = mine->GetId();
            hooked.shown.clear();
            peer.act(*this);
            road.save(*this);
            const std::unique_ptr<CDefect> stored = Stored(id);
            ASSERT_NE(stored, nullptr);
            const std::string p = peer.name;
            const std::string r = road.name;
            if (p == "bob deletes") {
                EXPECT_TRUE(stored->IsDeleted());
                EXPECT_EQ(stored->GetNumber(), 0u);
                EXPECT_TRUE(Comments(*stored).empty());
                EXPECT_FALSE(HeldHere(id)) << "the windows let go of it";
                const std::string told = r == "editor" ? "Defect #--- was deleted by another user. This window "
                                                         "closes without saving."
                                       : r == "delete"  ? ""
                                                        : deletedNote;
                if (!told.empty()) {
                    EXPECT_TRUE(hooked.Saw(told)) << ::testing::PrintToString(hooked.Texts());
                }
                EXPECT_EQ(Stored(mineE->GetId())->GetReportedByCount(), 1) << "nothing merged";
                continue;
            }
            // The peer's work is there, and so is this program's.
            const bool numbered = p == "bob numbers (#8)";
            if (p == "bob edits the summary") {
                EXPECT_EQ(stored->GetSummary(), "by bob");
            } else {
                std::vector<std::string> comments = numbered ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"bob's"};
                if (r == "comment")
                    comments.push_back("mine");
                EXPECT_EQ(Comments(*stored), comments);
            }
            EXPECT_EQ(stored->IsDeleted(), r == "delete" || r == "merge");
            const uint32_t number = r == "renumbering" ? 100u : r == "numbering" || numbered ? 8u : 0u;
            EXPECT_EQ(stored->GetNumber(), number);
            if (numbered && r == "numbering") {
                uint32_t counter = 0;
                EXPECT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counter), 0u);
                EXPECT_EQ(counter, 8u) << "no second number taken for a defect bob numbered";
            }
            EXPECT_EQ(stored->GetReference(), r == "editor" ? "seen here" : "");
            EXPECT_EQ(Stored(mineE->GetId())->GetReportedByCount(), r == "merge" ? 2 : 1);
            // This program shows what the file holds.
            if (r != "merge" && r != "delete") {
                EXPECT_EQ(mine->GetSummary(), stored->GetSummary());
            }
        }
}

// A delete of a defect that another user holds is refused as in use, not
// as a fault of the file.
TEST_F(SharedSaves, ADeleteOfADefectAnotherUserHoldsSaysItIsInUse)
{
    StartProject("held.ovr");
    ASSERT_EQ(other->GetEngine()->LockRecord(kKindDefect, mine->GetId(), other->GetCurrentUser()->GetId()), dbOK);
    DeleteListedDefects(*doc, {mine, mineE});
    EXPECT_EQ(hooked.Texts(), (std::vector<std::string>{
                                  "These defects are in use by another user and were not deleted: \"original\""}));
    EXPECT_FALSE(Stored(mine->GetId())->IsDeleted());
    EXPECT_TRUE(Stored(mineE->GetId())->IsDeleted());
}

// The editor holds the lock from its load to its save, so only a write that
// takes no lock can come between: the save is refused, names its writer,
// keeps what was typed, and a second save is the user's choice.
TEST_F(SharedSaves, AnEditorsSaveOverAWriteWithoutTheLockIsRefusedAndNamesItsWriter)
{
    StartProject("unlocked.ovr");
    const uint32_t id = mine->GetId();
    CDefectEditorModel editor(*doc);
    editor.Init(kEditorModeEditRecord, BrowseList({mine}), 1);
    ASSERT_TRUE(editor.LockHeld());
    // Bob's list command waits for the lock; a raw write does not.
    RunDefectWorkflow(*other, kEventComment, {theirs}, {});
    EXPECT_TRUE(hooked.Saw("These defects were taken by another user meanwhile and were left as they were: "
                           "\"original\""));
    theirs->SetSummary("written without the lock");
    ASSERT_EQ(other->GetDefectTable()->UpdateRecord(theirs), dbOK);
    other->PostRecordMessage(kMsgRecordChanged, kKindDefect, id);

    editor.Values().summary = "mine";
    EXPECT_FALSE(editor.OnAdd(false));
    EXPECT_TRUE(hooked.Saw("Defect #--- was changed by Baker, Bob after this window read it, so your changes were "
                           "not saved. They are still in the window: save again to replace that user's changes "
                           "with yours, or cancel to keep them."))
        << ::testing::PrintToString(hooked.Texts());
    EXPECT_EQ(Stored(id)->GetSummary(), "written without the lock");
    EXPECT_EQ(mine->GetSummary(), "written without the lock");
    EXPECT_EQ(editor.Values().summary, "mine");
    EXPECT_TRUE(editor.OnAdd(false));
    EXPECT_EQ(Stored(id)->GetSummary(), "mine");
}

// The administrator narrows bob's group (only the defects he added) and
// stores it; bob's program has not looked at the file since. Every road
// of his that writes D, which he no longer may see, catches up first and
// writes nothing; an editor open on D from before refuses its OK.
TEST_F(SharedSaves, AWriteRoadHoldsALimitStoredJustBeforeIt)
{
    struct Road {
        const char* name;
        std::function<void(SharedSaves&, CDefectEditorModel&)> run;
    };
    const Road roads[] = {
        {"comment", [](SharedSaves& t, CDefectEditorModel&) { RunDefectWorkflow(*t.other, kEventComment, {t.theirs}, {}); }},
        {"delete", [](SharedSaves& t, CDefectEditorModel&) { DeleteListedDefects(*t.other, {t.theirs}); }},
        {"duplicate",
         [](SharedSaves& t, CDefectEditorModel&) {
             EXPECT_TRUE(DuplicateListedDefects(*t.other, {t.theirs}).empty());
         }},
        {"merge",
         [](SharedSaves& t, CDefectEditorModel&) {
             t.hooked.Answer(IDOK);
             CDefect* e = static_cast<CDefect*>(t.other->GetDefectTable()->FindById(t.mineE->GetId()));
             MergeDefects(*t.other, {t.theirs, e}, {});
         }},
        {"numbering", [](SharedSaves& t, CDefectEditorModel&) { AssignDefectNumbers(*t.other, {t.theirs}); }},
        {"renumbering", [](SharedSaves& t, CDefectEditorModel&) { RenumberDefects(*t.other, {t.theirs}, 100, 7, {}); }},
        {"editor's OK",
         [](SharedSaves&, CDefectEditorModel& editor) {
             editor.Values().reference = "typed";
             EXPECT_FALSE(editor.OnAdd(false));
             EXPECT_TRUE(editor.CurrentGone());
         }},
    };
    int row = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        StartProject("limit" + std::to_string(row++) + ".ovr");
        const uint32_t id = mine->GetId();
        const uint32_t defects = doc->GetDefectTable()->GetCount();
        CUserGroup* crew = nullptr;
        ASSERT_NO_FATAL_FAILURE(crew = JoinCrew());
        ASSERT_TRUE(MaySeeDefect(*other, *theirs));
        CDefectEditorModel editor(*other);
        editor.Init(kEditorModeEditRecord, BrowseList({theirs}), 1);
        ASSERT_TRUE(editor.LockHeld());
        if (std::string(road.name) != "editor's OK")
            editor.OnClose(false);

        crew->SetOwnDefectsOnly(1);
        ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(crew), dbOK);
        doc->PostRecordMessage(kMsgRecordChanged, kKindUserGroup, crew->GetId());
        hooked.shown.clear();
        road.run(*this, editor);
        CDBDocBase::SetCurrent(doc.get());

        const std::unique_ptr<CDefect> stored = Stored(id);
        ASSERT_NE(stored, nullptr);
        EXPECT_FALSE(stored->IsDeleted());
        EXPECT_EQ(stored->GetNumber(), 0u);
        EXPECT_TRUE(Comments(*stored).empty());
        EXPECT_EQ(stored->GetReference(), "");
        EXPECT_EQ(Stored(mineE->GetId())->GetReportedByCount(), 1) << "nothing merged";
        doc->CatchUpNow();
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), defects) << "no copy";
        if (std::string(road.name) != "editor's OK") {
            const std::vector<std::string> texts = hooked.Texts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                return t.find("among those your user group lets you see: \"original\"") != std::string::npos;
            })) << ::testing::PrintToString(texts);
        }
    }
}

// The administrator denies bob's group the very command bob runs next and
// stores it; bob's program has not looked at the file since. The command
// catches up first, says so in the usual words and writes nothing.
TEST_F(SharedSaves, AWriteRoadHoldsItsOwnPermissionDeniedJustBeforeIt)
{
    struct Road {
        const char* name;
        uint32_t permission;
        std::function<void(SharedSaves&)> run;
    };
    const Road roads[] = {
        {"comment", 41, [](SharedSaves& t) { RunDefectWorkflow(*t.other, kEventComment, {t.theirs}, {}); }},
        {"assign", 31, [](SharedSaves& t) { RunDefectWorkflow(*t.other, kEventAssign, {t.theirs}, {}); }},
        {"delete", 4, [](SharedSaves& t) { DeleteListedDefects(*t.other, {t.theirs}); }},
        {"duplicate", 49,
         [](SharedSaves& t) { EXPECT_TRUE(DuplicateListedDefects(*t.other, {t.theirs}).empty()); }},
        {"merge", 47,
         [](SharedSaves& t) {
             CDefect* e = static_cast<CDefect*>(t.other->GetDefectTable()->FindById(t.mineE->GetId()));
             MergeDefects(*t.other, {t.theirs, e}, {});
         }},
        {"numbering", 62, [](SharedSaves& t) { AssignDefectNumbers(*t.other, {t.theirs}); }},
        {"renumbering", 63, [](SharedSaves& t) { RenumberDefects(*t.other, {t.theirs}, 100, 7, {}); }},
    };
    int row = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        StartProject("denied" + std::to_string(row++) + ".ovr");
        const uint32_t id = mine->GetId();
        const uint32_t defects = doc->GetDefectTable()->GetCount();
        CUserGroup* crew = nullptr;
        ASSERT_NO_FATAL_FAILURE(crew = JoinCrew());
        ASSERT_TRUE(other->IsAllowed(road.permission));

        crew->SetDisabledCommands({road.permission});
        ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(crew), dbOK);
        doc->PostRecordMessage(kMsgRecordChanged, kKindUserGroup, crew->GetId());
        hooked.shown.clear();
        hooked.Answer(IDOK);
        road.run(*this);
        CDBDocBase::SetCurrent(doc.get());

        std::string name;
        doc->GetCommandName(road.permission, name);
        EXPECT_EQ(hooked.Texts(), std::vector<std::string>{"You do not have permission to use \"" + name + "\"."});
        const std::unique_ptr<CDefect> stored = Stored(id);
        ASSERT_NE(stored, nullptr);
        EXPECT_FALSE(stored->IsDeleted());
        EXPECT_EQ(stored->GetNumber(), 0u);
        EXPECT_EQ(stored->GetEventCount(), mine->GetEventCount()) << "no event written";
        EXPECT_EQ(Stored(mineE->GetId())->GetReportedByCount(), 1) << "nothing merged";
        doc->CatchUpNow();
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), defects) << "no copy";
    }
}

// The administrator denies bob's group Renumber Defects while bob's
// duplicate-numbers question is up: bob's answer finds the run refused
// under the file lock, in the usual words, with nothing written.
TEST_F(SharedSaves, RenumberingAsksItsPermissionAgainAfterItsQuestion)
{
    StartProject("renumber-denied.ovr");
    CUserGroup* crew = nullptr;
    ASSERT_NO_FATAL_FAILURE(crew = JoinCrew());
    ASSERT_TRUE(other->IsAllowed(kPermRenumberDefects));
    const std::string question = "Renumbering will result in duplicate defect numbers. When duplicate numbers are "
                                 "encountered, the next available number will be used.";
    hooked.hookText = question;
    hooked.hook = [&] {
        crew->SetDisabledCommands({kPermRenumberDefects});
        ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(crew), dbOK);
        doc->PostRecordMessage(kMsgRecordChanged, kKindUserGroup, crew->GetId());
    };
    hooked.shown.clear();
    hooked.Answer(IDOK);
    // 7 is E's: the question comes first.
    RenumberDefects(*other, {theirs}, 7, 7, {});
    CDBDocBase::SetCurrent(doc.get());
    std::string name;
    doc->GetCommandName(kPermRenumberDefects, name);
    EXPECT_EQ(hooked.Texts(),
              (std::vector<std::string>{question, "You do not have permission to use \"" + name + "\"."}));
    EXPECT_EQ(Stored(mine->GetId())->GetNumber(), 0u);
    EXPECT_EQ(Stored(mineE->GetId())->GetNumber(), 7u);
}

// A peer's renumbering and a peer's add between this program's clash
// question and its run: the run reads the numbers in use again under the
// file lock, and no number is given twice.
TEST_F(SharedSaves, RenumberingReadsTheNumbersInUseAgainUnderTheFileLock)
{
    StartProject("renumber.ovr");
    CDefect* b = Add(*doc, "b", 0);
    CDefect* c = Add(*doc, "c", 0);
    auto* theirE = static_cast<CDefect*>(other->GetDefectTable()->FindById(mineE->GetId()));
    ASSERT_NE(theirE, nullptr);
    other->Numbering().bytes[0] = 1;
    uint32_t addedId = 0;
    hooked.hookText = "Renumbering will result in duplicate defect numbers.";
    hooked.hook = [&] {
        RenumberDefects(*other, {theirE}, 10, 7, {});
        CDefectEditorModel editor(*other);
        editor.Init(kEditorModeAddClose, nullptr, 0);
        editor.Values().summary = "added by bob";
        editor.Values().type = bug;
        ASSERT_TRUE(editor.OnAdd(false));
        addedId = other->GetDefectTable()->RecordAt(other->GetDefectTable()->GetCount())->GetId();
    };
    // 7 is E's when asked; by the run it is free, and 10 and 11 are taken.
    RenumberDefects(*doc, {mine, b, c}, 7, 7, {});
    ASSERT_NE(addedId, 0u);
    EXPECT_TRUE(hooked.Saw("Renumbering will result in duplicate defect numbers. When duplicate numbers are "
                           "encountered, the next available number will be used."));
    EXPECT_EQ(Stored(mine->GetId())->GetNumber(), 7u);
    EXPECT_EQ(Stored(b->GetId())->GetNumber(), 8u);
    EXPECT_EQ(Stored(c->GetId())->GetNumber(), 9u);
    EXPECT_EQ(Stored(mineE->GetId())->GetNumber(), 10u);
    EXPECT_EQ(Stored(addedId)->GetNumber(), 11u);
    uint32_t counter = 0;
    EXPECT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counter), 0u);
    EXPECT_EQ(counter, 11u);
}

// Renumbering raises the counter to its highest new number before its
// first save, also when that is the very number the counter gives next:
// bob's next add takes the number after it.
TEST_F(SharedSaves, RenumberingRaisesTheCounterToItsHighestNumberEvenTheNextOne)
{
    for (const uint32_t start : {8u, 9u, 100u}) {
        SCOPED_TRACE(start);
        StartProject("raise" + std::to_string(start) + ".ovr");
        RenumberDefects(*doc, {mine}, start, 7, {});
        EXPECT_EQ(Stored(mine->GetId())->GetNumber(), start);
        uint32_t counter = 0;
        EXPECT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counter), 0u);
        EXPECT_EQ(counter, start);
        other->Numbering().bytes[0] = 1;
        CDefectEditorModel editor(*other);
        editor.Init(kEditorModeAddClose, nullptr, 0);
        editor.Values().summary = "added by bob";
        editor.Values().type = bug;
        ASSERT_TRUE(editor.OnAdd(false));
        const uint32_t added = other->GetDefectTable()->RecordAt(other->GetDefectTable()->GetCount())->GetId();
        EXPECT_EQ(Stored(added)->GetNumber(), start + 1);
    }
}

// The list commands' writes stamp the defect and tell the other program
// who wrote it, by themselves: its refresh names the writer, as an
// editor's refused save then does.
TEST_F(SharedSaves, AListCommandsWriteIsStampedAndAnnouncedWithItsWriter)
{
    struct Road {
        const char* name;
        std::function<void(SharedSaves&)> run;
    };
    const Road roads[] = {
        {"comment", [](SharedSaves& t) { RunDefectWorkflow(*t.doc, kEventComment, {t.mine}, {}); }},
        {"numbering", [](SharedSaves& t) { AssignDefectNumbers(*t.doc, {t.mine}); }},
        {"renumbering", [](SharedSaves& t) { RenumberDefects(*t.doc, {t.mine}, 100, 7, {}); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        StartProject(std::string("stamp-") + road.name + ".ovr");
        const uint32_t id = mine->GetId();
        const uint32_t before = Stored(id)->GetTimeStamp();
        AdvanceSeconds(3600);
        road.run(*this);
        const uint32_t now = GetCurrentDateTime();
        ASSERT_GT(now, before);
        EXPECT_EQ(Stored(id)->GetTimeStamp(), now) << "stamped at the write";
        EXPECT_EQ(mine->GetTimeStamp(), now) << "and so shown here";
        other->OnRefresh();
        std::string admin;
        doc->GetCurrentUser()->GetDisplayName(admin);
        EXPECT_EQ(other->LastChangedByName(kKindDefect, id), admin) << "announced by its writer";
    }
}

// The child's side of the test below: adds defects numbered from the counter
// as fast as it can, through the defect editor's model.
TEST(SharedSavesChild, AddsNumberedDefects)
{
    const char* path = std::getenv("ORV_SHARED_SAVES_CHILD");
    if (!path)
        GTEST_SKIP() << "runs only as a child process";
    CChildServices services;
    CAppPrefs prefs;
    prefs.m_backgroundMail = 0;
    CDBDoc d;
    ASSERT_TRUE(d.OpenProject(path, "bob", "pw"));
    const uint32_t bug = d.GetRecordIdByName(kKindType, "Bug");
    for (int i = 0; i < 60; ++i) {
        CDefectEditorModel editor(d);
        editor.Init(kEditorModeAddClose, nullptr, 0);
        editor.Values().summary = "child " + std::to_string(i);
        editor.Values().type = bug;
        ASSERT_TRUE(editor.OnAdd(false));
    }
    ASSERT_TRUE(d.CloseProject());
}

// Renumbering here while another process adds numbered defects: no live
// number twice.
TEST_F(SharedSaves, RenumberingBesideAnotherProcessesAddsGivesNoNumberTwice)
{
    StartProject("adds.ovr");
    // Each round renumbers defects of its own, so that every number it
    // gives stays to be checked.
    std::vector<CDefect*> pool;
    for (int i = 0; i < 60; ++i)
        pool.push_back(Add(*doc, "pool " + std::to_string(i), 0));
    doc->Numbering().bytes[0] = 1;
    ASSERT_EQ(doc->SaveNumberingOptions(), 0u);
    other.reset();  // the child is the other user
    CServiceGuard<IClock> realClock{SetClock, nullptr};  // waits for the child's locks take real time
    std::string binary = "/proc/self/exe";
    if (const char* given = std::getenv("ORV_TEST_BINARY"))
        binary = given;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("ORV_SHARED_SAVES_CHILD", path.c_str(), 1);
        ::execl(binary.c_str(), binary.c_str(), "--gtest_filter=SharedSavesChild.AddsNumberedDefects",
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // Renumbering into the numbers the child is taking, for as long as it adds.
    int status = 0;
    size_t rounds = 0;
    for (;; ++rounds) {
        // Once the pool is used up, the child is waited for.
        const int wait = rounds * 3 + 3 <= pool.size() ? WNOHANG : 0;
        const pid_t ended = ::waitpid(pid, &status, wait);
        ASSERT_GE(ended, 0);
        if (ended == pid)
            break;
        uint32_t counter = 0;
        ASSERT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counter), 0u);
        const std::vector<CDefect*> three(pool.begin() + long(rounds * 3), pool.begin() + long(rounds * 3 + 3));
        RenumberDefects(*doc, three, counter > 1 ? counter - 1 : 1, counter, {});
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    CDBEngine engine;
    ASSERT_EQ(engine.Open(path), 0u);
    CDefectTable table(doc.get());
    table.SetEngine(&engine);
    table.LoadAll(false);
    std::map<uint32_t, int> holders;
    for (uint32_t i = 1; i <= table.GetCount(); ++i)
        if (auto* d = static_cast<CDefect*>(table.RecordAt(i)); !d->IsDeleted() && d->GetNumber())
            ++holders[d->GetNumber()];
    EXPECT_EQ(table.GetCount(), 122u);
    EXPECT_GT(rounds, 0u);
    for (const auto& [number, count] : holders)
        EXPECT_EQ(count, 1) << "#" << number;
}

// A person's own settings, written while an administrator has changed the
// person since this program read it: both changes are in the file.
TEST_F(SharedSaves, APersonsOwnSettingsGoOntoWhatAnAdministratorStoredMeanwhile)
{
    const std::vector<std::pair<std::string, std::function<void(CDBDoc&)>>> roads = {
        {"list filter", [](CDBDoc& d) { d.SetDefectListFilter(42); }},
        {"options",
         [this](CDBDoc& d) {
             COptionValues values;
             FillOptions(values, *prefs, &d);
             values.mailFilterId = 42;
             StoreOptions(values, *prefs, &d);
         }},
    };
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        StartProject("settings " + name + ".ovr");
        const uint32_t bobId = other->GetCurrentUser()->GetId();
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->FindById(bobId));
        ASSERT_NE(bob, nullptr);
        const LockedWrite renamed = WriteUnderLock(*doc, *doc->GetUserTable(), kKindUser, *bob, [](CDBRecord& r) {
            static_cast<CUser&>(r).SetLastName("Baker-Smith");
            return true;
        });
        ASSERT_EQ(renamed.outcome, WriteOutcome::written);
        road(*other);

        const std::unique_ptr<CUser> stored = StoredRecord<CUserTable, CUser>(*doc, path, bobId);
        ASSERT_NE(stored, nullptr);
        std::string last;
        stored->GetLastName(last);
        EXPECT_EQ(last, "Baker-Smith");
        ListSettings block;
        stored->GetSettings(block);
        EXPECT_EQ(name == "options" ? stored->GetMailFilterId() : block.defectListFilter, 42u);
    }
}

// Bob's group, which denied him nothing, is deleted by the administrator
// (or bob himself is), who then closes the project; bob's program has not
// looked at the file since, or has. The take-over (Make Single-User, bob
// into Administration, Make Multi-User, F5) stops at its first step: the
// project stays multi-user, bob stays out of Administration and ends with
// no command at all.
TEST_F(SharedSaves, ADemotedMemberCannotTakeTheProjectOver)
{
    const std::string noPermission = "You do not have permission to use \"Toggle Single/Multi-User\".";
    const std::string deletedWord = "Your user was deleted by another user, so you can use no command of this "
                                    "project any more. Choose File > Log In User to log in as another user.";
    struct Case {
        const char* name;
        bool userDeleted;  // else his group
        bool heard;        // bob's program looked at the file before the first step
    };
    const Case cases[] = {
        {"his group deleted, not heard yet", false, false},
        {"his group deleted, heard", false, true},
        {"he is deleted, not heard yet", true, false},
        {"he is deleted, heard", true, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartProject("takeover" + std::to_string(row++) + ".ovr");
        const uint32_t bobId = other->GetCurrentUser()->GetId();
        auto* crew = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        crew->SetName("Crew");
        ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(crew), dbOK);
        auto* bob = static_cast<CUser*>(doc->FindRecord(kKindUser, bobId));
        bob->SetUserGroupId(crew->GetId());
        crew->AddMember(bobId);
        ASSERT_EQ(doc->GetUserTable()->UpdateRecord(bob), dbOK);
        ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(crew), dbOK);
        const uint32_t administration = doc->GetCurrentUser()->GetUserGroupId();
        other->CatchUpNow();
        other->FollowUserLimits();
        ASSERT_TRUE(other->IsAllowed(kPermToggleMode));

        if (c.userDeleted) {
            ASSERT_EQ(doc->GetUserTable()->DeleteRecord(bob, true), dbOK);
            doc->PostRecordMessage(kMsgRecordRemoved, kKindUser, bobId);
        } else {
            ASSERT_EQ(doc->GetUserGroupTable()->DeleteRecord(crew, true), dbOK);
            doc->PostRecordMessage(kMsgRecordRemoved, kKindUserGroup, crew->GetId());
        }
        doc->CloseProject();
        CDBDocBase::SetCurrent(other.get());
        if (c.heard) {
            other->CatchUpNow();
            other->FollowUserLimits();
        }
        hooked.shown.clear();

        other->OnCommand(ID_TOGGLE_SINGLE_USER);
        EXPECT_EQ(other->GetSecurityMode(), 1);
        EXPECT_EQ(other->GetAccessMode(), 1);
        std::vector<std::string> expected;
        if (c.userDeleted && !c.heard)
            expected.push_back(deletedWord);
        if (!c.heard)
            expected.push_back(noPermission);  // a heard loss leaves the command disabled
        EXPECT_EQ(hooked.Texts(), expected);

        auto* bobThere = static_cast<CUser*>(other->FindRecord(kKindUser, bobId));
        ASSERT_NE(bobThere, nullptr);
        {
            CPersonEditorModel editor(*other, false);
            editor.Init(kEditorModeEditRecord, BrowseList({bobThere}), 1);
            editor.Values().group = administration;
            EXPECT_FALSE(editor.OnAdd(false));
            editor.OnClose(false);
        }
        const std::unique_ptr<CUser> stored = StoredRecord<CUserTable, CUser>(*other, path, bobId);
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored->GetUserGroupId(), administration);
        EXPECT_EQ(stored->IsDeleted(), c.userDeleted);

        other->OnCommand(ID_TOGGLE_SINGLE_USER);  // Make Multi-User were it single-user now
        other->OnCommand(ID_REFRESH);
        EXPECT_EQ(other->GetSecurityMode(), 1);
        uint32_t allowed = 0;
        for (uint32_t n = 1; n <= kSecurityCommandCount; ++n)
            allowed += other->IsAllowed(n) ? 1 : 0;
        EXPECT_EQ(allowed, 0u);
        EXPECT_EQ(other->GetCurrentUser(), bobThere) << "the session goes on";

        // The file is still a multi-user project that the administrator opens.
        other->CloseProject();
        other.reset();
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
        EXPECT_EQ(doc->GetSecurityMode(), 1);
        EXPECT_EQ(doc->GetAccessMode(), 1);
    }
}

// Set Password while the administrator's program has bob's record open in
// an editor: refused in words that name the cause, the old password still
// in force; once the editor is closed the change is made.
TEST_F(SharedSaves, SetPasswordOnARecordAnotherUserHoldsSaysItIsInUse)
{
    StartProject("password.ovr");
    const uint32_t bobId = other->GetCurrentUser()->GetId();
    auto* bob = static_cast<CUser*>(doc->FindRecord(kKindUser, bobId));
    CPersonEditorModel editor(*doc, false);
    editor.Init(kEditorModeEditRecord, BrowseList({bob}), 1);
    ASSERT_TRUE(editor.LockHeld());
    CDBDocBase::SetCurrent(other.get());
    dialogs.typed = {"pw", "new", "new"};
    other->OnCommand(ID_SET_PASSWORD);
    EXPECT_EQ(hooked.Texts(), std::vector<std::string>{"Your user record is in use by another user, so the password "
                                                       "was not changed. Try again when that user is done with it."});
    EXPECT_TRUE((StoredRecord<CUserTable, CUser>(*other, path, bobId)->CheckPassword("pw")));
    EXPECT_TRUE(other->GetCurrentUser()->CheckPassword("pw"));

    CDBDocBase::SetCurrent(doc.get());
    editor.OnClose(false);
    CDBDocBase::SetCurrent(other.get());
    hooked.shown.clear();
    dialogs.typed = {"pw", "new", "new"};
    other->OnCommand(ID_SET_PASSWORD);
    EXPECT_TRUE(hooked.Texts().empty()) << hooked.Texts().front();
    EXPECT_TRUE((StoredRecord<CUserTable, CUser>(*other, path, bobId)->CheckPassword("new")));
}
