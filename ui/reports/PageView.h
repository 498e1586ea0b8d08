// The page view of a print preview: a report's pages on grey, scrolled in
// twips. The scroll bars hold twips; the view repaints from their positions
// and follows a dragged thumb only when it is released.
#pragma once

#include <QAbstractScrollArea>

class CReportPageWnd;

class CPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CPageView(QWidget* parent = nullptr);

    void SetPageWnd(CReportPageWnd* page);
    CReportPageWnd* GetPageWnd() const { return m_page; }
    // Lays the report out on the screen's context (the printer's page
    // metrics) and sets the scroll ranges.
    void Paginate();
    // After the report's own scroll position changed.
    void SyncScrollBars();
    void PreviousPage();
    void NextPage();
    double DpiX() const;
    double DpiY() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int32_t ClientWidthTwips() const;
    int32_t ClientHeightTwips() const;
    void UpdateRanges();

    CReportPageWnd* m_page = nullptr;
    bool m_syncing = false;
};
