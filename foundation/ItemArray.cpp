/*
 * Adds reserved starting room and index-checked replacement to the dynamic array.
 */
#include "foundation/ItemArray.h"

CItemArray::CItemArray(uint32_t itemSize, uint32_t initialRoom)
    : CDynArray(itemSize, nullptr, false)
{
    Reserve(initialRoom);
}

bool CItemArray::SetAt(uint32_t index, const void* item)
{
    // ValidateIndex rewrites kLastPosition to the count, so it works on a copy.
    uint32_t checked = index;
    const bool valid = ValidateIndex(checked);
    ReplaceItemsAt(1, index, item, 0);
    return valid;
}
