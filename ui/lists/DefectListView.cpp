#include "ui/lists/DefectListView.h"

#include "app/AppPrefs.h"
#include "model/Defect.h"
#include "store/DBRecordList.h"
#include "ui/framework/CommandManager.h"
#include "ui/framework/Icons.h"
#include "ui/lists/RecordListFrame.h"

#include "ui/lists/DefectListRules.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QStyle>
#include <QMenu>
#include <QPainter>

namespace {

const ColumnDescriptor kDefaultColumns[] = {
    {kDefectIconField, 28, 0, 0, 0, "", kColumnFixed},
    {1, 32, 20, 100, kFormatRight, "No."},
    {2, 234, 50, 400, kFormatLeft, "Summary"},
    {4, 112, 50, 200, kFormatLeft, "Type"},
    {5, 78, 50, 200, kFormatLeft, "Priority"},
    {6, 102, 50, 200, kFormatLeft, "Status"},
};

const char* const kFieldTitles[46] = {
    nullptr,          "No.",           "Summary",         "Product",          "Type",
    "Priority",       "Status",        "Resolution",      "Date Found",       "Found by",
    "Duplicate",      "Reproduced",    "Version Found",   "Test Config",      "Date Assigned",
    "Assigned To",    "Date Fixed",    "Fixed By",        "Version Fixed",    "Time to Fix",
    "Documentation",  "Test Plan",     "Date Verified",   "Verified By",      "Component",
    "Reference",      "How Many",      "Date Entered",    "Entered By",       "Date Estimated",
    "Estimated By",   "Est. Effort",   "Est. Date",       "Severity",         "Work Around?",
    "Release Notes?", "Release Version", "Last Modified", "Estimated Version", "Company",
    "Date Closed",    "Closed By",     "Close Resolution", "Disposition",     "Found By Group",
    "Attachments?",
};
const char* const kLongFieldTitles[4] = {"Description", "Work Around", "Release Notes", "Fix Notes"};

constexpr int kIconTop = 2;
constexpr int kIconLeft = 2;
constexpr int kIconStep = 12;
constexpr int kIconSize = 12;

QIcon StandardOr(uint32_t id, QStyle::StandardPixmap fallback)
{
    QIcon icon;
    if (FindResourceIcon(id, icon))
        return icon;
    return QApplication::style()->standardIcon(fallback);
}

}  // namespace

const char* DefectFieldTitle(int field)
{
    if (field >= 1 && field <= 45)
        return kFieldTitles[field];
    if (field >= 200 && field <= 203)
        return kLongFieldTitles[field - 200];
    return nullptr;
}

// ---- delegate

CDefectRowDelegate::CDefectRowDelegate(CDefectListView& view) : CCutToFitDelegate(&view), m_view(view) {}

QColor CDefectRowDelegate::Ink(const CDefect& defect, bool selected, bool greyPassed, const QPalette& palette,
                               QPalette::ColorGroup group)
{
    if (selected)
        return palette.color(group, QPalette::HighlightedText);
    if (defect.GetStatus() == 5 || (defect.GetStatus() == 4 && greyPassed))
        return palette.color(QPalette::Disabled, QPalette::Text);
    return palette.color(group, QPalette::Text);
}

void CDefectRowDelegate::StateIcons(const CDefect& defect, const QIcon*& left, const QIcon*& right)
{
    left = defect.IsNew() ? &CDefectListView::NewIcon() : defect.IsChanged() ? &CDefectListView::ChangedIcon() : nullptr;
    right = IsClosedStatus(defect.GetStatus()) ? &CDefectListView::ClosedIcon()
            : defect.IsAssignedToMe()          ? &CDefectListView::MineIcon()
                                               : nullptr;
}

void CDefectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    CDefect* defect = m_view.DefectAtRow(index.row());
    if (!defect)
        return;
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const bool selected = o.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = o.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(o.rect, o.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    if (m_view.GetColumnId(index.column() + 1) == kDefectIconField) {
        const QIcon* left = nullptr;
        const QIcon* right = nullptr;
        StateIcons(*defect, left, right);
        const int top = o.rect.top() + kIconTop;
        if (left)
            left->paint(painter, QRect(o.rect.left() + kIconLeft, top, kIconSize, kIconSize));
        if (right)
            right->paint(painter, QRect(o.rect.left() + kIconLeft + kIconStep, top, kIconSize, kIconSize));
        return;
    }
    const bool greyPassed = gAppPrefs && gAppPrefs->m_strikeClosedDefects != 0;
    painter->setPen(Ink(*defect, selected, greyPassed, o.palette, group));
    DrawCellText(painter, o.rect, o.text, o.displayAlignment & Qt::AlignHorizontal_Mask, QFontMetrics(o.font));
}

// ---- view

CDefectListView::CDefectListView()
{
    setItemDelegate(new CDefectRowDelegate(*this));
    setObjectName(QStringLiteral("DefectListView"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void CDefectListView::InitDefaultColumns()
{
    for (const ColumnDescriptor& c : kDefaultColumns)
        AddColumn(c);
    // Sorted by "No." and nothing else.
    Columns().Sort() = ColumnSortState{2, -1, 1, 1};
}

bool CDefectListView::GetFieldEntry(int field, std::string& title, uint16_t& format) const
{
    const char* text = field >= 1 && field <= 45 ? kFieldTitles[field] : nullptr;
    if (!text)
        return false;
    title = text;
    format = field == 1 ? kFormatRight : kFormatLeft;  // the number
    return true;
}

CDefect* CDefectListView::DefectAtRow(int row) const
{
    return dynamic_cast<CDefect*>(const_cast<CDefectListView*>(this)->Model().RecordAtRow(row));
}

const QIcon& CDefectListView::ClosedIcon()
{
    static const QIcon icon = StandardOr(187, QStyle::SP_DialogApplyButton);
    return icon;
}

const QIcon& CDefectListView::NewIcon()
{
    static const QIcon icon = StandardOr(164, QStyle::SP_FileDialogNewFolder);
    return icon;
}

const QIcon& CDefectListView::MineIcon()
{
    static const QIcon icon = StandardOr(150, QStyle::SP_ArrowRight);
    return icon;
}

const QIcon& CDefectListView::ChangedIcon()
{
    static const QIcon icon = StandardOr(245, QStyle::SP_BrowserReload);
    return icon;
}

// The header shows its own Columns menu; the rows show "Defect Actions".
void CDefectListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (CRecordListFrame* frame = GetOwnerFrame()) {
        frame->BringForward();
        viewport()->update();
        if (auto* commands = window()->findChild<CCommandManager*>(QString(), Qt::FindDirectChildrenOnly)) {
            QMenu* menu = commands->BuildPopupMenu(274, this);
            if (menu) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(event->globalPos());
            }
        }
    }
    event->accept();
}
