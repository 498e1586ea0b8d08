#include "store/DBEngine.h"

#include "foundation/ByteOrder.h"
#include "foundation/Dates.h"
#include "foundation/Status.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/Checksum.h"
#include "store/DBEngineInternal.h"
#include "store/DBTable.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <type_traits>

using namespace dbfmt;

uint64_t DBTicks()
{
    return GetTicks64();
}

// ---- construction ----

CDBEngine::CDBEngine()
    : m_loginTable(std::make_unique<LoginTable>()), m_lockTable(std::make_unique<LockTable>())
{
}

CDBEngine::~CDBEngine()
{
    Close();
}

// ---- index entries ----

IndexEntry CDBEngine::ConfirmedEntry(uint32_t kind, const IndexEntry& entry, const uint8_t* header)
{
    if (!HasRecordHeaders())
        return entry;
    uint8_t b[kRecordHeaderSize];
    if (!header) {
        if (!IsInsideFile(entry.offset, kRecordHeaderSize) ||
            ReadAtSome(entry.offset, b, sizeof b) != sizeof b)
            return entry;
        header = b;
    }
    RecordHeader h;
    DecodeRecordHeader(header, h);
    const uint64_t stored = uint64_t(h.dataSize) + kRecordHeaderSize;
    if (h.magic != kRecordMagic || h.kind != kind || h.id != entry.id || h.zero != 0 || stored == entry.size ||
        !IsInsideFile(entry.offset, stored))
        return entry;
    IndexEntry confirmed = entry;
    confirmed.size = uint32_t(stored);
    return confirmed;
}

void CDBEngine::TouchedInBulk(CDBTable* table)
{
    if (std::find(m_bulkTables.begin(), m_bulkTables.end(), table) == m_bulkTables.end())
        m_bulkTables.push_back(table);
}

// ---- header and directory ----

namespace {

uint32_t NewOpeningWord(uint32_t old)
{
    uint32_t word = 0;
    try {
        std::random_device source;
        while (word == 0 || word == old)
            word = source();
    } catch (...) {
        // No source of randomness: the clock and the old word still make
        // one that differs.
        word = uint32_t(DBTicks() * 2654435761u) ^ (old + 1);
    }
    return word;
}

}  // namespace

void CDBEngine::InitHeader(uint16_t accessType)
{
    m_header = dbfmt::Header{};
    m_header.magic = kMagic;
    m_header.version = kVersionNew;
    m_header.accessType = accessType;
}

DBStatus CDBEngine::ReadHeader()
{
    return DBGuard([&]() -> uint32_t {
        uint8_t b[kHeaderSize] = {};
        ReadAtSome(0, b, sizeof b);
        dbfmt::Header h;
        DecodeHeader(b, h);
        if (h.magic != kMagic)
            return dbNotProjectFile;
        m_header = h;
        m_storedHeader = h;
        return 0;
    });
}

void CDBEngine::HeaderToWrite(uint8_t* b)
{
    // The first change of this opening of a single-user file draws its
    // word: from here on no other opening's header equals this one's.
    if (m_drawOpening && m_locking == 0) {
        m_header.opening = NewOpeningWord(m_header.opening);
        m_drawOpening = false;
    }
    EncodeHeader(m_header, b);
    m_storedHeader = m_header;
}

DBStatus CDBEngine::WriteHeader()
{
    return DBGuard([&]() -> uint32_t {
        uint8_t b[kHeaderSize];
        HeaderToWrite(b);
        WriteBlockAt(0, b, sizeof b);
        return 0;
    });
}

DBStatus CDBEngine::ReadTableDirectory()
{
    if (m_deferIndexes && m_file)
        return 0;  // the copy in memory is ahead of the file until EndPrivateUse
    const uint32_t s = DBGuard([&]() -> uint32_t {
        uint8_t b[kDirectorySize];
        ReadAtOrThrow(m_header.directoryOffset, b, sizeof b);
        Directory d;
        DecodeDirectory(b, d);
        if (!IsValid(d))
            return dbFileError;
        // The entries of a bulk add's tables are ahead of the file.
        for (const auto& t : m_tables)
            if (t->InBulk())
                d.entries[t->EntryNumber()] = m_directory.entries[t->EntryNumber()];
        m_directory = d;
        return 0;
    });
    if (s) {
        m_directory = EmptyDirectory();
        return s;
    }
    // Entries taken by other instances get their tables too.
    for (uint32_t i = 0; i < kDirEntryCount; ++i) {
        if (m_directory.entries[i].kind == kFreeKind)
            continue;
        const bool known = std::any_of(m_tables.begin(), m_tables.end(),
                                       [i](const auto& t) { return t->EntryNumber() == i; });
        if (!known)
            m_tables.push_back(std::make_unique<CDBTable>(*this, i));
    }
    return 0;
}

DBStatus CDBEngine::WriteTableDirectory()
{
    return DBGuard([&]() -> uint32_t {
        uint8_t b[kDirectorySize];
        EncodeDirectory(m_directory, b);
        WriteBlockAt(m_header.directoryOffset, b, sizeof b);
        return 0;
    });
}

// Runs a record operation inside the file lock; a failure releases the
// lock, and a failed change makes the engine reread what it cached. The
// body sets changes to the number of changes it made. Every change is
// durable before it is acknowledged, also inside a lock that the caller
// holds; a failure after its commit puts the old bytes back first. When
// even that fails (dbMaybeStored), inFile, given, looks in the file before
// the lock goes, so that no other instance can have changed what it
// finds: true, the change is there and stored; false, it is not.
template <class Body, class Verdict>
DBStatus CDBEngine::RunOperation(bool changing, Body&& body, Verdict&& inFile)
{
    if (!m_file)
        return dbNoFile;
    if (changing && (m_reader || m_lookOnly))
        return dbFileError;  // its descriptor could not write it either
    if (changing && m_copyingAway)
        return dbBusy;
    if (changing && InBulk() && m_bulkFailed)
        return m_bulkFailed;
    bool took = false;
    bool locked = false;
    uint32_t changes = 0;
    const uint64_t writesBefore = m_writes;
    if (changing)
        StartChange();
    DBStatus status = DBGuard([&]() -> uint32_t {
        LockForOperation(true, took, changing);
        locked = true;
        body(changes);
        for (uint32_t i = 0; i < changes; ++i)
            BumpChangeCounter();
        // A copy that nobody knows yet writes its header once, at its end.
        if (!m_onceDurable.empty()) {
            // The commit durable first; then what only tells of it (an
            // add's directory entry, then the change counter that sends
            // other instances to look, in the order they read them), left
            // for the next flush.
            Flush();
            m_journaling = false;
            if (changes > 0 && !InBulk()) {
                uint8_t b[kHeaderSize];
                HeaderToWrite(b);
                WriteOnceDurable(0, b, sizeof b);
            }
            WriteWaitingForDurable();
        } else if (changes > 0 && !InBulk() && !(m_deferIndexes && !took)) {
            if (const uint32_t s = WriteHeader())
                return s;
            Flush();
        }
        return 0;
    });
    if (changing)
        status = EndChange(status);
    if constexpr (!std::is_same_v<std::decay_t<Verdict>, std::nullptr_t>) {
        if (status == dbMaybeStored && locked && !InBulk())
            status = LookUnderLock(inFile);
    }
    if (status != dbOK && changing) {
        if (!InBulk())
            ForgetCaches();
        else if (m_writes != writesBefore ||
                 (status != dbNoRecord && status != dbRecordExists && status != dbNoTable && status != dbBadPosition &&
                  status != dbRecordChanged))
            m_bulkFailed = status;  // the group may have lost what this change did
    }
    if (locked && took)
        ReleaseFileLock();
    return status;
}

template <class Verdict>
DBStatus CDBEngine::LookUnderLock(Verdict&& inFile)
{
    // Nothing cached may answer: the file is read again.
    ForgetCaches();
    bool there = false;
    const uint32_t looked = DBGuard([&]() -> uint32_t {
        m_forgetOnNextLock = false;
        if (const uint32_t s = ReadHeader())
            return s;
        there = inFile();
        return 0;
    });
    if (looked) {
        m_forgetOnNextLock = true;
        return dbMaybeStored;
    }
    return there ? dbOK : dbFileError;
}

std::optional<IndexEntry> CDBEngine::StoredEntry(uint32_t kind, uint32_t id)
{
    CDBTable& t = TableForOperation(kind);
    t.ReadIndex();
    try {
        return t.EntryAt0(t.FindEntry(id));
    } catch (uint32_t status) {
        if (status != dbNoRecord)
            throw;
    }
    return std::nullopt;
}

// ---- files ----

bool CDBEngine::IsFileAtPath() const
{
    if (!m_file)
        return false;
    try {
        const auto atPath = FileSystem().Identity(m_path);
        return atPath && *atPath == m_file->Identity();
    } catch (const CFileException&) {
        return false;
    }
}

DBStatus CDBEngine::Open(const std::string& path)
{
    // A compaction or recovery that held the file alone may have renamed a
    // new file over the path while this open waited: the descriptor then
    // names the old, unlinked file and the path is opened again.
    constexpr int kReopens = 8;
    m_damagedLogins = false;  // kept through the Close of a failed open
    m_openRefusal = OpenRefusal::none;
    for (int attempt = 0;; ++attempt) {
        Close();
        try {
            m_file = FileSystem().Open(path, CDiskFile::readWriteShared);
        } catch (...) {
            m_file.reset();
        }
        if (!m_file)
            return dbCannotOpen;
        m_path = path;
        // Refused while another instance has taken the file alone (compaction, recovery).
        if (const uint32_t s = HoldOpenByte()) {
            Close();
            if (s == dbBusy)
                m_openRefusal = OpenRefusal::takenAlone;
            return s;
        }
        if (IsFileAtPath())
            break;
        if (attempt + 1 == kReopens) {
            Close();
            return dbCannotOpen;
        }
    }
    const uint32_t s = DBGuard([&] { return OpenInside(path); });
    if (s)
        Close();
    else if (!m_lookOnly)
        RemoveOrphanedCopies(path);
    return s;
}

DBStatus CDBEngine::GetFileState(FileState& state)
{
    if (!m_file)
        return dbNoFile;
    return DBGuard([&]() -> uint32_t {
        state.identity = m_file->Identity();
        state.atPath = IsFileAtPath();
        uint8_t b[kHeaderSize];
        ReadAtOrThrow(0, b, sizeof b);
        dbfmt::Header h;
        DecodeHeader(b, h);
        state.changeCounter = h.changeCounter;
        state.opening = h.opening;
        state.length = m_file->Length();
        return 0;
    });
}

DBStatus CDBEngine::OpenReaderOf(const CDBEngine& holder)
{
    Close();
    if (!holder.m_file || holder.m_reader || !(holder.m_exclusive || holder.m_locking == 0 || holder.m_fileLockHeld))
        return dbNoFile;
    try {
        m_file = FileSystem().Open(holder.m_path, CDiskFile::readOnly);
        // The holder's file, not one renamed over its path meanwhile.
        if (m_file->Identity() != holder.m_file->Identity()) {
            m_file.reset();
            return dbCannotOpen;
        }
    } catch (...) {
        m_file.reset();
        return dbCannotOpen;
    }
    m_path = holder.m_path;
    m_locking = holder.m_locking;
    m_header = holder.m_header;
    m_storedHeader = holder.m_storedHeader;
    m_lastSeenChange = holder.m_lastSeenChange;
    m_directory = holder.m_directory;
    m_cutShort = holder.m_cutShort;
    m_reader = true;
    m_lookOnly = holder.m_lookOnly;
    // Each table reads its own index when first asked.
    for (uint32_t i = 0; i < kDirEntryCount; ++i)
        if (m_directory.entries[i].kind != kFreeKind)
            m_tables.push_back(std::make_unique<CDBTable>(*this, i));
    return dbOK;
}

DBStatus CDBEngine::OpenToLook(const std::string& path)
{
    Close();
    try {
        m_file = FileSystem().Open(path, CDiskFile::readOnly);
    } catch (...) {
        m_file.reset();
    }
    if (!m_file)
        return dbCannotOpen;
    m_path = path;
    m_reader = true;
    m_lookOnly = true;
    uint32_t s = ReadHeader();
    if (s == 0) {
        m_locking = 0;  // nothing locked: the holder's lock stands
        s = ReadTableDirectory();
    }
    if (s)
        Close();
    return s;
}

DBStatus CDBEngine::OpenInside(const std::string&)
{
    m_knownLength = 0;
    m_ownLoginSlot = kNoSlot;
    m_cutShort = false;
    // Whoever opens the file takes the file lock, even before the header
    // says whether it is shared; a single-user file keeps it until closed.
    uint8_t peek[8] = {};
    const bool singleUser = ReadAtSome(0, peek, sizeof peek) == sizeof peek && LoadBig32(peek) == kMagic &&
                            LoadBig16(peek + 6) == 0;
    m_locking = 1;
    if (const uint32_t s = LockWithLimit(false, singleUser ? kDBSingleUserWaitTicks : kDBWaitLimitTicks, true)) {
        if (singleUser && s == dbBusy)
            m_openRefusal = OpenRefusal::singleUserInUse;
        return s;
    }
    if (const uint32_t s = ReadHeader())
        return s;
    m_lastSeenChange = m_header.changeCounter;
    if (m_header.version < kVersionMin)
        return dbVersionTooOld;
    if (m_header.version > kVersionMax)
        return dbVersionTooNew;
    m_locking = m_header.accessType != 0 ? 1 : 0;
    if (const uint32_t s = ReadTableDirectory())
        return s;
    if (const uint32_t s = ReadHoleTable())
        return s;
    bool wrote = false;
    if (!m_lookOnly)
        if (const uint32_t s = DBGuard([&]() -> uint32_t {
                DropTornAdds(wrote);
                return 0;
            }))
            return s;
    m_cutShort = EndsPastFileEnd();
    if (m_locking) {
        if (const uint32_t s = RefreshLoginTable()) {
            m_damagedLogins = s == dbFileError;
            return s;
        }
        if (const uint32_t s = ReadLockTable())
            return s;
    } else {
        *m_loginTable = EmptyLoginTable();
        *m_lockTable = EmptyLockTable();
    }
    dbfmt::DirEntry messages;
    if (const uint32_t s = TableExists(kMessagesKind, &messages))
        return s;
    m_nextMessageId = messages.nextId;
    // Nobody logged in: what is left of the messages goes (not by a look).
    if (m_locking && m_loginTable->count == 0 && !m_lookOnly) {
        const bool dirtyBefore = m_dirty;
        m_dirty = false;
        if (const uint32_t s = PurgeMessages())
            return s;
        wrote = wrote || m_dirty;
        m_dirty = m_dirty || dirtyBefore;
    }
    if (const uint32_t s = Unlock(wrote))
        return s;
    m_ownLoginSlot = kNoSlot;
    m_drawOpening = m_locking == 0;
    NoteFileAsLeft();
    return 0;
}

void CDBEngine::DropTornAdds(bool& wrote)
{
    if (!HasRecordHeaders())
        return;
    bool dropped = false;
    for (const auto& table : m_tables) {
        if (table->DirEntry().indexOffset == 0)
            continue;
        bool torn = false;
        // An index that cannot be read is left to the reads, as below.
        if (DBGuard([&]() -> uint32_t {
                torn = table->TailIsTorn();
                return 0;
            }) != 0 || !torn)
            continue;
        table->DropTail();
        dropped = true;
    }
    if (dropped) {
        // Others look again; this open has seen its own change.
        BumpChangeCounter();
        m_lastSeenChange = m_header.changeCounter;
        wrote = true;
    }
}

bool CDBEngine::IsWholeImage(uint32_t kind, const IndexEntry& entry)
{
    if (!HasRecordHeaders())
        return true;
    if (entry.size < kRecordHeaderSize || !IsInsideFile(entry.offset, entry.size))
        return false;
    std::vector<uint8_t> image(entry.size);
    if (ReadAtSome(entry.offset, image.data(), entry.size) != entry.size)
        return false;
    RecordHeader h;
    DecodeRecordHeader(image.data(), h);
    return h.magic == kRecordMagic && h.kind == kind && h.id == entry.id && h.zero == 0 &&
           uint64_t(h.dataSize) + kRecordHeaderSize == entry.size &&
           ComputeRecordChecksum(image.data() + kRecordHeaderSize, h.dataSize) == h.checksum;
}

// A file cut short (a copy that stopped, a full disk) is damage to be
// recovered, not an I/O error met halfway through loading the tables.
// Indexes that cannot be read for other reasons are left to the reads.
bool CDBEngine::EndsPastFileEnd()
{
    const uint64_t end = FileEnd();
    for (const auto& table : m_tables) {
        const uint32_t offset = table->DirEntry().indexOffset;
        if (offset == 0)
            continue;
        uint8_t b[kIndexHeaderSize];
        if (ReadAtSome(offset, b, sizeof b) != sizeof b)
            return true;
        IndexHeader h;
        DecodeIndexHeader(b, h);
        if (!IsValid(h))
            continue;
        if (offset + kIndexHeaderSize + uint64_t(h.capacity) * kIndexEntrySize > end)
            return true;
        bool past = false;
        (void)DBGuard([&]() -> uint32_t {
            table->ReadIndex();
            for (uint32_t i = 1; i <= table->Count() && !past; ++i) {
                IndexEntry e = table->GetEntryAt(i);
                if (uint64_t(e.offset) + e.size > end)
                    e = ConfirmedEntry(table->Kind(), e);
                past = uint64_t(e.offset) + e.size > end;
            }
            return 0;
        });
        if (past)
            return true;
    }
    return false;
}

DBStatus CDBEngine::Create(const std::string& path, uint16_t accessType)
{
    Close();
    std::unique_ptr<CDiskFile> file;
    try {
        file = FileSystem().Open(path, CDiskFile::createNew);
    } catch (...) {
        file.reset();
    }
    if (!file)
        return dbCreateFailed;
    return Create(std::move(file), accessType);
}

DBStatus CDBEngine::Create(std::unique_ptr<CDiskFile> file, uint16_t accessType, bool flushNow)
{
    Close();
    if (!file)
        return dbCreateFailed;
    m_file = std::move(file);
    m_path = m_file->GetPath();
    m_unnamed = !flushNow;
    uint32_t s = HoldOpenByte();
    if (s == 0)
        s = DBGuard([&]() -> uint32_t {
            CreateInside(m_path, accessType, flushNow);
            return 0;
        });
    if (s) {
        const std::string path = m_path;
        Close();
        try {
            FileSystem().Remove(path);
        } catch (...) {
        }
        return dbCreateFailed;
    }
    return 0;
}

DBStatus CDBEngine::RaiseNextId(uint32_t kind, uint32_t nextId)
{
    if (!m_file)
        return dbNoFile;
    CDBTable* t = FindTable(kind);
    if (!t)
        return dbNoTable;
    return DBGuard([&]() -> uint32_t {
        if (!TrustsCache() || t->DirStale())
            t->ReadDirEntry();
        if (t->DirEntry().nextId >= nextId)
            return 0;
        t->DirEntry().nextId = nextId;
        t->WriteDirEntry();
        return 0;
    });
}

void CDBEngine::CreateInside(const std::string&, uint16_t accessType, bool flushNow)
{
    m_knownLength = 0;
    m_tables.clear();
    InitHeader(accessType);
    if (const uint32_t s = WriteHeader())
        ThrowStatus(s);
    uint32_t end = kHeaderSize;
    auto append = [&](const std::vector<uint8_t>& bytes) {
        const uint32_t at = end;
        WriteBlockAt(at, bytes.data(), uint32_t(bytes.size()));
        end += uint32_t(bytes.size());
        return at;
    };
    m_header.systemOffset = append(std::vector<uint8_t>(kSystemBlockSize, 0));
    m_directory = EmptyDirectory();
    std::vector<uint8_t> dir(kDirectorySize);
    EncodeDirectory(m_directory, dir.data());
    m_header.directoryOffset = append(dir);
    LoginTable logins = EmptyLoginTable();
    std::vector<uint8_t> login(kLoginTableLong);
    EncodeLoginTable(logins, true, login.data());
    m_header.loginOffset = append(login);
    m_holeHeader = HoleHeader{};
    std::vector<uint8_t> holes(kHoleHeaderSize + kHoleGrowth * kHoleSize, 0);
    EncodeHoleHeader(m_holeHeader, holes.data());
    m_header.holeOffset = append(holes);
    m_holes.clear();
    m_holesLoaded = true;
    m_holesLoadedAt = 0;
    LockTable locks = EmptyLockTable();
    std::vector<uint8_t> lock(kLockTableSize);
    EncodeLockTable(locks, lock.data());
    m_header.lockTableOffset = append(lock);
    if (const uint32_t s = WriteHeader())
        ThrowStatus(s);
    *m_loginTable = logins;
    *m_lockTable = locks;
    // A file nobody knows yet: no lock, no journal to keep.
    StartChange();
    const uint32_t added = AddTableInside(kMessagesKind, kIndexGrowth);
    (void)EndChange(dbOK);  // only clears the journal
    if (added)
        ThrowStatus(added);
    if (flushNow)
        Flush();
    m_lastSeenChange = m_header.changeCounter;
    m_nextMessageId = 1;
    m_ownLoginSlot = kNoSlot;
}

void CDBEngine::Close()
{
    if (m_file) {
        try {
            m_dirty = m_dirty || m_toldUnflushed;
            Flush();
        } catch (...) {
        }
    }
    // Closing the descriptor releases every byte lock it held.
    m_file.reset();
    m_exclusive = false;
    m_exclusiveSlot = -1;
    m_fileLockHeld = false;
    m_heldBytes.reset();
    m_ownLoginSlot = kNoSlot;
    m_tables.clear();
    m_holes.clear();
    m_holesLoaded = false;
    m_dirty = false;
    m_toldUnflushed = false;
    m_forgetOnNextLock = false;
    m_private = false;
    m_reader = false;
    m_deferIndexes = false;
    m_unnamed = false;
    m_toldReplaced = false;
    m_drawOpening = false;
    m_leftKnown = false;
    m_knownLength = 0;
    m_journaling = false;
    m_undo.clear();
    // An open bulk add's group dies with the file: it never reached a count.
    m_bulkTables.clear();
    m_bulkLocked = false;
    m_bulkOwnsLock = false;
    m_bulkLockTable = false;
    m_bulkLockTableDirty = false;
    m_aheadSize = 0;
    std::vector<uint8_t>().swap(m_ahead);
    m_aheadPieces.clear();
    std::vector<uint8_t>().swap(m_behind);
}

void CDBEngine::GetFilePath(std::string& title) const
{
    title = m_file ? PathFileName(m_path) : std::string();
}

DBStatus CDBEngine::SetLockingEnabled(uint16_t flag)
{
    if (!m_file)
        return dbNoFile;
    if (m_locking == flag && m_header.accessType == flag)
        return 0;
    if (m_locking == 0)
        if (const uint32_t s = CheckStillAtPath())
            return s;
    // A failed write leaves the file as it was: so is the engine, and the
    // caller says what the project is.
    const uint16_t lockingBefore = m_locking;
    const uint16_t typeBefore = m_header.accessType;
    const auto openingBefore = m_header.opening;
    const bool drawBefore = m_drawOpening;
    m_locking = flag;
    m_header.accessType = flag;
    if (flag == 0)
        m_header.opening = NewOpeningWord(m_header.opening);
    const DBStatus s = WriteHeader();
    if (s) {
        m_locking = lockingBefore;
        m_header.accessType = typeBefore;
        m_header.opening = openingBefore;
        m_drawOpening = drawBefore;
    }
    return s;
}

// ---- tables ----

DBStatus CDBEngine::AddTable(uint32_t kind, uint32_t capacity)
{
    if (!m_file)
        return dbNoFile;
    // Under the file lock like any change: no other instance's new table
    // takes the same entry, and a file moved or replaced (or a single-user
    // one changed under this engine) is refused.
    Directory saved = m_directory;
    size_t tablesBefore = m_tables.size();
    const DBStatus s = RunOperation(
        true,
        [&](uint32_t& changes) {
            if (const uint32_t r = ReadTableDirectory())
                ThrowStatus(r);
            saved = m_directory;
            tablesBefore = m_tables.size();
            // Not counted as a change of the records: the header stays.
            if (const uint32_t r = AddTableInside(kind, capacity))
                ThrowStatus(r);
        },
        [&] {
            if (const uint32_t r = ReadTableDirectory())
                ThrowStatus(r);
            return FindTable(kind) != nullptr;
        });
    if (s) {
        m_directory = saved;
        m_tables.resize(tablesBefore);
    }
    return s;
}

uint32_t CDBEngine::AddTableInside(uint32_t kind, uint32_t capacity)
{
    uint32_t used = 0;
    for (const DirEntry& e : m_directory.entries) {
        if (e.kind == kind)
            return dbTableExists;
        used += e.kind != kFreeKind;
    }
    // Once 31 entries are used a further table would make the directory
    // invalid. The count in use may lag the entries after a crash.
    if (std::max<uint32_t>(m_directory.inUse, used) >= std::min<uint32_t>(m_directory.capacity, kDirEntryCount - 1))
        return dbDirectoryFull;
    uint32_t free = kDirEntryCount;
    for (uint32_t i = 0; i < kDirEntryCount; ++i)
        if (m_directory.entries[i].kind == kFreeKind) {
            free = i;
            break;
        }
    if (free == kDirEntryCount)
        return dbTableExists;
    dbfmt::IndexHeader header;
    header.capacity = std::max<uint32_t>((capacity + kIndexGrowth - 1) / kIndexGrowth, 1) * kIndexGrowth;
    const uint64_t indexBytes = kIndexHeaderSize + uint64_t(header.capacity) * kIndexEntrySize;
    if (indexBytes > 0xFFFFFFFFull)
        return dbFileError;
    const uint32_t at = FindIndexSpace(uint32_t(indexBytes));
    std::vector<uint8_t> index(indexBytes, 0);
    EncodeIndexHeader(header, index.data());
    WriteBlockAt(at, index.data(), uint32_t(indexBytes));
    // The empty index is durable before the entry names it; the entry's
    // words but its kind go next (a free entry, whatever it names, is read
    // by nobody), and the kind word commits the new table.
    Barrier();
    DirEntry& e = m_directory.entries[free];
    e = DirEntry{kFreeKind, 0, 1, at, 0};
    uint8_t b[kDirEntrySize];
    EncodeDirEntry(e, b);
    WriteBlockAt(DirEntryOffset(free), b, sizeof b);
    Barrier();
    e.kind = kind;
    m_directory.inUse = uint16_t(used + 1);
    m_tables.push_back(std::make_unique<CDBTable>(*this, free));
    BeginCommit();
    EncodeDirEntry(e, b);
    WriteBlockAt(DirEntryOffset(free), b, sizeof b);
    std::vector<uint8_t> dir(kDirectorySize);
    EncodeDirectory(m_directory, dir.data());
    WriteBlockAt(m_header.directoryOffset, dir.data(), kDirHeaderSize);
    // Durable before the table is reported added.
    Barrier();
    return 0;
}

CDBTable* CDBEngine::FindTable(uint32_t kind) const
{
    for (const auto& t : m_tables)
        if (t->Kind() == kind)
            return t.get();
    return nullptr;
}

DBStatus CDBEngine::TableExists(uint32_t kind, dbfmt::DirEntry* entry)
{
    return RunOperation(false, [&](uint32_t& changes) {
        if (const uint32_t r = ReadTableDirectory())
            ThrowStatus(r);
        bool found = false;
        for (const DirEntry& e : m_directory.entries)
            if (e.kind == kind && kind != kFreeKind) {
                if (entry)
                    *entry = e;
                found = true;
                break;
            }
        if (!found)
            ThrowStatus(dbNoTable);
    });
}

// ---- the frame of record operations ----

void CDBEngine::LockForOperation(bool reread, bool& took, bool changing)
{
    if (!m_file)
        ThrowStatus(dbNoFile);
    // Flushes belong to an operation unless a caller holds the lock across
    // several; a single-user file's lock is its own, not a caller's.
    took = !m_fileLockHeld || m_locking == 0 || m_exclusive;
    if (const uint32_t s = Lock(reread))
        ThrowStatus(s);
    if (InBulk() && m_bulkLocked) {
        took = false;  // the group's commit releases it
    } else if (changing && m_locking == 0) {
        // Locking checks a shared file's identity; a single-user file's
        // is checked before each change (a bulk add's, at its commit).
        if (const uint32_t c = CheckStillAtPath())
            ThrowStatus(c);
    }
    if (m_forgetOnNextLock) {
        m_forgetOnNextLock = false;
        if (const uint32_t s = ReadHeader()) {
            if (took)
                ReleaseFileLock();
            ThrowStatus(s);
        }
    }
}

void CDBEngine::ReleaseFileLock()
{
    if (m_locking && m_fileLockHeld && !m_exclusive) {
        UnlockByte(kFileLockByte);
        m_fileLockHeld = false;
    }
}

void CDBEngine::BumpChangeCounter()
{
    if (++m_header.changeCounter == 0)
        m_header.changeCounter = 1;
}

CDBTable& CDBEngine::TableForOperation(uint32_t kind)
{
    CDBTable* t = FindTable(kind);
    if (!t)
        ThrowStatus(dbNoTable);
    if (!TrustsCache() || t->DirStale())
        t->ReadDirEntry();
    return *t;
}

// ---- records ----

void CDBEngine::ReadRecordData(CDBTable&, uint32_t kind, const IndexEntry& stated, std::vector<uint8_t>& data)
{
    const bool headers = HasRecordHeaders();
    IndexEntry entry = stated;
    if (headers && (entry.size < kRecordHeaderSize || !IsInsideFile(entry.offset, entry.size)))
        entry = ConfirmedEntry(kind, entry);
    if (headers && entry.size < kRecordHeaderSize)
        ThrowStatus(dbFileError);
    if (!IsInsideFile(entry.offset, entry.size))
        ThrowStatus(dbFileError);
    const uint8_t* stored = nullptr;
    auto load = [&] {
        if (TrustsCache()) {
            stored = ReadAhead(entry.offset, entry.size);
        } else {
            data.resize(entry.size);
            if (ReadAtSome(entry.offset, data.data(), entry.size) != entry.size)
                ThrowStatus(dbFileError);
            stored = data.data();
        }
    };
    load();
    if (headers) {
        if (const IndexEntry confirmed = ConfirmedEntry(kind, entry, stored); confirmed.size != entry.size) {
            entry = confirmed;
            load();
        }
        RecordHeader h;
        DecodeRecordHeader(stored, h);
        if (h.magic != kRecordMagic || h.kind != kind || h.id != entry.id)
            ThrowStatus(dbHeaderMismatch);
        if (ComputeRecordChecksum(stored + kRecordHeaderSize, entry.size - kRecordHeaderSize) != h.checksum)
            ThrowStatus(dbChecksumMismatch);
    }
    const uint32_t skip = headers ? kRecordHeaderSize : 0;
    if (stored != data.data()) {
        data.assign(stored + skip, stored + entry.size);
    } else if (skip) {
        std::memmove(data.data(), data.data() + skip, entry.size - skip);
        data.resize(entry.size - skip);
    }
}

DBStatus CDBEngine::GetRecordCount(uint32_t kind, uint32_t& count)
{
    count = 0;
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        // The index's count: the directory entry's may lag after a crash.
        t.ReadIndex();
        count = t.Count();
    });
}

DBStatus CDBEngine::GetIndexCount(uint32_t kind, uint32_t& count)
{
    count = 0;
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        if (t.DirEntry().indexOffset != 0) {
            t.ReadIndex();
            count = t.Count();
        }
    });
}

DBStatus CDBEngine::GetRecordIds(uint32_t kind, uint32_t from, uint32_t to, std::vector<uint32_t>& ids)
{
    ids.clear();
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        if (t.DirEntry().indexOffset != 0) {
            t.ReadIndex();
            for (uint32_t i = 0; i < t.Count(); ++i) {
                const uint32_t id = t.EntryAt0(i).id;
                if (id >= from && id < to)
                    ids.push_back(id);
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
    });
}

DBStatus CDBEngine::GetIndexEntries(uint32_t kind, std::vector<IndexEntry>& entries, uint32_t* changeCounter)
{
    entries.clear();
    if (changeCounter)
        *changeCounter = 0;
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        if (t.DirEntry().indexOffset == 0)
            return;
        t.ReadIndex();
        entries.reserve(t.Count());
        for (uint32_t i = 0; i < t.Count(); ++i)
            entries.push_back(t.EntryAt0(i));
        if (changeCounter)
            *changeCounter = t.IndexHeader().changeCounter;
    });
}

DBStatus CDBEngine::GetTableState(uint32_t kind, dbfmt::DirEntry& entry, std::vector<dbfmt::IndexEntry>& index)
{
    index.clear();
    return RunOperation(false, [&](uint32_t&) {
        CDBTable& t = TableForOperation(kind);
        entry = t.DirEntry();
        if (t.DirEntry().indexOffset != 0) {
            t.ReadIndex();
            index.reserve(t.Count());
            for (uint32_t i = 0; i < t.Count(); ++i)
                index.push_back(t.EntryAt0(i));
        }
    });
}

std::vector<uint32_t> CDBEngine::FileOrderOf(const std::vector<IndexEntry>& index)
{
    std::vector<uint64_t> keyed;  // offset above, position below
    keyed.reserve(index.size());
    for (size_t i = 0; i < index.size(); ++i)
        keyed.push_back(uint64_t(index[i].offset) << 32 | uint32_t(i));
    if (!std::is_sorted(keyed.begin(), keyed.end()))
        std::sort(keyed.begin(), keyed.end());
    std::vector<uint32_t> order;
    order.reserve(keyed.size());
    for (const uint64_t k : keyed)
        order.push_back(uint32_t(k));
    return order;
}

DBStatus CDBEngine::GetImageChecksums(uint32_t kind, std::vector<uint16_t>& sums, const std::vector<uint32_t>* fileOrder)
{
    sums.clear();
    return RunOperation(false, [&](uint32_t&) {
        if (!HasRecordHeaders())
            ThrowStatus(dbHeaderMismatch);
        CDBTable& t = TableForOperation(kind);
        if (t.DirEntry().indexOffset == 0)
            return;
        t.ReadIndex();
        // Bytes read ahead before now may be older than the file's.
        m_aheadSize = 0;
        m_aheadPieces.clear();
        // In file order, neighbouring headers share a read-ahead window: a
        // table that has been edited has its images in no order of the
        // index, and in index order nearly every header would cost a
        // window of its own.
        const uint32_t count = t.Count();
        bool given = fileOrder && fileOrder->size() == count;
        if (given) {
            std::vector<bool> seen(count);
            for (const uint32_t i : *fileOrder) {
                if (i >= count || seen[i]) {
                    given = false;
                    break;
                }
                seen[i] = true;
            }
        }
        std::vector<uint32_t> sorted;
        if (!given) {
            std::vector<IndexEntry> index;
            index.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                index.push_back(t.EntryAt0(i));
            sorted = FileOrderOf(index);
        }
        sums.assign(count, 0);
        for (const uint32_t i : given ? *fileOrder : sorted) {
            const IndexEntry e = t.EntryAt0(i);
            if (!IsInsideFile(e.offset, kRecordHeaderSize))
                ThrowStatus(dbFileError);
            RecordHeader h;
            DecodeRecordHeader(ReadAhead(e.offset, kRecordHeaderSize), h);
            if (h.magic != kRecordMagic || h.kind != kind || h.id != e.id)
                ThrowStatus(dbHeaderMismatch);
            sums[i] = h.checksum;
        }
    });
}

DBStatus CDBEngine::GetRecordSize(uint32_t kind, uint32_t id, uint32_t* size)
{
    if (!size)
        return dbNoResultPlace;
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const IndexEntry e = ConfirmedEntry(kind, t.EntryAt0(t.FindEntry(id)));
        const uint32_t header = HasRecordHeaders() ? kRecordHeaderSize : 0;
        if (e.size < header)
            ThrowStatus(dbFileError);
        *size = e.size - header;
    });
}

DBStatus CDBEngine::ReadRecord(uint32_t kind, uint32_t id, std::vector<uint8_t>& data, uint32_t* at)
{
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const IndexEntry e = t.EntryAt0(t.FindEntry(id));
        if (at)
            *at = e.offset;
        try {
            ReadRecordData(t, kind, e, data);
        } catch (...) {
            data.clear();
            throw;
        }
    });
}

DBStatus CDBEngine::ReadRecordAt(uint32_t kind, uint32_t position, std::vector<uint8_t>& data, uint32_t& id,
                                 uint32_t* at)
{
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const IndexEntry e = t.GetEntryAt(position);
        id = e.id;
        if (at)
            *at = e.offset;
        if (TrustsCache() && !FindAhead(e.offset, e.size))
            GatherAhead(t, position - 1);
        try {
            ReadRecordData(t, kind, e, data);
        } catch (...) {
            data.clear();
            throw;
        }
    });
}

const uint8_t* CDBEngine::ReadStoredData(uint32_t kind, const IndexEntry& stated, uint32_t& size,
                                         const uint16_t*& checksum)
{
    const bool headers = HasRecordHeaders();
    IndexEntry entry = stated;
    if (headers && (entry.size < kRecordHeaderSize || !IsInsideFile(entry.offset, entry.size)))
        entry = ConfirmedEntry(kind, entry);
    if (headers && entry.size < kRecordHeaderSize)
        ThrowStatus(dbFileError);
    if (!IsInsideFile(entry.offset, entry.size))
        ThrowStatus(dbFileError);
    if (!TrustsCache())
        m_aheadSize = 0;  // another instance may have written since
    const uint8_t* stored = ReadAhead(entry.offset, entry.size);
    checksum = nullptr;
    size = entry.size;
    if (!headers)
        return stored;
    if (const IndexEntry confirmed = ConfirmedEntry(kind, entry, stored); confirmed.size != entry.size) {
        entry = confirmed;
        stored = ReadAhead(entry.offset, entry.size);
    }
    RecordHeader h;
    DecodeRecordHeader(stored, h);
    if (h.magic != kRecordMagic || h.kind != kind || h.id != entry.id)
        ThrowStatus(dbHeaderMismatch);
    size = entry.size - kRecordHeaderSize;
    if (ComputeRecordChecksum(stored + kRecordHeaderSize, size) != h.checksum)
        ThrowStatus(dbChecksumMismatch);
    m_lastChecksum = h.checksum;
    checksum = &m_lastChecksum;
    return stored + kRecordHeaderSize;
}

DBStatus CDBEngine::ReadStoredRecordAt(uint32_t kind, uint32_t position, const uint8_t*& data, uint32_t& size,
                                       uint32_t& id, const uint16_t*& checksum, uint32_t* at)
{
    data = nullptr;
    size = 0;
    checksum = nullptr;
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const IndexEntry e = t.GetEntryAt(position);
        id = e.id;
        if (at)
            *at = e.offset;
        if (TrustsCache() && !FindAhead(e.offset, e.size))
            GatherAhead(t, position - 1);
        data = ReadStoredData(kind, e, size, checksum);
    });
}

DBStatus CDBEngine::ReadRecordPart(uint32_t kind, uint32_t id, void* buffer, uint32_t& size, uint32_t capacity)
{
    size = 0;
    return RunOperation(false, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const IndexEntry e = t.EntryAt0(t.FindEntry(id));
        // The whole record is read so that its checksum covers what is handed out.
        std::vector<uint8_t> data;
        ReadRecordData(t, kind, e, data);
        size = std::min<uint32_t>(capacity, uint32_t(data.size()));
        if (size)
            std::memcpy(buffer, data.data(), size);
    });
}

void CDBEngine::WriteImage(uint64_t offset, uint32_t kind, uint32_t id, const void* data, uint32_t size,
                           const uint16_t* checksum)
{
    if (!HasRecordHeaders()) {
        if (size)
            WriteAt(offset, data, size);
        return;
    }
    RecordHeader h;
    h.kind = kind;
    h.id = id;
    h.dataSize = size;
    h.checksum = checksum ? *checksum : ComputeRecordChecksum(data, size);
    if (m_deferIndexes || InBulk()) {
        // Both pieces join the appends that wait: no image is assembled.
        uint8_t hb[kRecordHeaderSize];
        EncodeRecordHeader(h, hb);
        WriteAt(offset, hb, sizeof hb);
        if (size)
            WriteAt(offset + kRecordHeaderSize, data, size);
        return;
    }
    std::vector<uint8_t> image(uint64_t(size) + kRecordHeaderSize);
    EncodeRecordHeader(h, image.data());
    if (size)
        std::memcpy(image.data() + kRecordHeaderSize, data, size);
    WriteAt(offset, image.data(), uint32_t(image.size()));
}

void CDBEngine::AppendRecord(CDBTable& table, uint32_t kind, const void* data, uint32_t size, uint32_t& id,
                             bool givenId, const uint16_t* checksum, uint32_t* at)
{
    const bool headers = HasRecordHeaders();
    const uint64_t stored = uint64_t(size) + (headers ? kRecordHeaderSize : 0);
    if (stored > 0xFFFFFFFFull)
        ThrowStatus(dbFileError);
    table.ReadIndex();
    // The header carries the final id from the start; the stored bytes are
    // those of writing it with id 0 and then again with the id.
    const uint32_t newId = givenId && id != 0 ? id : table.NextId();
    const uint32_t offset = FindSpaceForRecord(uint32_t(stored));
    // The index entry orders the image before the count that commits it.
    WriteImage(offset, kind, newId, data, size, checksum);
    if (!givenId)
        id = 0;
    if (at)
        *at = offset;  // also when the engine finds the add stored after a failure
    table.AddIndexEntry(uint32_t(stored), offset, id);
}

DBStatus CDBEngine::AddRecord(uint32_t kind, const void* data, uint32_t size, uint32_t& id, uint32_t* at)
{
    id = 0;
    return RunOperation(true, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        // The id is known also when the add fails after its commit.
        AppendRecord(t, kind, data, size, id, false, nullptr, at);
        changes = 1;
    }, [&] { return StoredEntry(kind, id).has_value(); });
}

DBStatus CDBEngine::AddRecordFromFile(uint32_t kind, const std::string& path, uint32_t& id)
{
    id = 0;
    std::unique_ptr<CDiskFile> source;
    try {
        source = FileSystem().Open(path, CDiskFile::readOnly);
    } catch (...) {
    }
    if (!source)
        return dbCannotOpen;
    return RunOperation(true, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        const uint64_t length = source->Length();
        const bool headers = HasRecordHeaders();
        const uint64_t stored = length + (headers ? kRecordHeaderSize : 0);
        if (stored > 0xFFFFFFFFull)
            ThrowStatus(dbFileError);
        t.ReadIndex();
        const uint32_t newId = t.NextId();
        const uint32_t offset = FindSpaceForRecord(uint32_t(stored));
        const uint64_t at = offset + (headers ? kRecordHeaderSize : 0);
        // One pass: the checksum of exactly the bytes copied goes into the
        // header written after them.
        uint16_t checksum = 0;
        std::vector<uint8_t> piece(kCopyPiece);
        uint64_t done = 0;
        while (done < length) {
            const uint32_t want = uint32_t(std::min<uint64_t>(kCopyPiece, length - done));
            const uint64_t got = source->ReadAt(done, piece.data(), want);
            if (got != want)
                ThrowStatus(dbFileError);  // the source changed while it was copied
            checksum = ChecksumAdd(checksum, piece.data(), want);
            WriteAt(at + done, piece.data(), want);
            done += want;
        }
        if (headers) {
            uint8_t hb[kRecordHeaderSize];
            RecordHeader h;
            h.kind = kind;
            h.id = newId;
            h.dataSize = uint32_t(length);
            h.checksum = checksum;
            EncodeRecordHeader(h, hb);
            WriteAt(offset, hb, sizeof hb);
        }
        id = 0;
        t.AddIndexEntry(uint32_t(stored), offset, id);
        changes = 1;
    }, [&] { return id != 0 && StoredEntry(kind, id).has_value(); });
}

DBStatus CDBEngine::UpdateRecord(uint32_t kind, uint32_t id, const void* data, uint32_t size)
{
    return UpdateInside(kind, id, data, size, false);
}

DBStatus CDBEngine::UpdateRecordErasingOld(uint32_t kind, uint32_t id, const std::vector<uint8_t>& data)
{
    return UpdateInside(kind, id, data.data(), uint32_t(data.size()), true);
}

DBStatus CDBEngine::UpdateReadRecord(uint32_t kind, uint32_t id, uint32_t readAt, uint16_t readSum,
                                     const std::vector<uint8_t>& data, bool eraseOld, uint32_t& at)
{
    return UpdateInside(kind, id, data.data(), uint32_t(data.size()), eraseOld, readAt, readSum, &at);
}

uint16_t CDBEngine::StoredSumOf(uint32_t kind, const IndexEntry& entry)
{
    if (HasRecordHeaders()) {
        uint8_t b[kRecordHeaderSize];
        ReadAtOrThrow(entry.offset, b, sizeof b);
        RecordHeader h;
        DecodeRecordHeader(b, h);
        if (h.magic != kRecordMagic || h.kind != kind || h.id != entry.id)
            ThrowStatus(dbHeaderMismatch);
        return h.checksum;
    }
    std::vector<uint8_t> data(entry.size);
    if (!data.empty())
        ReadAtOrThrow(entry.offset, data.data(), entry.size);
    return ComputeRecordChecksum(data.data(), entry.size);
}

DBStatus CDBEngine::UpdateInside(uint32_t kind, uint32_t id, const void* data, uint32_t size, bool eraseOld,
                                 uint32_t readAt, uint16_t readSum, uint32_t* at)
{
    uint32_t placed = 0;  // where the new image went
    return RunOperation(true, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const uint32_t pos = t.FindEntry(id);
        // An image this group appended needs no confirming (nor a read).
        const IndexEntry& named = t.EntryAt0(pos);
        // Images are never written over: another offset is another image.
        if (readAt != 0 && named.offset != readAt)
            ThrowStatus(dbRecordChanged);
        const bool groupsOwn = InBulk() && m_bulkLocked && named.offset >= m_bulkFileStart;
        // The same offset in a file rewritten since (compaction) may hold
        // another image: its bytes decide. One this group appended under
        // its lock nobody else has seen.
        if (readAt != 0 && !groupsOwn && StoredSumOf(kind, named) != readSum)
            ThrowStatus(dbRecordChanged);
        const IndexEntry old = groupsOwn ? named : ConfirmedEntry(kind, named);
        const bool headers = HasRecordHeaders();
        const uint64_t stored = uint64_t(size) + (headers ? kRecordHeaderSize : 0);
        if (stored > 0xFFFFFFFFull)
            ThrowStatus(dbFileError);
        if (InBulk() && m_bulkLocked && old.size == stored && !eraseOld && !m_behind.empty() &&
            old.offset >= std::max<uint64_t>(m_bulkFileStart, m_behindAt)) {
            // An image that this group appended and nobody else has seen
            // (a counter raised once per defect) is written over where it
            // waits in memory.
            WriteImage(old.offset, kind, id, data, size, nullptr);
            if (at)
                *at = old.offset;
            changes = 1;
            return;
        }
        // Never in place: a torn write would destroy the acknowledged image.
        // The new one is appended, and SetEntry makes it durable before the
        // entry points at it.
        const uint32_t offset = FindSpaceForRecord(uint32_t(stored));
        WriteImage(offset, kind, id, data, size, nullptr);
        placed = offset;
        if (at)
            *at = offset;  // also when the engine finds the change stored after a failure
        t.SetEntry(pos, IndexEntry{id, offset, uint32_t(stored)});
        if (eraseOld && old.size && !IsInsideFixedBlock(old.offset) && IsInsideFile(old.offset, old.size)) {
            // Only once the new image is committed and durable.
            Flush();
            std::vector<uint8_t> filler(old.size, 0xFE);
            WriteAt(old.offset, filler.data(), old.size);
        }
        ReleaseRecordSpace(old.offset, old.size);
        changes = 1;
    }, [&] {
        const auto entry = StoredEntry(kind, id);
        return placed != 0 && entry && entry->offset == placed;
    });
}

void CDBEngine::DeleteRecordInside(CDBTable& table, uint32_t id)
{
    table.ReadIndex();
    const uint32_t pos = table.FindEntry(id);
    const IndexEntry old = table.EntryAt0(pos);
    table.RemoveEntry(pos);
    ReleaseRecordSpace(old.offset, old.size);
}

DBStatus CDBEngine::DeleteRecord(uint32_t kind, uint32_t id)
{
    return RunOperation(true, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        DeleteRecordInside(t, id);
        changes = 1;
    }, [&] { return !StoredEntry(kind, id).has_value(); });
}

DBStatus CDBEngine::WriteRecord(uint32_t kind, const void* data, uint32_t size, uint32_t id, uint16_t mode)
{
    return WriteRecordChecked(kind, data, size, id, mode, nullptr);
}

DBStatus CDBEngine::WriteRecordChecked(uint32_t kind, const void* data, uint32_t size, uint32_t id, uint16_t mode,
                                       const uint16_t* checksum)
{
    uint32_t placed = 0;  // where the replacing image went
    uint32_t added = 0;   // the id added
    return RunOperation(true, [&](uint32_t& changes) {
        CDBTable& t = TableForOperation(kind);
        t.ReadIndex();
        const bool headers = HasRecordHeaders();
        uint32_t pos = 0;
        bool exists = true;
        if (m_deferIndexes && id >= t.NextId()) {
            exists = false;  // every id of a file this engine filled is below its next id
        } else {
            try {
                pos = t.FindEntry(id);
            } catch (uint32_t) {
                exists = false;
            }
        }
        if (exists) {
            const IndexEntry old = t.EntryAt0(pos);
            const uint32_t oldData = old.size - std::min<uint32_t>(old.size, headers ? kRecordHeaderSize : 0);
            if (mode == dbWriteKeep || (mode == dbWriteKeepLarger && size < oldData))
                ThrowStatus(dbRecordExists);
        }
        uint32_t newId = id;
        if (exists) {
            // Replacing appends the new image and then repoints the entry in
            // one write: at no moment is the record missing from the index.
            const uint64_t stored = uint64_t(size) + (headers ? kRecordHeaderSize : 0);
            if (stored > 0xFFFFFFFFull)
                ThrowStatus(dbFileError);
            const IndexEntry old = t.EntryAt0(pos);
            const uint32_t offset = FindSpaceForRecord(uint32_t(stored));
            WriteImage(offset, kind, id, data, size, checksum);
            placed = offset;
            t.SetEntry(pos, IndexEntry{id, offset, uint32_t(stored)});
            ReleaseRecordSpace(old.offset, old.size);
            changes = 1;
        } else {
            // The id, given or the next one, is known as soon as the entry is.
            added = newId;
            AppendRecord(t, kind, data, size, added, true, checksum);
            changes = 1;
        }
    }, [&] {
        if (!placed && added == 0)
            ThrowStatus(dbMaybeStored);  // nothing to look for
        const auto entry = StoredEntry(kind, placed ? id : added);
        return placed ? entry && entry->offset == placed : entry.has_value();
    });
}

DBStatus CDBEngine::WriteRecordToFile(uint32_t kind, uint32_t id, const std::string& path)
{
    if (!m_file)
        return dbNoFile;
    // Extracted files never replace an existing one.
    if (FileSystem().Exists(path))
        return dbCreateFailed;
    std::unique_ptr<CDiskFile> target;
    try {
        target = FileSystem().CreateUniqueBeside(path, ".part");
    } catch (...) {
    }
    if (!target)
        return dbCreateFailed;
    const std::string tempPath = target->GetPath();
    uint32_t status;
    {
        auto body = [&]() -> uint32_t {
            return RunOperation(false, [&](uint32_t& changes) {
                CDBTable& t = TableForOperation(kind);
                t.ReadIndex();
                const IndexEntry e = ConfirmedEntry(kind, t.EntryAt0(t.FindEntry(id)));
                const bool headers = HasRecordHeaders();
                if (headers && e.size < kRecordHeaderSize)
                    ThrowStatus(dbFileError);
                if (!IsInsideFile(e.offset, e.size))
                    ThrowStatus(dbFileError);
                uint64_t at = e.offset;
                uint32_t dataSize = e.size;
                RecordHeader h;
                if (headers) {
                    uint8_t hb[kRecordHeaderSize];
                    ReadAtOrThrow(at, hb, sizeof hb);
                    DecodeRecordHeader(hb, h);
                    if (h.magic != kRecordMagic || h.kind != kind || h.id != e.id)
                        ThrowStatus(dbHeaderMismatch);
                    at += kRecordHeaderSize;
                    dataSize -= kRecordHeaderSize;
                }
                std::vector<uint8_t> piece(kCopyPiece);
                uint64_t done = 0;
                while (done < dataSize) {
                    const uint32_t want = uint32_t(std::min<uint64_t>(kCopyPiece, dataSize - done));
                    ReadAtOrThrow(at + done, piece.data(), want);
                    try {
                        target->WriteAt(done, piece.data(), want);
                    } catch (const CFileException& ex) {
                        NoteWriteError(ex);
                        ThrowStatus(dbFileError);
                    }
                    done += want;
                }
                if (headers && ComputeFileChecksum(*target) != h.checksum)
                    ThrowStatus(dbChecksumMismatch);
                try {
                    target->Sync();
                } catch (const CFileException& ex) {
                    NoteWriteError(ex);
                    ThrowStatus(dbFileError);
                }
            });
        };
        status = body();
    }
    target.reset();
    if (status == 0) {
        try {
            FileSystem().RenameNoReplace(tempPath, path);
        } catch (...) {
            status = dbCreateFailed;
        }
    }
    if (status != 0)
        FileSystem().Remove(tempPath);
    return status;
}

bool CDBEngine::HasChanged()
{
    if (!m_file)
        return false;
    uint8_t b[4];
    uint64_t got = 0;
    try {
        got = m_file->ReadAt(kChangeCounterOffset, b, sizeof b);
    } catch (...) {
        return false;
    }
    if (got != sizeof b)
        return false;
    const uint32_t counter = LoadBig32(b);
    if (counter == m_lastSeenChange)
        return false;
    m_header.changeCounter = counter;
    m_lastSeenChange = counter;
    return true;
}

// ---- dead images ----
DBStatus CDBEngine::EraseDeadImages(uint32_t kind, const std::function<bool(uint32_t, const uint8_t*, uint32_t)>& pick)
{
    if (!m_file)
        return dbNoFile;
    if (!HasRecordHeaders())
        return 0;  // without record headers no dead image can be told from other bytes
    return RunOperation(true, [&](uint32_t&) {
        // Every byte that something live holds: the fixed blocks, each
        // index and each image an index names. A candidate must lie clear
        // of all of them.
        std::vector<std::pair<uint64_t, uint64_t>> live;  // start, end
        auto hold = [&](uint64_t start, uint64_t size) {
            if (start != 0 && size != 0)
                live.emplace_back(start, start + size);
        };
        hold(0, kHeaderSize);
        hold(m_header.systemOffset, kSystemBlockSize);
        hold(m_header.directoryOffset, kDirectorySize);
        hold(m_header.loginOffset, HasLongLoginTable(m_header.version) ? kLoginTableLong : kLoginTableShort);
        hold(m_header.lockTableOffset, kLockTableSize);
        hold(m_header.holeOffset, kHoleHeaderSize + uint64_t(m_holeHeader.capacity) * kHoleSize);
        for (const auto& t : m_tables) {
            if (!TrustsCache() || t->DirStale())
                t->ReadDirEntry();
            if (t->DirEntry().indexOffset == 0)
                continue;
            t->ReadIndex();
            hold(t->DirEntry().indexOffset, kIndexHeaderSize + uint64_t(t->IndexHeader().capacity) * kIndexEntrySize);
            for (uint32_t i = 0; i < t->Count(); ++i) {
                const IndexEntry e = ConfirmedEntry(t->Kind(), t->EntryAt0(i));
                hold(e.offset, e.size);
            }
        }
        std::sort(live.begin(), live.end());
        auto clear = [&](uint64_t start, uint64_t end) {
            auto after = std::lower_bound(live.begin(), live.end(), std::make_pair(end, uint64_t(0)));
            for (auto it = live.begin(); it != after; ++it)
                if (it->second > start)
                    return false;
            return true;
        };
        const uint64_t length = m_file->Length();
        constexpr uint64_t kPiece = 1 << 20;
        std::vector<uint8_t> piece(kPiece + 3);
        std::vector<uint64_t> found;
        for (uint64_t at = kHeaderSize; at + 4 <= length; at += kPiece) {
            const uint64_t want = std::min<uint64_t>(kPiece + 3, length - at);
            const uint64_t got = ReadAtSome(at, piece.data(), uint32_t(want));
            for (uint64_t i = 0; i + 4 <= got && i < kPiece; ++i)
                if (piece[i] == 'R' && LoadBig32(piece.data() + i) == kRecordMagic)
                    found.push_back(at + i);
        }
        bool erased = false;
        for (const uint64_t at : found) {
            uint8_t hb[kRecordHeaderSize];
            if (!IsInsideFile(at, sizeof hb) || ReadAtSome(at, hb, sizeof hb) != sizeof hb)
                continue;
            RecordHeader h;
            DecodeRecordHeader(hb, h);
            const uint64_t end = at + kRecordHeaderSize + h.dataSize;
            if (h.kind != kind || h.zero != 0 || h.id == 0 || end > length || !clear(at, end))
                continue;
            std::vector<uint8_t> data(h.dataSize);
            if (ReadAtSome(at + kRecordHeaderSize, data.data(), h.dataSize) != h.dataSize ||
                ComputeRecordChecksum(data.data(), h.dataSize) != h.checksum)
                continue;
            bool chosen = false;
            try {
                chosen = pick(h.id, data.data(), h.dataSize);
            } catch (...) {
                chosen = false;
            }
            if (!chosen)
                continue;
            if (const uint32_t s = FillFileRange(*m_file, 0xFE, uint32_t(end - at), at))
                ThrowStatus(s);
            m_dirty = true;
            erased = true;
        }
        if (erased)
            Flush();
    });
}
