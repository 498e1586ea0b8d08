/*
 * Keeps rows in a flat list model and shows them in list views. The model counts rows from 0,
 * while the views' public methods count positions from 1 and subtract one on the way in. Each row
 * carries a mark: the plain list sets it along with the selection, while the checkable list uses
 * it as the state of the check box. The model owns the rows, but a row only points at its record
 * and holds a copy of the name made when the row was created.
 */
#include "ui/framework/ListBoxes.h"

#include "foundation/Compare.h"
#include "store/DBRecord.h"
#include "ui/framework/CutToFitDelegate.h"
#include "ui/framework/Icons.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <algorithm>

namespace {

// A null record gives an empty name, so callers need not test first.
std::string NameOf(CDBRecord* record)
{
    std::string name;
    if (record)
        record->GetName(name);
    return name;
}

}  // namespace

// ---- model

int CRowItemModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CRowItemModel::data(const QModelIndex& index, int role) const
{
    const CRowItem* item = At(index.row());
    if (!index.isValid() || !item)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(item->name);
    // Any nonzero mark shows as checked; lists that are not checkable give no state and so show no
    // box.
    if (role == Qt::CheckStateRole && m_checkable)
        return int(item->mark ? Qt::Checked : Qt::Unchecked);
    return {};
}

void CRowItemModel::Insert(int row, std::unique_ptr<CRowItem> item)
{
    // With 3 rows, a request for row 7 becomes 3, which appends, and -1 becomes 0.
    row = std::clamp(row, 0, rowCount());
    // Qt needs the change of the vector to happen between the begin and end calls, with the very
    // row that is inserted, or the views lose step with the model.
    beginInsertRows({}, row, row);
    m_items.insert(m_items.begin() + row, std::move(item));
    endInsertRows();
}

std::unique_ptr<CRowItem> CRowItemModel::Take(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    beginRemoveRows({}, row, row);
    // Moved out before the erase, so the caller receives the row alive and owns it.
    std::unique_ptr<CRowItem> item = std::move(m_items[size_t(row)]);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
    return item;
}

void CRowItemModel::Clear()
{
    // An empty model is left alone, which spares the views a needless reset.
    if (m_items.empty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
}

CRowItem* CRowItemModel::At(int row) const
{
    return row >= 0 && row < rowCount() ? m_items[size_t(row)].get() : nullptr;
}

void CRowItemModel::RowChanged(int row)
{
    emit dataChanged(index(row), index(row));
}

void CRowItemModel::AllChanged()
{
    // An empty model has no first or last index to report.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

// ---- CAdvListbox

CAdvListbox::CAdvListbox(QWidget* parent, bool checkable) : QListView(parent), m_rows(new CRowItemModel(checkable))
{
    setModel(m_rows);
    setItemDelegate(new CCutToFitDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the view take one row's height for all rows, which keeps long lists quick.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
}

CAdvListbox::~CAdvListbox()
{
    // The model was made without a parent, so it is deleted by hand, after the view has let go of
    // it.
    setModel(nullptr);
    delete m_rows;
}

void CAdvListbox::AddItem(std::unique_ptr<CRowItem> item)
{
    if (item)
        m_rows->Insert(m_rows->rowCount(), std::move(item));
}

void CAdvListbox::InsertItem(int position, std::unique_ptr<CRowItem> item)
{
    // Position 1 is row 0. The model clamps the row, so position 0 also inserts at the front and
    // one too large appends.
    if (item)
        m_rows->Insert(position - 1, std::move(item));
}

std::string CAdvListbox::GetItemName(int position) const
{
    // Position 0 becomes row -1, for which the model gives null; the getters then answer with an
    // empty value.
    const CRowItem* item = m_rows->At(position - 1);
    return item ? item->name : std::string();
}

CDBRecord* CAdvListbox::GetItemRecord(int position) const
{
    const CRowItem* item = m_rows->At(position - 1);
    return item ? item->record : nullptr;
}

uint32_t CAdvListbox::GetItemId(int position) const
{
    const CRowItem* item = m_rows->At(position - 1);
    return item ? item->id : 0;
}

void CAdvListbox::SelectAll()
{
    // Must run before the selection changes, since it looks for rows not yet selected. Rows
    // already selected keep the mark they have.
    for (int i = 1; i <= GetCount(); ++i)
        if (!IsSelected(i))
            m_rows->At(i - 1)->mark = 1;
    selectAll();
}

void CAdvListbox::DeselectAll()
{
    // As in SelectAll, the marks come first: once the selection is cleared, no row would be found.
    for (int i = 1; i <= GetCount(); ++i)
        if (IsSelected(i))
            m_rows->At(i - 1)->mark = 0;
    clearSelection();
}

int CAdvListbox::GetCount() const
{
    return m_rows->rowCount();
}

bool CAdvListbox::IsSelected(int position) const
{
    return position >= 1 && position <= GetCount() && selectionModel()->isSelected(m_rows->index(position - 1));
}

void CAdvListbox::SetItemMark(int position, uint32_t mark)
{
    CRowItem* item = m_rows->At(position - 1);
    if (!item)
        return;
    item->mark = mark;
    // The row keeps the full mark value, but the selection shows only whether it is zero.
    selectionModel()->select(m_rows->index(position - 1),
                             mark ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

uint32_t CAdvListbox::GetItemMark(int position) const
{
    const CRowItem* item = m_rows->At(position - 1);
    return item ? item->mark : 0;
}

void CAdvListbox::DeleteItem(int position)
{
    // The returned row is dropped at once, which destroys it; its record is not touched.
    TakeItem(position);
}

std::unique_ptr<CRowItem> CAdvListbox::TakeItem(int position)
{
    return m_rows->Take(position - 1);
}

void CAdvListbox::DeleteAllItems()
{
    m_rows->Clear();
}

bool CAdvListbox::HasSelection() const
{
    return selectionModel()->hasSelection();
}

int CAdvListbox::GetFirstSelected() const
{
    for (int i = 1; i <= GetCount(); ++i)
        if (IsSelected(i))
            return i;
    // Positions start at 1, so 0 can stand for no selection.
    return 0;
}

int CAdvListbox::GetLastSelected() const
{
    for (int i = GetCount(); i >= 1; --i)
        if (IsSelected(i))
            return i;
    return 0;
}

// ---- CItemToTrackListbox

void CItemToTrackListbox::Fill(CRecordList* list)
{
    if (!list)
        return;
    // Record lists count from 1 too. Rows are appended in list order, after those already there
    // and without sorting.
    for (uint32_t i = 1; i <= list->GetCount(); ++i) {
        auto* record = static_cast<CDBRecord*>(list->ItemAt(i));
        // Named with its class because this class's own AddItem, which takes a record, hides the
        // inherited one.
        CAdvListbox::AddItem(std::make_unique<CRowItem>(CRowItem{0, NameOf(record), record, 0}));
    }
}

void CItemToTrackListbox::AddItem(CDBRecord* record)
{
    auto item = std::make_unique<CRowItem>(CRowItem{0, NameOf(record), record, 0});
    int position = 1;
    // Stops at the first greater name, so equal names keep the order they were added in. Into A,
    // C, C a new B goes to position 2 and a new C to position 4. This relies on the rows being
    // sorted already, which Fill does not see to.
    while (position <= GetCount() && CompareStrings(GetItemName(position), item->name) <= 0)
        ++position;
    InsertItem(position, std::move(item));
}

void CItemToTrackListbox::RemoveItem(CDBRecord* record)
{
    for (int i = 1; i <= GetCount(); ++i)
        if (GetItemRecord(i) == record) {
            DeleteItem(i);
            // Only the first row of the record goes. Leaving at once also avoids walking on over
            // positions that have shifted.
            return;
        }
}

// ---- CCheckableItemList

CCheckableItemList::CCheckableItemList(QWidget* parent) : CAdvListbox(parent, true)
{
    setCursor(ResourceCursor(202));
}

void CCheckableItemList::AddItem(const std::string& text, bool checked, uint32_t id)
{
    // These rows carry an id but no record, so GetItemRecord gives null for them.
    CAdvListbox::AddItem(std::make_unique<CRowItem>(CRowItem{checked ? 1u : 0u, text, nullptr, id}));
}

void CCheckableItemList::Fill(CRecordList* list, bool checked, bool addNotSet, const char* notSetText)
{
    m_list = list;
    // This row comes first, has id 0 and is added even when there is no list. If it is checked,
    // GetCheckedIds includes a 0.
    if (addNotSet)
        AddItem(notSetText ? notSetText : "<<not set>>", checked, 0);
    if (!list)
        return;
    for (uint32_t i = 1; i <= list->GetCount(); ++i) {
        auto* record = static_cast<CDBRecord*>(list->ItemAt(i));
        // Deleted records are left out, so a row's position can differ from the record's place in
        // the list: if the second of three is deleted, the third shows at position 2.
        if (record && !record->IsDeleted())
            AddItem(NameOf(record), checked, record->GetId());
    }
}

void CCheckableItemList::CheckAll()
{
    // Rows are reached through the model here, so the count starts at 0, unlike the positions of
    // the public methods.
    for (int i = 0; i < GetCount(); ++i)
        Rows().At(i)->mark = 1;
    // One notice after the loop repaints the list, instead of one for each row.
    Rows().AllChanged();
}

void CCheckableItemList::UncheckAll()
{
    for (int i = 0; i < GetCount(); ++i)
        Rows().At(i)->mark = 0;
    Rows().AllChanged();
}

bool CCheckableItemList::IsChecked(int position) const
{
    return GetItemMark(position) != 0;
}

void CCheckableItemList::SetChecked(int position, bool checked)
{
    if (CRowItem* item = Rows().At(position - 1)) {
        item->mark = checked ? 1 : 0;
        Rows().AllChanged();
    }
}

void CCheckableItemList::CheckIds(const std::vector<uint32_t>& ids)
{
    for (int i = 0; i < GetCount(); ++i) {
        CRowItem* item = Rows().At(i);
        // Sets every row, so earlier checks are replaced, not added to. With row ids 0, 5, 9 and
        // the list {5}, only 5 ends up checked.
        item->mark = std::find(ids.begin(), ids.end(), item->id) != ids.end() ? 1 : 0;
    }
    Rows().AllChanged();
}

void CCheckableItemList::UncheckIds(const std::vector<uint32_t>& ids)
{
    for (int i = 0; i < GetCount(); ++i) {
        CRowItem* item = Rows().At(i);
        // The mirror image of CheckIds: rows not listed become checked. With row ids 0, 5, 9 and
        // the list {5}, 0 and 9 are checked and 5 is clear.
        item->mark = std::find(ids.begin(), ids.end(), item->id) != ids.end() ? 0 : 1;
    }
    Rows().AllChanged();
}

std::vector<uint32_t> CCheckableItemList::GetCheckedIds() const
{
    // The ids come in row order; an id held by two checked rows appears twice.
    std::vector<uint32_t> ids;
    for (int i = 0; i < GetCount(); ++i)
        if (Rows().At(i)->mark)
            ids.push_back(Rows().At(i)->id);
    return ids;
}

std::vector<uint32_t> CCheckableItemList::GetUncheckedIds() const
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < GetCount(); ++i)
        if (!Rows().At(i)->mark)
            ids.push_back(Rows().At(i)->id);
    return ids;
}

void CCheckableItemList::mousePressEvent(QMouseEvent* event)
{
    // Other buttons keep the usual behaviour of the list.
    if (event->button() != Qt::LeftButton) {
        CAdvListbox::mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left click anywhere on a row toggles its check, not just on the box. The base class is not
    // called, so the click does not select the row; a click below the last row changes no check.
    if (index.isValid())
        SetChecked(index.row() + 1, !IsChecked(index.row() + 1));
    setFocus(Qt::MouseFocusReason);
    event->accept();
}
