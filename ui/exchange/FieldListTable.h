// The field list of the Export dialog and the mapping list of the Import
// dialog: rows of FieldListEntry with a check column; a click there
// toggles a row, dragging a row by its name reorders the entries in
// place. The import list shows the previewed file text in a first column.
#pragma once

#include "exchange/FieldList.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <string>
#include <vector>

class QKeyEvent;

// F1 in the exchange dialogs: true when it opened the help at the context.
bool HelpKey(QKeyEvent* event, uint32_t context);

class CFieldListTable : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Layout { exportList, importList };

    CFieldListTable(Layout layout, QWidget* parent = nullptr);

    // The owner's array; rows show it and reordering changes it.
    void SetEntries(std::vector<FieldListEntry>* entries);
    // The import list's file texts, row by row (missing ones empty).
    void SetRowTexts(std::vector<std::string> texts);
    const std::vector<std::string>& RowTexts() const { return m_texts; }

    int RowHeight() const;
    int RowAt(int y) const;  // -1 for no row
    QRect RowRect(int row) const;
    // Column edges in viewport coordinates.
    int CheckLeft() const;
    int CheckRight() const;
    int NameLeft() const { return CheckRight(); }
    int CurrentRow() const { return m_current; }
    void SetCurrentRow(int row);
    bool IsDragging() const { return m_dragRow >= 0; }
    // One step of the drag's autoscroll (the timer's tick).
    void AutoScrollStep();

    // The text as it fits into width pixels: characters dropped until it
    // fits width - 8, one more dropped and "..." appended.
    static QString FitText(const QString& text, int width, const QFontMetrics& metrics);

signals:
    void EntriesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

public:
    QSize sizeHint() const override;

private:
    // A row without a field (a column that is skipped) has nothing to tick.
    static bool Tickable(const FieldListEntry& e) { return e.field >= 0; }
    int Count() const { return m_entries ? int(m_entries->size()) : 0; }
    void UpdateScrollBar();
    void DragTo(int y);
    void SwapRows(int a, int b);
    void Toggle(int row);
    void EnsureVisible(int row);
    void UpdateCursor(const QPoint& pos);

    Layout m_layout;
    std::vector<FieldListEntry>* m_entries = nullptr;
    std::vector<std::string> m_texts;
    int m_current = -1;
    int m_dragRow = -1;
    int m_lastY = 0;
    QTimer m_autoScroll;
};
