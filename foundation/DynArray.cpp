/*
 * Keeps fixed-size items in one malloc block, addressed by positions that start at 1, so 0 can
 * mean not found or nothing done. An insert grows the block before it shifts items up, a removal
 * shifts them down before it shrinks the block, and both then tell the linked iterators. m_sorted
 * chooses between binary and linear look-ups, while m_keepSorted makes inserts find their own
 * place and bars reordering by hand. The comparator supplies equality and order to the searches,
 * which hold the lock while they call it, and to Sort.
 */
#include "foundation/DynArray.h"

#include "foundation/KeyComparator.h"
#include "foundation/RecordListIterator.h"
#include "foundation/Status.h"
#include "foundation/TempBuffer.h"
#include "foundation/WarningBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Counts stay below the position that stands for the last item, and byte
// counters fit 32 bits with one spare item.
constexpr uint64_t kMaxCount = kLastPosition - 1;
constexpr uint64_t kMaxBytes = UINT32_MAX;

// Holds the array's lock for one search, so that a comparator cannot insert or remove items under
// it. The destructor releases the lock on an early return or an exception too.
class CLockScope {
public:
    explicit CLockScope(CDynArray& array) : m_array(array) { m_array.Lock(); }
    ~CLockScope() { m_array.Unlock(); }
    CLockScope(const CLockScope&) = delete;
    CLockScope& operator=(const CLockScope&) = delete;

private:
    CDynArray& m_array;
};

// The binary search of the sorted look-ups for a place: the position of
// an equal item, else the one a new item would take.
template <class CompareAt> uint32_t InsertIndex(uint32_t count, CompareAt compareAt)
{
    // Positions start at 1, so hi = mid - 1 reaches 0 at the lowest and does not wrap.
    uint32_t lo = 1, hi = count, mid = 1;
    int c = 0;
    while (hi >= lo) {
        mid = lo + (hi - lo) / 2;
        c = compareAt(mid);
        if (c == 0)
            break;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // The last comparison tells on which side of mid the new item belongs. In 10, 20, 30 a search
    // for 25 ends at mid 3 with 30 above it, giving 3; a search for 35 ends there with 30 below
    // it, giving 4. An empty array gives 1.
    return c < 0 ? mid + 1 : mid;
}

}  // namespace

CDynArray::CDynArray(uint32_t itemSize, CKeyComparator* comparator, bool keepSorted)
{
    Init(itemSize, comparator, true, keepSorted);
}

// Takes over the block, which must come from malloc because it is later passed to realloc and
// free. The caller vouches for the order through sorted; nothing is checked here.
CDynArray::CDynArray(uint32_t itemSize, void* block, uint32_t blockBytes, CKeyComparator* comparator,
                     bool sorted, bool keepSorted)
{
    Init(itemSize, comparator, sorted, keepSorted);
    m_data = static_cast<uint8_t*>(block);
    if (m_data) {
        m_allocatedBytes = blockBytes;
        // Only whole items count: 22 bytes of 4-byte items give 5 items, 20 used bytes and 2 spare
        // ones.
        m_count = itemSize ? blockBytes / itemSize : 0;
        m_usedBytes = m_count * itemSize;
    }
}

CDynArray::~CDynArray()
{
    if (m_ownsComparator)
        delete m_comparator;
    std::free(m_data);
    // Iterators may outlive the array, so each is unlinked and detached. The next link is read
    // first because it is cleared right after.
    CRecordListIterator* cursor = m_firstIterator;
    while (cursor) {
        CRecordListIterator* next = cursor->GetNextLink();
        cursor->SetNextLink(nullptr);
        cursor->Detach();
        cursor = next;
    }
    m_firstIterator = nullptr;
}

void CDynArray::Init(uint32_t itemSize, CKeyComparator* comparator, bool sorted, bool keepSorted)
{
    m_itemSize = itemSize;
    m_count = 0;
    m_usedBytes = 0;
    m_allocatedBytes = 0;
    m_data = nullptr;
    m_lockCount = 0;
    m_firstIterator = nullptr;
    m_sorted = sorted;
    m_keepSorted = keepSorted;
    // A comparator passed in belongs to the array from here on and is deleted with it; the
    // built-in ones are shared and are not.
    if (comparator) {
        m_comparator = comparator;
        m_ownsComparator = true;
    } else {
        m_comparator = itemSize == 4 ? GetUInt32KeyComparator() : GetDefaultKeyComparator();
        m_ownsComparator = false;
    }
}

// The caller keeps ownership of this comparator. The items and the sorted mark stay as they are,
// so for a sorted array the new comparator must agree with the existing order.
void CDynArray::UseSharedComparator(CKeyComparator* comparator)
{
    if (m_ownsComparator)
        delete m_comparator;
    m_comparator = comparator;
    m_ownsComparator = false;
}

void CDynArray::ReleaseAll()
{
    const uint32_t oldCount = m_count;
    std::free(m_data);
    m_data = nullptr;
    m_count = 0;
    m_usedBytes = 0;
    m_allocatedBytes = 0;
    // Sent after the fields are reset, so an iterator that looks at the array finds it empty.
    if (oldCount)
        NotifyRemove(oldCount, 1);
}

uint32_t CDynArray::GetItemSize(uint32_t) const
{
    return m_itemSize;
}

bool CDynArray::ValidateIndex(uint32_t& index) const
{
    // Writes the real position back to the caller. In an empty array it becomes 0 and fails the
    // range test.
    if (index == kLastPosition)
        index = m_count;
    return index >= 1 && index <= m_count;
}

bool CDynArray::GetItemData(uint32_t index, void* destination, uint32_t& byteCount)
{
    if (!ValidateIndex(index))
        return false;
    // byteCount is the room on entry and the bytes copied on return: for 8-byte items, 100 becomes
    // 8, and 3 copies the first 3 bytes.
    const uint32_t n = std::min(byteCount, GetItemSizeAt(index));
    if (n == GetItemSizeAt(index))
        CopyItemOut(index, destination);
    else if (n)
        std::memcpy(destination, GetItemPtr(index), n);
    byteCount = n;
    return true;
}

bool CDynArray::GetAt(uint32_t index, void* destination)
{
    if (!ValidateIndex(index))
        return false;
    CopyItemOut(index, destination);
    return true;
}

uint32_t CDynArray::FetchIndexOf(const void* item, uint32_t size)
{
    if (m_count == 0 || !item)
        return 0;
    if (size == 0)
        size = m_itemSize;
    return m_sorted ? BinaryFind(item, size) : LinearFind(item, size);
}

uint32_t CDynArray::InsertItemsAt(uint32_t n, uint32_t index, const void* item, uint32_t size)
{
    if (n < 1)
        return 0;
    if (m_lockCount) {
        WarningBoxText("Can't insert into a locked Array");
        return 0;
    }
    if (size == 0)
        size = m_itemSize;
    if (m_keepSorted) {
        // Items without bytes have no sorted place.
        if (!item)
            return 0;
        // The caller's index is ignored, and all n copies go to the place found for the one item.
        index = FindInsertIndex(item, size);
    }
    // kLastPosition or any other position past the end appends, and 0 inserts at the front.
    if (index > m_count)
        index = m_count + 1;
    if (index == 0)
        index = 1;
    const uint32_t oldCount = m_count;
    // Must come before the shift, which writes past the old end. If it throws, the items and count
    // are still unchanged.
    AdjustCount(n);
    if (oldCount > 0 && index <= oldCount)
        ShiftItems(index, oldCount, n);
    // Unless order is kept, any insert drops the sorted mark, and look-ups turn linear until Sort
    // runs.
    m_sorted = m_keepSorted;
    FillItems(n, index, item, size);
    NotifyInsert(n, index);
    return index;
}

void CDynArray::RemoveItemsAt(uint32_t n, uint32_t index)
{
    if (n < 1)
        return;
    if (m_lockCount) {
        WarningBoxText("Can't remove from a locked Array");
        return;
    }
    if (!ValidateIndex(index))
        return;
    // Clips the run at the end: with 5 items, removing 10 from position 4 removes 2. The 64-bit
    // sum cannot wrap.
    if (uint64_t(index) + n > m_count)
        n = m_count - index + 1;
    // Closes the gap while the block still has its old size. Removing 3 of 10 items at position 4
    // moves items 7 to 10 down to 4 to 7.
    if (uint64_t(index) + n <= m_count)
        ShiftItems(index + n, m_count, -int64_t(n));
    AdjustCount(-int64_t(n));
    NotifyRemove(n, index);
}

uint32_t CDynArray::ReplaceItemsAt(uint32_t n, uint32_t index, const void* item, uint32_t size)
{
    if (n == 0 || !item || !ValidateIndex(index))
        return 0;
    if (size == 0)
        size = m_itemSize;
    // New bytes may belong elsewhere in the order, so the items are taken out and inserted afresh.
    // The result is then the new position, not the plain 1 returned below.
    if (m_keepSorted) {
        RemoveItemsAt(n, index);
        return InsertItemsAt(n, index, item, size);
    }
    const uint32_t last = uint32_t(std::min<uint64_t>(uint64_t(index) + n - 1, m_count));
    for (uint32_t i = index; i <= last; ++i)
        StoreItem(i, item, size);
    m_sorted = false;
    return 1;
}

void CDynArray::SwapItems(uint32_t a, uint32_t b)
{
    if (m_keepSorted || !ValidateIndex(a) || !ValidateIndex(b))
        return;
    CTempBuffer scratch(m_itemSize, true);
    SwapItemData(a, b, scratch.Data());
    m_sorted = false;
}

void CDynArray::MoveItem(uint32_t from, uint32_t to)
{
    if (m_keepSorted || from == to || !ValidateIndex(from) || !ValidateIndex(to))
        return;
    CTempBuffer scratch(m_itemSize, true);
    MoveItemData(from, to, scratch.Data());
    m_sorted = false;
}

void CDynArray::RemoveItem(const void* item, uint32_t size)
{
    // Removes one match only; in a sorted array with duplicates it need not be the first.
    const uint32_t index = FetchIndexOf(item, size);
    if (index)
        RemoveItemsAt(1, index);
}

uint8_t* CDynArray::GetItemPtr(uint32_t index) const
{
    // Does no range check, so callers validate the index first. The pointer holds only until the
    // storage is resized.
    return m_data + size_t(index - 1) * m_itemSize;
}

void CDynArray::Reserve(uint32_t extra)
{
    // Sets the storage to exactly the present items plus extra, so it can shrink the block as well
    // as grow it.
    const uint64_t items = uint64_t(m_count) + extra;
    if (items > kMaxCount)
        ThrowStatus(kStatusVersion);
    SetStorageSize(items * m_itemSize);
}

uint8_t* CDynArray::GetData()
{
    // Trims the spare room, which may move the block, so earlier item pointers are void
    // afterwards. An empty array gives null.
    Reserve(0);
    return m_data;
}

void CDynArray::Sort()
{
    if (m_sorted || m_count <= 1)
        return;
    // Shell sort: the gaps run 1, 4, 13, 40 and so on. For 100 items the limit is 11, so h starts
    // at 13 and the division by 3 below takes it through 4 and 1 to 0, which ends the loop.
    uint64_t h = 1;
    while (h < m_count / 9)
        h = 3 * h + 1;
    CTempBuffer scratch(m_itemSize, true);
    void* held = scratch.Data();
    while (h > 0) {
        for (uint64_t i = h + 1; i <= m_count; ++i) {
            CopyItemOut(uint32_t(i), held);
            int64_t j = int64_t(i - h);
            // j is signed because it drops to zero or below when the held item belongs at the
            // front of its chain.
            while (j > 0 &&
                   m_comparator->Compare(held, GetItemPtr(uint32_t(j)), m_itemSize, m_itemSize) < 0) {
                CopyItem(uint32_t(j), uint32_t(j + h));
                j -= int64_t(h);
            }
            StoreItem(uint32_t(j + h), held, m_itemSize);
        }
        h /= 3;
    }
    m_sorted = true;
}

uint32_t CDynArray::FetchIndexOfKey(const void* key)
{
    if (m_count == 0)
        return 0;
    return m_sorted ? BinaryFindKey(key) : LinearFindKey(key);
}

uint32_t CDynArray::FindInsertIndex(const void* item, uint32_t size)
{
    // Without an order there is no place to search for; InsertItemsAt takes this value as an
    // append.
    if (!m_sorted)
        return kLastPosition;
    if (size == 0)
        size = m_itemSize;
    CLockScope lock(*this);
    return InsertIndex(m_count,
                       [&](uint32_t i) { return m_comparator->Compare(GetItemPtr(i), item, m_itemSize, size); });
}

uint32_t CDynArray::FindKeyInsertIndex(const void* key)
{
    if (!m_sorted)
        return kLastPosition;
    CLockScope lock(*this);
    return InsertIndex(m_count, [&](uint32_t i) { return m_comparator->CompareToKey(GetItemPtr(i), m_itemSize, key); });
}

void CDynArray::AttachIterator(CRecordListIterator* cursor)
{
    // The links live in the iterators themselves, so attaching allocates nothing, and the newest
    // comes first.
    cursor->SetNextLink(m_firstIterator);
    m_firstIterator = cursor;
}

void CDynArray::DetachIterator(CRecordListIterator* cursor)
{
    CRecordListIterator* previous = nullptr;
    for (CRecordListIterator* it = m_firstIterator; it; previous = it, it = it->GetNextLink()) {
        // continue still runs the loop's step, so previous trails the current iterator by one.
        if (it != cursor)
            continue;
        if (previous)
            previous->SetNextLink(it->GetNextLink());
        else
            m_firstIterator = it->GetNextLink();
        it->SetNextLink(nullptr);
        return;
    }
}

void CDynArray::NotifyInsert(uint32_t n, uint32_t index)
{
    // The next link is read after the call, so OnInsert must leave its iterator attached;
    // detaching clears the link and would end the walk early.
    for (CRecordListIterator* cursor = m_firstIterator; cursor; cursor = cursor->GetNextLink())
        cursor->OnInsert(n, index);
}

void CDynArray::NotifyRemove(uint32_t n, uint32_t index)
{
    for (CRecordListIterator* cursor = m_firstIterator; cursor; cursor = cursor->GetNextLink())
        cursor->OnRemove(n, index);
}

uint32_t CDynArray::LinearFind(const void* item, uint32_t size)
{
    CLockScope lock(*this);
    for (uint32_t i = 1; i <= m_count; ++i) {
        if (m_comparator->Equal(item, GetItemPtr(i), size, GetItemSizeAt(i)))
            return i;
    }
    return 0;
}

uint32_t CDynArray::LinearFindKey(const void* key)
{
    CLockScope lock(*this);
    for (uint32_t i = 1; i <= m_count; ++i) {
        if (m_comparator->KeyEqual(GetItemPtr(i), GetItemSizeAt(i), key))
            return i;
    }
    return 0;
}

uint32_t CDynArray::BinaryFind(const void* item, uint32_t size)
{
    CLockScope lock(*this);
    // Looks for an exact match only. Among equal items it returns whichever the halving meets
    // first, and 0 when lo passes hi.
    uint32_t lo = 1, hi = m_count;
    while (hi >= lo) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = m_comparator->Compare(GetItemPtr(mid), item, m_itemSize, size);
        if (c == 0)
            return mid;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

uint32_t CDynArray::BinaryFindKey(const void* key)
{
    CLockScope lock(*this);
    uint32_t lo = 1, hi = m_count;
    while (hi >= lo) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = m_comparator->CompareToKey(GetItemPtr(mid), m_itemSize, key);
        if (c == 0)
            return mid;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

void CDynArray::CopyItemOut(uint32_t index, void* destination)
{
    if (m_itemSize)
        std::memcpy(destination, GetItemPtr(index), m_itemSize);
}

void CDynArray::StoreItem(uint32_t index, const void* source, uint32_t size)
{
    // Never more than the item holds.
    const uint32_t n = std::min(size, m_itemSize);
    // A shorter source leaves the rest of the item as it was. memmove allows a source inside the
    // array itself.
    if (n)
        std::memmove(GetItemPtr(index), source, n);
}

void CDynArray::SetStorageSize(uint64_t bytes)
{
    if (bytes > kMaxBytes)
        ThrowStatus(kStatusVersion);
    if (!m_data) {
        if (bytes == 0)
            return;
        void* block = std::malloc(bytes);
        if (!block)
            ThrowStatus(kStatusVersion);
        m_data = static_cast<uint8_t*>(block);
    } else {
        if (bytes == m_allocatedBytes)
            return;
        // Zero bytes are handled apart so that realloc is never called with size 0.
        if (bytes == 0) {
            std::free(m_data);
            m_data = nullptr;
        } else {
            // The result goes into a separate variable, since a failed realloc leaves the old
            // block valid and m_data must keep pointing to it.
            void* block = std::realloc(m_data, bytes);
            if (!block)
                ThrowStatus(kStatusVersion);
            m_data = static_cast<uint8_t*>(block);
        }
    }
    m_allocatedBytes = uint32_t(bytes);
}

void CDynArray::AdjustCount(int64_t deltaCount)
{
    const int64_t newCount = int64_t(m_count) + deltaCount;
    if (newCount < 0 || uint64_t(newCount) > kMaxCount)
        ThrowStatus(kStatusVersion);
    const uint64_t needed = uint64_t(newCount) * m_itemSize;
    // Counts one spare item in, so the growth below stays within the limit.
    if (needed + m_itemSize > kMaxBytes)
        ThrowStatus(kStatusVersion);
    if (m_allocatedBytes < needed) {
        // Growth adds room for one more item. With 8-byte items and a full block of 24 bytes, a
        // fourth item needs 32 and gets 40, so a fifth fits without another allocation.
        SetStorageSize(needed + m_itemSize);
    } else if (deltaCount < 0) {
        // A block that cannot shrink still holds the items.
        try {
            // Gives back the removed items' bytes but keeps the spare room: 40 allocated and 32
            // used, less two 8-byte items, leaves 24 with 16 used.
            SetStorageSize(uint64_t(m_allocatedBytes) - m_usedBytes + needed);
        } catch (uint32_t) {
        }
    }
    // Set only after the storage steps, so an exception above leaves count and block in agreement.
    m_count = uint32_t(newCount);
    m_usedBytes = uint32_t(needed);
}

void CDynArray::ShiftItems(uint32_t first, uint32_t last, int64_t deltaCount)
{
    if (first > last || m_itemSize == 0)
        return;
    // The two ranges usually overlap, which memmove allows and memcpy does not.
    std::memmove(GetItemPtr(uint32_t(int64_t(first) + deltaCount)), GetItemPtr(first),
                 GetRangeBytes(first, last));
}

void CDynArray::FillItems(uint32_t n, uint32_t index, const void* source, uint32_t size)
{
    // The new items then keep whatever bytes the block holds; they are not zeroed.
    if (!source)
        return;
    for (uint64_t i = index; i < uint64_t(index) + n; ++i)
        StoreItem(uint32_t(i), source, size);
}

void CDynArray::SwapItemData(uint32_t a, uint32_t b, void* scratch)
{
    CopyItemOut(a, scratch);
    CopyItem(b, a);
    StoreItem(b, scratch, GetItemSizeAt(a));
}

void CDynArray::MoveItemData(uint32_t from, uint32_t to, void* scratch)
{
    CopyItemOut(from, scratch);
    // The items between the two positions close up by one. Moving 2 to 5 shifts items 3 to 5 down;
    // moving 5 to 2 shifts items 2 to 4 up. The held item then fills the freed place.
    if (to > from)
        ShiftItems(from + 1, to, -1);
    else
        ShiftItems(to, from - 1, +1);
    StoreItem(to, scratch, GetItemSizeAt(to));
}

void CDynArray::CopyItem(uint32_t from, uint32_t to)
{
    StoreItem(to, GetItemPtr(from), GetItemSizeAt(from));
}

uint32_t CDynArray::GetItemSizeAt(uint32_t) const
{
    return m_itemSize;
}

uint32_t CDynArray::GetRangeBytes(uint32_t first, uint32_t last) const
{
    // Both ends are included, so first must not exceed last; ShiftItems tests that before calling.
    return (last - first + 1) * m_itemSize;
}
