// The project's table of stored defect filters (kind 'dflt').
#pragma once

#include "filters/SharedRecord.h"
#include "store/TypedRecordList.h"

#include <memory>

class CFilter;
class CItemArray;

class CFilterTable : public TDBRecordList<CFilter, CSharedRecordTable> {
public:
    explicit CFilterTable(CDBDocBase* owner);
    ~CFilterTable() override;

    // None for no data or an image the filter refuses; a refused image is
    // reported to the user and stays in the file untouched (it may come
    // from a newer program).
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override;
    // Name, Description, Owner, Access.
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t field, FieldDescriptor& descriptor) override;

    // The filter editor on browse at the 1-based index; an owned list
    // becomes the editor's.
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
};
