/*
 * Checks tasks and the workbook that lists them. A task is either a reminder, stored with its own
 * texts, or an entry that stands for a defect assigned to the user and takes what it shows from
 * that defect. The record tests work on hand-written images; the workbook tests use a fixture with
 * users, defects and priorities registered in one fake document. Changing a defect does not touch
 * the workbook by itself: the tests have to rebuild it or report the defect before its entries
 * follow.
 */
#include "model/Task.h"

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/Locale.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/FixedDates.h"
#include "tests/model/TestRecords.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Noon of a day in 2024, well away from midnight, so the formatted date is plainly that day.
uint32_t Day(int month, int day)
{
    return DateToSeconds(2024, month, day, 12, 0, 0);
}

// Big-endian image writer for fixtures.
struct Image {
    std::vector<uint8_t> bytes;
    Image& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Image& U16(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    Image& U32(uint32_t v) { return U16(uint16_t(v >> 16)).U16(uint16_t(v)); }
    // Text with a one-byte length, for up to 255 bytes.
    Image& P(const std::string& s)
    {
        U8(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Text with a two-byte length, used for the description.
    Image& C(const std::string& s)
    {
        U16(uint16_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
};

Image ReminderImage(const std::string& version)
{
    Image image;
    // The fields must follow the stored order exactly, as nothing in the image names them. The
    // leading 1 is the version, and the values differ so that a mix-up between fields shows.
    image.U16(1).U8(0).U16(kTaskKindReminder).U16(kTaskStatusOnHold).U32(3).P("Buy milk").P(version);
    // The description comes last and takes 11 bytes, two for the length and nine characters. The
    // tests below count back from the end on that basis.
    image.U32(Day(4, 1)).U32(Day(3, 1)).U32(2).U32(0xABCD).U16(kTaskScopeAssignee).C("two\rlines");
    return image;
}

TEST(TaskRecord, StoredFormRoundTripsByteForByte)
{
    CFakeDoc doc;
    const Image image = ReminderImage("2.0");
    CTaskRecord task(image.bytes.data(), uint32_t(image.bytes.size()), &doc);
    EXPECT_EQ(task.GetKind(), kTaskKindReminder);
    EXPECT_EQ(task.GetStatus(), kTaskStatusOnHold);
    EXPECT_EQ(task.GetOwnPriorityId(), 3u);
    EXPECT_EQ(task.GetOwnSummary(), "Buy milk");
    EXPECT_EQ(task.GetVersionNeeded(), "2.0");
    EXPECT_EQ(task.GetDueDate(), Day(4, 1));
    EXPECT_EQ(task.GetDateEntered(), Day(3, 1));
    EXPECT_EQ(task.GetAssignedId(), 2u);
    // This value is kept only so that it can be written back unchanged.
    EXPECT_EQ(task.GetReservedValue(), 0xABCDu);
    EXPECT_EQ(task.GetDescription().GetString(), "two\rlines");

    std::vector<uint8_t> written;
    ASSERT_TRUE(task.SaveToBuffer(written));
    EXPECT_EQ(written, image.bytes);

    // Changed after the byte comparison, so the clone is seen to take the current state and not
    // the image the task came from.
    task.SetDeleted(true);
    const std::unique_ptr<CTaskRecord> copy = task.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsDeleted());
    EXPECT_EQ(copy->GetOwnSummary(), "Buy milk");
    EXPECT_EQ(copy->GetDescription().GetString(), "two\rlines");
}

TEST(TaskRecord, DefaultsAndImagesThatCannotBeUsed)
{
    CFakeDoc doc;
    // Taken before the task is made, since the date entered defaults to the current time. The
    // clock may move on in between, hence the comparison with "not earlier than".
    const uint32_t before = GetCurrentDateTime();
    const CTaskRecord fresh(&doc);
    EXPECT_EQ(fresh.GetStatus(), kTaskStatusOpen);
    EXPECT_EQ(fresh.GetKind(), 0);
    EXPECT_EQ(fresh.GetOwnPriorityId(), 1u);
    EXPECT_EQ(fresh.GetDueDate(), kDateNotSet);
    EXPECT_GE(fresh.GetDateEntered(), before);
    EXPECT_EQ(fresh.GetScope(), kTaskScopeAssignee);
    EXPECT_EQ(fresh.GetAssignedId(), 0u);

    Image other = ReminderImage("2.0");
    other.bytes[1] = 2;  // version 2
    Image shortImage = ReminderImage("2.0");
    // Twelve bytes remove the 11 of the description and one of the two scope bytes.
    shortImage.bytes.resize(shortImage.bytes.size() - 12);  // ends inside the scope
    Image badText = ReminderImage("2.0");
    badText.bytes.back() = 'X';
    // The stored length still says nine characters, but only six are left.
    badText.bytes.resize(badText.bytes.size() - 3);  // description longer than the bytes left
    for (const Image* image : {&other, &shortImage, &badText}) {
        // An unusable image does not throw here: the task is left with its defaults. Even fields
        // that stand before the damage, such as the kind and the summary, must not come through.
        const CTaskRecord task(image->bytes.data(), uint32_t(image->bytes.size()), &doc);
        EXPECT_EQ(task.GetKind(), 0);
        EXPECT_EQ(task.GetOwnSummary(), "");
        EXPECT_EQ(task.GetStatus(), kTaskStatusOpen);
        EXPECT_EQ(task.GetDueDate(), kDateNotSet);
    }

    // A stored version needed longer than the field is cut to it.
    const Image longVersion = ReminderImage(std::string(40, 'v'));
    const CTaskRecord cut(longVersion.bytes.data(), uint32_t(longVersion.bytes.size()), &doc);
    EXPECT_EQ(cut.GetVersionNeeded(), std::string(35, 'v'));
    // The due date follows the version needed, so it is right only if the five characters cut off
    // were still read past.
    EXPECT_EQ(cut.GetDueDate(), Day(4, 1));

    CTaskRecord typed(&doc);
    typed.SetVersionNeeded(std::string(40, '9'));
    EXPECT_EQ(typed.GetVersionNeeded(), std::string(35, '9'));
    typed.SetSummary(std::string(300, 's'));
    EXPECT_EQ(typed.GetOwnSummary().size(), 255u);
}

// Records each request to open an editor. The browse list is destroyed when the call returns, so
// its item pointers are copied out one by one, from position 1. They point to records owned
// elsewhere, which the tests compare by address.
class CRecordingEditors : public IEditorService {
public:
    struct Call {
        EditorKind kind;
        uint16_t mode;
        uint32_t index;
        std::vector<void*> items;
    };
    void OpenEditor(EditorKind kind, CDBDocBase&, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override
    {
        Call call{kind, mode, index, {}};
        for (uint32_t i = 1; i <= browse->GetCount(); ++i) {
            void* item = nullptr;
            browse->GetAt(i, &item);
            call.items.push_back(item);
        }
        calls.push_back(call);
        EXPECT_NE(browse, nullptr);
    }
    std::vector<Call> calls;
};

// The workbook of user 1 over a defect table and a person table.
class Workbook : public ::testing::Test {
protected:
    // Registers each table with the document under its kind, which is where tasks find their
    // users, defects and priorities. User 1 is logged in, and priority 1, "High", is ordered
    // before priority 2, "Low".
    Workbook() : users(&doc), defects(&doc), priorities(kKindPriority, &doc), workbook(&doc)
    {
        doc.AddTable(kKindUser, &users);
        doc.AddTable(kKindDefect, &defects);
        doc.AddTable(kKindPriority, &priorities);
        doc.AddTable(kKindTask, &workbook);
        me = AddUser(1, "Ann", "Archer");
        other = AddUser(2, "Bob", "Baker");
        doc.currentUser = me;
        AddPriority(1, "High", 1);
        AddPriority(2, "Low", 2);
    }

    CUser* AddUser(uint32_t id, const char* first, const char* last) { return AddTestUser(users, id, first, last); }

    void AddPriority(uint32_t id, const char* name, uint32_t order) { AddTestValue(priorities, id, name, order); }

    // Adds a defect of priority "Low" whose id equals its number. An assignee of 0 leaves it
    // unassigned. The workbook is not told, so the caller does that when an entry is wanted.
    CDefect* AddDefect(uint32_t number, const char* summary, uint32_t assignee)
    {
        auto* defect = new CDefect(&doc);
        defect->SetId(number);
        defect->SetNumber(number);
        defect->SetSummary(summary);
        defect->SetPriorityId(2);
        if (assignee)
            Assign(*defect, assignee);
        defects.InsertSorted(defect);
        return defect;
    }

    void Assign(CDefect& defect, uint32_t person)
    {
        // The counter is shared by the defects of a test and gives each assignment a later day
        // than the one before, starting with January 2, so the newest one is never in doubt.
        defect.AddEvent(std::make_unique<CAssignEvent>(person, Day(1, 1 + ++events), nullptr));
    }

    // Adds a reminder with ids counted from 1. What is set here is in place before the sorted
    // insert; a field changed later through the returned pointer does not move the task until the
    // workbook is sorted again.
    CTaskRecord* AddReminder(const char* summary, uint32_t assignee)
    {
        auto* task = static_cast<CTaskRecord*>(workbook.NewRecord());
        task->SetKind(kTaskKindReminder);
        task->SetSummary(summary);
        task->SetAssignedId(assignee);
        task->SetId(++reminders);
        workbook.InsertSorted(task);
        return task;
    }

    std::vector<CTaskRecord*> Entries()
    {
        std::vector<CTaskRecord*> list;
        for (uint32_t i = 1; i <= workbook.GetCount(); ++i) {
            auto* task = static_cast<CTaskRecord*>(workbook.RecordAt(i));
            // Reminders are passed over, so the result holds the entries made for defects, in the
            // workbook's current order.
            if (task->IsDefectEntry())
                list.push_back(task);
        }
        return list;
    }

    static std::string Text(const CTaskRecord& task, uint16_t field)
    {
        std::string text = "stale";
        EXPECT_TRUE(task.GetFieldText(field, text, nullptr));
        return text;
    }

    // Builds the list of chosen tasks as a window would pass it on: pointers only, in the order
    // given. The caller moves it into OpenEditor and cannot use it afterwards.
    std::unique_ptr<CItemArray> Selection(std::initializer_list<CTaskRecord*> tasks)
    {
        auto list = std::make_unique<CItemArray>(sizeof(void*), 0);
        for (CTaskRecord* task : tasks) {
            void* item = task;
            list->InsertItemsAt(1, list->GetCount() + 1, &item, 0);
        }
        return list;
    }

    CFixedDates dates;
    CRecordingEditors editors;
    // Declared before the tables, which are given its address, and so destroyed after them.
    CFakeDoc doc;
    CUserTable users;
    CDefectTable defects;
    CFieldValueTable priorities;
    CTaskTable workbook;
    CUser* me = nullptr;
    CUser* other = nullptr;
    int events = 0;
    uint32_t reminders = 0;
    // The guards come last and are thus destroyed first, while the objects they installed still
    // exist.
    CServiceGuard<ILocaleDates> datesGuard{SetLocaleDates, &dates};
    CServiceGuard<IEditorService> editorsGuard{SetEditorService, &editors};
};

TEST_F(Workbook, RebuildMakesEntriesForTheUsersUndeletedDefects)
{
    AddDefect(10, "Mine", 1);
    AddDefect(11, "Theirs", 2);
    CDefect* gone = AddDefect(12, "Mine but deleted", 1);
    gone->SetDeleted(true);
    AddDefect(13, "Also mine", 1);
    AddReminder("Call back", 1);

    // A null user stands for the one logged in. Of the four defects only 10 and 13 are assigned to
    // that user and not deleted; with the reminder that makes three tasks.
    workbook.RebuildDefectTasks(nullptr);
    std::vector<CTaskRecord*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(workbook.GetCount(), 3u);
    // Temporary ids count down from below "no record", one per entry.
    const uint32_t a = entries[0]->GetId();
    const uint32_t b = entries[1]->GetId();
    EXPECT_NE(a, 0xFFFFFFFFu);
    EXPECT_NE(b, 0xFFFFFFFFu);
    EXPECT_GT(a, 0xF0000000u);
    EXPECT_EQ(std::max(a, b) - std::min(a, b), 1u);
    EXPECT_EQ(Text(*entries[0], CTaskRecord::kFieldType), "Defect");
    EXPECT_EQ(Text(*entries[0], CTaskRecord::kFieldStatus), "Open");
    EXPECT_EQ(Text(*entries[0], CTaskRecord::kFieldPriority), "Low");
    EXPECT_EQ(Text(*entries[0], CTaskRecord::kFieldAssignedTo), "Ann Archer");
    EXPECT_EQ(Text(*entries[0], CTaskRecord::kFieldDueBy), "");

    // A second rebuild replaces the entries; the windows hear of each old one first.
    doc.removed.clear();
    workbook.RebuildDefectTasks(me);
    ASSERT_EQ(doc.removed.size(), 2u);
    EXPECT_EQ(doc.removed[0].first, kKindTask);
    EXPECT_EQ(Entries().size(), 2u);

    // Nobody logged in: the entries go and none come back.
    doc.currentUser = nullptr;
    workbook.RebuildDefectTasks(nullptr);
    EXPECT_EQ(Entries().size(), 0u);
    // The reminder is not tied to a rebuild and stays.
    EXPECT_EQ(workbook.GetCount(), 1u);
}

TEST_F(Workbook, EntriesFollowTheirDefects)
{
    CDefect* defect = AddDefect(20, "Moving", 1);
    workbook.AddDefect(defect, nullptr);
    // Adding is harmless when repeated: a defect has at most one entry.
    workbook.AddDefect(defect, nullptr);  // already there
    ASSERT_EQ(Entries().size(), 1u);
    const uint32_t firstId = Entries()[0]->GetId();

    // Assigned to someone else: the entry goes, after the windows let go of it.
    Assign(*defect, 2);
    doc.removed.clear();
    workbook.UpdateDefect(defect, nullptr);
    EXPECT_EQ(Entries().size(), 0u);
    ASSERT_EQ(doc.removed.size(), 1u);

    // Back again: a new entry with a new id.
    Assign(*defect, 1);
    workbook.UpdateDefect(defect, nullptr);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_NE(Entries()[0]->GetId(), firstId);

    // Marked deleted: the entry goes at once.
    defect->SetDeleted(true);
    workbook.UpdateDefect(defect, nullptr);
    EXPECT_EQ(Entries().size(), 0u);
    // Adding applies the same conditions as a rebuild, so a deleted defect gets no entry this way
    // either.
    workbook.AddDefect(defect, nullptr);
    EXPECT_EQ(Entries().size(), 0u);

    // Removed after it was handed to someone else: no entry may outlive it.
    CDefect* leaving = AddDefect(21, "Leaving", 1);
    workbook.AddDefect(leaving, me);
    ASSERT_EQ(Entries().size(), 1u);
    Assign(*leaving, 2);
    // The defect is already assigned to user 2, so the entry has to be found by the defect it
    // stands for and not through the current assignee.
    workbook.RemoveDefect(leaving, nullptr);
    EXPECT_EQ(Entries().size(), 0u);

    // A defect of someone else never gets an entry.
    workbook.AddDefect(AddDefect(22, "Not mine", 2), nullptr);
    EXPECT_EQ(Entries().size(), 0u);
}

TEST_F(Workbook, ColumnsAndSorting)
{
    CDefect* defect = AddDefect(7, "Crash", 1);
    workbook.RebuildDefectTasks(nullptr);
    CTaskRecord* entry = Entries().at(0);
    CTaskRecord* dated = AddReminder("apples", 1);
    // These changes come after the sorted insert, so the tasks may be out of place until the first
    // call of order below.
    dated->SetDueDate(Day(5, 1));
    dated->SetPriorityId(1);
    CTaskRecord* byVersion = AddReminder("bananas", 2);
    byVersion->SetVersionNeeded("2.0");
    byVersion->SetStatus(kTaskStatusDone);
    byVersion->SetPriorityId(2);
    CTaskRecord* plain = AddReminder("cherries", 0);
    plain->SetPriorityId(2);

    // An entry shows the defect's number before its summary, while a reminder shows its summary as
    // it is.
    EXPECT_EQ(Text(*entry, CTaskRecord::kFieldSummary), "#7 - Crash");
    EXPECT_EQ(Text(*dated, CTaskRecord::kFieldDueBy), "05/01/2024");
    EXPECT_EQ(Text(*dated, CTaskRecord::kFieldPriority), "High");
    EXPECT_EQ(Text(*dated, CTaskRecord::kFieldType), "Reminder");
    // The due column shows the date when there is one and otherwise the version needed; with
    // neither it is empty.
    EXPECT_EQ(Text(*byVersion, CTaskRecord::kFieldDueBy), "2.0");
    EXPECT_EQ(Text(*byVersion, CTaskRecord::kFieldStatus), "Done");
    EXPECT_EQ(Text(*byVersion, CTaskRecord::kFieldAssignedTo), "Bob Baker");
    EXPECT_EQ(Text(*plain, CTaskRecord::kFieldDueBy), "");
    EXPECT_EQ(Text(*plain, CTaskRecord::kFieldAssignedTo), "");
    CTaskRecord unknownPriority(&doc);
    // No priority has the id 9, so the column shows the same text as for a value that was not set.
    unknownPriority.SetPriorityId(9);
    EXPECT_EQ(Text(unknownPriority, CTaskRecord::kFieldPriority), "<not set>");
    std::string text = "stale";
    EXPECT_FALSE(entry->GetFieldText(8, text, nullptr));
    // A refused column clears the text, so the preset value must be gone. Columns run from 1 to 7.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(entry->GetFieldText(0, text, nullptr));

    FieldDescriptor column;
    workbook.GetFieldInfo(5, column);
    EXPECT_EQ(column.name, "Due By");
    EXPECT_EQ(column.flags, 129);
    EXPECT_EQ(column.field, 5);
    workbook.GetFieldInfo(8, column);
    EXPECT_EQ(column.name, "");
    EXPECT_EQ(column.field, 0);
    EXPECT_EQ(workbook.GetFieldCount(), 7);

    // Sorts the workbook by one column and returns its tasks in the new order. The settings stay
    // in the workbook, so each check sets both the field and the direction.
    auto order = [&](uint16_t field, uint16_t direction) {
        workbook.SetPrimarySortField(field);
        workbook.SetSortDirection(direction);
        workbook.Sort();
        std::vector<CTaskRecord*> list;
        for (uint32_t i = 1; i <= workbook.GetCount(); ++i)
            list.push_back(static_cast<CTaskRecord*>(workbook.RecordAt(i)));
        return list;
    };
    using V = std::vector<CTaskRecord*>;
    // Without a due date before with one; those without by version needed.
    EXPECT_EQ(order(CTaskRecord::kFieldDueBy, kSortAscending), (V{entry, plain, byVersion, dated}));
    // By the text the column shows.
    AddReminder("#1 first", 1)->SetPriorityId(2);
    const V bySummary = order(CTaskRecord::kFieldSummary, kSortAscending);
    EXPECT_EQ(bySummary.at(0)->GetOwnSummary(), "#1 first");
    // Sorted as "#7 - Crash". By the defect's bare summary it would come after "apples" and
    // "bananas", not right behind "#1 first".
    EXPECT_EQ(bySummary.at(1), entry);
    EXPECT_EQ(bySummary.at(2), dated);
    EXPECT_EQ(order(CTaskRecord::kFieldSummary, kSortDescending).at(0), plain);
    // Priority by the values' order: High before Low (the defect's).
    const V byPriority = order(CTaskRecord::kFieldPriority, kSortAscending);
    // The dated reminder is the only one with priority 1.
    EXPECT_EQ(byPriority.front(), dated);
    // Status, then the kind breaks ties: the defect entry (kind 1) first.
    const V byStatus = order(CTaskRecord::kFieldStatus, kSortAscending);
    EXPECT_EQ(byStatus.front(), entry);
    // The only task that is done comes after the open ones.
    EXPECT_EQ(byStatus.back(), byVersion);
    (void)defect;
}

TEST_F(Workbook, DetailText)
{
    CTaskRecord* task = AddReminder("Call back", 1);
    // Set because the default is the current time, which would make the expected text change from
    // run to run.
    task->SetDateEntered(Day(3, 1));
    task->SetDescription("line one\rline two");
    task->SetVersionNeeded("3.1");
    CMemFile file;
    // The priority was not set here: a new task starts with id 1, shown as "High". The missing due
    // date leaves an empty place between the tabs, and the \r in the description becomes \r\n.
    task->WriteDetailText(file);
    EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()),
              "To Do: Call back\r\n"
              "Priority: High\tDate Entered: 03/01/2024\r\n"
              "Status: Open\tDate Needed: \tVersion Needed: 3.1\r\n"
              "Description: line one\r\nline two\r\n\r\n");

    // A defect entry writes its defect.
    CDefect* defect = AddDefect(3, "Crash", 1);
    workbook.AddDefect(defect, nullptr);
    CMemFile entryText;
    Entries().at(0)->WriteDetailText(entryText);
    CMemFile defectText;
    defect->WriteDetailText(defectText);
    EXPECT_EQ(entryText.Bytes(), defectText.Bytes());
    // Without this, two empty outputs would also count as equal.
    EXPECT_FALSE(entryText.Bytes().empty());
}

TEST_F(Workbook, OpenEditorBrowsesTheUsersEntries)
{
    AddDefect(1, "One", 1);
    AddDefect(2, "Two", 1);
    workbook.RebuildDefectTasks(nullptr);
    CTaskRecord* first = AddReminder("first", 1);
    CTaskRecord* second = AddReminder("second", 1);
    CTaskRecord* theirs = AddReminder("theirs", 2);
    // Taken once and used for the rest of the test, which holds because opening an editor does not
    // rebuild the entries.
    const std::vector<CTaskRecord*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);

    // One reminder: the task editor on all the user's reminders, at the chosen one.
    workbook.OpenEditor(kEditorModeView, Selection({second}));
    ASSERT_EQ(editors.calls.size(), 1u);
    EXPECT_EQ(editors.calls[0].kind, EditorKind::Task);
    EXPECT_EQ(editors.calls[0].mode, kEditorModeView);
    EXPECT_EQ(editors.calls[0].items, (std::vector<void*>{first, second}));
    EXPECT_EQ(editors.calls[0].index, 2u);

    // One defect entry: the defect editor on all the entries' defects.
    editors.calls.clear();
    workbook.OpenEditor(kEditorModeEdit, Selection({entries[1]}));
    ASSERT_EQ(editors.calls.size(), 1u);
    EXPECT_EQ(editors.calls[0].kind, EditorKind::Defect);
    // The defect editor gets the defects themselves, not the entries that stand for them.
    EXPECT_EQ(editors.calls[0].items, (std::vector<void*>{entries[0]->GetDefect(), entries[1]->GetDefect()}));
    EXPECT_EQ(editors.calls[0].index, 2u);

    // A mixed selection opens both editors on the chosen entries only.
    editors.calls.clear();
    // The tasks are split by kind, with the task editor opened first. The reminder of user 2 is
    // dropped although it was chosen, because the selection also holds one of the user's own.
    workbook.OpenEditor(kEditorModeView, Selection({entries[0], first, entries[1], theirs}));
    ASSERT_EQ(editors.calls.size(), 2u);
    EXPECT_EQ(editors.calls[0].kind, EditorKind::Task);
    EXPECT_EQ(editors.calls[0].items, (std::vector<void*>{first}));
    EXPECT_EQ(editors.calls[1].kind, EditorKind::Defect);
    EXPECT_EQ(editors.calls[1].items, (std::vector<void*>{entries[0]->GetDefect(), entries[1]->GetDefect()}));
    EXPECT_EQ(editors.calls[1].index, 1u);

    // Somebody else's reminder opens on itself, not on one of the user's.
    editors.calls.clear();
    workbook.OpenEditor(kEditorModeView, Selection({theirs}));
    ASSERT_EQ(editors.calls.size(), 1u);
    EXPECT_EQ(editors.calls[0].items, (std::vector<void*>{theirs}));

    // Nothing writes to the records: the workbook still holds everything.
    EXPECT_EQ(workbook.GetCount(), 5u);
    EXPECT_EQ(defects.GetCount(), 2u);
}

}  // namespace
