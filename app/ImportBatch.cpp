#include "app/ImportBatch.h"

#include "app/DBDoc.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "store/DBStatus.h"

CImportBatch::CImportBatch(CDBDoc& doc) : m_doc(doc), m_engine(doc.GetEngine())
{
    if (CDBEngine* engine = m_engine)
        m_bulk = std::make_unique<CBulkAdd>(
            *engine,
            [&doc](CDBRecordList& table, CDBRecord* record, CBulkAdd::Change change) {
                doc.ForgetUnstoredChange(table, record, change);
            },
            kKindDefect);  // defects name persons, list values and attachment data
}

CImportBatch::~CImportBatch() = default;

DBStatus CImportBatch::CommitIfDue()
{
    const DBStatus status = m_bulk ? m_bulk->CommitIfDue() : DBStatus(dbOK);
    ForgetLooksIfLockWent();
    return status;
}

DBStatus CImportBatch::Commit()
{
    const DBStatus status = m_bulk ? m_bulk->Commit() : DBStatus(dbOK);
    ForgetLooksIfLockWent();
    return status;
}

void CImportBatch::ForgetLooksIfLockWent()
{
    // Others may store records from here on; the next group's lock may be
    // taken by an add before any look, so the looks go now.
    if (m_bulk && !m_engine->IsFileLockHeld()) {
        m_lookedAt.clear();
        m_allowed.clear();
    }
}

void CImportBatch::AfterCommit(std::function<void()> action)
{
    if (m_bulk)
        m_bulk->AfterCommit(std::move(action));
    else
        action();
}

uint32_t CImportBatch::Dropped(uint32_t kind) const
{
    return m_bulk ? m_bulk->Dropped(kind) : 0;
}

DBStatus CImportBatch::TakeInOthersRecords(uint32_t kind, std::vector<CDBRecord*>* taken,
                                           std::vector<uint32_t>* changed)
{
    // The group's lock keeps others out until its commit, so one look per
    // group and kind is enough.
    if (m_bulk && !m_engine->IsFileLockHeld())
        m_lookedAt.clear();
    if (m_lookedAt.count(kind))
        return dbOK;
    const DBStatus status = m_doc.TakeInOthersRecords(kind, taken, changed);
    if (status == dbOK && (!m_bulk || m_engine->IsFileLockHeld()))
        m_lookedAt.insert(kind);
    return status;
}

DBStatus CImportBatch::MayStillUse(uint32_t permission, bool& allowed)
{
    allowed = false;
    CUser* user = m_doc.GetCurrentUser();
    if (!m_bulk || !user || !m_doc.IsSharedFile() || !m_engine->IsLockingEnabled() || m_engine->IsExclusive()) {
        allowed = m_doc.IsAllowed(permission);
        return dbOK;
    }
    if (!m_engine->IsFileLockHeld()) {
        m_lookedAt.clear();
        m_allowed.clear();
        if (const DBStatus s = m_engine->Lock(true))
            return s;
    }
    if (m_allowed.count(permission)) {
        allowed = true;
        return dbOK;
    }
    CDBRecordList* users = m_doc.GetTable(kKindUser);
    CDBRecordList* groups = m_doc.GetTable(kKindUserGroup);
    if (!users || !groups)
        return dbNoFile;
    // The images the file holds: a user or group gone, or marked deleted,
    // leaves the session nothing, as the refresh will find.
    const auto read = [this](CDBRecordList& table, uint32_t kind, uint32_t id,
                             std::unique_ptr<CDBRecord>& record) -> DBStatus {
        std::vector<uint8_t> image;
        if (const DBStatus s = m_engine->ReadRecord(kind, id, image))
            return s == dbNoRecord ? dbOK : s;
        try {
            record.reset(table.CreateRecordFromData(image.data(), uint32_t(image.size())));
        } catch (...) {
            record.reset();  // unreadable: allows nothing
        }
        return dbOK;
    };
    std::unique_ptr<CDBRecord> stored;
    if (const DBStatus s = read(*users, kKindUser, user->GetId(), stored))
        return s;
    const auto* person = dynamic_cast<const CUser*>(stored.get());
    if (!person || person->IsDeleted())
        return dbOK;
    if (const uint32_t groupId = person->GetUserGroupId()) {
        std::unique_ptr<CDBRecord> groupRecord;
        if (const DBStatus s = read(*groups, kKindUserGroup, groupId, groupRecord))
            return s;
        const auto* group = dynamic_cast<const CUserGroup*>(groupRecord.get());
        if (!group || group->IsDeleted() || group->IsDamaged() || group->IsCommandDisabled(permission))
            return dbOK;
    }
    allowed = true;
    m_allowed.insert(permission);
    return dbOK;
}

DBStatus CDBDoc::TakeInOthersRecords(uint32_t kind, std::vector<CDBRecord*>* taken, std::vector<uint32_t>* changed)
{
    CDBRecordList* table = GetTable(kind);
    if (!m_engine || !table || !m_engine->IsLockingEnabled() || m_engine->IsExclusive())
        return dbOK;
    // Taken here, the lock is the group's to its commit; outside a group a
    // lock would be let go before the caller adds, so none is taken.
    if (m_engine->InBulk() && !m_engine->IsFileLockHeld())
        if (const DBStatus s = m_engine->Lock(true))
            return s;
    try {
        CDBRecordList::StaleRecords stale;
        uint32_t counter = 0;
        if (const DBStatus s = table->FindStale(stale, counter))
            return s;
        // Changed and removed ones are the refresh's: the group's own adds
        // have no entry in the file yet. The caller may read the changed
        // ones' images itself.
        if (changed)
            *changed = stale.changed;
        for (const dbfmt::IndexEntry& entry : stale.unknown) {
            TakeInRecord(*table, kind, entry.id, entry.offset);
            if (CDBRecord* record = table->FindById(entry.id); record && taken)
                taken->push_back(record);
        }
    } catch (uint32_t status) {
        return status ? DBStatus(status) : dbUnknownError;
    }
    return dbOK;
}

void CDBDoc::ForgetUnstoredChange(CDBRecordList& table, CDBRecord* record, CBulkAdd::Change change)
{
    const uint32_t kind = table.GetKind();
    switch (change) {
    case CBulkAdd::Change::added:
        if (record)
            RemoveRecord(&table, kind, record);
        break;
    case CBulkAdd::Change::changed:
        // Read back already; the windows show it as the file has it.
        if (record)
            OnRecordChangedMessage(kind, record->GetId());
        break;
    case CBulkAdd::Change::deleted:
        if (record)
            AddLoadedRecord(kind, record);
        break;
    }
}
