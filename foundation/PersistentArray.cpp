/*
 * Moves arrays of 16- or 32-bit numbers between big-endian file records and machine-order memory.
 * Reading checks the two header words before allocating, swaps the items in a private block and
 * only then hands that block to the array. Writing swaps the live items in place and swaps them
 * back afterwards. The two id functions give callers plain vectors in the same stored layout,
 * converting item sizes through Assign.
 */
#include "foundation/PersistentArray.h"

#include "foundation/ByteOrder.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "platform/File.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsStoredSize(uint32_t size) { return size == 2 || size == 4; }

void SwapByteOrder(uint8_t* data, uint32_t itemSize, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* item = data + size_t(i) * itemSize;
        if (itemSize == 2)
            SwapShort(item);
        else if (itemSize == 4)
            SwapLong(item);
    }
}

// Expects machine order, so stored bytes must have gone through SwapByteOrder first. Two-byte
// items are widened without sign: 0xFFFF becomes 65535.
uint32_t LoadNumber(const uint8_t* item, uint32_t itemSize)
{
    if (itemSize == 2) {
        uint16_t v;
        std::memcpy(&v, item, 2);
        return v;
    }
    uint32_t v = 0;
    std::memcpy(&v, item, itemSize < 4 ? itemSize : 4);
    return v;
}

}  // namespace

CPersistentArray::CPersistentArray(uint32_t itemSize) : CItemArray(itemSize, 0)
{
    if (!IsStoredSize(itemSize))
        ThrowStatus(kStatusVersion);
    // Numbers may arrive in any order, so the array must not claim to be sorted.
    m_sorted = false;
}

CPersistentArray::CPersistentArray(CFile* file) : CItemArray(0, 0)
{
    m_sorted = false;
    if (file)
        Read(file);
}

void CPersistentArray::Read(CFile* file)
{
    if (!file)
        ThrowStatus(kStatusNilP);
    // Emptying first means that a refused read leaves no old items behind.
    ReleaseAll();
    uint32_t itemSize = 0;
    uint32_t count = 0;
    ReadLong(*file, itemSize, true);
    ReadLong(*file, count, true);
    // An array that never got an item size writes two zeros; they are accepted here, before the
    // size check would refuse them.
    if (itemSize == 0 && count == 0)
        return;
    // The product needs 64 bits: size 4 with count 0x40000000 is 0x100000000, which would wrap to
    // 0 in 32 bits and pass the check against the bytes left.
    const uint64_t bytes = uint64_t(itemSize) * count;
    if (!IsStoredSize(itemSize) || bytes > file->BytesLeft() || count >= kLastPosition)
        ThrowStatus(kStatusVersion);
    uint8_t* block = nullptr;
    if (bytes) {
        block = static_cast<uint8_t*>(std::malloc(bytes));
        if (!block)
            ThrowStatus(kStatusNilP);
        if (!ReadBytes(*file, block, uint32_t(bytes), true)) {
            // The array does not own the block yet, so it must be freed before the throw.
            std::free(block);
            ThrowStatus(kStatusVersion);
        }
        SwapByteOrder(block, itemSize, count);
    }
    // The fields change together only after everything has succeeded, so count, sizes and block
    // always agree.
    m_itemSize = itemSize;
    m_data = block;
    m_count = count;
    m_usedBytes = uint32_t(bytes);
    m_allocatedBytes = uint32_t(bytes);
}

void CPersistentArray::Write(CFile* file)
{
    if (!file)
        ThrowStatus(kStatusNilP);
    WriteLong(*file, m_itemSize, false);
    WriteLong(*file, m_count, false);
    if (m_usedBytes == 0)
        return;
    SwapByteOrder(m_data, m_itemSize, m_count);
    try {
        WriteBytes(*file, m_data, m_usedBytes, false);
    } catch (...) {
        // Without this second swap a failed write would leave the numbers in file order in memory.
        SwapByteOrder(m_data, m_itemSize, m_count);
        throw;
    }
    SwapByteOrder(m_data, m_itemSize, m_count);
}

void CPersistentArray::Assign(const CDynArray& other)
{
    if (&other == this)
        return;
    RemoveItemsAt(GetCount(), 1);
    const uint32_t count = other.GetCount();
    const uint32_t otherSize = other.GetItemSize();
    if (count == 0)
        return;
    Reserve(count);
    for (uint32_t i = 1; i <= count; ++i) {
        const uint8_t* item = other.GetItemPtr(i);
        if (otherSize == m_itemSize) {
            InsertItemsAt(1, kLastPosition, item, 0);
        } else if (m_itemSize == 2) {
            // Only the low 16 bits fit: 0x12345 is stored as 0x2345.
            const uint16_t v = uint16_t(LoadNumber(item, otherSize));
            InsertItemsAt(1, kLastPosition, &v, 2);
        } else {
            const uint32_t v = LoadNumber(item, otherSize);
            InsertItemsAt(1, kLastPosition, &v, 4);
        }
    }
}

std::vector<uint32_t> ReadStoredIds(CFile& file)
{
    // The array checks its count against the bytes left before it
    // allocates; values come over by number whatever its item size.
    CPersistentArray stored(&file);
    // With 4-byte items, GetAt below fills exactly one vector element per call, even when the
    // stored items were 2 bytes wide.
    CPersistentArray ids(4);
    ids.Assign(stored);
    std::vector<uint32_t> out(ids.GetCount());
    for (uint32_t i = 1; i <= ids.GetCount(); ++i)
        ids.GetAt(i, &out[i - 1]);
    return out;
}

void WriteStoredIds(CFile& file, const std::vector<uint32_t>& ids)
{
    // The leading 4 is the item size, so ids 7 and 9 are written as 4, 2, 7, 9, and an empty
    // vector as 4, 0.
    WriteLong(file, 4, false);
    WriteLong(file, uint32_t(ids.size()), false);
    for (uint32_t id : ids)
        WriteLong(file, id, false);
}
