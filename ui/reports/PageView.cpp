/*
 * Shows a laid out report in a scrolling viewport and keeps the scroll bars and the report's own
 * scroll position in step. Layout runs when a page window is set, on request, or from painting
 * when the report says it needs it; the scroll ranges are set after that. A move of the bars is
 * written to the report, while a page step moves the report first and the bars follow. m_syncing
 * marks the second direction, so that it does not feed back into the first.
 */
#include "ui/reports/PageView.h"

#include "platform/qt/QtDrawContext.h"
#include "reports/ReportPageWnd.h"

#include <QPainter>
#include <QScrollBar>

CPageView::CPageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("1308"));
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setTracking(false);
    verticalScrollBar()->setTracking(false);
    // 720 twips are half an inch.
    horizontalScrollBar()->setSingleStep(720);
    verticalScrollBar()->setSingleStep(720);
}

double CPageView::DpiX() const
{
    return viewport()->logicalDpiX();
}

double CPageView::DpiY() const
{
    return viewport()->logicalDpiY();
}

int32_t CPageView::ClientWidthTwips() const
{
    // There are 1440 twips to the inch: 960 pixels at 96 dpi are 14400 twips.
    return int32_t(viewport()->width() * 1440 / DpiX());
}

int32_t CPageView::ClientHeightTwips() const
{
    return int32_t(viewport()->height() * 1440 / DpiY());
}

void CPageView::SetPageWnd(CReportPageWnd* page)
{
    m_page = page;
    Paginate();
}

void CPageView::Paginate()
{
    if (!m_page)
        return;
    // Layout needs a painter to measure with but shows nothing, so one pixel is enough; the
    // resolution comes from the viewport.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    CQtDrawContext dc(painter, DpiX(), DpiY());
    (void)m_page->PaginateOrTell(dc);  // the user was told; the pages laid out so far stay
    m_page->ScrollTo(m_page->GetScrollX(), m_page->GetScrollY());
    UpdateRanges();
    viewport()->update();
}

void CPageView::UpdateRanges()
{
    if (!m_page)
        return;
    // Changing a range can move a bar's value and so call scrollContentsBy, which would overwrite
    // the report's position before SyncScrollBars has read it.
    m_syncing = true;
    horizontalScrollBar()->setRange(0, m_page->ScrollLimitX(ClientWidthTwips()));
    verticalScrollBar()->setRange(0, m_page->ScrollLimitY(ClientHeightTwips()));
    horizontalScrollBar()->setPageStep(m_page->GetPageWidth());
    verticalScrollBar()->setPageStep(m_page->GetPageHeight());
    m_syncing = false;
    SyncScrollBars();
}

void CPageView::SyncScrollBars()
{
    if (!m_page)
        return;
    m_syncing = true;
    horizontalScrollBar()->setValue(m_page->GetScrollX());
    verticalScrollBar()->setValue(m_page->GetScrollY());
    m_syncing = false;
    viewport()->update();
}

void CPageView::PreviousPage()
{
    if (!m_page)
        return;
    m_page->PreviousPage();
    SyncScrollBars();
}

void CPageView::NextPage()
{
    if (!m_page)
        return;
    m_page->NextPage();
    SyncScrollBars();
}

void CPageView::scrollContentsBy(int, int)
{
    if (m_syncing || !m_page)
        return;
    m_page->SetScrollPosition(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->update();
}

void CPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size changes how far one can scroll, not the layout.
    UpdateRanges();
}

void CPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
    if (!m_page)
        return;
    // Paginate paints on its own image, so it may run while this painter is open on the viewport.
    if (m_page->NeedsLayout())
        Paginate();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    CQtDrawContext dc(painter, DpiX(), DpiY());
    m_page->DrawPages(dc, ClientWidthTwips(), ClientHeightTwips());
}
