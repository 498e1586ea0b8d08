// The defect project both sorting benchmarks start from: a document
// without a file, persons, priorities and defects with random summaries
// and person fields, in a shuffled order every run can go back to.
#pragma once

#include "bench/support/BenchDoc.h"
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

inline const char* const kWords[] = {
    "Crash", "when", "saving", "the", "report", "with", "a", "long", "name", "Printing", "fails", "on", "second",
    "page", "Import", "of", "mail", "loses", "attachments", "Filter", "dialog", "does", "not", "remember", "last",
    "choice", "List", "window", "sorts", "wrong", "after", "refresh", "Login", "hangs", "if", "network", "is",
    "slow", "Export", "writes", "empty", "file", "Toolbar", "icons", "blurry", "high", "resolution", "screens",
};
inline const char* const kFirst[] = {"Ann", "Bob", "Carla", "Dev", "Eve", "Farid", "Gina", "Hugo", "Ines", "Jon"};
inline const char* const kLast[] = {"Archer", "Baker", "Cole", "Dunn", "Evans", "Fischer", "Garcia", "Hall",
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


}  // namespace bench
