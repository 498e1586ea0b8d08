// The hole table (dead space overwritten with 0xFE) and the emptying of the
// message table, the one operation that records holes.
#include "store/DBEngine.h"

#include "platform/File.h"
#include "store/DBEngineInternal.h"
#include "store/DBTable.h"

#include <algorithm>

using namespace dbfmt;

// Dead byte ranges are kept as a list in memory that mirrors a table in the file, and emptying the
// message table feeds that list. Data flows from the file into m_holes and m_holeHeader, through
// the filling and merging of each freed range, and back to the file in one write. The header's
// change counter ties the two copies together: while it matches, the entries in memory are reused.
// Adding a hole changes memory and the dead bytes but not the table on disk, so a table write has
// to follow.
DBStatus CDBEngine::ReadHoleTable()
{
    if (!m_file)
        return dbNoFile;
    uint8_t b[kHoleHeaderSize];
    uint32_t s = DBGuard([&]() -> uint32_t {
        ReadAtOrThrow(m_header.holeOffset, b, sizeof b);
        return 0;
    });
    HoleHeader h;
    if (s == 0) {
        DecodeHoleHeader(b, h);
        if (!IsValid(h))
            s = dbFileError;
    }
    if (s) {
        m_holeHeader = HoleHeader{};
        m_holeHeader.capacity = 0;
        return s;
    }
    m_holeHeader = h;
    if (m_holesLoaded && m_holesLoadedAt == h.changeCounter)
        return 0;
    return DBGuard([&]() -> uint32_t {
        // The product is 64-bit and is checked against the file before the allocation, so a
        // damaged count fails here instead of sizing a buffer.
        const uint64_t bytes = uint64_t(h.count) * kHoleSize;
        if (!IsInsideFile(uint64_t(m_header.holeOffset) + kHoleHeaderSize, bytes))
            return dbFileError;
        std::vector<uint8_t> raw(bytes);
        ReadAtOrThrow(uint64_t(m_header.holeOffset) + kHoleHeaderSize, raw.data(), uint32_t(bytes));
        std::vector<Hole> holes(h.count);
        for (uint32_t i = 0; i < h.count; ++i)
            DecodeHole(raw.data() + i * kHoleSize, holes[i]);
        // AddHole relies on this order: it takes the next element for the neighbour and searches
        // with the same comparator.
        std::stable_sort(holes.begin(), holes.end(), CHoleComparator());
        m_holes.swap(holes);
        m_holesLoaded = true;
        m_holesLoadedAt = h.changeCounter;
        return 0;
    });
}

DBStatus CDBEngine::WriteHoleTable(bool pad)
{
    if (!m_file)
        return dbNoFile;
    if (m_holes.size() > m_holeHeader.capacity) {
        m_holeHeader = HoleHeader{};
        return 0;
    }
    return DBGuard([&]() -> uint32_t {
        // A newly placed table is written with its unused slots as zeros. Otherwise the file would
        // end after the last entry, and a later append could land inside the reserved slots.
        const size_t slots = pad ? m_holeHeader.capacity : m_holes.size();
        std::vector<uint8_t> raw(kHoleHeaderSize + slots * kHoleSize, 0);
        m_holeHeader.count = uint32_t(m_holes.size());
        EncodeHoleHeader(m_holeHeader, raw.data());
        for (size_t i = 0; i < m_holes.size(); ++i)
            EncodeHole(m_holes[i], raw.data() + kHoleHeaderSize + i * kHoleSize);
        WriteBlockAt(m_header.holeOffset, raw.data(), uint32_t(raw.size()));
        m_holesLoadedAt = m_holeHeader.changeCounter;
        m_holesLoaded = true;
        return 0;
    });
}

DBStatus CDBEngine::AddHole(uint32_t offset, uint32_t size)
{
    if (!m_file)
        return dbNoFile;
    // The fill below bypasses WriteBlockAt, so the read-ahead is dropped and the file marked dirty
    // here.
    m_aheadSize = 0;
    m_dirty = true;
    // Appends still waiting in memory could otherwise go out later and cover the filler.
    if (const uint32_t s = DBGuard([&] {
            DrainWrites();
            return 0u;
        }))
        return s;
    if (const uint32_t s = FillFileRange(*m_file, 0xFE, size, offset))
        return s;
    const uint64_t end = uint64_t(offset) + size;
    uint32_t grown = size;
    size_t i = 0;
    for (; i < m_holes.size(); ++i) {
        Hole& h = m_holes[i];
        // With holes 1000+200 and 1500+100, adding 1200+300 gives end 1500: the first hole grows
        // to 500, then absorbs the second and becomes 600.
        if (uint64_t(h.offset) + h.size == offset) {
            h.size += size;
            if (i + 1 < m_holes.size() && m_holes[i + 1].offset == end) {
                h.size += m_holes[i + 1].size;
                m_holes.erase(m_holes.begin() + i + 1);
            }
            grown = h.size;
            break;
        }
        // Adding 900+100 before a hole at 1000+200 makes it 900+300. A hole ending at 900 would
        // have matched earlier in the loop.
        if (h.offset == end) {
            h.offset = offset;
            h.size += size;
            grown = h.size;
            break;
        }
    }
    if (i == m_holes.size()) {
        const auto at = std::upper_bound(m_holes.begin(), m_holes.end(), offset, CHoleComparator());
        m_holes.insert(at, Hole{offset, size});
    }
    m_holeHeader.count = uint32_t(m_holes.size());
    m_holeHeader.largest = std::max(m_holeHeader.largest, grown);
    ++m_holeHeader.changeCounter;
    return 0;
}

DBStatus CDBEngine::GrowHoleTable()
{
    return DBGuard([&]() -> uint32_t {
        const uint64_t capacity = uint64_t(m_holeHeader.capacity) + kHoleGrowth;
        const uint64_t bytes = kHoleHeaderSize + capacity * kHoleSize;
        if (bytes > 0xFFFFFFFFull)
            return dbFileError;
        // Passing false avoids ReadHoleTable, which would replace the unsaved count and change
        // counter with the file's.
        const uint32_t at = FindSpaceForRecord(uint32_t(bytes), false);
        const uint32_t oldOffset = m_header.holeOffset;
        const uint32_t oldCapacity = m_holeHeader.capacity;
        // WriteHoleTable takes both its target and its slot limit from these members, so they
        // change first and are put back if it fails.
        m_header.holeOffset = at;
        m_holeHeader.capacity = uint32_t(capacity);
        if (const uint32_t s = WriteHoleTable(true)) {
            m_header.holeOffset = oldOffset;
            m_holeHeader.capacity = oldCapacity;
            return s;
        }
        // Durable before the header points at it.
        Barrier();
        return 0;
    });
}

// Zero also stands for a failure; a sum beyond 32 bits is capped at 0xFFFFFFFF.
uint32_t CDBEngine::GetFreeSpace()
{
    if (!m_file)
        return 0;
    uint32_t total = 0;
    bool took = false;
    bool locked = false;
    const uint32_t s = DBGuard([&]() -> uint32_t {
        LockForOperation(true, took);
        locked = true;
        if (const uint32_t r = ReadHoleTable())
            return r;
        uint64_t sum = 0;
        for (const Hole& h : m_holes)
            sum += h.size;
        total = uint32_t(std::min<uint64_t>(sum, 0xFFFFFFFFu));
        return 0;
    });
    if (locked && took)
        (void)Unlock(false);
    return s ? 0 : total;
}

DBStatus CDBEngine::PurgeMessages()
{
    if (!m_file)
        return dbNoFile;
    if (m_locking == 0)
        return 0;
    CDBTable* table = FindTable(kMessagesKind);
    if (!table)
        return dbNoTable;
    return DBGuard([&]() -> uint32_t {
        // Needed before the loop: AddHole merges into m_holes, and IsInsideFixedBlock uses the
        // capacity read here.
        if (const uint32_t s = ReadHoleTable())
            return s;
        // A message table without an index holds no messages.
        if (table->DirEntry().indexOffset == 0)
            return 0;
        // The emptied index is durable before the messages' bytes are
        // overwritten: a crash never leaves an entry pointing at filler.
        const std::vector<IndexEntry> gone = table->Empty();
        if (gone.empty())
            return 0;
        Barrier();
        uint32_t failure = 0;
        for (const IndexEntry& e : gone) {
            // A range that starts inside a fixed block or ends past the file
            // is not a message's: it is left as it is.
            if (failure == 0 && e.id != 0 && e.size != 0 && !IsInsideFixedBlock(e.offset) &&
                IsInsideFile(e.offset, e.size)) {
                failure = AddHole(e.offset, e.size);
                // Checked after each hole, so the list is at most one entry over capacity when the
                // table moves.
                if (failure == 0 && m_holes.size() > m_holeHeader.capacity)
                    failure = GrowHoleTable();
            }
        }
        // Runs after a failure too, to record the ranges already filled; its own error takes
        // precedence.
        if (const uint32_t s = WriteHoleTable(false))
            return s;
        return failure;
    });
}
