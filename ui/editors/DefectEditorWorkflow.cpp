// The defect editor's workflow actions, its History page, the Edit, View
// and Delete Item commands and Reply to Submitter.
#include "ui/editors/DefectEditor.h"

#include "app/DBDoc.h"
#include "app/MailServices.h"
#include "app/OrvantileApp.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "mail/MailHeaders.h"
#include "model/Defect.h"
#include "model/Attachment.h"
#include "model/DefectEvent.h"
#include "model/ReportedBy.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/framework/TabCtrl.h"
#include "ui/lists/EventListControl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Ties one workflow action to its button, its command and its tooltip. The rows are read both
// ways: from a command id to the action to run, and from an action to its button.
struct ActionControl {
    DefectAction action;
    int button;
    uint32_t command;
    const char* tip;
};
constexpr ActionControl kActionControls[] = {
    {DefectAction::assign, IDC_DEFECT_ASSIGN, ID_DEFECT_ASSIGN, "Assign Defect"},
    {DefectAction::estimate, IDC_DEFECT_ESTIMATE, ID_DEFECT_ESTIMATE, "Estimate Fix"},
    {DefectAction::fix, IDC_DEFECT_FIX, ID_DEFECT_FIX, "Describe Fix"},
    {DefectAction::verify, IDC_DEFECT_VERIFY, ID_DEFECT_VERIFY, "Verify Fix"},
    {DefectAction::close, IDC_DEFECT_CLOSE, ID_DEFECT_CLOSE, "Close Defect"},
    {DefectAction::reopen, IDC_DEFECT_REOPEN, ID_DEFECT_REOPEN, "Re-Open Defect"},
    {DefectAction::releaseNotes, IDC_DEFECT_RELEASE_NOTES, ID_DEFECT_RELEASE_NOTES, "Release Notes"},
    {DefectAction::comment, IDC_DEFECT_COMMENT, ID_DEFECT_COMMENT, "Add Comments"},
};

// Null means that the id is no workflow action; the command handlers below use that as their test.
const ActionControl* ByCommand(uint32_t id)
{
    for (const ActionControl& c : kActionControls)
        if (c.command == id)
            return &c;
    return nullptr;
}

// Page indexes counted from 0. The first two are compared with the outer tab control,
// kAttachmentsTab with the inner one in m_reportTabs, so each must match the order of the pages in
// its own control.
constexpr int kHistoryTab = 1;
constexpr int kDetailTab = 0;
constexpr int kAttachmentsTab = 3;

}  // namespace

// Answers 0 for an action without a row, so test the result before using it as a control id.
int ActionButton(DefectAction action)
{
    for (const ActionControl& c : kActionControls)
        if (c.action == action)
            return c.button;
    return 0;
}

void CDefectEditor::BuildWorkflowControls()
{
    m_history = new CDefectEventTable;
    ReplaceControl(EditableControls(), IDC_DEFECT_HISTORY_LIST, m_history);
    m_history->setEnabled(true);
    // The connection is to the selection model the table has now. Qt gives a view a new one on
    // setModel, after which the notes would no longer follow the selection.
    connect(m_history->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowSelectedNotes(); });
    // Edits only where Edit Action would; otherwise the event opens to be read.
    connect(m_history, &QAbstractItemView::doubleClicked, this, [this] {
        // EditEvent falls back to viewing through the model's document, so a double click without
        // a model must stop here.
        if (m_model)
            EditEvent();
    });
    // Enabled but read-only: the notes can be scrolled and copied, while changes go through the
    // event's own dialog.
    if (auto* notes = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_DEFECT_HISTORY_NOTES))) {
        notes->setEnabled(true);
        notes->setReadOnly(true);
    }
    for (const ActionControl& c : kActionControls)
        if (QWidget* button = GetDlgItem(c.button))
            button->setToolTip(QString::fromUtf8(c.tip));
}

// Rebuilds the History page from the model, which must be set by now. Table rows and model events
// share one zero-based index, and the selection and delete code relies on that.
void CDefectEditor::FillHistory()
{
    if (!m_history)
        return;
    // The rows name the events of the record shown before, which the model
    // has freed by now: they go before anything redraws them.
    m_history->Clear();
    m_history->InitColumns(&m_model->Doc());
    for (size_t i = 0; i < m_model->EventCount(); ++i)
        m_history->AppendEvent(m_model->Event(i));
    // ShowSelectedNotes leaves the box alone when nothing is selected, so without this a defect
    // with no events would go on showing the notes of the record before it.
    if (auto* notes = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_DEFECT_HISTORY_NOTES)))
        notes->clear();
    // The latest event, selected and in view, with its notes.
    if (const int rows = m_history->Model().rowCount(); rows > 0) {
        // With 3 events the last row is index 2. The notes are also shown by a direct call, so
        // they appear even if setting the current index sends no selection change.
        const QModelIndex last = m_history->Model().index(rows - 1, 0);
        m_history->setCurrentIndex(last);
        m_history->scrollTo(last);
        ShowSelectedNotes();
    }
}

// Takes a zero-based row. A row past the end still brings up the History page and answers the
// list, with the selection left as it was; null comes back only when the list has not been built.
QWidget* CDefectEditor::ShowHistoryRow(size_t row)
{
    if (!m_history)
        return nullptr;
    if (m_tabs)
        m_tabs->SelectTab(kHistoryTab);
    if (const QModelIndex index = m_history->Model().index(int(row), 0); index.isValid()) {
        m_history->setCurrentIndex(index);
        m_history->scrollTo(index);
        ShowSelectedNotes();
    }
    return m_history;
}

// GetSelectedEvent counts from 1 and uses 0 for no selection, so a result of 3 means EventAt(2).
// The event belongs to the model's history; don't keep the pointer across a removal or a reload.
CDefectEvent* CDefectEditor::SelectedEvent() const
{
    const int row = m_history ? m_history->GetSelectedEvent() : 0;
    return row ? m_history->EventAt(row - 1) : nullptr;
}

void CDefectEditor::ShowSelectedNotes()
{
    CDefectEvent* event = SelectedEvent();
    if (!event)
        return;
    if (auto* notes = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_DEFECT_HISTORY_NOTES)))
        notes->setPlainText(QString::fromStdString(StoredToEditText(event->GetNotes().GetString())));
}

// The one test for running an action, shared by the buttons, the menu state and RunAction. It
// weighs the defect's status, the user's right, the lockout and view mode, and is false without a
// model.
bool CDefectEditor::MayRunAction(DefectAction action) const
{
    return m_model && IsActionEnabled(action, m_model->GetStatus(),
                                      m_model->Doc().IsAllowed(ActionInfo(action).permission), m_model->LockedOut(),
                                      m_model->GetMode() == kEditorModeViewRecord);
}

// Decides whether Edit and Delete apply to the selected event. The states that rule out any change
// are tested first; then MayChangeEvent judges the event itself, asking for user rights through
// the callback. Both closed statuses count as closed.
bool CDefectEditor::MayChangeSelectedEvent() const
{
    const CDefectEvent* event = SelectedEvent();
    if (!event || !m_model || m_model->GetMode() == kEditorModeViewRecord || m_model->ReadOnly() ||
        m_model->LockedOut())
        return false;
    CDBDoc& doc = m_model->Doc();
    const uint16_t status = m_model->GetStatus();
    return MayChangeEvent(*event, status == kStatusClosed || status == kStatusPassedClosed,
                          [&doc](uint32_t p) { return doc.IsAllowed(p); });
}

// Runs the same rule as MayChangeSelectedEvent, but with a callback that notes each right asked
// for and answers yes, so the save can test those rights again. This keeps the list of rights in
// one place. It works on the selection, so call it while the event is still selected.
void CDefectEditor::NeedSelectedEventRightsAtSave()
{
    const CDefectEvent* event = SelectedEvent();
    if (!event || !m_model)
        return;
    const uint16_t status = m_model->GetStatus();
    (void)MayChangeEvent(*event, status == kStatusClosed || status == kStatusPassedClosed, [this](uint32_t p) {
        m_model->NeedAtSave(p);
        return true;
    });  // only the rights it asks are wanted here
}

void CDefectEditor::UpdateActionButtons()
{
    if (!m_model)
        return;
    const bool view = m_model->GetMode() == kEditorModeViewRecord;
    for (const ActionControl& c : kActionControls) {
        QWidget* button = GetDlgItem(c.button);
        if (!button)
            continue;
        // View mode hides the buttons altogether; in the other modes they stay visible and are
        // greyed when their action can't run.
        button->setVisible(!view);
        button->setEnabled(MayRunAction(c.action));
    }
}

// The status line is worked out before its text is read, and the buttons come last because they
// depend on the status. The model must be set.
void CDefectEditor::RefreshWorkflowState()
{
    m_model->UpdateStatusLine();
    if (auto* status = qobject_cast<QLineEdit*>(GetDlgItem(IDC_DEFECT_STATUS)))
        status->setText(QString::fromStdString(m_model->StatusLine()));
    UpdateActionButtons();
}

// Edits a new event, adds it to the history if the outcome keeps it, then goes on to the follow-on
// action the outcome names, if there is one. m_inAction turns away a second call that arrives
// while an event is still being edited.
void CDefectEditor::RunAction(DefectAction action)
{
    if (!m_model || m_inAction)
        return;
    // Follow-on actions run one after the other, never inside each other.
    m_inAction = true;
    CDBDoc& doc = m_model->Doc();
    bool again = true;
    // Each action, a follow-on too, asks its own rule on the status as it is now.
    while (again && MayRunAction(action)) {
        // Cleared first, so a cancelled edit or an action without an event ends the loop; only a
        // kept event with a follow-on sets it again. If MayRunAction then refuses the follow-on,
        // the chain ends there and the event already added stays.
        again = false;
        std::unique_ptr<CDefectEvent> event = NewActionEvent(action, GetCurrentDateTime());
        if (!event)
            break;
        const int result = event->Edit(doc);
        const ActionOutcome outcome = OutcomeOf(action, *event, result);
        if (outcome.keep) {
            // Kept until OK: the save asks the action's right again.
            m_model->NeedAtSave(ActionInfo(action).permission);
            // Taken before the move, which leaves the unique_ptr empty. The model owns the event
            // from then on and the table only points at it.
            CDefectEvent* shown = event.get();
            // The model chooses the event's place, which need not be the end. The table must
            // insert at that same row, or later edits and deletions would hit different events in
            // the table and in the model.
            const size_t row = m_model->AddEventToHistory(std::move(event));
            m_history->InsertEvent(int(row), shown);
            // The new event selected, as the latest is on loading: the
            // History page, however it is reached, shows it with its notes.
            const QModelIndex added = m_history->Model().index(int(row), 0);
            m_history->setCurrentIndex(added);
            m_history->scrollTo(added);
            ShowSelectedNotes();
            m_model->SetListsChanged();
            if (outcome.followOn) {
                action = outcome.next;
                again = true;
            }
        }
        // Runs after a cancelled edit too, and before a follow-on starts, so the form shows the
        // status that action begins from.
        RefreshWorkflowState();
    }
    m_inAction = false;
}

// Opens the selected event for editing, or just for reading when it may not be changed. Both the
// double click and the Edit Item command end here.
void CDefectEditor::EditEvent()
{
    CDefectEvent* event = SelectedEvent();
    if (!event)
        return;
    if (!MayChangeSelectedEvent()) {
        event->View(m_model->Doc());
        return;
    }
    // A result that doesn't save leaves before any right is noted or the lists are marked as
    // changed.
    if (!SavesEvent(event->Edit(m_model->Doc())))
        return;
    NeedSelectedEventRightsAtSave();
    // The event was changed in place and the table gets no signal of it here, so its rows are
    // repainted by hand.
    m_history->viewport()->update();
    ShowSelectedNotes();
    m_model->SetListsChanged();
    RefreshWorkflowState();
}

void CDefectEditor::ViewEvent()
{
    if (CDefectEvent* event = SelectedEvent())
        event->View(m_model->Doc());
}

// Removes the selected event from both the table and the model after a confirmation. The selected
// row counts from 1, so it is lowered by one for both: row 3 removes index 2.
void CDefectEditor::DeleteEvent()
{
    const int row = m_history ? m_history->GetSelectedEvent() : 0;
    if (!row || !MayChangeSelectedEvent())
        return;
    if (UI().MessageBox("Are you sure that you want to delete the selected action? There is no undo available.",
                        MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;
    // Must come before the removal, because it reads the rights from the event that is still
    // selected.
    NeedSelectedEventRightsAtSave();
    // The table's row goes before the event it points at.
    m_history->RemoveEvent(row - 1);
    m_model->RemoveEvent(size_t(row - 1));
    // Shows the notes of the event above the deleted one. After deleting row 3 that is EventAt(1);
    // row 1 has nothing above it.
    if (row > 1)
        if (CDefectEvent* above = m_history->EventAt(row - 2))
            if (auto* notes = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_DEFECT_HISTORY_NOTES)))
                notes->setPlainText(QString::fromStdString(StoredToEditText(above->GetNotes().GetString())));
    m_model->SetListsChanged();
    RefreshWorkflowState();
}

void CDefectEditor::OnReplyToSubmitter()
{
    if (!m_model)
        return;
    // Brings the form's current text into the model first, then stores the current reported-by
    // entry, so a reporter or description just typed counts in the mail.
    PullPane();
    m_model->StoreReportedBy(m_model->CurrentEntry());
    CDBDoc& doc = m_model->Doc();
    // Entries count from 1. One without a reporter, or whose reporter is no longer found among the
    // users, is left out, so the list can be empty; the mail is started all the same.
    std::vector<uint32_t> recipients;
    for (int i = 1; i <= m_model->EntryCount(); ++i)
        if (CReportedBy* entry = m_model->Entry(i); entry && entry->GetReporterId() &&
                                                    doc.FindRecord(kKindUser, entry->GetReporterId()))
            recipients.push_back(entry->GetReporterId());
    std::string summary = m_model->Values().summary;
    const std::string subject = "Re: " + summary;
    const std::string body = QuoteTextLines(m_model->Pane().description);
    // A defect not stored yet is quoted from the form alone.
    std::vector<uint32_t> quoted;
    if (CDBRecord* current = m_model->Current(); current && current->GetId())
        quoted.push_back(current->GetId());
    MailService().SendQuotingMail(doc, recipients, subject, body, quoted);
}

// ---- commands

bool CDefectEditor::HasWorkflowCommand(uint32_t id)
{
    return ByCommand(id) || id == ID_EDIT_ITEM || id == ID_VIEW_ITEM || id == ID_DELETE_ITEM ||
           id == ID_REPLY_TO_SUBMITTER;
}

// True means that the id belongs to this editor, even when the command ends up disabled; false
// lets the caller look elsewhere. WorkflowCommand asks this method too, so a command runs just
// when its menu item would be enabled.
bool CDefectEditor::UpdateWorkflowCommand(CCmdUI& cmdUI)
{
    const uint32_t id = cmdUI.GetID();
    if (!HasWorkflowCommand(id))
        return false;
    if (!m_model) {
        cmdUI.Enable(false);
        return true;
    }
    const bool view = m_model->GetMode() == kEditorModeViewRecord;
    if (const ActionControl* c = ByCommand(id)) {
        cmdUI.Enable(MayRunAction(c->action));
        return true;
    }
    if (id == ID_REPLY_TO_SUBMITTER) {
        COrvantileApp* app = COrvantileApp::Get();
        const bool mailOn = app && (app->Prefs().m_mail.m_enableMAPI || app->Prefs().m_mail.m_enableSMTP);
        cmdUI.Enable(mailOn && MailService().CanSendMail());
        return true;
    }
    // Without tabs the value is -1, which matches neither page: the items keep their defect texts
    // and stay disabled.
    const int tab = m_tabs ? m_tabs->CurrentTab() : -1;
    const char* edit = "Edit Defect\tAlt+E";
    const char* viewText = "View Defect\tAlt+Enter";
    const char* remove = "Delete Defect\tAlt+Del";
    bool enabled = false;
    // Both levels must match: the outer Detail page and, inside it, the attachments page.
    if (tab == kDetailTab && m_reportTabs && m_reportTabs->CurrentTab() == kAttachmentsTab) {
        edit = "Extract Attachment\tAlt+E";
        viewText = "View Attachment\tAlt+Enter";
        remove = "Delete Attachment\tAlt+Del";
        const CAttachment* attachment = SelectedAttachment();
        // View needs a file name of a viewable kind and Edit, which extracts, only a selection, so
        // both work in view mode. Delete changes the defect and so also needs a record that can be
        // edited.
        if (id == ID_VIEW_ITEM)
            enabled = attachment && !ViewableAttachmentKind(attachment->GetFileName()).empty();
        else if (id == ID_EDIT_ITEM)
            enabled = attachment != nullptr;
        else
            enabled = attachment && !view && !m_model->ReadOnly();
    } else if (tab == kHistoryTab) {
        edit = "Edit Action\tAlt+E";
        viewText = "View Action\tAlt+Enter";
        remove = "Delete Action\tAlt+Del";
        // Any selected event can be read; Edit and Delete follow the event's own rule.
        enabled = id == ID_VIEW_ITEM ? SelectedEvent() != nullptr : MayChangeSelectedEvent();
    }
    cmdUI.SetText(id == ID_EDIT_ITEM ? edit : id == ID_VIEW_ITEM ? viewText : remove);
    cmdUI.Enable(enabled);
    return true;
}

bool CDefectEditor::WorkflowCommand(uint32_t id)
{
    if (!HasWorkflowCommand(id))
        return false;
    // A scratch command state stands in for the menu item. A disabled command is still answered
    // with true, so it counts as handled and does nothing.
    CCmdUI state(id);
    UpdateWorkflowCommand(state);
    if (!state.IsEnabled())
        return true;
    if (const ActionControl* c = ByCommand(id)) {
        RunAction(c->action);
        return true;
    }
    if (id == ID_REPLY_TO_SUBMITTER) {
        OnReplyToSubmitter();
        return true;
    }
    // m_tabs can't be null here: without it the item commands were disabled and have already
    // returned. For the same reason the Detail page alone implies that the inner attachments page
    // is current.
    const bool attachments = m_tabs->CurrentTab() == kDetailTab;
    switch (id) {
    // The cast to void gives both branches of the conditional the same type, since EditEvent
    // returns nothing.
    case ID_EDIT_ITEM: attachments ? (void)ExtractAttachment(nullptr, nullptr) : EditEvent(); break;
    case ID_VIEW_ITEM: attachments ? ViewAttachment() : ViewEvent(); break;
    case ID_DELETE_ITEM: attachments ? RemoveAttachment() : DeleteEvent(); break;
    default: break;
    }
    return true;
}
