#include "store/DBTable.h"

#include "store/DBEngine.h"
#include "store/DBStatus.h"

#include <algorithm>
#include <cstring>

using namespace dbfmt;

namespace {

constexpr uint64_t kSector = 512;
// Longer runs of repeated slots are dropped by rewriting the index, so a
// delete costs at most a few flushes whatever the order of the deletes.
constexpr uint32_t kMergedInPlace = 64;
// The id word of an index's last slot, while it is free, when the slot
// names the index this table left there: the next move, in any session,
// goes into that space instead of the file's end. Ids stay far below it.
constexpr uint32_t kLeftIndexTag = FourCC("left");

// Ties a named index to the place it was named from and to its header as
// left, so that a slot copied into another file or place names nothing.
uint32_t LeftIndexCheck(uint32_t left, uint32_t leftCounter, uint32_t namedFrom)
{
    uint32_t x = left * 0x9E3779B1u ^ leftCounter * 0x85EBCA77u ^ namedFrom * 0xC2B2AE3Du;
    x ^= x >> 15;
    return x * 0x27D4EB2Fu;
}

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
    m_idsAscending = true;
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_liveTree.clear();
    m_liveTree.shrink_to_fit();
    m_liveCount = 0;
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
    m_idsAscending = true;
    m_liveTree.clear();
    m_liveCount = 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        m_marks = m_marks || m_entries[i].id == m_entries[i + 1].id;
        m_idsAscending = m_idsAscending && m_entries[i].id <= m_entries[i + 1].id;
    }
    if (!m_marks)
        return;
    const size_t n = m_entries.size();
    m_liveTree.assign(n + 1, 0);
    for (uint32_t i = 0; i < count; ++i)
        if (i + 1 == count || m_entries[i].id != m_entries[i + 1].id) {
            m_liveTree[i + 1] = 1;
            ++m_liveCount;
        }
    for (size_t i = 1; i <= n; ++i)
        if (const size_t up = i + (i & (~i + 1)); up <= n)
            m_liveTree[up] += m_liveTree[i];
}

uint32_t CDBTable::LiveSlot(uint32_t pos) const
{
    const size_t n = m_liveTree.size() - 1;
    size_t at = 0;
    uint32_t left = pos + 1;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step; step /= 2)
        if (at + step <= n && m_liveTree[at + step] < left) {
            at += step;
            left -= m_liveTree[at];
        }
    return uint32_t(at);
}

uint32_t CDBTable::LiveBefore(uint32_t slot) const
{
    uint32_t sum = 0;
    for (size_t i = slot; i > 0; i &= i - 1)
        sum += m_liveTree[i];
    return sum;
}

void CDBTable::CountLive(uint32_t slot, int delta)
{
    for (size_t i = size_t(slot) + 1; i < m_liveTree.size(); i += i & (~i + 1))
        m_liveTree[i] = uint32_t(int64_t(m_liveTree[i]) + delta);
    m_liveCount = uint32_t(int64_t(m_liveCount) + delta);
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
    m_liveTree.clear();
    m_liveCount = 0;
}

void CDBTable::MoveIndex(uint32_t capacity)
{
    const IndexEntry named = NamedLeftIndex();
    Compact(capacity);
    ++m_header.changeCounter;
    const uint64_t bytes = kIndexHeaderSize + uint64_t(capacity) * kIndexEntrySize;
    if (bytes > 0xFFFFFFFFu)
        ThrowStatus(dbFileError);
    dbfmt::DirEntry& de = DirEntry();
    const uint32_t left = de.indexOffset;
    const uint32_t at = PlaceIndex(bytes, named);
    NameLeftIndex(left, at);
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

bool CDBTable::ReadIndexHeaderAt(uint32_t at, dbfmt::IndexHeader& h)
{
    uint8_t b[kIndexHeaderSize];
    if (m_engine.ReadAtSome(at, b, sizeof b) != sizeof b)
        return false;
    DecodeIndexHeader(b, h);
    return IsValid(h);
}

IndexEntry CDBTable::NamedLeftIndex() const
{
    if (m_header.count >= m_header.capacity || m_entries.size() != m_header.capacity)
        return {};
    return m_entries[m_header.capacity - 1];
}

uint32_t CDBTable::PlaceIndex(uint64_t bytes, const IndexEntry& named)
{
    uint32_t at = 0;
    if (TakeSpare(bytes))
        at = m_spareOffset;
    else if (TakeNamedIndex(named, bytes))
        at = named.offset;
    m_spareOffset = 0;
    if (at == 0)
        return m_engine.FindIndexSpace(uint32_t(bytes));
    // The change that left it (another instance's, maybe) is durable before
    // any of its bytes is written over: a power loss must not take that
    // change back with the index it left half overwritten.
    m_engine.Barrier();
    return at;
}

bool CDBTable::TakeNamedIndex(const IndexEntry& named, uint64_t bytes)
{
    const uint32_t here = DirEntry().indexOffset;
    const uint32_t at = named.offset;
    if (named.id != kLeftIndexTag || at == 0 || at % 4 != 0 || at == here)
        return false;
    try {
        dbfmt::IndexHeader h;
        if (!ReadIndexHeaderAt(at, h))
            return false;
        const uint64_t size = kIndexHeaderSize + uint64_t(h.capacity) * kIndexEntrySize;
        if (size < bytes || named.size != LeftIndexCheck(at, h.changeCounter, here) ||
            !m_engine.IsInsideFile(at, size))
            return false;
        // Clear of this index and of every other table's.
        const uint64_t hereEnd = here + kIndexHeaderSize + uint64_t(m_header.capacity) * kIndexEntrySize;
        if (at < hereEnd && here < at + size)
            return false;
        for (uint32_t i = 0; i < kDirEntryCount; ++i) {
            const dbfmt::DirEntry& other = m_engine.DirEntryAt(i);
            if (i != m_entryNumber && other.kind != kFreeKind && other.indexOffset >= at &&
                other.indexOffset < at + size)
                return false;
        }
        return true;
    } catch (...) {
        return false;  // unread: the move appends
    }
}

void CDBTable::NameLeftIndex(uint32_t left, uint32_t at)
{
    if (m_header.count >= m_header.capacity || left == 0 || left % 4 != 0)
        return;
    try {
        if (dbfmt::IndexHeader h; ReadIndexHeaderAt(left, h))
            m_entries[m_header.capacity - 1] = IndexEntry{kLeftIndexTag, left, LeftIndexCheck(left, h.changeCounter, at)};
    } catch (...) {
        // Unnamed, the next move in another session appends.
    }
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
    if (m_idsAscending) {
        // A dead slot repeats the next one: the live slot of an id is the
        // last one holding it.
        const auto begin = m_entries.begin(), end = begin + m_header.count;
        const auto after = std::upper_bound(begin, end, id, [](uint32_t v, const IndexEntry& e) { return v < e.id; });
        if (after == begin || (after - 1)->id != id)
            ThrowStatus(dbNoRecord);
        const uint32_t slot = uint32_t(after - 1 - begin);
        return m_marks ? LiveBefore(slot) : slot;
    }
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
            const bool repointed =
                std::find(m_bulkRepoints.begin(), m_bulkRepoints.end(), slot) != m_bulkRepoints.end();
            if (!PointerInOneSector(slot) && !m_engine.HasRecordHeaders() && old.size != entry.size)
                m_bulkMove = true;
            else if (m_engine.BulkWhole() && !repointed && !m_bulkRepoints.empty())
                m_bulkMove = true;  // slot by slot, a crash could keep some of them
            else if (!repointed)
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
        // An id is never handed out again. A commit cut before its directory
        // entry leaves the next id at or below its records' ids; once such a
        // record goes, only the next id tells that it was stored (a claim of
        // an import asks it), so it is raised first. The last slot going by
        // the count word alone takes the proof of the index away: the next
        // id it proves may be one an add left unflushed (this instance's or
        // another's), so it is made durable first.
        const bool lastGoes = CommitsInPlace() && slot + 1 == count;
        if (const uint32_t next = NextId(); next > de.nextId || (lastGoes && IndexProvesNextId(count))) {
            de.nextId = next;
            if (!m_engine.InBulk() && !m_engine.DefersIndexes()) {
                WriteDirEntry();
                m_engine.Barrier();
            }
        }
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
            // The last slots: the count word alone commits. Of the run,
            // only its last slot was live.
            m_header.count = first;
            if (m_marks)
                CountLive(slot, -1);
            de.recordCount = Count();
            m_engine.BeginCommit();
            WriteHeaderOnly();
            WriteDirEntry();
        } else if (CommitsInPlace() && slot - first < kMergedInPlace && MergeInPlace(first, slot)) {
            de.recordCount = Count();
            WriteDirEntry();
        } else {
            // An index off its 4-byte boundary, or a run too long to merge
            // in a few flushes: the live entries are rewritten whole, into
            // the space this table's last move left when there is one
            // (shifting them in place could lose any of them to a torn
            // write).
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
// in place; readers drop a slot that the next one repeats. With a live
// entry before the run, its dead slots join that entry and the live slot
// joins the next: false, with nothing written, when no slot follows.
bool CDBTable::MergeInPlace(uint32_t first, uint32_t last)
{
    if (last + 1 >= m_header.count)
        return false;
    if (first == 0) {
        MergeIntoNext(first, last);
    } else {
        MergeAround(first, last);
        if (m_marks && first < last) {
            // The entry before the run is live at the run's last dead slot now.
            CountLive(first - 1, -1);
            CountLive(last - 1, 1);
        }
    }
    if (m_marks)
        CountLive(last, -1);
    else
        FindLive();
    return true;
}

// The dead slots take the entry before the run whole and the live slot
// takes the next slot's id, in slot order: every prefix of the change
// leaves the entry before the run live at its last changed slot and the
// record live at the run's end, until the live slot's id word commits. So
// each sector's part goes in one write (a torn one keeps a prefix), and a
// sector is made durable before the next one is written. The dead slots
// are first given the entry's offset and size, so that a write cut inside
// a slot leaves it whole. Deleted in ascending order, the runs stay one or
// two slots long.
void CDBTable::MergeAround(uint32_t first, uint32_t last)
{
    const IndexEntry before = m_entries[first - 1];
    const uint32_t nextId = m_entries[last + 1].id;
    NameDeadSlots(first, last, before);
    AnnounceChange();
    m_engine.BeginCommit();
    for (uint32_t i = first; i < last; ++i)
        m_entries[i] = before;
    m_entries[last].id = nextId;
    std::vector<uint8_t> raw(size_t(last + 1 - first) * kIndexEntrySize);
    for (uint32_t i = first; i <= last; ++i)
        EncodeIndexEntry(m_entries[i], raw.data() + size_t(i - first) * kIndexEntrySize);
    const uint64_t from = SlotOffset(first);
    const uint64_t to = SlotOffset(last) + 4;  // the live slot's id word ends it
    for (uint64_t at = from; at < to;) {
        if (at != from)
            m_engine.Barrier();
        const uint64_t end = std::min(to, (at / kSector + 1) * kSector);
        m_engine.WriteBlockAt(at, raw.data() + (at - from), uint32_t(end - at));
        at = end;
    }
}

// At the head of the table the run's slots all take the next slot's id.
// The slots change one by one, the last first, each write its slot's id
// word first: until the first slot's id word changes, the record stays
// live at the last slot not yet changed, whose offset and size words name
// the live image (the dead slots of the run are given them first, where
// they do not yet). Each write also carries the slots already changed up
// to the end of its sector, so that a power loss that keeps a later write
// of a sector and not an earlier one still keeps every change before it;
// before the writes move to an earlier sector, the later one is made
// durable. A slot that lies inside one sector takes the next slot whole;
// one across two sectors takes only its id.
void CDBTable::MergeIntoNext(uint32_t first, uint32_t last)
{
    const IndexEntry next = m_entries[last + 1];
    NameDeadSlots(first, last, m_entries[last]);
    AnnounceChange();
    m_engine.BeginCommit();
    const uint64_t runEnd = SlotOffset(last) + kIndexEntrySize;
    uint64_t sector = 0;
    std::vector<uint8_t> raw;
    for (uint32_t i = last + 1; i-- > first;) {
        const uint64_t at = SlotOffset(i);
        if (i < last && at / kSector != sector)
            m_engine.Barrier();
        sector = at / kSector;
        if (SlotInOneSector(i))
            m_entries[i] = next;
        else
            m_entries[i].id = next.id;
        const uint64_t end = std::min(runEnd, (sector + 1) * kSector);
        const uint32_t slots = uint32_t((end - at + kIndexEntrySize - 1) / kIndexEntrySize);
        raw.resize(size_t(slots) * kIndexEntrySize);
        for (uint32_t k = 0; k < slots; ++k)
            EncodeIndexEntry(m_entries[i + k], raw.data() + size_t(k) * kIndexEntrySize);
        m_engine.WriteBlockAt(at, raw.data(), uint32_t(end - at));
    }
}

void CDBTable::NameDeadSlots(uint32_t first, uint32_t end, const IndexEntry& image)
{
    uint32_t named = end;  // from here on, every slot names the image
    for (uint32_t i = end; i-- > first;)
        if (m_entries[i].offset != image.offset || m_entries[i].size != image.size)
            named = i;
    if (named == end)
        return;
    // Slots nobody reads (each repeats the next): no order needed inside
    // this write, and the announce's flush makes it durable.
    std::vector<uint8_t> raw(size_t(end - named) * kIndexEntrySize);
    for (uint32_t i = named; i < end; ++i) {
        m_entries[i].offset = image.offset;
        m_entries[i].size = image.size;
        EncodeIndexEntry(m_entries[i], raw.data() + size_t(i - named) * kIndexEntrySize);
    }
    m_engine.WriteBlockAt(SlotOffset(named) + 4, raw.data() + 4, uint32_t(raw.size() - 4));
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

bool CDBTable::IndexProvesNextId(uint32_t count) const
{
    return count > 0 && uint64_t(m_entries[count - 1].id) + 1 >= DirEntry().nextId;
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
    // What the index proves counts too: the entry on the disk may be one a
    // failed write or an unflushed add left behind.
    const uint32_t proved = NextId();
    uint32_t newId = id;
    uint32_t nextId = proved;
    if (newId == 0) {
        newId = proved;
        nextId = newId + 1;
    } else if (nextId <= newId) {
        nextId = newId + 1;
    }
    // A lower id appended after the last slot takes the index's proof of
    // the next id away.
    const bool takesProof = m_header.count > 0 && newId + 1 < proved && IndexProvesNextId(m_header.count);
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
        if (slot > 0 && m_entries[slot - 1].id >= newId) {
            m_idsAscending = m_idsAscending && m_entries[slot - 1].id == newId;
            if (m_entries[slot - 1].id == newId)
                FindLive();  // the slot before repeats this one now
            else if (m_marks)
                CountLive(slot, 1);
        } else if (m_marks) {
            CountLive(slot, 1);
        }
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
        } else if (CommitsWithImage(slot, newId, proved)) {
            // One flush for the image, its slot and the count word: a
            // power loss that keeps the count without the others leaves a
            // slot the next open finds naming no whole image of a new id,
            // and drops (CDBEngine::DropTornAdds). The slot is journaled,
            // so a failed add leaves it free again.
            m_engine.BeginCommit();
            WriteEntries(slot, 1);
            WriteHeaderOnly();
            uint8_t b[kDirEntrySize];
            EncodeDirEntry(de, b);
            m_engine.WriteOnceDurable(m_engine.DirEntryOffset(m_entryNumber), b, sizeof b);
        } else {
            // The entry goes into a free slot, which nobody reads yet; once
            // it and the record are durable, the count word commits the add.
            // The next id the index no longer proves is durable with them.
            WriteEntries(slot, 1);
            if (takesProof)
                WriteDirEntry();
            m_engine.Barrier();
            m_engine.BeginCommit();
            WriteHeaderOnly();
            // The raised next id says the record was stored (a claim asks
            // it once the record is gone): written only once the count word
            // is durable, and left for the next flush, since the index
            // proves it meanwhile. A change that takes that proof away
            // makes it durable first (RemoveEntry, Empty).
            uint8_t b[kDirEntrySize];
            EncodeDirEntry(de, b);
            m_engine.WriteOnceDurable(m_engine.DirEntryOffset(m_entryNumber), b, sizeof b);
        }
    } catch (...) {
        de = oldEntry;
        MarkStale();
        throw;
    }
    AfterChange();
}

bool CDBTable::CommitsWithImage(uint32_t slot, uint32_t id, uint32_t provedNextId)
{
    // The open can tell such an add cut short only by the record header
    // at the slot's offset, by an id no earlier record had, and by a slot
    // that was all zero before it (a stale copy there could name a whole
    // image). The slot lies inside one sector, so it lands whole or not.
    if (!m_engine.HasRecordHeaders() || id == 0 || id < provedNextId || !SlotInOneSector(slot))
        return false;
    uint8_t b[kIndexEntrySize];
    if (m_engine.ReadAtSome(SlotOffset(slot), b, sizeof b) != sizeof b)
        return false;
    return std::all_of(std::begin(b), std::end(b), [](uint8_t v) { return v == 0; });
}

bool CDBTable::TailIsTorn()
{
    ReadIndex();
    if (!m_engine.HasRecordHeaders() || m_header.count == 0)
        return false;
    const IndexEntry& tail = m_entries[m_header.count - 1];
    // An id below the stored next id was durable before that id was.
    if (tail.id != 0 && tail.id < DirEntry().nextId)
        return false;
    return !m_engine.IsWholeImage(Kind(), tail);
}

void CDBTable::DropTail()
{
    const dbfmt::IndexHeader before = m_header;
    try {
        --m_header.count;
        ++m_header.changeCounter;
        WriteHeaderOnly();
        FindLive();
    } catch (...) {
        m_header = before;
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
        m_idsAscending = true;
        m_liveTree.clear();
        m_liveCount = 0;
        de.recordCount = 0;
        if (!CommitsInPlace()) {
            MoveIndex(m_header.capacity);
        } else {
            // The count word commits; the slots are cleared after it. The
            // next id the index proved is durable before (see RemoveEntry).
            if (IndexProvesNextId(stored)) {
                de.nextId = m_entries[stored - 1].id + 1;
                WriteDirEntry();
                m_engine.Barrier();
            }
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
        const IndexEntry named = NamedLeftIndex();
        Compact(std::max(m_header.capacity, Count()));
        const uint64_t bytes = kIndexHeaderSize + uint64_t(m_header.capacity) * kIndexEntrySize;
        if (bytes > 0xFFFFFFFFu)
            ThrowStatus(dbFileError);
        m_bulkMovedTo = PlaceIndex(bytes, named);
        NameLeftIndex(DirEntry().indexOffset, m_bulkMovedTo);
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
    if (added) {
        // The raised next id tells a claim that its defect was stored even
        // once the defect is gone: it lands only after the count word that
        // stores the adds, whatever of this flush interval a power loss keeps.
        m_engine.Flush();
        WriteDirEntry();
    }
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
