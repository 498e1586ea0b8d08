// Two programs on one shared project: whatever another user stored between
// this program's refresh and its save (a delete, a change, a comment) is
// still in the file after the save, through every road that writes a
// defect loaded earlier, and this program is told or shows it. And
// renumbering never gives a number that an add or another renumbering
// takes meanwhile.
#include "tests/app/OpenTestSupport.h"

#include "app/DefectEditorModel.h"
#include "app/DefectMerge.h"
#include "app/DefectNumbering.h"
#include "app/DefectWorkflow.h"
#include "app/DefectWrites.h"
#include "app/Counters.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"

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

std::vector<std::string> Comments(const CDefect& defect)
{
    std::vector<std::string> notes;
    for (uint32_t i = 1; i <= defect.GetEventCount(); ++i)
        if (const CDefectEvent* e = defect.GetEvent(i); e && e->m_type == kEventComment)
            notes.push_back(e->GetNotes().GetString());
    return notes;
}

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
        for (auto* d : {&other, &doc})
            if (*d) {
                (*d)->CloseProject();
                d->reset();
            }
        path = dir.File(name);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetLogin("bob");
        bob->SetFirstName("Bob");
        bob->SetLastName("Baker");
        ASSERT_TRUE(bob->SetPassword("pw"));
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
        ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 7), 0u);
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
        auto* defect = static_cast<CDefect*>(d.GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetNumber(number);
        defect->SetTypeId(bug);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetComments("seen");
        defect->AddReportedBy(std::move(entry));
        defect->CopyFromFirstReport();
        EXPECT_EQ(d.GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    // The defect as a fresh open of the file finds it.
    std::unique_ptr<CDefect> Stored(uint32_t id)
    {
        CDBEngine engine;
        EXPECT_EQ(engine.Open(path), 0u);
        CDefectTable table(doc.get());
        table.SetEngine(&engine);
        table.SetOwnsRecords(false);
        return std::unique_ptr<CDefect>(static_cast<CDefect*>(table.LoadRecord(id)));
    }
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
    const std::string deletedNote = "These defects were deleted by another user meanwhile; nothing was written to them: "
                                    "\"original\"";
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
                EXPECT_FALSE(HeldHere(id)) << "the windows let go of it" << ::testing::PrintToString(hooked.statusTexts);
                if (r == "editor")
                    EXPECT_TRUE(hooked.Saw("Defect #--- was deleted by another user. This window closes without saving."))
                        << ::testing::PrintToString(hooked.Texts());
                else if (r != "delete")
                    EXPECT_TRUE(hooked.Saw(deletedNote)) << ::testing::PrintToString(hooked.Texts());
                EXPECT_EQ(Stored(mineE->GetId())->GetReportedByCount(), 1) << "nothing merged";
                continue;
            }
            // The peer's work is there, and so is this program's.
            if (p == "bob edits the summary")
                EXPECT_EQ(stored->GetSummary(), "by bob");
            else
                EXPECT_EQ(Comments(*stored), (r == "comment" ? std::vector<std::string>{"bob's", "mine"}
                                                             : std::vector<std::string>{"bob's"}));
            EXPECT_EQ(stored->IsDeleted(), r == "delete" || r == "merge");
            if (r == "numbering")
                EXPECT_EQ(stored->GetNumber(), 8u);
            if (r == "renumbering")
                EXPECT_EQ(stored->GetNumber(), 100u);
            if (r == "editor")
                EXPECT_EQ(stored->GetReference(), "seen here");
            if (r == "merge")
                EXPECT_EQ(Stored(mineE->GetId())->GetReportedByCount(), 2);
            // This program shows what the file holds.
            if (r != "merge" && r != "delete")
                EXPECT_EQ(mine->GetSummary(), stored->GetSummary());
        }
}
