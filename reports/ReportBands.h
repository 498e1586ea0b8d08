// The two printable forms of a list of records: detail blocks, laid out by
// the records themselves as items, and a grid of one row per record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "reports/ReportItems.h"
#include "reports/ReportPageWnd.h"
#include "store/Broadcaster.h"

class CDBRecord;

// The item list a record appends its detail block to.
class CReportItemList : public CItemArray {
public:
    std::vector<std::unique_ptr<CReportItem>> items;
};

// What the records see while they lay their blocks out.
class CReportPageContext : public CPageContext {
public:
    explicit CReportPageContext(IDrawContext& dc) : m_dc(dc) {}
    // The fonts of the four styles, so that a label is measured in bold.
    CReportPageContext(IDrawContext& dc, const CFontSpec (&fonts)[4]);
    uint16_t GetLineHeight() const override;
    int32_t GetTextWidth(const std::string& text, uint16_t style = kStyleValue) const override;
    void AddTextItem(CItemArray& items, const std::string& text, uint16_t style, int32_t x, int32_t y,
                     uint16_t height) override;
    void AddTextBlockItem(CItemArray& items, const CLongText& text, bool wrap, uint16_t style, int32_t x,
                          int32_t y, uint16_t height) override;
    void AddOwnedTextBlockItem(CItemArray& items, std::unique_ptr<CLongText> text, bool wrap, uint16_t style,
                               int32_t x, int32_t y, uint16_t height) override;
    void AddRuleItem(CItemArray& items, uint16_t count, int32_t y, uint16_t height) override;
    void KeepWithNext(CItemArray& items) override;

private:
    IDrawContext& m_dc;
    CFontSpec m_fonts[4];
    bool m_hasFonts = false;
};

// Owns the list of records to print (not the records). When the document
// says it frees one of them, the band drops it and asks to be laid out
// again.
class CReportContainerBand : public CReportPageWnd, public CListener {
public:
    void Init(std::vector<CDBRecord*> records, const std::string& title);
    // Listens for records the document frees.
    void WatchDocument(CBroadcaster& documentBroadcaster) { ListenTo(documentBroadcaster); }
    const std::vector<CDBRecord*>& GetRecords() const { return m_records; }
    void ListenToMessage(uint32_t message, uintptr_t argument) override;

protected:
    // Runs one record's part of the output. A record that throws is named
    // to the user once and false is returned; DropFailedRecords then
    // leaves it out, so the report goes on with the others.
    bool RunForRecord(const CDBRecord* record, const std::function<void()>& step);
    // Whether any record was left out.
    bool DropFailedRecords();

    std::vector<CDBRecord*> m_records;
    bool m_hasSource = false;

private:
    std::set<const CDBRecord*> m_failed;
};

class CDetailReportBand : public CReportContainerBand {
public:
    void SetSeparatePages(bool on) { m_separatePages = on; }
    bool GetSeparatePages() const { return m_separatePages; }

    void Paginate(IDrawContext& dc, const CPrinterPage* device = nullptr) override;
    void DrawPageBody(IDrawContext& dc, int32_t page) override;
    void DrawPageHeader(IDrawContext& dc, int32_t page) override;
    void WriteText(CFile& file) override;

    const std::vector<std::unique_ptr<CReportItem>>& GetItems() const { return m_items.items; }

private:
    // Lines (the items laid out at one y) go to pages whole; a heading line
    // (a record's first, labels only, or one the record keeps with the next)
    // goes with the line after it.
    void Place(IDrawContext& dc);
    bool IsHeadingLine(size_t first, size_t end) const;

    CReportItemList m_items;
    std::vector<size_t> m_recordStarts;  // first item of each record
    std::vector<size_t> m_pageStart;  // first item of each page (from page 1)
    bool m_separatePages = true;
};

// A grid column: the list view's column entry as the band needs it.
struct CReportColumn {
    int16_t fieldId = 0;
    uint16_t width = 0;  // screen pixels
    std::string heading;
};

class CListReportBand : public CReportContainerBand {
public:
    void Init(std::vector<CDBRecord*> records, std::vector<CReportColumn> columns, const std::string& title);
    void SetGridLines(bool on) { m_gridLines = on; }

    void Paginate(IDrawContext& dc, const CPrinterPage* device = nullptr) override;
    void DrawPageBody(IDrawContext& dc, int32_t page) override;
    void WriteText(CFile& file) override;

    // After layout: the printed columns with their widths in twips, and
    // each column page's range of them (first, one past the last).
    const std::vector<CReportColumn>& GetColumns() const { return m_columns; }
    const std::vector<int32_t>& GetWidths() const { return m_widths; }
    const std::vector<std::pair<size_t, size_t>>& GetColumnPageRanges() const { return m_columnRanges; }
    int32_t GetRowsPerPage() const { return m_rowsPerPage; }
    int32_t GetRowHeight() const { return m_rowHeight; }

    // The text cut from its end until it and "..." fit the width.
    static std::string CutToFit(IDrawContext& dc, const std::string& text, int32_t width);

private:
    std::vector<CReportColumn> m_source;   // as handed over
    std::vector<CReportColumn> m_columns;  // those with a heading
    std::vector<int32_t> m_widths;
    std::vector<uint8_t> m_mayCut;  // the column is narrower than its widest text needs
    std::vector<std::pair<size_t, size_t>> m_columnRanges;
    int32_t m_rowsPerPage = 1;
    int32_t m_rowHeight = 0;
    bool m_gridLines = false;
};

// Greedy walk over the widths: a column that would pass the usable width
// starts the next column page. Every column is on exactly one page.
std::vector<std::pair<size_t, size_t>> PartitionColumns(const std::vector<int32_t>& widths, int32_t usableWidth);
