// Distribution tables: defects by person for each event choice, found by a
// field with its "Unknown" row, status by a field, the period's limits and
// the settings that give no table.
#include "tests/reports/CountReportSupport.h"

#include "reports/DistributionReport.h"

#include <map>

namespace {

class DistributionTables : public CountReports {
public:
    // Builds the table from the fixture's document. The result is null when the settings give no
    // table, so the tests check it before use.
    std::unique_ptr<CDistributionReportBand> Generate(const CDistributionSettings& s, uint32_t user = 0)
    {
        return GenerateDistributionTable(s, *doc, user, "Spread");
    }
    static CDistributionSettings March(uint16_t reportOn)
    {
        // The period runs from 1 March, midnight, to 31 March, 23:00. The event and field choices
        // keep their defaults, and tests change them one at a time.
        CDistributionSettings s;
        s.periodFrom = DateToSeconds(1999, 3, 1, 0, 0, 0);
        s.periodThrough = DateToSeconds(1999, 3, 31, 23, 0, 0);
        s.reportOn = reportOn;
        return s;
    }
    // Count of the row with the label; -1 when there is none.
    static int64_t CountOf(const CCountTableBand& band, const std::string& label)
    {
        // Only the first column is read, which is enough for tables with a single count column.
        // The result is 64 bits wide, so -1 cannot be mistaken for a count.
        for (const CCountRow& row : band.GetRows())
            if (row.label == label)
                return row.counts.at(0);
        return -1;
    }
    // Label -> count, and the labels in table order.
    static std::map<std::string, uint32_t> ByLabel(const CCountTableBand& band)
    {
        // A map sorts by label and keeps one entry for each, so it proves the counts but not the
        // row order, which is compared separately through LabelsOf.
        std::map<std::string, uint32_t> out;
        for (const CCountRow& row : band.GetRows())
            out[row.label] = row.counts.at(0);
        return out;
    }
    std::vector<std::string> PersonsThenUnknown()
    {
        std::vector<std::string> names;
        // Record positions in a table start at 1, so the loop includes the count itself.
        for (uint32_t i = 1; i <= doc->GetUserTable()->GetCount(); ++i)
            names.push_back(NameOf(doc->GetUserTable()->RecordAt(i)->GetId()));
        names.push_back("Unknown");
        return names;
    }
    std::string NameOf(uint32_t person)
    {
        std::string name;
        // The record found is used without a null check: the id must belong to a person in the
        // user table.
        static_cast<CUser*>(doc->GetUserTable()->FindById(person))->GetDisplayName(name);
        return name;
    }
};

TEST_F(DistributionTables, ByPersonListsEveryoneThenUnknown)
{
    const uint32_t ann = AddPerson("Ann", "Archer");
    const uint32_t carl = AddPerson("Carl", "Cole", true);
    NewDefect(ann, Day(1999, 3, 2));
    NewDefect(ann, Day(1999, 3, 3));
    NewDefect(carl, Day(1999, 2, 27));  // before the period
    // Person 0 stands for nobody, so this defect is counted in the "Unknown" row.
    NewDefect(0, Day(1999, 3, 4));
    CDefect& assigned = NewDefect(ann, Day(1999, 3, 5));
    Event(assigned, std::make_unique<CAssignEvent>(carl, Day(1999, 3, 6), nullptr));
    Store();

    auto found = Generate(March(kDistributionByPerson));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetFirstHeading(), "User Name");
    EXPECT_EQ(ColumnLabelsOf(*found), std::vector<std::string>{"Found"});
    EXPECT_EQ(LabelsOf(*found), PersonsThenUnknown());
    using Counts = std::map<std::string, uint32_t>;
    // Ann found the defects of 2, 3 and 5 March. Carl's is dated before the period, yet he keeps a
    // row with 0, as does the administrator.
    EXPECT_EQ(ByLabel(*found), (Counts{{NameOf(adminId), 0}, {NameOf(ann), 3}, {NameOf(carl), 0}, {"Unknown", 1}}));
    EXPECT_EQ(found->GetColumns()[0].total, 4u);

    CDistributionSettings byAssignee = March(kDistributionByPerson);
    // Choice 2 counts by the person assigned, where the default counts by the finder.
    byAssignee.eventChoice = 2;
    auto assignedTo = Generate(byAssignee);
    ASSERT_NE(assignedTo, nullptr);
    EXPECT_EQ(ColumnLabelsOf(*assignedTo), std::vector<std::string>{"Assigned"});
    // Carl's 1 is the defect that Ann found and that was assigned to him on 6 March. The defects
    // nobody was assigned to are not counted under "Unknown".
    EXPECT_EQ(ByLabel(*assignedTo),
              (Counts{{NameOf(adminId), 0}, {NameOf(ann), 0}, {NameOf(carl), 1}, {"Unknown", 0}}));
}

TEST_F(DistributionTables, ClosedAndReopenedCountOnlyThePeriodsEventsByThatPerson)
{
    const uint32_t ann = AddPerson("Ann", "Archer");
    CDefect& closedByAnn = NewDefect(adminId, Day(1999, 3, 1));
    Event(closedByAnn, std::make_unique<CCloseEvent>(ann, Day(1999, 3, 10), nullptr, 0));
    // Opened and closed before March, so this defect must add nothing to the closures.
    CDefect& closedEarlier = NewDefect(adminId, Day(1999, 2, 1));
    Event(closedEarlier, std::make_unique<CCloseEvent>(adminId, Day(1999, 2, 20), nullptr, 0));
    CDefect& reopened = NewDefect(adminId, Day(1999, 2, 1));
    Event(reopened, std::make_unique<CCloseEvent>(adminId, Day(1999, 2, 20), nullptr, 0));
    Event(reopened, std::make_unique<CReopenEvent>(ann, Day(1999, 3, 2), nullptr));
    Event(reopened, std::make_unique<CCloseEvent>(adminId, Day(1999, 3, 3), nullptr, 0));
    Event(reopened, std::make_unique<CReopenEvent>(ann, Day(1999, 3, 4), nullptr));
    Event(reopened, std::make_unique<CCloseEvent>(adminId, Day(1999, 3, 5), nullptr, 0));
    Event(reopened, std::make_unique<CReopenEvent>(adminId, Day(1999, 4, 2), nullptr));  // after
    CDefect& byNobody = NewDefect(adminId, Day(1999, 2, 1));
    // Re-opened by person 0 without any close before it; the event still counts, under "Unknown".
    Event(byNobody, std::make_unique<CReopenEvent>(0, Day(1999, 3, 7), nullptr));
    Store();

    CDistributionSettings closes = March(kDistributionByPerson);
    closes.eventChoice = 5;
    auto closed = Generate(closes);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(ColumnLabelsOf(*closed), std::vector<std::string>{"Closed"});
    // The re-opened defect was closed last by the administrator in March,
    // and then re-opened in April, which clears its closure.
    using Counts = std::map<std::string, uint32_t>;
    // Ann's 1 is the closure of 10 March. The administrator's closures of 20 February lie before
    // the period.
    EXPECT_EQ(ByLabel(*closed), (Counts{{NameOf(adminId), 0}, {NameOf(ann), 1}, {"Unknown", 0}}));

    CDistributionSettings reopens = March(kDistributionByPerson);
    reopens.eventChoice = 6;
    auto again = Generate(reopens);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ColumnLabelsOf(*again), std::vector<std::string>{"Re-opened"});
    // Ann re-opened one defect twice: one defect in her row.
    EXPECT_EQ(ByLabel(*again), (Counts{{NameOf(adminId), 0}, {NameOf(ann), 1}, {"Unknown", 1}}));
}

TEST_F(DistributionTables, FoundByAFieldShowsUnknownOnlyWhenItHoldsADefect)
{
    // The values at positions 1 and 3 of the priority list; their counts are looked for in rows 0
    // and 2.
    const uint32_t p1 = ValueId(kKindPriority, 1), p3 = ValueId(kKindPriority, 3);
    NewDefect(adminId, Day(1999, 3, 2)).SetPriorityId(p1);
    NewDefect(adminId, Day(1999, 3, 3)).SetPriorityId(p3);
    NewDefect(adminId, Day(1999, 3, 4)).SetPriorityId(p3);
    NewDefect(adminId, Day(1999, 4, 4)).SetPriorityId(p1);  // after the period
    NewDefect(adminId, Day(1999, 4, 4));                    // no priority, after the period
    Store();

    CDistributionSettings s = March(kDistributionByField);
    // Choice 3 selects the priority, as the first heading confirms.
    s.foundByField = 3;
    auto band = Generate(s);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetFirstHeading(), "Priority");
    EXPECT_EQ(ColumnLabelsOf(*band), std::vector<std::string>{"Found"});
    const size_t values = doc->GetTable(kKindPriority)->GetCount();
    ASSERT_EQ(band->GetRows().size(), values);
    EXPECT_EQ(band->GetRows()[0].counts, std::vector<uint32_t>{1});
    EXPECT_EQ(band->GetRows()[2].counts, std::vector<uint32_t>{2});
    // The one defect without a priority lies outside the period, so the table has no "Unknown" row
    // at all, not even one with 0.
    EXPECT_EQ(CountOf(*band, "Unknown"), -1);

    // The same kind of defect, now inside the period, brings the row in: one row more than there
    // are values, and a total of 1 + 2 + 1 = 4.
    NewDefect(adminId, Day(1999, 3, 9));
    Store();
    band = Generate(s);
    ASSERT_NE(band, nullptr);
    ASSERT_EQ(band->GetRows().size(), values + 1);
    EXPECT_EQ(CountOf(*band, "Unknown"), 1);
    EXPECT_EQ(band->GetColumns()[0].total, 4u);
}

TEST_F(DistributionTables, StatusByAFieldCountsByStatusIdsThatAreTheStatusCodes)
{
    CDBRecordList* states = doc->GetTable(kKindStateName);
    ASSERT_EQ(states->GetCount(), 6u);
    // The table relies on this: status n has id n and is counted in row n - 1.
    for (uint32_t status = 1; status <= 6; ++status)
        EXPECT_EQ(states->RecordAt(status)->GetId(), status);

    const uint32_t t1 = ValueId(kKindType, 1), t2 = ValueId(kKindType, 2);
    NewDefect(adminId, Day(1999, 3, 2)).SetTypeId(t1);
    CDefect& fixed = NewDefect(adminId, Day(1999, 3, 2));
    fixed.SetTypeId(t2);
    // The fix moves the defect from status 1 to status 2, so both fixed defects are expected in
    // row 1, under the second type.
    Event(fixed, Fix(adminId, Day(1999, 3, 3)));
    CDefect& fixedToo = NewDefect(adminId, Day(1999, 3, 2));
    fixedToo.SetTypeId(t2);
    Event(fixedToo, Fix(adminId, Day(1999, 3, 3)));
    NewDefect(adminId, Day(1999, 5, 2)).SetTypeId(t1);  // after the period
    Store();

    auto band = Generate(March(kDistributionStatusByField));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetFirstHeading(), "Status");
    EXPECT_EQ(band->GetRows().size(), 6u);
    // One column for each type and none for "Unknown", because every defect of the period has a
    // type.
    EXPECT_EQ(band->GetColumns().size(), doc->GetTable(kKindType)->GetCount());
    EXPECT_EQ(band->GetRows()[0].counts[0], 1u);
    EXPECT_EQ(band->GetRows()[1].counts[1], 2u);
    EXPECT_EQ(band->GetColumns()[0].total, 1u);
    EXPECT_EQ(band->GetColumns()[1].total, 2u);

    // Components: a new project has none, so the defects of the period
    // (none has a component) are counted under "Unknown".
    CDistributionSettings byComponent = March(kDistributionStatusByField);
    // Choice 4 takes the columns from the components.
    byComponent.statusByField = 4;
    ASSERT_EQ(doc->GetTable(kKindComponent)->GetCount(), 0u);
    auto empty = Generate(byComponent);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetRows().size(), 6u);
    ASSERT_EQ(empty->GetColumns().size(), 1u);
    EXPECT_EQ(empty->GetColumns()[0].label, "Unknown");
    // The three March defects, one new and two fixed; the one of May is left out.
    EXPECT_EQ(empty->GetColumns()[0].total, 3u);
    CRecordingDrawContext dc;
    empty->Paginate(dc);
    EXPECT_EQ(empty->GetPageCount(), 1);
}

TEST_F(DistributionTables, NoTableForAnUnresolvedPeriodOrAFieldOutOfRange)
{
    // With both ends open and no defect stored, no period can be worked out, so there is no table.
    // One stored defect is enough to change that, with the same settings.
    EXPECT_EQ(Generate(CDistributionSettings{}), nullptr);  // no defects, both ends open
    NewDefect(adminId, Day(1999, 3, 2));
    Store();
    EXPECT_NE(Generate(CDistributionSettings{}), nullptr);
    CDistributionSettings backwards = March(kDistributionByPerson);
    // A period that starts after it ends gives no table, rather than one full of zeros.
    std::swap(backwards.periodFrom, backwards.periodThrough);
    EXPECT_EQ(Generate(backwards), nullptr);

    CDistributionSettings s = March(kDistributionByField);
    s.foundByField = 9;
    EXPECT_EQ(Generate(s), nullptr);
    // The settings are built afresh, so the bad field number above cannot be the cause of the next
    // result.
    s = March(kDistributionByPerson);
    s.eventChoice = 7;
    EXPECT_EQ(Generate(s), nullptr);
    // Another report-on gives an empty table.
    s = March(4);
    // An unknown report-on is not refused as a bad field or event choice is: the result is a table
    // without rows.
    auto band = Generate(s);
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->GetRows().empty());
}

}  // namespace
