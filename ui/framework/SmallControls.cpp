/*
 * Implements four small widgets and passes status texts to the user-interface sink. The date field
 * remembers the value and the text it was given, so that an untouched field can be told from a
 * typed one. The elided label keeps the whole text apart from the cut one it shows. The string
 * table shows the caller's vector through a small model and a delegate that draws the drag handle;
 * press, move and release of the mouse share m_dragging and m_row, and a move onto another row
 * swaps strings in the vector itself.
 */
#include "ui/framework/SmallControls.h"

#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "platform/Clock.h"
#include "ui/framework/CutToFitDelegate.h"
#include "ui/framework/Icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kHandleWidth = 16;
constexpr uint64_t kScrollStepMs = 1000 / 6;  // 10 ticks

}  // namespace

// ---- date field

void CDateEdit::SetDate(uint32_t date)
{
    m_setDate = date;
    if (date == 0xFFFFFFFF) {
        clear();
        m_setText = text();
        return;
    }
    std::string text;
    FormatDate(date, false, text);
    setText(QString::fromStdString(text));
    m_setText = this->text();
}

uint32_t CDateEdit::GetDate() const
{
    const std::string text = this->text().trimmed().toStdString();
    return text.empty() ? 0xFFFFFFFF : ParseDate(text);
}

bool CDateEdit::HoldsTypedNonDate() const
{
    // Spaces alone count as empty, and a set date that is unchanged is not reported, even if its
    // text would not parse.
    return text() != m_setText && !text().trimmed().isEmpty() && GetDate() == 0xFFFFFFFF;
}

uint32_t CDateEdit::GetThroughDate() const
{
    // An unchanged field gives back the very value that was set, not the end of its day. Only the
    // text is compared, so typing the same text again counts as unchanged.
    if (text() == m_setText)
        return m_setDate;
    return EndOfDay(GetDate());
}

// ---- elided label

void CElidedLabel::SetFullText(const QString& text)
{
    m_full = text;
    Elide();
    updateGeometry();
}

QSize CElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Measured on the full text, not the shown one, so that cutting does not shrink the label
    // further; at most 40 average characters wide.
    const int width = std::min(fm.horizontalAdvance(m_full), 40 * fm.averageCharWidth());
    return QSize(width + m.left() + m.right() + 2 * margin(), fm.height() + m.top() + m.bottom() + 2 * margin());
}

QSize CElidedLabel::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), 8 * QFontMetrics(font()).averageCharWidth()), hint.height());
}

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void CElidedLabel::Elide()
{
    // Until shown the label has no width of its own: its resize cuts it.
    if (!isVisible()) {
        setToolTip(QString());
        setText(m_full);
        return;
    }
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = QFontMetrics(font()).elidedText(m_full, Qt::ElideMiddle, std::max(room, 0));
    setToolTip(shown == m_full ? QString() : m_full);
    // Setting a label's text can ask for a new layout, so an unchanged text is not set again.
    if (shown != text())
        setText(shown);
}

// ---- icon button

bool CIconButton::SetIcon(uint32_t iconId)
{
    QIcon icon;
    if (!FindResourceIcon(iconId, icon)) {
        setIcon(QIcon());
        return false;
    }
    setIcon(icon);
    return true;
}

// ---- draggable rows

class CDraggableStringTable::Model : public QAbstractListModel {
public:
    explicit Model(CDraggableStringTable& table) : m_table(table) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !m_table.m_strings ? 0 : int(m_table.m_strings->size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        return QString::fromStdString((*m_table.m_strings)[size_t(index.row())]);
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // A row dragged upwards comes with b smaller than a, and dataChanged wants the upper index
    // first.
    void Changed(int a, int b) { emit dataChanged(index(std::min(a, b)), index(std::max(a, b))); }

private:
    CDraggableStringTable& m_table;
};

namespace {

// The text from the handle column on; the handle drawn by the table.
class CHandleRowDelegate : public CCutToFitDelegate {
public:
    using CCutToFitDelegate::CCutToFitDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        // The handle column gets the plain base colour on a selected row too; the row itself is
        // painted from the shifted left edge on.
        painter->fillRect(QRect(o.rect.left(), o.rect.top(), kHandleWidth, o.rect.height()),
                          o.palette.brush(QPalette::Base));
        QIcon handle;
        if (FindResourceIcon(236, handle))
            handle.paint(painter, QRect(o.rect.left(), o.rect.center().y() - 8, kHandleWidth, kHandleWidth));
        o.rect.setLeft(o.rect.left() + kHandleWidth);
        CCutToFitDelegate::paint(painter, o, index);
    }
};

}  // namespace

CDraggableStringTable::CDraggableStringTable(QWidget* parent) : QListView(parent), m_model(new Model(*this))
{
    setModel(m_model);
    setItemDelegate(new CHandleRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
}

CDraggableStringTable::~CDraggableStringTable()
{
    // The model has no parent, so it is deleted here. It is taken from the view first, because it
    // reads this table's m_strings, which is gone by the time the base class is destroyed.
    setModel(nullptr);
    delete m_model;
}

void CDraggableStringTable::SetStrings(std::vector<std::string>* strings)
{
    // Only the pointer is kept: the vector must outlive its use here, and after adding or removing
    // strings the caller has to call this again so that the view learns the new count.
    m_strings = strings;
    m_model->Reset();
}

int CDraggableStringTable::GetFirstSelected() const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (selectionModel()->isRowSelected(row, {}))
            return row + 1;
    return 0;
}

void CDraggableStringTable::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() != Qt::LeftButton || !index.isValid() || pos.x() >= kHandleWidth) {
        QListView::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_row = index.row();
    // Zero means no scroll yet in this drag, so the first one need not wait.
    m_lastScroll = 0;
    grabMouse();
    viewport()->update();
    event->accept();
}

void CDraggableStringTable::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_dragging) {
        viewport()->setCursor(pos.x() < kHandleWidth && indexAt(pos).isValid() ? ResourceCursor(233)
                                                                                : QCursor(Qt::ArrowCursor));
        QListView::mouseMoveEvent(event);
        return;
    }
    const int rowHeight = std::max(1, sizeHintForRow(0));
    const uint64_t now = Clock().MonotonicMs();
    QScrollBar* bar = verticalScrollBar();
    // Within half a row of the top or bottom edge a move scrolls one step, at most once per
    // kScrollStepMs (166 ms). With rows of 20 pixels the upper zone is y below 10.
    if (m_lastScroll == 0 || now - m_lastScroll >= kScrollStepMs) {
        if (pos.y() < rowHeight / 2 && bar->value() > bar->minimum()) {
            bar->setValue(bar->value() - bar->singleStep());
            m_lastScroll = now;
        } else if (pos.y() > viewport()->height() - rowHeight / 2 && bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->singleStep());
            m_lastScroll = now;
        }
    }
    // Only the height of the pointer counts: x is set just right of the handle, so a pointer off
    // to the side still finds its row.
    const QModelIndex under = indexAt(QPoint(kHandleWidth + 1, pos.y()));
    if (!m_strings || !under.isValid())
        return;
    // One place per row passed.
    while (m_row != under.row()) {
        // Swapping neighbours keeps the order of the other rows: dragging B down two places turns
        // A B C D into A C B D and then A C D B, where a single swap of B and D would give A D C
        // B.
        const int next = m_row < under.row() ? m_row + 1 : m_row - 1;
        std::swap((*m_strings)[size_t(m_row)], (*m_strings)[size_t(next)]);
        m_model->Changed(m_row, next);
        m_row = next;
    }
    viewport()->update();
}

void CDraggableStringTable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    releaseMouse();
    viewport()->update();
}

void CDraggableStringTable::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (!m_dragging)
        return;
    // The drag marker: an outline of the dragged row.
    QPainter p(viewport());
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = visualRect(m_model->index(m_row));
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
}

// ---- status box

StatusBoxId ShowStatusMessage(const std::string& text)
{
    return UI().CreateStatusBox(text);
}

// Goes through ShowStatusMessage, so the box is the caller's to destroy here too.
StatusBoxId ShowStatusMessageById(uint16_t baseId, uint16_t index)
{
    std::string text;
    LoadIndexedString(text, baseId, index);
    return ShowStatusMessage(text);
}

void SetStatusMessage(StatusBoxId box, const std::string& text)
{
    if (box != 0)
        UI().SetStatusBoxText(box, text);
}
