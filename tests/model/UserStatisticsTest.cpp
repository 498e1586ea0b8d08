#include "model/User.h"

#include "foundation/Dates.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/UserTable.h"
#include "tests/model/support/FakeDoc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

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
        defect->CopyFromFirstReport();
        defects.InsertSorted(defect);
        return *defect;
    }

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
    CDefect& gone = AddDefect(1, Day(5, 1));
    gone.AddEvent(std::make_unique<CAssignEvent>(1, Day(5, 2), nullptr));
    gone.SetDeleted(true);

    UserStatistics stats;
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
    person.SetLastLogin(77);
    UserStatistics stats;
    person.GetStatistics(stats);
    EXPECT_EQ(stats.totalDefects, 0u);
    EXPECT_EQ(stats.reported, 0u);
    EXPECT_EQ(stats.lastLogin, 77u);
    EXPECT_EQ(stats.lastFound, kDateNotSet);
}

}  // namespace
