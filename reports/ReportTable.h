// The project's table of report definitions (kind 'rprt'), and the hook
// through which each report type is built: detail and list here, the other
// types where they are made. A type without a builder gives no record, so
// its image stays in the file untouched.
#pragma once

#include <cstdint>
#include <memory>

#include "store/DBRecordList.h"

class CDBDocBase;
class CItemArray;
class CReport;

struct ReportKindBuilders {
    // A new, empty definition of the type.
    CReport* (*make)(CDBDocBase* owner) = nullptr;
    // From a stored image; may throw a status (refused image).
    CReport* (*fromImage)(const uint8_t* data, uint32_t size, CDBDocBase* owner) = nullptr;
};

// Installs the builders of a type (1-4); null members remove them.
void SetReportKindBuilders(uint16_t type, const ReportKindBuilders& builders);
// The builders of the type; empty ones when it has none.
ReportKindBuilders GetReportKindBuilders(uint16_t type);
// A new definition of the type, or none when the type has no builder.
CReport* NewReportOfType(uint16_t type, CDBDocBase* owner);

class CReportTable : public CDBRecordList {
public:
    explicit CReportTable(CDBDocBase* owner);
    ~CReportTable() override;

    int CompareItems(void* a, void* b) override;
    // By the type read from the image's first two bytes; none for a type
    // without a builder. A refused image is told to the user and left out.
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override;
    // New definitions come from the editor.
    CDBRecord* NewRecord() override { return nullptr; }
    bool GetFieldName(uint16_t field, std::string& name) override;
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t field, FieldDescriptor& descriptor) override;
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;

    // The report editor on browse at the 1-based index (mode 1 edit, 2
    // view); the list becomes the editor's.
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
};
