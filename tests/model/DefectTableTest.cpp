/*
 * Checks how a defect table sorts, selects, loads and deletes, first in memory and then on a real
 * project file. The in-memory fixture gives one fake document tables of defects, users, groups,
 * priorities and filters, so that a sort by person or a selection by group can look up what an id
 * refers to. Its tests add records through small helpers and compare the ids that come back. The
 * second fixture opens an engine on a new file in a temporary directory; its tests store images or
 * attachments first and then check both the table and the file.
 */
#include "model/DefectTable.h"

#include "foundation/ItemArray.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/TestRecords.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ProjectFile.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passes the defects whose summary starts with "A".
class CSummaryFilter : public CFilterBase {
public:
    using CFilterBase::CFilterBase;
    uint32_t Matches(const CDefect& defect, uint32_t) const override
    {
        // The empty check comes first, so character 0 is read only where there is one. "Apple"
        // gives 1; "Beta" and an empty summary give 0.
        return !defect.GetSummary().empty() && defect.GetSummary()[0] == 'A' ? 1 : 0;
    }
};

// Accepts every record, so a defect missing from a selection was dropped by the user's group
// limits and not by this callback.
bool All(CDBRecord*, uintptr_t, uintptr_t) { return true; }

class DefectTableTest : public ::testing::Test {
protected:
    DefectTableTest() : table(&doc), people(&doc), groups(&doc), priorities(kKindPriority, &doc), filters(kKindFilter, &doc)
    {
        doc.AddTable(kKindDefect, &table);
        doc.AddTable(kKindUser, &people);
        doc.AddTable(kKindUserGroup, &groups);
        doc.AddTable(kKindPriority, &priorities);
        doc.AddTable(kKindFilter, &filters);
    }

    // Id, number and summary are set before InsertSorted, so the record has its sort keys when it
    // is placed. The table then holds the defect. Tests that change fields through the returned
    // pointer read the order through Ids, which sorts again.
    CDefect* Add(uint32_t id, uint32_t number, const char* summary = "")
    {
        auto* defect = static_cast<CDefect*>(table.NewRecord());
        defect->SetId(id);
        defect->SetNumber(number);
        defect->SetSummary(summary);
        table.InsertSorted(defect);
        return defect;
    }
    CUser* Person(uint32_t id, const char* first, const char* last) { return AddTestUser(people, id, first, last); }
    void Priority(uint32_t id, uint32_t order) { AddTestValue(priorities, id, "", order); }
    // Sorts by the field and direction set at the time, then reads the ids from top to bottom.
    // Positions are 1-based, hence the loop up to and including the count.
    std::vector<uint32_t> Ids()
    {
        table.Sort();
        std::vector<uint32_t> ids;
        for (uint32_t i = 1; i <= table.GetCount(); ++i)
            ids.push_back(table.RecordAt(i)->GetId());
        return ids;
    }
    // The copy has to follow the add: it takes the reporter from entry 1, which does not exist
    // before.
    static void Found(CDefect* defect, uint32_t person)
    {
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(person);
        defect->AddReportedBy(std::move(entry));
        defect->CopyFromFirstReport();
    }

    // Members are built in this order and destroyed in reverse. doc precedes the tables that take
    // its address, and uiGuard comes last so that it is gone before the ui it points to.
    CRecordingUserInterface ui;
    CFakeDoc doc;
    CDefectTable table;
    CUserTable people;
    CUserGroupTable groups;
    CFieldValueTable priorities;
    CDBRecordList filters;
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

TEST_F(DefectTableTest, SortsByNumberThenTypeThenId)
{
    Add(3, 5)->SetTypeId(0);
    Add(1, 5)->SetTypeId(0);
    Add(2, 1);
    // Defect 2 leads with number 1. Defects 1 and 3 tie on number 5 and type 0, so the id puts 1
    // first although 3 was added earlier.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 1, 3}));

    table.SetSecondarySortField(kNoSortField);
    CDBRecord* a = table.FindById(1);
    CDBRecord* b = table.FindById(3);
    EXPECT_EQ(table.CompareItems(a, b), 0);  // equal numbers, no secondary field
    // Both summaries are empty, so this field ties too, but here the tie falls through to the ids:
    // 1 is below 3, giving -1.
    table.SetPrimarySortField(kDefectSummary);
    EXPECT_EQ(table.CompareItems(a, b), -1);  // the ids decide
}

TEST_F(DefectTableTest, SortsByFieldsOfEveryKind)
{
    Priority(10, 1);
    Priority(11, 5);
    // The names run against the ids: person 2 sorts before person 1. Sorting by raw person id
    // would therefore give a different order from the one expected below.
    Person(1, "Zed", "Zulu");
    Person(2, "Amy", "Alpha");
    CDefect* d1 = Add(1, 1, "b");
    CDefect* d2 = Add(2, 2, "a");
    CDefect* d3 = Add(3, 3, "C");
    d1->SetPriorityId(10);
    d2->SetPriorityId(11);  // d3 has none
    // Both fix dates lie above 0x7FFFFFFF, so they need the full unsigned 32-bit range. d2 has the
    // earlier date and the shorter time, 1.0 against 2.0.
    d1->AddEvent(std::make_unique<CFixEvent>(1, 0xA0000000u, nullptr, 2.0, 0, 0, 0, ""));
    d2->AddEvent(std::make_unique<CFixEvent>(2, 0x90000000u, nullptr, 1.0, 0, 0, 0, ""));
    // d3 is closed by Amy before d2 is closed by Zed, and d1 stays open. Closed date therefore
    // gives 3, 2, 1, while closed-by gives 1, 3, 2, with nobody before Alpha and Zulu.
    d3->AddEvent(std::make_unique<CCloseEvent>(2, 0x80000100u, nullptr, 0));
    d2->AddEvent(std::make_unique<CCloseEvent>(1, 0x80000200u, nullptr, 0));
    // Without a secondary field each row below shows the effect of its primary field.
    table.SetSecondarySortField(kNoSortField);

    struct Case {
        uint16_t field;
        uint16_t direction;
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {kDefectSummary, kSortAscending, {2, 1, 3}},      // case-insensitive
        {kDefectPriority, kSortDescending, {2, 1, 3}},    // highest order first, none last
        {kDefectPriority, kSortAscending, {3, 1, 2}},
        {kDefectDateFixed, kSortAscending, {2, 1, 3}},    // never fixed after the fixed ones
        {kDefectFixedBy, kSortAscending, {3, 2, 1}},      // by name; nobody first
        {kDefectTimeToFix, kSortAscending, {3, 2, 1}},
        {kDefectDateClosed, kSortAscending, {3, 2, 1}},
        {kDefectClosedBy, kSortAscending, {1, 3, 2}},
        {kDefectNumber, kSortDescending, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        table.SetPrimarySortField(c.field);
        table.SetSortDirection(c.direction);
        EXPECT_EQ(Ids(), c.order) << c.field;
    }
}

TEST_F(DefectTableTest, ColumnsByPositionAndId)
{
    std::string name;
    EXPECT_TRUE(table.GetFieldName(kDefectLastComments, name));
    EXPECT_EQ(name, "Last Comments");
    // One past the id of the last list column has no name. The string still holds "Last Comments"
    // from the call before, so the check shows that a failed lookup empties it.
    const uint16_t afterTheColumns = uint16_t(GetDefectFieldInfo(kDefectColumnCount)->field + 1);
    EXPECT_FALSE(table.GetFieldName(afterTheColumns, name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(table.GetFieldCount(), kDefectFieldCount);
    FieldDescriptor info;
    // The long texts follow the list columns.
    table.GetFieldInfo(kDefectColumnCount + 1, info);
    EXPECT_EQ(info.name, "Description");
    EXPECT_EQ(info.field, kDefectDescription);
    EXPECT_EQ(info.flags, 0x81);
    // One position past the end. info still describes the description field, so this also shows
    // that the lookup resets the name and the field id.
    table.GetFieldInfo(kDefectFieldCount + 1, info);
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.field, 0);
}

TEST_F(DefectTableTest, SelectAppliesTheUsersGroupLimits)
{
    Person(1, "Ann", "Able")->SetUserGroupId(1);
    Person(2, "Bo", "Berg")->SetUserGroupId(2);
    // Cy is given no group, so no limit applies to his selection.
    Person(3, "Cy", "Cole");
    auto* own = new CUserGroup(&doc);
    own->SetId(1);
    own->SetOwnDefectsOnly(1);
    groups.InsertSorted(own);
    auto* filtered = new CUserGroup(&doc);
    filtered->SetId(2);
    filtered->SetFilterId(40);
    groups.InsertSorted(filtered);
    // The group refers to its filter by id, so 40 here has to match SetFilterId above.
    auto* filter = new CSummaryFilter(&doc);
    filter->SetId(40);
    filters.InsertSorted(filter);

    Found(Add(1, 1, "Alpha"), 1);
    Found(Add(2, 2, "Beta"), 2);
    Found(Add(3, 3, "Apple"), 2);
    Add(4, 4, "Nobody's");
    auto ids = [&](uint32_t user) {
        // The caller frees the array that Select returns. The defects in it stay with the table,
        // since the next call selects the same ones again.
        std::unique_ptr<CItemArray> selected(table.Select(All, 0, user));
        std::vector<uint32_t> out;
        for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
            void* item = nullptr;
            selected->GetAt(i, &item);
            out.push_back(static_cast<CDefect*>(item)->GetId());
        }
        return out;
    };
    EXPECT_EQ(ids(1), std::vector<uint32_t>{1});        // own defects only
    // Bo's group filters by summary and not by reporter: "Alpha" passes although Ann reported it,
    // and his own "Beta" is dropped.
    EXPECT_EQ(ids(2), (std::vector<uint32_t>{1, 3}));   // the group's filter
    EXPECT_EQ(ids(3), (std::vector<uint32_t>{1, 2, 3, 4}));
    // User 0 stands for no user, so nothing is limited and even the unreported defect 4 is
    // selected.
    EXPECT_EQ(ids(0), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(table.Select(nullptr, 0, 0), nullptr);
}

TEST_F(DefectTableTest, EarliestAndLatestFound)
{
    CDefect* first = Add(1, 1);
    CDefect* second = Add(2, 2);
    Add(3, 3);  // no date at all
    first->SetDateFound(10);
    // This event makes first the latest as well as the earliest: its found date 10 is below 20,
    // but its comment date 30 is above it. The third defect has no date and must win neither
    // search.
    first->AddEvent(std::make_unique<CCommentEvent>(0, 30, nullptr));
    second->SetDateFound(20);
    EXPECT_EQ(table.FindEarliestFound(), first);
    EXPECT_EQ(table.FindLatestFound(), first);
}

// ---- with a project file ---------------------------------------------------------

class DefectTableFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.File("project.ovr");
        ASSERT_TRUE(CreateProjectFile(path, {kKindDefect, kKindAttachment}));
        ASSERT_EQ(engine.Open(path), 0u);
        // Tests append bare file names to this path, so it needs the trailing slash, and the
        // directory has to exist before they write into it.
        doc.attachmentFolder = dir.Path() + "/files/";
        std::filesystem::create_directory(dir.Path() + "/files");
    }
    void TearDown() override
    {
        // The file is closed here, before the members go; dir is declared first and so is
        // destroyed last.
        engine.Close();
    }
    // Writes straight through the engine and past the table, which lets a test store an image that
    // no defect would save.
    uint32_t Store(const std::vector<uint8_t>& image)
    {
        uint32_t id = 0;
        EXPECT_EQ(engine.AddRecord(kKindDefect, image, id), 0u);
        return id;
    }
    std::vector<uint8_t> Image(const char* summary)
    {
        CDefect defect(&doc);
        defect.SetSummary(summary);
        std::vector<uint8_t> image;
        defect.SaveToBuffer(image);
        return image;
    }
    // Counts the records in the file and not those loaded in a table. n starts at 0, so that is
    // the result if the engine sets nothing.
    uint32_t Count()
    {
        uint32_t n = 0;
        (void)engine.GetRecordCount(kKindDefect, n);
        return n;
    }

    CTempDir dir;
    CManualClock clock;
    CRecordingUserInterface ui;
    std::string path;
    CDBEngine engine;
    CFakeDoc doc;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

TEST_F(DefectTableFile, DamagedImagesAreNeverLoadedAndNoneAfterThemIsSkipped)
{
    std::vector<uint8_t> bad = Image("bad");
    // The schema is stored high byte first: 267 is 01 0B, so changing the second byte to 0C makes
    // it 268, one above the newest that can be read.
    bad[1] = 0x0C;  // schema 268
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        // Each answer starts from a fresh file, because the Yes run deletes records. The engine
        // has to let go of the old file before it is removed.
        engine.Close();
        std::filesystem::remove(path);
        ASSERT_TRUE(CreateProjectFile(path, {kKindDefect}));
        ASSERT_EQ(engine.Open(path), 0u);
        Store(Image("one"));
        const uint32_t badId = Store(bad);
        Store(Image("two"));
        // One bad record sits between good ones and one at the end, so deleting during the load
        // must neither skip "two" nor run past the last record.
        Store(bad);  // the last one too
        ui.Clear();
        // One answer for each of the two bad records.
        ui.Answer(answer);
        ui.Answer(answer);
        CDefectTable table(&doc);
        table.SetEngine(&engine);
        table.SetSortDirection(kSortAscending);
        table.SetPrimarySortField(kDefectSummary);
        ASSERT_NO_THROW(table.LoadAll(true));
        ASSERT_EQ(table.GetCount(), 2u);
        EXPECT_EQ(static_cast<CDefect*>(table.RecordAt(1))->GetSummary(), "one");
        EXPECT_EQ(static_cast<CDefect*>(table.RecordAt(2))->GetSummary(), "two");
        ASSERT_EQ(ui.shown.size(), 2u);
        EXPECT_EQ(ui.shown[0].text, "Exception 1 occured while reading defect #" + std::to_string(badId) +
                                        ". Delete the defect from the database?");
        // Four records were stored. Yes deletes the two bad ones and leaves 2; No leaves all 4 in
        // the file, though just the two good ones are loaded.
        EXPECT_EQ(Count(), answer == IDYES ? 2u : 4u);
    }
}

TEST_F(DefectTableFile, DeletingADefectDeletesItsAttachmentDataAfterTheRecord)
{
    CDefectTable table(&doc);
    table.SetEngine(&engine);
    doc.AddTable(kKindDefect, &table);

    // Builds a defect whose single report has two attachments: number 1 is a record in the project
    // file, number 2 a file in the folder. The attachment record is added first because its new
    // id, handed back through record, is what the attachment refers to.
    auto makeDefect = [&](const char* fileName, uint32_t& record) {
        auto* defect = static_cast<CDefect*>(table.NewRecord());
        auto entry = std::make_unique<CReportedBy>();
        auto inProject = std::make_unique<CAttachment>();
        EXPECT_EQ(engine.AddRecord(kKindAttachment, std::vector<uint8_t>{1, 2, 3}, record), 0u);
        inProject->SetStoredInProjectFile(record);
        auto inFolder = std::make_unique<CAttachment>();
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(doc.attachmentFolder + fileName) << "data";
        inFolder->SetStoredInFolder(fileName);
        entry->AddAttachment(std::move(inProject));
        entry->AddAttachment(std::move(inFolder));
        defect->AddReportedBy(std::move(entry));
        EXPECT_EQ(table.AddRecord(defect), dbOK);
        return defect;
    };
    std::vector<uint8_t> data;
    uint32_t record = 0;

    // Marked deleted: the data stays.
    CDefect* kept = makeDefect("00000001.dat", record);
    EXPECT_EQ(table.DeleteRecord(kept, true), dbOK);
    EXPECT_EQ(engine.ReadRecord(kKindAttachment, record, data), 0u);
    EXPECT_TRUE(std::filesystem::exists(doc.attachmentFolder + "00000001.dat"));

    // A defect that cannot be deleted keeps its data.
    CDefect* stuck = makeDefect("00000002.dat", record);
    // Removing the record behind the table's back makes the table's own delete fail. Attachment
    // data must go only after the record is gone, so both pieces are still there below.
    ASSERT_EQ(engine.DeleteRecord(kKindDefect, stuck->GetId()), 0u);
    EXPECT_NE(table.DeleteRecord(stuck, false), dbOK);
    EXPECT_EQ(engine.ReadRecord(kKindAttachment, record, data), 0u);
    EXPECT_TRUE(std::filesystem::exists(doc.attachmentFolder + "00000002.dat"));

    CDefect* gone = makeDefect("00000003.dat", record);
    const uint32_t id = gone->GetId();
    EXPECT_EQ(table.DeleteRecord(gone, false), dbOK);
    EXPECT_NE(engine.ReadRecord(kKindDefect, id, data), 0u);
    EXPECT_NE(engine.ReadRecord(kKindAttachment, record, data), 0u);
    EXPECT_FALSE(std::filesystem::exists(doc.attachmentFolder + "00000003.dat"));
    // The object outlives its record, and its attachments must no longer refer to the deleted
    // data.
    EXPECT_FALSE(gone->GetReportedBy(1)->GetAttachment(1)->IsStored());
    EXPECT_FALSE(gone->GetReportedBy(1)->GetAttachment(2)->IsStored());
    delete gone;  // the caller's once out of the table
    // doc belongs to the fixture and outlives the local table, so its pointer to that table is
    // dropped before the table goes.
    doc.tables.clear();
}

}  // namespace
