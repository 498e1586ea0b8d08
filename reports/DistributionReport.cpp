/*
 * Stores, restores and describes the settings of the distribution report. Write has one layout,
 * the newest, while Read also accepts two earlier ones: the header's schema tells whether a kind
 * version follows, and that version tells how to take the field choice. The texts are put together
 * from string table entries picked by the same choices.
 */
#include "reports/DistributionReport.h"

#include "foundation/Status.h"
#include "platform/StringTable.h"
#include "reports/ReportSettingsForm.h"

namespace {

constexpr uint32_t kStringDefects = 22300;
constexpr uint32_t kStringUser = 22301;
constexpr uint32_t kStringReportedBy = 22303;
constexpr uint32_t kStringStatusBy = 22304;
// Each base is the entry for choice 1, so event choice 3 reads 22002.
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
    // All fields return to their defaults before reading, so what an older layout lacks, such as
    // statusByField, does not linger from earlier settings.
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
    // Before schema 0x101 there is no version word and the totals flag follows the choices. The
    // two id lists after it are read and dropped.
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
