// The commands of the defect list that act on the selected defects.
#include "ui/lists/DefectListFrame.h"

#include "app/AppPrefs.h"
#include "app/CommandText.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DefectClipboard.h"
#include "app/DefectNumbering.h"
#include "app/MailServices.h"
#include "app/ProjectSettings.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "mail/MailHeaders.h"
#include "mail/Notifications.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "store/DBEngine.h"
#include "ui/framework/HandleFile.h"
#include "ui/lists/DefectListRules.h"
#include "ui/lists/RenumberDefectsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t kStringConfirmDelete = 22917;

std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// How a defect is named in a message.
std::string DefectName(const CDefect& defect)
{
    if (defect.GetNumber() != 0)
        return Format("#%u", defect.GetNumber());
    return "\"" + defect.GetSummary() + "\"";
}

std::string NameList(const std::vector<CDefect*>& defects)
{
    std::string names;
    for (CDefect* defect : defects)
        names += (names.empty() ? "" : ", ") + DefectName(*defect);
    return names;
}

void ReportNotWritten(const std::vector<CDefect*>& failed)
{
    if (!failed.empty())
        UI().Warning("These defects could not be written to the project file and were left as they were: " +
                     NameList(failed));
}

std::string DisplayNameOr(CUser* person, const char* none)
{
    std::string name = none;
    if (person)
        person->GetDisplayName(name);
    return name;
}

struct WorkflowAction {
    uint32_t command;
    uint16_t eventType;
    const char* inUse;
    const char* wrongState;  // null: no state filter
    int stateFilter;         // 0 none, 1 drop closed, 2 drop open
};

const WorkflowAction kActions[] = {
    {ID_DEFECT_ASSIGN, kEventAssign, "One or more defects will not be assigned because they are in use by another user.",
     "One or more defects will not be assigned because they are closed.", 1},
    {ID_DEFECT_ESTIMATE, kEventEstimate,
     "One or more defects will not be updated because they are in use by another user.",
     "One or more defects will not be updated because they are closed.", 1},
    {ID_DEFECT_FIX, kEventFix, "One or more defects will not be updated because they are in use by another user.",
     "One or more defects will not be updated because they are closed.", 1},
    {ID_DEFECT_VERIFY, kEventVerify,
     "One or more defects will not be verified because they are in use by another user.",
     "One or more defects will not be verified because they are closed.", 1},
    {ID_DEFECT_CLOSE, kEventClose, "One or more defects will not be closed because they are in use by another user.",
     "One or more defects will not be closed because they are not open.", 1},
    {ID_DEFECT_REOPEN, kEventReopen,
     "One or more defects will not be re-opened because they are in use by another user.",
     "One or more defects will not be re-opened because they are not closed.", 2},
    {ID_DEFECT_RELEASE_NOTES, kEventReleaseNotes,
     "One or more defects will not be released because they are in use by another user.", nullptr, 0},
    {ID_DEFECT_COMMENT, kEventComment,
     "One or more defects will not be commented because they are in use by another user.", nullptr, 0},
};

const WorkflowAction* ActionOfCommand(uint32_t command)
{
    for (const WorkflowAction& a : kActions)
        if (a.command == command)
            return &a;
    return nullptr;
}

const WorkflowAction* ActionOfEvent(uint16_t type)
{
    for (const WorkflowAction& a : kActions)
        if (a.eventType == type)
            return &a;
    return nullptr;
}

bool Accepts(uint16_t type, int result)
{
    switch (type) {
    case kEventEstimate:
    case kEventFix:
    case kEventReopen: return result == kEventDialogOK || result == kEventDialogSaveAndAssign;
    case kEventVerify:
        return result == kEventDialogOK || result == kEventDialogSaveAndAssign || result == kEventDialogSaveAndRelease;
    default: return result == kEventDialogOK;
    }
}

// The commands that act on the selected defects (and Paste).
bool IsSelectionCommand(uint32_t id)
{
    switch (id) {
    case ID_VIEW_ITEM:
    case ID_EDIT_ITEM:
    case ID_DELETE_ITEM:
    case ID_DUPLICATE_ITEM:
    case ID_MERGE_DEFECTS:
    case ID_ASSIGN_DEFECT_NUMBERS:
    case ID_RENUMBER_DEFECTS:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
    case ID_REPLY_TO_SUBMITTER: return true;
    default: return ActionOfCommand(id) != nullptr;
    }
}

bool MailEnabled()
{
    return gAppPrefs && (gAppPrefs->m_mail.m_enableMAPI || gAppPrefs->m_mail.m_enableSMTP) && MailService().CanSendMail();
}

}  // namespace

bool IDefectListDialogs::AskStartingNumber(int& start)
{
    CRenumberDefectsDlg dialog(QApplication::activeWindow());
    dialog.m_startingNumber = start;
    if (dialog.DoModal() != IDOK)
        return false;
    start = dialog.m_startingNumber;
    return true;
}

// ---- shared steps

bool CDefectListFrame::IsCommandEnabled(uint32_t commandId) const
{
    if (!m_doc)
        return false;
    if (commandId == ID_EDIT_PASTE) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QString::fromUtf8(kDefectClipboardFormat));
    }
    std::vector<SelectedDefect> selection;
    for (CDefect* defect : SelectedDefects())
        selection.push_back({defect->GetStatus(), defect->GetNumber()});
    if ((commandId == ID_VIEW_ITEM || commandId == ID_EDIT_ITEM) && !EditorService().HasEditor(EditorKind::Defect))
        return false;
    return DefectCommandAllowed(commandId, selection, [this](uint32_t p) { return Allowed(p); }, MailEnabled());
}

size_t CDefectListFrame::RemoveLockedDefects(std::vector<CDefect*>& defects, const char* message)
{
    CDefectTable* table = m_doc->GetDefectTable();
    std::vector<CDefect*> dropped;
    bool here = false, elsewhere = false;
    for (size_t i = defects.size(); i-- > 0;) {
        const bool open = defects[i]->IsBeingEdited();
        const bool locked = !open && table && table->IsRecordLocked(defects[i]);
        if (open || locked) {
            here = here || open;
            elsewhere = elsewhere || locked;
            dropped.insert(dropped.begin(), defects[i]);
            defects.erase(defects.begin() + std::ptrdiff_t(i));
        }
    }
    if (!dropped.empty())
        UI().Warning(InUseText(message, here, elsewhere) + "\n\n" + NameList(dropped));
    return dropped.size();
}

bool CDefectListFrame::SaveDefect(CDefect& defect, bool postMessage)
{
    CDefectTable* table = m_doc->GetDefectTable();
    CDBEngine* engine = m_doc->GetEngine();
    if (!table)
        return false;
    bool locked = false;
    if (m_doc->IsSharedFile() && engine) {
        CUser* user = LoggedInUser();
        if (engine->LockRecord(kKindDefect, defect.GetId(), user ? user->GetId() : 0) != dbOK) {
            try {
                table->ReloadRecord(&defect);
            } catch (uint32_t) {
            }
            return false;
        }
        locked = true;
    }
    defect.Touch();
    // The table asks about a busy file itself, once.
    const DBStatus status = table->UpdateRecord(&defect);
    // A lock left behind (a busy file) goes at log-out, and is stale to
    // the others once this instance ends.
    if (locked)
        (void)engine->UnlockRecord(kKindDefect, defect.GetId());
    if (status != dbOK)
        return false;  // the table read the defect back from the file
    if (postMessage && m_doc->IsSharedFile())
        m_doc->PostRecordMessage(kMsgRecordChanged, kKindDefect, defect.GetId());
    return true;
}

bool CDefectListFrame::DeleteDefect(CDefect& defect)
{
    CDefectTable* table = m_doc->GetDefectTable();
    CDBEngine* engine = m_doc->GetEngine();
    bool locked = false;
    if (m_doc->IsSharedFile() && engine) {
        CUser* user = LoggedInUser();
        if (engine->LockRecord(kKindDefect, defect.GetId(), user ? user->GetId() : 0) != dbOK)
            return false;
        locked = true;
    }
    const DBStatus status = table->DeleteRecord(&defect, true);
    if (locked)
        (void)engine->UnlockRecord(kKindDefect, defect.GetId());  // as in SaveDefect
    if (status != dbOK)
        return false;
    // Only now does the row go.
    m_doc->NotifyRecordRemoved(kKindDefect, &defect);
    if (m_doc->IsSharedFile())
        m_doc->PostRecordMessage(kMsgRecordRemoved, kKindDefect, defect.GetId());
    if (IListWindow* workbook = m_doc->GetListWindow(kListWorkbook))
        workbook->RemoveDefect(&defect);
    else if (CTaskTable* tasks = m_doc->GetTaskTable())
        tasks->RemoveDefect(&defect, nullptr);
    return true;
}

// ---- delete, duplicate, merge

void CDefectListFrame::OnDelete()
{
    if (!IsCommandEnabled(ID_DELETE_ITEM) || !m_doc->GetDefectTable())
        return;
    std::vector<CDefect*> defects = SelectedDefects();
    RemoveLockedDefects(defects, "One or more defects will not be deleted because they are in use by another user.");
    if (defects.empty())
        return;
    const char* question = FindTableString(kStringConfirmDelete);
    if (UI().MessageBox(question ? question : "", MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;
    CDefect* last = nullptr;
    std::vector<CDefect*> failed;
    for (CDefect* defect : defects) {
        if (DeleteDefect(*defect))
            last = defect;
        else
            failed.push_back(defect);
    }
    if (!failed.empty())
        UI().Warning("These defects could not be deleted from the project file: " + NameList(failed));
    if (last)
        m_doc->NotifyDefectChanged(last, false);
    EnableButtons();
}

void CDefectListFrame::OnDuplicate()
{
    if (!IsCommandEnabled(ID_DUPLICATE_ITEM) || !m_doc->GetDefectTable())
        return;
    std::vector<CDefect*> defects = SelectedDefects();
    const std::vector<CDefect*> before = defects;
    CDBRecord* focused = GetListView()->GetFocusedRecord();
    RemoveLockedDefects(defects,
                        "One or more defects will not be duplicated because they are in use by another user.");
    CDefectTable* table = m_doc->GetDefectTable();
    std::vector<CDefect*> unnumbered;
    std::vector<CDefect*> failed;
    for (CDefect* source : defects) {
        std::unique_ptr<CDefect> copy = source->Duplicate();
        if (!copy)
            continue;
        // A copy never carries its source's number: without a new one it
        // stays unnumbered.
        copy->SetNumber(0);
        if (source->GetNumber() != 0) {
            uint32_t number = 0;
            if (m_doc->IncrementCounter(kKindMisc, kMiscLastDefectNumber, number) == dbOK && number)
                copy->SetNumber(number);
            else
                unnumbered.push_back(source);
        }
        copy->SetId(0);
        if (table->AddRecord(copy.get()) != dbOK) {
            failed.push_back(source);
            continue;  // the copy is freed here
        }
        copy.release();
    }
    FillList(*table);
    if (CTaskTable* tasks = m_doc->GetTaskTable()) {
        tasks->RebuildDefectTasks(nullptr);
        if (IListWindow* workbook = m_doc->GetListWindow(kListWorkbook))
            workbook->FillList(*tasks);
    }
    Reselect(before);
    if (focused)
        GetListView()->SelectRecord(focused);
    if (!unnumbered.empty())
        UI().Warning("The defect number counter could not be read: the copies of these defects are not "
                     "numbered: " + NameList(unnumbered));
    if (!failed.empty())
        UI().Warning("These defects could not be duplicated: the project file refused the copies: " +
                     NameList(failed));
    EnableButtons();
    UpdateTitle();
}

void CDefectListFrame::MergeDefects()
{
    if (!IsCommandEnabled(ID_MERGE_DEFECTS))
        return;
    std::vector<CDefect*> defects = SelectedDefects();
    if (defects.size() < 2) {
        UI().Warning("You must select two or more defects to merge.");
        return;
    }
    CDefectTable* table = m_doc->GetDefectTable();
    std::vector<CDefect*> locked;
    bool here = false, elsewhere = false;
    for (CDefect* defect : defects) {
        const bool open = defect->IsBeingEdited();
        if (open || table->IsRecordLocked(defect)) {
            locked.push_back(defect);
            (open ? here : elsewhere) = true;
        }
    }
    if (!locked.empty()) {
        UI().Warning(InUseText("Cannot merge because one or more defects are in use by another user.", here,
                               elsewhere) +
                     "\n\n" + NameList(locked));
        return;
    }
    if (UI().MessageBox("Warning! After merging the selected defects into the one with the lowest defect number, "
                        "they will be deleted from the database.",
                        MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;
    std::vector<uint32_t> numbers;
    for (CDefect* defect : defects)
        numbers.push_back(defect->GetNumber());
    CDefect* target = defects[size_t(ChooseMergeTarget(numbers))];
    std::vector<CDefect*> others;
    for (CDefect* defect : defects)
        if (defect != target)
            others.push_back(defect);

    std::string text = Format("The following defect(s) merged into defect #%u: ", target->GetNumber());
    for (size_t i = 0; i < others.size(); ++i)
        text += Format("%u", others[i]->GetNumber()) + (i + 1 < others.size() ? ", " : "\r");
    text += "\rMore detail:\r";
    bool conflict = false;
    for (CDefect* other : others) {
        const int a = target->GetReportedByCount();
        const int b = other->GetReportedByCount();
        text += Format("   Defect #%u has become reported by #", other->GetNumber());
        for (int k = 1; k <= b; ++k)
            text += Format("%d", a + k) + (k < b ? ", " : "\r");
        if (!target->MergeFrom(*other))
            conflict = true;
    }
    target->SetDuplicate(false);
    // The kept defect is written first: when that fails, nothing is deleted.
    if (!SaveDefect(*target)) {
        ReportNotWritten({target});
        Refresh(false);
        return;
    }
    m_doc->NotifyDefectChanged(target, false);
    std::vector<CDefect*> notDeleted;
    for (CDefect* other : others)
        if (!DeleteDefect(*other))
            notDeleted.push_back(other);
    if (!notDeleted.empty())
        UI().Warning("These merged defects could not be deleted from the project file: " + NameList(notDeleted));
    if (conflict &&
        UI().MessageBox("One or more of the fields (e.g., Type) conflicted. Do you want to review the resulting defect?",
                        MsgIcon::question, MsgButtons::okCancel, IDCANCEL) == IDOK &&
        EditorService().HasEditor(EditorKind::Defect)) {
        EditorService().OpenEditor(EditorKind::Defect, *m_doc, kEditorModeEdit, BrowseList({target}), 1);
    }
    ::NotifyDefectsMerged(*m_doc, *target, text);
    MailService().DeliverQueuedMail();
    EnableButtons();
}

// ---- the workflow actions

void CDefectListFrame::OnWorkflow(uint32_t commandId)
{
    const WorkflowAction* action = ActionOfCommand(commandId);
    if (!action || !IsCommandEnabled(commandId))
        return;
    RunWorkflow(action->eventType, SelectedDefects());
}

void CDefectListFrame::RunWorkflow(uint16_t eventType, std::vector<CDefect*> defects)
{
    const WorkflowAction* action = ActionOfEvent(eventType);
    if (!action || defects.empty())
        return;
    // A chained action asks its own rule again, on the defects as they are now.
    std::vector<SelectedDefect> states;
    for (CDefect* defect : defects)
        states.push_back({defect->GetStatus(), defect->GetNumber()});
    if (!DefectCommandAllowed(action->command, states, [this](uint32_t p) { return Allowed(p); }, false))
        return;
    RemoveLockedDefects(defects, action->inUse);
    if (action->stateFilter != 0) {
        const size_t before = defects.size();
        std::erase_if(defects, [&](CDefect* d) {
            return action->stateFilter == 1 ? IsClosedStatus(d->GetStatus()) : !IsClosedStatus(d->GetStatus());
        });
        if (defects.size() != before)
            UI().Warning(action->wrongState);
    }
    if (defects.empty())
        return;

    std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(eventType);
    if (!event)
        return;
    event->m_date = GetCurrentDateTime();
    const int result = event->Edit(*m_doc);
    if (!Accepts(eventType, result))
        return;
    bool passed = true;
    if (auto* verify = dynamic_cast<CVerifyEvent*>(event.get()))
        passed = verify->m_passed != 0;

    std::vector<CDefect*> saved;
    std::vector<CDefect*> failed;
    for (CDefect* defect : defects) {
        CUser* oldAssignee = defect->GetAssignedUser();
        std::unique_ptr<CDefectEvent> next = event->Clone();
        defect->AddEvent(std::move(event));
        event = std::move(next);
        if (!SaveDefect(*defect)) {
            failed.push_back(defect);
            continue;
        }
        saved.push_back(defect);
        m_doc->NotifyDefectChanged(defect, false);
        if (eventType == kEventAssign) {
            CUser* newAssignee = defect->GetAssignedUser();
            const std::string text = "The following fields changed:\r\rDefect assignment: " +
                                     Format(" [%s] to [%s]", DisplayNameOr(oldAssignee, "not assigned").c_str(),
                                            DisplayNameOr(newAssignee, "not assigned").c_str());
            MailService().NotifyDefectChanges(*m_doc, *defect, &text);
            if (newAssignee && newAssignee != oldAssignee)
                MailService().NotifyAssignedUser(*m_doc, newAssignee, *defect);
        } else {
            MailService().NotifyDefectChanges(*m_doc, *defect, nullptr);
        }
    }
    ReportNotWritten(failed);

    const bool assignNext = result == kEventDialogSaveAndAssign &&
                            (eventType == kEventEstimate || eventType == kEventFix || eventType == kEventReopen ||
                             (eventType == kEventVerify && !passed));
    const bool releaseNext = eventType == kEventVerify && passed && result == kEventDialogSaveAndRelease;
    if (assignNext)
        RunWorkflow(kEventAssign, saved);
    else if (releaseNext)
        RunWorkflow(kEventReleaseNotes, saved);
    MailService().DeliverQueuedMail();
    Refresh(true);
}

// ---- numbers

void CDefectListFrame::OnAssignNumbers()
{
    if (!IsCommandEnabled(ID_ASSIGN_DEFECT_NUMBERS))
        return;
    std::vector<CDefect*> defects = SelectedDefects();
    RemoveLockedDefects(defects, "One or more defects will not be numbered because they are in use by another user.");
    const size_t before = defects.size();
    std::erase_if(defects, [](CDefect* d) { return d->GetNumber() != 0; });
    if (defects.size() != before)
        UI().Warning("One or more defects will not be numbered because they already are numbered");
    if (defects.empty())
        return;
    const uint32_t count = uint32_t(defects.size());
    const StatusBoxId box = UI().CreateStatusBox(Format("Numbering record %d of %d", 1, int(count)));
    uint32_t numbered = 0;
    uint32_t failure = 0;
    std::vector<CDefect*> failed;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t number = 0;
        const uint32_t status = m_doc->IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
        if (status != dbOK || number == 0) {
            failure = status ? status : dbUnknownError;
            break;
        }
        UI().SetStatusBoxText(box, Format("Numbering record %d of %d", int(i + 1), int(count)));
        CDefect* defect = defects[i];
        defect->SetNumber(number);
        if (!SaveDefect(*defect)) {
            failed.push_back(defect);
            continue;
        }
        ++numbered;
        m_doc->NotifyDefectChanged(defect, true);
        MailService().NotifyNewDefect(*m_doc, *defect);
    }
    UI().DestroyStatusBox(box);
    ReportNotWritten(failed);
    if (failure)
        UI().Warning(Format("The defect number counter could not be read (database error %u). %u of %u defects "
                            "were numbered.",
                            failure, numbered, count));
    MailService().DeliverQueuedMail();
}

void CDefectListFrame::OnRenumber()
{
    if (!IsCommandEnabled(ID_RENUMBER_DEFECTS))
        return;
    std::vector<CDefect*> defects = SelectedDefects();
    RemoveLockedDefects(defects,
                        "One or more defects will not be renumbered because they are in use by another user.");
    if (defects.empty())
        return;
    uint32_t counter = 0;
    if (const uint32_t status = m_doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        UI().Warning(Format("Cannot complete command. Database error %d", int(status)));
        return;
    }
    int start = int(std::min<uint32_t>(counter, 99999) + 1);
    if (!DefectListDialogs().AskStartingNumber(start) || start < 1)
        return;
    RenumberSteps steps;
    steps.save = [this](CDefect& defect) { return SaveDefect(defect); };
    steps.saved = [this](const std::vector<CDefect*>& failed, const std::vector<RenumberedDefect>& renumbered) {
        ReportNotWritten(failed);
        if (!renumbered.empty()) {
            ::NotifyDefectsRenumbered(*m_doc, renumbered);
            MailService().DeliverQueuedMail();
        }
    };
    RenumberDefects(*m_doc, defects, uint32_t(start), counter, steps);
}

// ---- copy and reply

void CDefectListFrame::OnCopy()
{
    std::vector<uint32_t> ids;
    for (CDefect* defect : SelectedDefects())
        ids.push_back(defect->GetId());
    if (ids.empty() || !m_doc)
        return;
    CHandleFile file(1024);
    if (!WriteDefectClipboardData(file, *m_doc, ids)) {
        UI().Warning("Cannot write to clipboard.");
        return;
    }
    file.DetachToClipboard(QString::fromUtf8(kDefectClipboardFormat));
}

void CDefectListFrame::OnReplyToSubmitter()
{
    if (!IsCommandEnabled(ID_REPLY_TO_SUBMITTER))
        return;
    const std::vector<CDefect*> defects = SelectedDefects();
    std::vector<uint32_t> recipients;
    std::string subject;
    std::string body;
    for (CDefect* defect : defects) {
        for (int e = 1; e <= defect->GetReportedByCount(); ++e) {
            CReportedBy* entry = defect->GetReportedBy(e);
            CUser* reporter = entry ? entry->GetReporter() : nullptr;
            if (reporter && std::find(recipients.begin(), recipients.end(), reporter->GetId()) == recipients.end())
                recipients.push_back(reporter->GetId());
        }
        if (subject.empty()) {
            subject = SubjectLine("Re: " + defect->GetSummary());
            if (defects.size() > 1)
                subject += ", etc.";
        }
        if (CReportedBy* first = defect->GetReportedBy(1)) {
            // The dialog's text box takes CR LF line ends.
            std::string comments;
            for (char c : ToCrLineEnds(first->GetComments().GetString()))
                comments += c == '\r' ? std::string("\r\n") : std::string(1, c);
            body += QuoteTextLines(comments) + "\r\n>\r\n";
        }
    }
    MailService().SendMail(*m_doc, recipients, subject, body);
}

// ---- routing

bool CDefectListFrame::OnFrameCommand(uint32_t id)
{
    if (ActionOfCommand(id)) {
        OnWorkflow(id);
        return true;
    }
    switch (id) {
    case ID_VIEW_ITEM: OnView(); return true;
    case ID_EDIT_ITEM: OnEdit(); return true;
    case ID_DELETE_ITEM: OnDelete(); return true;
    case ID_DUPLICATE_ITEM: OnDuplicate(); return true;
    case ID_MERGE_DEFECTS: MergeDefects(); return true;
    case ID_ASSIGN_DEFECT_NUMBERS: OnAssignNumbers(); return true;
    case ID_RENUMBER_DEFECTS: OnRenumber(); return true;
    case ID_EDIT_COPY: OnCopy(); return true;
    case ID_EDIT_PASTE: return true;  // nothing reads the data back
    case ID_REPLY_TO_SUBMITTER: OnReplyToSubmitter(); return true;
    case ID_NEW_REPORTED_BY:
    case ID_DELETE_REPORTED_BY: return true;
    default: return CRecordListFrame::OnFrameCommand(id);
    }
}

bool CDefectListFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    const uint32_t id = cmdUI.GetID();
    switch (id) {
    case ID_VIEW_ITEM: cmdUI.SetText("View Defects"); break;
    case ID_EDIT_ITEM: cmdUI.SetText("Edit Defects"); break;
    case ID_DELETE_ITEM: cmdUI.SetText("Delete Defects"); break;
    case ID_DUPLICATE_ITEM: cmdUI.SetText("D&uplicate Defects"); break;
    case ID_NEW_REPORTED_BY:
    case ID_DELETE_REPORTED_BY: cmdUI.Enable(false); return true;  // the defect editor's
    default: break;
    }
    if (!IsSelectionCommand(id))
        return CRecordListFrame::OnFrameUpdateCommand(cmdUI);
    cmdUI.Enable(IsCommandEnabled(id));
    return true;
}

bool CDefectListFrame::FrameHasCommand(uint32_t id)
{
    return IsSelectionCommand(id) || id == ID_NEW_REPORTED_BY || id == ID_DELETE_REPORTED_BY ||
           CRecordListFrame::FrameHasCommand(id);
}
