// The bookkeeping that keeps a person's group id and the groups' member
// lists in step: other records are rewritten under their edit locks, and
// each write is announced to this program's windows and the other users.
#pragma once

#include "app/RecordWrites.h"
#include "store/DBStatus.h"

#include <cstdint>
#include <string>

class CDBDoc;
class CDBRecord;

// Rewrites a person or group that the bookkeeping changed; on success the
// windows hear of it and, in a multi-user project, the other users.
DBStatus WriteBookkeepingRecord(CDBDoc& doc, uint32_t kind, CDBRecord& record);

// "The user group "Testers" is being edited ..." style name of a record.
std::string QuotedRecordName(const CDBRecord& record);
