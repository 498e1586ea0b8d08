#include "store/DBTable.h"

#include "store/DBEngine.h"
#include "store/DBStatus.h"

#include <algorithm>
#include <cstring>

using namespace dbfmt;

CDBTable::CDBTable(CDBEngine& engine, uint32_t entryNumber) : m_engine(engine), m_entryNumber(entryNumber) {}

uint32_t CDBTable::Kind() const
{
    return DirEntry().kind;
}

DirEntry& CDBTable::DirEntry() const
{
    return m_engine.DirEntryAt(m_entryNumber);
}

void CDBTable::ReadDirEntry()
{
    uint8_t b[kDirEntrySize];
    m_engine.ReadAtOrThrow(m_engine.DirEntryOffset(m_entryNumber), b, sizeof b);
    DecodeDirEntry(b, DirEntry());
    m_dirStale = false;
}

void CDBTable::WriteDirEntry()
{
    uint8_t b[kDirEntrySize];
    EncodeDirEntry(DirEntry(), b);
    m_engine.WriteBlockAt(m_engine.DirEntryOffset(m_entryNumber), b, sizeof b);
}

void CDBTable::DropCache()
{
    m_cached = false;
    m_trusted = false;
    m_mended = false;
    m_entries.clear();
    m_entries.shrink_to_fit();
}

void CDBTable::ReadIndex()
{
    const uint32_t offset = DirEntry().indexOffset;
    if (offset == 0)
        ThrowStatus(dbNoIndex);
    if (m_cached && m_cachedOffset == offset && (m_engine.IsLockingEnabled() == 0 || (m_engine.TrustsCache() && m_trusted)))
        return;
    try {
        uint8_t b[kIndexHeaderSize];
        m_engine.ReadAtOrThrow(offset, b, sizeof b);
        dbfmt::IndexHeader h;
        DecodeIndexHeader(b, h);
        if (!IsValid(h))
            ThrowStatus(dbFileError);
        if (!(m_cached && m_cachedOffset == offset && m_cachedAt == h.changeCounter && m_entries.size() == h.capacity)) {
            const uint64_t bytes = uint64_t(h.capacity) * kIndexEntrySize;
            if (!m_engine.IsInsideFile(offset, kIndexHeaderSize + bytes))
                ThrowStatus(dbFileError);
            std::vector<uint8_t> raw(bytes);
            m_engine.ReadAtOrThrow(offset + kIndexHeaderSize, raw.data(), uint32_t(bytes));
            std::vector<IndexEntry> entries(h.capacity);
            for (uint32_t i = 0; i < h.capacity; ++i)
                DecodeIndexEntry(raw.data() + i * kIndexEntrySize, entries[i]);
            m_entries.swap(entries);
            m_cached = true;
            m_cachedAt = h.changeCounter;
            m_cachedOffset = offset;
            m_header = h;
            m_mended = false;
            MendEntries();
        } else {
            m_header = h;
            if (m_mended)
                m_header.count = m_mendedCount;
        }
        m_trusted = true;
    } catch (...) {
        DropCache();
        m_header = dbfmt::IndexHeader{};
        throw;
    }
}

void CDBTable::MendEntries()
{
    // A delete shifts the later entries down in one write and then lowers
    // the count: cut short, it leaves one entry twice (the earlier copy
    // possibly half old), which must not load twice.
    uint32_t count = m_header.count;
    for (uint32_t i = 0; i + 1 < count;) {
        if (m_entries[i].id == m_entries[i + 1].id) {
            std::memmove(&m_entries[i], &m_entries[i + 1], sizeof(IndexEntry) * (count - i - 1));
            --count;
            m_mended = true;
        } else {
            ++i;
        }
    }
    m_header.count = count;
    m_mendedCount = count;
}

uint32_t CDBTable::GrownCapacity(uint32_t capacity)
{
    const uint64_t doubled = std::max<uint64_t>(uint64_t(capacity) * 2, kIndexGrowth);
    return uint32_t(std::min<uint64_t>((doubled + kIndexGrowth - 1) / kIndexGrowth * kIndexGrowth, 0xFFFFFFFFu));
}

void CDBTable::WriteIndex()
{
    const uint32_t offset = DirEntry().indexOffset;
    if (offset == 0 || !m_cached)
        ThrowStatus(dbNoIndex);
    std::vector<uint8_t> raw(kIndexHeaderSize + size_t(m_header.capacity) * kIndexEntrySize);
    EncodeIndexHeader(m_header, raw.data());
    for (uint32_t i = 0; i < m_header.capacity; ++i)
        EncodeIndexEntry(m_entries[i], raw.data() + kIndexHeaderSize + i * kIndexEntrySize);
    m_engine.WriteBlockAt(offset, raw.data(), uint32_t(raw.size()));
    m_mended = false;
}

void CDBTable::WriteHeaderOnly()
{
    uint8_t b[kIndexHeaderSize];
    EncodeIndexHeader(m_header, b);
    m_engine.WriteBlockAt(DirEntry().indexOffset, b, sizeof b);
}

void CDBTable::WriteEntries(uint32_t first, uint32_t count)
{
    if (count == 0)
        return;
    std::vector<uint8_t> raw(size_t(count) * kIndexEntrySize);
    for (uint32_t i = 0; i < count; ++i)
        EncodeIndexEntry(m_entries[first + i], raw.data() + i * kIndexEntrySize);
    m_engine.WriteBlockAt(uint64_t(DirEntry().indexOffset) + kIndexHeaderSize + uint64_t(first) * kIndexEntrySize,
                          raw.data(), uint32_t(raw.size()));
}

uint32_t CDBTable::FindEntry(uint32_t id) const
{
    for (uint32_t i = 0; i < m_header.count; ++i)
        if (m_entries[i].id == id)
            return i;
    ThrowStatus(dbNoRecord);
}

const IndexEntry& CDBTable::GetEntryAt(uint32_t position) const
{
    if (position == 0 || position > m_header.count)
        ThrowStatus(dbBadPosition);
    return m_entries[position - 1];
}

// The stored result is the whole index rewritten; only the bytes that
// differ are written.
void CDBTable::SetEntry(uint32_t pos, const IndexEntry& entry)
{
    const IndexEntry old = m_entries[pos];
    m_entries[pos] = entry;
    ++m_header.changeCounter;
    m_cachedAt = m_header.changeCounter;
    if (m_mended) {
        WriteIndex();
        DirEntry().recordCount = m_header.count;
        WriteDirEntry();
        return;
    }
    // The entry's one write commits the change; the header's counter after
    // it only tells other instances to reread.
    if (old.id != entry.id || old.offset != entry.offset || old.size != entry.size)
        WriteEntries(pos, 1);
    WriteHeaderOnly();
}

void CDBTable::RemoveEntry(uint32_t pos)
{
    const uint32_t count = m_header.count;
    // The slot after the new last entry keeps a stale copy of the old last
    // entry, as the stored index does.
    std::memmove(&m_entries[pos], &m_entries[pos + 1], sizeof(IndexEntry) * (count - pos - 1));
    m_header.count = count - 1;
    ++m_header.changeCounter;
    m_cachedAt = m_header.changeCounter;
    dbfmt::DirEntry& de = DirEntry();
    de.recordCount = m_header.count;
    ++de.changeCounter;
    if (m_mended) {
        WriteIndex();
    } else {
        // Shifted entries first: a failure later leaves a duplicate, never
        // a gap, and readers drop the duplicate. Once they are durable the
        // count commits.
        WriteEntries(pos, count - 1 - pos);
        m_engine.Barrier();
        WriteHeaderOnly();
    }
    WriteDirEntry();
}

uint32_t CDBTable::MaxIdInIndex() const
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < m_header.count; ++i)
        best = std::max(best, m_entries[i].id);
    return best;
}

uint32_t CDBTable::NextId() const
{
    // An index entry written by a change that failed before its directory
    // entry must not have its id handed out again.
    uint32_t next = DirEntry().nextId;
    if (m_header.count > 0 && m_entries[m_header.count - 1].id >= next)
        next = m_entries[m_header.count - 1].id + 1;
    return next;
}

void CDBTable::AddIndexEntry(uint32_t size, uint32_t offset, uint32_t& id)
{
    ReadIndex();
    dbfmt::DirEntry& de = DirEntry();
    bool moved = false;
    uint32_t newOffset = 0;
    const dbfmt::IndexHeader oldHeader = m_header;
    const uint32_t oldOffset = de.indexOffset;
    if (m_header.count >= m_header.capacity) {
        // Grown geometrically: the moved copies left behind stay a fraction
        // of the records' size.
        const uint64_t capacity = GrownCapacity(m_header.capacity);
        const uint64_t bytes = kIndexHeaderSize + capacity * kIndexEntrySize;
        if (bytes > 0xFFFFFFFFu)
            ThrowStatus(dbFileError);
        newOffset = m_engine.FindSpaceForRecord(uint32_t(bytes));
        m_entries.resize(capacity);
        m_header.capacity = uint32_t(capacity);
        moved = true;
    }
    uint32_t newId = id;
    uint32_t nextId = de.nextId;
    if (newId == 0) {
        newId = NextId();
        nextId = newId + 1;
    } else if (nextId <= newId) {
        nextId = newId + 1;
    }
    const uint32_t pos = m_header.count;
    m_entries[pos] = IndexEntry{newId, offset, size};
    ++m_header.count;
    ++m_header.changeCounter;
    const dbfmt::DirEntry oldEntry = de;
    de.recordCount = m_header.count;
    ++de.changeCounter;
    de.nextId = nextId;
    try {
        if (moved) {
            // The new index is complete and durable before the directory
            // entry, whose one write commits the add, points at it.
            de.indexOffset = newOffset;
            WriteIndex();
            m_engine.Barrier();
            WriteDirEntry();
            m_engine.ReleaseRecordSpace(oldOffset, kIndexHeaderSize + oldHeader.capacity * kIndexEntrySize);
            m_pending = false;
        } else if (m_engine.DefersIndexes()) {
            m_pending = true;
        } else if (m_mended) {
            m_engine.Barrier();
            WriteIndex();
            WriteDirEntry();
        } else {
            // The entry goes into a free slot, which nobody reads yet; once
            // it and the record are durable, the count commits the add.
            WriteEntries(pos, 1);
            m_engine.Barrier();
            WriteHeaderOnly();
            WriteDirEntry();
        }
    } catch (...) {
        de = oldEntry;
        MarkStale();
        throw;
    }
    m_cachedAt = m_header.changeCounter;
    m_cachedOffset = de.indexOffset;
    id = newId;
}

void CDBTable::WritePending()
{
    if (!m_pending)
        return;
    WriteIndex();
    WriteDirEntry();
    m_pending = false;
}
