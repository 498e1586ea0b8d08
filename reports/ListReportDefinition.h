// A report that prints chosen fields of a record kind as a grid, defects
// filtered and sorted by the first two fields.
#pragma once

#include <memory>

#include "foundation/PersistentArray.h"
#include "reports/Report.h"

class CListReport : public CReport {
public:
    static constexpr uint16_t kVersion = 0x0100;

    explicit CListReport(CDBDocBase* owner);
    // Reads the image; throws status 1 for a schema or version it refuses.
    CListReport(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CListReport() override;

    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;
    CReport* Clone() const override;
    std::unique_ptr<CReportPageWnd> Generate(uint32_t userId) const override;
    uint32_t RequiredPermission() const override;

    uint16_t GetReportOn() const { return m_reportOn; }
    void SetReportOn(uint16_t kind) { m_reportOn = kind; }
    bool GetGridLines() const { return m_gridLines != 0; }
    void SetGridLines(bool on) { m_gridLines = on ? 1 : 0; }
    uint32_t GetFilterId() const { return m_filterId; }
    void SetFilterId(uint32_t id) { m_filterId = id; }
    std::vector<uint32_t> GetFieldIds() const;
    void SetFieldIds(const std::vector<uint32_t>& ids);

    // The records in printed order: defects sorted by the first and second
    // field (ties in table order), other kinds in table order.
    std::vector<CDBRecord*> CollectRecords(uint32_t userId) const;

private:
    std::string FieldNames() const;

    uint16_t m_reportOn = kReportOnDefects;
    uint8_t m_gridLines = 0;
    uint32_t m_filterId = 0;
    std::unique_ptr<CPersistentArray> m_fields;
};
