// The tables of the trend and distribution reports: rows of counts under
// labelled columns, an optional totals row, paged in both directions, and
// their text form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reports/ReportPageWnd.h"
#include "store/Broadcaster.h"

class CDefect;

// One row: the defects it counts (not owned; empty where the row counts
// events rather than defects), its label and one count per column.
struct CCountRow {
    std::vector<CDefect*> defects;
    std::string label;
    std::vector<uint32_t> counts;
};

// One column: its label, the sum of its counts over the rows (kept only
// when totals are asked for) and the key that rows count by.
struct CCountColumn {
    std::string label;
    uint32_t total = 0;
    uint32_t key = 0;
};

using CTrendCounter = CCountRow;
using CTrendColumn = CCountColumn;
using CDistributionCounter = CCountRow;
using CDistributionColumn = CCountColumn;

// The 1-based position of the first column with the key; 0 when none.
size_t FindCountColumn(uint32_t key, const std::vector<CCountColumn>& columns);
inline size_t FindTrendColumn(uint32_t key, const std::vector<CTrendColumn>& columns)
{
    return FindCountColumn(key, columns);
}
inline size_t FindDistributionColumn(uint32_t key, const std::vector<CDistributionColumn>& columns)
{
    return FindCountColumn(key, columns);
}

class CCountTableBand : public CReportPageWnd, public CListener {
public:
    // The title, centred over the table, and today's date below it; the
    // heading line and rows under a header of an inch.
    void Setup(std::vector<CCountRow> rows, std::vector<CCountColumn> columns, const std::string& firstHeading,
               const std::string& title, bool includeTotals);

    // A defect the document frees leaves the rows' lists; the counts stay
    // those of the run.
    void WatchDocument(CBroadcaster& documentBroadcaster) { ListenTo(documentBroadcaster); }
    void ListenToMessage(uint32_t message, uintptr_t argument) override;

    void Paginate(IDrawContext& dc, const CPrinterPage* device = nullptr) override;
    void DrawPageHeader(IDrawContext& dc, int32_t page) override;
    void DrawPageBody(IDrawContext& dc, int32_t page) override;
    void WriteText(CFile& file) override;

    // The tabular reports' font; until set, the grid font of the page.
    void SetTableFont(const std::string& face, uint16_t size)
    {
        m_tableFace = face;
        m_tableSize = size;
    }

    const std::vector<CCountRow>& GetRows() const { return m_rows; }
    const std::vector<CCountColumn>& GetColumns() const { return m_columns; }
    const std::string& GetFirstHeading() const { return m_firstHeading; }
    bool GetIncludeTotals() const { return m_includeTotals; }
    // After layout.
    int32_t GetFirstColumnWidth() const { return m_firstWidth; }
    int32_t GetLineHeight() const { return m_lineHeight; }
    int32_t GetRowsPerPage() const { return m_rowsPerPage; }
    const std::vector<int32_t>& GetWidths() const { return m_widths; }
    const std::vector<std::pair<size_t, size_t>>& GetColumnPageRanges() const { return m_columnRanges; }

protected:
    // What the two kinds lay out differently: the room after the widest
    // first-column text, and the style their column widths are measured in.
    CCountTableBand(int32_t firstColumnRoom, uint32_t widthStyle)
        : m_firstColumnRoom(firstColumnRoom), m_widthStyle(widthStyle)
    {
    }

private:
    CFontSpec Font(uint32_t style) const;
    bool LaidOut() const { return !m_columnRanges.empty(); }

    std::vector<CCountRow> m_rows;
    std::vector<CCountColumn> m_columns;
    std::string m_firstHeading;
    bool m_includeTotals = false;
    std::string m_tableFace;
    uint16_t m_tableSize = 0;
    const int32_t m_firstColumnRoom;
    const uint32_t m_widthStyle;

    int32_t m_firstWidth = 0;
    int32_t m_lineHeight = 0;
    int32_t m_rowsPerPage = 1;
    std::vector<int32_t> m_widths;
    std::vector<std::pair<size_t, size_t>> m_columnRanges;
};

// The project's font for reports of the type (2 or 4) on the band, which
// then watches the document for defects it frees; nothing without a
// project document.
class CDBDocBase;
void BindToDocument(CCountTableBand& band, CDBDocBase& doc, uint16_t reportType);

class CTrendReportBand : public CCountTableBand {
public:
    CTrendReportBand() : CCountTableBand(360, kFontBold) {}
};

class CDistributionReportBand : public CCountTableBand {
public:
    CDistributionReportBand() : CCountTableBand(720, kFontBold | kFontUnderline) {}
};
