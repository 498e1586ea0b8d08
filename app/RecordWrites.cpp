#include "app/RecordWrites.h"

#include "app/DBDoc.h"
#include "model/User.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

namespace {

// False with the lock's refusal in result when the lock is not held.
bool TakeLock(const CRecordEditLock& lock, LockedWrite& result)
{
    if (lock.Held())
        return true;
    result.outcome = lock.Refusal();
    result.status = lock.Status();
    return false;
}

// The write's status; a stored change is told to the others before the
// lock goes.
void Finish(CDBDoc& doc, uint32_t code, uint32_t kind, CDBRecord& record, DBStatus status, LockedWrite& result)
{
    result.status = status;
    result.outcome = status == dbOK ? WriteOutcome::written : WriteOutcome::failed;
    if (status == dbOK && doc.IsSharedFile())
        doc.PostRecordMessage(code, kind, record.GetId());
}

}  // namespace

CRecordEditLock::CRecordEditLock(CDBDoc& doc, uint32_t kind, CDBRecord* record, bool readAgain)
    : m_doc(doc), m_kind(kind), m_record(record)
{
    // An editor of this program writes its own copy later.
    if (!record || record->IsBeingEdited())
        return;
    const bool shared = doc.IsSharedFile();
    if (shared) {
        CDBEngine* engine = doc.GetEngine();
        CUser* user = doc.GetCurrentUser();
        const uint32_t userId = user ? user->GetId() : 0;
        // A busy file is asked about, as the table's own writes ask.
        m_status = engine ? RetryWhileBusy([&] { return engine->LockRecord(kind, record->GetId(), userId); })
                          : DBStatus(dbNoFile);
        if (m_status != dbOK)
            return;
        m_engineLock = true;
    }
    m_status = dbOK;
    // Our own editors see it as taken while we rewrite it.
    record->SetBeingEdited(true);
    m_held = true;
    if (!shared || !readAgain)
        return;
    CDBRecordList::StoredState state = CDBRecordList::StoredState::same;
    DBStatus status = doc.ReadRecordAgain(kind, record, state);
    if (status == dbOK && state == CDBRecordList::StoredState::gone)
        status = dbNoRecord;
    if (status != dbOK) {
        Release();
        m_status = status;
        return;
    }
    m_reread = state == CDBRecordList::StoredState::reread;
}

CRecordEditLock::~CRecordEditLock()
{
    Release();
}

void CRecordEditLock::Release()
{
    if (!m_held)
        return;
    m_held = false;
    m_record->SetBeingEdited(false);
    if (m_engineLock && m_doc.GetEngine())
        (void)m_doc.GetEngine()->UnlockRecord(m_kind, m_record->GetId());  // see the class comment
    m_engineLock = false;
}

WriteOutcome CRecordEditLock::Refusal() const
{
    switch (uint32_t(m_status)) {
    case dbOK: return WriteOutcome::written;
    case dbRecordLocked: return WriteOutcome::inUse;
    case dbNoRecord: return WriteOutcome::gone;
    default: return WriteOutcome::failed;
    }
}

LockedWrite WriteUnderLock(CDBDoc& doc, CDBRecordList& table, uint32_t kind, CDBRecord& record,
                           const std::function<bool(CDBRecord&)>& change, bool touch)
{
    LockedWrite result;
    CRecordEditLock lock(doc, kind, &record);
    if (!TakeLock(lock, result))
        return result;
    if (!change(record)) {
        result.outcome = WriteOutcome::declined;
        return result;
    }
    if (touch)
        record.Touch();
    // The table asks about a busy file itself, once; on a failure it has
    // the record as the file holds it.
    Finish(doc, kMsgRecordChanged, kind, record, table.UpdateRecord(&record), result);
    return result;
}

LockedWrite MarkDeletedUnderLock(CDBDoc& doc, CDBRecordList& table, uint32_t kind, CDBRecord& record)
{
    LockedWrite result;
    CRecordEditLock lock(doc, kind, &record);
    if (TakeLock(lock, result))
        Finish(doc, kMsgRecordRemoved, kind, record, table.DeleteRecord(&record, true), result);
    return result;
}
