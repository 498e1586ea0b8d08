// The in-memory table of every record of one kind, bound to the project
// file: loads, stores, rewrites and deletes its records through the engine
// and turns the engine's busy status into a question to the user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/RecordList.h"
#include "store/DBStatus.h"
#include "store/FileFormat.h"

class CDBDocBase;
class CDBEngine;
class CDBRecord;
class CItemArray;
struct DBMovedImage;

// The place of a record whose image the file no longer holds where it was
// read: no index entry names it, so the refresh reads the record again (or
// frees it) and the table's rewrite refuses it.
constexpr uint32_t kNoStoredPlace = 0xFFFFFFFF;

// One column as the list windows see it.
struct FieldDescriptor {
    std::string name;
    uint16_t flags = 0;
    uint16_t field = 0;
    uint16_t reserved = 0;
};

// Select's test of one record.
using RecordPredicate = bool (*)(CDBRecord* record, uintptr_t value1, uintptr_t value2);

// The display name of a record kind in the table's messages. The project
// document installs its own; until then the four characters of the code.
using RecordKindNameFunc = std::string (*)(uint32_t kind);
void SetRecordKindNameFunc(RecordKindNameFunc func);  // nullptr restores the default
std::string RecordKindDisplayName(uint32_t kind);

constexpr uint16_t kSortAscending = 1;
constexpr uint16_t kSortDescending = 2;
constexpr uint16_t kNoSortField = 0xFFFF;

// Told of every write of a table's record just before it is made (the
// project's document answers for the rights that govern it).
class IRecordWriteWatch {
public:
    virtual ~IRecordWriteWatch() = default;
    virtual void WillWrite(uint32_t kind) = 0;
};

// Repeats op while the file is busy and the user answers Retry to the busy
// question; Cancel gives the busy status.
DBStatus RetryWhileBusy(const std::function<DBStatus()>& op);

class CDBRecordList : public CRecordList {
public:
    CDBRecordList(uint32_t kind, CDBDocBase* owner);
    // Deletes the records when the table owns them (kinds need not).
    ~CDBRecordList() override;

    // Order of the kind's fields: primary field, then the secondary one,
    // negated for a descending table.
    int CompareItems(void* a, void* b) override;

    // Stores a new record: it gets its id, then its sorted place.
    virtual DBStatus AddRecord(CDBRecord* record);
    // Rewrites the record; on failure the record is read back from the file.
    // Only over the image the record was read from (GetStoredAt): when the
    // file names another one, dbRecordChanged (or dbNoRecord once the
    // record is gone), nothing written, and the record keeps its stored
    // place so that the refresh announces the other user's image.
    virtual DBStatus UpdateRecord(CDBRecord* record);
    // The same, and the old image's bytes are overwritten once the new one
    // is stored (it held what must not stay in the file).
    DBStatus UpdateRecordErasingOld(CDBRecord* record);
    // keep: rewrite it marked deleted; otherwise delete it from the file and
    // take it out of the list (the object stays the caller's).
    virtual DBStatus DeleteRecord(CDBRecord* record, bool keep);
    // The kind's factories; the base builds nothing.
    virtual CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size);
    virtual CDBRecord* NewRecord();
    // Tables that share the records (they do not own them).
    virtual CDBRecordList* Copy();
    // Ordered by this table's comparison on the given field and direction.
    virtual CDBRecordList* SortedCopy(uint16_t field, uint16_t direction);
    // A new array of the records the predicate accepts, in list order; none
    // without a predicate. The records stay the table's.
    virtual CItemArray* Select(RecordPredicate predicate, uintptr_t value1, uintptr_t value2);
    virtual bool GetFieldName(uint16_t field, std::string& name);
    virtual uint16_t GetFieldCount();
    virtual void GetFieldInfo(uint16_t field, FieldDescriptor& descriptor);
    virtual int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b);

    // The record's fields change (or changed) in memory: an edit about to
    // be written, an image read into it again. Tables that keep sort keys
    // made from the records mend them; the base keeps none.
    virtual void FieldsChanged(CDBRecord* record);

    // Every record of the kind. A failure is thrown as a 32-bit status after
    // what could be loaded is in the list.
    void LoadAll(bool sort);
    // One record added to the file by someone else; none when it cannot be
    // read or built.
    CDBRecord* LoadRecord(uint32_t id);
    // Reads the record's stored image again into the same object; an engine
    // failure is thrown.
    void ReloadRecord(CDBRecord* record);
    // What the file holds of a record read earlier: the same image, another
    // one (now read into the record), or none (no record, or one marked
    // deleted: the record is left as it was, for the refresh to free).
    enum class StoredState : uint8_t { same, reread, gone };
    DBStatus ReadAgain(CDBRecord* record, StoredState& state);
    // What the index holds that the records in memory do not show: entries
    // of records this table lacks, records whose image the index no longer
    // names, and records without an entry (never stored ones aside), with
    // the index's change counter.
    struct StaleRecords {
        std::vector<dbfmt::IndexEntry> unknown;
        std::vector<uint32_t> changed;
        std::vector<uint32_t> removed;
    };
    DBStatus FindStale(StaleRecords& stale, uint32_t& changeCounter);
    // After this instance rebuilt the file alone (compaction): a record
    // read from an image the rebuild moved takes its new place; any other
    // (another user changed or deleted it unheard, or it was read from
    // an image the rebuild did not copy) gets kNoStoredPlace and its id
    // goes into stale, for the caller to read again.
    void TakeStoredPlaces(const std::vector<DBMovedImage>& moved, std::vector<uint32_t>& stale);
    // Whether a live instance (this one included) holds the record's edit
    // lock; also true when the lock table cannot be read.
    bool IsRecordLocked(CDBRecord* record);
    // The first record in list order with the id; none when absent. Looks
    // in an index by id that any change of the list, or of the id of a
    // record in it, puts out of date.
    CDBRecord* FindById(uint32_t id);
    CDBRecord* RecordAt(uint32_t index);

    // Inside its scope the table's rewrites and reads again leave their
    // sort to its end: a loop over many records sorts once. An add or a
    // load inside it sorts first when a sort is due.
    class CSortLater {
    public:
        explicit CSortLater(CDBRecordList& table) : m_table(table) { ++table.m_sortLater; }
        ~CSortLater();
        CSortLater(const CSortLater&) = delete;
        CSortLater& operator=(const CSortLater&) = delete;

    private:
        CDBRecordList& m_table;
    };

    CDBEngine* GetEngine() const { return m_engine; }
    void SetEngine(CDBEngine* engine) { m_engine = engine; }
    void SetWriteWatch(IRecordWriteWatch* watch) { m_writeWatch = watch; }
    uint32_t GetKind() const { return m_kind; }
    CDBDocBase* GetOwner() const { return m_owner; }
    uint16_t GetSortDirection() const { return m_sortDirection; }
    void SetSortDirection(uint16_t direction) { m_sortDirection = direction; }
    uint16_t GetPrimarySortField() const { return m_primaryField; }
    void SetPrimarySortField(uint16_t field) { m_primaryField = field; }
    uint16_t GetSecondarySortField() const { return m_secondaryField; }
    void SetSecondarySortField(uint16_t field) { m_secondaryField = field; }
    bool OwnsRecords() const { return m_ownsRecords != 0; }
    void SetOwnsRecords(bool owns) { m_ownsRecords = owns ? 1 : 0; }

protected:
    // Deletes every record object and empties the list.
    void DeleteAllRecords();
    // The table's order with a field of last resort: primary field, then the
    // secondary one, or the fallback when there is none (and it is not the
    // primary field already); descending reverses it.
    int CompareWithFallback(CDBRecord* a, CDBRecord* b, uint16_t fallback);

    uint16_t m_sortDirection = kSortAscending;
    uint16_t m_primaryField = 0;
    uint16_t m_secondaryField = kNoSortField;
    CDBEngine* m_engine = nullptr;
    uint32_t m_kind = 0;
    CDBDocBase* m_owner = nullptr;
    uint8_t m_ownsRecords = 1;

private:
    void TellWatch()
    {
        if (m_writeWatch)
            m_writeWatch->WillWrite(m_kind);
    }
    IRecordWriteWatch* m_writeWatch = nullptr;
    DBStatus Rewrite(CDBRecord* record, bool eraseOld);
    // Sorts now, or at the end of the CSortLater scope.
    void SortNowOrLater();
    // The sort a CSortLater scope put off, before a sorted insert.
    void SortIfDue();
    uint32_t m_sortLater = 0;
    bool m_sortDue = false;

    void RebuildIdIndex();

    // Id -> first record in list order with it, as of the list's change
    // count m_idIndexChanges and the records' id change count m_idIndexIds.
    std::unordered_map<uint32_t, CDBRecord*> m_idIndex;
    uint64_t m_idIndexChanges = 0;
    uint64_t m_idIndexIds = 0;
    bool m_idIndexBuilt = false;

    int CompareByFields(CDBRecord* a, CDBRecord* b, uint16_t primary, uint16_t secondary, uint16_t direction);
    void AppendRecord(CDBRecord* record);
    // Reads the stored image back into the record after a failed write;
    // keepPlace leaves the record's stored place as it was.
    void RestoreFromFile(CDBRecord* record, bool keepPlace = false);
};
