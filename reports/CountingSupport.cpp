/*
 * Turns list tables into keyed columns and finishes count rows with a column for what fell outside
 * them. ListValuesOf feeds ColumnsOf, whose ids become the keys that CColumnLookup maps back to
 * positions. CountRowsByKey builds its lookup, counts, and calls AddUnknownColumn before summing
 * totals, so the added column is totalled too.
 */
#include "reports/CountingSupport.h"

#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "platform/StringTable.h"

std::vector<CDefect*> VisibleDefects(CDefectTable& defects, uint32_t userId)
{
    return SelectDefectsPassing(defects, nullptr, userId);
}

std::vector<CListValue> ListValuesOf(CDBRecordList& table)
{
    std::vector<CListValue> values;
    // Record positions run from 1 through GetCount.
    for (uint32_t i = 1; i <= table.GetCount(); ++i) {
        const CDBRecord* record = table.RecordAt(i);
        if (!record || record->IsDeleted())
            continue;
        CListValue value;
        value.id = record->GetId();
        record->GetName(value.name);
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<CCountColumn> ColumnsOf(const std::vector<CListValue>& values)
{
    std::vector<CCountColumn> columns;
    columns.reserve(values.size());
    for (const CListValue& value : values)
        columns.push_back({value.name, 0, value.id});
    return columns;
}

void AddUnknownColumn(std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns,
                      const std::vector<uint32_t>& missed)
{
    bool any = false;
    for (uint32_t count : missed)
        any = any || count != 0;
    if (!any)
        return;
    columns.push_back({TableText(kStringUnknown), 0, 0});
    // Needs one missed entry per row; with missed {0, 2} the first row gets 0 and the second 2,
    // keeping all rows equally wide.
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r].counts.push_back(missed[r]);
}

CColumnLookup::CColumnLookup(const std::vector<CCountColumn>& columns)
{
    // The first column of a key wins, as FindCountColumn answers.
    for (size_t c = 0; c < columns.size(); ++c)
        m_byKey.emplace(columns[c].key, int32_t(c));
}
