#include "app/ImportBatch.h"

#include "app/DBDoc.h"
#include "model/DocBase.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

DBStatus DefectStoredAt(CDBEngine& engine, uint32_t id, uint32_t at, bool& stored)
{
    stored = false;
    std::vector<uint8_t> image;
    uint32_t readAt = 0;
    const DBStatus s = engine.ReadRecord(kKindDefect, id, image, &readAt);
    if (s == dbNoRecord)
        return dbOK;
    stored = s == dbOK && readAt == at;
    return s;
}

CImportBatch::CImportBatch(CDBDoc& doc)
{
    if (CDBEngine* engine = doc.GetEngine())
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
    return m_bulk ? m_bulk->CommitIfDue() : DBStatus(dbOK);
}

DBStatus CImportBatch::Commit()
{
    return m_bulk ? m_bulk->Commit() : DBStatus(dbOK);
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
