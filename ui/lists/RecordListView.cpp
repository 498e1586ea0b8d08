/*
 * Shows a record list as a flat table that the user can sort, select in and change the columns of.
 * The model reads rows from the record list and columns from the view's column set at each call,
 * so a change of either needs the model's begin and end calls or a redraw. Widths live both in the
 * header and in the descriptors: RefreshWidths copies them from the header side,
 * ApplyColumnsToHeader pushes them back. A header click sets the list's sort keys, then SortList
 * reorders it and carries the selection along. Model rows and header sections count from 0, list
 * items and columns from 1.
 */
#include "ui/lists/RecordListView.h"

#include "foundation/ItemArray.h"
#include "foundation/WarningBox.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "ui/framework/ColumnFit.h"
#include "ui/framework/CommandManager.h"
#include "ui/framework/CutToFit.h"
#include "ui/framework/CutToFitDelegate.h"
#include "ui/lists/RecordListFrame.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPolygonF>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <unordered_map>

namespace {

constexpr uint32_t kStringCannotRemoveLastColumn = 22905;
// Pixels added to the widest cell text when a double-click on a divider sizes the column.
constexpr int kDividerExtra = 16;

// The sort mark's triangle: its side follows the font.
int MarkSide(const QFontMetrics& fm)
{
    // The arithmetic binds tighter than the &, so two thirds of the height is rounded down to an
    // even number: height 17 gives 11, then 10. A height of 10 gives 6, which the minimum raises
    // to 8.
    return std::max(8, fm.height() * 2 / 3 & ~1);
}

// A triangle pointing up for an ascending key, down for a descending one;
// filled for the primary key, drawn in outline for the secondary.
void DrawSortMark(QPainter* painter, const QRect& area, const SortMark& mark, const QColor& ink)
{
    // The triangle is as wide as the area and lies around its vertical centre, side / 3.5 above
    // and below: a side of 14 gives a height of 8.
    const int side = area.width();
    const double left = area.left(), right = area.left() + side, top = area.center().y() - side / 3.5,
                 bottom = area.center().y() + side / 3.5;
    QPolygonF triangle;
    if (mark.descending)
        triangle << QPointF(left, top) << QPointF(right, top) << QPointF((left + right) / 2, bottom);
    else
        triangle << QPointF(left, bottom) << QPointF(right, bottom) << QPointF((left + right) / 2, top);
    painter->save();
    // The style's header drawing leaves the clip of its own.
    painter->setClipRect(area.adjusted(-1, 0, 1, 0));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ink, 1));
    painter->setBrush(mark.key == 1 ? QBrush(ink) : Qt::NoBrush);
    painter->drawPolygon(triangle);
    painter->restore();
}

}  // namespace

// ---- model

CRecordListModel::CRecordListModel(CRecordListView& view) : m_view(view) {}

// Null for no list and for a row outside it, so callers may pass a row that has gone stale. The
// negative test must come before the cast, which would turn -1 into a huge number; the list itself
// counts from 1.
CDBRecord* CRecordListModel::RecordAtRow(int row) const
{
    CDBRecordList* list = m_view.GetRecordList();
    if (!list || row < 0 || uint32_t(row) >= list->GetCount())
        return nullptr;
    return list->RecordAt(uint32_t(row) + 1);
}

// A valid parent is a row, and rows have no children; without this test the tree view would find
// the whole list again under each row.
int CRecordListModel::rowCount(const QModelIndex& parent) const
{
    CDBRecordList* list = m_view.GetRecordList();
    return parent.isValid() || !list ? 0 : int(list->GetCount());
}

int CRecordListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_view.Columns().Count();
}

// The alignment needs the column alone. Texts, icons, check states and colours need the record too
// and are asked of the view, so a kind of list changes its cells there and not here.
QVariant CRecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const ColumnDescriptor* column = m_view.Columns().At(index.column() + 1);
    switch (role) {
    case Qt::DisplayRole: {
        CDBRecord* record = RecordAtRow(index.row());
        if (!record)
            return {};
        // Counts the texts really fetched; requests for other roles or for a row without a record
        // leave it alone.
        ++m_cellRequests;
        return QString::fromStdString(m_view.GetCellText(record, index.column() + 1));
    }
    case Qt::TextAlignmentRole:
        return int((column && column->format == kFormatRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::DecorationRole:
    case Qt::CheckStateRole:
    case Qt::ForegroundRole: {
        CDBRecord* record = RecordAtRow(index.row());
        return record ? m_view.GetCellData(record, index.column() + 1, role) : QVariant();
    }
    default: return {};
    }
}

QVariant CRecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(HeaderTitle(m_view.Columns(), section + 1));
    return {};
}

Qt::ItemFlags CRecordListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// Both columns count from 0 and are included. With no rows the second signal is left out, since
// its last index would name row -1.
void CRecordListModel::ColumnsChanged(int first, int last)
{
    emit headerDataChanged(Qt::Horizontal, first, last);
    if (rowCount() > 0)
        emit dataChanged(index(0, first), index(rowCount() - 1, last));
}

namespace {

// The new rows of a few records, found in one pass over a sorted list:
// open addressing over a power of two, so that a row whose record is not
// asked for costs one probe.
class CRowsOfRecords {
public:
    // The table is at least twice as large as the number of records, so it is at most half full
    // and Find always meets an empty slot to stop at. 20 records take 16, 32, then 64 slots, with
    // mask 63. Nulls and repeats are skipped, which makes m_count the number of distinct records.
    explicit CRowsOfRecords(const std::vector<CDBRecord*>& records)
    {
        size_t size = 16;
        while (size < records.size() * 2)
            size *= 2;
        m_mask = size - 1;
        m_slots.assign(size, Slot{});
        for (CDBRecord* r : records)
            if (r && !m_slots[Find(r)].record) {
                m_slots[Find(r)].record = r;
                ++m_count;
            }
    }
    // The first row a record is seen at; true when that row is its first.
    bool Seen(CDBRecord* record, int row)
    {
        Slot& s = m_slots[Find(record)];
        // An empty slot means the record was not asked for, which also covers a null record. A row
        // already set means a repeat in the list: the first row stands, and the caller's countdown
        // drops once per record.
        if (!s.record || s.row >= 0)
            return false;
        s.row = row;
        return true;
    }
    size_t Count() const { return m_count; }
    // Gives -1 for null, for a record not asked for (Find returns an empty slot, whose row is -1)
    // and for one that was not met in the list.
    int RowOf(CDBRecord* record) const { return record ? m_slots[Find(record)].row : -1; }

private:
    struct Slot {
        CDBRecord* record = nullptr;
        int row = -1;
    };
    // The record's slot, or the empty one where it would go.
    size_t Find(CDBRecord* record) const
    {
        // The low four address bits are dropped because alignment makes them alike for many
        // objects. The product is formed before the shift, so the slot number comes from its upper
        // half, where the address bits are well mixed.
        size_t i = size_t((uint64_t(reinterpret_cast<uintptr_t>(record)) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & m_mask;
        // Steps to the next slot on a collision and wraps at the end through the mask, which works
        // because the size is a power of two.
        while (m_slots[i].record && m_slots[i].record != record)
            i = (i + 1) & m_mask;
        return i;
    }
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;  // records asked for
};

}  // namespace

// Sorts the list in place while the selection and held indexes stay with their records. Rows are
// turned into records before the sort and back into rows after it; once Sort has run, an old row
// number names another record. The selection model's signals are blocked throughout, so the
// owner's OnSelectionChanged is not called.
void CRecordListModel::SortList()
{
    CDBRecordList* list = m_view.GetRecordList();
    if (!list)
        return;
    // The rows keep their number and an index names a row alone: the tree
    // view's layout of every row stays true, and a layout change would
    // redo it. The selection, the current row and the view's other held
    // indexes follow their records instead.
    QItemSelectionModel* selection = m_view.selectionModel();
    const int rows = rowCount();
    std::vector<CDBRecord*> selected;
    bool all = false;
    if (selection && selection->hasSelection()) {
        const QItemSelection ranges = selection->selection();
        // One range from the first row to the last means that the whole list is selected. It is
        // the same set in any order, so its records need not be collected or looked up again.
        all = ranges.size() == 1 && ranges.first().top() == 0 && ranges.first().bottom() == rows - 1;
        if (!all)
            for (const QItemSelectionRange& range : ranges)
                for (int row = range.top(); row <= range.bottom(); ++row)
                    selected.push_back(RecordAtRow(row));
        // Its ranges' corners are held indexes too, which must not follow
        // one record each; nobody is told, since the same records stay
        // selected.
        const QSignalBlocker quiet(selection);
        selection->clearSelection();
    }
    // Taken after the selection is cleared, so the corners of its ranges are no longer among these
    // indexes; the current row still is.
    const QModelIndexList before = persistentIndexList();
    std::vector<CDBRecord*> held;
    held.reserve(size_t(before.size()));
    // One entry for each index, null included, so that held[k] stays the record of before[k] in
    // the loop after the sort.
    for (const QModelIndex& i : before)
        held.push_back(RecordAtRow(i.row()));
    list->Sort();
    std::vector<CDBRecord*> wanted = held;
    wanted.insert(wanted.end(), selected.begin(), selected.end());
    CRowsOfRecords rowOf(wanted);
    // One look at each row, up to the last record asked for; the list's
    // items lie one after another.
    const uint32_t count = list->GetCount();
    // Distinct records still to be found; both loops stop when it reaches 0, so a single held row
    // near the top costs a short scan even in a long list.
    size_t left = rowOf.Count();
    // When an item is just a record pointer, the items are read as a plain array from the first
    // one on, without a call per row. Other item sizes go through RecordAt, which counts from 1,
    // hence the i - 1 for the row.
    if (left > 0 && count > 0 && list->GetItemSize() == sizeof(CDBRecord*)) {
        CDBRecord* const* items = reinterpret_cast<CDBRecord* const*>(list->GetItemPtr(1));
        for (uint32_t i = 0; i < count && left > 0; ++i)
            left -= rowOf.Seen(items[i], int(i)) ? 1 : 0;
    } else {
        for (uint32_t i = 1; i <= count && left > 0; ++i)
            left -= rowOf.Seen(list->RecordAt(i), int(i - 1)) ? 1 : 0;
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int row = rowOf.RowOf(held[size_t(k)]);
        // A record no longer in the list gets an invalid index, which makes Qt invalidate the held
        // one. An entry is added even then, because the two lists must match in length and order.
        after.push_back(row < 0 ? QModelIndex() : index(row, before[k].column()));
    }
    changePersistentIndexList(before, after);
    if (selection && (all || !selected.empty())) {
        QItemSelection again;
        const int last = columnCount() - 1;
        if (all) {
            again.append(QItemSelectionRange(index(0, 0), index(rows - 1, last)));
        } else {
            std::vector<int> newRows;
            for (CDBRecord* r : selected)
                if (const int row = rowOf.RowOf(r); row >= 0)
                    newRows.push_back(row);
            // Sorted rows put neighbours side by side, and removing repeats covers a row that lay
            // in more than one range. Rows 7, 3, 2, 4 become 2, 3, 4, 7 and then two ranges, 2 to
            // 4 and 7 alone. Fewer ranges leave the selection model less to check.
            std::sort(newRows.begin(), newRows.end());
            newRows.erase(std::unique(newRows.begin(), newRows.end()), newRows.end());
            // Runs of adjacent rows make one range each.
            for (size_t k = 0; k < newRows.size();) {
                size_t end = k + 1;
                while (end < newRows.size() && newRows[end] == newRows[end - 1] + 1)
                    ++end;
                again.append(QItemSelectionRange(index(newRows[k], 0), index(newRows[end - 1], last)));
                k = end;
            }
        }
        // With the signals blocked the view does not hear of the restored selection either; the
        // redraw below is what shows it.
        const QSignalBlocker quiet(selection);
        selection->select(again, QItemSelectionModel::Select);
    }
    RedrawAll();
}

void CRecordListModel::RedrawAll()
{
    const int rows = rowCount(), columns = columnCount();
    if (rows == 0 || columns == 0)
        return;
    // The view asks a row for its data only to draw it: the rows in view
    // are told, the others draw from their data when they come into view.
    // A change of every row would have the tree view measure every row.
    const QModelIndex top = m_view.indexAt(QPoint(0, 0));
    const QModelIndex bottom = m_view.indexAt(QPoint(0, std::max(0, m_view.viewport()->height() - 1)));
    // An invalid index at the bottom means that the rows end above the viewport's lower edge: with
    // 5 rows in a window for 20, the last row becomes 4. The larger of first and last is used
    // below, so the range never runs backwards.
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : rows - 1;
    emit dataChanged(index(first, 0), index(std::max(first, last), columns - 1), {Qt::DisplayRole});
    m_view.viewport()->update();
}

// ---- header

CRecordHeaderCtrl::CRecordHeaderCtrl(CRecordListView& view) : QHeaderView(Qt::Horizontal), m_view(view)
{
    // Sections stay in place because section s is taken as column s + 1 throughout; dragging one
    // would part the shown order from the column set. Qt's own sort indicator is off since
    // paintSection draws the marks, two of them where a secondary key is set.
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CRecordHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // The style draws the header's background and frame without a title; the title is drawn below,
    // shortened to leave room for the sort mark.
    opt.text.clear();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const QColor ink = palette().color(QPalette::ButtonText);
    painter->setPen(ink);
    QRect textRect = rect;
    const SortMark mark = SortMarkOf(m_view.Columns(), logicalIndex + 1);
    if (mark.key != 0) {
        const int side = MarkSide(fontMetrics());
        // The mark stands at the right end, half the gap away from the edge, and the title ends
        // another half gap before it. In a section narrower than the mark and the gap together no
        // mark is drawn and the title has the full width.
        const QRect area(rect.right() - side - kMarkGap / 2, rect.top(), side, rect.height());
        // A column too narrow for both keeps the mark.
        if (rect.width() >= side + kMarkGap) {
            DrawSortMark(painter, area, mark, ink);
            textRect.setRight(area.left() - kMarkGap / 2);
        }
    }
    DrawCellText(painter, textRect, text, Qt::AlignLeft, fontMetrics());
}

// The same sum that paintSection tests before drawing a mark. The fitter is given it as extra
// room, so the two must be changed together.
int CRecordHeaderCtrl::MarkRoom() const
{
    return MarkSide(fontMetrics()) + kMarkGap;
}

void CRecordHeaderCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    m_view.ShowColumnMenu(event->pos(), event->globalPos());
    event->accept();
}

// ---- view

CRecordListView::CRecordListView() : m_model(new CRecordListModel(*this)), m_header(new CRecordHeaderCtrl(*this))
{
    // The order matters here: setModel creates the selection model that is connected further down,
    // and the fitter must exist before InitState uses it. The view takes over the header in
    // setHeader but not the model, which the destructor deletes.
    SetUpRecordRows(*this);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHeader(m_header);
    // The divider's double-click has its own rule, not Qt's fit to contents.
    disconnect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int s) { OnDividerDoubleClick(s); });
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int s) {
        OnColumnClick(s, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    setModel(m_model);
    // The tree view makes its header clickable only with its own sorting.
    m_header->setSectionsClickable(true);
    // Columns of the default layout fit their texts; the spare width goes to
    // the summary's column.
    m_fitter = new CColumnFitter(*this);
    m_fitter->SetAutoFit(true);
    // The fitter counts columns from 0, the column set from 1. Fixed columns are not fitted to
    // their texts.
    auto fits = [this](int c) {
        const ColumnDescriptor* d = m_columns.At(c + 1);
        return d && !d->IsFixed();
    };
    auto cap = [this](int c) {
        const ColumnDescriptor* d = m_columns.At(c + 1);
        // A column's own width wins over a smaller maximum: width 120 with maximum 90 is capped at
        // 120, before scaling.
        return ScaledWidth(*this, d ? std::max(d->maxWidth, d->width) : 200);
    };
    m_fitter->SetFitRules(fits, cap, m_header->MarkRoom());
    // The descriptors follow every change of a width, the user's and the fitting's.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        // While ApplyColumnsToHeader resizes one section after another, reading the widths back
        // would overwrite the descriptors of columns not yet applied.
        if (!m_applyingColumns)
            RefreshWidths();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_owner)
            m_owner->OnSelectionChanged();
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_owner && index.isValid())
            m_owner->OnDocUpdate(9002, nullptr);
    });
    InitState();
}

CRecordListView::~CRecordListView()
{
    // The view lets go of the model first, and the model is deleted while the column set and list
    // pointer it reads through its view reference still exist.
    setModel(nullptr);
    delete m_model;
}

// Goes back to a fresh column set and turns fitting on again, which ReadLayout turns off. The set
// is replaced inside the reset because columnCount reads it directly.
void CRecordListView::InitState()
{
    m_model->BeginReset();
    m_columns = CColumnSet();
    m_contextColumn = 0;
    m_model->EndReset();
    m_fitter->SetAutoFit(true);
    UpdateSpareColumn();
}

// The position, from 1, of the column that takes the spare width: the first summary column, or
// failing that the last one not aligned right. Fixed columns and those without a field are passed
// over. With a right-aligned number, a name and a date aligned left, and no summary, it is 3; 0
// means none.
int CRecordListView::SpareColumn() const
{
    int lastLeft = 0;
    for (int i = 1; i <= m_columns.Count(); ++i) {
        const ColumnDescriptor& c = *m_columns.At(i);
        if (c.IsFixed() || c.fieldId == 0)
            continue;
        if (IsSummaryField(c.fieldId))
            return i;
        if (c.format != kFormatRight)
            lastLeft = i;
    }
    return lastLeft;
}

void CRecordListView::UpdateSpareColumn()
{
    // The fitter counts from 0, so it is handed -1 when no column qualifies.
    m_fitter->SetSpareColumn(SpareColumn() - 1);
}

// The model reset drops the selection and the current row, which belonged to the old list. The
// widths are then applied again from the descriptors.
void CRecordListView::SetRecordList(CDBRecordList* list)
{
    m_model->BeginReset();
    m_list = list;
    m_model->EndReset();
    ApplyColumnsToHeader();
}

void CRecordListView::AddColumn(const ColumnDescriptor& column)
{
    // The count before the append is the new column's index from 0. Qt has to be told before the
    // set grows and again after it.
    const int at = m_columns.Count();
    m_model->BeginInsertColumn(at);
    m_columns.Append(column);
    m_model->EndInsertColumn();
    ApplyColumnsToHeader();
}

// Pushes the descriptors' widths into the header. Call RefreshWidths first when the columns on
// screen are to keep their widths, or a newer width known to the header alone is lost. The flag
// stays up through the fitter calls too, as they may resize sections.
void CRecordListView::ApplyColumnsToHeader()
{
    m_applyingColumns = true;
    for (int i = 1; i <= m_columns.Count(); ++i)
        m_header->resizeSection(i - 1, m_columns.At(i)->width);
    m_fitter->SectionsReset();
    UpdateSpareColumn();
    m_applyingColumns = false;
    m_header->viewport()->update();
}

void CRecordListView::RefreshWidths()
{
    // The fitter's base width is taken and not the section's size, since the spare column is shown
    // wider than its own width. The clamp keeps the value within 16 bits: 70000 is stored as 65535
    // and does not wrap round to 4464. The left edges follow from the widths and are worked out
    // last.
    for (int i = 1; i <= m_columns.Count() && i <= m_header->count(); ++i)
        m_columns.At(i)->width = uint16_t(std::clamp(m_fitter->BaseWidth(i - 1), 0, 0xFFFF));
    m_columns.RecomputeLefts();
}

// One entry for three changes at a position counted from 1: id 1000 puts an empty column there,
// 1001 removes the column, and another id is a field to show in it. The result says whether the
// request was dealt with. Widths are read back first because each branch ends by applying the
// descriptors to the header.
bool CRecordListView::InsertColumn(int position, int id)
{
    RefreshWidths();
    if (id == 1000) {
        // One past the last column is allowed and appends: with 4 columns, positions 1 to 5 are
        // valid.
        if (position < 1 || position > m_columns.Count() + 1)
            return false;
        m_model->BeginInsertColumn(position - 1);
        m_columns.InsertPlaceholder(position);
        m_model->EndInsertColumn();
        ApplyColumnsToHeader();
        // Selected rows take in the new column too.
        QItemSelection rows;
        for (const QModelIndex& i : selectionModel()->selectedRows())
            rows.select(i, m_model->index(i.row(), m_model->columnCount() - 1));
        selectionModel()->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    if (id == 1001) {
        if (!m_columns.At(position))
            return false;
        // A refused removal still returns true: the user has been told, and the command must not
        // be passed on as unknown.
        if (!m_columns.CanRemove(position)) {
            WarningBoxId(kStringCannotRemoveLastColumn, 1);
            return true;
        }
        // Taken before the removal, since the positions refer to the columns as they still are.
        // With the primary mark on column 3, removing column 3 sorts again, while removing column
        // 2 leaves the list's keys and order as they are.
        const ColumnSortState before = m_columns.Sort();
        m_model->BeginRemoveColumn(position - 1);
        m_columns.Remove(position);
        m_model->EndRemoveColumn();
        ApplyColumnsToHeader();
        // Removing a sort column stops sorting by it: the marks and the order agree.
        if (m_list && (before.primary == position || before.secondary == position)) {
            const ListSortKeys keys = m_columns.KeysFromMarks();
            m_list->SetPrimarySortField(keys.primaryField);
            m_list->SetSecondarySortField(keys.secondaryField);
            m_model->SortList();
        }
        m_header->viewport()->update();
        return true;
    }
    std::string title;
    uint16_t format = kFormatLeft;
    // An unknown field or position changes nothing but the widths already read back.
    if (!m_columns.At(position) || !GetFieldEntry(id, title, format))
        return false;
    m_columns.ReplaceField(position, int16_t(id), title, format);
    m_model->ColumnsChanged(position - 1, position - 1);
    ApplyColumnsToHeader();
    return true;
}

// A column without a field, or no record, gives an empty text; the field number is tested before
// the cast, which would make a negative one large.
std::string CRecordListView::GetCellText(CDBRecord* record, int position) const
{
    std::string text;
    const int16_t field = m_columns.FieldAt(position);
    if (record && field > 0)
        record->GetFieldText(uint16_t(field), text, nullptr);
    return text;
}

// Fetches the text of each record in the list, so the cost grows with the list's length. The title
// is not measured, and an empty list gives 0.
int CRecordListView::GetColumnTextWidth(int position) const
{
    if (!m_list)
        return 0;
    const QFontMetrics fm(font());
    int widest = 0;
    for (uint32_t i = 1; i <= m_list->GetCount(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(GetCellText(m_list->RecordAt(i), position))));
    return widest;
}

std::string CRecordListView::WriteLayout()
{
    RefreshWidths();
    return m_columns.WriteLayout();
}

uint32_t CRecordListView::ReadLayout(const void* data, size_t size)
{
    // The layout is parsed into a copy, so one that fails returns its status with the columns on
    // screen untouched; 0 means success.
    CColumnSet parsed = m_columns;
    if (const uint32_t status = parsed.ReadLayout(data, size))
        return status;
    // How a field's column is aligned is the field's: numbers right, texts
    // and names left, whatever an older layout says.
    for (int i = 1; i <= parsed.Count(); ++i) {
        ColumnDescriptor& c = *parsed.At(i);
        uint16_t format = 0;
        if (c.fieldId > 0 && GetFieldFormat(c.fieldId, format))
            c.format = format;
    }
    m_model->BeginReset();
    m_columns = std::move(parsed);
    m_model->EndReset();
    // The user's widths stand as stored.
    m_fitter->SetAutoFit(false);
    ApplyColumnsToHeader();
    return 0;
}

uint16_t CRecordListView::GetSortId() const
{
    return uint16_t(m_columns.FieldAt(m_columns.Sort().primary));
}

uint16_t CRecordListView::GetSecondarySortId() const
{
    return uint16_t(m_columns.FieldAt(m_columns.Sort().secondary));
}

// Null when nothing is selected; otherwise a new array in display order, which the caller has to
// delete.
CItemArray* CRecordListView::GetSelectedRecords() const
{
    if (!m_list || !HasSelection())
        return nullptr;
    auto* records = new CItemArray(sizeof(void*), 0);
    for (int row : [this] {
             std::vector<int> rows;
             for (const QModelIndex& i : selectionModel()->selectedRows())
                 rows.push_back(i.row());
             // The selection model gives rows in no promised order, often that of the clicks: 7,
             // 2, 5 becomes 2, 5, 7.
             std::sort(rows.begin(), rows.end());
             return rows;
         }()) {
        void* item = m_model->RecordAtRow(row);
        records->InsertItemsAt(1, kLastPosition, &item, 0);
    }
    return records;
}

// Replaces the selection by the rows of the given records in one pass over the list, with a hash
// lookup per row. Records not in the list are ignored, and an empty array clears the selection.
// Scrolling goes to the topmost match, not to the array's first record.
void CRecordListView::SelectRecords(CItemArray& records, bool scroll)
{
    std::unordered_map<void*, bool> wanted;
    for (uint32_t i = 1; i <= records.GetCount(); ++i) {
        void* item = nullptr;
        records.GetAt(i, &item);
        wanted[item] = true;
    }
    QItemSelection selection;
    int first = -1;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (wanted.count(m_model->RecordAtRow(row))) {
            selection.select(m_model->index(row, 0), m_model->index(row, std::max(0, m_model->columnCount() - 1)));
            if (first < 0)
                first = row;
        }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll && first >= 0)
        scrollTo(m_model->index(first, 0));
}

// The current row, which may be unselected, as when the focus has just come to the list.
CDBRecord* CRecordListView::GetFocusedRecord() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? m_model->RecordAtRow(current.row()) : nullptr;
}

// Moves the focus to the record and leaves the selection as it is. A record that is not listed
// changes nothing.
void CRecordListView::SelectRecord(CDBRecord* record)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->RecordAtRow(row) == record) {
            selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
            return;
        }
}

bool CRecordListView::HasSelection() const
{
    return selectionModel()->hasSelection();
}

int CRecordListView::GetSelectedCount() const
{
    return int(selectionModel()->selectedRows().size());
}

void CRecordListView::ClearSelection()
{
    selectionModel()->clearSelection();
}

void CRecordListView::SelectAll()
{
    selectAll();
}

bool CRecordListView::IsRowSelected(int row) const
{
    return selectionModel()->isRowSelected(row - 1, {});
}

// Rows count from 1 here. One outside the list gives an invalid index and is ignored; the Rows
// flag extends the change to the full width of the row.
void CRecordListView::SetRowSelected(int row, bool on)
{
    const QModelIndex i = m_model->index(row - 1, 0);
    if (i.isValid())
        selectionModel()->select(i, (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                        QItemSelectionModel::Rows);
}

void CRecordListView::EnsureRowVisible(int row)
{
    const QModelIndex i = m_model->index(row - 1, 0);
    if (i.isValid())
        scrollTo(i);
}

// The smallest selected row, counted from 1, or 0 for none. The rows may come in any order, so
// each is compared: model rows 6 and 3 give 4.
int CRecordListView::GetFirstSelectedRow() const
{
    int first = 0;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (first == 0 || i.row() + 1 < first)
            first = i.row() + 1;
    return first;
}

void CRecordListView::RedrawAll()
{
    m_model->RedrawAll();
    // The model returns early when it has no rows or columns; this update still wipes what was
    // drawn before.
    viewport()->update();
}

void CRecordListView::OnColumnClick(int section, bool shift)
{
    if (!m_list || !m_columns.At(section + 1))
        return;
    // The list holds the keys and the column set holds the marks. ClickColumn gets both, and its
    // result must be written back before SortList, which sorts by the list's own keys.
    ListSortKeys keys{m_list->GetPrimarySortField(), m_list->GetSecondarySortField(), m_list->GetSortDirection()};
    m_columns.ClickColumn(section + 1, shift, keys);
    m_list->SetPrimarySortField(keys.primaryField);
    m_list->SetSecondarySortField(keys.secondaryField);
    m_list->SetSortDirection(keys.direction);
    // Only the marks change in the header: a change of its data would lay
    // out every row again.
    m_header->viewport()->update();
    const int x = horizontalScrollBar()->value();
    m_model->SortList();
    horizontalScrollBar()->setValue(x);
    viewport()->update();
}

void CRecordListView::OnDividerDoubleClick(int section)
{
    if (!m_columns.At(section + 1))
        return;
    // Brings the other columns' current widths into the descriptors, since applying them below
    // sets each section again. The clicked column then gets its text width and the extra: a widest
    // text of 84 gives 100.
    RefreshWidths();
    const int width = std::min(GetColumnTextWidth(section + 1) + kDividerExtra, 0xFFFF);
    m_columns.SetWidth(section + 1, uint16_t(width));
    ApplyColumnsToHeader();
}

// Remembers the column under the pointer for the menu commands that come later. It starts from 0,
// so a position outside the header or a list without a column menu leaves no column chosen. A
// fixed column gets no menu.
bool CRecordListView::HitColumnMenu(QPoint headerPos)
{
    m_contextColumn = 0;
    if (GetColumnMenuId() == 0 || headerPos.y() < 0 || headerPos.y() >= m_header->height())
        return false;
    // The columns as shown: the spare column is wider than its own width.
    CColumnSet shown = m_columns;
    for (int i = 1; i <= shown.Count() && i <= m_header->count(); ++i)
        shown.SetWidth(i, uint16_t(std::clamp(m_header->sectionSize(i - 1), 0, 0xFFFF)));
    // The offset turns the visible position into one along the whole header: x 30 in a header
    // scrolled by 200 is looked up at 230.
    m_contextColumn = shown.ColumnAtX(headerPos.x() + m_header->offset());
    const ColumnDescriptor* c = m_columns.At(m_contextColumn);
    return c && !c->IsFixed();
}

void CRecordListView::ShowColumnMenu(QPoint headerPos, QPoint globalPos)
{
    if (!HitColumnMenu(headerPos))
        return;
    // popup returns at once and the command comes later, so the menu has to outlive this call; it
    // is deleted when the next one is opened.
    delete m_lastMenu;
    m_lastMenu = nullptr;
    if (CCommandManager* commands = window()->findChild<CCommandManager*>(QString(), Qt::FindDirectChildrenOnly))
        m_lastMenu = commands->BuildPopupMenu(GetColumnMenuId(), this);
    if (m_lastMenu)
        m_lastMenu->popup(globalPos);
}

bool CRecordListView::OnCommand(uint32_t id)
{
    if (!HasCommand(id))
        return false;
    if (id == kInsertColumnCommand)
        return InsertColumn(m_contextColumn, 1000);
    if (id == kRemoveColumnCommand)
        return InsertColumn(m_contextColumn, 1001);
    // The field's number is the distance from the base, so the base plus 7 puts field 7 into the
    // remembered column.
    return InsertColumn(m_contextColumn, int(id - kColumnFieldBase));
}

bool CRecordListView::OnUpdateCommand(CCmdUI& cmdUI)
{
    if (!HasCommand(cmdUI.GetID()))
        return false;
    cmdUI.Enable(m_columns.At(m_contextColumn) != nullptr);
    return true;
}

bool CRecordListView::HasCommand(uint32_t id)
{
    if (GetColumnMenuId() == 0)
        return false;
    if (id == kInsertColumnCommand || id == kRemoveColumnCommand)
        return true;
    std::string title;
    uint16_t format = 0;
    // The base itself is no field command; the first is one above it. A number in the range must
    // also be a known field. The title and format are needed for the call alone and dropped.
    return id > kColumnFieldBase && id <= kColumnFieldBase + kColumnFieldLast &&
           GetFieldEntry(int(id - kColumnFieldBase), title, format);
}

void CRecordListView::keyPressEvent(QKeyEvent* event)
{
    // Enter with Alt or Ctrl, or in a view without an owner, goes on to the tree view; Shift does
    // not stop it from opening.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) && m_owner) {
        m_owner->OnDocUpdate(9002, nullptr);
        event->accept();
        return;
    }
    // The tree view handles the key first, so the check below sees the selection after the move
    // and steps in only where the key left nothing selected. Shift and Ctrl are left out there,
    // because with them an empty selection can be what the user wants.
    QTreeView::keyPressEvent(event);
    // The focus makes a row current without selecting it; an arrow that
    // cannot move past it (the last row, a list of one) would leave the
    // list unselected with nothing to show for the key.
    const bool plainMove = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) &&
                           (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up ||
                            event->key() == Qt::Key_Home || event->key() == Qt::Key_End ||
                            event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp);
    const QModelIndex current = selectionModel()->currentIndex();
    if (plainMove && current.isValid() && !selectionModel()->hasSelection())
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
