/*
 * Moves one task between a CTaskEditorModel and the form's controls. InitEditor makes and binds
 * the model, gives it new-record values, lets Init apply the mode and the browse list, and then
 * refreshes the form. Pull reads the controls into the model's values; Push writes them back and
 * decides whether the fields are enabled. Both do nothing until a model exists, and Pull also does
 * nothing while Push is running.
 */
#include "ui/editors/TaskEditor.h"

#include "app/DBDoc.h"
#include "foundation/Strings.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/Task.h"
#include "resources/DialogIds.h"
#include "ui/editors/FormFields.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"

CTaskEditor::CTaskEditor() = default;
CTaskEditor::~CTaskEditor() = default;

void CTaskEditor::BuildControls()
{
    // These replacements must come before InitEditor, Pull and Push, which find the three controls
    // by a cast to these classes and skip a control of another class.
    CControlSet& controls = EditableControls();
    ReplaceControl(controls, IDC_TASK_PRIORITY, new CRecordCombo);
    ReplaceControl(controls, IDC_TASK_DATE, new CDateEdit);
    ReplaceControl(controls, IDC_TASK_NEED_BY, new CDateEdit);
    adjustSize();
}

int CTaskEditor::FirstFieldId() const
{
    return IDC_TASK_SUMMARY;
}

void CTaskEditor::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_model = std::make_unique<CTaskEditorModel>(doc);
    BindModel(*TaskModel());
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->SetHelpContext(mode == kEditorModeEditRecord ? 262 : mode == kEditorModeViewRecord ? 260 : 256);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_TASK_PRIORITY)))
        combo->Fill(doc.GetListFieldTable(kKindPriority), false);
    // Defaults and kind go in before Init, so that what Init loads for an opened record replaces
    // them.
    TaskModel()->InitNewRecord();
    // What users add here is a to-do; an opened task shows its own kind.
    TaskModel()->SetTaskKind(kTaskKindReminder);
    TaskModel()->Init(mode, std::move(browse), index);
    Refresh();
}



bool CTaskEditor::HasUnsavedWork()
{
    if (TaskModel()->GetMode() == kEditorModeViewRecord)
        return false;
    if (TaskModel()->GetMode() == kEditorModeEditRecord)
        return TaskModel()->LockHeld() && TaskModel()->DiffersFromRecord();
    // In the add modes the summary alone decides, and one of only spaces counts as nothing
    // entered. The trimming works on a copy, so the model keeps the text as typed.
    std::string summary = TaskModel()->Values().summary;
    TrimSpaces(summary);
    return !summary.empty();
}

void CTaskEditor::Pull()
{
    // While Push sets one control, the others may still hold old values; a Pull started by a
    // change notice would copy those over the model.
    if (!m_model || m_pushing)
        return;
    TaskValues& v = TaskModel()->Values();
    v.summary = FieldText(*this, IDC_TASK_SUMMARY);
    v.priority = PickedId(*this, IDC_TASK_PRIORITY);
    v.done = FieldChecked(*this, IDC_TASK_DONE);
    v.version = FieldText(*this, IDC_TASK_VERSION);
    v.description = FieldText(*this, IDC_TASK_DESCRIPTION);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_TASK_DATE)))
        v.dateEntered = date->GetDate();
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_TASK_NEED_BY)))
        v.dueDate = date->GetDate();
}

void CTaskEditor::Push()
{
    if (!m_model)
        return;
    m_pushing = true;
    const TaskValues& v = TaskModel()->Values();
    SetFieldText(*this, IDC_TASK_SUMMARY, v.summary);
    PickId(*this, IDC_TASK_PRIORITY, v.priority);
    SetFieldChecked(*this, IDC_TASK_DONE, v.done);
    SetFieldText(*this, IDC_TASK_VERSION, v.version);
    SetFieldText(*this, IDC_TASK_DESCRIPTION, v.description);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_TASK_DATE)))
        date->SetDate(v.dateEntered);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_TASK_NEED_BY)))
        date->SetDate(v.dueDate);
    const bool editable = TaskModel()->GetMode() != kEditorModeViewRecord && !TaskModel()->LockedOut();
    EnableFields(*this,
                 {IDC_TASK_SUMMARY, IDC_TASK_PRIORITY, IDC_TASK_DATE, IDC_TASK_DONE, IDC_TASK_NEED_BY,
                  IDC_TASK_VERSION, IDC_TASK_DESCRIPTION},
                 editable);
    m_pushing = false;
}
