// Item array of references to record objects, ordered by the owning
// table's field order (CompareItems) rather than by the comparator. Items
// are pointer-sized; the list never owns the records.
#pragma once

#include "foundation/ItemArray.h"

class CRecordList;

using RecordCompareCallback = int (*)(void* a, void* b, void* context);

// The callback Sort passes: context is the list.
int CompareItemsCallback(void* a, void* b, void* context);

class CRecordList : public CItemArray {
public:
    CRecordList();

    void Sort() override;
    // After any equal items already present.
    virtual void InsertSorted(void* item);
    virtual void RemoveById(void* item);
    // Base: the raw references as unsigned numbers; tables replace it.
    virtual int CompareItems(void* a, void* b);
    // Shell sort through the callback.
    virtual void SortWith(RecordCompareCallback callback, void* context);
    // Null for an invalid index.
    virtual void* ItemAt(uint32_t index);
    virtual void SetItemAt(uint32_t index, void* item);
    // 0 for an empty list; count + 1 when absent from a non-empty one.
    virtual uint32_t IndexOf(void* item);
};
