/*
 * Paints list cells directly instead of leaving them to the widget style. The delegate's paint
 * fills the background, then lets an icon and a check column each take their room from the left of
 * the text rectangle, and hands what remains to DrawCellText. That function measures the text,
 * cuts it if needed and draws it with the pen the caller has set. SetUpRecordRows installs the
 * delegate together with the view settings it goes with.
 */
#include "ui/framework/CutToFitDelegate.h"

#include "ui/framework/CutToFit.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>
#include <algorithm>
#include <optional>

namespace {

constexpr int kCheckColumn = 16;

}  // namespace

void DrawCellText(QPainter* painter, const QRect& cell, const QString& text, Qt::Alignment align,
                  const QFontMetrics& fm)
{
    // A cell 100 pixels wide leaves 92 for the text; one under 8 pixels draws nothing.
    const int room = cell.width() - kCutToFitMargin;
    if (room < 0)
        return;
    // Most texts fit: one measure, without the round trip through UTF-8.
    QString shown;
    if (fm.horizontalAdvance(text) <= room) {
        shown = text;
    } else {
        const std::optional<std::string> cut = CutToFit(text.toStdString(), cell.width(), [&fm](std::string_view s) {
            return fm.horizontalAdvance(QString::fromUtf8(s.data(), qsizetype(s.size())));
        });
        if (!cut)
            return;
        shown = QString::fromStdString(*cut);
    }
    painter->save();
    // Even the cut text can be too wide, as "..." in a very narrow cell, and must not run into the
    // neighbour.
    painter->setClipRect(cell);
    const QRect r(cell.left() + kCellTextInset, cell.top(), cell.width() - 2 * kCellTextInset, cell.height());
    painter->drawText(r, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter->restore();
}

void CCutToFitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const bool selected = o.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = o.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(o.rect, o.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    QColor ink = o.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // A colour of the model's own gives way on a selected row, where it might not stand out from
    // the highlight.
    if (const QVariant own = index.data(Qt::ForegroundRole); own.canConvert<QColor>() && !selected)
        ink = own.value<QColor>();
    QRect textRect = o.rect;
    if (const QVariant icon = index.data(Qt::DecorationRole); icon.canConvert<QIcon>()) {
        // The icon shrinks with a row lower than 16 pixels. At full size the text rectangle starts
        // 20 pixels in.
        const int side = std::min(16, o.rect.height());
        icon.value<QIcon>().paint(painter, QRect(o.rect.left() + 2, o.rect.top(), side, side));
        textRect.setLeft(textRect.left() + side + 4);
    }
    const QVariant check = index.data(Qt::CheckStateRole);
    // The column is kept free for unchecked rows too, so that their texts line up with the checked
    // ones.
    if (check.isValid()) {
        if (check.toInt() == Qt::Checked) {
            const QRect box(o.rect.left(), o.rect.center().y() - kCheckColumn / 2, kCheckColumn, kCheckColumn);
            QPainterPath mark;
            mark.moveTo(box.left() + 3, box.top() + 8);
            mark.lineTo(box.left() + 6, box.top() + 12);
            mark.lineTo(box.left() + 13, box.top() + 4);
            // Saved and restored so that the thick pen and the antialiasing end with the mark.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(ink, 2));
            painter->drawPath(mark);
            painter->restore();
        }
        textRect.setLeft(textRect.left() + kCheckColumn);
    }
    painter->setPen(ink);
    DrawCellText(painter, textRect, o.text, o.displayAlignment & Qt::AlignHorizontal_Mask, QFontMetrics(o.font));
}

void SetUpRecordRows(QTreeView& view)
{
    view.setRootIsDecorated(false);
    view.setItemsExpandable(false);
    // Lets the view take one row's height for all, which keeps long lists quick; rows of differing
    // height would be drawn wrongly.
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setSortingEnabled(false);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setTextElideMode(Qt::ElideNone);
    // A view does not own its delegate; the parent given here frees it with the view.
    view.setItemDelegate(new CCutToFitDelegate(&view));
}
