/*
 * Supplies the defect list's columns, draws its rows and opens their context menu. For each cell
 * the delegate asks the view for the row's defect and the column's field, then paints either the
 * state icons or text in a colour chosen from the defect's status. The icons are built once and
 * shared by all views. Column headings and alignment come from the defect field table, both for
 * the default columns and for those offered through GetFieldEntry.
 */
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

uint16_t FormatOf(uint16_t field)
{
    return field == kDefectNumber ? kFormatRight : kFormatLeft;
}

// A column of the field table under its heading.
ColumnDescriptor FieldColumn(uint16_t field, uint16_t width, uint16_t minWidth, uint16_t maxWidth)
{
    // The lookup is dereferenced unchecked, so the field must be one the table holds.
    return {int16_t(field), width, minWidth, maxWidth, FormatOf(field), FindDefectField(field)->name};
}

const ColumnDescriptor kDefaultColumns[] = {
    {kDefectIconField, 28, 0, 0, 0, "", kColumnFixed},
    FieldColumn(kDefectNumber, 32, 20, 100),
    FieldColumn(kDefectSummary, 234, 50, 400),
    FieldColumn(kDefectType, 112, 50, 200),
    FieldColumn(kDefectPriority, 78, 50, 200),
    FieldColumn(kDefectStatus, 102, 50, 200),
};

// Two icons fit side by side in the 28 pixel icon column: the right one starts at 2 + 12 = 14 and
// ends at 26.
constexpr int kIconTop = 2;
constexpr int kIconLeft = 2;
constexpr int kIconStep = 12;
constexpr int kIconSize = 12;

QIcon StandardOr(uint32_t id, QStyle::StandardPixmap fallback)
{
    // The style's own picture stands in when the resource has no icon under this id.
    QIcon icon;
    if (FindResourceIcon(id, icon))
        return icon;
    return QApplication::style()->standardIcon(fallback);
}

}  // namespace

// ---- delegate

CDefectRowDelegate::CDefectRowDelegate(CDefectListView& view) : CCutToFitDelegate(&view), m_view(view) {}

QColor CDefectRowDelegate::Ink(const CDefect& defect, bool selected, bool greyPassed, const QPalette& palette,
                               QPalette::ColorGroup group)
{
    if (selected)
        return palette.color(group, QPalette::HighlightedText);
    // The grey comes from the Disabled group whatever group was passed in, so it is the same in
    // active and inactive windows.
    if (defect.GetStatus() == 5 || (defect.GetStatus() == 4 && greyPassed))
        return palette.color(QPalette::Disabled, QPalette::Text);
    return palette.color(group, QPalette::Text);
}

void CDefectRowDelegate::StateIcons(const CDefect& defect, const QIcon*& left, const QIcon*& right)
{
    // Each side has room for one icon, so the order of the tests is a ranking: new hides changed,
    // and closed hides assigned to me. The pointers refer to static icons and need no freeing.
    left = defect.IsNew() ? &CDefectListView::NewIcon() : defect.IsChanged() ? &CDefectListView::ChangedIcon() : nullptr;
    right = IsClosedStatus(defect.GetStatus()) ? &CDefectListView::ClosedIcon()
            : defect.IsAssignedToMe()          ? &CDefectListView::MineIcon()
                                               : nullptr;
}

void CDefectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row without a defect is left wholly unpainted, background included.
    CDefect* defect = m_view.DefectAtRow(index.row());
    if (!defect)
        return;
    QStyleOptionViewItem o = option;
    // Fills in the cell's text, font and alignment from the model, which the drawing below relies
    // on; it works on a copy because option is const.
    initStyleOption(&o, index);
    const bool selected = o.state.testFlag(QStyle::State_Selected);
    // Background and ink take the same group, so a selected row keeps a matching pair of colours
    // when the window is inactive.
    const QPalette::ColorGroup group = o.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(o.rect, o.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    // The model counts columns from 0, GetColumnId from 1.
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
    // Without loaded preferences, defects of status 4 keep the normal text colour.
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
    // Files can be dropped here, but rows cannot be dragged out.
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
    // The range is tested before the cast, which would otherwise cut 65537 down to 1 and find the
    // wrong field. When false is returned, title and format are left untouched.
    const DefectFieldInfo* info = field > 0 && field <= 0xFFFF ? FindDefectField(uint16_t(field)) : nullptr;
    if (!info || info->kind != DefectColumnKind::list)
        return false;
    title = info->name;
    format = FormatOf(info->field);
    return true;
}

CDefect* CDefectListView::DefectAtRow(int row) const
{
    // Gives null when the row's record is missing or is not a defect, so callers must test the
    // result as paint does.
    return dynamic_cast<CDefect*>(const_cast<CDefectListView*>(this)->Model().RecordAtRow(row));
}

// Built at the first call rather than at program start, because the fallback needs the
// application's style; the other three icons work the same way.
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
    // Without an owner frame or a command manager directly under the window no menu opens, but the
    // event is still accepted below and goes no further up.
    if (CRecordListFrame* frame = GetOwnerFrame()) {
        frame->BringForward();
        viewport()->update();
        if (auto* commands = window()->findChild<CCommandManager*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Not freed when it closes: a command chosen in it runs inside
            // the menu's own event handler, and the first event pump of a
            // long command (its status box) would free the menu under that
            // handler. The next menu opens only once the command is over.
            delete m_rowMenu;
            m_rowMenu = commands->BuildPopupMenu(274, this);
            // popup returns at once while the menu is still open, so the menu must outlive this
            // handler; m_rowMenu holds it.
            if (m_rowMenu)
                m_rowMenu->popup(event->globalPos());
        }
    }
    event->accept();
}
