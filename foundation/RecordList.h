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

    // Grows with every change of the items or their order, so that indexes
    // built over the list can tell that they are out of date.
    uint64_t GetChangeCount() const { return m_changeCount; }

protected:
    // Puts the same items in a new order in one step: items holds every
    // item of the list once. Leaves the sorted flag clear, as SortWith does.
    void StoreReordered(void* const* items);

    // Every change of the items passes through these.
    void StoreItem(uint32_t index, const void* source, uint32_t size) override;
    void AdjustCount(int64_t deltaCount) override;
    void ShiftItems(uint32_t first, uint32_t last, int64_t deltaCount) override;
    void FillItems(uint32_t n, uint32_t index, const void* source, uint32_t size) override;
    void SwapItemData(uint32_t a, uint32_t b, void* scratch) override;
    void MoveItemData(uint32_t from, uint32_t to, void* scratch) override;
    void CopyItem(uint32_t from, uint32_t to) override;

private:
    uint64_t m_changeCount = 0;
};
