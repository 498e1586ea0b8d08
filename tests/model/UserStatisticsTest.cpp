/*
 * Checks the figures a person gets from the defect table, such as defects reported, assigned and
 * fixed, and the sorting of users by them. The fixture registers a user table and a defect table
 * with a fake document; tests add defects whose first report and events name a person, then call
 * GetStatistics. The sorting test uses a defect table that counts reads, to show that one sort or
 * insert costs a single walk.
 */
#include "model/User.h"

#include "foundation/Dates.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/UserTable.h"
#include "tests/model/FakeDoc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Noon on a day of 2024, so the results compare in calendar order.
uint32_t Day(int month, int day)
{
    return DateToSeconds(2024, month, day, 12, 0, 0);
}

class UserStatisticsTest : public ::testing::Test {
protected:
    UserStatisticsTest() : users(&doc), defects(&doc)
    {
        doc.AddTable(kKindUser, &users);
        doc.AddTable(kKindDefect, &defects);
        ann = AddUser(1);
        bob = AddUser(2);
        ann->SetLastLogin(Day(6, 1));
    }

    CUser* AddUser(uint32_t id)
    {
        auto* user = new CUser(&doc);
        user->SetId(id);
        users.InsertSorted(user);
        return user;
    }

    // A defect reported by reporter on found (its first entry); a second
    // entry by someone else never counts.
    CDefect& AddDefect(uint32_t reporter, uint32_t found)
    {
        auto* defect = new CDefect(&doc);
        defect->SetId(++nextId);
        defect->SetNumber(nextId);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(reporter);
        entry->SetDateFound(found);
        defect->AddReportedBy(std::move(entry));
        // Has to follow AddReportedBy, since it takes its values from the first entry. The insert
        // comes last, so the defect is complete when its place is chosen.
        defect->CopyFromFirstReport();
        defects.InsertSorted(defect);
        return *defect;
    }

    // Declared before the tables because they are built with its address; members are destroyed in
    // reverse order, so it also outlives them.
    CFakeDoc doc;
    CUserTable users;
    CDefectTable defects;
    CUser* ann = nullptr;
    CUser* bob = nullptr;
    uint32_t nextId = 0;
};

TEST_F(UserStatisticsTest, CountsEveryRoleOfThePerson)
{
    AddDefect(1, Day(1, 5)).AddEvent(std::make_unique<CAssignEvent>(1, Day(1, 6), nullptr));
    CDefect& fixed = AddDefect(1, kDateNotSet);  // no date found: not the latest
    fixed.AddEvent(std::make_unique<CFixEvent>(1, Day(2, 1), nullptr, 2.5, 0, 0, 0, "1.1"));
    fixed.AddEvent(std::make_unique<CVerifyEvent>(1, Day(2, 2), nullptr, 1));
    AddDefect(2, Day(3, 1)).AddEvent(std::make_unique<CFixEvent>(1, Day(3, 2), nullptr, kHoursNotSet, 0, 0, 0, ""));
    CDefect& reopened = AddDefect(2, Day(2, 1));
    reopened.AddEvent(std::make_unique<CCloseEvent>(1, Day(3, 3), nullptr, 0));
    reopened.AddEvent(std::make_unique<CReopenEvent>(1, Day(3, 4), nullptr));
    AddDefect(1, Day(1, 9));
    // Its May date is later than that of any other defect here, so lastFound would give it away if
    // deleted defects were counted.
    CDefect& gone = AddDefect(1, Day(5, 1));
    gone.AddEvent(std::make_unique<CAssignEvent>(1, Day(5, 2), nullptr));
    gone.SetDeleted(true);

    UserStatistics stats;
    // A stale value, to show that GetStatistics resets the figures instead of adding to them.
    stats.assigned = 99;
    ann->GetStatistics(stats);
    EXPECT_EQ(stats.totalDefects, 5u);  // the deleted defect counts nowhere
    EXPECT_EQ(stats.reported, 3u);
    EXPECT_EQ(stats.assigned, 1u);
    EXPECT_EQ(stats.fixed, 2u);
    EXPECT_DOUBLE_EQ(stats.hoursFixing, 2.5);  // hours not set add nothing
    EXPECT_EQ(stats.verified, 1u);
    // Passed verification closes; a re-opened defect is no longer closed by anyone.
    EXPECT_EQ(stats.closed, 1u);
    EXPECT_EQ(stats.reopened, 1u);
    EXPECT_EQ(stats.lastLogin, Day(6, 1));
    EXPECT_EQ(stats.lastFound, Day(1, 9));

    bob->GetStatistics(stats);
    EXPECT_EQ(stats.totalDefects, 5u);
    EXPECT_EQ(stats.reported, 2u);
    EXPECT_EQ(stats.assigned, 0u);
    EXPECT_EQ(stats.fixed, 0u);
    EXPECT_DOUBLE_EQ(stats.hoursFixing, 0.0);
    EXPECT_EQ(stats.lastLogin, 0u);
    // The latest date wins, not the last defect added: Bob's February defect was added after this
    // March one.
    EXPECT_EQ(stats.lastFound, Day(3, 1));
}

TEST_F(UserStatisticsTest, NoDatedReportIsNever)
{
    AddDefect(2, kDateNotSet);
    AddDefect(1, Day(1, 1));
    UserStatistics stats;
    bob->GetStatistics(stats);
    EXPECT_EQ(stats.reported, 1u);
    EXPECT_EQ(stats.lastFound, kDateNotSet);

    // A person not stored yet is nobody's reporter or assignee.
    CUser fresh(&doc);
    // Reporter 0 must not be matched with a person who has no id yet, though the defect still
    // counts in the total of 3.
    AddDefect(0, Day(1, 2));
    fresh.GetStatistics(stats);
    EXPECT_EQ(stats.totalDefects, 3u);
    EXPECT_EQ(stats.reported, 0u);
    EXPECT_EQ(stats.assigned, 0u);
    EXPECT_EQ(stats.lastFound, kDateNotSet);
}

TEST(UserStatisticsAlone, WithoutADefectTableEverythingIsZero)
{
    CFakeDoc doc;
    CUser person(&doc);
    person.SetId(3);
    // The login comes from the person's own record, so it is reported even when there are no
    // defects to count.
    person.SetLastLogin(77);
    UserStatistics stats;
    person.GetStatistics(stats);
    EXPECT_EQ(stats.totalDefects, 0u);
    EXPECT_EQ(stats.reported, 0u);
    EXPECT_EQ(stats.lastLogin, 77u);
    EXPECT_EQ(stats.lastFound, kDateNotSet);
}

// A defect table that counts how often its records are looked at.
class CCountingDefectTable : public CDefectTable {
public:
    using CDefectTable::CDefectTable;
    // With the count taken here, one full walk adds exactly the number of records; a walk for each
    // of five people would add five times that.
    void* ItemAt(uint32_t index) override
    {
        ++reads;
        return CDefectTable::ItemAt(index);
    }
    uint64_t reads = 0;
};

// Sorting and inserting by Found or Assigned walk the defects once per
// operation, and the order follows the figures GetStatistics gives.
TEST(UserStatisticsSort, StatisticsColumnsCountInOneWalk)
{
    CFakeDoc doc;
    CUserTable users(&doc);
    CCountingDefectTable defects(&doc);
    doc.AddTable(kKindUser, &users);
    doc.AddTable(kKindDefect, &defects);
    const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
    for (uint32_t id = 1; id <= 5; ++id) {
        auto* user = new CUser(&doc);
        user->SetId(id);
        user->SetFirstName(names[id - 1]);
        users.InsertSorted(user);
    }
    // Found: Cid 4, Ann 3, Eve 2, Bob 1, Dee 0; one deleted defect of Dee's.
    // Assigned: Dee 2 and Bob 1, through the first report's assignee.
    uint32_t nextId = 0;
    // nextId also serves as the day in January, so no more than 31 defects fit; twelve are added
    // below.
    auto addDefect = [&](uint32_t reporter, uint32_t assignee, bool deleted) {
        auto* defect = new CDefect(&doc);
        defect->SetId(++nextId);
        defect->SetNumber(nextId);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(reporter);
        entry->SetDateFound(Day(1, int(nextId)));
        defect->AddReportedBy(std::move(entry));
        defect->CopyFromFirstReport();
        if (assignee)
            defect->AddEvent(std::make_unique<CAssignEvent>(assignee, Day(2, 1), nullptr));
        defect->SetDeleted(deleted);
        defects.InsertSorted(defect);
    };
    // Cid (3) gets four defects, Ann (1) three, Eve (5) two and Bob (2) one. Only Eve's two have
    // an assignee, Dee (4).
    for (uint32_t reporter : {3u, 1u, 3u, 5u, 2u, 3u, 1u, 5u, 3u, 1u})
        addDefect(reporter, reporter == 1 ? 0 : (reporter == 5 ? 4 : 0), false);
    // Bob's second report ties him with Eve, so the Found order has to fall back on names. It is
    // also the one defect assigned to him.
    addDefect(2, 2, false);
    addDefect(4, 4, true);
    const uint64_t defectCount = defects.GetCount();

    auto order = [&] {
        std::string text;
        for (uint32_t i = 1; i <= users.GetCount(); ++i) {
            std::string name;
            users.RecordAt(i)->GetName(name);
            text += name.substr(0, 3) + " ";
        }
        return text;
    };
    // GetStatistics goes through the defects itself, so reads has to be checked before this is
    // called.
    auto counts = [&](uint32_t i) {
        UserStatistics stats;
        static_cast<CUser*>(users.RecordAt(i))->GetStatistics(stats);
        return std::pair{stats.reported, stats.assigned};
    };

    users.SetPrimarySortField(CUser::kFieldReported);
    users.SetSortDirection(kSortDescending);
    // Clears what the set-up may have added, so that only the sort is measured.
    defects.reads = 0;
    users.Sort();
    EXPECT_EQ(defects.reads, defectCount);
    EXPECT_EQ(order(), "Cid Ann Eve Bob Dee ");  // Bob and Eve both 2: by name, flipped
    for (uint32_t i = 2; i <= users.GetCount(); ++i)
        EXPECT_GE(counts(i - 1).first, counts(i).first);

    users.SetPrimarySortField(CUser::kFieldAssigned);
    users.SetSortDirection(kSortAscending);
    defects.reads = 0;
    users.Sort();
    EXPECT_EQ(defects.reads, defectCount);
    // Ann, Cid and Eve have none assigned and stand by name, then come Bob with one and Dee with
    // two.
    EXPECT_EQ(order(), "Ann Cid Eve Bob Dee ");
    for (uint32_t i = 2; i <= users.GetCount(); ++i)
        EXPECT_LE(counts(i - 1).second, counts(i).second);

    // An added person takes its place after one walk, whatever the table's size.
    auto* fay = new CUser(&doc);
    fay->SetId(4);  // shares Dee's id, so Dee's figures
    fay->SetFirstName("Fay");
    defects.reads = 0;
    users.InsertSorted(fay);
    EXPECT_EQ(defects.reads, defectCount);
    // Fay ties with Dee at two and follows her by name.
    EXPECT_EQ(order(), "Ann Cid Eve Bob Dee Fay ");
}

}  // namespace
