// What the trend and distribution counting share: the defects a user may
// see, the values of a list table, and columns found by key.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "reports/CountTable.h"

class CDBRecordList;
class CDefect;
class CDefectTable;

// The defects not marked deleted that the user's group lets the user see,
// in table order: what every per-row selection of the table starts from.
std::vector<CDefect*> VisibleDefects(CDefectTable& defects, uint32_t userId);

struct CListValue {
    uint32_t id = 0;
    std::string name;
};
// The records of the table not marked deleted, in table order.
std::vector<CListValue> ListValuesOf(CDBRecordList& table);

// Columns of the values, keyed by id.
std::vector<CCountColumn> ColumnsOf(const std::vector<CListValue>& values);

// Column positions (0-based) by key; keys without a column are absent.
class CColumnLookup {
public:
    explicit CColumnLookup(const std::vector<CCountColumn>& columns);
    // -1 when no column has the key.
    int32_t Find(uint32_t key) const
    {
        const auto it = m_byKey.find(key);
        return it == m_byKey.end() ? -1 : it->second;
    }

private:
    std::unordered_map<uint32_t, int32_t> m_byKey;
};

// A last column "Unknown" holding, row by row, the defects that no column
// took (no value, or one since deleted); nothing when there are none.
void AddUnknownColumn(std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns,
                      const std::vector<uint32_t>& missed);

// Counts every row's defects into the column of the key that keyOf gives,
// those of a key without a column into "Unknown", and, when asked, adds
// them to the column totals.
template <class KeyOf>
void CountRowsByKey(std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns, bool totals, KeyOf keyOf)
{
    const CColumnLookup lookup(columns);
    std::vector<uint32_t> missed(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        CCountRow& row = rows[r];
        row.counts.assign(columns.size(), 0);
        for (const CDefect* defect : row.defects) {
            const int32_t c = lookup.Find(keyOf(*defect));
            if (c >= 0)
                ++row.counts[size_t(c)];
            else
                ++missed[r];
        }
    }
    AddUnknownColumn(rows, columns, missed);
    if (totals)
        for (const CCountRow& row : rows)
            for (size_t c = 0; c < columns.size(); ++c)
                columns[c].total += row.counts[c];
}
