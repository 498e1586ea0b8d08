// What a user's selection of rows in a list window comes to: those rows,
// and only they, are selected.
#pragma once

#include "foundation/ItemArray.h"
#include "store/DBRecord.h"
#include "ui/lists/RecordListFrame.h"
#include "ui/lists/RecordListView.h"

#include <vector>

inline void SelectRows(CRecordListFrame& list, const std::vector<CDBRecord*>& records)
{
    CItemArray items(sizeof(void*), 0);
    for (CDBRecord* r : records) {
        void* item = r;
        items.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    list.GetListView()->ClearSelection();
    list.SelectRecords(items, false);
}
