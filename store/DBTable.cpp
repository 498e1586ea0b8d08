#include "store/DBTable.h"

#include "store/DBEngine.h"
#include "store/DBStatus.h"

#include <algorithm>
#include <cstring>

using namespace dbfmt;

namespace {

constexpr uint64_t kSector = 512;

bool InOneSector(uint64_t offset, uint64_t size)
{
    return offset / kSector == (offset + size - 1) / kSector;
}

}  // namespace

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
    if (m_bulk)
        return;  // ahead of the file until the bulk add commits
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
    m_marks = false;
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_live.clear();
    m_live.shrink_to_fit();
}

void CDBTable::ReadIndex()
{
    if (m_bulk)
        return;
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
        // The count is compared too: a change cut short after its count
        // but before its counter must not leave a slot unread.
        if (!(m_cached && m_cachedOffset == offset && m_cachedAt == h.changeCounter && m_cachedCount == h.count &&
              m_entries.size() == h.capacity)) {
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
            m_cachedCount = h.count;
            m_cachedOffset = offset;
            m_header = h;
            FindLive();
        } else {
            m_header = h;
        }
        m_trusted = true;
    } catch (...) {
        DropCache();
        m_spareOffset = 0;
        m_header = dbfmt::IndexHeader{};
        throw;
    }
}

void CDBTable::FindLive()
{
    // A slot that the next one repeats is dropped: a delete marks its slot
    // so, and a delete of the old kind, cut short, left the same.
    const uint32_t count = m_header.count;
    m_marks = false;
    m_live.clear();
    for (uint32_t i = 0; i + 1 < count; ++i)
        if (m_entries[i].id == m_entries[i + 1].id) {
            m_marks = true;
            break;
        }
    if (!m_marks)
        return;
    m_live.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (i + 1 == count || m_entries[i].id != m_entries[i + 1].id)
            m_live.push_back(i);
}

uint32_t CDBTable::GrownCapacity(uint32_t capacity)
{
    const uint64_t doubled = std::max<uint64_t>(uint64_t(capacity) * 2, kIndexGrowth);
    return uint32_t(std::min<uint64_t>((doubled + kIndexGrowth - 1) / kIndexGrowth * kIndexGrowth, 0xFFFFFFFFu));
}

uint64_t CDBTable::SlotOffset(uint32_t slot) const
{
    return uint64_t(DirEntry().indexOffset) + kIndexHeaderSize + uint64_t(slot) * kIndexEntrySize;
}

bool CDBTable::SlotInOneSector(uint32_t slot) const
{
    return InOneSector(SlotOffset(slot), kIndexEntrySize);
}

bool CDBTable::PointerInOneSector(uint32_t slot) const
{
    return InOneSector(SlotOffset(slot) + 4, 8);
}

bool CDBTable::CommitsInPlace() const
{
    return DirEntry().indexOffset % 4 == 0;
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
}

void CDBTable::WriteHeaderOnly()
{
    uint8_t b[kIndexHeaderSize];
    EncodeIndexHeader(m_header, b);
    m_engine.WriteBlockAt(DirEntry().indexOffset, b, sizeof b);
}

void CDBTable::AnnounceChange()
{
    WriteHeaderOnly();
    m_engine.Barrier();
}

void CDBTable::WriteEntries(uint32_t first, uint32_t count)
{
    if (count == 0)
        return;
    std::vector<uint8_t> raw(size_t(count) * kIndexEntrySize);
    for (uint32_t i = 0; i < count; ++i)
        EncodeIndexEntry(m_entries[first + i], raw.data() + i * kIndexEntrySize);
    m_engine.WriteBlockAt(SlotOffset(first), raw.data(), uint32_t(raw.size()));
}

void CDBTable::Compact(uint32_t capacity)
{
    std::vector<IndexEntry> entries(capacity);
    const uint32_t live = Count();
    for (uint32_t i = 0; i < live; ++i)
        entries[i] = m_entries[Slot(i)];
    m_entries.swap(entries);
    m_header.capacity = capacity;
    m_header.count = live;
    m_marks = false;
    m_live.clear();
}

void CDBTable::MoveIndex(uint32_t capacity)
{
    Compact(capacity);
    ++m_header.changeCounter;
    const uint64_t bytes = kIndexHeaderSize + uint64_t(capacity) * kIndexEntrySize;
    if (bytes > 0xFFFFFFFFu)
        ThrowStatus(dbFileError);
    dbfmt::DirEntry& de = DirEntry();
    const uint32_t left = de.indexOffset;
    const uint32_t at = TakeSpare(bytes) ? m_spareOffset : m_engine.FindIndexSpace(uint32_t(bytes));
    m_spareOffset = 0;
    de.indexOffset = at;
    WriteIndex();
    // The new index is complete and durable before the directory entry,
    // whose offset word commits the change, points at it.
    m_engine.Barrier();
    m_engine.BeginCommit();
    de.recordCount = m_header.count;
    WriteDirEntry();
    m_pending = false;
    KeepSpare(left);
}

bool CDBTable::TakeSpare(uint64_t bytes)
{
    if (m_spareOffset == 0 || m_spareBytes < bytes || m_spareOffset == DirEntry().indexOffset) {
        m_spareOffset = 0;
        return false;
    }
    // Still the index this table left there: nothing was placed over it
    // (space is only ever appended) unless the file was replaced under it.
    uint8_t b[kIndexHeaderSize];
    if (m_engine.ReadAtSome(m_spareOffset, b, sizeof b) != sizeof b || std::memcmp(b, m_spareHeader, sizeof b) != 0) {
        m_spareOffset = 0;
        return false;
    }
    return true;
}

void CDBTable::KeepSpare(uint32_t offset)
{
    m_spareOffset = 0;
    if (offset == 0 || offset % 4 != 0 || offset == DirEntry().indexOffset)
        return;
    try {
        uint8_t b[kIndexHeaderSize];
        if (m_engine.ReadAtSome(offset, b, sizeof b) != sizeof b)
            return;
        dbfmt::IndexHeader h;
        DecodeIndexHeader(b, h);
        if (!IsValid(h))
            return;
        std::memcpy(m_spareHeader, b, sizeof b);
        m_spareBytes = kIndexHeaderSize + uint64_t(h.capacity) * kIndexEntrySize;
        m_spareOffset = offset;
    } catch (...) {
        // Without a spare the next move appends.
    }
}

void CDBTable::AfterChange()
{
    m_cachedAt = m_header.changeCounter;
    m_cachedCount = m_header.count;
    m_cachedOffset = DirEntry().indexOffset;
}

uint32_t CDBTable::FindEntry(uint32_t id) const
{
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i)
        if (m_entries[Slot(i)].id == id)
            return i;
    ThrowStatus(dbNoRecord);
}

const IndexEntry& CDBTable::GetEntryAt(uint32_t position) const
{
    if (position == 0 || position > Count())
        ThrowStatus(dbBadPosition);
    return m_entries[Slot(position - 1)];
}

void CDBTable::TouchForBulk()
{
    if (m_bulk)
        return;
    m_bulk = true;
    m_bulkMove = !CommitsInPlace();
    m_bulkBase = m_header.count;
    m_bulkRepoints.clear();
    m_engine.TouchedInBulk(this);
}

void CDBTable::SetEntry(uint32_t pos, const IndexEntry& entry)
{
    const uint32_t slot = Slot(pos);
    const IndexEntry old = m_entries[slot];
    const dbfmt::DirEntry oldDir = DirEntry();
    try {
        if (m_engine.InBulk()) {
            TouchForBulk();
            m_entries[slot] = entry;
            ++m_header.changeCounter;
            if (m_bulkMove || slot >= m_bulkBase)
                return;  // the commit writes the slot with the rest
            if (!PointerInOneSector(slot) && !m_engine.HasRecordHeaders() && old.size != entry.size)
                m_bulkMove = true;
            else if (std::find(m_bulkRepoints.begin(), m_bulkRepoints.end(), slot) == m_bulkRepoints.end())
                m_bulkRepoints.push_back(slot);
            return;
        }
        m_entries[slot] = entry;
        ++m_header.changeCounter;
        if (m_engine.DefersIndexes()) {
            m_pending = true;
        } else if (!CommitsInPlace() ||
                   (!PointerInOneSector(slot) && !m_engine.HasRecordHeaders() && old.size != entry.size)) {
            // A torn write of the two words would point at neither image,
            // and no record header would tell.
            MoveIndex(m_header.capacity);
        } else {
            // The raised counter is durable (with the new image) before the
            // slot changes: an instance cut short after this point leaves a
            // counter that every other instance compares, so none goes on
            // from the slots it cached. The slot's offset (and size) words
            // commit the change. Where the two words lie in two sectors, a
            // torn write leaves one of them old, and readers take the size
            // the record header at the offset gives.
            AnnounceChange();
            m_engine.BeginCommit();
            uint8_t b[kIndexEntrySize];
            EncodeIndexEntry(entry, b);
            if (old.size == entry.size)
                m_engine.WriteBlockAt(SlotOffset(slot) + 4, b + 4, 4);
            else
                m_engine.WriteBlockAt(SlotOffset(slot) + 4, b + 4, 8);
        }
    } catch (...) {
        DirEntry() = oldDir;
        MarkStale();
        throw;
    }
    AfterChange();
}

void CDBTable::RemoveEntry(uint32_t pos)
{
    const uint32_t slot = Slot(pos);
    uint32_t first = slot;  // the run of slots with this id ends at slot
    while (first > 0 && m_entries[first - 1].id == m_entries[slot].id)
        --first;
    const uint32_t count = m_header.count;
    const dbfmt::DirEntry oldDir = DirEntry();
    dbfmt::DirEntry& de = DirEntry();
    auto dropRun = [&] {
        std::memmove(&m_entries[first], &m_entries[slot + 1], sizeof(IndexEntry) * (count - slot - 1));
        m_header.count = count - (slot + 1 - first);
        FindLive();
    };
    try {
        ++m_header.changeCounter;
        ++de.changeCounter;
        if (m_engine.InBulk()) {
            TouchForBulk();
            // The bulk add's own slots are nobody's yet; a stored one goes
            // with the index rewritten at the commit.
            if (first < m_bulkBase)
                m_bulkMove = true;
            dropRun();
            de.recordCount = Count();
            return;
        }
        if (m_engine.DefersIndexes()) {
            dropRun();
            de.recordCount = Count();
            m_pending = true;
        } else if (CommitsInPlace() && slot + 1 == count) {
            // The last slots: the count word alone commits.
            dropRun();
            de.recordCount = Count();
            m_engine.BeginCommit();
            WriteHeaderOnly();
            WriteDirEntry();
        } else if (CommitsInPlace() && MergeInPlace(first, slot)) {
            de.recordCount = Count();
            WriteDirEntry();
        } else {
            // A run too long to merge in a few steps: the live entries are
            // rewritten whole, into the space this table's last move left
            // when there is one (shifting them in place could lose any of
            // them to a torn write).
            dropRun();
            MoveIndex(m_header.capacity);
        }
    } catch (...) {
        de = oldDir;
        MarkStale();
        throw;
    }
    AfterChange();
}

// The run of slots first..last (one id, the live entry at last) is deleted
// in place by giving each of its slots the next slot's id: readers drop a
// slot that the next one repeats. A slot alone gets a copy of the next one
// (its id word first, which alone commits) in one write inside one sector,
// or its id word alone. A longer run changes its id words one by one, the
// last first, each made durable before the next, after its dead slots were
// given the live entry's offset and size: until the first slot's id word
// changes, the record stays live with its own image at the last slot not
// yet changed. False, with nothing written, for a run longer than
// kMergeSteps.
bool CDBTable::MergeInPlace(uint32_t first, uint32_t last)
{
    constexpr uint32_t kMergeSteps = 4;
    if (last + 1 >= m_header.count || last - first + 1 > kMergeSteps)
        return false;
    const IndexEntry next = m_entries[last + 1];
    if (first == last) {
        const bool whole = SlotInOneSector(last);
        if (whole)
            m_entries[last] = next;
        else
            m_entries[last].id = next.id;
        FindLive();
        AnnounceChange();
        m_engine.BeginCommit();
        WriteSlotPart(last, whole ? kIndexEntrySize : 4);
        return true;
    }
    bool named = true;  // every dead slot of the run names the live image
    for (uint32_t i = first; i < last; ++i)
        named = named && m_entries[i].offset == m_entries[last].offset && m_entries[i].size == m_entries[last].size;
    if (!named) {
        for (uint32_t i = first; i < last; ++i) {
            m_entries[i].offset = m_entries[last].offset;
            m_entries[i].size = m_entries[last].size;
        }
        // Slots nobody reads (each repeats the next): no order needed
        // inside this write, and the announce's flush makes it durable.
        std::vector<uint8_t> raw(size_t(last - first) * kIndexEntrySize);
        for (uint32_t i = first; i < last; ++i)
            EncodeIndexEntry(m_entries[i], raw.data() + size_t(i - first) * kIndexEntrySize);
        m_engine.WriteBlockAt(SlotOffset(first) + 4, raw.data() + 4, uint32_t(raw.size() - 4));
    }
    AnnounceChange();
    m_engine.BeginCommit();
    for (uint32_t i = last + 1; i-- > first;) {
        m_entries[i].id = next.id;
        WriteSlotPart(i, 4);
        if (i > first)
            m_engine.Barrier();
    }
    FindLive();
    return true;
}

void CDBTable::WriteSlotPart(uint32_t slot, uint32_t bytes)
{
    uint8_t b[kIndexEntrySize];
    EncodeIndexEntry(m_entries[slot], b);
    m_engine.WriteBlockAt(SlotOffset(slot), b, bytes);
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
    const dbfmt::DirEntry oldEntry = de;
    uint32_t newId = id;
    uint32_t nextId = de.nextId;
    if (newId == 0) {
        newId = NextId();
        nextId = newId + 1;
    } else if (nextId <= newId) {
        nextId = newId + 1;
    }
    // Known also when a write after the commit fails (dbMaybeStored).
    id = newId;
    try {
        const bool bulk = m_engine.InBulk();
        if (bulk)
            TouchForBulk();
        const bool full = m_header.count >= m_header.capacity;
        // A move drops the marks; it grows the index only when the live
        // entries need the room. Grown geometrically, the copies left
        // behind stay a fraction of the records' size.
        const bool move = full || (!bulk && !m_engine.DefersIndexes() && !CommitsInPlace());
        if (move)
            Compact(Count() + 1 > m_header.capacity ? GrownCapacity(m_header.capacity) : m_header.capacity);
        const uint32_t slot = m_header.count;
        m_entries[slot] = IndexEntry{newId, offset, size};
        ++m_header.count;
        ++m_header.changeCounter;
        if (m_marks)
            m_live.push_back(slot);
        de.recordCount = Count();
        ++de.changeCounter;
        de.nextId = nextId;
        if (bulk) {
            m_bulkMove = m_bulkMove || move;
        } else if (move) {
            --m_header.changeCounter;  // MoveIndex counts the change
            const uint32_t oldOffset = oldEntry.indexOffset;
            const uint64_t oldBytes = kIndexHeaderSize + uint64_t(m_header.capacity) * kIndexEntrySize;
            MoveIndex(m_header.capacity);
            m_engine.ReleaseRecordSpace(oldOffset, uint32_t(std::min<uint64_t>(oldBytes, 0xFFFFFFFFu)));
        } else if (m_engine.DefersIndexes()) {
            m_pending = true;
        } else {
            // The entry goes into a free slot, which nobody reads yet; once
            // it and the record are durable, the count word commits the add.
            WriteEntries(slot, 1);
            m_engine.Barrier();
            m_engine.BeginCommit();
            WriteHeaderOnly();
            WriteDirEntry();
        }
    } catch (...) {
        de = oldEntry;
        MarkStale();
        throw;
    }
    AfterChange();
}

std::vector<IndexEntry> CDBTable::Empty()
{
    ReadIndex();
    std::vector<IndexEntry> gone;
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i)
        gone.push_back(m_entries[Slot(i)]);
    if (m_header.count == 0)
        return gone;
    const uint32_t stored = m_header.count;
    dbfmt::DirEntry& de = DirEntry();
    const dbfmt::DirEntry oldDir = de;
    try {
        m_header.count = 0;
        ++m_header.changeCounter;
        m_marks = false;
        m_live.clear();
        de.recordCount = 0;
        if (!CommitsInPlace()) {
            MoveIndex(m_header.capacity);
        } else {
            // The count word commits; the slots are cleared after it.
            m_engine.BeginCommit();
            WriteHeaderOnly();
            std::fill(m_entries.begin(), m_entries.begin() + stored, IndexEntry{});
            WriteEntries(0, stored);
            WriteDirEntry();
        }
    } catch (...) {
        de = oldDir;
        MarkStale();
        throw;
    }
    AfterChange();
    return gone;
}

void CDBTable::WritePending()
{
    if (!m_pending)
        return;
    WriteIndex();
    WriteDirEntry();
    m_pending = false;
}

void CDBTable::WriteBulkSlots()
{
    if (!m_bulk)
        return;
    if (m_bulkMove) {
        Compact(std::max(m_header.capacity, Count()));
        const uint64_t bytes = kIndexHeaderSize + uint64_t(m_header.capacity) * kIndexEntrySize;
        if (bytes > 0xFFFFFFFFu)
            ThrowStatus(dbFileError);
        m_bulkMovedTo = TakeSpare(bytes) ? m_spareOffset : m_engine.FindIndexSpace(uint32_t(bytes));
        m_spareOffset = 0;
        std::vector<uint8_t> raw(bytes);
        EncodeIndexHeader(m_header, raw.data());
        for (uint32_t i = 0; i < m_header.capacity; ++i)
            EncodeIndexEntry(m_entries[i], raw.data() + kIndexHeaderSize + i * kIndexEntrySize);
        m_engine.WriteBlockAt(m_bulkMovedTo, raw.data(), uint32_t(raw.size()));
        return;
    }
    if (m_header.count > m_bulkBase)
        WriteEntries(m_bulkBase, m_header.count - m_bulkBase);
    if (!m_bulkRepoints.empty()) {
        // The stored slots change in place in the next step: the raised
        // counter, with the stored count, goes with this step's flush (see
        // AnnounceChange).
        dbfmt::IndexHeader announced = m_header;
        announced.count = m_bulkBase;
        uint8_t b[kIndexHeaderSize];
        EncodeIndexHeader(announced, b);
        m_engine.WriteBlockAt(DirEntry().indexOffset, b, sizeof b);
    }
}

bool CDBTable::WriteBulkRepoints()
{
    if (!m_bulk || m_bulkMove || m_bulkRepoints.empty())
        return false;
    std::sort(m_bulkRepoints.begin(), m_bulkRepoints.end());
    for (uint32_t slot : m_bulkRepoints) {
        uint8_t b[kIndexEntrySize];
        EncodeIndexEntry(m_entries[slot], b);
        m_engine.WriteBlockAt(SlotOffset(slot) + 4, b + 4, 8);
    }
    return true;
}

bool CDBTable::WriteBulkCommit()
{
    if (!m_bulk)
        return false;
    dbfmt::DirEntry& de = DirEntry();
    if (m_bulkMove) {
        m_bulkLeft = de.indexOffset;
        de.indexOffset = m_bulkMovedTo;
        de.recordCount = Count();
        WriteDirEntry();
        return true;
    }
    const bool added = m_header.count != m_bulkBase;
    WriteHeaderOnly();
    if (added)
        WriteDirEntry();
    return added;
}

void CDBTable::EndBulk(bool committed)
{
    if (m_bulk)
        AfterChange();
    if (m_bulk && committed && m_bulkMove && m_bulkLeft != 0)
        KeepSpare(m_bulkLeft);
    m_bulk = false;
    m_bulkMove = false;
    m_bulkBase = 0;
    m_bulkMovedTo = 0;
    m_bulkLeft = 0;
    m_bulkRepoints.clear();
}
