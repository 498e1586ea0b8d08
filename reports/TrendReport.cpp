/*
 * Stores and loads the trend report's settings and describes them in words. Write produces one
 * layout; Read accepts that one and an older one, chosen by the header's schema, and brings both
 * to the same fields. The text functions number unit, state and field from 1, as the table's
 * generator does.
 */
#include "reports/TrendReport.h"

#include "foundation/Status.h"
#include "foundation/Strings.h"
#include "model/ModelServices.h"
#include "platform/StringTable.h"
#include "reports/ReportSettingsForm.h"

namespace {

constexpr uint32_t kStringStatusInPeriod = 21700;
constexpr uint32_t kStringDefects = 21701;
constexpr uint32_t kStringUnitBase = 21800;
constexpr uint32_t kStringFieldBase = 21900;
constexpr uint32_t kStringStateBase = 22700;

}  // namespace

void CTrendSettings::Write(CFile& file) const
{
    CSettingsWriter out(file);
    // Fields carry no tags, so this order is the format and must match the first branch of Read.
    out.U16(kKindVersion);
    out.U32(periodFrom);
    out.U32(periodThrough);
    out.U16(unit);
    out.U16(fieldChoice);
    out.U16(stateChoice);
    out.U8(includeTotals);
    out.Ids(valueList);
    out.U16(reportOn);
}

void CTrendSettings::Read(CFile& file, uint16_t headerSchema)
{
    CSettingsReader in(file);
    *this = CTrendSettings{};
    if (headerSchema >= 0x101) {
        // A different kind version throws before any field is taken from the image.
        Need(in.U16() == kKindVersion);
        periodFrom = in.U32();
        periodThrough = in.U32();
        unit = in.U16();
        fieldChoice = in.U16();
        stateChoice = in.U16();
        includeTotals = in.U8();
        valueList = in.Ids();
        reportOn = in.U16();
        return;
    }
    // The oldest layout keeps report-on and the field in one choice.
    periodFrom = in.U32();
    periodThrough = in.U32();
    unit = in.U16();
    const uint16_t combined = in.U16();
    stateChoice = in.U16();
    includeTotals = in.U8();
    (void)in.Ids();
    // Two lists are stored here. The first is read only to step over it, since the second begins
    // where it ends.
    valueList = in.Ids();
    // The combined choice is 1 for status-in-period and one more than the field otherwise: 3
    // becomes state-by-field with field 2, priority.
    reportOn = combined == 1 ? kTrendStatusInPeriod : kTrendStateByField;
    fieldChoice = uint16_t(combined - 1);
}

std::string CTrendSettings::ReportOnText() const
{
    if (reportOn == kTrendStatusInPeriod)
        return TableText(kStringStatusInPeriod);
    // The choices count from 1 and the string ids from their base: state 3 reads string 22702,
    // field 2 reads 21901.
    return TableText(kStringDefects) + TableText(kStringStateBase + stateChoice - 1) + " by " +
           TableText(kStringFieldBase + fieldChoice - 1);
}

std::string CTrendSettings::PeriodText() const
{
    return "by " + TableText(kStringUnitBase + unit - 1) + " from " + PeriodEndText(periodFrom, true) + " to " +
           PeriodEndText(periodThrough, false);
}
