// The blocks of a project file in machine byte order, their stored sizes,
// and their encoding to and from the big-endian bytes of the file.
#pragma once

#include "store/FourCC.h"

#include <cstdint>

namespace dbfmt {

constexpr uint32_t kMagic = FourCC("dbdb");
constexpr uint32_t kTagDirectory = FourCC("tabl");
constexpr uint32_t kTagIndex = FourCC("indx");
constexpr uint32_t kTagHoles = FourCC("spac");
constexpr uint32_t kTagLogins = FourCC("user");
constexpr uint32_t kRecordMagic = FourCC("RcRd");
constexpr uint32_t kFreeKind = FourCC("????");
constexpr uint32_t kMessagesKind = FourCC("msgs");

constexpr uint16_t kVersionNew = 358;
constexpr uint16_t kVersionMin = 336;
constexpr uint16_t kVersionMax = 358;

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kSystemBlockSize = 264;
constexpr uint32_t kDirEntryCount = 32;
constexpr uint32_t kDirEntrySize = 20;
constexpr uint32_t kDirHeaderSize = 12;
constexpr uint32_t kDirectorySize = kDirHeaderSize + kDirEntryCount * kDirEntrySize;  // 652
constexpr uint32_t kIndexHeaderSize = 20;
constexpr uint32_t kIndexEntrySize = 12;
constexpr uint32_t kIndexGrowth = 128;
constexpr uint32_t kRecordHeaderSize = 20;
constexpr uint32_t kHoleHeaderSize = 24;
constexpr uint32_t kHoleSize = 8;
constexpr uint32_t kHoleGrowth = 128;
constexpr uint32_t kLoginCapacity = 128;
constexpr uint32_t kLoginHeaderSize = 20;
constexpr uint32_t kLoginEntryLong = 22;
constexpr uint32_t kLoginEntryShort = 6;
constexpr uint32_t kLoginTableLong = kLoginHeaderSize + kLoginCapacity * kLoginEntryLong;    // 2836
constexpr uint32_t kLoginTableShort = kLoginHeaderSize + kLoginCapacity * kLoginEntryShort;  // 788
constexpr uint32_t kLockEntryCount = 128;
constexpr uint32_t kLockEntrySize = 18;
constexpr uint32_t kLockTableSize = 8 + kLockEntryCount * kLockEntrySize;  // 2312
constexpr uint32_t kNotSet = 0xFFFFFFFF;

// Lock byte n is the byte at file offset kLockByteBase + n.
constexpr uint64_t kLockByteBase = 128;
constexpr uint16_t kFileLockByte = 128;
// Held shared by every instance that has the file open (unused by the format).
constexpr uint16_t kOpenLockByte = 129;
constexpr uint16_t kExclusiveFirstByte = 131;
constexpr uint16_t kExclusiveSlots = 10;
constexpr uint64_t kBusyTestOffset = 259;
constexpr uint32_t kBusyTestSize = 20;
// Past the exclusive slots, inside what the busy test reads: held by a
// waiter for the file lock that has waited long, so that others wait
// behind it.
constexpr uint16_t kTurnByte = 141;
// Login slots stay inside the system block (bytes 328 to 391).
constexpr uint16_t kLoginFirstSlot = 200;
constexpr uint16_t kLoginLastSlot = 263;
constexpr uint16_t kNoSlot = 0xFFFF;

// Whether a file of this version stores a record header before each record.
constexpr bool HasRecordHeaders(uint16_t version) { return version == 352 || version == 358; }
// Whether a file of this version keeps the long login table.
constexpr bool HasLongLoginTable(uint16_t version) { return version >= 357; }

struct Header {
    uint32_t magic = 0;
    uint16_t version = 0;
    uint16_t accessType = 0;
    uint32_t directoryOffset = 0;
    uint32_t systemOffset = 0;
    uint32_t holeOffset = 0;
    uint32_t loginOffset = 0;
    uint32_t changeCounter = 0;
    uint32_t lockTableOffset = 0;
    // Beside the change counter, in bytes older files hold as zero: a word
    // that each opening of a single-user file draws anew with its first
    // change, so that a copy changed elsewhere in step with this one (same
    // header otherwise, same length) still differs from it.
    uint32_t opening = 0;
};
constexpr uint32_t kChangeCounterOffset = 24;
constexpr uint32_t kOpeningOffset = 32;

struct DirEntry {
    uint32_t kind = kFreeKind;
    uint32_t recordCount = 0;
    uint32_t nextId = 1;
    uint32_t indexOffset = 0;
    uint32_t changeCounter = 0;
    bool operator==(const DirEntry&) const = default;
};

struct Directory {
    uint32_t tag = kTagDirectory;
    uint16_t capacity = kDirEntryCount;
    uint16_t inUse = 0;
    uint32_t zero = 0;
    DirEntry entries[kDirEntryCount];
};

struct IndexHeader {
    uint32_t tag = kTagIndex;
    uint32_t capacity = kIndexGrowth;
    uint32_t count = 0;
    uint32_t changeCounter = 0;
    uint32_t zero = 0;
};

struct IndexEntry {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    bool operator==(const IndexEntry&) const = default;
};

struct RecordHeader {
    uint32_t magic = kRecordMagic;
    uint32_t kind = 0;
    uint32_t id = 0;
    uint32_t dataSize = 0;
    uint16_t checksum = 0;
    uint16_t zero = 0;
};

struct HoleHeader {
    uint32_t tag = kTagHoles;
    uint32_t capacity = kHoleGrowth;
    uint32_t count = 0;
    uint32_t changeCounter = 0;
    uint32_t zero = 0;
    uint32_t largest = 0;
};

struct Hole {
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct LoginEntry {
    uint32_t userId = 0;  // 0 = free
    uint16_t slot = 0;
    uint8_t reserved[16] = {};
};

struct LoginTable {
    uint32_t tag = kTagLogins;
    uint32_t capacity = kLoginCapacity;
    uint32_t count = 0;
    uint32_t changeCounter = 0;
    uint32_t zero = 0;
    LoginEntry entries[kLoginCapacity];
};

struct LockEntry {
    uint32_t kind = kFreeKind;
    uint32_t recordId = 0;
    uint32_t userId = 0;
    uint16_t slot = 0;
    uint32_t time = 0;
};

struct LockTable {
    uint32_t count = 0;
    uint32_t changeCounter = 0;
    LockEntry entries[kLockEntryCount];
};

// Encoding: each Encode writes exactly the block's stored size at p; each
// Decode reads it.
void EncodeHeader(const Header& h, uint8_t* p);  // 128 bytes, the tail zero
void DecodeHeader(const uint8_t* p, Header& h);
void EncodeDirEntry(const DirEntry& e, uint8_t* p);
void DecodeDirEntry(const uint8_t* p, DirEntry& e);
void EncodeDirectory(const Directory& d, uint8_t* p);
void DecodeDirectory(const uint8_t* p, Directory& d);
void EncodeIndexHeader(const IndexHeader& h, uint8_t* p);
void DecodeIndexHeader(const uint8_t* p, IndexHeader& h);
void EncodeIndexEntry(const IndexEntry& e, uint8_t* p);
void DecodeIndexEntry(const uint8_t* p, IndexEntry& e);
void EncodeRecordHeader(const RecordHeader& h, uint8_t* p);
void DecodeRecordHeader(const uint8_t* p, RecordHeader& h);
void EncodeHoleHeader(const HoleHeader& h, uint8_t* p);
void DecodeHoleHeader(const uint8_t* p, HoleHeader& h);
void EncodeHole(const Hole& h, uint8_t* p);
void DecodeHole(const uint8_t* p, Hole& h);
// The long form is 2836 bytes, the short form 788.
void EncodeLoginTable(const LoginTable& t, bool longForm, uint8_t* p);
void DecodeLoginTable(const uint8_t* p, bool longForm, LoginTable& t);
void EncodeLockTable(const LockTable& t, uint8_t* p);
void DecodeLockTable(const uint8_t* p, LockTable& t);

// Validity rules.
bool IsValid(const Directory& d);
bool IsValid(const IndexHeader& h);
bool IsValid(const LoginTable& t);
bool IsValid(const LockTable& t);
inline bool IsValid(const HoleHeader& h) { return h.tag == kTagHoles; }

// Empty blocks as a new file or a reset holds them.
Directory EmptyDirectory();
LoginTable EmptyLoginTable();
LockTable EmptyLockTable();

}  // namespace dbfmt
