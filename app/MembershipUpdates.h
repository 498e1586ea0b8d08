// The bookkeeping that keeps a person's group id and the groups' member
// lists in step: other records are rewritten under their edit locks, and
// each write is announced to this program's windows and the other users.
#pragma once

#include "store/DBStatus.h"

#include <cstdint>
#include <string>

class CDBDoc;
class CDBRecord;

// Another record's edit lock for the length of a scope: refused while an
// editor of this program has the record, or another user holds its lock.
class CRecordEditLock {
public:
    CRecordEditLock(CDBDoc& doc, uint32_t kind, CDBRecord* record);
    ~CRecordEditLock();
    CRecordEditLock(const CRecordEditLock&) = delete;
    CRecordEditLock& operator=(const CRecordEditLock&) = delete;
    bool Held() const { return m_held; }

private:
    CDBDoc& m_doc;
    uint32_t m_kind;
    CDBRecord* m_record;
    bool m_held = false;
    bool m_engineLock = false;
};

// Rewrites a person or group that the bookkeeping changed; on success the
// windows hear of it and, in a multi-user project, the other users.
DBStatus WriteBookkeepingRecord(CDBDoc& doc, uint32_t kind, CDBRecord& record);

// "The user group "Testers" is being edited ..." style name of a record.
std::string QuotedRecordName(const CDBRecord& record);
