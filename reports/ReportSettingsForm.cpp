/*
 * Reads and writes the single fields of stored settings and puts the settings shared by the count
 * reports into words. A derived class supplies ReportOnText and PeriodText; DrawSettings and
 * WriteSettingsText combine them with TotalsText, one for a page and the other for a text file, so
 * a change of wording has to be made in both.
 */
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
    WriteStoredIds(m_file, ids);
}

uint8_t CSettingsReader::U8()
{
    uint8_t v = 0;
    // A failed read throws here, so the 0 set above is not mistaken for a stored value.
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
    return ReadStoredIds(m_file);
}

std::string PeriodEndText(uint32_t date, bool isFrom)
{
    if (date == kDateNotSet)
        return isFrom ? "first defect found" : "last defect found";
    return DateText(date);
}

std::string CCountReportSettings::TotalsText() const
{
    return TableText(includeTotals ? kStringYes : kStringNo);
}

void CCountReportSettings::DrawSettings(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    // The texts are built once, before drawing, through the virtual functions of the derived
    // settings.
    const std::pair<const char*, std::string> lines[] = {
        {"Reporting on: ", ReportOnText()}, {"Reporting period: ", PeriodText()}, {"Include totals: ", TotalsText()}};
    for (const auto& [label, text] : lines) {
        page.AddTextItem(items, label, CPageContext::kStyleLabel, 0, y, h);
        // kAfterPrevious places the value behind the item added last, so it must directly follow
        // its label.
        page.AddTextItem(items, text, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
        // y is the caller's and ends three line heights lower: from 100 with a height of 14 it
        // comes back as 142.
        y += h;
    }
}

void CCountReportSettings::WriteSettingsText(CFile& file) const
{
    PutText(file, "Reporting on: " + ReportOnText() + "\r\nReporting period: " + PeriodText() +
                      "\r\nInclude totals: " + TotalsText() + "\r\n");
}
