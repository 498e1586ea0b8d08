// The one-pass counting against the plain form it replaces: a filtered
// selection of the defect table for every bucket or row, on defects with
// several reported-by entries, for a user who sees everything and one who
// sees only the defects they found.
#include "tests/reports/CountReportSupport.h"

#include "filters/Filter.h"
#include "reports/DistributionReport.h"
#include "reports/ReportPeriod.h"
#include "reports/TrendReport.h"

#include <numeric>

namespace {

// Callback for the table's Select, which hands both numbers through unchanged: the first is the
// address of a filter, the second a user id. The filter therefore has to stay alive for the whole
// selection. Deleted records are turned away before the filter sees them.
bool Passes(CDBRecord* record, uintptr_t filter, uintptr_t user)
{
    return !record->IsDeleted() &&
           reinterpret_cast<const CFilter*>(filter)->Matches(*static_cast<CDefect*>(record), uint32_t(user)) == 1;
}

// The common form to which a generated table and the plain selection are both reduced. The
// comparison takes in all three members, so the order of the ids matters too and not just their
// number.
struct Row {
    std::string label;
    std::vector<uint32_t> ids;  // of the row's defects, in table order
    std::vector<uint32_t> counts;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this function by its name and uses it in failure messages. A row is shown by
// its label and size, which keeps the ids out of the output.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.label << " [" << row.ids.size() << " defects]";
}

// Defects counted over all the tables compared: the fixture is not empty.
size_t g_counted = 0;

// Reduces a generated table to plain rows, with defects turned into ids. It also adds the number
// of defects to g_counted, so a test that resets the counter can later show that it compared more
// than empty tables.
std::vector<Row> RowsOf(const CCountTableBand& band)
{
    std::vector<Row> rows;
    for (const CCountRow& r : band.GetRows()) {
        Row row{r.label, {}, r.counts};
        for (const CDefect* d : r.defects)
            row.ids.push_back(d->GetId());
        g_counted += row.ids.size();
        rows.push_back(row);
    }
    return rows;
}

class CountEquivalence : public CountReports {
public:
    void SetUp() override
    {
        CountReports::SetUp();
        // A fatal failure in the base class returns from that function only. Without this check
        // the setup would go on with a document that may not be there.
        if (HasFatalFailure())
            return;
        // The order matters, as the tests pick people by index: 1 is Ann, who is deleted in the
        // last test, and 3 is Tess, who sees only her own defects. The closing 0 stands for no
        // person, so some reports and events have nobody to name.
        people = {adminId, AddPerson("Ann", "Archer"), AddPerson("Bo", "Baker", true),
                  AddPerson("Tess", "Tester", false, AddOwnOnlyGroup()), 0};
        // A fixed seed gives the same defects in each run, so a mismatch can be reproduced.
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            // The upper half of the number is used because the low bits of this kind of generator
            // repeat after a short period.
            return (seed >> 16) % n;
        };
        auto value = [&](uint32_t kind) {
            const uint32_t count = doc->GetTable(kind)->GetCount();
            // Draws from 0 to count inclusive. 0 leaves the field without a value; the others are
            // 1-based positions, so with four values there are five equally weighted choices.
            const uint32_t pick = next(count + 1);
            return pick ? ValueId(kind, pick) : 0u;
        };
        const uint32_t start = DateToSeconds(1999, 2, 20, 0, 0, 0);
        for (int i = 0; i < 60; ++i) {
            // Dates fall on half-day steps plus up to an hour. The largest step, 59 times 43200
            // seconds, is 29.5 days, so the first reports lie between 20 February and 21 March
            // 1999.
            uint32_t when = start + next(60) * 43200 + next(3600);
            CDefect& d = NewDefect(people[next(5)], when);
            // Later entries by other people on other days.
            for (uint32_t extra = next(3); extra > 0; --extra) {
                // Up to two more entries with a person and date of their own. The date is drawn
                // afresh and can lie before that of the first entry, so the found date of a defect
                // is not a single value.
                auto entry = std::make_unique<CReportedBy>();
                entry->SetReporterId(people[next(5)]);
                entry->SetDateFound(start + next(60) * 43200);
                d.AddReportedBy(std::move(entry));
            }
            d.CopyFromFirstReport();
            d.SetTypeId(value(kKindType));
            d.SetPriorityId(value(kKindPriority));
            d.SetProductId(value(kKindProduct));
            d.SetDispositionId(value(kKindDisposition));
            for (uint32_t events = next(6); events > 0; --events) {
                // Time moves on by ten minutes to three days and ten minutes, so the events of a
                // defect have rising dates and none falls on the report's own second.
                when += next(4) * 86400 + 600;
                const uint32_t who = people[next(5)];
                switch (next(6)) {
                case 0: Event(d, std::make_unique<CAssignEvent>(who, when, nullptr)); break;
                case 1: Event(d, Fix(who, when)); break;
                case 2: Event(d, std::make_unique<CVerifyEvent>(who, when, nullptr, uint8_t(next(2)))); break;
                case 3: Event(d, std::make_unique<CCloseEvent>(who, when, nullptr, 0)); break;
                case 4: Event(d, std::make_unique<CReopenEvent>(who, when, nullptr)); break;
                default: Event(d, std::make_unique<CCommentEvent>(who, when, nullptr)); break;
                }
            }
        }
        // The pointers are copied before Store() is called, because one of the defects is needed
        // again afterwards.
        std::vector<CDefect*> made = pending;
        Store();
        // One deleted defect stays in the data to show that the reports leave it out just as the
        // plain selection does.
        ASSERT_EQ(doc->GetDefectTable()->DeleteRecord(made[7], true), dbOK);
    }

    // The slow reference: one pass over the defect table for one filter and one user, giving ids
    // in the order of the returned list. The reports under test must come to the same rows.
    std::vector<uint32_t> Select(const CFilter& filter, uint32_t user)
    {
        // Done on each call, since the callers change the restrictions of the same filter between
        // selections.
        filter.PrepareForUse();
        std::unique_ptr<CItemArray> list(
            doc->GetDefectTable()->Select(Passes, reinterpret_cast<uintptr_t>(&filter), user));
        std::vector<uint32_t> ids;
        // Positions in the list run from 1 to the count.
        for (uint32_t i = 1; i <= list->GetCount(); ++i) {
            void* item = nullptr;
            list->GetAt(i, &item);
            ids.push_back(static_cast<CDefect*>(item)->GetId());
        }
        return ids;
    }

    // Counts of the row's defects by a field's value ids into the columns.
    std::vector<uint32_t> CountBy(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& keys,
                                  uint32_t (CDefect::*field)() const)
    {
        std::vector<uint32_t> counts(keys.size(), 0);
        for (uint32_t id : ids) {
            const auto* d = static_cast<CDefect*>(doc->GetDefectTable()->FindById(id));
            // A value that is not among the keys, such as 0 or that of a deleted record, is left
            // uncounted here. The sum then falls short of the number of ids, and CountInto uses
            // that gap.
            const auto at = std::find(keys.begin(), keys.end(), (d->*field)());
            if (at != keys.end())
                ++counts[size_t(at - keys.begin())];
        }
        return counts;
    }

    // Each row's counts by the keys' columns, then a column "Unknown" for
    // the defects that no key took, when some row has any.
    void CountInto(std::vector<Row>& rows, const std::vector<uint32_t>& keys, uint32_t (CDefect::*field)() const)
    {
        // Two passes are needed because one row with a gap gives all rows the extra column. With
        // counts 2 and 1 for four defects a row gets a further 1, while a row without a gap gets a
        // 0.
        bool missed = false;
        for (Row& row : rows) {
            row.counts = CountBy(row.ids, keys, field);
            missed = missed || std::accumulate(row.counts.begin(), row.counts.end(), 0u) != row.ids.size();
        }
        if (missed)
            for (Row& row : rows)
                row.counts.push_back(uint32_t(row.ids.size()) - std::accumulate(row.counts.begin(), row.counts.end(), 0u));
    }

    // Ids in record order, which is also the order in which the tests expect the columns or rows.
    std::vector<uint32_t> Keys(uint32_t kind)
    {
        std::vector<uint32_t> keys;
        for (uint32_t i = 1; i <= doc->GetTable(kind)->GetCount(); ++i)
            keys.push_back(doc->GetTable(kind)->RecordAt(i)->GetId());
        return keys;
    }

    // Filled by SetUp; the tests use the indexes 1 and 3.
    std::vector<uint32_t> people;
};

TEST_F(CountEquivalence, TrendOneStateByFieldMatchesASelectionPerBucket)
{
    // The range starts on the last day of a month and ends on the second of another, so the month
    // buckets at both ends are cut short. It also begins before the first defect, which gives
    // empty buckets.
    const uint32_t from = DateToSeconds(1999, 1, 31, 0, 0, 0), through = DateToSeconds(1999, 4, 2, 0, 0, 0);
    g_counted = 0;
    // Three units, six states and two users make 36 tables, each compared as a whole.
    for (uint16_t unit : {kTrendByDay, kTrendByWeek, kTrendByMonth})
        for (uint16_t state = 1; state <= 6; ++state)
            for (uint32_t user : {adminId, people[3]}) {
                SCOPED_TRACE(testing::Message() << "unit " << unit << " state " << state << " user " << user);
                CTrendSettings s;
                s.periodFrom = from;
                s.periodThrough = through;
                s.unit = unit;
                s.reportOn = kTrendStateByField;
                s.stateChoice = state;
                // Field 2 is the priority here, which is why the expected columns below come from
                // the priority table.
                s.fieldChoice = 2;
                auto band = GenerateTrendTable(s, *doc, user, "T");
                ASSERT_NE(band, nullptr);

                std::vector<Row> expected;
                CFilter filter(doc.get());
                for (const CTrendBucket& b : MakeTrendBuckets(from, through, unit)) {
                    // The filter is reused, so the date and status of the previous bucket have to
                    // be cleared first.
                    filter.Clear();
                    FilterRestrictions& r = filter.Restrictions();
                    // Indexed by state minus one. States 3 and 4 both go by the verified date and
                    // are told apart by the status below: state 3 asks for status 4, and state 4
                    // for status 3.
                    const size_t date[] = {kFilterDateFound, kFilterDateFixed, kFilterDateVerified,
                                           kFilterDateVerified};
                    // States 5 and 6 have no date restriction at all, so the same defects are
                    // expected in all buckets of such a table.
                    if (state <= 4)
                        r.dates[date[state - 1]] = {kFilterDateFromThrough, b.start, b.end};
                    // A 0 means no status restriction: states 1 and 2 select by their date alone.
                    const uint32_t status[] = {0, 0, 4, 3, 5, 6};
                    if (status[state - 1])
                        r.status = {1, {status[state - 1]}};
                    expected.push_back({b.label, Select(filter, user), {}});
                }
                // Comes after the loop because the "Unknown" column depends on all the rows
                // together.
                CountInto(expected, Keys(kKindPriority), &CDefect::GetPriorityId);
                EXPECT_EQ(RowsOf(*band), expected);
            }
    // Guards against a run that passes because both sides are empty.
    EXPECT_GT(g_counted, 500u);
}

TEST_F(CountEquivalence, DistributionMatchesASelectionPerRow)
{
    const uint32_t from = DateToSeconds(1999, 3, 1, 0, 0, 0), through = DateToSeconds(1999, 3, 15, 0, 0, 0);
    g_counted = 0;
    auto settings = [&](uint16_t reportOn) {
        CDistributionSettings s;
        s.periodFrom = from;
        s.periodThrough = through;
        s.reportOn = reportOn;
        return s;
    };
    // Returns the index of the date together with its range, so the caller can unpack both and set
    // that one restriction.
    auto ranged = [&](size_t date) {
        FilterDate d;
        d.mode = kFilterDateFromThrough;
        d.from = from;
        d.through = through;
        return std::pair{date, d};
    };
    for (uint32_t user : {adminId, people[3]}) {
        SCOPED_TRACE(user);
        // By person: the date and person restrictions of each event choice.
        const std::pair<size_t, FilterList FilterRestrictions::*> byEvent[] = {
            {kFilterDateFound, &FilterRestrictions::foundBy},
            {kFilterDateAssigned, &FilterRestrictions::assignedTo},
            {kFilterDateFixed, &FilterRestrictions::fixedBy},
            {kFilterDateVerified, &FilterRestrictions::verifiedBy},
            {kFilterDateClosed, &FilterRestrictions::closedBy},
        };
        // The choice selects both the report's event and, less one, the matching pair in byEvent:
        // choice 2 is the assigned date with the assigned-to list.
        for (uint16_t choice = 1; choice <= 5; ++choice) {
            SCOPED_TRACE(choice);
            CDistributionSettings s = settings(kDistributionByPerson);
            s.eventChoice = choice;
            auto band = GenerateDistributionTable(s, *doc, user, "D");
            ASSERT_NE(band, nullptr);
            std::vector<Row> expected;
            CFilter filter(doc.get());
            auto [date, range] = ranged(byEvent[choice - 1].first);
            filter.Restrictions().dates[date] = range;
            // Runs one past the last person on purpose. That position has no record, so the id
            // becomes 0 and the row collects defects with no known person under "Unknown".
            for (uint32_t i = 1; i <= doc->GetUserTable()->GetCount() + 1; ++i) {
                const CDBRecord* person = doc->GetUserTable()->RecordAt(i);
                const uint32_t id = person ? person->GetId() : 0;
                // Only the person list is replaced; the date range set before the loop stays in
                // force.
                filter.Restrictions().*byEvent[choice - 1].second = {1, {id}};
                const std::vector<uint32_t> ids = Select(filter, user);
                std::string label = "Unknown";
                if (person)
                    static_cast<const CUser*>(person)->GetDisplayName(label);
                // The row is expected even when nothing was selected, also for "Unknown". The
                // field reports below differ in this.
                expected.push_back({label, ids, {uint32_t(ids.size())}});
            }
            EXPECT_EQ(RowsOf(*band), expected);
        }

        // Found by a field, and status by a field.
        const std::tuple<uint16_t, uint32_t, FilterList FilterRestrictions::*> byField[] = {
            {1, kKindStateName, &FilterRestrictions::status},
            {2, kKindType, &FilterRestrictions::type},
            {3, kKindPriority, &FilterRestrictions::priority},
            {4, kKindProduct, &FilterRestrictions::product},
            {8, kKindDisposition, &FilterRestrictions::disposition},
        };
        for (const auto& [field, kind, list] : byField) {
            SCOPED_TRACE(field);
            CDistributionSettings s = settings(kDistributionByField);
            s.foundByField = field;
            auto band = GenerateDistributionTable(s, *doc, user, "D");
            ASSERT_NE(band, nullptr);
            std::vector<Row> expected;
            CFilter filter(doc.get());
            auto [date, range] = ranged(kFilterDateFound);
            filter.Restrictions().dates[date] = range;
            std::vector<uint32_t> keys = Keys(kind);
            // The extra key 0 selects the defects without a value in this field and comes last, as
            // the "Unknown" row does in the report.
            keys.push_back(0);
            for (uint32_t key : keys) {
                filter.Restrictions().*list = {1, {key}};
                const std::vector<uint32_t> ids = Select(filter, user);
                std::string label = "Unknown";
                if (key)
                    doc->FindRecord(kind, key)->GetName(label);
                // Named values keep their row when it is empty, while "Unknown" appears only if it
                // has defects.
                if (key || !ids.empty())
                    expected.push_back({label, ids, {uint32_t(ids.size())}});
            }
            EXPECT_EQ(RowsOf(*band), expected);
        }

        CDistributionSettings s = settings(kDistributionStatusByField);
        // Status by field 2, the priority: the states make the rows and the priorities the
        // columns, so the counts are added by CountInto as in the trend test.
        s.statusByField = 2;
        auto band = GenerateDistributionTable(s, *doc, user, "D");
        ASSERT_NE(band, nullptr);
        std::vector<Row> expected;
        CFilter filter(doc.get());
        auto [date, range] = ranged(kFilterDateFound);
        filter.Restrictions().dates[date] = range;
        // The rows come from the state table alone, with no added key 0, so this report is
        // expected to have no "Unknown" row.
        for (uint32_t state : Keys(kKindStateName)) {
            filter.Restrictions().status = {1, {state}};
            const std::vector<uint32_t> ids = Select(filter, user);
            std::string label;
            doc->FindRecord(kKindStateName, state)->GetName(label);
            expected.push_back({label, ids, {}});
        }
        CountInto(expected, Keys(kKindPriority), &CDefect::GetPriorityId);
        EXPECT_EQ(RowsOf(*band), expected);
    }
    EXPECT_GT(g_counted, 200u);
}

// Ann and the second priority are deleted, their defects stay: every
// defect of a period is still counted once, and the totals add up to it.
TEST_F(CountEquivalence, WithAPersonAndAValueDeletedEveryDefectIsCountedOnce)
{
    CDBRecord* ann = doc->GetUserTable()->FindById(people[1]);
    ASSERT_EQ(doc->GetUserTable()->DeleteRecord(ann, true), dbOK);
    // The record can still be reached through its old pointer and is marked as deleted, so defects
    // that name this person now refer to a deleted record.
    ASSERT_TRUE(ann->IsDeleted());
    CDBRecord* priority = doc->GetTable(kKindPriority)->FindById(ValueId(kKindPriority, 2));
    ASSERT_EQ(doc->GetTable(kKindPriority)->DeleteRecord(priority, true), dbOK);

    // Wide enough for the whole fixture: reports end on 21 March, and five events of at most three
    // days and ten minutes each lead no further than 5 April.
    const uint32_t from = DateToSeconds(1999, 2, 20, 0, 0, 0), through = DateToSeconds(1999, 4, 20, 0, 0, 0);
    // Selects by date alone, with no person or value restriction, so the number does not depend on
    // the deleted records. It is the figure the tables have to add up to.
    auto selected = [&](size_t date, uint32_t user) {
        CFilter filter(doc.get());
        filter.Restrictions().dates[date] = {kFilterDateFromThrough, from, through};
        return Select(filter, user).size();
    };
    // Row sums equal the totals equal what the period selects.
    auto expectAllCounted = [&](const CCountTableBand& band, size_t selection) {
        // Cells are summed by row, and the totals are taken from the columns. A defect dropped or
        // counted twice makes a row differ from its defect list or the sum differ from the
        // selection.
        uint32_t cells = 0, totals = 0;
        for (const CCountRow& row : band.GetRows()) {
            const uint32_t sum = std::accumulate(row.counts.begin(), row.counts.end(), 0u);
            EXPECT_EQ(sum, row.defects.size()) << row.label;
            cells += sum;
        }
        for (const CCountColumn& column : band.GetColumns())
            totals += column.total;
        EXPECT_EQ(cells, totals);
        EXPECT_EQ(cells, selection);
        EXPECT_GT(cells, 0u);
    };
    // Collected over all tables and both users, because a single table need not have an "Unknown"
    // row or column with defects in it.
    size_t unknownRows = 0, unknownColumns = 0;
    auto note = [&](const CCountTableBand& band) {
        for (const CCountRow& row : band.GetRows())
            unknownRows += row.label == "Unknown" && !row.defects.empty();
        for (const CCountColumn& column : band.GetColumns())
            unknownColumns += column.label == "Unknown" && column.total != 0;
    };
    for (uint32_t user : {adminId, people[3]}) {
        SCOPED_TRACE(user);
        struct Case {
            uint16_t reportOn;
            uint16_t choice;  // of the event, the found-by or the status-by field
            size_t date;      // the date the period selects by
        };
        // Five event choices, eight found-by fields and four status-by fields make 17 tables for
        // each user.
        std::vector<Case> cases;
        const size_t eventDates[] = {kFilterDateFound, kFilterDateAssigned, kFilterDateFixed, kFilterDateVerified,
                                     kFilterDateClosed};
        // Reports by person select by the date of their event; the other two kinds go by the found
        // date throughout.
        for (uint16_t choice = 1; choice <= 5; ++choice)
            cases.push_back({kDistributionByPerson, choice, eventDates[choice - 1]});
        for (uint16_t field = 1; field <= 8; ++field)
            cases.push_back({kDistributionByField, field, kFilterDateFound});
        for (uint16_t field = 1; field <= 4; ++field)
            cases.push_back({kDistributionStatusByField, field, kFilterDateFound});
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "report-on " << c.reportOn << ", choice " << c.choice);
            CDistributionSettings s;
            s.periodFrom = from;
            s.periodThrough = through;
            s.reportOn = c.reportOn;
            // The same number goes into all three choices, so a case needs no knowledge of which
            // one its report reads.
            s.eventChoice = s.foundByField = s.statusByField = c.choice;
            auto band = GenerateDistributionTable(s, *doc, user, "D");
            ASSERT_NE(band, nullptr);
            expectAllCounted(*band, selected(c.date, user));
            note(*band);
        }
        // A trend by priority: each bucket's defects once among the columns.
        CTrendSettings t;
        t.periodFrom = from;
        t.periodThrough = through;
        t.unit = kTrendByWeek;
        t.reportOn = kTrendStateByField;
        t.fieldChoice = 2;
        // State 1 goes by the found date with no status restriction, so the total can be compared
        // with a plain selection by that date.
        t.stateChoice = 1;
        auto trend = GenerateTrendTable(t, *doc, user, "T");
        ASSERT_NE(trend, nullptr);
        expectAllCounted(*trend, selected(kFilterDateFound, user));
        note(*trend);
    }
    // The deleted person and value did land somewhere: under "Unknown".
    EXPECT_GT(unknownRows, 0u);
    // Without these two checks the sums could agree although no defect had ever reached an
    // "Unknown" row or column.
    EXPECT_GT(unknownColumns, 0u);
}

}  // namespace
