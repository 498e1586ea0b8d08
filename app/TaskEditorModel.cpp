/*
 * Carries a task's fields between its record and the form's working copy. The working copy is
 * m_values together with m_taskKind: LoadControls fills both from a record and StoreControls
 * writes both back. DiffersFromRecord borrows LoadControls for its comparison, so it has to put
 * the user's edits back afterwards. Validate turns down a blank summary, and the notify methods
 * pass the record on to the document.
 */
#include "app/TaskEditorModel.h"

#include "app/DBDoc.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "model/Task.h"
#include "model/User.h"
#include "platform/UserInterface.h"

CTaskEditorModel::CTaskEditorModel(CDBDoc& doc) : CRecordEditorModel(doc, kKindTask, doc.GetTaskTable()) {}

void CTaskEditorModel::GetEditModeText(std::string& text) const
{
    ::GetEditorModeText(m_mode, text);
    text += m_taskKind == kTaskKindReminder      ? "To Do"
            : m_taskKind == kTaskKindNotification ? "!!! Notification !!!"
                                                  : "Defect Assignment";
}

void CTaskEditorModel::LoadControls(CDBRecord& record)
{
    auto& task = static_cast<CTaskRecord&>(record);
    TaskValues v;
    v.summary = task.GetOwnSummary();
    v.done = task.GetStatus() == kTaskStatusDone;
    v.priority = task.GetOwnPriorityId();
    v.dueDate = task.GetDueDate();
    v.version = task.GetVersionNeeded();
    v.dateEntered = task.GetDateEntered();
    v.description = task.GetDescription().GetString();
    m_values = std::move(v);
    // Each task keeps its own kind, however it was opened.
    m_taskKind = task.GetKind();
}

bool CTaskEditorModel::DiffersFromRecord()
{
    // A new record has no stored values to compare with, so the answer is false whatever the form
    // holds.
    if (!m_current || m_currentIsNew)
        return false;
    // LoadControls overwrites both members, so the edits are copied out first and restored before
    // returning.
    const TaskValues edited = m_values;
    const uint16_t kind = m_taskKind;
    LoadControls(*m_current);
    // A reference to m_values, not a copy: the comparison must be finished before the edits go
    // back in.
    const TaskValues& stored = m_values;
    // The date fields hold days.
    const bool differs = edited.summary != stored.summary || edited.version != stored.version ||
                         edited.description != stored.description || edited.priority != stored.priority ||
                         edited.done != stored.done || !SameDay(edited.dueDate, stored.dueDate) ||
                         !SameDay(edited.dateEntered, stored.dateEntered);
    m_values = edited;
    m_taskKind = kind;
    return differs;
}

void CTaskEditorModel::StoreControls(CDBRecord& record)
{
    auto& task = static_cast<CTaskRecord&>(record);
    const TaskValues& v = m_values;
    task.SetStatus(v.done ? kTaskStatusDone : kTaskStatusOpen);
    task.SetPriorityId(v.priority);
    task.SetKind(m_taskKind);
    task.SetSummary(v.summary);
    task.SetDueDate(v.dueDate);
    task.SetDateEntered(v.dateEntered);
    task.SetVersionNeeded(v.version);
    task.SetDescription(v.description);
    // Only a task assigned to nobody goes to the current user; an existing assignment is kept, and
    // without a current user the id stays 0.
    if (task.GetAssignedId() == 0)
        if (CUser* me = m_doc.GetCurrentUser())
            task.SetAssignedId(me->GetId());
}

void CTaskEditorModel::InitNewRecord()
{
    ResetForNextRecord();
}

void CTaskEditorModel::ResetForNextRecord()
{
    // m_taskKind is left alone, so the next new task is of the same kind as the last.
    m_values = TaskValues();
    m_values.dateEntered = GetCurrentDateTime();
}

bool CTaskEditorModel::Validate()
{
    std::string summary = m_values.summary;
    // Only a copy is trimmed: a summary of blanks is refused, but an accepted one is stored as
    // typed.
    TrimSpaces(summary);
    if (!summary.empty())
        return true;
    UI().Warning(m_taskKind == kTaskKindNotification ? "Please enter a short summary about this notification."
                                                     : "Please enter a short summary about this task.");
    return Refuse(kFieldFirst);
}

void CTaskEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyTaskList(&record);
}

void CTaskEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyTaskAdded(&record);
}
