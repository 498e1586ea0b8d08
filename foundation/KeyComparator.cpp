/*
 * Decides order and equality for the array's searches through virtual calls. The base class works
 * byte by byte; the two word classes compare whole numbers and fall back to bytes when either size
 * is not their own. Equal and KeyEqual in the base rest on Compare and CompareToKey, so a subclass
 * that replaces one of those changes both answers.
 */
#include "foundation/KeyComparator.h"

#include "foundation/WarningBox.h"

#include <cstring>

int CompareItemBytes(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    const uint32_t n = sizeA < sizeB ? sizeA : sizeB;
    for (uint32_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return int(pa[i]) - int(pb[i]);
    }
    // Reached when the common bytes match: "ab" against "abc" gives 2 - 3 = -1. The subtraction is
    // done in 64 bits because unsigned 32-bit sizes would wrap, then clamped to fit an int.
    const int64_t diff = int64_t(sizeA) - int64_t(sizeB);
    return diff > INT32_MAX ? INT32_MAX : (diff < INT32_MIN ? INT32_MIN : int(diff));
}

int CKeyComparator::Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    return CompareItemBytes(a, b, sizeA, sizeB);
}

bool CKeyComparator::Equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    return Compare(a, b, sizeA, sizeB) == 0;
}

int CKeyComparator::CompareToKey(const void* item, uint32_t itemSize, const void* key)
{
    WarningBoxText("CompareToKey not implemented");
    return 1;
}

bool CKeyComparator::KeyEqual(const void* item, uint32_t itemSize, const void* key)
{
    return CompareToKey(item, itemSize, key) == 0;
}

namespace {

template <typename T>
T LoadWord(const void* p)
{
    T v;
    // Copying the bytes avoids a misaligned read, since an item may start at any address in its
    // block.
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

int CUInt32KeyComparator::Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    if (sizeA != 4 || sizeB != 4)
        return CompareItemBytes(a, b, sizeA, sizeB);
    // The unsigned subtraction wraps without undefined behaviour and the cast restores the sign: 5
    // - 7 is 0xFFFFFFFE, read as -2.
    return static_cast<int32_t>(LoadWord<uint32_t>(a) - LoadWord<uint32_t>(b));
}

bool CUInt32KeyComparator::Equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    if (sizeA != 4 || sizeB != 4)
        return CompareItemBytes(a, b, sizeA, sizeB) == 0;
    return LoadWord<uint32_t>(a) == LoadWord<uint32_t>(b);
}

int CUIntPtrKeyComparator::Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    if (sizeA != sizeof(uintptr_t) || sizeB != sizeof(uintptr_t))
        return CompareItemBytes(a, b, sizeA, sizeB);
    const uintptr_t x = LoadWord<uintptr_t>(a);
    const uintptr_t y = LoadWord<uintptr_t>(b);
    // A difference of two pointer-wide words may not fit an int, so only the sign is returned.
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool CUIntPtrKeyComparator::Equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB)
{
    if (sizeA != sizeof(uintptr_t) || sizeB != sizeof(uintptr_t))
        return CompareItemBytes(a, b, sizeA, sizeB) == 0;
    return LoadWord<uintptr_t>(a) == LoadWord<uintptr_t>(b);
}

CKeyComparator* GetDefaultKeyComparator()
{
    // Every caller gets this same object, so an array must take it through UseSharedComparator and
    // not as a comparator it owns.
    static CKeyComparator* shared = new CKeyComparator;
    return shared;
}

CKeyComparator* GetUInt32KeyComparator()
{
    static CKeyComparator* shared = new CUInt32KeyComparator;
    return shared;
}

CKeyComparator* GetUIntPtrKeyComparator()
{
    static CKeyComparator* shared = new CUIntPtrKeyComparator;
    return shared;
}
