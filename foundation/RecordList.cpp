/*
 * Keeps an array of record pointers in the order given by CompareItems, which a derived table can
 * replace. Sort and InsertSorted both go through that method, so they agree on the order. Lookup
 * by IndexOf compares the pointers themselves and works in any order. The overrides at the end
 * count each change before passing it to the base array, which lets indexes built over the list
 * notice that they are stale.
 */
#include "foundation/RecordList.h"

#include "foundation/KeyComparator.h"

#include <cstdint>
#include <cstring>

int CompareItemsCallback(void* a, void* b, void* context)
{
    return static_cast<CRecordList*>(context)->CompareItems(a, b);
}

CRecordList::CRecordList() : CItemArray(sizeof(void*), 0)
{
    // The comparator is shared by all lists, so it is set in a way that keeps the destructor from
    // deleting it.
    UseSharedComparator(GetUIntPtrKeyComparator());
}

void CRecordList::Sort()
{
    // Passing the list as context lets the plain callback reach the virtual CompareItems of the
    // derived table.
    SortWith(CompareItemsCallback, this);
}

void CRecordList::InsertSorted(void* item)
{
    // The list is kept in CompareItems order, so the place after the equal
    // items is found by halving: a walk from the start made n adds cost n².
    uint32_t low = 1;
    // One past the end is a valid answer, so an item can be appended, and an empty list gives
    // position 1. Inserting 20 into 10, 20, 20, 30 tries position 3 (equal, low = 4), then 4
    // (smaller, high = 4), and inserts at 4.
    uint32_t high = GetCount() + 1;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        void* present = nullptr;
        GetAt(middle, &present);
        if (CompareItems(item, present) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    InsertItemsAt(1, low, &item, 0);
}

void CRecordList::RemoveById(void* item)
{
    const uint32_t index = IndexOf(item);
    if (index > 0)
        RemoveItemsAt(1, index);
}

int CRecordList::CompareItems(void* a, void* b)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void CRecordList::SortWith(RecordCompareCallback callback, void* context)
{
    const uint64_t count = GetCount();
    uint64_t h = 1;
    do {
        // Gaps run 1, 4, 13, 40 and so on, until one exceeds the count. For 10 items this stops at
        // 13, and the division below gives passes with gaps 4 and 1. The last pass always has gap
        // 1, which completes the order.
        h = 3 * h + 1;
    } while (count >= h);
    do {
        h /= 3;
        for (uint64_t i = h + 1; i <= count; ++i) {
            void* v = ItemAt(uint32_t(i));
            uint64_t j = i;
            // Testing j > h first keeps j - h at 1 or more, the lowest valid position. Only a
            // strictly greater item moves up, but the wider gaps can still change the order of
            // equal items.
            while (j > h && callback(ItemAt(uint32_t(j - h)), v, context) >= 1) {
                // The item v is held aside while others move up, so until it is stored below, the
                // list holds one pointer twice and lacks v. A callback must not rely on the list's
                // contents.
                SetItemAt(uint32_t(j), ItemAt(uint32_t(j - h)));
                j -= h;
            }
            SetItemAt(uint32_t(j), v);
        }
    } while (h > 1);
}

void* CRecordList::ItemAt(uint32_t index)
{
    void* item = nullptr;
    if (index < 1 || !GetAt(index, &item))
        return nullptr;
    return item;
}

void CRecordList::SetItemAt(uint32_t index, void* item)
{
    SetAt(index, &item);
}

uint32_t CRecordList::IndexOf(void* item)
{
    const uint32_t count = GetCount();
    if (count == 0)
        return 0;
    for (uint32_t i = 1; i <= count; ++i) {
        void* present = nullptr;
        // The loop bounds already guarantee a valid index, so the item is copied without GetAt's
        // check.
        CopyItemOut(i, &present);
        if (present == item)
            return i;
    }
    return count + 1;
}

void CRecordList::StoreItem(uint32_t index, const void* source, uint32_t size)
{
    // One operation may pass through several of these overrides and raise the count more than
    // once, so compare it for a difference, not for a number of edits.
    ++m_changeCount;
    CItemArray::StoreItem(index, source, size);
}

void CRecordList::AdjustCount(int64_t deltaCount)
{
    ++m_changeCount;
    CItemArray::AdjustCount(deltaCount);
}

void CRecordList::ShiftItems(uint32_t first, uint32_t last, int64_t deltaCount)
{
    ++m_changeCount;
    CItemArray::ShiftItems(first, last, deltaCount);
}

void CRecordList::FillItems(uint32_t n, uint32_t index, const void* source, uint32_t size)
{
    ++m_changeCount;
    CItemArray::FillItems(n, index, source, size);
}

void CRecordList::SwapItemData(uint32_t a, uint32_t b, void* scratch)
{
    ++m_changeCount;
    CItemArray::SwapItemData(a, b, scratch);
}

void CRecordList::MoveItemData(uint32_t from, uint32_t to, void* scratch)
{
    ++m_changeCount;
    CItemArray::MoveItemData(from, to, scratch);
}

void CRecordList::CopyItem(uint32_t from, uint32_t to)
{
    ++m_changeCount;
    CItemArray::CopyItem(from, to);
}

void CRecordList::StoreReordered(void* const* items)
{
    // The copy below writes straight into the block and bypasses the counting overrides, so the
    // change is counted here. The source must be a separate buffer, as memcpy does not allow
    // overlap.
    ++m_changeCount;
    if (m_count)
        std::memcpy(GetItemPtr(1), items, size_t(m_count) * sizeof(void*));
    m_sorted = false;
}
