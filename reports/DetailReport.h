// A report that prints each chosen record as its own detail block: the
// defects passing a filter, or all or chosen persons, groups or test
// configurations.
#pragma once

#include <memory>

#include "foundation/PersistentArray.h"
#include "reports/Report.h"

class CDetailReport : public CReport {
public:
    static constexpr uint16_t kVersion = 0x0101;

    explicit CDetailReport(CDBDocBase* owner);
    // Reads the image; throws status 1 for a schema or version it refuses.
    CDetailReport(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CDetailReport() override;

    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;
    CReport* Clone() const override;
    std::unique_ptr<CReportPageWnd> Generate(uint32_t userId) const override;
    uint32_t RequiredPermission() const override;

    uint16_t GetReportOn() const { return m_reportOn; }
    void SetReportOn(uint16_t kind) { m_reportOn = kind; }
    const CPersistentArray& GetChosenItems() const { return *m_items; }
    void SetChosenItems(const std::vector<uint32_t>& ids);
    std::vector<uint32_t> GetChosenIds() const;
    bool GetSeparatePages() const { return m_separatePages != 0; }
    void SetSeparatePages(bool on) { m_separatePages = on ? 1 : 0; }
    uint32_t GetFilterId() const { return m_filterId; }
    void SetFilterId(uint32_t id) { m_filterId = id; }
    bool GetAllItems() const { return m_allItems != 0; }
    void SetAllItems(bool on) { m_allItems = on ? 1 : 0; }

    // The records the report covers for the user, in printed order.
    std::vector<CDBRecord*> CollectRecords(uint32_t userId) const;

private:
    // The chosen items' names for the settings summary.
    std::string ChosenNames() const;

    uint16_t m_reportOn = kReportOnDefects;
    std::unique_ptr<CPersistentArray> m_items;
    uint8_t m_separatePages = 1;
    uint32_t m_filterId = 0;
    uint8_t m_allItems = 1;
};
