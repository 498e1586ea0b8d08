// The commands of the defect list that act on the selected defects.
#include "ui/lists/DefectListFrame.h"

#include "app/AppPrefs.h"
#include "app/WriteGate.h"
#include "app/CommandText.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DefectClipboard.h"
#include "app/DefectMerge.h"
#include "app/DefectNumbering.h"
#include "app/DefectSearch.h"
#include "app/DefectWorkflow.h"
#include "app/DefectWrites.h"
#include "app/HeldFileLock.h"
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

// Text past 511 characters is cut off, since vsnprintf stops at the buffer's size and keeps the
// last place for the terminator.
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The commands that act on the selected defects (and Paste).
bool IsSelectionCommand(uint32_t id)
{
    // The same test serves FrameHasCommand and OnFrameUpdateCommand. An id left out here is
    // neither greyed nor enabled by this frame's rules but goes to the base class.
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
    // Workflow commands are looked up in the table that OnWorkflow uses, so an action added there
    // needs no case in this switch.
    default: return WorkflowActionOfCommand(id) != nullptr;
    }
}

bool MailEnabled()
{
    // The preferences may not exist yet, so the pointer is tested first. One of the two transports
    // being switched on is enough, but the mail service must agree as well.
    return gAppPrefs && (gAppPrefs->m_mail.m_enableMAPI || gAppPrefs->m_mail.m_enableSMTP) && MailService().CanSendMail();
}

}  // namespace

// `start` goes in as the proposal and comes back as the user's number. After a cancel it keeps the
// proposal, so callers must look at the result and not at the value.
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
    // Paste depends on the clipboard alone, so it is answered before the selection is read and
    // without asking for a permission.
    if (commandId == ID_EDIT_PASTE) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QString::fromUtf8(kDefectClipboardFormat));
    }
    // The rule works on plain pairs of status and number, so it needs no defect objects.
    // RunWorkflow feeds the same rule in the same way.
    std::vector<SelectedDefect> selection;
    for (CDefect* defect : SelectedDefects())
        selection.push_back({defect->GetStatus(), defect->GetNumber()});
    // Viewing and editing need a registered defect editor besides the permissions. Without this
    // test the commands would look enabled and then open nothing.
    if ((commandId == ID_VIEW_ITEM || commandId == ID_EDIT_ITEM) && !EditorService().HasEditor(EditorKind::Defect))
        return false;
    return DefectCommandAllowed(commandId, selection, [this](uint32_t p) { return Allowed(p); }, MailEnabled());
}

// Takes the defects that are in use out of `defects`, names them in a single warning that begins
// with `message`, and returns how many went. The others keep their order, and the list may end up
// empty.
size_t CDefectListFrame::RemoveLockedDefects(std::vector<CDefect*>& defects, const char* message)
{
    CDefectTable* table = m_doc->GetDefectTable();
    std::vector<CDefect*> dropped;
    bool here = false, elsewhere = false;
    // The walk runs backwards so that an erase does not shift the places still to be visited.
    // Putting each dropped defect at the front restores the list's order: with A and C of A, B, C
    // in use, C is taken first, then A goes before it, and the warning names A, C.
    for (size_t i = defects.size(); i-- > 0;) {
        const bool open = defects[i]->IsBeingEdited();
        // The table is asked about a lock only when the defect is not open here, so one defect
        // sets one of the two flags. Both flags are set only by different defects, and the
        // warning's wording depends on them.
        const bool locked = !open && table && table->IsRecordLocked(defects[i]);
        if (open || locked) {
            here = here || open;
            elsewhere = elsewhere || locked;
            dropped.insert(dropped.begin(), defects[i]);
            defects.erase(defects.begin() + std::ptrdiff_t(i));
        }
    }
    if (!dropped.empty())
        UI().Warning(InUseText(message, here, elsewhere) + "\n\n" + DefectNames(dropped));
    return dropped.size();
}

// Commands call this after IsCommandEnabled, and the catch-up can change what is selected. The
// result may therefore be empty although the command was enabled a moment before, and callers have
// to cope with that.
std::vector<CDefect*> CDefectListFrame::SelectionFor(const char* what) const
{
    // Limits another instance stored hold for the command at once; the
    // rows of defects the refresh frees go before the selection is read.
    m_doc->CatchUpNow();
    return DropHiddenDefects(*m_doc, SelectedDefects(), what);
}

// ---- delete, duplicate, merge

void CDefectListFrame::OnDelete()
{
    if (!IsCommandEnabled(ID_DELETE_ITEM) || !m_doc->GetDefectTable())
        return;
    // Hidden and locked defects are dropped before the question is asked, so the user confirms the
    // deletion of exactly what is left.
    std::vector<CDefect*> defects = SelectionFor("They will not be deleted.");
    RemoveLockedDefects(defects, "One or more defects will not be deleted because they are in use by another user.");
    if (defects.empty())
        return;
    const char* question = FindTableString(kStringConfirmDelete);
    // An answer other than OK deletes nothing. If the string is not in the table, the box still
    // appears, with an empty text, so the confirmation is not skipped.
    if (UI().MessageBox(question ? question : "", MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;
    DeleteListedDefects(*m_doc, defects);
    EnableButtons();
}

void CDefectListFrame::OnDuplicate()
{
    if (!IsCommandEnabled(ID_DUPLICATE_ITEM) || !m_doc->GetDefectTable())
        return;
    std::vector<CDefect*> defects = SelectionFor("They will not be duplicated.");
    // This copy is made before the locked defects are dropped, so the whole former selection,
    // locked ones included, can be selected again after the refill.
    const std::vector<CDefect*> before = defects;
    // The focused record is noted now because FillList resets the model, and the focus would be
    // lost with it.
    CDBRecord* focused = GetListView()->GetFocusedRecord();
    RemoveLockedDefects(defects,
                        "One or more defects will not be duplicated because they are in use by another user.");
    CDefectTable* table = m_doc->GetDefectTable();
    (void)DuplicateListedDefects(*m_doc, defects);  // the list shows them
    // The refill runs even when all the selected defects were locked and nothing was duplicated;
    // unlike OnDelete, there is no early return.
    FillList(*table);
    if (CTaskTable* tasks = m_doc->GetTaskTable()) {
        // Tasks are rebuilt after the duplicates exist, and an open workbook window is refilled
        // from the task table only then. The other way round it would show the tasks from before.
        tasks->RebuildDefectTasks(nullptr);
        if (IListWindow* workbook = m_doc->GetListWindow(kListWorkbook))
            workbook->FillList(*tasks);
    }
    // The selection is put back after the refill, as the rows it refers to are made anew there.
    // The focused record follows last, so that Reselect does not undo it.
    Reselect(before);
    if (focused)
        GetListView()->SelectRecord(focused);
    EnableButtons();
    UpdateTitle();
}

void CDefectListFrame::MergeDefects()
{
    if (!IsCommandEnabled(ID_MERGE_DEFECTS))
        return;
    // The review step opens the merged defect for editing in a browse list of one, where positions
    // count from 1. The call below needs its leading `::`, because the plain name would find this
    // method and not the free function.
    MergeSteps steps;
    steps.review = [this](CDefect& target) {
        if (EditorService().HasEditor(EditorKind::Defect))
            EditorService().OpenEditor(EditorKind::Defect, *m_doc, kEditorModeEdit, BrowseList({&target}), 1);
    };
    ::MergeDefects(*m_doc, SelectedDefects(), steps);
    EnableButtons();
}

// ---- the workflow actions

void CDefectListFrame::OnWorkflow(uint32_t commandId)
{
    const ListWorkflowAction* action = WorkflowActionOfCommand(commandId);
    if (!action || !IsCommandEnabled(commandId))
        return;
    RunWorkflow(action->eventType, SelectedDefects());
}

// Hands the workflow code three callbacks, so that it can ask for permission, drop defects in use
// and refresh the list without knowing this window.
void CDefectListFrame::RunWorkflow(uint16_t eventType, std::vector<CDefect*> defects)
{
    WorkflowSteps steps;
    // The rule is asked with the defects' status and number at the time of the call, not with
    // those from when the command was chosen, so changes made in between count.
    steps.allowed = [this](uint32_t command, const std::vector<CDefect*>& now) {
        std::vector<SelectedDefect> states;
        for (CDefect* defect : now)
            states.push_back({defect->GetStatus(), defect->GetNumber()});
        // The last argument stands for the ability to send mail. It is fixed at false here, where
        // IsCommandEnabled asks the mail service.
        return DefectCommandAllowed(command, states, [this](uint32_t p) { return Allowed(p); }, false);
    };
    steps.dropInUse = [this](std::vector<CDefect*>& some, const char* message) {
        RemoveLockedDefects(some, message);
    };
    steps.done = [this] { Refresh(true); };
    RunDefectWorkflow(*m_doc, eventType, std::move(defects), steps);
}

// ---- numbers

void CDefectListFrame::OnAssignNumbers()
{
    if (!IsCommandEnabled(ID_ASSIGN_DEFECT_NUMBERS))
        return;
    std::vector<CDefect*> defects = SelectionFor("They will not be numbered.");
    RemoveLockedDefects(defects, "One or more defects will not be numbered because they are in use by another user.");
    // Counted after the locked defects are gone, so the second warning speaks only of defects that
    // already have a number.
    const size_t before = defects.size();
    // Number 0 means not numbered yet. From a selection numbered 0, 17, 0 the defect with 17 is
    // dropped, the warning appears and two defects are passed on.
    std::erase_if(defects, [](CDefect* d) { return d->GetNumber() != 0; });
    if (defects.size() != before)
        UI().Warning("One or more defects will not be numbered because they already are numbered");
    AssignDefectNumbers(*m_doc, defects);
}

void CDefectListFrame::OnRenumber()
{
    if (!IsCommandEnabled(ID_RENUMBER_DEFECTS))
        return;
    std::vector<CDefect*> defects = SelectionFor("They will not be renumbered.");
    RemoveLockedDefects(defects,
                        "One or more defects will not be renumbered because they are in use by another user.");
    if (defects.empty())
        return;
    uint32_t counter = 0;
    // A nonzero result is an error status and `counter` is then not to be used, so the command
    // ends before the user is asked for anything.
    if (const uint32_t status = m_doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        UI().Warning(Format("Cannot complete command. Database error %d", int(status)));
        return;
    }
    // The proposal is the number after the last one used: 41 gives 42. The cap is applied before
    // the addition, so 250000 gives 100000, and even the largest counter neither wraps round to 0
    // nor overflows the int.
    int start = int(std::min<uint32_t>(counter, 99999) + 1);
    // The number is still signed here, so zero and negative entries can be refused. After the
    // conversion below, -5 would have become 4294967291.
    if (!DefectListDialogs().AskStartingNumber(start) || start < 1)
        return;
    RenumberSteps steps;
    // Runs with the defects that were renumbered; if there are none, no notices are written and no
    // delivery is started.
    steps.saved = [this](const std::vector<RenumberedDefect>& renumbered) {
        if (!renumbered.empty()) {
            {
                const CMailBatch batch;  // one write of the queue files for all the notices
                ::NotifyDefectsRenumbered(*m_doc, renumbered);
            }
            // The batch ended with the block above, so the notices are in the queue files before
            // delivery begins.
            MailService().DeliverQueuedMail();
        }
    };
    RenumberDefects(*m_doc, defects, uint32_t(start), counter, steps);
}

// ---- copy and reply

void CDefectListFrame::OnCopy()
{
    if (!m_doc)
        return;
    // Held as plain records because the gate takes a vector of those and may change it. The ids
    // are therefore collected only after PassReading.
    std::vector<CDBRecord*> copied;
    for (CDefect* defect : SelectionFor("They will not be copied."))
        copied.push_back(defect);
    // A copy out of records: the gate, as the file holds the limits now.
    CPermittedAct act(*m_doc, kPermViewDefects);
    if (copied.empty() || !act.PassReading(copied, "They will not be copied."))
        return;
    std::vector<uint32_t> ids;
    for (CDBRecord* defect : copied)
        ids.push_back(defect->GetId());
    if (ids.empty())
        return;
    CHandleFile file(1024);
    // The data is written in full before the clipboard is touched, so a failed write leaves the
    // clipboard's former contents alone.
    if (!WriteDefectClipboardData(file, *m_doc, ids)) {
        UI().Warning("Cannot write to clipboard.");
        return;
    }
    // This is the format name that IsCommandEnabled looks for when it decides about Paste.
    file.DetachToClipboard(QString::fromUtf8(kDefectClipboardFormat));
}

void CDefectListFrame::OnReplyToSubmitter()
{
    if (!IsCommandEnabled(ID_REPLY_TO_SUBMITTER))
        return;
    const std::vector<CDefect*> defects = SelectionFor("They will not be quoted.");
    if (defects.empty())
        return;
    std::vector<uint32_t> recipients;
    std::vector<uint32_t> quoted;
    std::string subject;
    std::string body;
    for (CDefect* defect : defects) {
        // Defects without a reporter are counted as quoted too, so the id list matches the
        // selection and not the recipients.
        quoted.push_back(defect->GetId());
        // Entries count from 1, and both an entry and its reporter can be missing. A reporter is
        // added once, in order of first mention: reporters 7, 9, 7 give the recipients 7, 9.
        for (int e = 1; e <= defect->GetReportedByCount(); ++e) {
            CReportedBy* entry = defect->GetReportedBy(e);
            CUser* reporter = entry ? entry->GetReporter() : nullptr;
            if (reporter && std::find(recipients.begin(), recipients.end(), reporter->GetId()) == recipients.end())
                recipients.push_back(reporter->GetId());
        }
        // The first defect gives the subject, and ", etc." is added when more follow. Later rounds
        // find the subject filled and leave it.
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
            // A lone ">" line closes each quotation, so the texts of several defects stay apart.
            // Only the first report of a defect is quoted, though the reporters of all its reports
            // are recipients.
            body += QuoteTextLines(comments) + "\r\n>\r\n";
        }
    }
    MailService().SendQuotingMail(*m_doc, recipients, subject, body, quoted);
}

// ---- routing

bool CDefectListFrame::OnFrameCommand(uint32_t id)
{
    // The result tells whether the command belongs to this frame, not whether it did anything. A
    // handler that refuses still yields true, and the base class does not see the command.
    if (WorkflowActionOfCommand(id)) {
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
    // Taken without effect so that they do not reach the base class; OnFrameUpdateCommand keeps
    // them disabled.
    case ID_NEW_REPORTED_BY:
    case ID_DELETE_REPORTED_BY: return true;
    default: return CRecordListFrame::OnFrameCommand(id);
    }
}

bool CDefectListFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    const uint32_t id = cmdUI.GetID();
    switch (id) {
    // These cases set the text only and then break, because enabling is decided below for all
    // selection commands alike.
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

// Must name the ids that OnFrameCommand handles. The two reported-by commands are listed apart
// because IsSelectionCommand does not contain them.
bool CDefectListFrame::FrameHasCommand(uint32_t id)
{
    return IsSelectionCommand(id) || id == ID_NEW_REPORTED_BY || id == ID_DELETE_REPORTED_BY ||
           CRecordListFrame::FrameHasCommand(id);
}
