/*
 * Tests the text that tells how an edited defect differs from the saved one. The fixture builds a
 * full defect and its duplicate; a test changes the duplicate, calls Changes and compares the log
 * as one string, order and separators included. Entries and events are matched by the serials that
 * copies keep, so a test clones what is to stay and makes a new object for what is to count as
 * added. The log ends its lines in a single carriage return, and expected texts rendered by the
 * model are converted to that form first. The last test covers the helpers for list names and
 * dates without the fixture.
 */
#include "model/DefectChanges.h"

#include "foundation/Dates.h"
#include "foundation/LongText.h"
#include "foundation/Strings.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/Locale.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/FixedDates.h"
#include "tests/model/TestRecords.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Noon unless told otherwise; another hour gives a different value on the same day, which the
// comparison of dates must ignore.
uint32_t Day(int month, int day, int hour = 12)
{
    return DateToSeconds(2024, month, day, hour, 0, 0);
}

// A saved defect and its edited copy: the copy keeps the serials of the
// entries and events, as the editor's working copy does.
class DefectChangesTest : public ::testing::Test {
protected:
    DefectChangesTest() : users(&doc)
    {
        doc.AddTable(kKindUser, &users);
        // Every list gets the values 1 and 2, so a test can switch from one to the other, and a
        // higher id such as 99 acts as a value that no longer exists.
        for (uint32_t kind : {kKindType, kKindPriority, kKindProduct, kKindComponent, kKindSeverity,
                              kKindResolution, kKindReproducible}) {
            lists[kind] = std::make_unique<CFieldValueTable>(kind, &doc);
            doc.AddTable(kind, lists[kind].get());
            AddValue(kind, 1, "One");
            AddValue(kind, 2, "Two");
        }
        // Users 1 to 4 are known; id 77 in the notification test is not among them.
        AddUser(1, "Ann", "Archer");
        AddUser(2, "Bob", "Baker");
        AddUser(3, "Cat", "Cole");
        AddUser(4, "Dee", "Dunn");

        saved = std::make_unique<CDefect>(&doc);
        CDefect& d = *saved;
        d.SetNumber(5);
        d.SetSummary("Crash on save");
        d.SetReference("REF-9");
        d.SetTypeId(1);
        d.SetPriorityId(1);
        d.SetProductId(1);
        d.SetComponentId(1);
        d.SetSeverityId(1);
        d.SetEnteredById(1);
        d.SetDateEntered(Day(1, 2, 9));
        d.SetWorkaround("Save twice");
        d.SetNotifyList({1});

        // The first entry has its texts filled in. The second leaves version, comments and steps
        // empty and has one attachment, so tests can go from empty to set and from one attachment
        // to more or to none.
        auto first = std::make_unique<CReportedBy>();
        first->SetReporterId(1);
        first->SetDateFound(Day(1, 1));
        first->SetVersion("1.0a");
        first->SetComments("It crashes");
        first->SetSteps("open\rsave");
        first->SetReproducedId(1);
        d.AddReportedBy(std::move(first));
        auto second = std::make_unique<CReportedBy>();
        second->SetReporterId(2);
        second->SetDateFound(Day(1, 3));
        second->AddAttachment(std::make_unique<CAttachment>());
        d.AddReportedBy(std::move(second));
        d.CopyFromFirstReport();

        const CLongText notes("look at it");
        // Tests address these events by their 1-based order, so an event put in between would
        // shift their indexes. The dates run from January 4 to 11, one a day, so the date in a
        // heading tells which event is meant.
        d.AddEvent(std::make_unique<CAssignEvent>(1, Day(1, 4), &notes));
        d.AddEvent(std::make_unique<CEstimateEvent>(1, Day(1, 5), nullptr, 3.0, Day(2, 1), "2.0"));
        // After the hours come affects documentation, affects test plan, the resolution id and the
        // version.
        d.AddEvent(std::make_unique<CFixEvent>(2, Day(1, 6), nullptr, kHoursNotSet, 1, 0, 1, "2.1"));
        d.AddEvent(std::make_unique<CVerifyEvent>(3, Day(1, 7), nullptr, 1));
        d.AddEvent(std::make_unique<CCloseEvent>(4, Day(1, 8), nullptr, 1));
        d.AddEvent(std::make_unique<CReopenEvent>(4, Day(1, 9), nullptr));
        d.AddEvent(std::make_unique<CCommentEvent>(3, Day(1, 10), &notes));
        d.AddEvent(std::make_unique<CReleaseNotesEvent>(2, Day(1, 11), &notes, "2.1 GA"));

        // The copy is taken last, when entries and events are complete, so it starts out equal to
        // saved.
        edited = saved->Duplicate();
    }

    void AddValue(uint32_t kind, uint32_t id, const char* name) { AddTestValue(*lists[kind], id, name, id); }

    void AddUser(uint32_t id, const char* first, const char* last) { AddTestUser(users, id, first, last); }

    std::string Changes()
    {
        // The stale text would show up in the result if the function appended to it or left it
        // alone when nothing changed. The return value has to agree with whether any text came
        // out.
        std::string text = "stale";
        const bool any = DescribeDefectChanges(&doc, *saved, *edited, text);
        EXPECT_EQ(any, !text.empty());
        return text;
    }

    // The edited copy without the event at index (1-based).
    void DropEvent(uint32_t index)
    {
        // Clones keep their serials, so the remaining events still match those of saved. They have
        // to be taken before DeleteAllEvents, as the defect owns the events that GetEvent points
        // at. The workflow state is reset so that adding the events again starts from the
        // beginning.
        std::vector<std::unique_ptr<CDefectEvent>> keep;
        for (uint32_t i = 1; i <= edited->GetEventCount(); ++i)
            if (i != index)
                keep.push_back(edited->GetEvent(i)->Clone());
        edited->DeleteAllEvents();
        edited->ResetWorkflowState();
        for (auto& event : keep)
            edited->AddEvent(std::move(event));
    }

    // index is 1-based and must name an event of type T, since the reference is formed from the
    // result of the cast.
    template <typename T>
    T& EditedEvent(uint32_t index)
    {
        auto* event = dynamic_cast<T*>(edited->GetEvent(index));
        EXPECT_NE(event, nullptr);
        return *event;
    }

    // Text from the model can hold CRLF line ends while the change log uses CR alone, so expected
    // parts are converted before they are compared.
    static std::string Plain(const std::string& crlf)
    {
        std::string text = crlf;
        ConvertCRLFToCR(text);
        return text;
    }

    // Lets the model's own writer produce the detail block, so these tests check where the block
    // appears in the log and do not repeat its format.
    template <typename Render>
    static std::string Rendered(Render render)
    {
        CMemFile file;
        render(file);
        return Plain(std::string(file.Bytes().begin(), file.Bytes().end()));
    }

    // Order matters here, as members are destroyed in reverse: datesGuard goes first and takes the
    // formatter out while dates still exists, the defects go before the tables, and doc outlives
    // the objects that were given its address.
    CFixedDates dates;
    CFakeDoc doc;
    CUserTable users;
    std::map<uint32_t, std::unique_ptr<CFieldValueTable>> lists;
    std::unique_ptr<CDefect> saved;
    std::unique_ptr<CDefect> edited;
    CServiceGuard<ILocaleDates> datesGuard{SetLocaleDates, &dates};
};

TEST_F(DefectChangesTest, EqualDefectsAndCaseOnlyChangesSayNothing)
{
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(Changes(), "");

    // A change of case alone does not count in these texts. Versions are stricter, as the test of
    // changed entries shows.
    edited->SetSummary("CRASH ON SAVE");
    edited->SetReference("ref-9");
    edited->SetWorkaround("SAVE TWICE");
    edited->GetReportedBy(1)->SetComments("IT CRASHES");
    // The same day at another hour.
    edited->SetDateEntered(Day(1, 2, 17));
    EXPECT_EQ(Changes(), "");
}

// A stored 0 is told as not set in the change log.
TEST_F(DefectChangesTest, AZeroDateIsToldAsNotSet)
{
    edited->GetReportedBy(1)->SetDateFound(kDateNotSet);
    const std::string unset = Changes();
    // Makes sure there is a line to compare; otherwise two empty logs would pass as equal below.
    EXPECT_NE(unset, "");
    edited->GetReportedBy(1)->SetDateFound(0);
    EXPECT_EQ(Changes(), unset);
}

TEST_F(DefectChangesTest, DefectFieldLinesInOrder)
{
    // Each setter moves one field away from the value in the fixture, so every expected line has a
    // single cause.
    edited->SetTypeId(99);  // a value that no longer exists
    edited->SetPriorityId(2);
    edited->SetProductId(2);
    edited->SetComponentId(2);
    edited->SetReference("REF-10");
    edited->SetSeverityId(2);
    edited->SetEnteredById(2);
    edited->SetDateEntered(Day(1, 3));
    edited->SetSummary("Crash on load");
    edited->SetWorkaround("Do not save");
    // Not compared: their changes show through the events.
    edited->SetResolutionId(2);
    edited->SetDispositionId(2);
    edited->SetDuplicate(true);

    // The whole log is compared at once, so the order of the lines counts as well. Type 99 has no
    // value in the list and is told as not set.
    EXPECT_EQ(Changes(),
              "Type: [One] to [<not set>]\r"
              "Priority: [One] to [Two]\r"
              "Product: [One] to [Two]\r"
              "Component: [One] to [Two]\r"
              "Reference: [REF-9] to [REF-10]\r"
              "Severity: [One] to [Two]\r"
              "Entered by: [Ann Archer] to [Bob Baker]\r"
              "Date Entered: [01/02/2024] to [01/03/2024]\r"
              "Summary: [Crash on save] to [Crash on load]\r"
              "Workaround: [Save twice] to [Do not save]\r");

    // A fresh duplicate drops the changes made above and leaves the date as the one difference.
    edited = saved->Duplicate();
    edited->SetDateEntered(kDateNotSet);
    EXPECT_EQ(Changes(), "Date Entered: [01/02/2024] to [<not set>]\r");
}

TEST_F(DefectChangesTest, ChangedReportedByEntries)
{
    CReportedBy& first = *edited->GetReportedBy(1);
    // Just the case of the letter differs, yet versions are compared exactly and this gives a
    // line.
    first.SetVersion("1.0A");
    first.SetReproducedId(2);
    first.SetSteps("open\rsave\rquit");
    CReportedBy& second = *edited->GetReportedBy(2);
    // The heading names an entry by its saved date, so it still says 01/03/2024 although the date
    // found moves to 01/04/2024.
    second.SetDateFound(Day(1, 4));
    second.SetReporterId(3);
    second.SetComments("more");
    second.SetOtherHardware("USB hub");
    // One saved attachment and two new ones make three; the log tells the difference, 2.
    second.AddAttachment(std::make_unique<CAttachment>());
    second.AddAttachment(std::make_unique<CAttachment>());

    // Short fields give one line with the old and the new value in brackets. Long texts such as
    // steps and description put each value on lines of its own, and an empty old one still shows
    // its brackets. An empty line closes each entry.
    EXPECT_EQ(Changes(),
              "**** Changed reported by dated 01/01/2024 ****\r"
              "Version found in changed from [1.0a] to [1.0A]\r"
              "Reproduced changed from [One] to [Two]\r"
              "\r"
              "Steps to Reproduce changed from...\r[open\rsave]\r to...\r[open\rsave\rquit]\r\r"
              "**** Changed reported by dated 01/03/2024 ****\r"
              "Date found changed from [01/03/2024] to [01/04/2024]\r"
              "Found by changed from [Bob Baker] to [Cat Cole]\r"
              "Description changed from...\r[]\r to...\r[more]\r"
              "Other Hardware and Software changed from...\r[]\r to...\r[USB hub]\r"
              "Added 2 attachments\r\r");

    edited = saved->Duplicate();
    // The count goes from one attachment to none, and the difference is told as removed. The
    // result of the call is held until the test ends.
    auto removed = edited->GetReportedBy(2)->RemoveAttachment(edited->GetReportedBy(2)->GetAttachment(1));
    EXPECT_EQ(Changes(), "**** Changed reported by dated 01/03/2024 ****\rRemoved 1 attachments\r\r");
}

TEST_F(DefectChangesTest, AddedAndDeletedEntries)
{
    // The second entry goes, a third comes.
    std::vector<std::unique_ptr<CReportedBy>> keep;
    // The clone keeps the serial of the first entry, so it counts as the same one after the list
    // is rebuilt. The second entry is not put back and becomes the deleted one.
    keep.push_back(edited->GetReportedBy(1)->Clone());
    edited->DeleteReportedBy();
    for (auto& entry : keep)
        edited->AddReportedBy(std::move(entry));
    auto third = std::make_unique<CReportedBy>();
    third->SetReporterId(4);
    third->SetDateFound(Day(1, 5));
    // Taken before the move: ownership passes on but the object stays where it is, so the pointer
    // is valid as long as edited holds the entry.
    const CReportedBy* added = third.get();
    edited->AddReportedBy(std::move(third));

    const CReportedBy* gone = saved->GetReportedBy(2);
    // Deleted entries are told before added ones, each with its full detail text and a closing
    // carriage return.
    EXPECT_EQ(Changes(), "**** Deleted reported by dated 01/03/2024 ****\r" +
                             Rendered([&](CFile& f) { gone->WriteDetailText(f); }) + "\r" +
                             "**** Added reported by dated 01/05/2024 ****\r" +
                             Rendered([&](CFile& f) { added->WriteDetailText(f); }) + "\r");
}

TEST_F(DefectChangesTest, NotificationList)
{
    // User 1 is in the saved list already, so 2 and 3 are new and no line about removed names
    // appears.
    edited->SetNotifyList({1, 2, 3});
    EXPECT_EQ(Changes(), "2 names added the notification list: Bob Baker, Cat Cole\r");

    edited->SetNotifyList({1, 4});
    EXPECT_EQ(Changes(), "1 name added the notification list: Dee Dunn\r");

    // A person the table does not hold adds no name.
    edited->SetNotifyList({4, 77});
    EXPECT_EQ(Changes(), "2 names added the notification list: Dee Dunn, \r"
                         "1 name removed the notification list: Ann Archer\r");

    edited->SetNotifyList({});
    EXPECT_EQ(Changes(), "1 name removed the notification list: Ann Archer\r");
}

TEST_F(DefectChangesTest, ChangedEventsOfEveryKind)
{
    // Events in order: 1 assign, 2 estimate, 3 fix, 4 verify, 5 close, 6 re-open,
    // 7 comment, 8 release notes.
    auto& assign = EditedEvent<CAssignEvent>(1);
    assign.m_person = 2;
    assign.SetNotes("look again");
    auto& estimate = EditedEvent<CEstimateEvent>(2);
    estimate.m_completionDate = Day(2, 3);
    // Hours that are not set show as 0.00 in the log. The estimate goes from 3.0 to not set, and
    // the fix below goes the other way, from not set to 2.5.
    estimate.m_hours = kHoursNotSet;
    estimate.SetVersion("2.2");
    auto& fix = EditedEvent<CFixEvent>(3);
    fix.m_hours = 2.5;
    fix.SetVersion("2.1b");
    fix.m_resolution = 2;
    fix.m_affectsDocs = 0;
    fix.m_affectsTestPlan = 1;
    EditedEvent<CVerifyEvent>(4).m_passed = 0;
    // Resolution 0 stands for none and is told as not set.
    EditedEvent<CCloseEvent>(5).m_resolution = 0;
    EditedEvent<CReopenEvent>(6).m_date = Day(1, 9, 20);  // same day: nothing
    // The heading keeps the saved day, January 10, and the line beneath it tells the new one.
    EditedEvent<CCommentEvent>(7).m_date = Day(1, 12);
    EditedEvent<CReleaseNotesEvent>(8).SetVersion("2.1 GA2");

    // Blocks follow the order of the events. The re-open has no block at all, since a heading
    // appears just where a field gives a line.
    EXPECT_EQ(Changes(),
              "**** Changed Assignment dated 01/04/2024 ****\r"
              "Assigned to changed from [Ann Archer] to [Bob Baker]\r"
              "Notes changed from...\r[look at it]\r to...\r[look again]\r\r"
              "**** Changed Estimate dated 01/05/2024 ****\r"
              "Estimated fix date changed from [02/01/2024] to [02/03/2024]\r"
              "Estimated hours to fix changed from [ 3.00] to [ 0.00]\r"
              "Estimated version fixed in changed from [2.0] to [2.2]\r\r"
              "**** Changed Fix dated 01/06/2024 ****\r"
              "Hours to fix changed from [ 0.00] to [ 2.50]\r"
              "Version fixed in changed from [2.1] to [2.1b]\r"
              "Close resolution changed from [One] to [Two]\r"
              "Affects documentation changed from [Yes] to [No]\r"
              "Affects test plan changed from [No] to [Yes]\r\r"
              "**** Changed Verification dated 01/07/2024 ****\r"
              "Verification changed from [Passed] to [Failed]\r\r"
              "**** Changed Closed dated 01/08/2024 ****\r"
              "Close resolution changed from [One] to [<not set>]\r\r"
              "**** Changed Comment dated 01/10/2024 ****\r"
              "Date changed from [01/10/2024] to [01/12/2024]\r\r"
              "**** Changed Release Notes dated 01/11/2024 ****\r"
              "Release Notes version changed from [2.1 GA] to [2.1 GA2]\r\r");
}

TEST_F(DefectChangesTest, AddedAndDeletedEvents)
{
    // The later events move down by one place, yet none of them may appear in the log, because
    // events are matched by serial and not by position.
    DropEvent(3);  // the fix
    const CLongText notes("again");
    auto comment = std::make_unique<CCommentEvent>(2, Day(1, 20), &notes);
    const CDefectEvent* added = comment.get();
    edited->AddEvent(std::move(comment));

    const CDefectEvent* gone = saved->GetEvent(3);
    // Guards the index: if the events of the fixture were reordered, the heading expected below
    // would name another kind.
    ASSERT_EQ(gone->m_type, kEventFix);
    EXPECT_EQ(Changes(), "**** Deleted Fix dated 01/06/2024 ****\r" +
                             Rendered([&](CFile& f) { gone->WriteText(f); }) + "\r" +
                             "**** Added Comment dated 01/20/2024 ****\r" +
                             Rendered([&](CFile& f) { added->WriteText(f); }) + "\r");
}

TEST(DefectChangeHelpers, ListValueNamesAndDates)
{
    CFakeDoc doc;
    CFieldValueTable types(kKindType, &doc);
    doc.AddTable(kKindType, &types);
    auto* value = new CFieldValue(&doc);
    value->SetId(3);
    value->SetName("Crash");
    types.InsertSorted(value);

    // Every lookup has to replace the name. The three that fail do so for different reasons: an id
    // the table does not hold, a document without a priority table, and no document at all.
    std::string name = "stale";
    GetListValueName(&doc, kKindType, 3, name);
    EXPECT_EQ(name, "Crash");
    GetListValueName(&doc, kKindType, 4, name);
    EXPECT_EQ(name, "<not set>");
    GetListValueName(&doc, kKindPriority, 3, name);
    EXPECT_EQ(name, "<not set>");
    GetListValueName(nullptr, kKindType, 3, name);
    EXPECT_EQ(name, "<not set>");

    CFixedDates dates;
    // There is no fixture here, so the test installs the fixed dates itself; March 4 then comes
    // out as 03/04/2024 whatever the locale of the machine.
    CServiceGuard datesGuard(SetLocaleDates, &dates);
    std::string text;
    FormatDateOrNotSet(kDateNotSet, text);
    EXPECT_EQ(text, "<not set>");
    FormatDateOrNotSet(Day(3, 4), text);
    EXPECT_EQ(text, "03/04/2024");
}

}  // namespace
