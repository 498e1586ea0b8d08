/*
 * Supplies the test configuration list and opens the document's list windows of every kind CanOpen
 * accepts. CConfigListFrame fills in what the plain list frame leaves to each kind: its table, its
 * editor, cloning and the notices to the document. CQtListWindowService creates the frame for a
 * kind, initialises it with the document and gives up with null if that fails or the table is
 * missing. Both ways of opening end in PlaceAndFill, which registers, places and fills the window.
 * Defect lists take their own way because they need a filter and may be filled later.
 */
#include "ui/lists/ConfigListFrame.h"

#include "ui/lists/GroupListFrame.h"
#include "ui/lists/PersonListFrame.h"
#include "ui/lists/SharedListFrame.h"
#include "ui/lists/TaskListFrame.h"

#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "ui/framework/ColumnFit.h"
#include "ui/framework/Icons.h"
#include "model/DefectTable.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/RecordListView.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QScrollBar>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace {

// No flags are given, so none of these columns is fixed and the last one left cannot be removed.
const ColumnDescriptor kDefaultColumns[] = {
    {1, 292, 20, 800, kFormatLeft, "Name"},
    {2, 80, 20, 200, kFormatLeft, "Brand"},
    {3, 80, 20, 200, kFormatLeft, "Model"},
};

}  // namespace

void CSystemListView::InitDefaultColumns()
{
    for (const ColumnDescriptor& c : kDefaultColumns)
        AddColumn(c);
}

bool CSystemListView::GetFieldEntry(int field, std::string& title, uint16_t& format) const
{
    // A table without a document, used only to look up the field's name. The range is checked
    // before the cast, since 65537 would otherwise turn into field 1.
    CSystemConfigList table(nullptr);
    if (field < 1 || field > 0xFFFF || !table.GetFieldName(uint16_t(field), title))
        return false;
    format = kFormatLeft;
    return true;
}

namespace {

const PlainListTraits kConfigTraits = {
    kListTestConfigs, kKindTestConfig, "Test Configs", "Test Config List", "configs", 140, "ConfigListPos",
    "Test Config", 14, 15, 16, 17, 52, "View Test Configs", "Edit Test Configs", "Delete Test Config",
    "D&uplicate Test Configs",
    "One or more test configurations will not be deleted because they are in use by another user.",
    "One or more test configs will not be duplicated because they are in use by another user.",
};

}  // namespace

CConfigListFrame::CConfigListFrame() : CPlainListFrame(kConfigTraits, new CSystemListView) {}

CDBRecordList* CConfigListFrame::NewEmptyList()
{
    auto* list = new CSystemConfigList(m_doc);
    // The list is told not to own its records, as they are not made for it.
    list->SetOwnsRecords(false);
    return list;
}

CDBRecordList* CConfigListFrame::Table() const
{
    // Null without a document; OpenListWindow takes a null table as a failed opening.
    return m_doc ? m_doc->GetConfigTable() : nullptr;
}

bool CConfigListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(EditorKind::TestConfig);
}

void CConfigListFrame::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // Needs a document, since m_doc is dereferenced here. The browse list passes to the editor
    // service.
    EditorService().OpenEditor(EditorKind::TestConfig, *m_doc, mode, std::move(browse), index);
}

void CConfigListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyConfigChanged(last, false);
}

CDBRecord* CConfigListFrame::CloneRecord(CDBRecord* record)
{
    auto* config = dynamic_cast<CSystemConfig*>(record);
    // Null when the record is not a test configuration.
    return config ? config->Clone() : nullptr;
}

void CConfigListFrame::AfterDuplicateAdded(CDBRecord* copy)
{
    m_doc->NotifyConfigAdded(copy);
}

// ---- the document's opener

namespace {

// The caller owns the new frame. Defect lists are absent because OpenListWindow handles them
// before it comes here; a new kind needs a case both here and in CanOpen.
CPlainListFrame* NewListFrame(uint32_t listKind)
{
    switch (listKind) {
    case kListTestConfigs: return new CConfigListFrame;
    case kListUserGroups: return new CUserGroupListFrame;
    case kListFilters: return new CFilterListFrame;
    case kListReports: return new CReportListFrame;
    case kListUsers: return new CUserListFrame;
    case kListCustomers: return new CCustomerListFrame;
    case kListWorkbook: return new CTaskListFrame;
    default: return nullptr;
    }
}

// A shown list window as wide as its columns need (their own widths, the
// rows in view fitted), where the main window has the room; true when it grew.
bool WidenForColumns(CRecordListFrame& frame)
{
    CRecordListView* view = frame.GetListView();
    if (!view || !view->isVisible())
        return false;
    view->Fitter().Fit();
    int columns = 0;
    for (int c = 0; c < view->header()->count(); ++c)
        if (!view->header()->isSectionHidden(c))
            columns += view->Fitter().BaseWidth(c);
    // Room for a vertical scroll bar too, which more rows bring.
    const int bar = view->verticalScrollBar()->isVisible()
                        ? 0
                        : view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    // The frame's width less the viewport's is what borders and a visible scroll bar take, so a
    // visible bar is not added again. A frame of 620 with a viewport of 590, columns of 700 and a
    // bar of 17 wants 747.
    const int wanted = frame.width() - view->viewport()->width() + columns + bar;
    // The window is only ever widened here, never made narrower.
    if (wanted <= frame.width())
        return false;
    frame.SetWindowSizeClamped(wanted, frame.height());
    return true;
}

// The document's opening of a list window once the frame is initialised:
// known to the document, placed where it was (or cascaded), filled (unless
// its filling is left to the window).
IListWindow* PlaceAndFill(CRecordListFrame* frame, CDBDoc& doc, uint32_t listKind, CDBRecordList& table,
                          const std::string& placement, bool fill = true)
{
    doc.SetListWindow(listKind, frame);
    // True when no placement can be read under this name; only such an opening widens the window
    // to its columns.
    const bool fresh = !CBaseChildFrame::ReadPlacementValue(placement);
    const bool cascade = frame->RestorePlacement(placement, true, QSize(620, 430), QSize(400, 200), QSize(-1, -1));
    // Filled before the widening below, which fits the columns to the rows in view.
    if (fill)
        frame->FillList(table);
    if (cascade) {
        // Shown again: not on top of the others; a first opening on this
        // machine also as wide as its columns.
        frame->move(NextCascadePosition(*frame));
        frame->CascadePlacement();
        // Once the window has grown, its place is worked out again for the new size.
        if (fresh && WidenForColumns(*frame))
            frame->move(NextCascadePosition(*frame));
        frame->GetListView()->setFocus();
    }
    return frame;
}

}  // namespace

bool CQtListWindowService::CanOpen(uint32_t listKind)
{
    switch (listKind) {
    case kListDefects:
    case kListTestConfigs:
    case kListUserGroups:
    case kListFilters:
    case kListReports:
    case kListUsers:
    case kListCustomers:
    case kListWorkbook: return true;
    default: return false;
    }
}

IListWindow* CQtListWindowService::OpenListWindow(uint32_t listKind, CDBDoc& doc)
{
    if (listKind == kListDefects)
        return OpenDefectList(doc);
    // Held by a unique_ptr so that each early return below deletes the frame.
    std::unique_ptr<CPlainListFrame> frame(NewListFrame(listKind));
    if (!frame)
        return nullptr;
    // InitList comes first because Table looks through the frame's document.
    if (!frame->InitList(&doc) || !frame->Table())
        return nullptr;
    // Released only when nothing more can be refused; from here on the window outlives this call.
    CPlainListFrame* window = frame.release();
    return PlaceAndFill(window, doc, listKind, *window->Table(), window->Traits().placement);
}

IListWindow* CQtListWindowService::OpenDefectList(CDBDoc& doc)
{
    // Checked before the frame is made, and PlaceAndFill below dereferences the table.
    if (!doc.GetDefectTable())
        return nullptr;
    auto* frame = new CDefectListFrame;
    if (!frame->InitList(&doc, doc.GetListSettings().defectListFilter)) {
        // This frame is a plain pointer, so a refused InitList has to delete it by hand.
        delete frame;
        return nullptr;
    }
    // The window is filled in one of two ways: after its first paint, or at once by PlaceAndFill.
    // The same flag decides both, so the list is not filled twice.
    if (m_fillAfterPaint)
        frame->FillAfterFirstPaint();
    return PlaceAndFill(frame, doc, kListDefects, *doc.GetDefectTable(), frame->GetPlacementValueName(),
                        !m_fillAfterPaint);
}
