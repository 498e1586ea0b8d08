// Report definitions: their stored images, which records they cover for a
// user on a real project, and their settings summaries.
#include "tests/app/OpenTestSupport.h"
#include "tests/reports/ReportProject.h"

#include "app/DocCommands.h"
#include "app/Security.h"
#include "exchange/DelimitedExport.h"
#include "exchange/FieldList.h"
#include "filters/Filter.h"
#include <fstream>
#include <sstream>
#include "foundation/ByteOrder.h"
#include "foundation/LongText.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "reports/DetailReport.h"
#include "reports/ListReportDefinition.h"
#include "reports/ReportBands.h"
#include "reports/ReportService.h"
#include "reports/ReportTable.h"
#include <functional>
#include "reports/DistributionReport.h"
#include "reports/TrendReport.h"
#include "tests/support/ServiceGuard.h"

namespace {

// ---- Image fixtures ----

struct Bytes {
    // Appenders return the builder itself, so an image is written as one chain and `.b` takes the
    // finished bytes at its end.
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // High byte first, the order LoadBig16 reads back: 0x0102 goes out as 01 02.
    Bytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    // Two big-endian halves, high half first, so 12 becomes 00 00 00 0C.
    Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    // One length byte, then the characters without a terminator. The size is narrowed to a byte,
    // so a fixture text must stay within 255 bytes for the prefix to be true.
    Bytes& text(const std::string& s)
    {
        u8(uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // An ID list is the word 4, the count, then the IDs, all 32 bits wide. The default count
    // stands for "the real size"; any other value is written as given, so that a case can claim
    // more entries than follow. With ({1}, 0x40000000) the image holds 4, 0x40000000 and a single
    // ID.
    Bytes& ids(std::vector<uint32_t> v, uint32_t count = 0xFFFFFFFF)
    {
        u32(4).u32(count == 0xFFFFFFFF ? uint32_t(v.size()) : count);
        for (uint32_t id : v)
            u32(id);
        return *this;
    }
};

// The common part: type, schema, (deleted flag), name, title, owner, sharing.
Bytes Common(uint16_t type, uint16_t schema)
{
    Bytes b;
    b.u16(type).u16(schema);
    // The flag byte belongs to schema 0x0102 alone. Images of the other schemas go straight from
    // the schema word to the name, and an extra byte here would shift everything after it.
    if (schema == 0x0102)
        b.u8(0);
    // EachStoredFormReadsWritesOrIsRefused checks for exactly these values, so changing one here
    // means changing its expectation there.
    b.text("Open bugs").text("All open bugs").u32(7).u16(3);
    return b;
}

// One stored image and what must come of it. The text in `what` goes into the scoped trace, so a
// failure inside the shared loop names its case.
struct ImageCase {
    const char* what;
    std::vector<uint8_t> image;
    // 0: reads and writes back the same bytes; 1: refused with status 1;
    // 2: no record at all; 3: reads (older form), written as the current one.
    int outcome;
};

std::vector<ImageCase> ImageCases()
{
    // After the common part, schema 0x102 images carry a version word and then the kind's
    // settings; schemas 0x100 and 0x101 have no version word. A detail report stores its page
    // flag, the report-on word, and then either a filter ID (report-on 0) or an ID list, which
    // version 0x101 follows with the all-items byte. Refused images have an unknown schema or
    // version, a value out of range, or fewer bytes than they announce: "cut inside the name"
    // promises 20 characters and holds 4 more bytes.
    return {
        {"detail on defects", Common(1, 0x102).u16(0x101).u8(1).u16(0).u32(12).b, 0},
        {"detail on chosen users", Common(1, 0x102).u16(0x101).u8(0).u16(1).ids({5, 3}).u8(0).b, 0},
        {"detail on all groups", Common(1, 0x102).u16(0x101).u8(1).u16(2).ids({}).u8(1).b, 0},
        {"list", Common(3, 0x102).u16(0x100).u16(4).u32(0).u8(1).ids({1, 9, 5}).b, 0},
        {"detail, schema 0x100", Common(1, 0x100).u8(0).u16(1).ids({5, 3}).b, 3},
        {"detail, schema 0x101", Common(1, 0x101).u8(1).u16(3).ids({2}).b, 3},
        {"detail, version 0x100", Common(1, 0x102).u16(0x100).u8(1).u16(4).ids({8}).b, 3},
        {"list, schema 0x100", Common(3, 0x100).u16(0).u32(3).u8(0).ids({2}).b, 3},
        {"list, version 0x101", Common(3, 0x102).u16(0x101).u16(0).u32(0).u8(0).ids({}).b, 1},
        {"detail, version 0x102", Common(1, 0x102).u16(0x102).u8(1).u16(0).u32(0).b, 1},
        {"schema 0x103", Common(1, 0x103).u16(0x101).u8(1).u16(0).u32(0).b, 1},
        {"schema 0x0FF", Common(3, 0x0FF).u16(0x100).u16(0).u32(0).u8(0).ids({}).b, 1},
        {"oversized chosen count", Common(1, 0x102).u16(0x101).u8(1).u16(1).ids({1}, 0x40000000).u8(0).b, 1},
        {"oversized field count", Common(3, 0x102).u16(0x100).u16(0).u32(0).u8(0).ids({1, 2}, 3).b, 1},
        {"cut inside the name", Bytes{}.u16(1).u16(0x102).u8(0).u8(20).text("abc").b, 1},
        {"type 7", Common(7, 0x102).u16(0x101).u8(1).u16(0).u32(0).b, 2},
        {"distribution", Common(2, 0x102).u16(0x101).u32(1).u32(0xFFFFFFFF).u8(1).u16(3).u16(2).u16(5).u16(4).b, 0},
        {"trend", Common(4, 0x102).u16(0x100).u32(1).u32(2).u16(3).u16(2).u16(4).u8(0).ids({6}).u16(2).b, 0},
        {"distribution, schema 0x100", Common(2, 0x100).u32(1).u32(2).u16(4).u16(5).u8(0).ids({}).ids({}).b, 3},
        {"distribution, version 0x100", Common(2, 0x102).u16(0x100).u32(1).u32(2).u8(1).u16(2).u16(1).u16(3).u16(1).b, 3},
        {"trend, schema 0x100", Common(4, 0x100).u32(1).u32(2).u16(2).u16(3).u16(5).u8(1).ids({}).ids({9}).b, 3},
        {"distribution, version 0x102", Common(2, 0x102).u16(0x102).u32(1).u32(2).u8(1).u16(1).u16(1).u16(1).u16(1).b,
         1},
        {"trend, version 0x101", Common(4, 0x102).u16(0x101).u32(1).u32(2).u16(1).u16(1).u16(1).u8(1).ids({}).u16(1).b,
         1},
        {"trend cut short", Common(4, 0x102).u16(0x100).u32(1).b, 1},
        // Printing looks the kind's table up by report-on: a word above 4 is damage.
        {"detail on kind 0x0101 (30 bytes)",
         Bytes{}.u16(1).u16(0x102).u8(0).text("abc").text("").u32(0).u16(1).u16(0x101).u8(1).u16(0x101).ids({}).u8(1).b,
         1},
        {"detail on kind 5", Common(1, 0x102).u16(0x101).u8(1).u16(5).ids({}).u8(1).b, 1},
        {"list on kind 5", Common(3, 0x102).u16(0x100).u16(5).u32(0).u8(0).ids({}).b, 1},
        {"sharing 0", Bytes{}.u16(3).u16(0x102).u8(0).text("a").text("b").u32(7).u16(0).u16(0x100).u16(0).u32(0).u8(0)
                          .ids({}).b, 1},
        {"sharing 4", Bytes{}.u16(1).u16(0x102).u8(0).text("a").text("b").u32(7).u16(4).u16(0x101).u8(1).u16(0).u32(0)
                          .b, 1},
    };
}

class ReportImages : public ::testing::Test {
protected:
    CRecordingUserInterface ui;
    // Declared after `ui`, so it is destroyed first and the recorder outlives its guard.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

// Runs each image through the kind's builder, the table or both, according to its outcome.
// Whatever can be read is also saved and cloned, and the comparison is made on the saved bytes, so
// a stored setting that gets lost shows up without a getter for it.
TEST_F(ReportImages, EachStoredFormReadsWritesOrIsRefused)
{
    CReportTable table(nullptr);
    for (const ImageCase& c : ImageCases()) {
        SCOPED_TRACE(c.what);
        // The type is the first word of an image, and it picks the builders before anything else
        // is read.
        const uint16_t type = LoadBig16(c.image.data());
        const ReportKindBuilders builders = GetReportKindBuilders(type);
        // An unknown type ends here, ahead of the assertion below that an image builder exists.
        if (c.outcome == 2) {
            EXPECT_EQ(table.CreateRecordFromData(c.image.data(), uint32_t(c.image.size())), nullptr);
            continue;
        }
        ASSERT_NE(builders.fromImage, nullptr);
        if (c.outcome == 1) {
            try {
                // A builder that wrongly succeeds hands over a report, which is deleted at once.
                // ADD_FAILURE then records the fault without leaving the loop, so the remaining
                // cases still run.
                delete builders.fromImage(c.image.data(), uint32_t(c.image.size()), nullptr);
                ADD_FAILURE() << "read";
            } catch (uint32_t status) {
                EXPECT_EQ(status, kStatusVersion);
            }
            // Loading leaves it out with a word to the user.
            ui.Clear();
            EXPECT_EQ(table.CreateRecordFromData(c.image.data(), uint32_t(c.image.size())), nullptr);
            // The same bytes that make the builder throw give a null record and one message when
            // they come through the table. The recorder was cleared just before, so the count
            // belongs to this call alone.
            EXPECT_EQ(ui.Texts().size(), 1u);
            continue;
        }
        // The record owns the report for the rest of the pass; `report` below is only a view of it
        // and must not be deleted.
        std::unique_ptr<CDBRecord> record(table.CreateRecordFromData(c.image.data(), uint32_t(c.image.size())));
        ASSERT_NE(record, nullptr);
        auto* report = dynamic_cast<CReport*>(record.get());
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->GetType(), type);
        // These are the values Common writes. A new case with outcome 0 or 3 has to start from
        // Common, or these checks fail whatever its own settings are.
        EXPECT_EQ(report->GetName(), "Open bugs");
        EXPECT_EQ(report->GetTitle(), "All open bugs");
        EXPECT_EQ(report->GetOwnerId(), 7u);
        EXPECT_EQ(report->GetSharing(), 3u);
        std::vector<uint8_t> written;
        ASSERT_TRUE(report->SaveToBuffer(written));
        // Current forms must come back byte for byte. Older ones cannot, since saving adds what
        // their form lacks, so they are held to a stable second save instead.
        if (c.outcome == 0) {
            EXPECT_EQ(written, c.image);
        } else {
            // Written as the current schema; it reads back to the same image.
            std::unique_ptr<CReport> again(builders.fromImage(written.data(), uint32_t(written.size()), nullptr));
            std::vector<uint8_t> twice;
            ASSERT_TRUE(again->SaveToBuffer(twice));
            EXPECT_EQ(twice, written);
            // Offset 2 skips the type word; the schema is the second word of the image.
            EXPECT_EQ(LoadBig16(written.data() + 2), kReportSchema);
        }
        // Cloning is judged by the image too: a clone that dropped a stored setting would save
        // different bytes.
        std::unique_ptr<CReport> clone(report->Clone());
        ASSERT_NE(clone, nullptr);
        std::vector<uint8_t> cloned;
        ASSERT_TRUE(clone->SaveToBuffer(cloned));
        EXPECT_EQ(cloned, written);
    }
}

// Covers both ways to be old: schema 0x100, which has no version word, and schema 0x102 with
// version 0x100. Both images end after the ID list, with no all-items byte to read, so the setting
// has to be off by itself.
TEST_F(ReportImages, OlderDetailFormsHaveAllItemsOff)
{
    for (const auto& image : {Common(1, 0x100).u8(0).u16(1).ids({5, 3}).b,
                              Common(1, 0x102).u16(0x100).u8(0).u16(1).ids({5, 3}).b}) {
        CDetailReport report(image.data(), uint32_t(image.size()), nullptr);
        EXPECT_FALSE(report.GetSeparatePages());
        EXPECT_EQ(report.GetReportOn(), kReportOnUsers);
        EXPECT_EQ(report.GetChosenIds(), (std::vector<uint32_t>{5, 3}));
        EXPECT_FALSE(report.GetAllItems());
        EXPECT_EQ(report.GetFilterId(), 0u);
    }
    // `auto` copies the vector out of the temporary builder. A reference would dangle, because the
    // chained calls return a reference into a temporary that dies with the statement.
    const auto onDefects = Common(1, 0x100).u8(1).u16(0).u32(12).b;
    CDetailReport report(onDefects.data(), uint32_t(onDefects.size()), nullptr);
    // With report-on 0 the word after it is a filter ID, here 12, and not the start of an ID list,
    // so the chosen IDs stay empty.
    EXPECT_EQ(report.GetFilterId(), 12u);
    EXPECT_TRUE(report.GetChosenIds().empty());
}

// The table must look the builders up when an image arrives, not once beforehand, so that a
// replacement set at run time takes effect.
TEST_F(ReportImages, AKindInstalledLaterBuildsItsImages)
{
    // Reads just the common part, which is all the image below contains. The distinct type lets
    // the cast at the end prove which builder ran.
    struct CTrendDouble : CReport {
        CTrendDouble(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CReport(owner, kReportTrend)
        {
            CMemReader file(data, size);
            Read(file);
        }
    };
    // The builders are shared state beyond this test, so the ones in place are kept and put back
    // afterwards.
    const ReportKindBuilders kept = GetReportKindBuilders(kReportTrend);
    SetReportKindBuilders(kReportTrend, {nullptr, [](const uint8_t* d, uint32_t n, CDBDocBase* o) -> CReport* {
                                             return new CTrendDouble(d, n, o);
                                         }});
    const auto image = Common(4, 0x102).b;
    CReportTable table(nullptr);
    std::unique_ptr<CDBRecord> record(table.CreateRecordFromData(image.data(), uint32_t(image.size())));
    // An empty entry takes the kind away altogether, and making a new report of it then gives
    // null.
    SetReportKindBuilders(kReportTrend, {});
    EXPECT_EQ(NewReportOfType(kReportTrend, nullptr), nullptr);
    // Restored before the ASSERT below, which returns from the test when it fails and would
    // otherwise leave the kind without builders for later tests.
    SetReportKindBuilders(kReportTrend, kept);
    ASSERT_NE(dynamic_cast<CTrendDouble*>(record.get()), nullptr);
    EXPECT_EQ(static_cast<CReport*>(record.get())->GetName(), "Open bugs");
}

// ---- On a real project ----

TEST_F(ReportRuns, TheProjectsReportTableIsTheReportsOne)
{
    // The cast gives null for any other table class, so this pins down the concrete type the
    // project works with.
    EXPECT_NE(dynamic_cast<CReportTable*>(doc->GetReportTable()), nullptr);
}

// The user's group sees only the user's own defects that the filter passes.
static void LimitToOwnDefects(CDBDoc& doc, CUser& user, const CFilter& filter)
{
    // The record is used on after AddRecord and not deleted here; the table keeps it.
    auto* group = static_cast<CUserGroup*>(doc.GetUserGroupTable()->NewRecord());
    group->SetName("Limited");
    group->SetOwnDefectsOnly(1);
    group->SetFilterId(filter.GetId());
    // A failing ASSERT returns from this helper alone. The calling test would go on with a user
    // who has no limits, so its later mismatches then follow from this one.
    ASSERT_EQ(doc.GetUserGroupTable()->AddRecord(group), dbOK);
    // Set on the record in memory without an UpdateRecord; CollectRecords sees it from there.
    user.SetUserGroupId(group->GetId());
}

// Each defect that must be left out fails exactly one condition: the report filter, the finder,
// the group filter or the deleted mark. If one check were lost, precisely its defect would appear
// in the list.
TEST_F(ReportRuns, DefectsPassEveryConditionOrAreLeftOut)
{
    CUser* other = AddPerson("Other", "Tester");
    // The group sees only its own defects and only those the group filter
    // passes ("bug" in the summary); the report's filter wants "crash".
    CFilter* groupFilter = AddSummaryFilter("Bugs", "bug");
    CFilter* reportFilter = AddSummaryFilter("Crashes", "crash");
    LimitToOwnDefects(*doc, *me, *groupFilter);

    AddDefect("crash bug one", me);
    AddDefect("slow bug", me);              // fails the report filter
    AddDefect("crash bug theirs", other);   // found by another user
    AddDefect("crash only", me);            // fails the group filter
    CDefect* gone = AddDefect("crash bug deleted", me);
    gone->SetDeleted(true);
    AddDefect("crash bug two", me);

    CDetailReport detail(doc.get());
    detail.SetFilterId(reportFilter->GetId());
    EXPECT_EQ(Summaries(detail.CollectRecords(me->GetId())),
              (std::vector<std::string>{"crash bug one", "crash bug two"}));
    // Without a user there are no user limits.
    EXPECT_EQ(Summaries(detail.CollectRecords(0)).size(), 4u);

    CListReport list(doc.get());
    list.SetFilterId(reportFilter->GetId());
    list.SetFieldIds({2});
    EXPECT_EQ(Summaries(list.CollectRecords(me->GetId())),
              (std::vector<std::string>{"crash bug one", "crash bug two"}));
}

TEST_F(ReportRuns, ARunLongerThanTheLookAheadKeepsEveryConditionAndTheOrder)
{
    // The defects are matched in runs: every condition fails somewhere in
    // a run longer than the selection reads ahead.
    CUser* other = AddPerson("Other", "Tester");
    CFilter* groupFilter = AddSummaryFilter("Bugs", "bug");
    CFilter* reportFilter = AddSummaryFilter("Crashes", "crash");
    LimitToOwnDefects(*doc, *me, *groupFilter);

    // Filled in the order the defects are added. Comparing whole vectors therefore checks the
    // order of the result as well as its members.
    std::vector<std::string> expected, unlimited;
    // The divisors 2, 3, 5 and 7 share no factor, so the conditions fail in changing combinations.
    // Number 1 is "crash bug 1", mine and not deleted, and passes everything. Number 3 is "crash
    // 3" and fails the group filter; 19 was found by the other user; both count only without a
    // user. Number 13 is deleted and counts nowhere.
    for (int i = 0; i < 100; ++i) {
        const std::string summary = std::string(i % 2 ? "crash" : "slow") + (i % 3 ? " bug " : " ") + std::to_string(i);
        CDefect* defect = AddDefect(summary, i % 5 == 4 ? other : me);
        defect->SetDeleted(i % 7 == 6);
        if (i % 7 != 6 && i % 2)
            unlimited.push_back(summary);
        // The same conditions the report applies, written out on the index. A change to the
        // summaries or to the finder above must be repeated here.
        if (i % 7 != 6 && i % 2 && i % 3 && i % 5 != 4)
            expected.push_back(summary);
    }
    CDetailReport detail(doc.get());
    detail.SetFilterId(reportFilter->GetId());
    EXPECT_EQ(Summaries(detail.CollectRecords(me->GetId())), expected);
    EXPECT_EQ(Summaries(detail.CollectRecords(0)), unlimited);
}

// Customers and users are both CUser records, told apart by the last argument of AddPerson. A
// report on one kind must not pick up the other, and deleted people appear in neither.
TEST_F(ReportRuns, UsersAndCustomersAreTheirOwnKinds)
{
    CUser* ann = AddPerson("Ann", "User");
    CUser* cid = AddPerson("Cid", "Customer", true);
    CUser* bob = AddPerson("Bob", "User");
    CUser* dee = AddPerson("Dee", "Customer", true);
    bob->SetDeleted(true);

    CDetailReport detail(doc.get());
    detail.SetReportOn(kReportOnUsers);
    detail.SetAllItems(true);
    std::vector<CDBRecord*> users = detail.CollectRecords(0);
    // Counted by pointer instead of comparing the whole list, so the check does not depend on
    // which other users the project holds.
    EXPECT_EQ(std::count(users.begin(), users.end(), ann), 1);
    EXPECT_EQ(std::count(users.begin(), users.end(), cid), 0);
    EXPECT_EQ(std::count(users.begin(), users.end(), bob), 0);

    CListReport list(doc.get());
    list.SetReportOn(kReportOnCustomers);
    list.SetFieldIds({1});
    EXPECT_EQ(list.CollectRecords(0), (std::vector<CDBRecord*>{cid, dee}));

    // Chosen items in the chosen order; a deleted and a missing one left out.
    detail.SetAllItems(false);
    // All four outcomes in one list: Dee is found, Bob is deleted, 9999 matches no record, Ann is
    // found. The rest keep the order given, Dee before Ann. Dee is a customer, yet a chosen ID
    // counts as it stands; the split between users and customers shows with all items on.
    detail.SetChosenItems({dee->GetId(), bob->GetId(), 9999, ann->GetId()});
    EXPECT_EQ(detail.CollectRecords(0), (std::vector<CDBRecord*>{dee, ann}));
}

TEST_F(ReportRuns, AListReportSortsByItsFirstThenSecondField)
{
    // Priorities by their order in the list: the first value sorts first.
    CDBRecordList* priorities = doc->GetTable(kKindPriority);
    ASSERT_NE(priorities, nullptr);
    ASSERT_GE(priorities->GetCount(), 2u);
    // RecordAt counts from 1, so these are the first two priorities of the list, and the first
    // sorts ahead of the second.
    const uint32_t high = priorities->RecordAt(1)->GetId();
    const uint32_t low = priorities->RecordAt(2)->GetId();
    // Added out of order in both fields, with "a" under both priorities. Sorting by summary alone
    // would put the two next to each other; sorting by priority first keeps them apart.
    AddDefect("b", me, low);
    AddDefect("a", me, low);
    AddDefect("d", me, high);
    AddDefect("c", me, high);
    AddDefect("a", me, high);

    CListReport list(doc.get());
    list.SetFieldIds({5, 2});  // Priority, Summary
    std::vector<CDBRecord*> records = list.CollectRecords(me->GetId());
    std::vector<std::pair<uint32_t, std::string>> got;
    for (CDBRecord* r : records)
        got.push_back({static_cast<CDefect*>(r)->GetPriorityId(), static_cast<CDefect*>(r)->GetSummary()});
    // A separate defect table serves as the yardstick: its own priority comparison must agree that
    // the front record does not come after the last one. That confirms the names `high` and `low`
    // before the exact order is compared.
    CDefectTable order(doc.get());
    order.SetPrimarySortField(5);
    const bool highFirst = order.CompareField(5, records.front(), records.back()) <= 0;
    ASSERT_TRUE(highFirst);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{
                       {high, "a"}, {high, "c"}, {high, "d"}, {low, "a"}, {low, "b"}}));

    auto page = list.Generate(me->GetId());
    auto* band = dynamic_cast<CListReportBand*>(page.get());
    ASSERT_NE(band, nullptr);
    // A generated page must carry the same records in the same order as a direct CollectRecords
    // call.
    EXPECT_EQ(band->GetRecords(), records);

    // By number alone, equal numbers (none given yet) keep table order.
    list.SetFieldIds({1});
    std::vector<CDBRecord*> tableOrder;
    // Positions run from 1 up to and including the count.
    for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
        tableOrder.push_back(doc->GetDefectTable()->RecordAt(i));
    // The records compare equal in the single sort field, so this order comes out reliably only if
    // the sort is stable.
    EXPECT_EQ(list.CollectRecords(me->GetId()), tableOrder);
}

TEST_F(ReportRuns, AUsersReportWithoutViewUsersWarnsAndMakesNothing)
{
    CUser* clerk = AddPerson("Clerk", "Person");
    auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
    group->SetName("No users");
    // A group lists what it denies; anything not named here stays allowed.
    group->SetDisabledCommands({kPermViewUsers});
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
    clerk->SetUserGroupId(group->GetId());
    ASSERT_EQ(doc->GetUserTable()->UpdateRecord(clerk), dbOK);
    // Makes the clerk's permissions the ones in force. It has to come after the group is filled
    // and assigned, and the ASSERT below confirms the denial before the report is tried.
    doc->GetSecurity()->SetPermissionsFor(clerk);
    ASSERT_FALSE(doc->IsAllowed(kPermViewUsers));

    CDetailReport report(doc.get());
    report.SetName("People");
    report.SetReportOn(kReportOnUsers);
    ui.Clear();
    report.Preview();
    report.Print();
    EXPECT_TRUE(windows.pages.empty());
    EXPECT_TRUE(printer.dialogPageCounts.empty());
    // One message from Preview and one from Print: each asks for the permission by itself.
    ASSERT_EQ(ui.Texts().size(), 2u);
    EXPECT_NE(ui.Texts()[0].find("\"View Users\""), std::string::npos) << ui.Texts()[0];
}

// Every kind of report asks the View permission of what it reports on,
// as the export of that kind does; without it Preview and Print make
// nothing and name the permission, with it they run.
TEST_F(ReportRuns, EveryReportKindAsksItsKindsViewPermission)
{
    AddDefect("one", me);
    struct Row {
        const char* name;
        std::function<std::unique_ptr<CReport>(CDBDoc&)> make;
        uint32_t permission;
        const char* permissionName;
    };
    auto detail = [](uint16_t on) {
        // `on` is captured by value because the returned factory runs later, when the outer
        // lambda's parameter is gone.
        return [on](CDBDoc& d) -> std::unique_ptr<CReport> {
            auto r = std::make_unique<CDetailReport>(&d);
            r->SetReportOn(on);
            r->SetAllItems(true);
            return r;
        };
    };
    auto list = [](uint16_t on) {
        return [on](CDBDoc& d) -> std::unique_ptr<CReport> {
            auto r = std::make_unique<CListReport>(&d);
            r->SetReportOn(on);
            r->SetFieldIds({1});
            return r;
        };
    };
    // The permission follows from what a report covers and not from its kind: detail and list
    // reports on defects need the same one. Trend and distribution reports get no report-on here
    // and need View Defects.
    const Row rows[] = {
        {"detail on defects", detail(kReportOnDefects), kPermViewDefects, "View Defects"},
        {"detail on users", detail(kReportOnUsers), kPermViewUsers, "View Users"},
        {"detail on user groups", detail(kReportOnUserGroups), kPermViewUserGroups, "View User Groups"},
        {"detail on test configurations", detail(kReportOnTestConfigs), kPermViewTestConfigs, "View Test Configs"},
        {"detail on customers", detail(kReportOnCustomers), kPermViewCustomers, "View Customers"},
        {"list on defects", list(kReportOnDefects), kPermViewDefects, "View Defects"},
        {"list on user groups", list(kReportOnUserGroups), kPermViewUserGroups, "View User Groups"},
        {"list on test configurations", list(kReportOnTestConfigs), kPermViewTestConfigs, "View Test Configs"},
        {"trend", [](CDBDoc& d) -> std::unique_ptr<CReport> { return std::make_unique<CTrendReport>(&d); },
         kPermViewDefects, "View Defects"},
        {"distribution",
         [](CDBDoc& d) -> std::unique_ptr<CReport> { return std::make_unique<CDistributionReport>(&d); },
         kPermViewDefects, "View Defects"},
    };
    CUser* clerk = AddPerson("Clerk", "Person");
    auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
    group->SetName("Clerks");
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
    clerk->SetUserGroupId(group->GetId());
    ASSERT_EQ(doc->GetUserTable()->UpdateRecord(clerk), dbOK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CReport> report = row.make(*doc);
        report->SetName("R");
        EXPECT_EQ(report->RequiredPermission(), row.permission);
        group->SetDisabledCommands({row.permission});
        doc->GetSecurity()->SetPermissionsFor(clerk);
        ui.Clear();
        // The allowed Preview that ends each pass can leave output behind, so the recorders are
        // emptied before the next refusal is checked.
        windows.pages.clear();
        printer.dialogPageCounts.clear();
        report->Preview();
        report->Print();
        EXPECT_TRUE(windows.pages.empty());
        EXPECT_TRUE(printer.dialogPageCounts.empty());
        const std::string refusal = std::string("The report \"R\" needs the permission \"") + row.permissionName +
                                    "\", which you do not have. It was not produced.";
        EXPECT_EQ(ui.Texts(), (std::vector<std::string>{refusal, refusal}));
        // Another permission denied: the report's own is enough.
        group->SetDisabledCommands({row.permission == kPermViewDefects ? kPermViewUsers : kPermViewDefects});
        doc->GetSecurity()->SetPermissionsFor(clerk);
        ui.Clear();
        report->Preview();
        // Looks for the refusal alone; other messages from the run are not judged here.
        EXPECT_FALSE(ui.Saw(refusal));
    }
}

TEST_F(ReportRuns, AFailedRunIsToldAndEndsThere)
{
    CDetailReport report(doc.get());
    report.SetName("Odd");
    // The setter takes a kind that does not exist, so the failure comes when the report runs.
    report.SetReportOn(9);
    ui.Clear();
    report.Preview();
    report.Print();
    EXPECT_TRUE(windows.pages.empty());
    EXPECT_EQ(ui.Texts().size(), 2u);
    // Called directly, Generate lets the status out as an exception. Preview and Print, above, end
    // the same failure with a message each and let nothing escape to the caller.
    EXPECT_THROW(report.Generate(0), uint32_t);
}

TEST_F(ReportRuns, PreviewOpensTheOutputUnderTheReportsName)
{
    AddDefect("one", me);
    CDetailReport report(doc.get());
    report.SetName("Everything");
    report.SetTitle("All defects");
    report.Preview();
    // The window is named after the report's name, while the page below carries its title. ASSERT
    // also keeps pages[0] from being read when no window was opened.
    ASSERT_EQ(windows.titles, (std::vector<std::string>{"Everything"}));
    auto* band = dynamic_cast<CDetailReportBand*>(windows.pages[0].get());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetRecords().size(), 1u);
    EXPECT_EQ(band->GetTitle(), "All defects");
    report.Print();
    EXPECT_EQ(printer.dialogPageCounts.size(), 1u);
}

// ---- Settings summaries ----

class CRecordingPage : public CPageContext {
public:
    // A fixed height makes positions predictable: each line in the expected calls lies 200 below
    // the one before.
    uint16_t GetLineHeight() const override { return 200; }
    // Records style, position and text as one string, so a whole drawing can be compared as a
    // list. The item array and the last argument are ignored.
    void AddTextItem(CItemArray&, const std::string& text, uint16_t style, int32_t x, int32_t y,
                     uint16_t) override
    {
        calls.push_back(std::to_string(style) + " " + std::to_string(x) + "," + std::to_string(y) + " " + text);
    }
    // Takes ownership of the text. Its characters are copied into the recorded string before the
    // object is freed on return.
    void AddOwnedTextBlockItem(CItemArray&, std::unique_ptr<CLongText> text, bool wrap, uint16_t style, int32_t x,
                               int32_t y, uint16_t) override
    {
        calls.push_back(std::string("block ") + (wrap ? "wrap " : "") + std::to_string(x) + "," + std::to_string(y) +
                        " " + text->GetText());
    }
    std::vector<std::string> calls;
};

// Gives the exact bytes the report writes, so the line ends in the expectations have to be spelled
// out as CR LF.
std::string TextOf(const CReport& report)
{
    CMemFile file;
    report.WriteDetailText(file);
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

TEST_F(ReportRuns, SettingsSummariesNameTheChoices)
{
    CUser* ann = AddPerson("Ann", "Lee");
    CUser* bob = AddPerson("Bob", "Ray");
    CFilter* filter = AddSummaryFilter("Crashes", "crash");

    CDetailReport detail(doc.get());
    detail.SetName("Team");
    detail.SetTitle("The team");
    detail.SetReportOn(kReportOnUsers);
    detail.SetAllItems(false);
    // 4242 matches no user and is passed over in the summary, which names the others in the chosen
    // order: Bob before Ann.
    detail.SetChosenItems({bob->GetId(), 4242, ann->GetId()});
    detail.SetSeparatePages(false);
    EXPECT_EQ(TextOf(detail), "Name: Team\r\nType of Report: Detail\r\nTitle: The team\r\n"
                              "Reporting on: Users\r\nUsers reported on include: \r\nBob Ray, Ann Lee\r\n"
                              "Page break after each item: No\r\n");
    CRecordingPage page;
    CItemArray items;
    int32_t y = 100;
    detail.DrawDetail(page, items, y);
    EXPECT_EQ(page.calls, (std::vector<std::string>{
                              "1 0,100 Name: ", "0 -1,100 Team", "1 3960,100 Type of Report: ", "0 -1,100 Detail",
                              "1 0,300 Title: ", "0 -1,300 The team", "1 0,500 Reporting on: ", "0 -1,500 Users",
                              "1 0,700 Users reported on include: ", "block wrap 0,900 Bob Ray, Ann Lee",
                              "1 0,1100 Page break after each item: ", "0 -1,1100 No"}));
    // `y` goes in as the first line's position and comes out below the last. Name and type share
    // one line, so there are six, at 100 to 1100 in steps of 200, and the next free position is
    // 1300.
    EXPECT_EQ(y, 1300);

    // The same report now speaks of its filter and no longer of chosen people. No filter was set,
    // hence "None".
    detail.SetReportOn(kReportOnDefects);
    detail.SetSeparatePages(true);
    EXPECT_EQ(TextOf(detail), "Name: Team\r\nType of Report: Detail\r\nTitle: The team\r\n"
                              "Reporting on: Defects\r\nDefects are filtered using: None\r\n"
                              "Page break after each item: Yes\r\n");

    CListReport list(doc.get());
    list.SetName("Grid");
    list.SetTitle("A grid");
    list.SetFilterId(filter->GetId());
    // The summary names the fields in this order, not by number: 5 is Priority, 2 is Summary.
    list.SetFieldIds({5, 2});
    list.SetGridLines(true);
    EXPECT_EQ(TextOf(list), "Name: Grid\r\nType of Report: List\r\nTitle: A grid\r\n"
                            "Reporting on: Defects\r\nDefects are filtered using: Crashes\r\n"
                            "Defects fields included in the report: \r\nPriority, Summary\r\n"
                            "Print grid lines: Yes\r\n");
}

TEST_F(ReportRuns, ADeletedFilterNoLongerLimitsAndTheSummarySaysSo)
{
    CFilter* filter = AddSummaryFilter("Crashes", "crash");
    AddDefect("crash one", me);
    AddDefect("slow", me);
    CListReport list(doc.get());
    list.SetFilterId(filter->GetId());
    list.SetFieldIds({2});
    ASSERT_EQ(Summaries(list.CollectRecords(me->GetId())), std::vector<std::string>{"crash one"});

    // Deleted as the filter list deletes: kept in its table, marked.
    ASSERT_EQ(doc->GetFilterTable()->DeleteRecord(filter, true), dbOK);
    // The filter can still be found by its ID, so a report cannot rely on a failed lookup; it has
    // to respect the deleted mark. This also keeps `filter` valid for the lines below.
    ASSERT_EQ(doc->FindRecord(kKindFilter, filter->GetId()), filter);
    EXPECT_EQ(Summaries(list.CollectRecords(me->GetId())), (std::vector<std::string>{"crash one", "slow"}));
    EXPECT_NE(TextOf(list).find("Defects are filtered using: None (the filter \"Crashes\" was deleted)\r\n"),
              std::string::npos)
        << TextOf(list);
    CDetailReport detail(doc.get());
    detail.SetFilterId(filter->GetId());
    EXPECT_EQ(detail.CollectRecords(me->GetId()).size(), 2u);
}

TEST_F(ReportRuns, TheTableSortsAndShowsItsColumns)
{
    auto* table = dynamic_cast<CReportTable*>(doc->GetReportTable());
    ASSERT_NE(table, nullptr);
    auto add = [&](const char* name, uint16_t sharing, uint32_t owner) {
        auto* r = new CListReport(doc.get());
        r->SetName(name);
        r->SetTitle(std::string("T ") + name);
        r->SetSharing(sharing);
        r->SetOwnerId(owner);
        // EXPECT and not ASSERT, because this lambda returns a value and ASSERT needs a void
        // function. The table keeps the report, so nothing here deletes it.
        EXPECT_EQ(table->AddRecord(r), dbOK);
        return r;
    };
    add("beta", 1, 0);
    add("Alpha", 3, me->GetId());
    add("gamma", 2, 0);
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= table->GetCount(); ++i)
        names.push_back(static_cast<CReport*>(table->RecordAt(i))->GetName());
    // Sorted by name, although "beta" was added first.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    std::string text;
    CReport* alpha = static_cast<CReport*>(table->RecordAt(1));
    std::vector<std::string> columns;
    // Columns 1 to 5 have text and 6 does not exist. `text` still holds "Private" from column 5 at
    // that point, so the bare "!" shows that a failed call also empties it.
    for (uint16_t c = 1; c <= 6; ++c) {
        const bool ok = alpha->GetFieldText(c, text, nullptr);
        columns.push_back((ok ? "" : "!") + text);
    }
    std::string meName;
    me->GetDisplayName(meName);
    EXPECT_EQ(columns, (std::vector<std::string>{"Alpha", "T Alpha", "List", meName, "Private", "!"}));
    EXPECT_EQ(table->NewRecord(), nullptr);

    // The definitions come back from the file as they were stored.
    CDBRecordList* reloaded = reports.CreateReportTable(doc.get());
    // The second table reads from the first one's engine, so it must be set before LoadAll. What
    // is then loaded comes from storage and not from the records in memory.
    reloaded->SetEngine(table->GetEngine());
    reloaded->LoadAll(true);
    ASSERT_EQ(reloaded->GetCount(), 3u);
    // "gamma" is third by name here as well, and its sharing of 2 has survived the trip through
    // the file.
    EXPECT_EQ(static_cast<CReport*>(reloaded->RecordAt(3))->GetSharing(), 2u);
    delete reloaded;
}

TEST_F(ReportRuns, TheExportOfReportsHasTheListsFields)
{
    auto* report = new CListReport(doc.get());
    report->SetName("Grid");
    report->SetTitle("A grid");
    report->SetSharing(kReportSharingShared);
    ASSERT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
    CDBRecordList* table = doc->GetReportTable();
    std::vector<FieldListEntry> fields;
    // Takes the export's fields from the table itself, numbered from 1, so the header line below
    // follows the table's own columns and their order.
    for (uint16_t i = 1; i <= table->GetFieldCount(); ++i) {
        FieldDescriptor d;
        table->GetFieldInfo(i, d);
        fields.push_back(MakeFieldListEntry(kKindReport, d.field, 1, d.name));
    }
    const std::string path = dir.File("reports.txt");
    ASSERT_TRUE(ExportRecords(*doc, path, kKindReport, fields, ',', true, false, nullptr));
    // Opened in binary so that the CR LF pairs reach the comparison unchanged on every platform.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The Owner column stays empty because the report was never given an owner.
    EXPECT_EQ(text.str(), "Name,Title,Type,Owner,Access\r\nGrid,A grid,List,,Shared\r\n");
}

}  // namespace
