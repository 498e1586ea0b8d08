// The concrete dynamic array; its usual item is one 32-bit word (a record id).
#pragma once

#include "foundation/DynArray.h"

class CItemArray : public CDynArray {
public:
    CItemArray() : CDynArray(4, nullptr, false) {}
    CItemArray(uint32_t itemSize, uint32_t initialRoom);

    // True when the index was valid.
    virtual bool SetAt(uint32_t index, const void* item);
};
