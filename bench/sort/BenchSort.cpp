// Sorting 10,000, 50,000 and 200,000 whole defects, loaded from a project
// file, by summary, by a person field (Fixed By, which the loaded events
// set) and by a list field, each against std::sort of the same keys in the same
// round: the field's key with the record id that orders equal keys, as the
// table orders them. The table's time includes making its keys from the
// records; std::sort gets them made. Each round checks that the table's
// order is the reference's.
// Then the user list's case: 1,000 users over 50,000 defects opened and
// sorted by "Found", with every row's Found and Assigned read as the cells
// read them, against one bare pass over the defects.
// Then the peak memory of opening 50,000 defects, and of opening and
// sorting them by summary, with the keys the sorts keep (BenchSortMemory).
// Usage: bench_sort [defect count]
#include "bench/sort/BenchSortMemory.h"
#include "bench/support/BenchProject.h"
#include "bench/support/BenchStats.h"
#include "foundation/Compare.h"
#include "foundation/RecordList.h"
#include "platform/UserInterface.h"
#include "tests/support/RecordingUserInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bench;

// One round: the table's sort of the shuffled list and std::sort of a
// copy of the (key, id) pairs, the first side taking turns round by round;
// the table's order must be the reference's.
template <typename Key>
void Round(Project& project, uint16_t field, const std::vector<std::pair<Key, uint32_t>>& pairs,
           CBenchSamples& table, CBenchSamples& reference, CBenchSamples& ratio, bool tableFirst)
{
    project.defects.SetPrimarySortField(field);
    project.defects.SetSecondarySortField(kNoSortField);
    project.Restore();
    std::vector<std::pair<Key, uint32_t>> copy = pairs;
    double ours = 0, theirs = 0;
    auto sortTable = [&] { ours = BenchTimed([&] { project.defects.Sort(); }); };
    auto sortKeys = [&] { theirs = BenchTimed([&] { std::sort(copy.begin(), copy.end()); }); };
    if (tableFirst) {
        sortTable();
        sortKeys();
    } else {
        sortKeys();
        sortTable();
    }
    for (uint32_t i = 0; i < copy.size(); ++i)
        BenchCheck(project.defects.RecordAt(i + 1)->GetId() == copy[i].second, "the table's order");
    table.Add(ours);
    reference.Add(theirs);
    ratio.Add(ours / theirs);
}

// The sort through the comparison, one run: what the table did before.
double ComparisonSort(Project& project, uint16_t field)
{
    project.defects.SetPrimarySortField(field);
    project.defects.SetSecondarySortField(kNoSortField);
    project.Restore();
    return BenchTimed([&] { project.defects.SortWith(CompareItemsCallback, &project.defects); });
}

template <typename Key>
std::vector<std::pair<Key, uint32_t>> WithIds(const std::vector<Key>& keys, const std::vector<CDBRecord*>& records)
{
    std::vector<std::pair<Key, uint32_t>> out;
    for (size_t i = 0; i < keys.size(); ++i)
        out.emplace_back(keys[i], records[i]->GetId());
    return out;
}

void Run(uint32_t count, int rounds)
{
    Project project(count, DefectFill::Whole);
    std::printf("%u defects, %u persons; %d rounds, figures min / median / max\n", count,
                project.people.GetCount(), rounds);

    std::vector<std::string> summaries;
    std::vector<std::string> fixers;
    std::vector<int32_t> priorities;
    for (CDBRecord* record : project.initial) {
        const auto* d = static_cast<const CDefect*>(record);
        summaries.push_back(Folded(d->GetSummary()));
        std::string name;
        if (const auto* person = dynamic_cast<const CUser*>(project.people.FindById(d->GetFixedById())))
            person->GetDisplayName(name);
        fixers.push_back(Folded(name));
        const auto* value = dynamic_cast<const CFieldValue*>(project.priorities.FindById(d->GetPriorityId()));
        priorities.push_back(value ? int32_t(value->GetOrder()) : -1);
    }
    const auto summaryPairs = WithIds(summaries, project.initial);
    const auto fixerPairs = WithIds(fixers, project.initial);
    const auto priorityPairs = WithIds(priorities, project.initial);

    struct Figures {
        const char* name;
        uint16_t field;
        CBenchSamples table, reference, ratio;
    } figures[] = {
        {"Summary", kDefectSummary, {}, {}, {}},
        {"Fixed By (person)", kDefectFixedBy, {}, {}, {}},
        {"Priority (list)", kDefectPriority, {}, {}, {}},
    };
    // The fields take turns round by round, so drift falls on each alike.
    for (int r = 0; r < rounds; ++r) {
        const bool tableFirst = r % 2 == 0;
        Round(project, figures[0].field, summaryPairs, figures[0].table, figures[0].reference, figures[0].ratio,
              tableFirst);
        Round(project, figures[1].field, fixerPairs, figures[1].table, figures[1].reference, figures[1].ratio,
              tableFirst);
        Round(project, figures[2].field, priorityPairs, figures[2].table, figures[2].reference, figures[2].ratio,
              tableFirst);
    }
    for (Figures& f : figures) {
        std::printf("%-22s table %7.2f ms  std::sort of (key, id) %7.2f ms  ", f.name, f.table.Median() * 1e3,
                    f.reference.Median() * 1e3);
        f.ratio.Print("ratio %.2f / %.2f / %.2f");
        std::printf("  (per-comparison sort %.1f ms, one run)\n", ComparisonSort(project, f.field) * 1e3);
    }
}

// The user list's shown table: its sort by Found and its cells share one
// walk over the defects.
void RunUserList(uint32_t userCount, uint32_t defectCount, int rounds)
{
    Project project(defectCount, DefectFill::Whole);
    std::mt19937 random(7);
    for (uint32_t i = 1; i <= project.defects.GetCount(); ++i)
        static_cast<CDefect*>(project.defects.RecordAt(i))
            ->SetNumericField(kDefectAssignedTo, uint32_t(1 + random() % userCount));
    CUserTable users(&project.doc);
    for (uint32_t id = 1; id <= userCount; ++id) {
        auto* user = new CUser(&project.doc);
        user->SetId(id);
        user->SetFirstName("User " + std::to_string(random() % 100000));
        Append(users, user);
    }
    CUserTable shown(&project.doc);
    shown.SetOwnsRecords(false);
    shown.KeepCounts();
    shown.SetPrimarySortField(CUser::kFieldReported);
    shown.SetSecondarySortField(kNoSortField);

    CBenchSamples open, pass, ratio;
    uint64_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        double bare = 0;
        auto barePass = [&] {
            bare = BenchTimed([&] {
                for (uint32_t i = 1; i <= project.defects.GetCount(); ++i)
                    sink += static_cast<CDefect*>(project.defects.RecordAt(i))->GetAssignedToId();
            });
        };
        if (r % 2 == 0)
            barePass();
        const uint32_t walksBefore = shown.CountWalks();
        const double ours = BenchTimed([&] {
            shown.RemoveItemsAt(shown.GetCount(), 1);
            for (uint32_t i = 1; i <= users.GetCount(); ++i) {
                void* item = users.RecordAt(i);
                shown.InsertItemsAt(1, kLastPosition, &item, 0);
            }
            shown.ForgetCounts();
            shown.Sort();
            for (uint32_t i = 1; i <= shown.GetCount(); ++i) {
                const PersonDefectCounts c = shown.GetCounts(static_cast<CUser*>(shown.RecordAt(i)));
                sink += c.reported + c.assigned;
            }
        });
        BenchCheck(shown.CountWalks() == walksBefore + 1, "one walk per fill");
        if (r % 2 != 0)
            barePass();
        open.Add(ours);
        pass.Add(bare);
        ratio.Add(ours / bare);
    }
    std::printf("user list, %u users over %u defects: open and sort by Found %7.2f ms, one pass %7.2f ms  ",
                userCount, defectCount, open.Median() * 1e3, pass.Median() * 1e3);
    ratio.Print("ratio %.2f / %.2f / %.2f");
    std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink % 1000));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--sort-memory") == 0)
        bench::MeasureSortMemory(argv[2], std::strtoull(argv[3], nullptr, 10),
                                 uint16_t(std::strtoul(argv[4], nullptr, 10)));
    const std::vector<uint32_t> sizes = BenchSizes(argc, argv);
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    PrintLoadAverage("bench_sort");
    for (uint32_t count : sizes)
        Run(count, 11);
    RunUserList(1000, 50000, 11);
    bench::SortMemory(50000);
    PrintLoadAverage("bench_sort");
    SetUserInterface(nullptr);
    return 0;
}
