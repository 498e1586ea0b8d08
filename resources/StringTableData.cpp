/*
 * Builds the string table from strings.inc and reports its size without the closing null entry.
 */
#include "resources/StringTableData.h"

namespace {
const StringTableEntry kEntries[] = {
#define S(id, text) {id, text},
#include "resources/strings.inc"
#undef S
    {0, nullptr},
};
}

const StringTableEntry* StringTableEntries()
{
    return kEntries;
}

size_t StringTableSize()
{
    return sizeof kEntries / sizeof kEntries[0] - 1;
}
