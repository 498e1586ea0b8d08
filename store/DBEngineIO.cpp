// The engine's low-level I/O: positioned reads with read-ahead, writes
// with write-behind, flushes and the barrier between a record's bytes and
// what points at them, the commit journal of a change, and where new bytes
// go.
#include "store/DBEngine.h"

#include "foundation/Status.h"
#include "platform/File.h"
#include "platform/FailureCause.h"
#include "platform/UserInterface.h"
#include "store/DBEngineInternal.h"
#include "store/DBTable.h"

#include <algorithm>
#include <cstring>

using namespace dbfmt;

namespace {

// Appends collected while indexes are deferred go out in writes of this size.
constexpr size_t kWriteBehind = 4 << 20;
// A bulk add's group is committed at 16 MB; what it appends waits whole.
constexpr size_t kBulkWriteBehind = 32 << 20;
// Read-ahead pieces: larger while a maintenance copy has the file to itself.
constexpr uint64_t kAheadPiece = 256 * 1024;
constexpr uint64_t kPrivateAheadPiece = 1 << 20;

}  // namespace

void NoteWriteError(const CFileException& e)
{
    NoteFailureCause(e.m_osError ? std::strerror(e.m_osError) : e.what());
}

// ---- file helpers ----

DBStatus ReadFileAt(CDiskFile& file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got)
{
    try {
        const uint64_t n = file.ReadAt(offset, buffer, size);
        if (got)
            *got = uint32_t(n);
        return 0;
    } catch (const CFileException&) {
        return dbFileError;
    }
}

DBStatus WriteFileAt(CDiskFile& file, const void* buffer, uint32_t size, uint64_t offset)
{
    try {
        file.WriteAt(offset, buffer, size);
        return 0;
    } catch (const CFileException& e) {
        NoteWriteError(e);
        return dbFileError;
    }
}

DBStatus FillFileRange(CDiskFile& file, uint8_t value, uint32_t size, uint64_t offset)
{
    uint8_t piece[kCopyPiece];
    std::memset(piece, value, sizeof piece);
    while (size > 0) {
        const uint32_t n = std::min(size, kCopyPiece);
        if (const uint32_t s = WriteFileAt(file, piece, n, offset))
            return s;
        offset += n;
        size -= n;
    }
    return 0;
}

// ---- reads and writes ----

uint64_t CDBEngine::ReadAtSome(uint64_t offset, void* data, uint32_t size)
{
    if (!m_file)
        ThrowStatus(dbNoFile);
    if (!m_behind.empty() && offset < m_behindAt + m_behind.size() && offset + size > m_behindAt) {
        // Bytes that wait in memory are read there.
        if (offset >= m_behindAt && offset + size <= m_behindAt + m_behind.size()) {
            std::memcpy(data, m_behind.data() + (offset - m_behindAt), size);
            return size;
        }
        DrainWrites();
    }
    return m_file->ReadAt(offset, data, size);
}

void CDBEngine::ReadAtOrThrow(uint64_t offset, void* data, uint32_t size)
{
    if (ReadAtSome(offset, data, size) != size)
        ThrowStatus(dbFileError);
}

void CDBEngine::WriteBlockAt(uint64_t offset, const void* data, uint32_t size)
{
    if (!m_file)
        ThrowStatus(dbNoFile);
    if (offset + size > 0xFFFFFFFFull)
        ThrowStatus(dbFileError);
    m_dirty = true;
    // The read-ahead holds file bytes: a write over them makes it stale.
    if (offset < m_aheadOffset + m_aheadSize && offset + size > m_aheadOffset)
        m_aheadSize = 0;
    ++m_writes;
    if (m_journaling && size > 0) {
        // The old bytes as the file has them (a write into appended bytes
        // that wait in memory first sends those out).
        DrainWrites();
        Undo undo{offset, std::vector<uint8_t>(size)};
        const uint64_t got = m_file->ReadAt(offset, undo.bytes.data(), size);
        undo.bytes.resize(got);
        m_undo.push_back(std::move(undo));
    }
    if ((m_deferIndexes || InBulk()) && size > 0) {
        // Only this engine knows the file: appends wait in memory, and
        // writes into what waits change it there.
        const uint64_t end = m_behindAt + m_behind.size();
        if (!m_behind.empty() && offset >= m_behindAt && offset + size <= end) {
            std::memcpy(m_behind.data() + (offset - m_behindAt), data, size);
            return;
        }
        // A bulk add's group stays in memory up to its commit.
        const size_t limit = InBulk() ? kBulkWriteBehind : kWriteBehind;
        const bool appends = offset == m_knownLength && (m_behind.empty() || offset == end);
        if (!m_behind.empty() &&
            (appends ? m_behind.size() + size > limit : offset < end && offset + size > m_behindAt))
            DrainWrites();
        if (appends && size < kWriteBehind) {
            if (m_behind.empty()) {
                m_behindAt = offset;
                m_behind.reserve(InBulk() ? kBulkWriteBehind / 2 : kWriteBehind);
            }
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            m_behind.insert(m_behind.end(), bytes, bytes + size);
            m_knownLength = offset + size;
            m_bulkBytes += size;
            return;
        }
    }
    try {
        m_file->WriteAt(offset, data, size);
    } catch (const CFileException& e) {
        NoteWriteError(e);
        ThrowStatus(dbFileError);
    }
    m_knownLength = std::max(m_knownLength, offset + size);
    NoteOwnWrite(offset, data, size);
}

void CDBEngine::NoteOwnWrite(uint64_t offset, const void* data, uint64_t size)
{
    if (!m_leftKnown)
        return;
    m_leftLength = std::max(m_leftLength, offset + size);
    if (offset < kHeaderSize)
        std::memcpy(m_leftHeader + offset, data, size_t(std::min<uint64_t>(size, kHeaderSize - offset)));
}

void CDBEngine::DrainWrites()
{
    if (m_behind.empty() || !m_file)
        return;
    try {
        m_file->WriteAt(m_behindAt, m_behind.data(), m_behind.size());
        NoteOwnWrite(m_behindAt, m_behind.data(), m_behind.size());
        // A new file filled by this engine alone ends in one flush: its
        // pieces go to the disk while the next ones are copied.
        if (m_deferIndexes)
            m_file->StartWriteback(m_behindAt, m_behind.size());
    } catch (const CFileException& e) {
        // The copy these bytes belong to fails as a whole; so does a bulk
        // add's group, also when a read sent them out.
        m_behind.clear();
        if (InBulk() && m_bulkFailed == 0)
            m_bulkFailed = dbFileError;
        NoteWriteError(e);
        ThrowStatus(dbFileError);
    }
    m_behind.clear();
}

uint64_t CDBEngine::FileEnd() const
{
    const uint64_t length = m_file ? m_file->Length() : 0;
    return m_behind.empty() ? length : std::max(length, m_behindAt + m_behind.size());
}

void CDBEngine::Flush()
{
    if (!m_file)
        return;
    DrainWrites();
    if (!m_dirty)
        return;
    try {
        m_file->Sync();
    } catch (const CFileException& e) {
        NoteWriteError(e);
        ThrowStatus(dbFileError);
    }
    m_dirty = false;
    m_toldUnflushed = false;
    NoteFileAsLeft();
}

bool CDBEngine::IsInsideFile(uint64_t offset, uint64_t size)
{
    if (offset + size <= m_knownLength)
        return true;
    m_knownLength = FileEnd();
    return offset + size <= m_knownLength;
}

bool CDBEngine::IsInsideFixedBlock(uint64_t offset) const
{
    if (offset < 129)
        return true;
    auto inside = [offset](uint32_t start, uint64_t length) {
        return start != 0 && offset >= start && offset < start + length;
    };
    return inside(m_header.systemOffset, kSystemBlockSize) || inside(m_header.directoryOffset, kDirectorySize) ||
           inside(m_header.loginOffset, kLoginTableLong) || inside(m_header.lockTableOffset, kLockTableSize) ||
           inside(m_header.holeOffset, kHoleHeaderSize + uint64_t(m_holeHeader.capacity) * kHoleSize);
}

void CDBEngine::WriteAt(uint64_t offset, const void* data, uint32_t size)
{
    if (IsInsideFixedBlock(offset))
        ThrowStatus(dbBadWriteOffset);
    WriteBlockAt(offset, data, size);
}

// ---- order and the commit journal ----

void CDBEngine::Barrier()
{
    // A file nobody else knows yet needs no order: it is named only after
    // its final flush. A bulk add orders its group at the commit.
    if (!m_deferIndexes && !m_unnamed && !InBulk())
        Flush();
}

void CDBEngine::BeginCommit()
{
    if (!m_deferIndexes && !m_unnamed && !InBulk())
        m_journaling = true;
}

void CDBEngine::WriteOnceDurable(uint64_t offset, const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_onceDurable.push_back(Undo{offset, std::vector<uint8_t>(bytes, bytes + size)});
}

void CDBEngine::WriteWaitingForDurable()
{
    std::vector<Undo> waiting;
    waiting.swap(m_onceDurable);
    if (!m_file)
        return;
    for (const Undo& w : waiting) {
        if (w.offset < m_aheadOffset + m_aheadSize && w.offset + w.bytes.size() > m_aheadOffset)
            m_aheadSize = 0;
        ++m_writes;
        try {
            m_file->WriteAt(w.offset, w.bytes.data(), w.bytes.size());
        } catch (const CFileException& e) {
            // The change is durable and stands; the file then tells less
            // than its index proves, which readers take the larger of, and
            // the table's next add or delete writes its entry again. The system's
            // words for the failure are still told at the command's end.
            NoteWriteError(e);
            continue;
        }
        NoteOwnWrite(w.offset, w.bytes.data(), w.bytes.size());
        // Not m_dirty: a lock let go need not wait for it.
        m_toldUnflushed = true;
    }
}

void CDBEngine::StartChange()
{
    m_journaling = false;
    m_undo.clear();
    m_onceDurable.clear();
}

DBStatus CDBEngine::EndChange(DBStatus status)
{
    m_journaling = false;
    m_onceDurable.clear();  // what a failed change would have told
    if (status == dbOK || m_undo.empty()) {
        m_undo.clear();
        if (status != dbOK)
            NoteFileAsLeft();  // a write that failed part way may have grown the file
        return status;
    }
    // The change may have reached the file: the bytes it overwrote since
    // its commit go back, last first, and are flushed. Only when that
    // fails too is the file's state unknown.
    bool undone = m_file != nullptr;
    try {
        for (auto it = m_undo.rbegin(); undone && it != m_undo.rend(); ++it)
            if (!it->bytes.empty())
                m_file->WriteAt(it->offset, it->bytes.data(), it->bytes.size());
        if (undone)
            m_file->Sync();
    } catch (...) {
        undone = false;
    }
    m_undo.clear();
    m_dirty = !undone;
    // Whatever this engine's writes left is what the next change compares.
    NoteFileAsLeft();
    return undone ? status : DBStatus(dbMaybeStored);
}

// ---- where new bytes go ----

DBStatus CDBEngine::FindHoleForRecord(uint32_t, uint32_t& offset, uint32_t& holeSize) const
{
    // Reusing a hole would overwrite bytes that a crash may still need.
    offset = 0;
    holeSize = 0x7FFFFFFF;
    return dbNoHole;
}

uint32_t CDBEngine::FindIndexSpace(uint32_t size)
{
    constexpr uint64_t kAlign = 4;
    const uint64_t end = FindSpaceForRecord(size, false);
    const uint64_t at = (end + kAlign - 1) / kAlign * kAlign;
    if (at + size > 0xFFFFFFFFull)
        ThrowStatus(dbFileError);
    if (at > end) {
        const std::vector<uint8_t> pad(at - end, 0);
        WriteBlockAt(end, pad.data(), uint32_t(pad.size()));
    }
    return uint32_t(at);
}

uint32_t CDBEngine::FindSpaceForRecord(uint32_t size, bool readHoles)
{
    if (m_deferIndexes || (InBulk() && !m_behind.empty())) {
        // A new file that only this engine writes, or appends of a bulk
        // add that wait in memory: the length is known.
        if (m_knownLength + size > 0xFFFFFFFFull)
            ThrowStatus(dbFileError);
        return uint32_t(m_knownLength);
    }
    if (readHoles)
        if (const uint32_t s = ReadHoleTable())
            ThrowStatus(s);
    uint32_t hole = 0, holeSize = 0;
    if (FindHoleForRecord(size, hole, holeSize) == 0)
        return hole;
    const uint64_t end = m_file->Length();
    m_knownLength = end;
    uint8_t probe;
    if (m_file->ReadAt(end, &probe, 1) != 0) {
        UI().MessageBox("Database Error: Invalid end of file.", MsgIcon::exclamation, MsgButtons::ok);
        ThrowStatus(dbFileError);
    }
    if (end + size > 0xFFFFFFFFull)
        ThrowStatus(dbFileError);
    return uint32_t(end);
}

// ---- a file this engine has to itself ----

void CDBEngine::BeginPrivateUse(bool deferIndexes)
{
    // Whatever was cached is checked once more before it is trusted.
    for (auto& t : m_tables)
        t->MarkStale();
    m_aheadSize = 0;
    m_private = true;
    m_deferIndexes = deferIndexes;
    if (deferIndexes && m_file)
        m_knownLength = m_file->Length();
}

DBStatus CDBEngine::EndPrivateUse()
{
    const uint32_t s = DBGuard([&]() -> uint32_t {
        for (auto& t : m_tables)
            t->WritePending();
        DrainWrites();
        return 0;
    });
    m_private = false;
    m_deferIndexes = false;
    m_aheadSize = 0;
    std::vector<uint8_t>().swap(m_ahead);
    m_aheadPieces.clear();
    std::vector<uint8_t>().swap(m_behind);
    if (s)
        ForgetCaches();
    return s;
}

// ---- the single-user file as this engine left it ----

void CDBEngine::NoteFileAsLeft()
{
    // A file found replaced stays so: it is not this engine's to note.
    if (m_toldReplaced)
        return;
    m_leftKnown = false;
    if (!m_file || m_locking != 0)
        return;
    try {
        if (m_file->ReadAt(0, m_leftHeader, kHeaderSize) != kHeaderSize)
            return;
        m_leftLength = m_file->Length();
        m_leftKnown = true;
    } catch (const CFileException&) {
        // Not known: the next change compares nothing.
    }
}

bool CDBEngine::IsFileAsLeft() const
{
    if (!m_leftKnown || !m_file)
        return true;
    try {
        uint8_t now[kHeaderSize];
        return m_file->Length() == m_leftLength && m_file->ReadAt(0, now, kHeaderSize) == kHeaderSize &&
               std::memcmp(now, m_leftHeader, kHeaderSize) == 0;
    } catch (const CFileException&) {
        return false;
    }
}

// ---- caches ----

void CDBEngine::ForgetCaches()
{
    for (auto& t : m_tables)
        t->MarkStale();
    m_holesLoaded = false;
    m_forgetOnNextLock = true;
}

// ---- read-ahead ----

const uint8_t* CDBEngine::FindAhead(uint64_t offset, uint32_t size) const
{
    if (!(offset >= m_aheadOffset && offset + size <= m_aheadOffset + m_aheadSize))
        return nullptr;
    if (m_aheadPieces.empty())
        return m_ahead.data() + (offset - m_aheadOffset);
    auto it = std::upper_bound(m_aheadPieces.begin(), m_aheadPieces.end(), offset,
                               [](uint64_t o, const AheadPiece& p) { return o < p.offset; });
    if (it == m_aheadPieces.begin())
        return nullptr;
    --it;
    if (offset + size > it->offset + it->size)
        return nullptr;
    return m_ahead.data() + it->at + (offset - it->offset);
}

const uint8_t* CDBEngine::ReadAhead(uint64_t offset, uint32_t size)
{
    // Appended bytes that wait in memory are read there.
    if (!m_behind.empty() && offset >= m_behindAt && offset + size <= m_behindAt + m_behind.size())
        return m_behind.data() + (offset - m_behindAt);
    if (const uint8_t* held = FindAhead(offset, size))
        return held;
    const uint64_t kPiece = m_private ? kPrivateAheadPiece : kAheadPiece;
    m_aheadSize = 0;
    m_aheadPieces.clear();
    const uint64_t want = std::max<uint64_t>(size, kPiece);
    if (m_ahead.size() < want)
        m_ahead.resize(want);
    const uint64_t got = ReadAtSome(offset, m_ahead.data(), uint32_t(want));
    if (got < size)
        ThrowStatus(dbFileError);
    m_aheadOffset = offset;
    m_aheadSize = got;
    return m_ahead.data();
}

void CDBEngine::GatherAhead(const CDBTable& table, uint32_t position)
{
    // As much record data as one window holds, in file order. Neighbours
    // closer than kGap are read in one piece: a read of a few dead bytes
    // costs less than one more call, while a larger gap holds other
    // records, which a later piece reads.
    constexpr uint64_t kGap = 512;
    constexpr uint32_t kMostEntries = 4096;
    const uint64_t budget = m_private ? kPrivateAheadPiece : kAheadPiece;
    std::vector<std::pair<uint64_t, uint64_t>> wanted;  // offset, size
    uint64_t total = 0;
    const uint32_t stop = m_gatherEnd ? std::min(m_gatherEnd, table.Count()) : table.Count();
    for (uint32_t p = position; p < stop && wanted.size() < kMostEntries; ++p) {
        const IndexEntry& e = table.EntryAt0(p);
        if (e.size == 0 || !IsInsideFile(e.offset, e.size))
            continue;  // the read of that record tells
        if (!wanted.empty() && total + e.size > budget)
            break;
        wanted.emplace_back(e.offset, e.size);
        total += e.size;
    }
    m_aheadSize = 0;
    m_aheadPieces.clear();
    if (wanted.empty())
        return;
    std::sort(wanted.begin(), wanted.end());
    std::vector<AheadPiece> pieces;
    size_t bytes = 0;
    for (const auto& [offset, size] : wanted) {
        if (!pieces.empty() && offset <= pieces.back().offset + pieces.back().size + kGap) {
            AheadPiece& last = pieces.back();
            const uint64_t end = std::max(last.offset + last.size, offset + size);
            bytes += size_t(end - (last.offset + last.size));
            last.size = end - last.offset;
            continue;
        }
        pieces.push_back(AheadPiece{offset, size, bytes});
        bytes += size_t(size);
    }
    if (m_ahead.size() < bytes)
        m_ahead.resize(bytes);
    for (AheadPiece& piece : pieces)
        piece.size = ReadAtSome(piece.offset, m_ahead.data() + piece.at, uint32_t(piece.size));
    m_aheadOffset = pieces.front().offset;
    m_aheadSize = pieces.back().offset + pieces.back().size - m_aheadOffset;
    if (pieces.size() > 1)
        m_aheadPieces.swap(pieces);
}
