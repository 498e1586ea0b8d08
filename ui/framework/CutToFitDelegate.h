// Row drawing shared by the list views and list boxes: highlight or window
// colour from the palette, the text cut to fit its cell (never Qt's
// elision) and clipped to it.
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;
class QTreeView;

// A tree view as a list of records: no decoration, rows of one height,
// extended row selection with a focus rectangle across the row, Qt's own
// sorting and elision off, cells drawn by CCutToFitDelegate.
void SetUpRecordRows(QTreeView& view);

// Draws text cut to fit into cell, from 2 pixels inside its left edge.
void DrawCellText(QPainter* painter, const QRect& cell, const QString& text, Qt::Alignment align,
                  const QFontMetrics& fm);

class CCutToFitDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Rows whose model answers Qt::CheckStateRole get a 16-pixel check
    // column (the mark drawn when checked) before the text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
