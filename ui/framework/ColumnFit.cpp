#include "ui/framework/ColumnFit.h"

#include "ui/framework/CutToFit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QTreeView>
#include <algorithm>
#include <limits>

namespace {

// What the cut-to-fit rule needs beside a text for it to show whole.
constexpr int kCutRoom = 8;
constexpr int kDecoration = 20;  // a 16-pixel icon and its gap
constexpr int kCheck = 16;

}  // namespace

int ScaledWidth(const QWidget& widget, int width96)
{
    // The resolution, or a font made larger some other way: 14 pixels is
    // the height of the usual 9-point font at 96 dots per inch.
    const double scale = std::max({1.0, widget.logicalDpiX() / 96.0, widget.fontMetrics().height() / 14.0});
    return int(width96 * scale);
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
    m_spare = column;
    Apply();
}

int CColumnFitter::Lent(int column) const
{
    return column >= 0 && size_t(column) < m_lent.size() ? m_lent[size_t(column)] : 0;
}

int CColumnFitter::BaseWidth(int column) const
{
    return std::max(0, m_view.header()->sectionSize(column) - Lent(column));
}

void CColumnFitter::SectionsReset()
{
    m_lent.clear();
    Apply();
}

void CColumnFitter::Apply()
{
    if (m_applying)
        return;
    QHeaderView* header = m_view.header();
    const int count = header->count();
    std::vector<int> base(size_t(std::max(count, 0)));
    int room = m_view.viewport()->width();
    for (int c = 0; c < count; ++c) {
        base[size_t(c)] = BaseWidth(c);
        if (!header->isSectionHidden(c))
            room -= base[size_t(c)];
    }
    // Columns whose texts would be cut first, left to right; what is left
    // to the spare column.
    std::vector<int> lent(base.size(), 0);
    for (int c = 0; c < count && room > 0; ++c) {
        if (c == m_spare || header->isSectionHidden(c) || size_t(c) >= m_need.size())
            continue;
        const int give = std::clamp(m_need[size_t(c)] - base[size_t(c)], 0, room);
        lent[size_t(c)] = give;
        room -= give;
    }
    if (m_spare >= 0 && m_spare < count && !header->isSectionHidden(m_spare)) {
        const int spare = size_t(m_spare) < m_need.size() ? m_need[size_t(m_spare)] : 0;
        // Short of room, the spare column gives back what its texts do not
        // use, so that the view need not scroll for nothing.
        lent[size_t(m_spare)] = room > 0 || spare == 0 ? std::max(room, 0)
                                                       : std::max(room, std::min(0, spare - base[size_t(m_spare)]));
    }
    // The new loans first: BaseWidth holds while the sections change.
    m_applying = true;
    m_lent = lent;
    for (int c = 0; c < count; ++c)
        if (header->sectionSize(c) != base[size_t(c)] + lent[size_t(c)])
            header->resizeSection(c, base[size_t(c)] + lent[size_t(c)]);
    m_applying = false;
}

void CColumnFitter::SectionResized(int, int, int)
{
    if (m_applying)
        return;
    // Only a drag on a divider is the user's; the owner's own resizes say
    // so through SectionsReset.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    m_autoFit = false;
    Apply();
}

void CColumnFitter::SetAutoFit(bool on)
{
    m_autoFit = on;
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
    if (!model)
        return;
    if (!m_view.isVisible()) {
        m_fitPending = true;
        return;
    }
    QHeaderView* header = m_view.header();
    const int count = std::min(header->count(), model->columnCount());
    m_need.assign(size_t(std::max(count, 0)), 0);
    m_applying = true;
    for (int c = 0; c < count; ++c) {
        if (header->isSectionHidden(c) || (m_fits && !m_fits(c)))
            continue;
        m_need[size_t(c)] = FittedWidth(c, std::numeric_limits<int>::max() / 2);
        if (!m_autoFit)
            continue;
        const int cap = m_cap ? m_cap(c) : ScaledWidth(m_view, 200);
        const int wanted = FittedWidth(c, cap);
        const int base = BaseWidth(c);
        if (wanted > base)
            header->resizeSection(c, wanted + Lent(c));
    }
    m_applying = false;
    Apply();
}

void CColumnFitter::FitLater()
{
    if (m_fitPending)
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
