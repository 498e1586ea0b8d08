// Matching the defects of a project opened through the document (10,000,
// 50,000 and 200,000 whole defects, lying in memory as the open left them)
// against a stored filter with three restrictions (a fixed-by list with
// "Current User", a found-date range, a summary "contains"), against a
// hand-written loop over the same objects and against SQLite's WHERE over
// the same rows, in the same run. The filter is prepared once per run and
// matches the defects in one run (MatchMany), as a list window's fill asks
// it, and one defect at a time through Matches, as reports, release notes
// and mail ask it, and through the report selection's own road (the filter
// stored in the project, the report's user the same person). Every run's
// count, of every side, must be the hand loop's.
// Usage: bench_filters [defect count]
#include "bench/support/BenchOpenedProject.h"
#include "bench/support/BenchStats.h"
#include "filters/Filter.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/UserInterface.h"
#include "reports/ReportSelection.h"
#include "tests/support/RecordingUserInterface.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_filters: %s failed\n", what);
        std::exit(1);
    }
}

constexpr uint32_t kUser = 7;  // the person "Current User" stands for
const uint32_t kFrom = DateToSeconds(2024, 3, 1, 0, 0, 0);
const uint32_t kThrough = DateToSeconds(2024, 9, 30, 23, 59, 59);

void SweepCaches()
{
    static std::vector<uint8_t> scratch(64u << 20);
    for (size_t i = 0; i < scratch.size(); i += 64)
        scratch[i] = uint8_t(scratch[i] + 1);
}

struct Candidate {
    std::function<uint32_t()> run;
    std::vector<double> times = {};  // one a round
};

// The candidates take turns in every round, each round starting with the
// next one, so a busy moment of the machine slows them alike and none is
// always first; ratios are taken within a round. The caches are swept
// before every candidate, so none is timed with what the one before it
// left there. Cold: timed at once, as a first fill after other work. Warm:
// timed on a second run straight after an untimed one, as a refill. Every
// run's count must be the expected one.
void Race(const std::vector<Candidate*>& candidates, int rounds, bool warm, uint32_t expected)
{
    for (Candidate* c : candidates)
        c->times.clear();
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < candidates.size(); ++k) {
            Candidate* c = candidates[(size_t(round) + k) % candidates.size()];
            SweepCaches();
            if (warm)
                Check(c->run() == expected, "the count of the untimed run");
            const auto start = Clock::now();
            const uint32_t count = c->run();
            c->times.push_back(Seconds(start));
            Check(count == expected, "the count of every run");
        }
    }
}

CBenchSamples Times(const Candidate& c)
{
    CBenchSamples samples;
    for (double t : c.times)
        samples.Add(t);
    return samples;
}

CBenchSamples Ratios(const Candidate& a, const Candidate& b)
{
    CBenchSamples samples;
    for (size_t i = 0; i < a.times.size(); ++i)
        samples.Add(a.times[i] / b.times[i]);
    return samples;
}

void Report(const char* name, const Candidate& ours, const Candidate& each, const Candidate& report,
            const Candidate& hand, const Candidate& sql)
{
    std::printf("%s: filter %6.2f ms  one at a time %6.2f ms  report %6.2f ms  hand %6.2f ms  sqlite %6.2f ms "
                "(medians)\n",
                name, Times(ours).Median() * 1e3, Times(each).Median() * 1e3, Times(report).Median() * 1e3,
                Times(hand).Median() * 1e3, Times(sql).Median() * 1e3);
    Ratios(ours, hand).Print("  filter/hand %.2f / %.2f / %.2f");
    Ratios(ours, sql).Print("  filter/sqlite %.2f / %.2f / %.2f (min/median/max)\n");
    Ratios(each, hand).Print("  one at a time/hand %.2f / %.2f / %.2f (min/median/max)\n");
    Ratios(report, hand).Print("  report selection/hand %.2f / %.2f / %.2f (min/median/max)\n");
}

void Run(uint32_t count)
{
    bench::COpenedProject project(count);
    std::vector<const CDefect*> all;
    CDefectTable& defects = project.Defects();
    for (uint32_t i = 1; i <= defects.GetCount(); ++i)
        all.push_back(static_cast<const CDefect*>(defects.RecordAt(i)));
    {
        CFilter filter(&project.Doc());
        FilterRestrictions& r = filter.Restrictions();
        r.fixedBy = {1, {3, kFilterCurrentUser, 12}};
        r.dates[kFilterDateFound] = {kFilterDateFromThrough, kFrom, kThrough, 1, 1, 1};
        r.summary = {1, "crash"};
        constexpr int kRuns = 25;
        Candidate ours{[&] {
            filter.PrepareForUse();
            std::vector<uint8_t> passes(all.size());
            filter.MatchMany(all.data(), all.size(), kUser, passes.data());
            uint32_t n = 0;
            for (const uint8_t pass : passes)
                n += pass;
            return n;
        }};
        const CFilterBase& asked = filter;  // as reports hold it
        Candidate each{[&] {
            filter.PrepareForUse();
            uint32_t n = 0;
            for (const CDefect* d : all)
                n += asked.Matches(*d, kUser);
            return n;
        }};
        auto* stored = static_cast<CFilter*>(project.Doc().GetFilterTable()->NewRecord());
        stored->SetName("bench");
        stored->Restrictions() = r;
        Check(project.Doc().GetFilterTable()->AddRecord(stored) == dbOK, "the stored filter");
        const uint32_t storedId = stored->GetId();
        Candidate report{[&] { return uint32_t(SelectReportDefects(&project.Doc(), storedId, kUser).size()); }};
        Candidate hand{[&] {
            uint32_t n = 0;
            for (const CDefect* d : all) {
                const uint32_t a = d->GetFixedById();
                if (a != 3 && a != 12 && a != kUser)
                    continue;
                const uint32_t found = d->GetDateFound();
                if (found < kFrom || found > kThrough)
                    continue;
                n += ContainsText(std::string_view(d->GetSummary()), "crash", false) ? 1 : 0;
            }
            return n;
        }};

        sqlite3* db = nullptr;
        Check(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite open");
        Check(sqlite3_exec(db, "CREATE TABLE dfct (id INTEGER PRIMARY KEY, fixer INTEGER, found INTEGER, "
                               "summary TEXT); BEGIN",
                           nullptr, nullptr, nullptr) == SQLITE_OK,
              "sqlite create");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO dfct VALUES (?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
              "sqlite prepare");
        for (const CDefect* d : all) {
            Check(sqlite3_bind_int64(insert, 1, d->GetId()) == SQLITE_OK &&
                      sqlite3_bind_int64(insert, 2, d->GetFixedById()) == SQLITE_OK &&
                      sqlite3_bind_int64(insert, 3, d->GetDateFound()) == SQLITE_OK &&
                      sqlite3_bind_text(insert, 4, d->GetSummary().c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK,
                  "sqlite bind");
            Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
            Check(sqlite3_reset(insert) == SQLITE_OK, "sqlite reset");
        }
        Check(sqlite3_finalize(insert) == SQLITE_OK, "sqlite finalize");
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db,
                                 "SELECT id FROM dfct WHERE fixer IN (3, ?1, 12) AND found BETWEEN ?2 AND ?3 "
                                 "AND summary LIKE '%crash%'",
                                 -1, &select, nullptr) == SQLITE_OK,
              "sqlite prepare");
        Candidate sql{[&] {
            Check(sqlite3_bind_int64(select, 1, kUser) == SQLITE_OK &&
                      sqlite3_bind_int64(select, 2, kFrom) == SQLITE_OK &&
                      sqlite3_bind_int64(select, 3, kThrough) == SQLITE_OK,
                  "sqlite bind");
            uint32_t n = 0;
            int rc;
            while ((rc = sqlite3_step(select)) == SQLITE_ROW)
                ++n;
            Check(rc == SQLITE_DONE && sqlite3_reset(select) == SQLITE_OK, "sqlite select");
            return n;
        }};
        // The defects one at a time through Matches give the count every
        // run must give.
        filter.PrepareForUse();
        uint32_t expected = 0;
        for (const CDefect* d : all)
            expected += filter.Matches(*d, kUser);
        Check(expected == hand.run() && expected > 0, "the filter's count equal to the hand loop's");
        Race({&ours, &each, &report, &hand, &sql}, kRuns, false, expected);
        const Candidate coldOurs = ours, coldEach = each, coldReport = report, coldHand = hand, coldSql = sql;
        Race({&ours, &each, &report, &hand, &sql}, kRuns, true, expected);
        Check(sqlite3_finalize(select) == SQLITE_OK && sqlite3_close(db) == SQLITE_OK, "sqlite close");

        std::printf("bench_filters: %u defects, %u match; %d rounds\n", count, expected, kRuns);
        Report("cold", coldOurs, coldEach, coldReport, coldHand, coldSql);
        Report("warm", ours, each, report, hand, sql);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<uint32_t> sizes = BenchSizes(argc, argv);
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    PrintLoadAverage("bench_filters");
    for (uint32_t count : sizes)
        Run(count);
    PrintLoadAverage("bench_filters");
    SetUserInterface(nullptr);
    return 0;
}
