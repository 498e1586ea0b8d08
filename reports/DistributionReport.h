// The distribution report's settings, their stored form after the report
// header, their description, and the table they generate: the defects of
// a period by person, by the value of a field, or by status and a field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Dates.h"
#include "reports/CountTable.h"
#include "reports/CountReport.h"
#include "reports/ReportSettingsForm.h"

class CDBDocBase;
class CFile;
class CItemArray;
class CPageContext;

constexpr uint16_t kDistributionByPerson = 1;
constexpr uint16_t kDistributionByField = 2;
constexpr uint16_t kDistributionStatusByField = 3;

class CDistributionSettings : public CCountReportSettings {
public:
    static constexpr uint16_t kKindVersion = 0x101;
    static constexpr uint16_t kOldestKindVersion = 0x100;

    // Both ends open, defects found by person, totals on.
    uint16_t reportOn = 1;     // 1 by person, 2 found by a field, 3 status by a field
    uint16_t eventChoice = 1;  // 1 found, 2 assigned, 3 fixed, 4 verified, 5 closed, 6 re-opened
    uint16_t foundByField = 1; // 1 status, 2 type, 3 priority, 4 product, 5 resolution,
                               // 6 test configuration, 7 component, 8 disposition
    uint16_t statusByField = 1;  // 1 type, 2 priority, 3 product, 4 component

    bool operator==(const CDistributionSettings&) const = default;

    // The part after the report header, always in the newest layout.
    void Write(CFile& file) const;
    // By the header's schema; a short image or a kind version outside
    // 0x100..0x101 throws kStatusVersion.
    void Read(CFile& file, uint16_t headerSchema);

    std::string ReportOnText() const override;
    std::string PeriodText() const override;
    // The table for the user, as GenerateDistributionTable gives it.
    std::unique_ptr<CDistributionReportBand> Table(CDBDocBase& doc, uint32_t userId, const std::string& title) const;
};

// The table for the user (0: nobody logged in), limited to the defects the
// user's group may see. None when the period cannot be resolved, a field
// choice is out of range or a table it needs is missing; a report-on
// outside 1..3 gives an empty table.
std::unique_ptr<CDistributionReportBand> GenerateDistributionTable(const CDistributionSettings& settings,
                                                                   CDBDocBase& doc, uint32_t userId,
                                                                   const std::string& title);

inline std::unique_ptr<CDistributionReportBand> CDistributionSettings::Table(CDBDocBase& doc, uint32_t userId,
                                                                             const std::string& title) const
{
    return GenerateDistributionTable(*this, doc, userId, title);
}

// The stored distribution report definition (type 2).
class CDistributionReport : public TCountReport<CDistributionReport, CDistributionSettings, kReportDistribution> {
public:
    using TCountReport::TCountReport;
    CDistributionReport(const uint8_t* data, uint32_t size, CDBDocBase* owner) : TCountReport(owner)
    {
        ReadImage(data, size);
    }
};
