/*
 * Keeps, stores and prints the definition of a report on individual records. The kind in
 * m_reportOn steers everything: defects are chosen by a filter id, the other kinds by a list of
 * ids or the all-items flag. Write and Read store just the half that the kind uses, so the two
 * must change together. Generate collects the records for a user and hands them to a band, while
 * DrawDetail and WriteDetailText describe the same settings on a page and as text.
 */
#include "reports/DetailReport.h"

#include <new>

#include "foundation/LongText.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "reports/ReportBands.h"
#include "reports/ReportSelection.h"

namespace {

const char kNL[] = "\r\n";
constexpr uint32_t kIdSize = 4;

}  // namespace

// m_items is created here and only ever replaced by another array, so the methods that dereference
// it need no null test. The image constructor delegates here to have it before Read runs.
CDetailReport::CDetailReport(CDBDocBase* owner)
    : CReport(owner, kReportDetail), m_items(std::make_unique<CPersistentArray>(kIdSize))
{
}

CDetailReport::CDetailReport(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDetailReport(owner)
{
    // A null pointer is read as an empty image, whatever size says.
    CMemReader file(data, data ? size : 0);
    Read(file);
}

CDetailReport::~CDetailReport() = default;

CReport* CDetailReport::Clone() const
{
    return CloneFromImage<CDetailReport>();
}

void CDetailReport::Write(CFile& file) const
{
    CReport::Write(file);
    // Always the newest version, even for a report read from an older image.
    WriteShort(file, kVersion, false);
    WriteByte(file, m_separatePages, false);
    WriteShort(file, m_reportOn, false);
    if (m_reportOn == kReportOnDefects) {
        WriteLong(file, m_filterId, false);
    } else {
        m_items->Write(&file);
        WriteByte(file, m_allItems, false);
    }
}

void CDetailReport::Read(CFile& file)
{
    CReport::Read(file);
    // The oldest schema stores no version word, so its images are taken as 0x0100 and reading goes
    // straight on to the page break flag.
    uint16_t version = 0x0100;
    if (m_schema > kReportSchemaOldest)
        Need(ReadShort(file, version, true));
    Need(version == 0x0100 || version == kVersion);
    Need(ReadByte(file, m_separatePages, true));
    Need(ReadShort(file, m_reportOn, true));
    // Printing looks the kind's table up by this word.
    Need(m_reportOn <= kReportOnCustomers);
    if (m_reportOn == kReportOnDefects) {
        Need(ReadLong(file, m_filterId, true));
        // The list is not in a defect image; emptying it keeps ids of an earlier read from
        // surviving.
        m_items = std::make_unique<CPersistentArray>(kIdSize);
        if (version != kVersion)
            m_allItems = 0;
    } else {
        // Bounded by the bytes left: a larger count refuses the image.
        auto items = std::make_unique<CPersistentArray>(&file);
        // Replaced only after the new array has been read whole; if that throws, the old list is
        // still in place.
        m_items = std::move(items);
        m_filterId = 0;
        // Version 0x0100 has no flag after the list, and its images mean the listed ids only. From
        // 0x0101 the stored byte overrides this 0.
        m_allItems = 0;
        if (version == kVersion)
            Need(ReadByte(file, m_allItems, true));
    }
}

std::vector<uint32_t> CDetailReport::GetChosenIds() const
{
    return IdsOf(*m_items);
}

void CDetailReport::SetChosenItems(const std::vector<uint32_t>& ids)
{
    auto items = std::make_unique<CPersistentArray>(kIdSize);
    items->Reserve(uint32_t(ids.size()));
    // One id at a time at the last position keeps the order of the vector.
    for (uint32_t id : ids)
        items->InsertItemsAt(1, kLastPosition, &id, kIdSize);
    m_items = std::move(items);
}

uint32_t CDetailReport::RequiredPermission() const
{
    return ReportOnPermission(m_reportOn);
}

// ---- Output ----

std::vector<CDBRecord*> CDetailReport::CollectRecords(uint32_t userId) const
{
    // For defects the list and the all-items flag are ignored. For the other kinds the flag wins:
    // with it set and three ids chosen, every record of the kind is still covered.
    if (m_reportOn == kReportOnDefects)
        return SelectReportDefects(m_owner, m_filterId, userId);
    if (m_allItems)
        return AllRecordsOf(m_owner, m_reportOn);
    return ChosenRecordsOf(m_owner, m_reportOn, GetChosenIds());
}

std::unique_ptr<CReportPageWnd> CDetailReport::Generate(uint32_t userId) const
{
    auto band = std::make_unique<CDetailReportBand>();
    // The selection is made now, for this user; later changes to the settings do not reach a band
    // already generated.
    band->Init(CollectRecords(userId), m_title);
    band->SetSeparatePages(m_separatePages != 0);
    WatchOwner(*band, m_owner);
    return band;
}

// ---- Settings summary ----

std::string CDetailReport::ChosenNames() const
{
    return JoinRecordNames(m_owner, m_reportOn, GetChosenIds());
}

void CDetailReport::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    CReport::DrawDetail(page, items, y);
    constexpr int32_t kAfter = CPageContext::kAfterPrevious;
    const uint16_t h = page.GetLineHeight();
    // Label and value share one line because y moves only after both are placed. As y is the
    // caller's, whatever is drawn next continues below.
    auto line = [&](const std::string& label, const std::string& value) {
        page.AddTextItem(items, label, CPageContext::kStyleLabel, 0, y, h);
        page.AddTextItem(items, value, CPageContext::kStyleValue, kAfter, y, h);
        y += h;
    };
    line("Reporting on: ", ReportOnText(m_reportOn));
    if (m_reportOn == kReportOnDefects) {
        line("Defects are filtered using: ", ReportFilterName(m_owner, m_filterId));
    } else {
        page.AddTextItem(items, ReportOnText(m_reportOn) + " reported on include: ", CPageContext::kStyleLabel, 0, y, h);
        y += h;
        page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(ChosenNames().c_str()), true,
                                   CPageContext::kStyleValue, 0, y, h);
        y += h;
    }
    line("Page break after each item: ", YesNoText(m_separatePages));
}

void CDetailReport::WriteDetailText(CFile& file) const
{
    CReport::WriteDetailText(file);
    // Same labels and order as DrawDetail, so a setting added to one belongs in the other.
    PutText(file, "Reporting on: " + ReportOnText(m_reportOn) + kNL);
    if (m_reportOn == kReportOnDefects) {
        PutText(file, "Defects are filtered using: " + ReportFilterName(m_owner, m_filterId) + kNL);
    } else {
        PutText(file, ReportOnText(m_reportOn) + " reported on include: " + kNL);
        PutText(file, ChosenNames() + kNL);
    }
    PutText(file, "Page break after each item: " + YesNoText(m_separatePages) + kNL);
}
