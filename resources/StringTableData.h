/*
 * Declares read access to a constant table of numbered texts.
 */
#pragma once

#include <cstddef>
#include <cstdint>

struct StringTableEntry {
    uint32_t id;
    const char* text;
};

const StringTableEntry* StringTableEntries();
size_t StringTableSize();
