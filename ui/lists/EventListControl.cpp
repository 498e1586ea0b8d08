/*
 * Shows a defect's workflow events as a flat view of four columns, with each cell's text worked
 * out from the event whenever the view asks for it. The table passes inserts and removals on to
 * its model, which holds plain pointers in row order and announces each change to the view. The
 * model uses its document only to turn a person id into a name. Events must outlive their rows,
 * since neither class deletes them.
 */
#include "ui/lists/EventListControl.h"

#include "app/DBDoc.h"
#include "foundation/Dates.h"
#include "foundation/LongText.h"
#include "model/DefectEvent.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "ui/framework/ColumnFit.h"
#include "ui/framework/CutToFitDelegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace {

struct EventColumn {
    const char* heading;
    int width;
};
// The order must match the case numbers in CellText; widths are unscaled, and InitColumns scales
// them.
const EventColumn kColumns[] = {{"Action", 53}, {"Date", 67}, {"Who", 114}, {"Other Information", 512}};
constexpr int kColumnCount = 4;

}  // namespace

int CDefectEventModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is an event row, and events have no children.
    return parent.isValid() ? 0 : int(m_events.size());
}

int CDefectEventModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

std::string CDefectEventModel::CellText(const CDefectEvent& event, int column) const
{
    std::string text;
    switch (column) {
    case 0: event.GetActionName(text); break;
    case 1:
        // 0xFFFFFFFF marks an event without a date, whose cell stays empty.
        if (event.m_date != 0xFFFFFFFF)
            FormatDate(event.m_date, false, text);
        break;
    case 2:
        // Person id 0, a model without a document or an id not found leaves the cell empty.
        if (event.m_person != 0 && m_owner && m_owner->GetUserTable())
            if (auto* person = dynamic_cast<CUser*>(m_owner->GetUserTable()->FindById(event.m_person)))
                person->GetDisplayName(text);
        break;
    case 3: event.GetOtherInfo(text); break;
    default: break;
    }
    return text;
}

QVariant CDefectEventModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which At gives null, so this lookup can come before the
    // validity test.
    const CDefectEvent* event = At(index.row());
    if (!index.isValid() || !event)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(CellText(*event, index.column()));
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant CDefectEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString::fromUtf8(kColumns[section].heading);
    return {};
}

void CDefectEventModel::Insert(int row, CDefectEvent* event)
{
    if (!event)
        return;
    // With three rows, -1 becomes 0 and 9 becomes 3, which appends.
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    m_events.insert(m_events.begin() + row, event);
    endInsertRows();
}

void CDefectEventModel::Remove(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    m_events.erase(m_events.begin() + row);
    endRemoveRows();
}

void CDefectEventModel::Clear()
{
    beginResetModel();
    m_events.clear();
    endResetModel();
}

CDefectEvent* CDefectEventModel::At(int row) const
{
    return row >= 0 && row < rowCount() ? m_events[size_t(row)] : nullptr;
}

void CDefectEventModel::SetOwner(CDBDoc* doc)
{
    m_owner = doc;
    // The names depend on the document, so filled rows are redrawn; an empty model has no last
    // cell to name.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}

CDefectEventTable::CDefectEventTable(QWidget* parent) : QTreeView(parent), m_model(new CDefectEventModel)
{
    SetUpRecordRows(*this);
    setModel(m_model);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    // Each column shows its texts; "Other Information" takes the rest.
    m_fitter = new CColumnFitter(*this);
    m_fitter->SetAutoFit(true);
    m_fitter->SetFitRules({}, [this](int) { return ScaledWidth(*this, 300); }, 0);
    m_fitter->SetSpareColumn(kColumnCount - 1);
}

CDefectEventTable::~CDefectEventTable()
{
    // The model has no parent to delete it, so the table does, after the view has let go of it.
    setModel(nullptr);
    delete m_model;
}

void CDefectEventTable::InitColumns(CDBDoc* owner)
{
    m_model->SetOwner(owner);
    for (int c = 0; c < kColumnCount; ++c)
        header()->resizeSection(c, ScaledWidth(*this, kColumns[c].width));
    m_fitter->SectionsReset();
    m_fitter->FitLater();
}

void CDefectEventTable::InsertEvent(int row, CDefectEvent* event)
{
    m_model->Insert(row, event);
}

int CDefectEventTable::GetSelectedEvent() const
{
    // If the third row is the first one selected, row is 2 and the result 3; subtract one before
    // passing it to EventAt.
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (selectionModel()->isRowSelected(row, {}))
            return row + 1;
    return 0;
}
