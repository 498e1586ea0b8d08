/*
 * Stores and runs a report that prints chosen fields of one record kind as a grid. The settings
 * follow the common report part in the image, and Write and Read must take them in the same order.
 * The stored field ids are positions in the kind's column table, counted from 1, which ColumnOf
 * resolves for sorting and headings alike. Generate has CollectRecords filter and sort, turns the
 * ids into columns and hands both to a grid band. The two summary methods show the same settings,
 * one as page items and one as text.
 */
#include "reports/ListReportDefinition.h"

#include <algorithm>
#include <new>

#include "foundation/LongText.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "reports/ReportBands.h"
#include "reports/ReportColumns.h"
#include "reports/ReportSelection.h"

namespace {

const char kNL[] = "\r\n";
constexpr uint32_t kIdSize = 4;

// The column table entry of a stored field id; none outside the table.
const ReportColumnEntry* ColumnOf(uint16_t reportOn, uint32_t id)
{
    const std::vector<ReportColumnEntry>& columns = ReportColumnsOf(reportOn);
    // Id 1 is columns[0]. Id 0 must be refused before the subtraction, which would wrap around.
    return id >= 1 && id <= columns.size() ? &columns[id - 1] : nullptr;
}

}  // namespace

CListReport::CListReport(CDBDocBase* owner)
    : CReport(owner, kReportList), m_fields(std::make_unique<CPersistentArray>(kIdSize))
{
}

CListReport::CListReport(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CListReport(owner)
{
    // Null data becomes an empty reader whatever the size says, so the first read in Read fails
    // and the constructor throws.
    CMemReader file(data, data ? size : 0);
    Read(file);
}

CListReport::~CListReport() = default;

CReport* CListReport::Clone() const
{
    return CloneFromImage<CListReport>();
}

void CListReport::Write(CFile& file) const
{
    CReport::Write(file);
    WriteShort(file, kVersion, false);
    WriteShort(file, m_reportOn, false);
    WriteLong(file, m_filterId, false);
    WriteByte(file, m_gridLines, false);
    m_fields->Write(&file);
}

void CListReport::Read(CFile& file)
{
    CReport::Read(file);
    // An image of schema 0x0100 has no version word here. Schema 0x0101 has one but lacks the
    // deleted flag of the common part, and 0x0102 has both.
    if (m_schema > kReportSchemaOldest) {
        uint16_t version = 0;
        Need(ReadShort(file, version, true) && version == kVersion);
    }
    Need(ReadShort(file, m_reportOn, true));
    // Printing looks the kind's table up by this word.
    Need(m_reportOn <= kReportOnCustomers);
    Need(ReadLong(file, m_filterId, true));
    Need(ReadByte(file, m_gridLines, true));
    // Bounded by the bytes left: a larger count refuses the image.
    m_fields = std::make_unique<CPersistentArray>(&file);
}

std::vector<uint32_t> CListReport::GetFieldIds() const
{
    return IdsOf(*m_fields);
}

void CListReport::SetFieldIds(const std::vector<uint32_t>& ids)
{
    // The new list is built aside and swapped in last, so a failure on the way leaves the old
    // fields in place.
    auto fields = std::make_unique<CPersistentArray>(kIdSize);
    fields->Reserve(uint32_t(ids.size()));
    for (uint32_t id : ids)
        fields->InsertItemsAt(1, kLastPosition, &id, kIdSize);
    m_fields = std::move(fields);
}

uint32_t CListReport::RequiredPermission() const
{
    return ReportOnPermission(m_reportOn);
}

// ---- Output ----

std::vector<CDBRecord*> CListReport::CollectRecords(uint32_t userId) const
{
    // The filter and the sort fields apply to defects alone; other kinds come back in table order.
    if (m_reportOn != kReportOnDefects)
        return AllRecordsOf(m_owner, m_reportOn);
    std::vector<CDBRecord*> records = SelectReportDefects(m_owner, m_filterId, userId);
    const std::vector<uint32_t> ids = GetFieldIds();
    if (ids.empty())
        return records;
    // Sorted once, never insertion by insertion. The table's comparison
    // breaks ties by record id unless it sorts by number alone, so its
    // keyed sort gives that order; by number alone a stable sort keeps
    // equal numbers in table order, where sorted insertions left them.
    CDefectTable order(m_owner);
    // This table only sorts pointers to records that live elsewhere, so it must not own them.
    order.SetOwnsRecords(false);
    const ReportColumnEntry* first = ColumnOf(m_reportOn, ids[0]);
    const ReportColumnEntry* second = ids.size() > 1 ? ColumnOf(m_reportOn, ids[1]) : nullptr;
    // An id outside the column table is used as the sort field as it stands, cut to 16 bits.
    const uint16_t primary = first ? first->field : uint16_t(ids[0]);
    order.SetPrimarySortField(primary);
    order.SetSecondarySortField(second ? second->field : kNoSortField);
    if (second || primary != kDefectNumber) {
        order.Reserve(uint32_t(records.size()));
        for (CDBRecord* record : records) {
            void* item = record;
            order.InsertItemsAt(1, kLastPosition, &item, 0);
        }
        order.Sort();
        // Table positions count from 1 and the vector from 0, so position 1 goes back to
        // records[0].
        for (uint32_t i = 1; i <= order.GetCount(); ++i)
            records[i - 1] = order.RecordAt(i);
    } else {
        std::stable_sort(records.begin(), records.end(),
                         [&order](CDBRecord* a, CDBRecord* b) { return order.CompareItems(a, b) < 0; });
    }
    return records;
}

std::unique_ptr<CReportPageWnd> CListReport::Generate(uint32_t userId) const
{
    std::vector<CDBRecord*> records = CollectRecords(userId);
    std::vector<CReportColumn> columns;
    for (uint32_t id : GetFieldIds()) {
        const ReportColumnEntry* entry = ColumnOf(m_reportOn, id);
        if (!entry)
            continue;
        CReportColumn column;
        const bool persons = m_reportOn == kReportOnUsers || m_reportOn == kReportOnCustomers;
        // The grid band passes this number to GetFieldText. Users and customers are asked for the
        // entry's own field number, the other kinds for the stored id itself.
        column.fieldId = int16_t(persons ? entry->field : id);
        // The grid band measures headings and texts itself when it paginates and does not read
        // this width.
        column.width = 0;
        column.heading = entry->name;
        columns.push_back(std::move(column));
    }
    auto band = std::make_unique<CListReportBand>();
    band->Init(std::move(records), std::move(columns), m_title);
    band->SetGridLines(m_gridLines != 0);
    // The band keeps bare record pointers, so it has to hear when records are freed while it is
    // open.
    WatchOwner(*band, m_owner);
    return band;
}

// ---- Settings summary ----

std::string CListReport::FieldNames() const
{
    std::string text;
    for (uint32_t id : GetFieldIds()) {
        const ReportColumnEntry* entry = ColumnOf(m_reportOn, id);
        if (!entry)
            continue;
        if (!text.empty())
            text += ", ";
        text += entry->name;
    }
    return text;
}

void CListReport::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    CReport::DrawDetail(page, items, y);
    constexpr int32_t kAfter = CPageContext::kAfterPrevious;
    const uint16_t h = page.GetLineHeight();
    // Captures y by reference, so each call also moves the caller's position down one line.
    auto line = [&](const std::string& label, const std::string& value) {
        page.AddTextItem(items, label, CPageContext::kStyleLabel, 0, y, h);
        page.AddTextItem(items, value, CPageContext::kStyleValue, kAfter, y, h);
        y += h;
    };
    line("Reporting on: ", ReportOnText(m_reportOn));
    if (m_reportOn == kReportOnDefects)
        line("Defects are filtered using: ", ReportFilterName(m_owner, m_filterId));
    page.AddTextItem(items, ReportOnText(m_reportOn) + " fields included in the report: ", CPageContext::kStyleLabel, 0,
                     y, h);
    y += h;
    // One line of height is set aside, however long the list of names is. When the detail band
    // paginates, it measures the wrapped block and pushes the following lines down by the extra
    // height.
    page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(FieldNames().c_str()), true,
                               CPageContext::kStyleValue, 0, y, h);
    y += h;
    line("Print grid lines: ", YesNoText(m_gridLines));
}

void CListReport::WriteDetailText(CFile& file) const
{
    CReport::WriteDetailText(file);
    PutText(file, "Reporting on: " + ReportOnText(m_reportOn) + kNL);
    if (m_reportOn == kReportOnDefects)
        PutText(file, "Defects are filtered using: " + ReportFilterName(m_owner, m_filterId) + kNL);
    PutText(file, ReportOnText(m_reportOn) + " fields included in the report: " + kNL);
    PutText(file, FieldNames() + kNL);
    PutText(file, "Print grid lines: " + YesNoText(m_gridLines) + kNL);
}
