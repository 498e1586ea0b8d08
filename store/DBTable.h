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
    // counter moved; trusted without rereading in exclusive or single-user use).
    void ReadIndex();
    // The header and every slot, as stored.
    void WriteIndex();
    // Capacity for count entries as a grown index gets it: doubled from
    // the current one, a multiple of 128.
    static uint32_t GrownCapacity(uint32_t capacity);
    void DropCache();
    // The directory entry must be reread before the next use.
    bool DirStale() const { return m_dirStale; }
    void MarkStale() { DropCache(); m_dirStale = true; }
    // Validate the cache once more even where it is normally trusted.
    void Untrust() { m_trusted = false; }

    uint32_t Count() const { return m_header.count; }
    // 0-based position of the id, or 1012.
    uint32_t FindEntry(uint32_t id) const;
    // position is 1-based; 1010 outside 1..count.
    const dbfmt::IndexEntry& GetEntryAt(uint32_t position) const;
    const dbfmt::IndexEntry& EntryAt0(uint32_t pos) const { return m_entries[pos]; }
    void SetEntry(uint32_t pos, const dbfmt::IndexEntry& entry);
    void RemoveEntry(uint32_t pos);
    // Changes in memory only; the caller writes the index afterwards.
    void SetEntryQuiet(uint32_t pos, const dbfmt::IndexEntry& entry) { m_entries[pos] = entry; }
    void SetCountQuiet(uint32_t count) { m_header.count = count; }
    // With id 0 the entry takes the table's next id and reports it.
    void AddIndexEntry(uint32_t size, uint32_t offset, uint32_t& id);
    // The id the next added record receives.
    uint32_t NextId() const;
    uint32_t MaxIdInIndex() const;
    // Writes the index and directory entry that deferred adds left unwritten.
    void WritePending();

private:
    void WriteHeaderOnly();
    void WriteEntries(uint32_t first, uint32_t count);
    // Drops what a change cut short left in the entries read (the earlier
    // of two adjacent entries with one id); the file is mended by the next
    // change of the table, which then writes the whole index.
    void MendEntries();

    CDBEngine& m_engine;
    uint32_t m_entryNumber;
    dbfmt::IndexHeader m_header;
    std::vector<dbfmt::IndexEntry> m_entries;  // capacity slots, as stored
    bool m_cached = false;
    bool m_trusted = false;
    bool m_dirStale = false;
    bool m_pending = false;
    bool m_mended = false;       // the cached entries differ from the stored ones
    uint32_t m_mendedCount = 0;  // the count after mending, for the counter it was read at
    uint32_t m_cachedAt = 0;
    uint32_t m_cachedOffset = 0;
};
