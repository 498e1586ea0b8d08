// One table of a project file: its directory entry and its cached index.
// Used by CDBEngine only; failures are thrown as a 32-bit status.
#pragma once

#include "store/FileFormat.h"

#include <cstdint>
#include <vector>

class CDBEngine;

class CDBTable {
public:
    CDBTable(CDBEngine& engine, uint32_t entryNumber);

    uint32_t Kind() const;
    uint32_t EntryNumber() const { return m_entryNumber; }
    dbfmt::DirEntry& DirEntry() const;
    const dbfmt::IndexHeader& IndexHeader() const { return m_header; }

    void ReadDirEntry();
    void WriteDirEntry();
    // Makes the cached entries current (reread only when the index's change
    // counter or count moved; trusted without rereading in exclusive or
    // single-user use).
    void ReadIndex();
    // The header and every slot, as cached (a new index nobody reads yet).
    void WriteIndex();
    // Capacity for count entries as a grown index gets it: doubled from
    // the current one, a multiple of 128.
    static uint32_t GrownCapacity(uint32_t capacity);
    void DropCache();
    // The directory entry must be reread before the next use.
    bool DirStale() const { return m_dirStale; }
    // After a failure, also the space a move left is no longer known dead.
    void MarkStale()
    {
        DropCache();
        m_dirStale = true;
        m_spareOffset = 0;
    }
    // Validate the cache once more even where it is normally trusted.
    void Untrust() { m_trusted = false; }
    // The directory entry and the index both, before the next use.
    void Doubt()
    {
        m_dirStale = true;
        m_trusted = false;
    }

    // The live entries: a slot that the next slot repeats (the mark a delete
    // leaves, or what a cut-short change left) is not one of them.
    uint32_t Count() const { return m_marks ? m_liveCount : m_header.count; }
    // 0-based position of the id, or 1012. Ids that only ever grow along
    // the slots (as adds leave them) are found by halving.
    uint32_t FindEntry(uint32_t id) const;
    // position is 1-based; 1010 outside 1..count.
    const dbfmt::IndexEntry& GetEntryAt(uint32_t position) const;
    const dbfmt::IndexEntry& EntryAt0(uint32_t pos) const { return m_entries[Slot(pos)]; }
    // Points the entry at another image of its record; the image is made
    // durable before the entry names it.
    void SetEntry(uint32_t pos, const dbfmt::IndexEntry& entry);
    void RemoveEntry(uint32_t pos);
    // With id 0 the entry takes the table's next id and reports it.
    void AddIndexEntry(uint32_t size, uint32_t offset, uint32_t& id);
    // Whether the last slot is an add whose count word landed without its
    // slot or image (a power loss inside its one flush).
    bool TailIsTorn();
    // Drops the last slot from the count (written, not flushed).
    void DropTail();
    // Empties the index (the message table at open); the entries the
    // emptied index held are handed back.
    std::vector<dbfmt::IndexEntry> Empty();
    // The id the next added record receives.
    uint32_t NextId() const;
    // Whether the last of the first count slots proves the directory
    // entry's next id (its id + 1 reaches it): the entry may then hold a
    // value an add left unflushed.
    bool IndexProvesNextId(uint32_t count) const;
    uint32_t MaxIdInIndex() const;
    // Writes the index and directory entry that deferred adds left unwritten.
    void WritePending();

    // A bulk add (CDBEngine::CommitBulk): the changes since the table was
    // first touched wait in memory and reach the file in three steps.
    bool InBulk() const { return m_bulk; }
    bool BulkAddsOrMoves() const { return m_bulk && (m_bulkMove || m_header.count != m_bulkBase); }
    // The new slots (or the whole moved index), not yet counted.
    void WriteBulkSlots();
    // Entries of records stored before the bulk add that now point at new images.
    bool WriteBulkRepoints();
    // The count (or the directory entry of the moved index) that commits the adds.
    bool WriteBulkCommit();
    void EndBulk(bool committed);

private:
    uint32_t Slot(uint32_t pos) const { return m_marks ? LiveSlot(pos) : pos; }
    // With marks, the live slots are counted in a Fenwick tree over the
    // slots, so that a position and its slot are found, and a delete
    // counted, in steps that grow with the log of the index only.
    uint32_t LiveSlot(uint32_t pos) const;
    uint32_t LiveBefore(uint32_t slot) const;
    void CountLive(uint32_t slot, int delta);
    uint64_t SlotOffset(uint32_t slot) const;
    void WriteHeaderOnly();
    // The header with its raised counter, durable before a change written
    // over slots in place commits: other instances compare the counter
    // before they trust the slots they cached, also after this instance
    // was cut short.
    void AnnounceChange();
    void WriteEntries(uint32_t first, uint32_t count);
    // Finds the live entries among the stored slots, and whether their ids
    // only grow.
    void FindLive();
    // Whether one write of the slot, or of its offset and size words, lies
    // inside one 512-byte sector.
    bool SlotInOneSector(uint32_t slot) const;
    bool PointerInOneSector(uint32_t slot) const;
    // Whether an add may commit in the same flush as its image: see
    // TailIsTorn.
    bool CommitsWithImage(uint32_t slot, uint32_t id, uint32_t provedNextId);
    // In-place commits need every word of the index inside one sector.
    bool CommitsInPlace() const;
    // A delete of the run of slots first..last (the live entry at last)
    // written in place; false when no slot follows.
    bool MergeInPlace(uint32_t first, uint32_t last);
    // Its two shapes: the dead slots joining the live entry before the
    // run, a write a sector; or, at the head, every slot taking the next id.
    void MergeAround(uint32_t first, uint32_t last);
    void MergeIntoNext(uint32_t first, uint32_t last);
    // Gives the dead slots first..end-1 the image's offset and size, where
    // they do not name it yet, in one write.
    void NameDeadSlots(uint32_t first, uint32_t end, const dbfmt::IndexEntry& image);
    // The first bytes of the slot as cached.
    void WriteSlotPart(uint32_t slot, uint32_t bytes);
    // The live entries rewritten whole into new space at the given
    // capacity, durable before the directory entry points at them. The
    // new space is the index this table's previous move left, when it is
    // large enough and still as it was left (nothing is ever placed over
    // dead space, and a failed change forgets it): so moves of an index at
    // one capacity take turns between two places instead of growing the
    // file.
    void MoveIndex(uint32_t capacity);
    bool TakeSpare(uint64_t bytes);  // true: m_spareOffset is the place
    void KeepSpare(uint32_t offset);
    // The index's last slot while it is free (what a move may have named
    // there), before the entries are compacted.
    dbfmt::IndexEntry NamedLeftIndex() const;
    // Where a move's bytes go: the index this table's last move left (as
    // this engine knows it, or as named slot names it), else the file's end.
    uint32_t PlaceIndex(uint64_t bytes, const dbfmt::IndexEntry& named);
    bool TakeNamedIndex(const dbfmt::IndexEntry& named, uint64_t bytes);
    // The new index (bound for at) names the one at left in its last slot,
    // when that slot is free.
    void NameLeftIndex(uint32_t left, uint32_t at);
    // False when no valid index header is there; may throw on a failed read.
    bool ReadIndexHeaderAt(uint32_t at, dbfmt::IndexHeader& h);
    // The live entries alone, at the given capacity, in memory.
    void Compact(uint32_t capacity);
    void TouchForBulk();
    void AfterChange();

    CDBEngine& m_engine;
    uint32_t m_entryNumber;
    dbfmt::IndexHeader m_header;               // as stored: the count includes marks
    std::vector<dbfmt::IndexEntry> m_entries;  // capacity slots, as stored
    std::vector<uint32_t> m_liveTree;          // with marks: Fenwick tree of the live slots, 1-based
    uint32_t m_liveCount = 0;
    bool m_marks = false;
    bool m_idsAscending = true;                // ids never fall along the stored slots
    bool m_cached = false;
    bool m_trusted = false;
    bool m_dirStale = false;
    bool m_pending = false;
    uint32_t m_cachedAt = 0;
    uint32_t m_cachedCount = 0;
    uint32_t m_cachedOffset = 0;

    bool m_bulk = false;
    bool m_bulkMove = false;            // the index is rewritten into new space at the commit
    uint32_t m_bulkBase = 0;            // stored count when the bulk add touched the table
    uint32_t m_bulkMovedTo = 0;
    uint32_t m_bulkLeft = 0;            // where the moved index was
    // The index that this table's last move left, with its header as left.
    uint32_t m_spareOffset = 0;
    uint64_t m_spareBytes = 0;
    uint8_t m_spareHeader[dbfmt::kIndexHeaderSize] = {};
    std::vector<uint32_t> m_bulkRepoints;  // slots below the base that point elsewhere now
};
