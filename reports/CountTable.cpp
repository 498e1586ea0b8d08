/*
 * Lays out a table of counts over as many pages as its rows and columns need, draws it page by
 * page and writes it as tabbed text. Setup supplies the data; Paginate then measures it with the
 * fonts used for drawing and stores the widths, column ranges and rows per page that DrawPageBody
 * relies on, so it has to run again after the data or font changes. WriteText works from the data
 * alone. The rows also hold pointers to defects, which ListenToMessage drops as the document frees
 * its records.
 */
#include "reports/CountTable.h"

#include <algorithm>

#include "app/DBDoc.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "reports/ReportBands.h"

namespace {

constexpr int32_t kCellRoom = 360;  // after a column label; before a count's right edge
constexpr int32_t kHeaderHeight = 1440;

int32_t LineHeightOf(const IDrawContext& dc)
{
    const CFontMetrics m = dc.GetFontMetrics();
    return m.ascent + m.descent + m.internalLeading;
}

std::string TodayText()
{
    std::string date;
    FormatDate(GetCurrentDateTime(), false, date);
    return date;
}

}  // namespace

// Gives the position counted from one, so that 0 can mean not found: with keys 7 and 9, key 9
// gives 2. Subtract one before indexing. Of duplicate keys the first wins.
size_t FindCountColumn(uint32_t key, const std::vector<CCountColumn>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].key == key)
            return i + 1;
    return 0;
}

void CCountTableBand::Setup(std::vector<CCountRow> rows, std::vector<CCountColumn> columns,
                            const std::string& firstHeading, const std::string& title, bool includeTotals)
{
    m_rows = std::move(rows);
    m_columns = std::move(columns);
    m_firstHeading = firstHeading;
    m_includeTotals = includeTotals;
    SetTitle(title);
}

// The rows hold bare pointers, which would dangle once the document frees the defects. The counts
// stay as they are, so the table still prints the same figures.
void CCountTableBand::ListenToMessage(uint32_t message, uintptr_t argument)
{
    if (message == kMsgFreeingAllRecords) {
        for (CCountRow& row : m_rows)
            row.defects.clear();
        return;
    }
    if (message != kMsgFreeingRecord)
        return;
    const auto* record = reinterpret_cast<const CDBRecord*>(argument);
    for (CCountRow& row : m_rows)
        std::erase_if(row.defects, [record](const CDefect* d) { return static_cast<const CDBRecord*>(d) == record; });
}

CFontSpec CCountTableBand::Font(uint32_t style) const
{
    if (!m_tableFace.empty())
        return CreatePointFont(m_tableFace, m_tableSize, style);
    return CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, style);
}

void BindToDocument(CCountTableBand& band, CDBDocBase& doc, uint16_t reportType)
{
    // Another kind of document leaves the band with its grid font and without messages about freed
    // records.
    if (auto* db = dynamic_cast<CDBDoc*>(&doc)) {
        std::string face;
        uint16_t size = 10;
        db->GetReportFont(reportType, face, size);
        if (!face.empty())
            band.SetTableFont(face, size);
        band.WatchDocument(db->GetBroadcaster());
    }
}

void CCountTableBand::Paginate(IDrawContext& dc, const CPrinterPage* device)
{
    CReportPageWnd::Paginate(dc, device);
    // Cleared before the test for an empty table, so that a table that lost its rows does not keep
    // the ranges of its former layout.
    m_columnRanges.clear();
    m_widths.clear();
    m_firstWidth = 0;
    if (m_rows.empty() || m_columns.empty())
        return;
    m_headerHeight = kHeaderHeight;
    const CFontSpec previous = dc.SelectFont(Font(0));
    // One line height for layout and drawing: the normal font's.
    m_lineHeight = std::max(1, LineHeightOf(dc));

    // The heading is drawn in this style. Row labels are drawn in the normal font but measured
    // here in bold, which is usually the wider.
    dc.SelectFont(Font(kFontBold | kFontUnderline));
    int32_t widest = dc.GetTextWidth(m_firstHeading);
    for (const CCountRow& row : m_rows)
        widest = std::max(widest, dc.GetTextWidth(row.label));
    m_firstWidth = widest + m_firstColumnRoom;

    dc.SelectFont(Font(m_widthStyle));
    // A label 900 wide gives a column of 1260. Counts end 360 before the column's right edge, so
    // they line up with the end of the label.
    for (const CCountColumn& column : m_columns)
        m_widths.push_back(dc.GetTextWidth(column.label) + kCellRoom);
    dc.SelectFont(previous);

    // The row labels are repeated on every page, so their column's width is taken off before the
    // count columns are shared out.
    const int32_t usableWidth = m_pageWidth - m_marginRight - m_firstWidth - m_marginLeft;
    m_columnRanges = PartitionColumns(m_widths, usableWidth);
    m_columnPages = int32_t(m_columnRanges.size());

    // The last line height taken off is for the column headings. If 5000 is left and a line is
    // 240, one more line goes to the page number and (5000 - 240) / 240 gives 19 rows.
    const int64_t usableHeight = int64_t(m_pageHeight) - m_footerHeight - m_marginBottom - m_marginTop -
                                 m_headerHeight - m_lineHeight;
    // The footer's page number sits on the usable height's last line: rows
    // fill the lines above it.
    m_rowsPerPage = std::max<int32_t>(1, int32_t(std::max<int64_t>(0, usableHeight - m_lineHeight) / m_lineHeight));
    // The totals row is one more row, after the last.
    const int64_t rows = int64_t(m_rows.size()) + (m_includeTotals ? 1 : 0);
    // Rounds up: 40 rows and a totals row at 19 to a page give (41 + 18) / 19 = 3 pages.
    m_rowPages = int32_t((rows + m_rowsPerPage - 1) / m_rowsPerPage);
    // Pages are stacked in one tall document, so the height is worked out in 64 bits and capped to
    // what the 32-bit size can hold.
    SetDocSize(m_pageWidth,
               int32_t(std::min<int64_t>(INT32_MAX, int64_t(m_rowPages) * m_columnPages * m_pageHeight)));
}

void CCountTableBand::DrawPageHeader(IDrawContext& dc, int32_t page)
{
    const CFontSpec previous = dc.SelectFont(Font(kFontBold));
    const CFontMetrics m = dc.GetFontMetrics();
    const int32_t h = m.ascent + m.descent + m.internalLeading;
    const int32_t room = m_pageWidth - m_firstWidth - m_marginLeft;
    // Pages count from one, so page 1 starts at the top margin and page 3 lies two page heights
    // further down.
    const int32_t top = int32_t((int64_t(page) - 1) * m_pageHeight + m_marginTop);
    const int32_t titleBaseline = top + m.ascent;
    dc.PutText(DocToViewX(m_marginLeft + (room - dc.GetTextWidth(m_title)) / 2), DocToViewY(titleBaseline), m_title);
    dc.SelectFont(Font(kFontItalic));
    const std::string date = TodayText();
    dc.PutText(DocToViewX(m_marginLeft + (room - dc.GetTextWidth(date)) / 2), DocToViewY(titleBaseline + h * 3 / 2),
               date);
    dc.SelectFont(previous);
}

void CCountTableBand::DrawPageBody(IDrawContext& dc, int32_t page)
{
    if (!LaidOut() || page < 1 || page > GetPageCount())
        return;
    // Pages go across the columns first and then down the rows. With two column ranges, page 3
    // shows the first range again with the second batch of rows.
    const size_t columnPage = size_t(page - 1) % m_columnRanges.size();
    const int64_t rowPage = (page - 1) / int64_t(m_columnRanges.size());
    // Plain names, not a structured binding: the lambda below captures them.
    const size_t first = m_columnRanges[columnPage].first, last = m_columnRanges[columnPage].second;
    const int32_t h = m_lineHeight;
    const int32_t x0 = DocToViewX(m_marginLeft);
    int32_t y = DocToViewY(int32_t((int64_t(page) - 1) * m_pageHeight + m_headerHeight + m_marginTop)) + h;

    const CFontSpec previous = dc.SelectFont(Font(kFontBold | kFontUnderline));
    dc.PutText(x0, y, m_firstHeading);
    int32_t x = x0 + m_firstWidth;
    for (size_t c = first; c < last; ++c) {
        dc.PutText(x, y, m_columns[c].label);
        x += m_widths[c];
    }

    dc.SelectFont(Font(0));
    // Moves down a line before drawing, so the first row lands under the headings. countOf gets
    // the column's index in the whole table, not its place on this page.
    auto cells = [&](const std::string& label, auto countOf) {
        y += h;
        dc.PutText(x0, y, label);
        int32_t cx = x0 + m_firstWidth;
        for (size_t c = first; c < last; ++c) {
            const std::string digits = std::to_string(countOf(c));
            dc.PutText(cx + m_widths[c] - kCellRoom - dc.GetTextWidth(digits), y, digits);
            cx += m_widths[c];
        }
    };
    const int64_t firstRow = rowPage * m_rowsPerPage;
    // The flag adds 0 or 1. With 40 rows, totals and 19 to a page, the third batch runs from 38 to
    // 41, and index 40, past the last row, is the totals line.
    const int64_t endRow = std::min<int64_t>(firstRow + m_rowsPerPage, int64_t(m_rows.size()) + m_includeTotals);
    for (int64_t r = firstRow; r < endRow; ++r) {
        if (r < int64_t(m_rows.size())) {
            const CCountRow& row = m_rows[size_t(r)];
            // A row may carry fewer counts than there are columns; the rest print as 0, here and
            // in WriteText.
            cells(row.label, [&](size_t c) { return c < row.counts.size() ? row.counts[c] : 0u; });
        } else {
            // Totals come with the columns as given to Setup; they are not summed from the rows.
            cells("Total", [&](size_t c) { return m_columns[c].total; });
        }
    }
    dc.SelectFont(previous);
}

void CCountTableBand::WriteText(CFile& file)
{
    std::string out = m_title + "\r\n" + TodayText() + "\r\n\r\n";
    // Each label is preceded by a tab, which leaves the first field empty above the row labels and
    // keeps the counts under their headings.
    for (const CCountColumn& column : m_columns)
        out += '\t' + column.label;
    out += "\r\n";
    for (const CCountRow& row : m_rows) {
        out += row.label;
        for (size_t c = 0; c < m_columns.size(); ++c)
            out += '\t' + std::to_string(c < row.counts.size() ? row.counts[c] : 0u);
        out += "\r\n";
    }
    if (m_includeTotals) {
        out += "Totals";
        for (const CCountColumn& column : m_columns)
            out += '\t' + std::to_string(column.total);
        out += "\r\n";
    }
    PutText(file, out);
}
