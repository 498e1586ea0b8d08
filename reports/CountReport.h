// What the trend and distribution definitions share: the report header
// followed by their settings in the stored form, the settings lines after
// the header's in the listing, and a run that counts for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/DocBase.h"
#include "platform/File.h"
#include "reports/CountTable.h"
#include "reports/Report.h"
#include "reports/ReportSelection.h"

// TSettings gives Write, Read (by the header's schema) and its settings
// lines; Table(doc, user, title) makes the band. Derived is the type itself,
// which Clone builds.
template <class Derived, class TSettings, uint16_t Type>
class TCountReport : public CReport {
public:
    explicit TCountReport(CDBDocBase* owner) : CReport(owner, Type) {}

    void Write(CFile& file) const override
    {
        CReport::Write(file);
        m_settings.Write(file);
    }
    void Read(CFile& file) override
    {
        CReport::Read(file);
        m_settings.Read(file, GetSchema());
    }
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override
    {
        CReport::DrawDetail(page, items, y);
        m_settings.DrawSettings(page, items, y);
    }
    void WriteDetailText(CFile& file) const override
    {
        CReport::WriteDetailText(file);
        m_settings.WriteSettingsText(file);
    }
    CReport* Clone() const override
    {
        return this->template CloneFromImage<Derived>();
    }
    // The counts are of defects: their list's View permission.
    uint32_t RequiredPermission() const override { return ReportOnPermission(kReportOnDefects); }
    // None when the settings give no table.
    std::unique_ptr<CReportPageWnd> Generate(uint32_t userId) const override
    {
        CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
        if (!doc)
            return nullptr;
        auto band = m_settings.Table(*doc, userId, m_title);
        if (band)
            BindToDocument(*band, *doc, Type);
        return band;
    }

    const TSettings& Settings() const { return m_settings; }
    TSettings& Settings() { return m_settings; }

protected:
    // Reads the image; throws status 1 for a schema or version it refuses.
    void ReadImage(const uint8_t* data, uint32_t size)
    {
        CMemReader file(data, data ? size : 0);
        Read(file);
    }

private:
    TSettings m_settings;
};
