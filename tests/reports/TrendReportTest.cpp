// Trend tables: the buckets of a period, the counts of report-on 1 from the
// found dates and events, report-on 2 against hand counts, the group's
// limits, and the settings that give no table.
#include "tests/reports/CountReportSupport.h"

#include "reports/ReportPeriod.h"
#include "reports/TrendReport.h"

namespace {

// One period cut by one unit, with the bucket starts and labels expected from it.
struct BucketCase {
    const char* name;
    uint32_t from, through;
    uint16_t unit;
    std::vector<uint32_t> starts;
    std::vector<std::string> labels;  // empty: not checked
};

TEST(TrendBuckets, CoverThePeriodWithoutGapsOrOverlaps)
{
    CFixedDates dates;
    CServiceGuard<ILocaleDates> guard{SetLocaleDates, &dates};
    const uint32_t day0 = DateToSeconds(1999, 1, 1, 0, 0, 0);
    // The first start is the period's own start, even in mid-day, while later month starts fall at
    // midnight. Months step from the original day and are cut to the month's length: from January
    // 31 they start on February 28, then March 31 again and April 30, so the short February does
    // not pull later starts back to the 28th. In the weeks case the period ends exactly at the
    // start of January 15, and that second still gets a bucket of its own.
    const std::vector<BucketCase> cases = {
        {"days", day0, Day(1999, 1, 3, 10), kTrendByDay,
         {day0, day0 + 86400, day0 + 2 * 86400}, {"01/01/1999", "01/02/1999", "01/03/1999"}},
        {"weeks", day0, DateToSeconds(1999, 1, 15, 0, 0, 0), kTrendByWeek,
         {day0, day0 + 7 * 86400, day0 + 14 * 86400}, {"01/01/1999", "01/08/1999", "01/15/1999"}},
        {"months from the 31st", Day(1999, 1, 31), Day(1999, 4, 30), kTrendByMonth,
         {Day(1999, 1, 31), DateToSeconds(1999, 2, 28, 0, 0, 0), DateToSeconds(1999, 3, 31, 0, 0, 0),
          DateToSeconds(1999, 4, 30, 0, 0, 0)},
         {"January", "February", "March", "April"}},
        {"shorter than a week", Day(1999, 3, 10, 10), Day(1999, 3, 10, 11), kTrendByWeek, {Day(1999, 3, 10, 10)}, {}},
        {"shorter than a month", Day(1999, 3, 10), Day(1999, 3, 12), kTrendByMonth, {Day(1999, 3, 10)}, {"March"}},
    };
    for (const BucketCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CTrendBucket> buckets = MakeTrendBuckets(c.from, c.through, c.unit);
        std::vector<uint32_t> starts;
        std::vector<std::string> labels;
        for (const CTrendBucket& b : buckets) {
            starts.push_back(b.start);
            labels.push_back(b.label);
        }
        EXPECT_EQ(starts, c.starts);
        // The labels are compared only after the starts, so a case without labels still checks its
        // dates.
        if (!c.labels.empty())
            EXPECT_EQ(labels, c.labels);
        const CBucketIndex index(buckets, c.unit);
        // Both ends of a bucket are inclusive: the next one starts a second after this one's end,
        // and Find must give the same index for the first and the last second.
        for (size_t i = 0; i < buckets.size(); ++i) {
            if (i + 1 < buckets.size())
                EXPECT_EQ(buckets[i].end + 1, buckets[i + 1].start);
            EXPECT_EQ(index.Find(buckets[i].start), int32_t(i));
            EXPECT_EQ(index.Find(buckets[i].end), int32_t(i));
        }
        // Find answers -1 for a second outside the buckets, tested one second off at either side.
        EXPECT_EQ(index.Find(c.from - 1), -1);
        EXPECT_EQ(index.Find(buckets.back().end + 1), -1);
        // The last bucket may run past the period, as with a one-hour period cut by weeks, but
        // must not stop short of it.
        EXPECT_GE(buckets.back().end, c.through);
    }
}

TEST(TrendBuckets, MonthNamesRepeatAfterAYear)
{
    const std::vector<CTrendBucket> buckets = MakeTrendBuckets(Day(1999, 1, 15), Day(2000, 2, 15), kTrendByMonth);
    // Thirteen month steps lead from January 15, 1999 to February 15, 2000, whose midnight start
    // is still inside the period, so there are 14 buckets. Labels carry no year, which makes 0 and
    // 12 read alike; only the start tells them apart.
    ASSERT_EQ(buckets.size(), 14u);
    EXPECT_EQ(buckets[0].label, "January");
    EXPECT_EQ(buckets[12].label, "January");
    EXPECT_EQ(buckets[13].label, "February");
    EXPECT_EQ(buckets[13].start, DateToSeconds(2000, 2, 15, 0, 0, 0));
}

class TrendTables : public CountReports {
public:
    // Returns null when the settings give no table. With user 0 the tests expect the defects of
    // all finders to count.
    std::unique_ptr<CTrendReportBand> Generate(const CTrendSettings& s, uint32_t user = 0)
    {
        return GenerateTrendTable(s, *doc, user, "Trend");
    }
    // The end is 23:00 on March 3, so a table by day has three rows and events late on the last
    // day still count.
    CTrendSettings MarchFirstToThird(uint16_t reportOn = kTrendStatusInPeriod)
    {
        CTrendSettings s;
        s.periodFrom = DateToSeconds(1999, 3, 1, 0, 0, 0);
        s.periodThrough = DateToSeconds(1999, 3, 3, 23, 0, 0);
        s.reportOn = reportOn;
        return s;
    }
};

TEST_F(TrendTables, StatusInPeriodCountsFoundDatesAndStateEvents)
{
    // The second table below is made for this user, whose group limits which defects are counted.
    const uint32_t tester = AddPerson("Tess", "Tester", false, AddOwnOnlyGroup());
    CDefect& a = NewDefect(adminId, Day(1999, 3, 1, 9));
    Event(a, Fix(adminId, Day(1999, 3, 1, 17)));
    Event(a, std::make_unique<CVerifyEvent>(adminId, Day(1999, 3, 3, 9), nullptr, 1));
    // Fixed, re-opened and fixed again within one day: both fixes must count, as events are
    // counted here and not defects.
    CDefect& b = NewDefect(tester, Day(1999, 3, 2));
    Event(b, Fix(adminId, Day(1999, 3, 3, 9)));
    Event(b, std::make_unique<CReopenEvent>(tester, Day(1999, 3, 3, 10), nullptr));
    Event(b, Fix(adminId, Day(1999, 3, 3, 11)));
    CDefect& c = NewDefect(adminId, Day(1999, 3, 2));
    // Estimates, comments and release notes have no column, so this defect may add only its found
    // date.
    Event(c, std::make_unique<CEstimateEvent>(adminId, Day(1999, 3, 3), nullptr, 2.0, kDateNotSet, "2.0"));
    Event(c, std::make_unique<CCommentEvent>(adminId, Day(1999, 3, 3), nullptr));
    Event(c, std::make_unique<CReleaseNotesEvent>(adminId, Day(1999, 3, 3), nullptr, "2.0"));
    NewDefect(adminId, Day(1999, 3, 4));  // after the period
    Store();

    auto band = Generate(MarchFirstToThird());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetFirstHeading(), "Date");
    EXPECT_EQ(LabelsOf(*band), (std::vector<std::string>{"03/01/1999", "03/02/1999", "03/03/1999"}));
    EXPECT_EQ(ColumnLabelsOf(*band), (std::vector<std::string>{"Open", "Fixed", "Verify Failed",
                                                               "Verify Passed", "Closed", "Re-opened"}));
    using Rows = std::vector<std::vector<uint32_t>>;
    // March 2 has two found defects, b and c. March 3 has b's two fixes and its re-open, and the
    // passed verification of a.
    EXPECT_EQ(CountsOf(*band), (Rows{{1, 1, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {0, 2, 0, 1, 0, 1}}));
    std::vector<uint32_t> totals;
    for (const CCountColumn& column : band->GetColumns())
        totals.push_back(column.total);
    // A total is the sum of its column over the rows: 1 + 2 + 0 found and 1 + 0 + 2 fixed.
    EXPECT_EQ(totals, (std::vector<uint32_t>{3, 3, 0, 1, 0, 1}));

    auto own = Generate(MarchFirstToThird(), tester);
    ASSERT_NE(own, nullptr);
    // Only b remains, because the tester found it. Its fixes count although the administrator made
    // them, so the limit goes by the defect and not by who entered the event. Days without counts
    // keep their rows.
    EXPECT_EQ(CountsOf(*own), (Rows{{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 1}}));
}

TEST_F(TrendTables, OneStateByPriorityAgainstHandCounts)
{
    const uint32_t p1 = ValueId(kKindPriority, 1), p2 = ValueId(kKindPriority, 2);
    // The return type is spelled out because a plain lambda would return a copy, and the events
    // added later would miss the stored defect.
    auto add = [&](uint32_t found, uint32_t priority) -> CDefect& {
        CDefect& d = NewDefect(adminId, found);
        d.SetPriorityId(priority);
        return d;
    };
    CDefect& d1 = add(Day(1999, 3, 1), p1);
    Event(d1, Fix(adminId, Day(1999, 3, 2)));
    Event(d1, std::make_unique<CVerifyEvent>(adminId, Day(1999, 3, 3), nullptr, 1));
    CDefect& d2 = add(Day(1999, 3, 1), p2);
    Event(d2, Fix(adminId, Day(1999, 3, 2)));
    // The last argument is the result: 1 for d1 is counted as passed, 0 here as failed.
    Event(d2, std::make_unique<CVerifyEvent>(adminId, Day(1999, 3, 3), nullptr, 0));
    CDefect& d3 = add(Day(1999, 3, 2), p1);
    Event(d3, Fix(adminId, Day(1999, 3, 2, 15)));
    Event(d3, std::make_unique<CCloseEvent>(adminId, Day(1999, 3, 3), nullptr, 0));
    CDefect& d4 = add(Day(1999, 3, 3), p2);
    Event(d4, Fix(adminId, Day(1999, 3, 3, 15)));
    add(Day(1999, 3, 3), p1);
    CDefect& d6 = add(Day(1999, 3, 1), p2);  // the re-open clears its fix
    Event(d6, Fix(adminId, Day(1999, 3, 1, 15)));
    Event(d6, std::make_unique<CCloseEvent>(adminId, Day(1999, 3, 2), nullptr, 0));
    Event(d6, std::make_unique<CReopenEvent>(adminId, Day(1999, 3, 3), nullptr));
    Store();

    using Pairs = std::vector<std::vector<uint32_t>>;
    // Each inner pair is one day's count for p1 and p2. In the fixed case March 2 has d1 and d3
    // under p1 and d2 under p2, and March 3 has d4; the later verification or close does not
    // remove a fix. States 5 and 6 go by the defect's present state, so d3 and d6 show up even on
    // days before their close or re-open.
    const std::vector<std::pair<uint16_t, Pairs>> cases = {
        {1, {{1, 2}, {1, 0}, {1, 1}}},  // found
        {2, {{0, 0}, {2, 1}, {0, 1}}},  // fixed
        {3, {{0, 0}, {0, 0}, {1, 0}}},  // verify passed
        {4, {{0, 0}, {0, 0}, {0, 1}}},  // verify failed
        {5, {{1, 0}, {1, 0}, {1, 0}}},  // closed now, in every row
        {6, {{0, 1}, {0, 1}, {0, 1}}},  // re-opened now, in every row
    };
    for (const auto& [state, expected] : cases) {
        SCOPED_TRACE(state);
        CTrendSettings s = MarchFirstToThird(kTrendStateByField);
        s.stateChoice = state;
        // Choice 2 gives columns by priority, which the key check below confirms.
        s.fieldChoice = 2;
        auto band = Generate(s);
        ASSERT_NE(band, nullptr);
        const size_t columns = band->GetColumns().size();
        // Guards the two indexed counts and the begin() + 2 below, and keeps columns - 2 from
        // wrapping.
        ASSERT_GE(columns, 2u);
        EXPECT_EQ(band->GetColumns()[0].key, p1);
        Pairs got;
        for (const CCountRow& row : band->GetRows()) {
            got.push_back({row.counts[0], row.counts[1]});
            // Holds only if the row has a count for every column and all those past the first two
            // are zero.
            EXPECT_EQ(std::count(row.counts.begin() + 2, row.counts.end(), 0u), std::ptrdiff_t(columns - 2));
            // The row also lists the defects behind its counts, as many as the two counts add up
            // to.
            EXPECT_EQ(row.defects.size(), size_t(row.counts[0] + row.counts[1]));
        }
        EXPECT_EQ(got, expected);
    }
}

TEST_F(TrendTables, NoTableForAnUnresolvedPeriodOrASettingOutOfRange)
{
    CTrendSettings open;
    EXPECT_EQ(Generate(open), nullptr);  // no defects, both ends open

    NewDefect(adminId, Day(1999, 3, 2));
    Store();
    // The same open settings now work, because a single defect is enough to give both ends a date.
    EXPECT_NE(Generate(open), nullptr);
    CTrendSettings backwards = MarchFirstToThird();
    std::swap(backwards.periodFrom, backwards.periodThrough);
    EXPECT_EQ(Generate(backwards), nullptr);

    // Starts from settings that are valid and applies one change, so a refusal can only come from
    // that change.
    auto with = [&](auto change) {
        CTrendSettings s = MarchFirstToThird(kTrendStateByField);
        change(s);
        return Generate(s) != nullptr;
    };
    // Without this check of the unchanged settings, the refusals below could all have some other
    // cause.
    EXPECT_TRUE(with([](CTrendSettings&) {}));
    EXPECT_FALSE(with([](CTrendSettings& s) { s.unit = 0; }));
    EXPECT_FALSE(with([](CTrendSettings& s) { s.unit = 4; }));
    EXPECT_FALSE(with([](CTrendSettings& s) { s.stateChoice = 7; }));
    EXPECT_FALSE(with([](CTrendSettings& s) { s.fieldChoice = 4; }));
    EXPECT_FALSE(with([](CTrendSettings& s) { s.reportOn = 3; }));
    // Report-on 1 does not look at the choices of report-on 2.
    EXPECT_TRUE(with([](CTrendSettings& s) {
        s.reportOn = kTrendStatusInPeriod;
        s.stateChoice = 9;
    }));
}

TEST_F(TrendTables, AnOpenPeriodRunsInWholeDaysFromTheFirstDefectToTheLastEvent)
{
    CDefect& early = NewDefect(adminId, Day(1999, 3, 5));
    Event(early, Fix(adminId, Day(1999, 3, 6, 9)));    // before noon, the first defect's time
    CDefect& late = NewDefect(adminId, Day(1999, 3, 9));
    late.SetDateFound(Day(1999, 3, 9));
    Event(late, Fix(adminId, Day(1999, 3, 12, 23)));   // after the last defect found
    // A defect without a reported-by entry still has its found date.
    auto* bare = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    // Being the earliest found date, this one decides the first row, so the period would start on
    // March 5 if such defects were passed over.
    bare->SetDateFound(Day(1999, 3, 2));
    pending.push_back(bare);
    Store();
    auto band = Generate(CTrendSettings{});
    ASSERT_NE(band, nullptr);
    // March 2 to March 12, both included, makes 11 days; the last one comes from the late fix,
    // since no defect was found after March 9.
    ASSERT_EQ(band->GetRows().size(), 11u);
    EXPECT_EQ(band->GetRows().front().label, "03/02/1999");
    EXPECT_EQ(band->GetRows().back().label, "03/12/1999");
    // Each fix in the row of its own day.
    const size_t fixed = FindTrendColumn(kStatusFixed, band->GetColumns()) - 1;
    // Row 4 is March 2 plus four days. Rows running from noon to noon, the time of the first
    // defect, would put this 9:00 fix in row 3.
    EXPECT_EQ(band->GetRows()[4].counts[fixed], 1u);   // 03/06
    EXPECT_EQ(band->GetRows()[10].counts[fixed], 1u);  // 03/12
    EXPECT_EQ(band->GetColumns()[fixed].total, 2u);
}

}  // namespace
