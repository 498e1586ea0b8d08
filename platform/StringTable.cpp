/*
 * Looks strings up by id in a copy of the compiled-in table, sorted once on first use; the other
 * lookups all go through FindTableString.
 */
#include "platform/StringTable.h"

#include "resources/StringTableData.h"

#include <algorithm>
#include <vector>

namespace {

const std::vector<StringTableEntry>& SortedTable()
{
    static const std::vector<StringTableEntry> table = [] {
        std::vector<StringTableEntry> t(StringTableEntries(), StringTableEntries() + StringTableSize());
        // The binary search needs ascending ids; the stable sort keeps duplicates in table order,
        // so the first entry of an id wins.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

}  // namespace

const char* FindTableString(uint32_t id)
{
    const auto& t = SortedTable();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const StringTableEntry& e, uint32_t v) { return e.id < v; });
    // The search stops at the first id not below the wanted one, which may be a larger one.
    if (it == t.end() || it->id != id)
        return nullptr;
    return it->text;
}

bool HasTableString(uint32_t id)
{
    return FindTableString(id) != nullptr;
}

std::string TableText(uint32_t id)
{
    const char* text = FindTableString(id);
    return text ? std::string(text) : std::string();
}

std::string TableText(uint32_t id, const char* fallback)
{
    const char* text = FindTableString(id);
    return text ? text : fallback;
}
