/*
 * Shows a list of entries, each with a tick box and a name, which can be reordered by dragging or
 * with Alt and the arrow keys. The entries stay the caller's: SetEntries keeps a pointer, and
 * ticks and swaps write straight into that vector, so it must outlive its use here. The row texts
 * of the import layout are held apart and stay in place when entries swap. The scroll bar counts
 * whole rows, which RowAt and RowRect use to convert between pixels and rows. A drag is under way
 * while m_dragRow is 0 or more.
 */
#include "ui/exchange/FieldListTable.h"

#include "ui/framework/HelpService.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include <utility>

namespace {
constexpr int kCheckWidth = 20;
constexpr int kExportNameWidth = 120;
constexpr int kImportTextWidth = 170;
constexpr int kImportNameWidth = 170;
// In whole numbers this is 166 ms, or about six rows a second while a drag rests at an edge.
constexpr int kAutoScrollMs = 1000 / 6;
}  // namespace

CFieldListTable::CFieldListTable(Layout layout, QWidget* parent) : QAbstractScrollArea(parent), m_layout(layout)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and UpdateCursor would not run
    // as the pointer passes over the rows.
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_autoScroll.setInterval(kAutoScrollMs);
    connect(&m_autoScroll, &QTimer::timeout, this, &CFieldListTable::AutoScrollStep);
}

QSize CFieldListTable::sizeHint() const
{
    int nameWidth = m_layout == Layout::exportList ? kExportNameWidth : kImportNameWidth;
    if (m_layout == Layout::importList)
        // Room for the longest name (a heading shown as not imported).
        for (int row = 0; row < Count(); ++row) {
            const QString name = QString::fromUtf8((*m_entries)[size_t(row)].name);
            // The 8 pixels are the margin FitText takes off again, so the longest name fits
            // without being shortened.
            nameWidth = std::max(nameWidth, fontMetrics().horizontalAdvance(name) + 8);
        }
    // The export layout comes to 20 + 120 = 140 pixels and the import layout to at least 170 + 20
    // + 170 = 360, before the scroll bar, the frame and 4 spare pixels.
    const int width =
        m_layout == Layout::exportList ? kCheckWidth + nameWidth : kImportTextWidth + kCheckWidth + nameWidth;
    return QSize(width + verticalScrollBar()->sizeHint().width() + 2 * frameWidth() + 4, RowHeight() * 12);
}

// Call this again after entries are added or removed, so that the current row and the scroll range
// fit the new count. An empty list sets the current row to -1.
void CFieldListTable::SetEntries(std::vector<FieldListEntry>* entries)
{
    m_entries = entries;
    m_current = Count() ? 0 : -1;
    UpdateScrollBar();
    // In the import layout the preferred width depends on the names, so the surrounding layout
    // must ask for it again.
    updateGeometry();
    viewport()->update();
}

void CFieldListTable::SetRowTexts(std::vector<std::string> texts)
{
    m_texts = std::move(texts);
    viewport()->update();
}

int CFieldListTable::RowHeight() const { return std::max(18, fontMetrics().height() + 4); }

int CFieldListTable::CheckLeft() const { return m_layout == Layout::exportList ? 0 : kImportTextWidth; }
int CFieldListTable::CheckRight() const { return CheckLeft() + kCheckWidth; }

int CFieldListTable::RowAt(int y) const
{
    // Integer division rounds toward zero, so without this test a y of -5 would count as the first
    // visible row.
    if (y < 0)
        return -1;
    // With the bar at 10 and rows 18 pixels high, a y of 40 gives 10 + 2 = row 12. The space below
    // the last entry gives -1.
    const int row = verticalScrollBar()->value() + y / RowHeight();
    return row < Count() ? row : -1;
}

QRect CFieldListTable::RowRect(int row) const
{
    return QRect(0, (row - verticalScrollBar()->value()) * RowHeight(), viewport()->width(), RowHeight());
}

void CFieldListTable::UpdateScrollBar()
{
    // Only whole rows count: 30 entries with 12 of them in view scroll from 0 to 18. At least one
    // row is assumed, so the page step is never 0 in a very low window.
    const int visible = std::max(1, viewport()->height() / RowHeight());
    verticalScrollBar()->setRange(0, std::max(0, Count() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
}

void CFieldListTable::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

// Shortens a text to the width less an 8-pixel margin, so 120 leaves 112. Characters are dropped
// from the end until the rest fits, then one more is given up for the dots. If not even one
// character fits, the dots stand alone; a width below 8 gives an empty text.
QString CFieldListTable::FitText(const QString& text, int width, const QFontMetrics& metrics)
{
    const int room = width - 8;
    if (room < 0)
        return QString();
    QString t = text;
    bool cut = false;
    while (!t.isEmpty() && metrics.horizontalAdvance(t) > room) {
        t.chop(1);
        cut = true;
    }
    if (cut) {
        if (!t.isEmpty())
            t.chop(1);
        t += QStringLiteral("...");
    }
    return t;
}

void CFieldListTable::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QPalette& pal = palette();
    const QFontMetrics fm = fontMetrics();
    const int first = verticalScrollBar()->value();
    const int h = RowHeight();
    // This also draws a last row that is only partly in view, which UpdateScrollBar does not count
    // as visible.
    for (int row = first; row < Count() && (row - first) * h < viewport()->height(); ++row) {
        const QRect r = RowRect(row);
        const bool selected = row == m_current;
        p.fillRect(r, selected ? pal.highlight() : pal.base());
        p.setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const FieldListEntry& e = (*m_entries)[size_t(row)];
        // The check column.
        QStyleOptionButton check;
        // The 16-pixel box is centred in the row; at a height of 18 it starts 1 pixel below the
        // top.
        check.rect = QRect(CheckLeft() + 2, r.top() + (h - 16) / 2, 16, 16);
        check.state = (Tickable(e) ? QStyle::State_Enabled : QStyle::State_None) |
                      (e.flag == 1 ? QStyle::State_On : QStyle::State_Off);
        check.palette = pal;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, &p, this);
        // The name takes the room up to the right edge, so that a heading
        // shown as not imported stays whole where the window allows.
        const int nameWidth = std::max(m_layout == Layout::exportList ? kExportNameWidth : kImportNameWidth,
                                       viewport()->width() - NameLeft());
        const QRect name(NameLeft() + 2, r.top(), nameWidth - 4, h);
        if (!Tickable(e) && !selected)
            p.setPen(pal.color(QPalette::Disabled, QPalette::Text));
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   FitText(QString::fromUtf8(e.name), nameWidth, fm));
        // Takes back the grey of a row that cannot be ticked before the import text is drawn.
        p.setPen(selected ? pal.highlightedText().color() : pal.text().color());
        // There may be fewer texts than entries; the rows beyond them are drawn without one.
        if (m_layout == Layout::importList && size_t(row) < m_texts.size()) {
            const QRect text(2, r.top(), kImportTextWidth - 4, h);
            p.drawText(text, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                       FitText(QString::fromUtf8(m_texts[size_t(row)].c_str()), kImportTextWidth, fm));
        }
        if (selected && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.rect = r;
            focus.palette = pal;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
    // The column lines.
    p.setPen(pal.windowText().color());
    if (m_layout == Layout::importList)
        p.drawLine(CheckLeft(), 0, CheckLeft(), viewport()->height());
    p.drawLine(CheckRight() - 1, 0, CheckRight() - 1, viewport()->height());
    // The drag mark.
    if (m_dragRow >= 0) {
        QPen pen(pal.windowText().color(), 1, Qt::DotLine);
        p.setPen(pen);
        p.drawRect(RowRect(m_dragRow).adjusted(NameLeft(), 0, -1, -1));
    }
}

// Turns a flag of 1 into 0 and any other value into 1, matching paintEvent, which shows only 1 as
// ticked. The row is not checked, so callers must pass a valid index.
void CFieldListTable::Toggle(int row)
{
    FieldListEntry& e = (*m_entries)[size_t(row)];
    if (!Tickable(e))
        return;
    e.flag = e.flag == 1 ? 0 : 1;
    viewport()->update(RowRect(row));
    emit EntriesChanged();
}

// Swaps whole entries, so a tick moves with its name. The current row and the dragged row are left
// as they are; the caller has to move them along.
void CFieldListTable::SwapRows(int a, int b)
{
    std::swap((*m_entries)[size_t(a)], (*m_entries)[size_t(b)]);
    viewport()->update();
    emit EntriesChanged();
}

void CFieldListTable::SetCurrentRow(int row)
{
    if (!Count())
        return;
    // Clamping lets callers step past either end: Up on row 0 asks for -1 and stays on 0.
    m_current = std::clamp(row, 0, Count() - 1);
    EnsureVisible(m_current);
    viewport()->update();
}

void CFieldListTable::EnsureVisible(int row)
{
    // Scrolls no further than needed. With a page of 12, going down to row 15 puts row 15 - 12 + 1
    // = 4 at the top, so that 15 is the last whole row in view.
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + bar->pageStep())
        bar->setValue(row - bar->pageStep() + 1);
}

void CFieldListTable::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !Count())
        return;
    const QPoint pos = event->position().toPoint();
    const int row = RowAt(pos.y());
    if (row < 0)
        return;
    const int x = pos.x();
    // In the export layout an x below 20 ticks and one above 20 starts a drag. In the import
    // layout 171 to 189 ticks and more than 190 drags, while a press on the texts at the left does
    // nothing.
    const bool inCheck = m_layout == Layout::exportList ? x < CheckRight() : x > CheckLeft() && x < CheckRight();
    if (inCheck) {
        Toggle(row);
    } else if (x > CheckRight()) {
        m_dragRow = row;
        m_current = row;
        // The timer may fire before the first mouse move, so AutoScrollStep needs the position of
        // the press.
        m_lastY = pos.y();
        viewport()->grabMouse();
        m_autoScroll.start();
        viewport()->update();
    }
}

void CFieldListTable::DragTo(int y)
{
    m_lastY = y;
    // A pointer above or below the view counts as being on its nearest edge.
    const int row = RowAt(std::clamp(y, 0, viewport()->height() - 1));
    if (row >= 0 && row != m_dragRow) {
        // The dragged entry changes places with the one under the pointer. If the pointer jumps
        // from row 2 to row 5, those two are exchanged and rows 3 and 4 stay where they are.
        SwapRows(row, m_dragRow);
        m_dragRow = row;
        m_current = row;
    }
}

void CFieldListTable::AutoScrollStep()
{
    if (m_dragRow < 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    // The zones that scroll are half a row deep: with rows of 18 pixels, a y below 9 scrolls up
    // and one within 9 of the bottom, or beyond it, scrolls down.
    const int half = RowHeight() / 2;
    if (m_lastY < half && bar->value() > bar->minimum())
        bar->setValue(bar->value() - 1);
    else if (m_lastY > viewport()->height() - half && bar->value() < bar->maximum())
        bar->setValue(bar->value() + 1);
    else
        return;
    // After the scroll a different row lies under a pointer that has not moved, so the drag is
    // applied again at the last position.
    DragTo(m_lastY);
}

void CFieldListTable::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragRow >= 0)
        DragTo(pos.y());
    else
        UpdateCursor(pos);
}

void CFieldListTable::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragRow < 0)
        return;
    // Undoes what the press set up: the timer, the mouse grab and the drag mark. The entries were
    // already reordered during the drag, so nothing remains to be applied.
    m_autoScroll.stop();
    viewport()->releaseMouse();
    m_dragRow = -1;
    viewport()->update();
}

void CFieldListTable::UpdateCursor(const QPoint& pos)
{
    const int row = RowAt(pos.y());
    if (row >= 0 && pos.x() > CheckRight())
        viewport()->setCursor(Qt::OpenHandCursor);
    else if (row >= 0 && pos.x() >= CheckLeft() && pos.x() < CheckRight())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

bool CFieldListTable::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        viewport()->unsetCursor();
    return QAbstractScrollArea::viewportEvent(event);
}

void CFieldListTable::keyPressEvent(QKeyEvent* event)
{
    // An empty list has a current row of -1, which must not reach Toggle or SwapRows.
    if (!Count()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // With Alt held the entry moves along with the current row: the swap comes first, then
    // SetCurrentRow follows the entry to its new place. On the first or last row the swap is
    // skipped and the clamping keeps the row.
    const bool move = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        Toggle(m_current);
        return;
    case Qt::Key_Up:
        if (move && m_current > 0)
            SwapRows(m_current, m_current - 1);
        SetCurrentRow(m_current - 1);
        return;
    case Qt::Key_Down:
        if (move && m_current + 1 < Count())
            SwapRows(m_current, m_current + 1);
        SetCurrentRow(m_current + 1);
        return;
    case Qt::Key_Home:
        SetCurrentRow(0);
        return;
    case Qt::Key_End:
        SetCurrentRow(Count() - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// Returns true when the key was F1 and help was requested, so that the caller passes only other
// keys on to its base class.
bool HelpKey(QKeyEvent* event, uint32_t context)
{
    if (event->key() != Qt::Key_F1)
        return false;
    HelpService().ShowHelp(context, HelpCommand::context);
    return true;
}
