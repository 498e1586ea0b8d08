#include "ui/framework/ColumnFit.h"

#include "ui/framework/CutToFit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QTreeView>
#include <algorithm>

namespace {

// What the cut-to-fit rule needs beside a text for it to show whole.
constexpr int kCutRoom = 8;
constexpr int kDecoration = 20;  // a 16-pixel icon and its gap
constexpr int kCheck = 16;

}  // namespace

int ScaledWidth(const QWidget& widget, int width96)
{
    return width96 * std::max(96, widget.logicalDpiX()) / 96;
}

CColumnFitter::CColumnFitter(QTreeView& view) : QObject(&view), m_view(view), m_viewport(view.viewport())
{
    m_viewport->installEventFilter(this);
    connect(view.header(), &QHeaderView::sectionResized, this, &CColumnFitter::SectionResized);
    if (QAbstractItemModel* model = view.model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FitLater(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { FitLater(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { FitLater(); });
    }
}

void CColumnFitter::SetSpareColumn(int column)
{
    if (column == m_spare)
        return;
    QHeaderView* header = m_view.header();
    // What the old column was lent goes back first; BaseWidth stays true
    // while the sections change.
    const int extra = m_extra;
    m_extra = 0;
    if (m_spare >= 0 && m_spare < header->count() && extra > 0) {
        m_applying = true;
        header->resizeSection(m_spare, std::max(0, header->sectionSize(m_spare) - extra));
        m_applying = false;
    }
    m_spare = column;
    Apply();
}

int CColumnFitter::BaseWidth(int column) const
{
    const int size = m_view.header()->sectionSize(column);
    return column == m_spare ? std::max(0, size - m_extra) : size;
}

void CColumnFitter::SectionsReset()
{
    m_extra = 0;
    Apply();
}

void CColumnFitter::Apply()
{
    QHeaderView* header = m_view.header();
    if (m_applying || m_spare < 0 || m_spare >= header->count() || header->isSectionHidden(m_spare))
        return;
    m_applying = true;
    int others = 0;
    for (int i = 0; i < header->count(); ++i)
        if (i != m_spare && !header->isSectionHidden(i))
            others += header->sectionSize(i);
    const int base = std::max(0, header->sectionSize(m_spare) - m_extra);
    const int extra = std::max(0, m_view.viewport()->width() - others - base);
    m_extra = extra;
    if (header->sectionSize(m_spare) != base + extra)
        header->resizeSection(m_spare, base + extra);
    m_applying = false;
}

void CColumnFitter::SectionResized(int section, int, int newSize)
{
    if (m_applying)
        return;
    // Only a drag on a divider is the user's; the owner's own resizes say
    // so through SectionsReset.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    m_autoFit = false;
    m_fitPending = false;
    if (section == m_spare)
        m_extra = std::min(m_extra, newSize);
    Apply();
}

void CColumnFitter::SetAutoFit(bool on)
{
    m_autoFit = on;
    if (!on)
        m_fitPending = false;
}

void CColumnFitter::SetFitRules(std::function<bool(int)> fits, std::function<int(int)> cap, int headingRoom)
{
    m_fits = std::move(fits);
    m_cap = std::move(cap);
    m_headingRoom = headingRoom;
}

int CColumnFitter::FittedWidth(int column, int cap) const
{
    const QAbstractItemModel* model = m_view.model();
    if (!model)
        return 0;
    const QHeaderView* header = m_view.header();
    const QString heading = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int headingWidth =
        std::max(header->sectionSizeHint(column), header->fontMetrics().horizontalAdvance(heading) + kCutRoom) +
        m_headingRoom;
    const int rows = model->rowCount();
    if (rows == 0)
        return headingWidth;
    const QModelIndex top = m_view.indexAt(QPoint(1, 1));
    const int first = top.isValid() ? top.row() : 0;
    const int rowHeight = std::max(1, m_view.visualRect(model->index(first, column)).height());
    const int last = std::min(rows - 1, first + m_view.viewport()->height() / rowHeight + 1);
    const QFontMetrics fm(m_view.font());
    int widest = 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, column);
        int width = fm.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + kCutRoom;
        if (index.data(Qt::DecorationRole).canConvert<QIcon>())
            width += kDecoration;
        if (index.data(Qt::CheckStateRole).isValid())
            width += kCheck;
        widest = std::max(widest, width);
    }
    return std::max(headingWidth, std::min(widest, cap));
}

void CColumnFitter::Fit()
{
    m_fitPending = false;
    const QAbstractItemModel* model = m_view.model();
    if (!m_autoFit || !model)
        return;
    if (!m_view.isVisible()) {
        m_fitPending = true;
        return;
    }
    QHeaderView* header = m_view.header();
    m_applying = true;
    for (int c = 0; c < header->count() && c < model->columnCount(); ++c) {
        if (header->isSectionHidden(c) || (m_fits && !m_fits(c)))
            continue;
        const int cap = m_cap ? m_cap(c) : ScaledWidth(m_view, 200);
        const int wanted = FittedWidth(c, cap);
        const int base = BaseWidth(c);
        if (wanted > base)
            header->resizeSection(c, wanted + (c == m_spare ? m_extra : 0));
    }
    m_applying = false;
    Apply();
}

void CColumnFitter::FitLater()
{
    if (!m_autoFit || m_fitPending)
        return;
    m_fitPending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_fitPending)
            Fit();
    }, Qt::QueuedConnection);
}

bool CColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    // Compared, not asked of the view: the viewport's last events come while
    // the view is being taken down.
    if (watched == m_viewport) {
        if (event->type() == QEvent::Resize)
            Apply();
        else if (event->type() == QEvent::Show && m_fitPending)
            Fit();
    }
    return QObject::eventFilter(watched, event);
}
