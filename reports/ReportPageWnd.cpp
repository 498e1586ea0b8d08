/*
 * Keeps a report as pages stacked downwards in one document measured in twips, 1440 to the inch,
 * and shows, prints or saves them. Paginate must run before pages are drawn, because it sets the
 * page size, the footer height and the page count. The view and the printer go through the same
 * header, body and footer methods, which turn document positions into view positions by
 * subtracting the scroll position. Printing therefore moves the scroll position from page to page
 * and puts it back at the end.
 */
#include "reports/ReportPageWnd.h"

#include "app/DBDoc.h"
#include "app/OptionsSheet.h"
#include "foundation/Dates.h"
#include "platform/File.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"

#include <algorithm>
#include <new>

CReportFonts ReportFontsOf(const CDBDoc& doc)
{
    CReportFonts fonts;
    doc.GetReportFont(1, fonts.detailFace, fonts.detailSize);
    doc.GetReportFont(3, fonts.gridFace, fonts.gridSize);
    // What the Options sheet shows for a face not stored.
    fonts.detailFace = ReportFontFace(fonts.detailFace);
    fonts.gridFace = ReportFontFace(fonts.gridFace);
    return fonts;
}

CReportPageWnd::CReportPageWnd()
{
    // Gives the page a size before the first Paginate.
    ComputePageMetrics(nullptr);
}

void CReportPageWnd::ComputePageMetrics(const CPrinterPage* device)
{
    CPrinterPage page;
    if (device) {
        page = *device;
    } else if (!PrintService().GetPrinterPage(page)) {
        page = {};
    }
    // All four values must be positive: the resolutions are divisors here, and the page height is
    // one in DrawPages.
    if (page.dpiX > 0 && page.dpiY > 0 && page.widthPx > 0 && page.heightPx > 0) {
        m_deviceDpiX = page.dpiX;
        m_deviceDpiY = page.dpiY;
        // 4800 pixels at 600 dpi are 8 inches, or 11520 twips. The product is formed in 64 bits so
        // that it cannot overflow before the division.
        m_pageWidth = int32_t(int64_t(page.widthPx) * 1440 / page.dpiX);
        m_pageHeight = int32_t(int64_t(page.heightPx) * 1440 / page.dpiY);
    } else {
        m_deviceDpiX = PrintService().ScreenDpiX();
        m_deviceDpiY = PrintService().ScreenDpiY();
        m_pageWidth = kFallbackWidth;
        m_pageHeight = kFallbackHeight;
    }
    // On the fallback page these margins leave a usable width of 10080 - 360 - 320 = 9400.
    m_marginLeft = 360;
    m_marginTop = 360;
    m_marginRight = 320;
    m_marginBottom = 320;
}

void CReportPageWnd::Paginate(IDrawContext& dc, const CPrinterPage* device)
{
    ComputePageMetrics(device);
    m_headerHeight = 360;
    // Room for the page number below the body, with the gap above it.
    const CFontSpec previous = dc.SelectFont(CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, 0));
    // A font height of 280 gives 400, while a small font keeps the minimum of 360. With 400, the
    // footer line of page 1 on the fallback page is at 14400 - 400 - 320 = 13680. The font has to
    // be selected for its metrics to count.
    m_footerHeight = std::max(360, kFooterGap + dc.GetFontMetrics().Height());
    dc.SelectFont(previous);
    m_rowPages = 1;
    m_columnPages = 1;
    m_needsLayout = false;
    SetDocSize(m_pageWidth, m_pageHeight);
}

bool CReportPageWnd::PaginateOrTell(IDrawContext& dc, const CPrinterPage* device)
{
    std::string failure;
    // Only lack of memory and a thrown status number are told to the user here; other exceptions
    // go on to the caller. The message waits until the handlers are left.
    try {
        Paginate(dc, device);
        return true;
    } catch (const std::bad_alloc&) {
        failure = "There was not enough memory to lay out the report \"" + m_title + "\".";
    } catch (uint32_t status) {
        failure = "The report \"" + m_title + "\" could not be laid out (error #" + std::to_string(status) + ").";
    }
    UI().MessageBox(failure, MsgIcon::exclamation, MsgButtons::ok);
    return false;
}

void CReportPageWnd::SetDocSize(int32_t width, int32_t height)
{
    m_docWidth = width;
    m_docHeight = height;
}

int32_t CReportPageWnd::ScrollLimitX(int32_t clientWidth) const
{
    return std::max(0, m_docWidth - clientWidth);
}

int32_t CReportPageWnd::ScrollLimitY(int32_t clientHeight) const
{
    return std::max(0, m_docHeight - clientHeight);
}

bool CReportPageWnd::ScrollTo(int32_t x, int32_t y)
{
    // The limit is the whole document, not ScrollLimitX and ScrollLimitY, which depend on the
    // client's size. A caller that wants the view to stay filled must apply those itself.
    x = std::clamp(x, 0, std::max(0, m_docWidth));
    y = std::clamp(y, 0, std::max(0, m_docHeight));
    if (x == m_scrollX && y == m_scrollY)
        return false;
    m_scrollX = x;
    m_scrollY = y;
    return true;
}

void CReportPageWnd::NextPage()
{
    // Moves by one page height from wherever the view is, without aligning to a page top, and
    // stops at the top of the last page. With three pages of 14400, 20000 goes to 28800 rather
    // than 34400.
    ScrollTo(m_scrollX, std::max(0, std::min(m_scrollY + m_pageHeight, m_docHeight - m_pageHeight)));
}

void CReportPageWnd::PreviousPage()
{
    ScrollTo(m_scrollX, std::max(0, m_scrollY - m_pageHeight));
}

void CReportPageWnd::DrawPages(IDrawContext& dc, int32_t clientWidth, int32_t clientHeight)
{
    // The page sizes are divisors below.
    if (m_pageWidth <= 0 || m_pageHeight <= 0)
        return;
    const int32_t sx = m_scrollX, sy = m_scrollY;
    const int32_t count = GetPageCount();
    const int64_t pagesBottom = int64_t(count) * m_pageHeight;
    // Starts at the top of the page that holds the scroll position: 20000 on pages of 14400 starts
    // at 14400. The sheets are drawn first because the text goes on top of them.
    for (int64_t y = int64_t(sy / m_pageHeight) * m_pageHeight; y < sy + clientHeight && y < pagesBottom;
         y += m_pageHeight) {
        for (int32_t x = (sx / m_pageWidth) * m_pageWidth; x < sx + clientWidth && x < m_docWidth; x += m_pageWidth) {
            const int32_t vx = DocToViewX(x), vy = DocToViewY(int32_t(y));
            dc.DrawRect(vx, vy, m_pageWidth, m_pageHeight, RGB24(255, 255, 255));
            // A second line inside the bottom and right edges: the page's shadow.
            dc.DrawLine(vx + 1, vy + m_pageHeight - 1, vx + m_pageWidth - 1, vy + m_pageHeight - 1, 0, 0);
            dc.DrawLine(vx + m_pageWidth - 1, vy + 1, vx + m_pageWidth - 1, vy + m_pageHeight - 1, 0, 0);
        }
    }
    const int32_t first = sy / m_pageHeight + 1;
    // Scrolled to 20000 with a client height of 9000, the view reaches 29000, so pages 2 to 3 are
    // drawn. The count keeps space below the last page from being taken for a page.
    const int32_t last = std::min<int32_t>(int32_t((int64_t(sy) + clientHeight) / m_pageHeight + 1), count);
    for (int32_t p = first; p <= last; ++p) {
        DrawPageHeader(dc, p);
        DrawPageBody(dc, p);
        DrawPageFooter(dc, p);
    }
}

void CReportPageWnd::DrawHeaderIn(IDrawContext& dc, int32_t page, const CFontSpec& font)
{
    const CFontSpec previous = dc.SelectFont(font);
    const int32_t baseline = DocToViewY(int32_t((int64_t(page) - 1) * m_pageHeight + m_marginTop));
    dc.DrawText(DocToViewX(m_marginLeft), baseline, m_title);
    std::string date;
    FormatDate(GetCurrentDateTime(), false, date);
    // The date is right-aligned, ending at 9400 on the fallback page. Its width is measured with
    // the header font still selected.
    const int32_t right = m_pageWidth - 360 - m_marginRight;
    dc.DrawText(DocToViewX(right - dc.GetTextWidth(date)), baseline, date);
    dc.SelectFont(previous);
}

void CReportPageWnd::DrawPageHeader(IDrawContext& dc, int32_t page)
{
    DrawHeaderIn(dc, page, CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, kFontItalic));
}

void CReportPageWnd::DrawPageFooter(IDrawContext& dc, int32_t page)
{
    const CFontSpec previous = dc.SelectFont(CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, 0));
    const std::string digits = std::to_string(page);
    const int32_t x = (m_pageWidth - dc.GetTextWidth(digits)) / 2;
    // DrawText takes a baseline, so the ascent is added to the top of the number, which lies
    // kFooterGap below the footer line.
    const int32_t baseline = FooterLine(page) + kFooterGap + dc.GetFontMetrics().ascent;
    dc.DrawText(DocToViewX(x), DocToViewY(baseline), digits);
    dc.SelectFont(previous);
}

void CReportPageWnd::ContentChanged()
{
    // Set before the handler runs, so that a handler asking NeedsLayout gets true. Nothing is laid
    // out here; the next base Paginate clears the flag.
    m_needsLayout = true;
    if (m_changed)
        m_changed();
}

namespace {
std::string Format2(const char* pattern, int a, int b)
{
    char text[128];
    snprintf(text, sizeof text, pattern, a, b);
    return text;
}
}  // namespace

bool CReportPageWnd::Print()
{
    // The range offered has at least one page, even when the count is 0.
    CPrintChoice choice = PrintService().RunPrintDialog(std::max(1, GetPageCount()));
    if (!choice.target)
        return false;
    IDrawContext& dc = *choice.target;
    // Laid out again on the printer, paper and orientation chosen.
    if (!PaginateOrTell(dc, &choice.page))
        return false;
    const int count = std::max(1, GetPageCount());
    int from = choice.from, to = choice.to;
    // No range from the dialog means all pages of the new layout, whose count may differ from the
    // one offered.
    if (from <= 0 && to <= 0) {
        from = 1;
        to = count;
    }
    // The end is limited first because the start is limited by it. Of 5 pages, 4 to 9 becomes 4 to
    // 5, and 7 to 9 becomes page 5 alone.
    to = std::clamp(to, 1, count);
    from = std::clamp(from, 1, to);

    IUserInterface& ui = UI();
    CStatusBoxScope box("Preparing to print...");
    const int32_t sx = m_scrollX, sy = m_scrollY;
    bool ok = dc.StartDocument("Orvantile - " + m_title);
    std::string failure = ok ? std::string() : "The print job could not be started.";
    try {
        for (int p = from; ok && p <= to; ++p) {
            box.Set(Format2("Printing %d of %d...", p - from + 1, to - from + 1));
            if (!dc.StartPage()) {
                failure = Format2("Page %d of %d could not be printed.", p, count);
                ok = false;
                break;
            }
            // Puts the top of page p at view position 0: page 3 of height 14400 needs 28800.
            SetScrollPosition(0, int32_t((int64_t(p) - 1) * m_pageHeight));
            DrawPageHeader(dc, p);
            DrawPageBody(dc, p);
            DrawPageFooter(dc, p);
            if (!dc.EndPage()) {
                failure = Format2("Page %d of %d could not be printed.", p, count);
                ok = false;
            }
        }
    } catch (...) {
        (void)dc.EndDocument();  // the exception is the failure told
        // The job is dropped and the view's position restored before the exception goes on.
        dc.DiscardDocument();
        SetScrollPosition(sx, sy);
        throw;
    }
    // The document is ended after a failed page too; testing ok keeps the first failure's message
    // from being replaced.
    if (!dc.EndDocument() && ok) {
        failure = "The print job could not be finished.";
        ok = false;
    }
    if (!ok)
        dc.DiscardDocument();
    // dc refers to this object and must not be used from here on.
    choice.target.reset();
    box.Close();
    SetScrollPosition(sx, sy);
    if (!ok)
        ui.MessageBox(failure, MsgIcon::exclamation, MsgButtons::ok);
    return ok;
}

bool CReportPageWnd::PrintLaidOut()
{
    CPrinterPage page;
    if (!PrintService().GetPrinterPage(page))
        return false;
    // This layout only supplies the page range. Print lays out again, since the dialog may choose
    // another printer or paper. Without a layout context the dialog offers the range of the last
    // layout.
    if (std::unique_ptr<IDrawContext> layout = PrintService().NewLayoutContext(page))
        if (!PaginateOrTell(*layout, &page))
            return false;
    return Print();
}

bool CReportPageWnd::SaveText(const std::string& path)
{
    IUserInterface& ui = UI();
    CStatusBoxScope box("Saving report ...");
    std::string failure;
    try {
        // The whole text is built in memory first, so an exception from WriteText comes before the
        // file is created.
        CMemFile text;
        WriteText(text);
        CDiskFile file(path, CDiskFile::create);
        file.WriteAt(0, text.Data(), text.Bytes().size());
        file.Close();
    } catch (const CFileException& e) {
        failure = "The report could not be saved as \"" + path + "\": " + e.what();
    } catch (const std::bad_alloc&) {
        failure = "The report could not be saved as \"" + path + "\": not enough memory.";
    } catch (uint32_t status) {
        failure = "The report could not be saved as \"" + path + "\" (error #" + std::to_string(status) + ").";
    }
    // The status box is closed before any message is shown.
    box.Close();
    if (!failure.empty()) {
        ui.MessageBox(failure, MsgIcon::exclamation, MsgButtons::ok);
        return false;
    }
    return true;
}
