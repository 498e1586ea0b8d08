/*
 * Shows a document's task table as the workbook list, where to-do tasks stand beside entries that
 * represent defects. The view draws a check mark and an icon in two columns, and the frame decides
 * which records are listed, reported, opened, deleted or duplicated. IsDefectEntry separates the
 * two kinds: an entry hides with its defect, needs the defect editor, and is refused by delete and
 * duplicate. Defect notifications go to the table first and to the rows second, so the list
 * follows the table and not the other way round.
 */
#include "ui/lists/TaskListFrame.h"

#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "app/DefectSearch.h"
#include "model/Defect.h"
#include "model/ModelServices.h"
#include "model/Task.h"
#include "model/User.h"
#include "platform/UserInterface.h"
#include "store/DBRecordList.h"
#include "ui/framework/Icons.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPushButton>

namespace {

// Duplicate asks for "Add Tasks", as adding one does.
const PlainListTraits kTaskTraits = {
    kListWorkbook, kKindTask, "Workbook", "Task List", "workbook", 227, "TaskListPos", "Task", 42, 43, 44, 45, 42,
    "View Tasks", "Edit Tasks", "Delete Tasks", "D&uplicate Tasks",
    "One or more tasks will not be deleted because they are in use by another user.",
    "One or more tasks will not be duplicated because they are in use by another user.",
};

constexpr const char* kDeleteDefects = "One or more tasks will not be deleted because they are defects. You must "
                                       "delete defects from the defect list window.";
constexpr const char* kDuplicateDefects = "One or more tasks will not be duplicated because they are defects. You "
                                          "must duplicate defects from the defect list window.";

// Gives null for a null record as well as for one of another type, so callers need only test the
// result.
CTaskRecord* TaskOf(CDBRecord* record)
{
    return dynamic_cast<CTaskRecord*>(record);
}

}  // namespace

// ---- view

CTaskListView::CTaskListView()
    : CFieldTableListView({{1, 32, 0, 0, kFormatLeft, "Done"},
                           {2, 32, 0, 0, kFormatLeft, "Type"},
                           {4, 234, 50, 400, kFormatLeft, "Summary"},
                           {5, 112, 50, 200, kFormatLeft, "Due By"},
                           {3, 78, 50, 200, kFormatLeft, "Priority"}},
                          228,
                          {{1, kFormatLeft, "Done"},
                           {2, kFormatLeft, "Type"},
                           {3, kFormatLeft, "Priority"},
                           {4, kFormatLeft, "Summary"},
                           {5, kFormatLeft, "Due By"},
                           {6, kFormatLeft, "Date Entered"},
                           {7, kFormatLeft, "Assigned To"}},
                          2, 1, 4)
{
}

std::string CTaskListView::GetCellText(CDBRecord* record, int position) const
{
    // A column's position is not its field number, so the field has to be looked up: Due By is
    // field 5 but stands fourth in the constructor's first list.
    const int16_t field = Columns().FieldAt(position);
    if (field == CTaskRecord::kFieldStatus || field == CTaskRecord::kFieldType)
        return std::string();
    return CFieldTableListView::GetCellText(record, position);
}

QVariant CTaskListView::GetCellData(CDBRecord* record, int position, int role) const
{
    const CTaskRecord* task = TaskOf(record);
    if (!task)
        return {};
    const int16_t field = Columns().FieldAt(position);
    const bool done = task->GetStatus() == kTaskStatusDone;
    switch (role) {
    case Qt::ForegroundRole:
        // This role ignores the field, so a done task is greyed across its whole row; an invalid
        // QVariant leaves the normal colour.
        return done ? QVariant(palette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
    case Qt::CheckStateRole:
        return field == CTaskRecord::kFieldStatus ? QVariant(done ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DecorationRole:
        if (field != CTaskRecord::kFieldType)
            return {};
        // Tested before the kind, so an entry for a defect gets the defect icon whatever kind it
        // reports. Only reminders get the other icon, and the remaining tasks have none.
        if (task->IsDefectEntry())
            return ResourceIcon(QStringLiteral("defects"));
        if (task->GetKind() == kTaskKindReminder)
            return ResourceIcon(QStringLiteral("workbook"));
        return {};
    default: return {};
    }
}

// ---- frame

CTaskListFrame::CTaskListFrame() : CPlainListFrame(kTaskTraits, new CTaskListView) {}

bool CTaskListFrame::OnCreateFrame()
{
    if (!CPlainListFrame::OnCreateFrame())
        return false;
    // Reached only once the base has created the frame, because the pane's buttons are used
    // without a null check.
    Pane().Button(kCodeView)->setToolTip(QStringLiteral("View Task/Defect"));
    Pane().Button(kCodeAdd)->setToolTip(QStringLiteral("Add To Do Task"));
    Pane().Button(kCodeEdit)->setToolTip(QStringLiteral("Edit Task/Defect"));
    Pane().Button(kCodeDelete)->setToolTip(QStringLiteral("Delete Task/Defect"));
    return true;
}

CDBRecordList* CTaskListFrame::NewEmptyList()
{
    auto* list = new CTaskTable(m_doc);
    // The window's list only refers to tasks held by the document's table, so it must not free
    // them when it goes away.
    list->SetOwnsRecords(false);
    return list;
}

CDBRecordList* CTaskListFrame::Table() const
{
    return m_doc ? m_doc->GetTaskTable() : nullptr;
}

bool CTaskListFrame::IsListed(CDBRecord* record) const
{
    CTaskRecord* task = TaskOf(record);
    if (!task || task->IsDeleted() || !m_doc || !m_doc->GetSecurity())
        return false;
    // A deleted defect hides its entry even while the entry itself is not marked deleted.
    if (task->IsDefectEntry() && task->GetDefect()->IsDeleted())
        return false;
    // A null user switches the assignee filter off, which covers both a single-user project and
    // one without a login.
    const CUser* me = m_doc->IsMultiUser() ? m_doc->GetCurrentUser() : nullptr;
    // Nobody logged in: nobody to hide a task from.
    if (!me || task->GetScope() != kTaskScopeAssignee)
        return true;
    // Users are compared by address, so this relies on both calls handing out the same object for
    // the same user.
    return task->GetAssignedUser() == me;
}

bool CTaskListFrame::MayReport(CDBRecord& record) const
{
    if (!CPlainListFrame::MayReport(record))
        return false;
    const CTaskRecord* task = TaskOf(&record);
    // The order of the tests matters: GetDefect is dereferenced only after the record is known to
    // be a defect entry. A plain task needs no more than the base's consent.
    return task && (!task->IsDefectEntry() || MaySeeDefect(*m_doc, *task->GetDefect()));
}

std::string CTaskListFrame::LeftOutText(const std::vector<CDBRecord*>& left) const
{
    std::vector<CDefect*> defects;
    for (CDBRecord* record : left)
        if (const CTaskRecord* task = TaskOf(record); task && task->IsDefectEntry())
            defects.push_back(task->GetDefect());
    // The defect wording is used only if every record left out is a defect entry. With three left
    // out and two of them defects, 2 differs from 3 and the base's general text is used.
    if (defects.size() != left.size())
        return CPlainListFrame::LeftOutText(left);
    return HiddenDefectsText(*m_doc, defects) + "\n\nThey are left out.";
}

// The flag has no effect, since a refill rebuilds all rows anyway.
void CTaskListFrame::Refresh(bool)
{
    Refill();
}

void CTaskListFrame::ResetView()
{
    CPlainListFrame::ResetView();
    Refresh(true);
}

void CTaskListFrame::RefreshList(CDBRecord*)
{
    // Names the base class on purpose: this class's own Refresh would refill the list and lose the
    // selection. The record is ignored, as the whole list is redone.
    CRecordListFrame::Refresh(true);
}

void CTaskListFrame::ShowEntryOf(CDefect* defect)
{
    CTaskTable* table = m_doc ? m_doc->GetTaskTable() : nullptr;
    CTaskRecord* entry = table ? table->FindDefectEntry(defect) : nullptr;
    if (!entry)
        return;
    // Positions start at 1, and the range test takes both 0 and a number past the count as not
    // shown. With five rows, 1 to 5 redraws and anything else adds a row.
    const uint32_t at = m_shown->IndexOf(entry);
    if (at >= 1 && at <= m_shown->GetCount())
        RefreshList(entry);
    else
        AddRecordToList(entry);
}

// The table drops an entry only after telling the windows, so the row goes
// before the entry is freed.
void CTaskListFrame::AddDefect(CDefect* defect)
{
    if (CTaskTable* table = m_doc ? m_doc->GetTaskTable() : nullptr) {
        // The table must take the defect first, because ShowEntryOf looks the entry up there and
        // does nothing if it finds none.
        table->AddDefect(defect, nullptr);
        ShowEntryOf(defect);
    }
}

void CTaskListFrame::UpdateDefect(CDefect* defect)
{
    if (CTaskTable* table = m_doc ? m_doc->GetTaskTable() : nullptr) {
        table->UpdateDefect(defect, nullptr);
        // Also covers a change that gives the defect an entry it did not have before: that entry
        // has no row yet, so it is added instead of redrawn.
        ShowEntryOf(defect);
    }
}

void CTaskListFrame::RemoveDefect(CDefect* defect)
{
    if (CTaskTable* table = m_doc ? m_doc->GetTaskTable() : nullptr)
        table->RemoveDefect(defect, nullptr);
}

bool CTaskListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(EditorKind::Task);
}

bool CTaskListFrame::CanOpenSelection() const
{
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    if (!selected)
        return false;
    for (CDBRecord* record : Records(*selected)) {
        CTaskRecord* task = TaskOf(record);
        // A mixed selection needs both editors; one record whose editor is missing refuses the
        // whole selection.
        const EditorKind kind = task && task->IsDefectEntry() ? EditorKind::Defect : EditorKind::Task;
        if (!EditorService().HasEditor(kind))
            return false;
    }
    return true;
}

void CTaskListFrame::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // Add: a new to-do task.
    EditorService().OpenEditor(EditorKind::Task, *m_doc, mode, std::move(browse), index);
}

// CanOpenSelection makes and drops a selection list of its own, so a second one is fetched here
// and its ownership passes to the table.
void CTaskListFrame::OpenSelection(uint16_t mode)
{
    // The table hands the editors the defects themselves, never the
    // entries, which a rebuild may free.
    if (m_doc && m_doc->GetTaskTable() && CanOpenSelection())
        m_doc->GetTaskTable()->OpenEditor(mode, std::unique_ptr<CItemArray>(GetSelectedRecords()));
}

CItemArray* CTaskListFrame::TasksToChange(const char* defectsMessage, const char* inUseMessage)
{
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    if (!selected)
        return nullptr;
    bool dropped = false;
    // Runs from the end because a removal shifts the items behind it: taking out item 2 of 3 moves
    // item 3 to place 2, which has already been visited. Positions start at 1, so the unsigned
    // counter stops at 0 and an empty list skips the loop.
    for (uint32_t i = selected->GetCount(); i >= 1; --i) {
        void* item = nullptr;
        selected->GetAt(i, &item);
        CTaskRecord* task = TaskOf(static_cast<CDBRecord*>(item));
        if (!task || task->IsDefectEntry()) {
            selected->RemoveItemsAt(1, i);
            dropped = true;
        }
    }
    if (dropped)
        UI().Warning(defectsMessage);
    // Runs after the defect entries are gone, so only real tasks are checked for locks. The list
    // returned may thus be empty, which differs from the null for no selection; the caller owns
    // it.
    DropLocked(*selected, inUseMessage);
    return selected.release();
}

CItemArray* CTaskListFrame::SelectionToDelete()
{
    return TasksToChange(kDeleteDefects, Traits().inUseDelete);
}

CItemArray* CTaskListFrame::SelectionToDuplicate()
{
    return TasksToChange(kDuplicateDefects, Traits().inUseDuplicate);
}

void CTaskListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyTaskList(last);
}

CDBRecord* CTaskListFrame::CloneRecord(CDBRecord* record)
{
    CTaskRecord* task = TaskOf(record);
    // The copy leaves its smart pointer here, so the caller must take ownership of it.
    return task ? task->Clone().release() : nullptr;
}

void CTaskListFrame::AfterDuplicateAdded(CDBRecord* copy)
{
    m_doc->NotifyTaskAdded(copy);
}
