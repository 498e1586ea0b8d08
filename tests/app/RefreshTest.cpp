// What another instance of a shared project does reaches this one: added
// records through the periodic check, changes and removals through the
// messages between users, and one alert per new assignment.
#include "tests/app/OpenTestSupport.h"

#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

CDefect* AddDefect(CDBDoc& d, const std::string& summary, uint32_t assignee)
{
    auto* defect = static_cast<CDefect*>(d.GetDefectTable()->NewRecord());
    defect->SetSummary(summary);
    if (assignee)
        defect->AddEvent(std::make_unique<CAssignEvent>(assignee, 100, nullptr));
    EXPECT_EQ(d.GetDefectTable()->AddRecord(defect), dbOK);
    return defect;
}

CDefect* FindDefect(CDBDoc& d, const std::string& summary)
{
    CDefectTable* t = d.GetDefectTable();
    for (uint32_t i = 1; i <= t->GetCount(); ++i) {
        auto* defect = static_cast<CDefect*>(t->RecordAt(i));
        if (defect->GetSummary() == summary)
            return defect;
    }
    return nullptr;
}

uint32_t FindLogin(CDBDoc& d, const std::string& login)
{
    CUserTable* t = d.GetUserTable();
    for (uint32_t i = 1; i <= t->GetCount(); ++i) {
        std::string l;
        static_cast<CUser*>(t->RecordAt(i))->GetLogin(l);
        if (l == login)
            return t->RecordAt(i)->GetId();
    }
    return 0;
}

void Change(CDBDoc& d, CDefect* defect, const std::string& summary, uint32_t assignee = 0)
{
    defect->SetSummary(summary);
    if (assignee)
        defect->AddEvent(std::make_unique<CAssignEvent>(assignee, 200, nullptr));
    ASSERT_EQ(d.GetDefectTable()->UpdateRecord(defect), dbOK);
    d.PostRecordMessage(kMsgRecordChanged, kKindDefect, defect->GetId());
}

void Remove(CDBDoc& d, CDefect* defect, bool announce = true)
{
    const uint32_t id = defect->GetId();
    ASSERT_EQ(d.GetDefectTable()->DeleteRecord(defect, false), dbOK);
    delete defect;
    d.PostRecordMessage(announce ? kMsgRecordRemoved : kMsgRecordChanged, kKindDefect, id);
}

size_t CountCalls(const CTestListWindow* w, const std::string& call)
{
    return w ? size_t(std::count(w->calls.begin(), w->calls.end(), call)) : 0;
}

}  // namespace

class RefreshTest : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        path = dir.File("shared.ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        mine = lists.Find(kListDefects);
        adminId = doc->GetCurrentUser()->GetId();
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetLogin("bob");
        bob->SetPassword("");
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
    }
    void OpenOther()
    {
        other = std::make_unique<CDBDoc>();
        ASSERT_TRUE(other->OpenProject(path, "bob", ""));
        CDBDocBase::SetCurrent(doc.get());
    }
    void Tick()
    {
        AdvanceSeconds(31);
        doc->OnTimerCheck();
    }

    std::string path;
    CTestListWindow* mine = nullptr;
    uint32_t adminId = 0;
};

TEST_F(RefreshTest, AnotherInstanceAddsChangesAndRemoves)
{
    OpenOther();
    AddDefect(*other, "for admin", adminId);
    AddDefect(*other, "for nobody", 0);
    Tick();
    CDefect* forAdmin = FindDefect(*doc, "for admin");
    CDefect* forNobody = FindDefect(*doc, "for nobody");
    ASSERT_NE(forAdmin, nullptr);
    ASSERT_NE(forNobody, nullptr);
    EXPECT_TRUE(forAdmin->IsNew());
    EXPECT_TRUE(forAdmin->IsAssignedToMe());
    EXPECT_FALSE(forNobody->IsAssignedToMe());
    EXPECT_EQ(CountCalls(mine, "Add"), 2u);
    EXPECT_EQ(sound.played, std::vector<uint32_t>{kNewAssignmentSound});

    // A change, then a new assignment (one alert, in the tray while in the
    // background), then a change of a defect already assigned (no alert).
    Change(*other, FindDefect(*other, "for nobody"), "renamed");
    Tick();
    EXPECT_EQ(forNobody->GetSummary(), "renamed");
    EXPECT_TRUE(forNobody->IsChanged());
    EXPECT_EQ(CountCalls(mine, "UpdateDefect"), 1u);
    shell.background = true;
    Change(*other, FindDefect(*other, "renamed"), "now for admin", adminId);
    Tick();
    EXPECT_TRUE(forNobody->IsAssignedToMe());
    EXPECT_EQ(shell.trayAlerts, 1);
    Change(*other, FindDefect(*other, "now for admin"), "again");
    Tick();
    EXPECT_EQ(shell.trayAlerts, 1);
    EXPECT_EQ(sound.played.size(), 1u);

    Remove(*other, FindDefect(*other, "for admin"));
    Tick();
    EXPECT_EQ(FindDefect(*doc, "for admin"), nullptr);
    EXPECT_EQ(CountCalls(mine, "Remove"), 1u);

    // With the list window closed the records still come in.
    doc->SetListWindow(kListDefects, nullptr);
    AddDefect(*other, "unseen window", adminId);
    Tick();
    ASSERT_NE(FindDefect(*doc, "unseen window"), nullptr);
    EXPECT_EQ(CountCalls(mine, "Add"), 2u);
    EXPECT_EQ(shell.trayAlerts, 2);
}

TEST_F(RefreshTest, RemovedMessageForALiveRecordAndAFailingReload)
{
    OpenOther();
    CDefect* kept = AddDefect(*other, "kept", 0);
    CDefect* gone = AddDefect(*other, "gone", 0);
    Tick();
    ASSERT_NE(FindDefect(*doc, "gone"), nullptr);

    // A "removed" message about a record still in the file removes nothing;
    // a "changed" one about a record no longer in the file removes it.
    other->PostRecordMessage(kMsgRecordRemoved, kKindDefect, kept->GetId());
    Remove(*other, gone, false);
    ui.Clear();
    Tick();
    EXPECT_NE(FindDefect(*doc, "kept"), nullptr);
    EXPECT_EQ(FindDefect(*doc, "gone"), nullptr);
    EXPECT_EQ(doc->GetLastTimerFailure(), 0u);

    // A change whose image cannot be read: the status bar says so once and
    // later ticks go on.
    std::vector<uint8_t> image;
    uint32_t at = 0;
    ASSERT_EQ(other->GetEngine()->ReadRecord(kKindDefect, kept->GetId(), image, &at), 0u);
    {
        CDiskFile file(path, CDiskFile::readWriteShared);
        const uint8_t flipped = uint8_t(~image[4]);
        file.WriteAt(at + dbfmt::kRecordHeaderSize + 4, &flipped, 1);
    }
    other->PostRecordMessage(kMsgRecordChanged, kKindDefect, kept->GetId());
    Tick();
    EXPECT_NE(doc->GetLastTimerFailure(), 0u);
    ASSERT_EQ(ui.statusTexts.size(), 1u);
    EXPECT_EQ(doc->m_timerWorkAllowed, 1u);

    AddDefect(*other, "after the failure", 0);
    Tick();
    EXPECT_NE(FindDefect(*doc, "after the failure"), nullptr);
    EXPECT_EQ(doc->GetLastTimerFailure(), 0u);
}

// The child's side of the test below: opens the project as bob, adds a
// defect assigned to admin, changes one and removes another.
TEST(RefreshChild, Run)
{
    const char* path = std::getenv("ORV_REFRESH_CHILD");
    if (!path)
        GTEST_SKIP() << "runs only as a child process";
    CChildServices services;
    {
        CAppPrefs prefs;
        prefs.m_backgroundMail = 0;
        CDBDoc d;
        ASSERT_TRUE(d.OpenProject(path, "bob", ""));
        AddDefect(d, "from the child", FindLogin(d, "admin"));
        Change(d, FindDefect(d, "change me"), "changed by the child");
        Remove(d, FindDefect(d, "remove me"));
        ASSERT_TRUE(d.CloseProject());
    }
}

TEST_F(RefreshTest, AnotherProcessIsSeen)
{
    AddDefect(*doc, "change me", 0);
    AddDefect(*doc, "remove me", 0);
    Tick();
    std::string binary;
    if (const char* b = std::getenv("ORV_TEST_BINARY"))
        binary = b;
    else
        binary = "/proc/self/exe";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("ORV_REFRESH_CHILD", path.c_str(), 1);
        ::execl(binary.c_str(), binary.c_str(), "--gtest_filter=RefreshChild.Run", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    Tick();
    CDefect* added = FindDefect(*doc, "from the child");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsAssignedToMe());
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_NE(FindDefect(*doc, "changed by the child"), nullptr);
    EXPECT_EQ(FindDefect(*doc, "remove me"), nullptr);
}

TEST_F(RefreshTest, TheWorkbookFollowsAssignmentsWithoutItsWindow)
{
    OpenOther();
    doc->SetListWindow(kListWorkbook, nullptr);
    AddDefect(*other, "mine", adminId);
    AddDefect(*other, "not mine", 0);
    Tick();
    CDefect* mineDefect = FindDefect(*doc, "mine");
    ASSERT_NE(mineDefect, nullptr);
    EXPECT_NE(doc->GetTaskTable()->FindDefectEntry(mineDefect), nullptr);
    EXPECT_EQ(doc->GetTaskTable()->FindDefectEntry(FindDefect(*doc, "not mine")), nullptr);

    Change(*other, FindDefect(*other, "not mine"), "now mine", adminId);
    Tick();
    EXPECT_NE(doc->GetTaskTable()->FindDefectEntry(FindDefect(*doc, "now mine")), nullptr);

    const uint32_t mineId = mineDefect->GetId();
    Remove(*other, FindDefect(*other, "mine"));
    Tick();
    EXPECT_EQ(FindDefect(*doc, "mine"), nullptr);
    for (uint32_t i = 1; i <= doc->GetTaskTable()->GetCount(); ++i) {
        auto* entry = static_cast<CTaskRecord*>(doc->GetTaskTable()->ItemAt(i));
        if (entry->IsDefectEntry()) {
            EXPECT_NE(entry->GetDefect()->GetId(), mineId);
        }
    }
}

// The status bar's count of the user's defects follows assignments made
// here and by others; nothing changed, nothing said again.
TEST_F(RefreshTest, TheAssignedCountFollowsAssignments)
{
    OpenOther();
    doc->CheckNewDefects();
    EXPECT_EQ(ui.statusTexts.back(), "0 defects are assigned to you.");
    AddDefect(*other, "theirs for admin", adminId);
    Tick();
    doc->FollowAssignedCount();
    EXPECT_EQ(ui.statusTexts.back(), "1 defect is assigned to you.");

    CDefect* local = AddDefect(*doc, "local", 0);
    local->AddEvent(std::make_unique<CAssignEvent>(adminId, 300, nullptr));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(local), dbOK);
    doc->NotifyDefectChanged(local, false);
    doc->FollowAssignedCount();
    EXPECT_EQ(ui.statusTexts.back(), "2 defects are assigned to you.");

    const size_t said = ui.statusTexts.size();
    doc->FollowAssignedCount();
    Change(*other, FindDefect(*other, "theirs for admin"), "renamed");
    Tick();
    ui.statusTexts.push_back("other text");
    doc->FollowAssignedCount();
    EXPECT_EQ(ui.statusTexts.size(), said + 1) << "the count did not change: " << ui.statusTexts.back();

    Remove(*other, FindDefect(*other, "renamed"));
    Tick();
    doc->FollowAssignedCount();
    EXPECT_EQ(ui.statusTexts.back(), "1 defect is assigned to you.");
}

// Next ids come from the file: a gap of two billion ids between two looks
// loads the records that exist, and a message table whose next id jumped
// still hands over the messages behind the jump.
TEST_F(RefreshTest, AGapOfIdsLoadsWhatTheIndexHolds)
{
    OpenOther();
    CDefect* changed = AddDefect(*other, "to change", 0);
    Tick();
    ASSERT_NE(FindDefect(*doc, "to change"), nullptr);

    AddDefect(*other, "before the gap", 0);
    ASSERT_EQ(other->GetEngine()->RaiseNextId(kKindDefect, 0x80000000u), 0u);
    AddDefect(*other, "after the gap", 0);
    ASSERT_EQ(other->GetEngine()->RaiseNextId(FourCC("msgs"), 0xF0000000u), 0u);
    Change(*other, changed, "changed after the gap");
    Tick();
    EXPECT_NE(FindDefect(*doc, "before the gap"), nullptr);
    ASSERT_NE(FindDefect(*doc, "after the gap"), nullptr);
    EXPECT_EQ(FindDefect(*doc, "after the gap")->GetId(), 0x80000000u);
    EXPECT_NE(FindDefect(*doc, "changed after the gap"), nullptr);
}

// A writer that dies between its store and its message: the next refresh
// still reads the change and the delete from the file, tells of each once,
// and sees a defect again that a save brought back.
TEST_F(RefreshTest, ChangesWhoseMessageNeverCameReachTheNextRefresh)
{
    OpenOther();
    AddDefect(*other, "changed silently", 0);
    AddDefect(*other, "deleted silently", 0);
    Tick();
    CDefect* changed = FindDefect(*doc, "changed silently");
    ASSERT_NE(changed, nullptr);
    CDefect* theirs = FindDefect(*other, "changed silently");
    theirs->SetSummary("renamed silently");
    ASSERT_EQ(other->GetDefectTable()->UpdateRecord(theirs), dbOK);
    CDefect* doomed = FindDefect(*other, "deleted silently");
    const uint32_t doomedId = doomed->GetId();
    ASSERT_EQ(other->GetDefectTable()->DeleteRecord(doomed, true), dbOK);
    const size_t updates = CountCalls(mine, "UpdateDefect");
    const size_t removes = CountCalls(mine, "Remove");
    Tick();
    EXPECT_EQ(changed->GetSummary(), "renamed silently");
    EXPECT_EQ(CountCalls(mine, "UpdateDefect"), updates + 1);
    EXPECT_EQ(doc->GetDefectTable()->FindById(doomedId), nullptr);
    EXPECT_EQ(CountCalls(mine, "Remove"), removes + 1);

    // Another change to the file: nothing of the two is told again.
    AddDefect(*other, "another", 0);
    const size_t adds = CountCalls(mine, "Add");
    Tick();
    EXPECT_EQ(CountCalls(mine, "UpdateDefect"), updates + 1);
    EXPECT_EQ(CountCalls(mine, "Add"), adds + 1);
    EXPECT_EQ(doc->GetDefectTable()->FindById(doomedId), nullptr);

    // A save that writes the deleted defect back (a program without the
    // store's check): it is shown again.
    doomed->SetDeleted(false);
    std::vector<uint8_t> image;
    ASSERT_TRUE(doomed->SaveToBuffer(image));
    ASSERT_EQ(other->GetEngine()->UpdateRecord(kKindDefect, doomedId, image), 0u);
    Tick();
    EXPECT_NE(FindDefect(*doc, "deleted silently"), nullptr);
    EXPECT_EQ(CountCalls(mine, "Add"), adds + 2);
}

// A single-user project whose file an older copy was written over in place
// while it is open: told at the next timer check, once.
TEST_F(RefreshTest, ASingleUserFileCopiedOverIsToldAtTheTimerCheck)
{
    const std::string single = dir.File("single.ovr");
    auto own = std::make_unique<CDBDoc>();
    ASSERT_TRUE(own->NewProject(single, 0));
    const std::vector<uint8_t> older = ReadFileBytes(single);
    AddDefect(*own, "after the copy", 0);
    {
        std::ofstream out(single, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(older.data()), std::streamsize(older.size()));
    }
    const std::string told = "The project file was moved or replaced by another program. Nothing more can be "
                             "saved in it: please close the project and open it again.";
    for (int tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(tick);
        ui.Clear();
        AdvanceSeconds(31);
        own->OnTimerCheck();
        EXPECT_EQ(ui.Texts(), tick == 0 ? std::vector<std::string>{told} : std::vector<std::string>{});
    }
    ui.Clear();
    own.reset();
    CDBDocBase::SetCurrent(doc.get());
}
