// The trend and distribution tables over 50,000 defects with about ten
// events each across two years, against SQLite's GROUP BY over the same
// rows in an in-memory database (defects and events, a bucket table joined
// for months), in the same run. The defects are written to a project file
// and loaded from it as opening a project loads them, so they lie in memory
// as loaded defects lie. Each round times both sides back to back; the
// bench stops when the two give different counts.
#include "bench/reports/BenchCounting.h"

#include "bench/support/BenchDoc.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchStats.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "reports/DistributionReport.h"
#include "reports/ReportPeriod.h"
#include "reports/TrendReport.h"

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Both ends are inclusive: 1999 has 365 days and 2000 has 366, so the period spans 731 days, the
// number Fill picks its found days from. A change to either date needs that 731 changed too.
const uint32_t kFrom = DateToSeconds(1999, 1, 1, 0, 0, 0);
const uint32_t kThrough = DateToSeconds(2000, 12, 31, 23, 59, 59);
constexpr uint32_t kPersons = 200;
constexpr uint32_t kValues = 5;  // of each list

// (row key, column key) -> count; rows and columns by the keys both sides know.
using Cells = std::map<std::pair<int64_t, int64_t>, uint32_t>;

// Owns the in-memory connection for one bench run. Load fills it through Exec and Prepare, and
// each case then runs its prepared statement through Query once a round.
class CSql {
public:
    CSql() { BenchCheck(sqlite3_open(":memory:", &m_db) == SQLITE_OK, "sqlite open"); }
    ~CSql() { sqlite3_close(m_db); }
    void Exec(const std::string& sql)
    {
        BenchCheck(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql.c_str());
    }
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        BenchCheck(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK, sql.c_str());
        return statement;
    }
    // Rows of (row key, column key, count), or (row key, count) with column 0.
    Cells Query(sqlite3_stmt* statement)
    {
        // The last column is taken as the count and the first as the row key. A row (3, 2, 17)
        // adds 17 to cell {3, 2}; a two-column row (3, 17) adds 17 to cell {3, 0}. Rows that share
        // both keys are summed.
        Cells cells;
        const int columns = sqlite3_column_count(statement);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const int64_t row = sqlite3_column_int64(statement, 0);
            const int64_t column = columns == 3 ? sqlite3_column_int64(statement, 1) : 0;
            cells[{row, column}] += uint32_t(sqlite3_column_int64(statement, columns - 1));
        }
        // Any end other than SQLITE_DONE is an error and not an empty result. The reset lets the
        // same statement run again from its first row in the next round.
        BenchCheck(rc == SQLITE_DONE && sqlite3_reset(statement) == SQLITE_OK, "sqlite query");
        return cells;
    }

private:
    sqlite3* m_db = nullptr;
};

// The project the reports read. The tables take the address of doc and doc.tables points back at
// the tables, so doc is declared first and the struct has to stay where it was built: a copy would
// still point into the original.
struct CBenchProject {
    CBenchDoc doc;
    CDefectTable defects{&doc};
    CUserTable persons{&doc};
    CFieldValueTable states{kKindStateName, &doc};
    CFieldValueTable types{kKindType, &doc};
    CFieldValueTable priorities{kKindPriority, &doc};

    CBenchProject()
    {
        // The report generators are handed only the doc, so each table has to be entered here
        // under its kind before a report is made.
        doc.tables[kKindDefect] = &defects;
        doc.tables[kKindUser] = &persons;
        doc.tables[kKindStateName] = &states;
        doc.tables[kKindType] = &types;
        doc.tables[kKindPriority] = &priorities;
    }
    static void Append(CDBRecordList& table, CDBRecord* record, uint32_t id)
    {
        record->SetId(id);
        // InsertItemsAt takes the address of an array of item pointers, here an array of one. The
        // id is set before the record goes in.
        void* item = record;
        table.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    void AddValues(CFieldValueTable& table, uint32_t count, const char* prefix)
    {
        // Ids and order numbers both run from 1, which leaves 0 free to stand for no value; the
        // second type gets id 2, order 2 and the name "Type 2".
        for (uint32_t i = 1; i <= count; ++i) {
            auto* value = static_cast<CFieldValue*>(table.NewRecord());
            value->SetName(prefix + std::to_string(i));
            value->SetOrder(i);
            Append(table, value, i);
        }
    }
};

// Builds the data both sides count. The six states get ids 1 to 6, the same numbers the SQL side
// uses for states: 1 for found and 2 to 6 from kEventState. Adding a state or changing their order
// means changing that expression too.
void Fill(CBenchProject& p, uint32_t count)
{
    p.AddValues(p.states, 6, "State ");
    p.AddValues(p.types, kValues, "Type ");
    p.AddValues(p.priorities, kValues, "Priority ");
    for (uint32_t i = 1; i <= kPersons; ++i) {
        auto* person = static_cast<CUser*>(p.persons.NewRecord());
        person->SetFirstName("Person");
        person->SetLastName(std::to_string(i));
        person->SetCustomerFlag(i % 4 == 0);
        CBenchProject::Append(p.persons, person, i);
    }
    // With the seed fixed, repeated runs of one build count the same defects. Adding, dropping or
    // moving a pick call shifts all the values drawn after it.
    std::mt19937 random(7);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    const uint16_t kinds[] = {kEventAssign, kEventFix,    kEventVerify,  kEventClose,
                              kEventReopen, kEventComment, kEventEstimate};
    for (uint32_t i = 1; i <= count; ++i) {
        auto* d = static_cast<CDefect*>(p.defects.NewRecord());
        // Day 0 to 730 plus second 0 to 86,399 gives an offset of at most 63,158,399 seconds, the
        // last second of the 731 days, so no defect is found outside the period.
        uint32_t when = kFrom + pick(731) * 86400 + pick(86400);
        auto entry = std::make_unique<CReportedBy>();
        // About one defect in fifty gets reporter 0, so that the person table also has to count
        // defects with no known finder.
        entry->SetReporterId(pick(50) ? 1 + pick(kPersons) : 0);
        entry->SetDateFound(when);
        d->AddReportedBy(std::move(entry));
        // Has to follow AddReportedBy, since before that the defect has no first report to copy
        // from.
        d->CopyFromFirstReport();
        // About one defect in twenty has type 0, which exercises the "Unknown" row of the type
        // table. Priorities are always set.
        d->SetTypeId(pick(20) ? 1 + pick(kValues) : 0);
        d->SetPriorityId(1 + pick(kValues));
        // Gives 8 to 12 events, ten on average.
        for (uint32_t e = 8 + pick(5); e > 0; --e) {
            // Each event comes zero to just under three days after the one before, so events are
            // added in date order. Twelve of them can reach almost 36 days past the found date and
            // so past the end of the period; both sides have to leave those late ones out by their
            // date bounds.
            when += pick(3 * 86400);
            const uint32_t who = 1 + pick(kPersons);
            switch (kinds[pick(7)]) {
            case kEventAssign: d->AddEvent(std::make_unique<CAssignEvent>(who, when, nullptr)); break;
            case kEventFix: d->AddEvent(std::make_unique<CFixEvent>(who, when, nullptr, 1.0, 0, 0, 0, "1")); break;
            case kEventVerify:
                d->AddEvent(std::make_unique<CVerifyEvent>(who, when, nullptr, uint8_t(pick(2))));
                break;
            case kEventClose: d->AddEvent(std::make_unique<CCloseEvent>(who, when, nullptr, 0)); break;
            case kEventReopen: d->AddEvent(std::make_unique<CReopenEvent>(who, when, nullptr)); break;
            case kEventComment: d->AddEvent(std::make_unique<CCommentEvent>(who, when, nullptr)); break;
            default: d->AddEvent(std::make_unique<CEstimateEvent>(who, when, nullptr, 1.0, kDateNotSet, "1")); break;
            }
        }
        CBenchProject::Append(p.defects, d, i);
    }
    ReloadThroughFile(p.defects, kKindDefect);
}

// Copies the records of the project into SQLite, so both sides count the same data. Status and
// fixed date are taken as CDefect gives them, so the cases that use them compare the counting and
// not how a status is worked out from events.
void Load(CSql& sql, CBenchProject& p, const std::vector<CTrendBucket>& months)
{
    sql.Exec("CREATE TABLE defects (id INTEGER PRIMARY KEY, found INTEGER, finder INTEGER, type INTEGER, "
             "prio INTEGER, status INTEGER, fixed INTEGER)");
    sql.Exec("CREATE TABLE events (defect INTEGER, kind INTEGER, date INTEGER, passed INTEGER)");
    // The column is called last because END is a keyword in SQL. It holds the inclusive end of the
    // bucket, as the BETWEEN of the month join expects.
    sql.Exec("CREATE TABLE months (n INTEGER PRIMARY KEY, start INTEGER, last INTEGER)");
    // One transaction around all the inserts; otherwise each of the roughly half a million event
    // rows would be a transaction of its own.
    sql.Exec("BEGIN");
    sqlite3_stmt* defect = sql.Prepare("INSERT INTO defects VALUES (?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* event = sql.Prepare("INSERT INTO events VALUES (?, ?, ?, ?)");
    for (uint32_t i = 1; i <= p.defects.GetCount(); ++i) {
        const auto* d = static_cast<const CDefect*>(p.defects.RecordAt(i));
        // The values stand in the column order of the defects table, as the INSERT names no
        // columns. SQLite numbers parameters from 1, hence v + 1 below.
        const int64_t values[] = {d->GetId(),       d->GetDateFound(),  d->GetFoundById(), d->GetTypeId(),
                                  d->GetPriorityId(), d->GetStatus(), d->GetDateFixed()};
        for (int v = 0; v < 7; ++v)
            sqlite3_bind_int64(defect, v + 1, values[v]);
        // An INSERT gives no rows, so one step ends in SQLITE_DONE. The reset is needed before the
        // next defect's values can be bound.
        BenchCheck(sqlite3_step(defect) == SQLITE_DONE && sqlite3_reset(defect) == SQLITE_OK, "insert defect");
        for (uint32_t e = 1; e <= d->GetEventCount(); ++e) {
            const CDefectEvent* ev = d->GetEvent(e);
            // Only verify events carry a result. The others store 0, the same as a failed verify,
            // which does no harm because kEventState looks at passed only for kind 4.
            const auto* verify = dynamic_cast<const CVerifyEvent*>(ev);
            const int64_t row[] = {d->GetId(), ev->m_type, ev->m_date, verify ? verify->m_passed : 0};
            for (int v = 0; v < 4; ++v)
                sqlite3_bind_int64(event, v + 1, row[v]);
            BenchCheck(sqlite3_step(event) == SQLITE_DONE && sqlite3_reset(event) == SQLITE_OK, "insert event");
        }
    }
    sqlite3_finalize(defect);
    sqlite3_finalize(event);
    sqlite3_stmt* month = sql.Prepare("INSERT INTO months VALUES (?, ?, ?)");
    // Months are numbered from 0, as Numbered numbers the rows of the report's table; numbering
    // from 1 would put every count one row off.
    for (size_t m = 0; m < months.size(); ++m) {
        sqlite3_bind_int64(month, 1, int64_t(m));
        sqlite3_bind_int64(month, 2, months[m].start);
        sqlite3_bind_int64(month, 3, months[m].end);
        BenchCheck(sqlite3_step(month) == SQLITE_DONE && sqlite3_reset(month) == SQLITE_OK, "insert month");
    }
    sqlite3_finalize(month);
    sql.Exec("COMMIT");
}

// The table's cells by the keys the SQL side groups on: the bucket's
// number or the row's id, and the column's key.
Cells CellsOf(const CCountTableBand& band, const std::vector<int64_t>& rowKeys)
{
    // Cells with a count of zero are left out, because GROUP BY gives no row for an empty group.
    // With them in, the two maps would differ even when all counts agree. rowKeys needs an entry
    // for each row of the band.
    Cells cells;
    for (size_t r = 0; r < band.GetRows().size(); ++r)
        for (size_t c = 0; c < band.GetColumns().size(); ++c)
            if (const uint32_t n = band.GetRows()[r].counts[c])
                cells[{rowKeys[r], band.GetColumns()[c].key}] = n;
    return cells;
}

// Keys 0 to n - 1 for tables whose rows are time buckets, matching the bucket numbers the queries
// work out.
std::vector<int64_t> Numbered(size_t n)
{
    std::vector<int64_t> keys(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = int64_t(i);
    return keys;
}

// One comparison: two calls that must give equal cells under the same keys. Both are run once in
// each round, so they have to be repeatable.
struct CCase {
    std::string name;
    std::function<Cells()> ours;
    std::function<Cells()> sql;
};

void Race(const CCase& c, int rounds)
{
    CBenchSamples ours, sql, ratios;
    for (int round = 0; round < rounds; ++round) {
        Cells a, b;
        // Each side's time includes building its map of cells: CellsOf on one side, the row loop
        // of Query on the other.
        const double t1 = BenchTimed([&] { a = c.ours(); });
        const double t2 = BenchTimed([&] { b = c.sql(); });
        // Compares keys as well as counts, so a count in the wrong bucket fails just as a wrong
        // count does. It is checked in each round, outside the timed calls.
        if (a != b) {
            std::fprintf(stderr, "bench_reports: %s: the counts differ (%zu cells against %zu)\n", c.name.c_str(),
                         a.size(), b.size());
            std::exit(1);
        }
        ours.Add(t1);
        sql.Add(t2);
        // The ratio is taken within a round, so a slow spell of the machine tends to weigh on both
        // times; 2 ms against 8 ms gives 0.25. The median printed from these need not equal the
        // quotient of the two median times.
        ratios.Add(t1 / t2);
    }
    std::printf("%-34s ours %7.2f ms  sqlite %7.2f ms (medians)", c.name.c_str(), ours.Median() * 1e3,
                sql.Median() * 1e3);
    ratios.Print("  ours/sqlite %.2f / %.2f / %.2f (min/median/max)\n");
}

// The state an event brings, as the trend counts it.
const char* const kEventState =
    "CASE kind WHEN 3 THEN 2 WHEN 4 THEN (CASE passed WHEN 0 THEN 3 ELSE 4 END) WHEN 5 THEN 5 WHEN 6 THEN 6 END";

}  // namespace

int RunCountingBench(uint32_t count, int rounds)
{
    PrintLoadAverage("bench_reports counting");
    CBenchProject project;
    Fill(project, count);
    const std::vector<CTrendBucket> months = MakeTrendBuckets(kFrom, kThrough, kTrendByMonth);
    CSql sql;
    Load(sql, project, months);
    std::printf("%u defects, %u persons, two years\n", count, kPersons);

    // All cases are set up before the first race, so preparing statements is not timed. The calls
    // hold project and sql by reference, and both are declared earlier and so outlive this vector;
    // settings and statements are captured by value because they are locals of a loop or block.
    std::vector<CCase> cases;
    for (uint16_t unit : {kTrendByDay, kTrendByWeek, kTrendByMonth}) {
        const std::vector<CTrendBucket> buckets = MakeTrendBuckets(kFrom, kThrough, unit);
        // The upper bound comes from the report's own last bucket and not from kThrough, so both
        // sides cover the same dates even where that bucket ends on another day.
        const std::string last = std::to_string(buckets.back().end);
        const std::string from = std::to_string(kFrom);
        // Integer division gives the bucket: a date ten days after kFrom is 864,000 seconds in,
        // and 864,000 / 604,800 is 1, the second week. The step is not used for months, whose
        // lengths vary.
        const std::string step = unit == kTrendByDay ? "86400" : "604800";
        // Found dates count as state 1; the bucket by arithmetic or by the month table.
        const std::string bucketOf = unit == kTrendByMonth ? "m.n" : "(date - " + from + ") / " + step;
        const std::string join = unit == kTrendByMonth ? " JOIN months m ON date BETWEEN m.start AND m.last" : "";
        // UNION ALL is needed, as a plain UNION would merge two events with the same date and
        // state and lose a count. Kinds that kEventState does not list give NULL and are dropped.
        // GROUP BY 1, 2 refers to the first two selected columns, bucket and state.
        const std::string query = "SELECT " + bucketOf + ", state, COUNT(*) FROM (SELECT found AS date, 1 AS state "
                                  "FROM defects UNION ALL SELECT date, " + kEventState + " FROM events) " + join +
                                  " WHERE state IS NOT NULL AND date BETWEEN " + from + " AND " + last +
                                  " GROUP BY 1, 2";
        sqlite3_stmt* statement = sql.Prepare(query);
        CTrendSettings s;
        s.periodFrom = kFrom;
        s.periodThrough = kThrough;
        s.unit = unit;
        // Indexed by the unit's own value, with the empty entry filling index 0.
        const char* names[] = {"", "trend status in period by day", "trend status in period by week",
                               "trend status in period by month"};
        cases.push_back({names[unit],
                         [&project, s] {
                             auto band = GenerateTrendTable(s, project.doc, 0, "Trend");
                             return CellsOf(*band, Numbered(band->GetRows().size()));
                         },
                         [&sql, statement] { return sql.Query(statement); }});
    }
    {
        const std::string last = std::to_string(MakeTrendBuckets(kFrom, kThrough, kTrendByWeek).back().end);
        sqlite3_stmt* statement = sql.Prepare("SELECT (fixed - " + std::to_string(kFrom) +
                                              ") / 604800, prio, COUNT(*) FROM defects WHERE fixed BETWEEN " +
                                              std::to_string(kFrom) + " AND " + last + " GROUP BY 1, 2");
        CTrendSettings s;
        s.periodFrom = kFrom;
        s.periodThrough = kThrough;
        s.unit = kTrendByWeek;
        s.reportOn = kTrendStateByField;
        // Choice 2 has to stand for the fixed date and field choice 2 for the priority, as the
        // query beside it groups the fixed dates by prio.
        s.stateChoice = 2;
        s.fieldChoice = 2;
        cases.push_back({"trend fixed by priority by week",
                         [&project, s] {
                             auto band = GenerateTrendTable(s, project.doc, 0, "Trend");
                             return CellsOf(*band, Numbered(band->GetRows().size()));
                         },
                         [&sql, statement] { return sql.Query(statement); }});
    }
    const std::string period = " WHERE found BETWEEN " + std::to_string(kFrom) + " AND " + std::to_string(kThrough);
    // The first two queries return no column key, so Query files their counts under column 0, and
    // the single column of the matching report table must have key 0 as well.
    const struct {
        const char* name;
        uint16_t reportOn, field;
        std::string query;
    } distributions[] = {
        {"distribution found by person", kDistributionByPerson, 1,
         "SELECT finder, COUNT(*) FROM defects" + period + " GROUP BY 1"},
        {"distribution found by type", kDistributionByField, 2,
         "SELECT type, COUNT(*) FROM defects" + period + " GROUP BY 1"},
        {"distribution status by priority", kDistributionStatusByField, 2,
         "SELECT status, prio, COUNT(*) FROM defects" + period + " GROUP BY 1, 2"},
    };
    for (const auto& d : distributions) {
        sqlite3_stmt* statement = sql.Prepare(d.query);
        CDistributionSettings s;
        s.periodFrom = kFrom;
        s.periodThrough = kThrough;
        s.reportOn = d.reportOn;
        // The same number goes into both settings, and reportOn decides which one counts. Its
        // meaning differs between them: 2 is the type in the found table and the priority in the
        // status table, as the queries show.
        s.foundByField = d.field;
        s.statusByField = d.field;
        // Rows by the id they stand for ("Unknown" is 0).
        auto keys = [&project, s](const CCountTableBand& band) {
            std::vector<int64_t> out;
            // The rows stand for persons, types or states, depending on the report. The casts give
            // the three branches one common type.
            CDBRecordList& table = s.reportOn == kDistributionByPerson ? static_cast<CDBRecordList&>(project.persons)
                                   : s.reportOn == kDistributionByField ? static_cast<CDBRecordList&>(project.types)
                                                                        : static_cast<CDBRecordList&>(project.states);
            for (uint32_t i = 1; i <= table.GetCount(); ++i)
                out.push_back(table.RecordAt(i)->GetId());
            out.push_back(0);
            // Fits the keys to the rows the table really has. Five types give 1 to 5 and then 0,
            // six keys for a table with an "Unknown" row; a table of the six states without that
            // row drops the trailing 0.
            out.resize(band.GetRows().size());
            return out;
        };
        cases.push_back({d.name,
                         [&project, s, keys] {
                             auto band = GenerateDistributionTable(s, project.doc, 0, "Distribution");
                             return CellsOf(*band, keys(*band));
                         },
                         [&sql, statement] { return sql.Query(statement); }});
    }
    for (const CCase& c : cases)
        Race(c, rounds);
    return 0;
}
