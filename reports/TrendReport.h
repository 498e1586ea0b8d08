// The trend report's settings, their stored form after the report header,
// their description, and the count table they generate: per day, week or
// month of a period, the defects reaching each state, or the defects of
// one state by type, priority or resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Dates.h"
#include "reports/CountTable.h"
#include "reports/CountReport.h"
#include "reports/ReportSettingsForm.h"

class CDBDocBase;
class CFile;
class CItemArray;
class CPageContext;

constexpr uint16_t kTrendStatusInPeriod = 1;
constexpr uint16_t kTrendStateByField = 2;

class CTrendSettings : public CCountReportSettings {
public:
    static constexpr uint16_t kKindVersion = 0x100;

    // Both ends open; by day, the defect status, totals on.
    uint16_t unit = 1;         // 1 day, 2 week, 3 month
    uint16_t reportOn = 1;     // 1 status in period, 2 one state by a field
    uint16_t stateChoice = 1;  // 1 open, 2 fixed, 3 verify passed, 4 verify failed, 5 closed, 6 re-opened
    uint16_t fieldChoice = 1;  // 1 type, 2 priority, 3 resolution
    std::vector<uint32_t> valueList;  // kept as stored; nothing reads it

    bool operator==(const CTrendSettings&) const = default;

    // The part after the report header, always in the newest layout.
    void Write(CFile& file) const;
    // By the header's schema; a short image or another kind version throws
    // kStatusVersion.
    void Read(CFile& file, uint16_t headerSchema);

    std::string ReportOnText() const override;
    std::string PeriodText() const override;
    // The table for the user, as GenerateTrendTable gives it.
    std::unique_ptr<CTrendReportBand> Table(CDBDocBase& doc, uint32_t userId, const std::string& title) const;
};

// The count table for the user (0: nobody logged in), limited to the
// defects the user's group may see. None when a setting is out of range,
// the period cannot be resolved or a table it needs is missing.
std::unique_ptr<CTrendReportBand> GenerateTrendTable(const CTrendSettings& settings, CDBDocBase& doc,
                                                     uint32_t userId, const std::string& title);

inline std::unique_ptr<CTrendReportBand> CTrendSettings::Table(CDBDocBase& doc, uint32_t userId,
                                                               const std::string& title) const
{
    return GenerateTrendTable(*this, doc, userId, title);
}

// The stored trend report definition (type 4).
class CTrendReport : public TCountReport<CTrendReport, CTrendSettings, kReportTrend> {
public:
    using TCountReport::TCountReport;
    CTrendReport(const uint8_t* data, uint32_t size, CDBDocBase* owner) : TCountReport(owner) { ReadImage(data, size); }
};
