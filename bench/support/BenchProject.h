// The defect project the sorting benchmarks start from: a document
// without a file, persons, priorities and defects with random summaries
// and person fields (or whole defects, loaded from a project file), in a
// shuffled order every run can go back to.
#pragma once

#include "bench/support/BenchDefects.h"
#include "bench/support/BenchDoc.h"
#include "bench/support/BenchFiles.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserTable.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

using ::CBenchDoc;

inline void Append(CDBRecordList& list, CDBRecord* record)
{
    void* item = record;
    list.InsertItemsAt(1, kLastPosition, &item, 0);
}

inline std::string Folded(const std::string& text)
{
    std::string key = text;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

// How much of each defect is made: the fields the sorts read, or whole
// defects with texts and events that lie in memory as loaded ones do.
enum class DefectFill { SortFields, Whole };

struct Project {
    CBenchDoc doc;
    CDefectTable defects{&doc};
    CUserTable people{&doc};
    CFieldValueTable priorities{kKindPriority, &doc};
    std::vector<CDBRecord*> initial;  // a shuffled order every run starts from

    explicit Project(uint32_t count, DefectFill fill = DefectFill::SortFields)
    {
        doc.tables[kKindDefect] = &defects;
        doc.tables[kKindUser] = &people;
        doc.tables[kKindPriority] = &priorities;
        std::mt19937 random(42);
        auto pick = [&](size_t n) { return size_t(random() % n); };

        uint32_t personId = 0;
        for (const char* last : kLastNames) {
            for (const char* first : kFirstNames) {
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
            if (fill == DefectFill::Whole) {
                CDefect* d = MakeDefect(&doc, i, random).release();
                d->SetId(i);
                Append(defects, d);
                continue;
            }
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
        // Whole defects lie in memory as a project's load leaves them.
        if (fill == DefectFill::Whole)
            ReloadThroughFile(defects, kKindDefect);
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


}  // namespace bench
