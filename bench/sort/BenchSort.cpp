// Sorting 50,000 defects by summary, by a person field and by a list field,
// each against std::sort of the same keys in the same run: the field's key
// with the record id that orders equal keys, as the table orders them (and,
// for comparison, the bare keys). The table's time includes making its keys
// from the records; std::sort gets them made.
// Usage: bench_sort [defect count]
#include "bench/support/BenchProject.h"
#include "foundation/Compare.h"
#include "foundation/RecordList.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "tests/support/RecordingUserInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bench;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Key>
double ReferenceSort(const std::vector<Key>& keys, int runs)
{
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        std::vector<Key> copy = keys;
        const auto start = Clock::now();
        std::sort(copy.begin(), copy.end());
        best = std::min(best, Seconds(start));
    }
    return best;
}

double TableSort(Project& project, uint16_t field, int runs)
{
    project.defects.SetPrimarySortField(field);
    project.defects.SetSecondarySortField(kNoSortField);
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        project.Restore();
        const auto start = Clock::now();
        project.defects.Sort();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// The sort through the comparison, one run: what the table did before.
double ComparisonSort(Project& project, uint16_t field)
{
    project.defects.SetPrimarySortField(field);
    project.defects.SetSecondarySortField(kNoSortField);
    project.Restore();
    const auto start = Clock::now();
    project.defects.SortWith(CompareItemsCallback, &project.defects);
    return Seconds(start);
}

void Report(const char* name, double ours, double reference, double bare, double comparison)
{
    std::printf("%-22s table %7.2f ms  std::sort %7.2f ms  ratio %5.2f  (bare keys %6.2f ms, ratio %5.2f; "
                "per-comparison sort %7.1f ms)\n",
                name, ours * 1e3, reference * 1e3, ours / reference, bare * 1e3, ours / bare, comparison * 1e3);
}

template <typename Key>
std::vector<std::pair<Key, uint32_t>> WithIds(const std::vector<Key>& keys, const std::vector<CDBRecord*>& records)
{
    std::vector<std::pair<Key, uint32_t>> out;
    for (size_t i = 0; i < keys.size(); ++i)
        out.emplace_back(keys[i], records[i]->GetId());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    {
        Project project(count);
        constexpr int kRuns = 9;
        std::printf("%u defects, %u persons; best of %d runs\n", count, project.people.GetCount(), kRuns);

        std::vector<std::string> summaries;
        std::vector<std::string> assignees;
        std::vector<int32_t> priorities;
        for (CDBRecord* record : project.initial) {
            const auto* d = static_cast<const CDefect*>(record);
            summaries.push_back(Folded(d->GetSummary()));
            std::string name;
            if (const auto* person = dynamic_cast<const CUser*>(project.people.FindById(d->GetAssignedToId())))
                person->GetDisplayName(name);
            assignees.push_back(Folded(name));
            const auto* value =
                dynamic_cast<const CFieldValue*>(project.priorities.FindById(d->GetPriorityId()));
            priorities.push_back(value ? int32_t(value->GetOrder()) : -1);
        }

        const auto& order = project.initial;
        Report("Summary", TableSort(project, kDefectSummary, kRuns), ReferenceSort(WithIds(summaries, order), kRuns),
               ReferenceSort(summaries, kRuns), ComparisonSort(project, kDefectSummary));
        Report("Assigned To (person)", TableSort(project, kDefectAssignedTo, kRuns),
               ReferenceSort(WithIds(assignees, order), kRuns), ReferenceSort(assignees, kRuns),
               ComparisonSort(project, kDefectAssignedTo));
        Report("Priority (list)", TableSort(project, kDefectPriority, kRuns),
               ReferenceSort(WithIds(priorities, order), kRuns), ReferenceSort(priorities, kRuns),
               ComparisonSort(project, kDefectPriority));
    }
    SetUserInterface(nullptr);
    return 0;
}
