// 1-based array of fixed-size items in one heap block, with a lock count
// that refuses changes while a search runs, a comparator, an optional
// keep-sorted mode and live cursors that insertions and removals adjust.
#pragma once

#include <cstdint>

class CKeyComparator;
class CRecordListIterator;

// Position that stands for the last item (for an insertion: after it).
constexpr uint32_t kLastPosition = 0x7FFFFFFF;

class CDynArray {
public:
    // A comparator passed in is owned and deleted with the array; without
    // one, 4-byte items compare as words, others by bytes.
    CDynArray(uint32_t itemSize, CKeyComparator* comparator, bool keepSorted);
    // Adopts a block from malloc of blockBytes bytes (count = blockBytes /
    // itemSize).
    CDynArray(uint32_t itemSize, void* block, uint32_t blockBytes, CKeyComparator* comparator,
              bool sorted, bool keepSorted);
    virtual ~CDynArray();
    CDynArray(const CDynArray&) = delete;
    CDynArray& operator=(const CDynArray&) = delete;

    virtual uint32_t GetItemSize(uint32_t index = 0) const;
    // Copies min(byteCount, item size) bytes; byteCount becomes the count copied.
    virtual bool GetItemData(uint32_t index, void* destination, uint32_t& byteCount);
    virtual bool GetAt(uint32_t index, void* destination);
    virtual uint32_t FetchIndexOf(const void* item, uint32_t size = 0);
    // Returns the position used, 0 when refused.
    virtual uint32_t InsertItemsAt(uint32_t n, uint32_t index, const void* item, uint32_t size = 0);
    virtual void RemoveItemsAt(uint32_t n, uint32_t index);
    // Nonzero on success.
    virtual uint32_t ReplaceItemsAt(uint32_t n, uint32_t index, const void* item, uint32_t size = 0);
    virtual void SwapItems(uint32_t a, uint32_t b);
    virtual void MoveItem(uint32_t from, uint32_t to);
    virtual void RemoveItem(const void* item, uint32_t size = 0);
    virtual uint8_t* GetItemPtr(uint32_t index) const;
    // Sets the block to exactly (count + extra) items.
    virtual void Reserve(uint32_t extra);
    virtual void Sort();
    virtual uint32_t FetchIndexOfKey(const void* key);
    // Sorted place of an item; kLastPosition when the array is not sorted.
    virtual uint32_t FindInsertIndex(const void* item, uint32_t size = 0);
    virtual uint32_t FindKeyInsertIndex(const void* key);

    uint32_t GetCount() const { return m_count; }
    bool IsSorted() const { return m_sorted; }
    bool IsKeepSorted() const { return m_keepSorted; }
    bool IsLocked() const { return m_lockCount != 0; }
    CKeyComparator* GetComparator() const { return m_comparator; }

    // kLastPosition becomes count; true for 1..count.
    bool ValidateIndex(uint32_t& index) const;
    // Shrinks the block to exactly count items, then gives it.
    uint8_t* GetData();
    void Lock() { ++m_lockCount; }
    void Unlock() { --m_lockCount; }
    void AttachIterator(CRecordListIterator* cursor);
    void DetachIterator(CRecordListIterator* cursor);
    void NotifyInsert(uint32_t n, uint32_t index);
    void NotifyRemove(uint32_t n, uint32_t index);
    uint32_t LinearFind(const void* item, uint32_t size);
    uint32_t LinearFindKey(const void* key);
    uint32_t BinaryFind(const void* item, uint32_t size);
    uint32_t BinaryFindKey(const void* key);

protected:
    virtual void CopyItemOut(uint32_t index, void* destination);
    virtual void StoreItem(uint32_t index, const void* source, uint32_t size);
    // Makes the block exactly bytes long; throws status 1 when it cannot.
    virtual void SetStorageSize(uint64_t bytes);
    virtual void AdjustCount(int64_t deltaCount);
    virtual void ShiftItems(uint32_t first, uint32_t last, int64_t deltaCount);
    virtual void FillItems(uint32_t n, uint32_t index, const void* source, uint32_t size);
    virtual void SwapItemData(uint32_t a, uint32_t b, void* scratch);
    virtual void MoveItemData(uint32_t from, uint32_t to, void* scratch);
    virtual void CopyItem(uint32_t from, uint32_t to);
    virtual uint32_t GetItemSizeAt(uint32_t index) const;
    virtual uint32_t GetRangeBytes(uint32_t first, uint32_t last) const;

    void Init(uint32_t itemSize, CKeyComparator* comparator, bool sorted, bool keepSorted);
    // A comparator that lives elsewhere (never deleted by the array).
    void UseSharedComparator(CKeyComparator* comparator);
    // Frees the block and empties the array (cursors are told).
    void ReleaseAll();

    uint32_t m_itemSize = 0;
    uint32_t m_count = 0;
    uint32_t m_usedBytes = 0;
    uint32_t m_allocatedBytes = 0;
    uint8_t* m_data = nullptr;
    // The small fields together: arrays are held by the thousand (every
    // defect's events are one).
    uint32_t m_lockCount = 0;
    bool m_ownsComparator = false;
    bool m_sorted = true;
    bool m_keepSorted = false;
    CRecordListIterator* m_firstIterator = nullptr;
    CKeyComparator* m_comparator = nullptr;
};
