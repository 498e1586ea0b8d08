// The defect list's commands on selected defects as plain C++: merging
// and the bulk workflow, on a real shared project.
#include "tests/app/OpenTestSupport.h"

#include "app/DefectMerge.h"
#include "app/DefectWorkflow.h"
#include "app/DefectWrites.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "resources/CommandIds.h"

#include <deque>

namespace {

// Plays the event dialog from a queue of answers. The kind is noted even when the queue is empty,
// which acts as Cancel, so kinds shows each dialog asked for.
class CScriptedEvents : public IEventDialogService {
public:
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        kinds.push_back(event.m_type);
        if (answers.empty())
            return kEventDialogCancel;
        const int answer = answers.front();
        answers.pop_front();
        // Fills in what a user would choose in the dialog; 0 leaves the event's person as it came.
        if (person)
            event.m_person = person;
        return answer;
    }
    std::deque<int> answers;
    std::vector<uint16_t> kinds;
    uint32_t person = 0;
};

// Notes the merge notices and change notices by defect number, in the order they are sent.
class CMergeMail : public CRecordingMail {
public:
    void NotifyDefectsMerged(CDBDoc&, CDefect& target, const std::string& text) override
    {
        merged.push_back({target.GetNumber(), text});
    }
    void NotifyDefectChanges(CDBDoc&, CDefect& defect, const std::string*) override
    {
        changed.push_back(defect.GetNumber());
    }
    std::vector<std::pair<uint32_t, std::string>> merged;
    std::vector<uint32_t> changed;
};

}  // namespace

class ListCommands : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        path = dir.File("shared.ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
    }

    // Each defect starts with one report of its own, so the number of reports after a merge tells
    // how many defects went into it.
    CDefect* Add(CDBDoc& d, const std::string& summary, uint32_t number)
    {
        auto* defect = static_cast<CDefect*>(d.GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetNumber(number);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetComments("Seen by " + summary);
        defect->AddReportedBy(std::move(entry));
        EXPECT_EQ(d.GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    std::unique_ptr<CDefect> Stored(uint32_t id) { return StoredRecord<CDefectTable, CDefect>(*doc, path, id); }

    std::string path;
    CScriptedEvents events;
    CMergeMail mergeMail;
    // Both guards come after the objects they register, so they are destroyed before them.
    CServiceGuard<IEventDialogService> eventsGuard{SetEventDialogService, &events};
    CServiceGuard<IMailService> mergeMailGuard{SetMailService, &mergeMail};
};

TEST(DefectMerge, KeepsTheLowestNumberThatIsSet)
{
    // The target is a position counted from 0. A number of 0 means not set and loses to any other,
    // so {0, 5} gives 1. On a tie the first one wins, {0, 0} gives 0, and an empty list gives -1.
    struct Case {
        std::vector<uint32_t> numbers;
        int target;
    } cases[] = {
        {{7, 3, 12}, 1}, {{12, 7, 3}, 2}, {{0, 5}, 1}, {{5, 0}, 0},
        {{0, 0}, 0},     {{4, 4}, 0},     {{}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        EXPECT_EQ(ChooseMergeTarget(c.numbers), c.target) << ::testing::PrintToString(c.numbers);
    }
}

TEST_F(ListCommands, MergeWritesTheKeptDefectThenDeletesTheOthersAndSendsTheNotice)
{
    CDefect* seven = Add(*doc, "seven", 7);
    CDefect* three = Add(*doc, "three", 3);
    CDefect* twelve = Add(*doc, "twelve", 12);
    int reviewed = 0;
    MergeSteps steps;
    // Counts the calls to the review step; the merges in this test must not make any.
    steps.review = [&](CDefect&) { ++reviewed; };

    MergeDefects(*doc, {seven}, steps);
    EXPECT_EQ(ui.Texts().back(), "You must select two or more defects to merge.");
    MergeDefects(*doc, {seven, three}, steps);  // Cancel is the default
    EXPECT_FALSE(seven->IsDeleted());

    ui.Answer(IDOK);
    // Three has the lowest number and is kept, although it comes last in the selection. The notice
    // names the others in the order they were passed, 12 and then 7. Three's own report is #1, so
    // theirs become #2 and #3, which makes the three reports checked below.
    MergeDefects(*doc, {twelve, seven, three}, steps);
    EXPECT_TRUE(seven->IsDeleted());
    EXPECT_TRUE(twelve->IsDeleted());
    EXPECT_EQ(Stored(three->GetId())->GetReportedByCount(), 3);
    EXPECT_TRUE(Stored(seven->GetId())->IsDeleted());
    EXPECT_TRUE(Stored(twelve->GetId())->IsDeleted());
    // One notice covers both merged defects, and the refused and the cancelled merge before it
    // sent none.
    ASSERT_EQ(mergeMail.merged.size(), 1u);
    EXPECT_EQ(mergeMail.merged[0].first, 3u);
    EXPECT_EQ(mergeMail.merged[0].second,
              "The following defect(s) merged into defect #3: 12, 7\r\rMore detail:\r"
              "   Defect #12 has become reported by #2\r   Defect #7 has become reported by #3\r");
    EXPECT_EQ(reviewed, 0);
}

TEST_F(ListCommands, WorkflowAddsTheEventToEachDefectAndChainsToAssign)
{
    CDefect* a = Add(*doc, "a", 1);
    CDefect* b = Add(*doc, "b", 2);
    int done = 0;
    std::vector<uint32_t> asked;
    WorkflowSteps steps;
    // Grants each request and notes the command, which shows that the chained Assign is checked
    // for permission as well as the Fix.
    steps.allowed = [&](uint32_t command, const std::vector<CDefect*>&) {
        asked.push_back(command);
        return true;
    };
    steps.done = [&] { ++done; };
    // The Assign event needs somebody to assign to; the stored defects are checked for this id
    // below.
    events.person = doc->GetCurrentUser()->GetId();
    // The first answer saves the Fix and goes on to Assign, the second confirms the Assign. Two
    // answers are enough for two defects because one dialog serves the whole selection.
    events.answers = {kEventDialogSaveAndAssign, kEventDialogOK};
    RunDefectWorkflow(*doc, kEventFix, {a, b}, steps);
    EXPECT_EQ(events.kinds, (std::vector<uint16_t>{kEventFix, kEventAssign}));
    EXPECT_EQ(asked, (std::vector<uint32_t>{ID_DEFECT_FIX, ID_DEFECT_ASSIGN}));
    EXPECT_EQ(done, 2);
    for (CDefect* d : {a, b}) {
        EXPECT_EQ(Stored(d->GetId())->GetEventCount(), 2u);
        EXPECT_EQ(Stored(d->GetId())->GetAssignedToId(), doc->GetCurrentUser()->GetId());
    }
    // The Fix sends notices for 1 and 2, then the Assign does the same.
    EXPECT_EQ(mergeMail.changed, (std::vector<uint32_t>{1, 2, 1, 2}));

    // Closed defects are left out of a Fix, and the user hears why.
    events.kinds.clear();
    // One answer for the Close of a, which becomes its third event after Fix and Assign.
    events.answers = {kEventDialogOK};
    RunDefectWorkflow(*doc, kEventClose, {a}, steps);
    events.answers = {kEventDialogOK};
    RunDefectWorkflow(*doc, kEventFix, {a, b}, steps);
    EXPECT_TRUE(ui.Saw("One or more defects will not be updated because they are closed."));
    // The closed defect stays at three events, while b goes from two to three with the second Fix.
    EXPECT_EQ(Stored(a->GetId())->GetEventCount(), 3u);
    EXPECT_EQ(Stored(b->GetId())->GetEventCount(), 3u);
}
