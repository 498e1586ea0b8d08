// Writes of records that a user loaded earlier, as every road that saves
// one makes them: under the record's edit lock the record is read again
// from the file, and the change is made to what the file holds, so that
// no save writes over what another user stored since it was loaded.
#pragma once

#include "store/DBStatus.h"

#include <cstdint>
#include <functional>

class CDBDoc;
class CDBRecord;
class CDBRecordList;

enum class WriteOutcome : uint8_t {
    written,
    declined,  // the change found nothing to do on what the file holds
    inUse,     // an editor here or another user holds the record
    gone,      // deleted meanwhile: nothing written; the refresh frees it
    failed,    // the file refused (status); the record is as the file holds it
};

struct LockedWrite {
    WriteOutcome outcome = WriteOutcome::failed;
    DBStatus status = dbOK;
};

// A record's edit lock for the length of a scope, refused while an editor
// of this program has the record or another user holds its lock; in a
// shared file the record is then read again (readAgain), and a record
// another user deleted meanwhile counts as refused. While held, this
// program's editors see the record as taken. A lock left behind (a busy
// file) goes at log-out, and is stale to the others once this instance
// ends.
class CRecordEditLock {
public:
    CRecordEditLock(CDBDoc& doc, uint32_t kind, CDBRecord* record, bool readAgain = true);
    ~CRecordEditLock();
    CRecordEditLock(const CRecordEditLock&) = delete;
    CRecordEditLock& operator=(const CRecordEditLock&) = delete;
    bool Held() const { return m_held; }
    // dbOK when held, dbRecordLocked when in use, dbNoRecord when gone, else
    // the engine's failure.
    DBStatus Status() const { return m_status; }
    // What a refusal means for a write.
    WriteOutcome Refusal() const;
    // The file held another user's image, now read into the record (and
    // announced to this program's windows).
    bool Reread() const { return m_reread; }

private:
    void Release();

    CDBDoc& m_doc;
    uint32_t m_kind;
    CDBRecord* m_record;
    DBStatus m_status = dbRecordLocked;
    bool m_held = false;
    bool m_engineLock = false;
    bool m_reread = false;
};

// In a shared file: takes the record's edit lock, reads the record again
// and, unless it is gone, lets change make its change to it (false: write
// nothing), stamps it when touch, rewrites it, tells the other users
// (before the lock goes), and gives the lock back. A record read again is
// announced to this program's windows as a change of another user's would
// be. In a file nobody else can open the record is written as it is.
LockedWrite WriteUnderLock(CDBDoc& doc, CDBRecordList& table, uint32_t kind, CDBRecord& record,
                           const std::function<bool(CDBRecord&)>& change, bool touch = true);

// The same for a delete that keeps the record marked: gone is a record
// another user deleted already.
LockedWrite MarkDeletedUnderLock(CDBDoc& doc, CDBRecordList& table, uint32_t kind, CDBRecord& record);
