// A paged report: the size of a printer page in twips, the layout of its
// content into pages, drawing any page with its header and footer, printing
// a range of pages and its text form. The bands derive from it; the page
// view (ui/reports) shows it and scrolls it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/DrawContext.h"
#include "platform/PrintService.h"

class CDBDoc;
class CFile;

// Report fonts 1 (detail pages) and 3 (grids, headers and footers).
struct CReportFonts {
    std::string detailFace = "Arial";
    uint16_t detailSize = 10;
    std::string gridFace = "Arial";
    uint16_t gridSize = 10;
};
CReportFonts ReportFontsOf(const CDBDoc& doc);

class CReportPageWnd {
public:
    static constexpr int32_t kFallbackWidth = 10080;  // 7 x 10 inches
    static constexpr int32_t kFallbackHeight = 14400;
    // Between the body's lowest line and the top of the page number.
    static constexpr int32_t kFooterGap = 120;

    CReportPageWnd();
    virtual ~CReportPageWnd() = default;
    CReportPageWnd(const CReportPageWnd&) = delete;
    CReportPageWnd& operator=(const CReportPageWnd&) = delete;

    virtual void SetTitle(const std::string& title) { m_title = title; }
    // The visible pages of a view client (twips) at the scroll position.
    virtual void DrawPages(IDrawContext& dc, int32_t clientWidth, int32_t clientHeight);
    virtual void DrawPageBody(IDrawContext& dc, int32_t page) {}
    virtual void DrawPageHeader(IDrawContext& dc, int32_t page);
    virtual void DrawPageFooter(IDrawContext& dc, int32_t page);
    // Lays the content out on the device's page; null: the application's
    // printer (the fallback page when there is none). The base sets one page.
    virtual void Paginate(IDrawContext& dc, const CPrinterPage* device = nullptr);
    // Paginate, telling the user what the layout threw: false then.
    bool PaginateOrTell(IDrawContext& dc, const CPrinterPage* device = nullptr);
    virtual void WriteText(CFile& file) {}

    void ComputePageMetrics(const CPrinterPage* device);
    // Print dialog, layout on the chosen printer, the pages, status box.
    // False when cancelled or stopped. The range the dialog offers is that
    // of the last layout.
    bool Print();
    // Lays the pages out on the application's printer first, so that the
    // print dialog offers their real range, then prints. Without a printer
    // nothing is printed (the user has been told).
    bool PrintLaidOut();
    // The text form into a new file; a file that cannot be made or written
    // is reported with its name.
    bool SaveText(const std::string& path);

    void SetDocSize(int32_t width, int32_t height);
    void SetScrollPosition(int32_t x, int32_t y)
    {
        m_scrollX = x;
        m_scrollY = y;
    }
    // Clamped to the document; answers whether the position changed.
    bool ScrollTo(int32_t x, int32_t y);
    int32_t ScrollLimitX(int32_t clientWidth) const;
    int32_t ScrollLimitY(int32_t clientHeight) const;
    void NextPage();
    void PreviousPage();

    int32_t DocToViewX(int32_t x) const { return x - m_scrollX; }
    int32_t DocToViewY(int32_t y) const { return y - m_scrollY; }
    int32_t GetScrollX() const { return m_scrollX; }
    int32_t GetScrollY() const { return m_scrollY; }
    int32_t GetPageWidth() const { return m_pageWidth; }
    int32_t GetPageHeight() const { return m_pageHeight; }
    int32_t GetDocWidth() const { return m_docWidth; }
    int32_t GetDocHeight() const { return m_docHeight; }
    int32_t GetPageCount() const { return m_rowPages * m_columnPages; }
    int32_t GetRowPages() const { return m_rowPages; }
    int32_t GetColumnPages() const { return m_columnPages; }
    const std::string& GetTitle() const { return m_title; }
    int32_t GetLeftMargin() const { return m_marginLeft; }
    int32_t GetTopMargin() const { return m_marginTop; }
    int32_t GetRightMargin() const { return m_marginRight; }
    int32_t GetBottomMargin() const { return m_marginBottom; }
    int32_t GetHeaderHeight() const { return m_headerHeight; }
    int32_t GetFooterHeight() const { return m_footerHeight; }
    int32_t GetUsableWidth() const { return m_pageWidth - m_marginLeft - m_marginRight; }
    // y of page p's footer line: nothing of the body goes below it, and the
    // page number's top lies kFooterGap below it.
    int32_t FooterLine(int32_t page) const
    {
        return int32_t(int64_t(page) * m_pageHeight - m_footerHeight - m_marginBottom);
    }
    int32_t GetDeviceDpiX() const { return m_deviceDpiX; }
    int32_t GetDeviceDpiY() const { return m_deviceDpiY; }

    void SetFonts(const CReportFonts& fonts) { m_fonts = fonts; }
    const CReportFonts& GetFonts() const { return m_fonts; }
    // Called when the content changed under the layout (a record went away).
    void SetChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }
    bool NeedsLayout() const { return m_needsLayout; }

protected:
    void DrawHeaderIn(IDrawContext& dc, int32_t page, const CFontSpec& font);
    void ContentChanged();

    int32_t m_pageWidth = 0;
    int32_t m_pageHeight = 0;
    int32_t m_docWidth = 0;
    int32_t m_docHeight = 0;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
    int32_t m_marginLeft = 16, m_marginTop = 16, m_marginRight = 16, m_marginBottom = 16;
    int32_t m_rowPages = 1;
    int32_t m_columnPages = 1;
    std::string m_title;
    int32_t m_headerHeight = 360;
    int32_t m_footerHeight = 360;
    int32_t m_deviceDpiX = 96;
    int32_t m_deviceDpiY = 96;
    CReportFonts m_fonts;
    bool m_needsLayout = false;
    std::function<void()> m_changed;
};
