// Array of 16- or 32-bit numbers (usually record ids) stored inside records:
// u32 item size, u32 count, then the items, all big-endian.
#pragma once

#include "foundation/ItemArray.h"

#include <cstdint>
#include <vector>

class CFile;

class CPersistentArray : public CItemArray {
public:
    // itemSize is 2 or 4; any other size throws status 1.
    explicit CPersistentArray(uint32_t itemSize);
    // Item size 0 until read; with a file, Read.
    explicit CPersistentArray(CFile* file);

    // Throws 'nilP' for a null file or a block that cannot be allocated, and
    // status 1 for an item size other than 2 or 4 or a size beyond the bytes
    // left in the file.
    void Read(CFile* file);
    // File errors reach the caller; the items stay in machine order.
    void Write(CFile* file);
    // This array's item size stays; values are carried over by number.
    void Assign(const CDynArray& other);
};

// A stored array read as 32-bit values, whatever its item size; refused as
// Read refuses it.
std::vector<uint32_t> ReadStoredIds(CFile& file);
// Item size 4, the count, the values; file errors reach the caller.
void WriteStoredIds(CFile& file, const std::vector<uint32_t>& ids);
