// The defects of the open project: their sort order by any field, the
// columns the list windows and exports show (from DefectFieldTable.h), the deletion of a defect with
// its stored attachment data, and the selection of the defects a user may
// see.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/DefectFieldTable.h"
#include "store/TypedRecordList.h"

class CDefect;
class CItemArray;


class CAttachment;

class CDefectTable : public TDBRecordList<CDefect> {
public:
    // Ascending by number, then by type.
    explicit CDefectTable(CDBDocBase* owner);
    ~CDefectTable() override;

    int CompareItems(void* a, void* b) override;
    // keep: only marks the defect deleted and leaves its attachment data.
    // Otherwise the defect's record is deleted first and, once that
    // succeeded, the data of its attachments.
    DBStatus DeleteRecord(CDBRecord* record, bool keep) override;
    // Whether a defect of the table other than except names the stored data
    // of the attachment (a file of an earlier version could give one
    // attachment's data to two defects): such data is never removed.
    bool NamesAttachmentData(const CAttachment& attachment, const CDBRecord* except);
    // None for no data, when memory runs out, and for an image that cannot
    // be read whole (the defect told the user; a record the user chose to
    // delete is removed from the file once the load has read the others).
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override;
    // The defects the predicate accepts (value1 its argument, value2 the
    // user id) and that the user's group lets the user see, in list order.
    CItemArray* Select(RecordPredicate predicate, uintptr_t value1, uintptr_t value2) override;
    bool GetFieldName(uint16_t field, std::string& name) override;
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t position, FieldDescriptor& descriptor) override;
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;
    // Also finishes the deletions the user asked for during a load. The
    // order is CompareItems' (equal defects end where the list's Shell sort
    // leaves them), from keys made from the defects. The keys of the last
    // few fields sorted by are kept and mended (the rows added and the
    // defects told changed get theirs made again); anything else that moves
    // the rows lets them go.
    void Sort() override;
    // The kept keys follow single inserts and removes.
    uint32_t InsertItemsAt(uint32_t n, uint32_t index, const void* item, uint32_t size = 0) override;
    void RemoveItemsAt(uint32_t n, uint32_t index) override;
    // Tells every defect table's kept keys that the record's fields changed
    // in memory: their next sort makes its keys again.
    void FieldsChanged(CDBRecord* record) override;
    static void TellFieldsChanged(const CDBRecord* record);
    // Frees the kept keys; the next sort makes them from the defects.
    void ForgetSortKeys();
    // Bytes the kept keys hold, and the fields they are kept for.
    size_t KeptKeyBytes() const;
    std::vector<uint16_t> KeptKeyFields() const;

    // Smallest set date-found copy (first on ties); none when no defect has one.
    CDefect* FindEarliestFound();
    // Latest of the date-found copies and last activity dates (first on ties).
    CDefect* FindLatestFound();

private:
    // False, with the list untouched, when keys cannot give the order.
    bool SortByKeys();
    // Deletes the records the user gave up while loading.
    void DeletePendingRecords();

    std::vector<uint32_t> m_pendingDeletes;

public:
    struct CKeptKeys;

private:
    std::unique_ptr<CKeptKeys> m_kept;
};
