#include "app/MembershipUpdates.h"

#include "app/DBDoc.h"
#include "model/User.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

CRecordEditLock::CRecordEditLock(CDBDoc& doc, uint32_t kind, CDBRecord* record)
    : m_doc(doc), m_kind(kind), m_record(record)
{
    if (!record || record->IsBeingEdited())
        return;
    if (doc.IsSharedFile()) {
        CDBEngine* engine = doc.GetEngine();
        CUser* user = doc.GetCurrentUser();
        if (!engine || engine->LockRecord(kind, record->GetId(), user ? user->GetId() : 0) != 0)
            return;
        m_engineLock = true;
    }
    // Our own editors see it as taken while we rewrite it.
    record->SetBeingEdited(true);
    m_held = true;
}

CRecordEditLock::~CRecordEditLock()
{
    if (!m_held)
        return;
    m_record->SetBeingEdited(false);
    // A lock left behind (a busy file) goes at log-out, and is stale to
    // the others once this instance ends.
    if (m_engineLock && m_doc.GetEngine())
        (void)m_doc.GetEngine()->UnlockRecord(m_kind, m_record->GetId());
}

DBStatus WriteBookkeepingRecord(CDBDoc& doc, uint32_t kind, CDBRecord& record)
{
    CDBRecordList* table = doc.GetTable(kind);
    if (!table)
        return dbNoTable;
    const DBStatus status = table->UpdateRecord(&record);
    if (status != dbOK)
        return status;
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
