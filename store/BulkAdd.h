// Bulk adds for the importers: the records that many adds store (and the
// counters and entries they change on the way) reach the file as groups,
// each committed by a few flushes instead of two per record. A crash
// leaves the groups in their order, each whole or absent in each table,
// and the records of the last kind only with what they name.
//
// Until a group is committed nothing of it is acknowledged: the record
// tables hold its records, but the file lock stays taken and the file
// does not show them. A commit that fails takes them back: the file is
// left as before the group (what it holds of it is looked at before the
// lock goes), and each record a table took in the group is handed to the
// drop function (added ones, to go as another user's delete would;
// changed ones, to be read back from the file).
#pragma once

#include "store/DBStatus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class CDBEngine;
class CDBRecord;
class CDBRecordList;

class CBulkAdd {
public:
    enum class Change { added, changed, deleted };
    // For a deleted record the table has it back already (or could not
    // read it: then there is no record).
    using DropFunc = std::function<void(CDBRecordList& table, CDBRecord* record, Change change)>;

    // lastKind: the kind whose records name records of other kinds (its
    // table is committed last).
    CBulkAdd(CDBEngine& engine, DropFunc drop, uint32_t lastKind = 0);
    // Commits what is left; a failure there is handled as any other.
    ~CBulkAdd();
    CBulkAdd(const CBulkAdd&) = delete;
    CBulkAdd& operator=(const CBulkAdd&) = delete;

    // Every group lands whole or not at all, also where it changes many
    // stored records (CDBEngine::SetBulkWhole).
    void CommitWhole();

    // Between records: commits when the open group is large or old enough
    // (other instances wait for the file lock while a group is open).
    DBStatus CommitIfDue();
    DBStatus Commit();
    // Runs after the commit of the open group, or never when it fails:
    // what must not happen for a record that may not stay (a notification).
    void AfterCommit(std::function<void()> action);
    // The records of a kind that failed commits took back.
    uint32_t Dropped(uint32_t kind) const;

    // The record tables tell what they did inside the open group.
    void Added(CDBRecordList& table, CDBRecord& record);
    void Changed(CDBRecordList& table, CDBRecord& record);
    void Deleted(CDBRecordList& table, CDBRecord& record);
    // The engine, when the open group failed, with the group's file lock
    // still held: looks what of the group the file holds. The tables are
    // told later, by the next Commit (or CommitIfDue), after the lock went.
    void DecideFailed();

private:
    struct Done {
        CDBRecordList* table;
        CDBRecord* record;
        uint32_t id;
        Change change;
    };
    struct Decided {
        Done done;
        bool inFile;
    };
    void TakeBack();

    CDBEngine& m_engine;
    DropFunc m_drop;
    std::vector<Done> m_done;
    std::vector<Decided> m_failed;  // decided, not yet taken back, last first
    DBStatus m_failedStatus = dbOK;
    std::vector<std::function<void()>> m_after;
    std::map<uint32_t, uint32_t> m_dropped;
};
