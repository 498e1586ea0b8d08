// Sorting 50,000 defects by summary, by a person field and by a list field,
// each against std::sort of the same keys in the same run: the field's key
// with the record id that orders equal keys, as the table orders them (and,
// for comparison, the bare keys). The table's time includes making its keys
// from the records; std::sort gets them made.
// Usage: bench_sort [defect count]
#include "bench/support/BenchDoc.h"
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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Append(CDBRecordList& list, CDBRecord* record)
{
    void* item = record;
    list.InsertItemsAt(1, kLastPosition, &item, 0);
}

std::string Folded(const std::string& text)
{
    std::string key = text;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

const char* const kWords[] = {
    "Crash", "when", "saving", "the", "report", "with", "a", "long", "name", "Printing", "fails", "on", "second",
    "page", "Import", "of", "mail", "loses", "attachments", "Filter", "dialog", "does", "not", "remember", "last",
    "choice", "List", "window", "sorts", "wrong", "after", "refresh", "Login", "hangs", "if", "network", "is",
    "slow", "Export", "writes", "empty", "file", "Toolbar", "icons", "blurry", "high", "resolution", "screens",
};
const char* const kFirst[] = {"Ann", "Bob", "Carla", "Dev", "Eve", "Farid", "Gina", "Hugo", "Ines", "Jon"};
const char* const kLast[] = {"Archer", "Baker", "Cole", "Dunn", "Evans", "Fischer", "Garcia", "Hall",
                             "Ito", "Jones", "Khan", "Lopez", "Meyer", "Novak", "Olsen"};

struct Project {
    CBenchDoc doc;
    CDefectTable defects{&doc};
    CUserTable people{&doc};
    CFieldValueTable priorities{kKindPriority, &doc};
    std::vector<CDBRecord*> initial;  // a shuffled order every run starts from

    explicit Project(uint32_t count)
    {
        doc.tables[kKindDefect] = &defects;
        doc.tables[kKindUser] = &people;
        doc.tables[kKindPriority] = &priorities;
        std::mt19937 random(42);
        auto pick = [&](size_t n) { return size_t(random() % n); };

        uint32_t personId = 0;
        for (const char* last : kLast) {
            for (const char* first : kFirst) {
                auto* user = new CUser(&doc);
                user->SetId(++personId);
                user->SetFirstName(first);
                user->SetLastName(last);
                Append(people, user);
            }
        }
        for (uint32_t id = 1; id <= 6; ++id) {
            auto* value = new CFieldValue(&doc);
            value->SetId(id);
            value->SetOrder(7 - id);
            Append(priorities, value);
        }
        for (uint32_t i = 1; i <= count; ++i) {
            auto* d = static_cast<CDefect*>(defects.NewRecord());
            d->SetId(i);
            d->SetNumber(i);
            std::string summary;
            const size_t words = 4 + pick(7);
            for (size_t w = 0; w < words; ++w) {
                if (w)
                    summary += ' ';
                summary += kWords[pick(std::size(kWords))];
            }
            d->SetSummary(summary);
            // A few persons carry most of the work, as in real projects.
            const uint32_t person = pick(4) == 0 ? 0 : uint32_t(1 + pick(pick(2) ? 12 : personId));
            d->SetNumericField(kDefectAssignedTo, person);
            d->SetEnteredById(uint32_t(1 + pick(personId)));
            d->SetPriorityId(pick(10) == 0 ? 0 : uint32_t(1 + pick(6)));
            d->SetTypeId(0);
            Append(defects, d);
        }
        for (uint32_t i = 1; i <= defects.GetCount(); ++i)
            initial.push_back(defects.RecordAt(i));
        std::shuffle(initial.begin(), initial.end(), random);
    }

    void Restore()
    {
        for (uint32_t i = 0; i < initial.size(); ++i)
            defects.SetItemAt(i + 1, initial[i]);
    }
};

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
