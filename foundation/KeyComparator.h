// Comparison policies of the sorted containers.
#pragma once

#include <cstdint>

class CKeyComparator {
public:
    virtual ~CKeyComparator() = default;
    // Byte order: the first differing byte decides (unsigned, a minus b);
    // when one is a prefix of the other, sizeA - sizeB.
    virtual int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB);
    virtual bool Equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB);
    // Comparators that search by key replace this; the base warns and
    // answers 1, so key searches find nothing.
    virtual int CompareToKey(const void* item, uint32_t itemSize, const void* key);
    virtual bool KeyEqual(const void* item, uint32_t itemSize, const void* key);
};

// 32-bit words (record ids): the signed difference of the two words, which
// orders values below 2^31. Items of another size compare by bytes.
class CUInt32KeyComparator : public CKeyComparator {
public:
    int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
    bool Equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
};

// Words of pointer width (references to objects), as unsigned numbers.
class CUIntPtrKeyComparator : public CKeyComparator {
public:
    int Compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
    bool Equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
};

int CompareItemBytes(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB);

// Shared instances, made on first use and never deleted.
CKeyComparator* GetDefaultKeyComparator();
CKeyComparator* GetUInt32KeyComparator();
CKeyComparator* GetUIntPtrKeyComparator();
