#include "reports/DistributionReport.h"

#include "foundation/Status.h"
#include "model/DocBase.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "reports/ReportSettingsForm.h"

namespace {

constexpr uint32_t kStringDefects = 22300;
constexpr uint32_t kStringUser = 22301;
constexpr uint32_t kStringReportedBy = 22303;
constexpr uint32_t kStringStatusBy = 22304;
constexpr uint32_t kStringEventBase = 22000;
constexpr uint32_t kStringFoundByBase = 22100;
constexpr uint32_t kStringStatusByBase = 22200;

}  // namespace

void CDistributionSettings::Write(CFile& file) const
{
    CSettingsWriter out(file);
    out.U16(kKindVersion);
    out.U32(periodFrom);
    out.U32(periodThrough);
    out.U8(includeTotals);
    out.U16(reportOn);
    out.U16(eventChoice);
    out.U16(foundByField);
    out.U16(statusByField);
}

void CDistributionSettings::Read(CFile& file, uint16_t headerSchema)
{
    CSettingsReader in(file);
    *this = CDistributionSettings{};
    if (headerSchema >= 0x101) {
        const uint16_t version = in.U16();
        Need(version >= kOldestKindVersion && version <= kKindVersion);
        periodFrom = in.U32();
        periodThrough = in.U32();
        includeTotals = in.U8();
        reportOn = in.U16();
        eventChoice = in.U16();
        foundByField = in.U16();
        statusByField = in.U16();
        // The first kind version reported on the test configuration only.
        if (version == kOldestKindVersion && reportOn == kDistributionByField)
            foundByField = 6;
        return;
    }
    periodFrom = in.U32();
    periodThrough = in.U32();
    eventChoice = in.U16();
    foundByField = in.U16();
    includeTotals = in.U8();
    (void)in.Ids();
    (void)in.Ids();
    reportOn = kDistributionByPerson;
}

std::string CDistributionSettings::ReportOnText() const
{
    switch (reportOn) {
    case kDistributionByPerson:
        return TableText(kStringDefects) + TableText(kStringEventBase + eventChoice - 1) + TableText(kStringUser);
    case kDistributionByField: return TableText(kStringReportedBy) + TableText(kStringFoundByBase + foundByField - 1);
    case kDistributionStatusByField:
        return TableText(kStringStatusBy) + TableText(kStringStatusByBase + statusByField - 1);
    default: return "";
    }
}

std::string CDistributionSettings::PeriodText() const
{
    return "from " + PeriodEndText(periodFrom, true) + " to " + PeriodEndText(periodThrough, false);
}

// ---- the stored definition

CDistributionReport::CDistributionReport(CDBDocBase* owner) : CReport(owner, kReportDistribution) {}

CDistributionReport::CDistributionReport(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDistributionReport(owner)
{
    CMemReader file(data, data ? size : 0);
    Read(file);
}

CDistributionReport::~CDistributionReport() = default;

void CDistributionReport::Write(CFile& file) const
{
    CReport::Write(file);
    m_settings.Write(file);
}

void CDistributionReport::Read(CFile& file)
{
    CReport::Read(file);
    m_settings.Read(file, GetSchema());
}

void CDistributionReport::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    CReport::DrawDetail(page, items, y);
    m_settings.DrawSettings(page, items, y);
}

void CDistributionReport::WriteDetailText(CFile& file) const
{
    CReport::WriteDetailText(file);
    m_settings.WriteSettingsText(file);
}

CReport* CDistributionReport::Clone() const
{
    std::vector<uint8_t> image;
    if (!SaveToBuffer(image))
        return nullptr;
    try {
        return new CDistributionReport(image.data(), uint32_t(image.size()), m_owner);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<CReportPageWnd> CDistributionReport::Generate(uint32_t userId) const
{
    CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
    if (!doc)
        return nullptr;
    auto band = GenerateDistributionTable(m_settings, *doc, userId, m_title);
    if (band)
        SetTableFontOf(*band, *doc, kReportDistribution);
    return band;
}
