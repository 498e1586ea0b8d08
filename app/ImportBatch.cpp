#include "app/ImportBatch.h"

#include "app/DBDoc.h"
#include "model/DocBase.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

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
