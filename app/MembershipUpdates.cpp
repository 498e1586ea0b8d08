/*
 * Stores a changed person or group first and announces it only when the write succeeded, so nobody
 * hears of a change the file lacks.
 */
#include "app/MembershipUpdates.h"

#include "app/DBDoc.h"
#include "model/User.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

DBStatus WriteBookkeepingRecord(CDBDoc& doc, uint32_t kind, CDBRecord& record)
{
    CDBRecordList* table = doc.GetTable(kind);
    if (!table)
        return dbNoTable;
    const DBStatus status = table->UpdateRecord(&record);
    if (status != dbOK)
        return status;
    // Any kind other than kKindUser is announced as a user group, so pass only these two kinds.
    if (kind == kKindUser)
        doc.NotifyUserChanged(static_cast<CUser*>(&record), true);
    else
        doc.NotifyUserGroupChanged(&record, true);
    if (doc.IsMultiUser())
        doc.PostRecordMessage(kMsgRecordChanged, kind, record.GetId());
    return dbOK;
}

std::string QuotedRecordName(const CDBRecord& record)
{
    std::string name;
    record.GetName(name);
    return "\"" + name + "\"";
}
