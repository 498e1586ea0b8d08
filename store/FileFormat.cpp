/*
 * Copies each block of a project file between its struct and its stored bytes, one field at a time
 * at fixed offsets, so that neither struct padding nor the processor's byte order reaches the
 * file. An Encode and its Decode must use the same offsets and widths; changing one alone makes
 * stored files unreadable. No function here checks a buffer's length: the caller supplies the full
 * stored size. Decoding accepts any values, so IsValid, for the blocks that have one, comes after
 * it and before counts are relied on.
 */
#include "store/FileFormat.h"

#include "foundation/ByteOrder.h"

#include <cstring>

namespace dbfmt {

void EncodeHeader(const Header& h, uint8_t* p)
{
    // Clears bytes 36 to 127, which no field covers, so that leftover buffer contents do not reach
    // the file.
    std::memset(p, 0, kHeaderSize);
    StoreBig32(p, h.magic);
    StoreBig16(p + 4, h.version);
    StoreBig16(p + 6, h.accessType);
    StoreBig32(p + 8, h.directoryOffset);
    StoreBig32(p + 12, h.systemOffset);
    StoreBig32(p + 16, h.holeOffset);
    StoreBig32(p + 20, h.loginOffset);
    StoreBig32(p + 24, h.changeCounter);
    StoreBig32(p + 28, h.lockTableOffset);
    StoreBig32(p + kOpeningOffset, h.opening);
}

// Reads the first 36 of the 128 bytes and accepts whatever is there, the magic included; a caller
// compares h.magic itself.
void DecodeHeader(const uint8_t* p, Header& h)
{
    h.magic = LoadBig32(p);
    h.version = LoadBig16(p + 4);
    h.accessType = LoadBig16(p + 6);
    h.directoryOffset = LoadBig32(p + 8);
    h.systemOffset = LoadBig32(p + 12);
    h.holeOffset = LoadBig32(p + 16);
    h.loginOffset = LoadBig32(p + 20);
    h.changeCounter = LoadBig32(p + 24);
    h.lockTableOffset = LoadBig32(p + 28);
    h.opening = LoadBig32(p + kOpeningOffset);
}

void EncodeDirEntry(const DirEntry& e, uint8_t* p)
{
    StoreBig32(p, e.kind);
    StoreBig32(p + 4, e.recordCount);
    StoreBig32(p + 8, e.nextId);
    StoreBig32(p + 12, e.indexOffset);
    StoreBig32(p + 16, e.changeCounter);
}

void DecodeDirEntry(const uint8_t* p, DirEntry& e)
{
    e.kind = LoadBig32(p);
    e.recordCount = LoadBig32(p + 4);
    e.nextId = LoadBig32(p + 8);
    e.indexOffset = LoadBig32(p + 12);
    e.changeCounter = LoadBig32(p + 16);
}

// Writes all 32 slots, in use or not: slot i starts at 12 + 20 * i, so slot 31 covers bytes 632 to
// 651, the end of the block.
void EncodeDirectory(const Directory& d, uint8_t* p)
{
    StoreBig32(p, d.tag);
    StoreBig16(p + 4, d.capacity);
    StoreBig16(p + 6, d.inUse);
    StoreBig32(p + 8, d.zero);
    for (uint32_t i = 0; i < kDirEntryCount; ++i)
        EncodeDirEntry(d.entries[i], p + kDirHeaderSize + i * kDirEntrySize);
}

void DecodeDirectory(const uint8_t* p, Directory& d)
{
    d.tag = LoadBig32(p);
    d.capacity = LoadBig16(p + 4);
    d.inUse = LoadBig16(p + 6);
    d.zero = LoadBig32(p + 8);
    // inUse does not limit the loop, so the whole array is replaced even when the counts just read
    // are nonsense.
    for (uint32_t i = 0; i < kDirEntryCount; ++i)
        DecodeDirEntry(p + kDirHeaderSize + i * kDirEntrySize, d.entries[i]);
}

// Writes the header alone. Entry i of the index follows at 20 + 12 * i from the same start, so
// entry 2 lies at byte 44.
void EncodeIndexHeader(const IndexHeader& h, uint8_t* p)
{
    StoreBig32(p, h.tag);
    StoreBig32(p + 4, h.capacity);
    StoreBig32(p + 8, h.count);
    StoreBig32(p + 12, h.changeCounter);
    StoreBig32(p + 16, h.zero);
}

void DecodeIndexHeader(const uint8_t* p, IndexHeader& h)
{
    h.tag = LoadBig32(p);
    h.capacity = LoadBig32(p + 4);
    h.count = LoadBig32(p + 8);
    h.changeCounter = LoadBig32(p + 12);
    h.zero = LoadBig32(p + 16);
}

void EncodeIndexEntry(const IndexEntry& e, uint8_t* p)
{
    StoreBig32(p, e.id);
    StoreBig32(p + 4, e.offset);
    StoreBig32(p + 8, e.size);
}

void DecodeIndexEntry(const uint8_t* p, IndexEntry& e)
{
    e.id = LoadBig32(p);
    e.offset = LoadBig32(p + 4);
    e.size = LoadBig32(p + 8);
}

// The checksum is stored as given; it covers the data behind these 20 bytes, not the header.
void EncodeRecordHeader(const RecordHeader& h, uint8_t* p)
{
    StoreBig32(p, h.magic);
    StoreBig32(p + 4, h.kind);
    StoreBig32(p + 8, h.id);
    StoreBig32(p + 12, h.dataSize);
    StoreBig16(p + 16, h.checksum);
    StoreBig16(p + 18, h.zero);
}

void DecodeRecordHeader(const uint8_t* p, RecordHeader& h)
{
    h.magic = LoadBig32(p);
    h.kind = LoadBig32(p + 4);
    h.id = LoadBig32(p + 8);
    h.dataSize = LoadBig32(p + 12);
    h.checksum = LoadBig16(p + 16);
    h.zero = LoadBig16(p + 18);
}

// The first 20 bytes are laid out as in an index header, so only the tag tells the two apart.
void EncodeHoleHeader(const HoleHeader& h, uint8_t* p)
{
    StoreBig32(p, h.tag);
    StoreBig32(p + 4, h.capacity);
    StoreBig32(p + 8, h.count);
    StoreBig32(p + 12, h.changeCounter);
    StoreBig32(p + 16, h.zero);
    StoreBig32(p + 20, h.largest);
}

void DecodeHoleHeader(const uint8_t* p, HoleHeader& h)
{
    h.tag = LoadBig32(p);
    h.capacity = LoadBig32(p + 4);
    h.count = LoadBig32(p + 8);
    h.changeCounter = LoadBig32(p + 12);
    h.zero = LoadBig32(p + 16);
    h.largest = LoadBig32(p + 20);
}

void EncodeHole(const Hole& h, uint8_t* p)
{
    StoreBig32(p, h.offset);
    StoreBig32(p + 4, h.size);
}

void DecodeHole(const uint8_t* p, Hole& h)
{
    h.offset = LoadBig32(p);
    h.size = LoadBig32(p + 4);
}

// Entry i starts at 20 + 22 * i in the long form and at 20 + 6 * i in the short one, so entry 1
// lies at byte 42 or 26. With the wrong form, the entries after the first are misplaced.
void EncodeLoginTable(const LoginTable& t, bool longForm, uint8_t* p)
{
    StoreBig32(p, t.tag);
    StoreBig32(p + 4, t.capacity);
    StoreBig32(p + 8, t.count);
    StoreBig32(p + 12, t.changeCounter);
    StoreBig32(p + 16, t.zero);
    const uint32_t step = longForm ? kLoginEntryLong : kLoginEntryShort;
    for (uint32_t i = 0; i < kLoginCapacity; ++i) {
        uint8_t* e = p + kLoginHeaderSize + i * step;
        StoreBig32(e, t.entries[i].userId);
        StoreBig16(e + 4, t.entries[i].slot);
        if (longForm)
            std::memcpy(e + 6, t.entries[i].reserved, 16);
    }
}

void DecodeLoginTable(const uint8_t* p, bool longForm, LoginTable& t)
{
    t.tag = LoadBig32(p);
    t.capacity = LoadBig32(p + 4);
    t.count = LoadBig32(p + 8);
    t.changeCounter = LoadBig32(p + 12);
    t.zero = LoadBig32(p + 16);
    const uint32_t step = longForm ? kLoginEntryLong : kLoginEntryShort;
    for (uint32_t i = 0; i < kLoginCapacity; ++i) {
        const uint8_t* e = p + kLoginHeaderSize + i * step;
        t.entries[i].userId = LoadBig32(e);
        t.entries[i].slot = LoadBig16(e + 4);
        // The short form stores no reserved bytes; zeroing them keeps a reused table from showing
        // those of an earlier decode.
        if (longForm)
            std::memcpy(t.entries[i].reserved, e + 6, 16);
        else
            std::memset(t.entries[i].reserved, 0, 16);
    }
}

// Entries are packed at 18 bytes without padding, which puts the time word at byte 14 of its
// entry, off a four-byte boundary.
void EncodeLockTable(const LockTable& t, uint8_t* p)
{
    StoreBig32(p, t.count);
    StoreBig32(p + 4, t.changeCounter);
    for (uint32_t i = 0; i < kLockEntryCount; ++i) {
        uint8_t* e = p + 8 + i * kLockEntrySize;
        StoreBig32(e, t.entries[i].kind);
        StoreBig32(e + 4, t.entries[i].recordId);
        StoreBig32(e + 8, t.entries[i].userId);
        StoreBig16(e + 12, t.entries[i].slot);
        StoreBig32(e + 14, t.entries[i].time);
    }
}

void DecodeLockTable(const uint8_t* p, LockTable& t)
{
    t.count = LoadBig32(p);
    t.changeCounter = LoadBig32(p + 4);
    for (uint32_t i = 0; i < kLockEntryCount; ++i) {
        const uint8_t* e = p + 8 + i * kLockEntrySize;
        t.entries[i].kind = LoadBig32(e);
        t.entries[i].recordId = LoadBig32(e + 4);
        t.entries[i].userId = LoadBig32(e + 8);
        t.entries[i].slot = LoadBig16(e + 12);
        t.entries[i].time = LoadBig32(e + 14);
    }
}

bool IsValid(const Directory& d)
{
    return d.tag == kTagDirectory && d.capacity >= d.inUse && d.inUse < kDirEntryCount;
}

// A full index, with count equal to capacity, is valid. Neither number is held against the file's
// length, so a caller must do that before sizing a buffer from count.
bool IsValid(const IndexHeader& h)
{
    return h.tag == kTagIndex && h.capacity >= h.count && h.zero == 0;
}

bool IsValid(const LoginTable& t)
{
    return t.tag == kTagLogins && t.capacity >= t.count && t.count < kLoginCapacity;
}

// The block has no tag, so a count of 0 to 127 is the whole test.
bool IsValid(const LockTable& t)
{
    return t.count < kLockEntryCount;
}

// The member defaults already make a valid block: the tag set, capacity 32, nothing in use, and
// each slot free with next id 1.
Directory EmptyDirectory()
{
    return Directory{};
}

LoginTable EmptyLoginTable()
{
    return LoginTable{};
}

LockTable EmptyLockTable()
{
    return LockTable{};
}

}  // namespace dbfmt
