#include "reports/ReportSettingsForm.h"

#include "foundation/Dates.h"
#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "model/ModelServices.h"
#include "platform/File.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kStringYes = 24700;
constexpr uint32_t kStringNo = 24701;

}  // namespace

void CSettingsWriter::U8(uint8_t v)
{
    WriteByte(m_file, v, false);
}

void CSettingsWriter::U16(uint16_t v)
{
    WriteShort(m_file, v, false);
}

void CSettingsWriter::U32(uint32_t v)
{
    WriteLong(m_file, v, false);
}

void CSettingsWriter::Ids(const std::vector<uint32_t>& ids)
{
    U32(4);
    U32(uint32_t(ids.size()));
    for (uint32_t id : ids)
        U32(id);
}

uint8_t CSettingsReader::U8()
{
    uint8_t v = 0;
    Need(ReadByte(m_file, v, true));
    return v;
}

uint16_t CSettingsReader::U16()
{
    uint16_t v = 0;
    Need(ReadShort(m_file, v, true));
    return v;
}

uint32_t CSettingsReader::U32()
{
    uint32_t v = 0;
    Need(ReadLong(m_file, v, true));
    return v;
}

std::vector<uint32_t> CSettingsReader::Ids()
{
    // The array checks its count against the bytes left before it allocates.
    CPersistentArray stored(&m_file);
    CPersistentArray ids(4);
    ids.Assign(stored);
    std::vector<uint32_t> out(ids.GetCount());
    for (uint32_t i = 1; i <= ids.GetCount(); ++i)
        ids.GetAt(i, &out[i - 1]);
    return out;
}

std::string PeriodEndText(uint32_t date, bool isFrom)
{
    if (date == kDateNotSet)
        return isFrom ? "first defect found" : "last defect found";
    return DateText(date);
}

std::string YesNoText(bool yes)
{
    return TableText(yes ? kStringYes : kStringNo);
}

void DrawSettingsLines(CPageContext& page, CItemArray& items, int32_t& y, const std::string& reportOn,
                       const std::string& period, const std::string& totals)
{
    const uint16_t h = page.GetLineHeight();
    const std::pair<const char*, const std::string*> lines[] = {
        {"Reporting on: ", &reportOn}, {"Reporting period: ", &period}, {"Include totals: ", &totals}};
    for (const auto& [label, text] : lines) {
        page.AddTextItem(items, label, CPageContext::kStyleLabel, 0, y, h);
        page.AddTextItem(items, *text, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
        y += h;
    }
}

void WriteSettingsLines(CFile& file, const std::string& reportOn, const std::string& period,
                        const std::string& totals)
{
    PutText(file, "Reporting on: " + reportOn + "\r\nReporting period: " + period + "\r\nInclude totals: " + totals +
                      "\r\n");
}
