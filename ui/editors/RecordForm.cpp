/*
 * Carries the behaviour that record editor windows share: the frame that asks before it closes,
 * the form whose buttons drive a record editor model, and the box that tells who holds a lock. A
 * click goes through OnControl, which pulls the widgets into the model, lets the model act, then
 * pushes the result back and refreshes the buttons. A record can be freed while a window shows it,
 * so clicks and closing go through HandleRecordGone first. Open forms stand in one list shared by
 * the file, which lets QuerySaveEditorForms ask each about unsaved work.
 */
#include "ui/editors/RecordForm.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "app/RecordEditorModel.h"
#include "foundation/Dates.h"
#include "model/User.h"
#include "platform/LongWork.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/framework/EditCommands.h"
#include "ui/framework/Icons.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Pointers without ownership: the constructor adds a form, and EndEditing or the destructor takes
// it out, so no entry outlives its form.
std::vector<CRecordForm*> g_forms;

// The row of the layout (or of one inside it) that holds the widget.
QBoxLayout* RowOf(QLayout* layout, QWidget* widget)
{
    // Layout items that hold a widget or a spacer have no layout of their own; the null they pass
    // down ends the recursion here.
    if (!layout)
        return nullptr;
    if (auto* row = qobject_cast<QBoxLayout*>(layout); row && row->indexOf(widget) >= 0)
        return row;
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* row = RowOf(layout->itemAt(i)->layout(), widget))
            return row;
    return nullptr;
}

// Previous and Next side by side, at the left of their row.
void KeepArrowsTogether(QWidget* form, QWidget* previous, QWidget* next)
{
    QBoxLayout* row = previous && next ? RowOf(form->layout(), previous) : nullptr;
    // Nothing moves unless both arrows lie directly in the same box row.
    if (!row || row->indexOf(next) < 0)
        return;
    row->removeWidget(next);
    // The place of Previous is read after Next was taken out, because the removal can shift it.
    // With Next at 0 and Previous at 1, Previous drops to 0 and Next goes back in at 1.
    row->insertWidget(row->indexOf(previous) + 1, next);
}

}  // namespace

// ---- frame

CRecordFrame::CRecordFrame()
{
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
}

CRecordFrame::~CRecordFrame() = default;

void CRecordFrame::DestroyFrame()
{
    // EndEditing is virtual, so each form drops its own model here while its widgets still exist.
    for (CFormPane* pane : Panes())
        if (auto* form = dynamic_cast<CRecordForm*>(pane))
            form->EndEditing();
    CBaseChildFrame::DestroyFrame();
}

void CRecordFrame::Close()
{
    if (IsBeingDestroyed())
        return;
    // The notice box runs an event loop in which this frame may be deleted. The guarded pointer
    // turns null then, and no member may be touched.
    QPointer<CRecordFrame> self(this);
    // Walks a copy, so a change to the frame's panes during the questions cannot upset the loop.
    for (CFormPane* pane : std::vector<CFormPane*>(Panes()))
        if (auto* form = dynamic_cast<CRecordForm*>(pane)) {
            // A record that went is told first; the form may close itself then.
            if (form->HandleRecordGone() && (!self || IsBeingDestroyed()))
                return;
            // One form that answers false keeps the whole window open.
            if (!form->QuerySave())
                return;
        }
    CloseFrame();
}

bool CreateChildFrame(CBaseChildFrame* frame)
{
    // A null frame and a failed creation both answer false and register nothing. The frame then
    // still belongs to the caller, as in OpenReportEditor, which deletes it.
    if (!frame || !frame->CreateFrame())
        return false;
    // The base frame leaves the registry again when it goes.
    if (COrvantileApp* app = COrvantileApp::Get())
        app->AddChildFrame(frame);
    return true;
}

// ---- form

CRecordForm::CRecordForm()
{
    g_forms.push_back(this);
}

CRecordForm::~CRecordForm()
{
    // Repeats what EndEditing may have done already; erasing a form that is no longer in the list
    // changes nothing.
    std::erase(g_forms, this);
    EditorRegistry().Remove(this);
}

void CRecordForm::EndEditing()
{
    // The object may live on for a while after this, so it leaves the list now and
    // QuerySaveEditorForms no longer asks it.
    std::erase(g_forms, this);
    EditorRegistry().Remove(this);
}

const std::vector<CRecordForm*>& CRecordForm::OpenForms()
{
    return g_forms;
}

void CRecordForm::OnInitForm()
{
    CControlSet& controls = EditableControls();
    struct Icon {
        int id;
        uint32_t icon;
        const char* tip;
        QStyle::StandardPixmap fallback;
    } icons[] = {
        {IDC_EDITOR_NEXT, 167, "Next Record", QStyle::SP_ArrowForward},
        {IDC_EDITOR_PREVIOUS, 168, "Previous Record", QStyle::SP_ArrowBack},
        {IDC_EDITOR_LOCKED_BY, 166, "Locked By?", QStyle::SP_MessageBoxQuestion},
    };
    for (const Icon& i : icons) {
        auto* button = new CIconButton;
        ReplaceControl(controls, i.id, button);
        // When the numbered icon cannot be set, the button takes the one of the current Qt style,
        // so it is not left blank.
        if (!button->SetIcon(i.icon))
            button->setIcon(QApplication::style()->standardIcon(i.fallback));
        button->setToolTip(QString::fromUtf8(i.tip));
        button->setAutoDefault(false);
        // The click comes long after the local array is gone, so the lambda keeps its own copy of
        // the id.
        const int id = i.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnControl(id, kNotifyClicked); });
    }
    // Runs after the loop because it has to move the replacement buttons, not the template's.
    KeepArrowsTogether(this, GetDlgItem(IDC_EDITOR_PREVIOUS), GetDlgItem(IDC_EDITOR_NEXT));
    CFormPane::OnInitForm();
    EditorRegistry().Add(this);
}

void CRecordForm::OnRetryLockTick()
{
    if (!ModelPtr())
        return;
    CRecordEditorModel& model = Model();
    const bool wasLockedOut = model.LockedOut();
    model.OnRetryLockTick();
    // Widgets are refreshed only on the tick that turns the form from locked out to editable. A
    // Push on every tick would overwrite what the user is typing.
    if (wasLockedOut && !model.LockedOut()) {
        Push();
        UpdateButtons();
    }
}

// Takes the whole state afresh from the model, so it can follow any change. A control that the
// form's template lacks is passed over.
void CRecordForm::UpdateButtons()
{
    if (!ModelPtr())
        return;
    CRecordEditorModel& model = Model();
    const EditorModeLook look = model.GetLook();
    if (auto* close = qobject_cast<QPushButton*>(GetDlgItem(IDC_EDITOR_CLOSE))) {
        close->setText(QString::fromUtf8(look.closeCaption));
        close->setToolTip(QString::fromUtf8(look.closeTip));
        close->setVisible(look.closeShown);
    }
    if (auto* add = qobject_cast<QPushButton*>(GetDlgItem(IDC_EDITOR_ADD))) {
        add->setText(QString::fromUtf8(look.addCaption));
        add->setToolTip(QString::fromUtf8(look.addTip));
        add->setEnabled(model.AddEnabled());
    }
    if (QWidget* previous = GetDlgItem(IDC_EDITOR_PREVIOUS)) {
        previous->setVisible(model.NavigationShown());
        previous->setEnabled(model.PreviousEnabled());
    }
    if (QWidget* next = GetDlgItem(IDC_EDITOR_NEXT)) {
        next->setVisible(model.NavigationShown());
        next->setEnabled(model.NextEnabled());
    }
    if (QWidget* lockedBy = GetDlgItem(IDC_EDITOR_LOCKED_BY))
        lockedBy->setVisible(model.LockedByShown());
    // The title is rebuilt as well, so a step to another record shows in the frame at once.
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->SetTitle(TitleText());
}

// Call it once the form sits in its frame: without a CRecordFrame around it the cast gives null.
// The handler captures this form, so the model must not call it after the form is gone.
void CRecordForm::BindModel(CRecordEditorModel& model)
{
    model.SetFrame(qobject_cast<CRecordFrame*>(GetOwnerFrame()));
    model.SetGoneHandler([this] {
        // Inside the document's freeing: the buttons now, the notice once
        // the freeing is over. One freeing may let go of many records: the
        // notice is posted once for them all.
        if (!ModelPtr() || !Model().CurrentGone()) {
            // The record on show is still there, so refreshing the buttons is enough.
            UpdateButtons();
            return;
        }
        // exchange sets the flag and gives back its old value: the first record freed finds false
        // and posts, the second finds true and leaves.
        if (std::exchange(m_goneNoticePosted, true))
            return;
        // The form is the timer's context object, so Qt drops the call if the form is deleted
        // first. The flag is cleared before the notice, so a freeing that comes during the box can
        // post again.
        QTimer::singleShot(0, this, [this] {
            m_goneNoticePosted = false;
            (void)HandleRecordGone();  // nothing left to tell when another road told it first
        });
    });
}

bool CRecordForm::HandleRecordGone()
{
    if (!ModelPtr() || !Model().CurrentGone())
        return false;
    // Told already by the box on screen, which looks again once answered.
    if (m_tellingGone)
        return true;
    // Both closing the frame and the box's event loop may delete the form, so this pointer is
    // checked before members are used again.
    QPointer<CRecordForm> self(this);
    m_tellingGone = true;
    // The window follows first (the next record, or closed) and the box
    // comes after: it never shows a record that went, and nothing here
    // runs once the box returns but on a form that still exists.
    for (;;) {
        std::string notice;
        bool closes = false;
        // Collects the notices of records that went one after another, parted by an empty line.
        // GoOnAfterGone answering true means there is a record to show. False with the current
        // record no longer marked gone means none is left, so the window closes. False with it
        // still marked goes round once more: two deleted neighbours give one box with two notices.
        while (ModelPtr() && ModelPtr()->CurrentGone()) {
            if (const std::string text = ModelPtr()->GoneNotice(); !text.empty())
                notice += (notice.empty() ? "" : "\n\n") + text;
            if (ModelPtr()->GoOnAfterGone())
                break;
            if (!ModelPtr()->CurrentGone()) {
                closes = true;
                break;
            }
        }
        if (closes) {
            CloseOwnFrame();
        } else if (ModelPtr()) {
            ForgetLostPickers();
            Push();
            UpdateButtons();
        }
        if (!notice.empty())
            UI().MessageBox(notice, MsgIcon::exclamation, MsgButtons::ok);
        // The form was deleted while the box was up; m_tellingGone went with it and must not be
        // written.
        if (!self)
            return true;
        if (closes || !ModelPtr() || !ModelPtr()->CurrentGone())
            break;
        // Another freeing came while the box was up: its own notice, after.
    }
    m_tellingGone = false;
    return true;
}

void CRecordForm::ForgetLostPickers()
{
    for (CRecordCombo* combo : findChildren<CRecordCombo*>())
        combo->ForgetLost();
}

// Pickers come before dates, and the first problem ends the check, so the user gets one warning at
// a time with the focus on the control it names.
bool CRecordForm::PickersStillValid()
{
    // A disabled picker is passed over, since the user could not choose another entry in it.
    for (CRecordCombo* combo : findChildren<CRecordCombo*>())
        if (combo->SelectionLost() && combo->isEnabled()) {
            UI().Warning("\"" + combo->LostName() + "\" is no longer in the project: it was deleted while this "
                         "window was open. Choose another entry, then try again.");
            combo->setFocus();
            return false;
        }
    for (CDateEdit* edit : findChildren<CDateEdit*>())
        if (!ChecksDatesItself() && edit->isEnabled() && !edit->isReadOnly() && edit->HoldsTypedNonDate()) {
            const std::string typed = edit->text().trimmed().toStdString();
            // Text that is a calendar date and still not accepted lies outside what can be stored;
            // other text is no date at all. The two get different advice.
            if (IsCalendarDateText(typed))
                UI().Warning("\"" + typed + "\" is a date the project cannot hold. " + LastDateNote() +
                             " Type another date, or leave the box empty.");
            else
                UI().Warning("\"" + typed + "\" is not a date. Type a date such as " +
                             DateText(GetCurrentDateTime()) + ", or leave the box empty. " + LastDateNote());
            // The page has to come to the front before the focus is set, as a control on a hidden
            // page cannot show it.
            RevealField(edit);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    return true;
}

// A page matches when it lists the field itself or a container around it. The search goes on after
// a match, so the inner and the outer page are both selected.
void CRecordForm::RevealField(QWidget* field)
{
    // Outer tab controls come first, so a page inside a page shows too.
    for (CTabCtrl* tabs : findChildren<CTabCtrl*>())
        for (int i = 0; i < tabs->TabCount(); ++i)
            for (int id : tabs->PageControls(i))
                if (QWidget* w = GetDlgItem(id); w && (w == field || w->isAncestorOf(field)))
                    (void)tabs->SelectTab(i);  // a page of the control's own tabs: it exists
}

// The form may go with its frame. Callers either return at once or, like HandleRecordGone, check a
// guarded pointer before they use a member again.
void CRecordForm::CloseOwnFrame()
{
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->CloseFrame();
}

void CRecordForm::OnControl(int id, int code)
{
    if (code != kNotifyClicked || !ModelPtr())
        return;
    // The work under the wait may be this form's own save: a click now
    // would free the form under it.
    if (RefusedInsideLongWork())
        return;
    // A record that went first gets its notice; the click is spent on it.
    if (HandleRecordGone())
        return;
    CRecordEditorModel& model = Model();
    const bool modal = GetOwnerFrame() && GetOwnerFrame()->IsModal();
    // A viewing or locked-out form stores nothing, so a lost picker must not block its button.
    const bool saves = model.GetMode() != kEditorModeViewRecord && !model.LockedOut();
    switch (id) {
    case IDC_EDITOR_ADD: {
        if (saves && !PickersStillValid())
            return;
        Pull();
        // OnAdd answers false both when the save was refused and when the form stays open for the
        // next record, so growth of the table tells them apart. From 5 to 6 records the focus goes
        // to the first field; at 5 and 5 it stays with the field at fault.
        const bool reset = model.GetMode() == kEditorModeAddReset && model.Table();
        const uint32_t before = reset ? model.Table()->GetCount() : 0;
        model.ClearInvalidField();
        if (model.OnAdd(modal)) {
            CloseOwnFrame();
            return;
        }
        Push();
        UpdateButtons();
        FocusInvalidField();
        // Added and reset: the next typing goes to the next record.
        if (reset && model.Table()->GetCount() > before)
            if (QWidget* first = FirstField())
                first->setFocus();
        break;
    }
    case IDC_EDITOR_CLOSE:
        // No Pull here: Cancel leaves the typed values in the widgets, and they go with the
        // window.
        if (model.OnClose(modal))
            CloseOwnFrame();
        break;
    case IDC_EDITOR_NEXT:
    case IDC_EDITOR_PREVIOUS:
        // Pickers matter only while editing with the lock held; otherwise stepping goes on
        // whatever they show.
        if (model.GetMode() == kEditorModeEditRecord && model.LockHeld() && !PickersStillValid())
            return;
        // Must come before the step, while the model still stands on the record the widgets belong
        // to. Later it would put the old values into the new record.
        Pull();
        model.ClearInvalidField();
        id == IDC_EDITOR_NEXT ? model.OnNext() : model.OnPrevious();
        // The record stepped to went already (hidden now, deleted): the
        // window follows at once rather than show the one it left.
        if (HandleRecordGone())
            return;
        ForgetLostPickers();
        Push();
        UpdateButtons();
        FocusInvalidField();
        break;
    case IDC_EDITOR_LOCKED_BY: OnLockedBy(); break;
    default: break;
    }
}

void CRecordForm::keyPressEvent(QKeyEvent* event)
{
    // Only Escape without a modifier is handled here; other keys go on to the base pane.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && ModelPtr()) {
        event->accept();
        auto* ok = qobject_cast<QPushButton*>(GetDlgItem(IDC_EDITOR_ADD));
        if (Model().GetMode() == kEditorModeViewRecord) {
            if (ok && ok->isEnabled())
                ok->click();
            return;
        }
        // People press Escape to leave: what they entered is asked about,
        // never thrown away (Cancel is the button for that).
        CBaseChildFrame* frame = GetOwnerFrame();
        if (frame && !frame->IsModal())
            frame->Close();
        return;
    }
    CFormPane::keyPressEvent(event);
}

void CRecordForm::OnLockedBy()
{
    CRecordEditorModel& model = Model();
    CDBRecord* record = model.Current();
    if (!record)
        return;
    // The record is not open in a window of this program, so the engine is asked who holds the
    // lock. Otherwise the holder is another editor window here, and the user is offered a way to
    // it.
    if (!record->IsBeingEdited()) {
        CDBEngine* engine = model.Doc().GetEngine();
        bool locked = false;
        DBRecordLockInfo info;
        // A failed query (not 0) or a lock released since the button was shown ends quietly, as
        // there is nobody to name.
        if (!engine || engine->GetRecordLock(model.Kind(), record->GetId(), locked, &info) != 0 || !locked)
            return;
        CLockedByDlg dialog(this);
        // If the user's record is not found, the name stays empty and the date and time still
        // show.
        if (CDBRecord* user = model.Doc().FindRecord(kKindUser, info.userId))
            static_cast<CUser*>(user)->GetDisplayName(dialog.m_user);
        FormatDate(info.time, false, dialog.m_date);
        FormatTime(info.time, false, dialog.m_time);
        dialog.DoModal();
        return;
    }
    CRecordFrame* other = record->GetEditor();
    if (!other)
        return;
    if (UI().MessageBox("You are editing this item in another window. Do you want to go there?", MsgIcon::question,
                        MsgButtons::okCancel) != IDOK)
        return;
    // The other window may be disabled or hidden, so it is made usable before it is raised.
    other->setEnabled(true);
    other->show();
    other->BringToTop();
}

QWidget* CRecordForm::InvalidFieldWidget(int field)
{
    return field == CRecordEditorModel::kFieldFirst ? FirstField() : nullptr;
}

void CRecordForm::FocusInvalidField()
{
    if (!ModelPtr())
        return;
    // A field number without a widget gives null, and a disabled widget cannot take the focus; in
    // both cases the focus stays where it is.
    if (QWidget* field = InvalidFieldWidget(Model().InvalidField()); field && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
}

bool CRecordForm::QuerySave()
{
    if (!ModelPtr())
        return true;
    // HasUnsavedWork looks at the model, so the widgets are copied first; otherwise the last
    // typing would go unnoticed.
    Pull();
    if (!HasUnsavedWork())
        return true;
    const std::string text = "Do you want to save the changes to \"" + TitleText() + "\"?";
    switch (UI().MessageBox(text, MsgIcon::question, MsgButtons::yesNoCancel)) {
    case IDYES: {
        if (!PickersStillValid())
            return false;
        CRecordEditorModel& model = Model();
        const bool adding = model.GetMode() == kEditorModeAddReset || model.GetMode() == kEditorModeAddClose;
        model.ClearInvalidField();
        if (adding) {
            // Here too the table's count decides: 5 before and 6 after is a stored record, while
            // an unchanged count or no table keeps the window open.
            const uint32_t before = model.Table() ? model.Table()->GetCount() : 0;
            model.OnAdd(true);
            const bool added = model.Table() && model.Table()->GetCount() > before;
            if (!added)
                FocusInvalidField();
            return added;
        }
        // An edited record is validated first and then saved; only dbOK lets the caller go on to
        // close.
        if (!model.Validate()) {
            FocusInvalidField();
            return false;
        }
        return model.SaveChanges() == dbOK;
    }
    // No stores nothing and lets the caller go on. Cancel falls to the default and stops it.
    case IDNO: return true;
    default: return false;
    }
}

bool CRecordForm::HasCommand(uint32_t id)
{
    return HasPaneEditCommand(id);
}

bool CRecordForm::OnUpdateCommand(CCmdUI& cmdUI)
{
    return UpdatePaneEditCommand(this, cmdUI);
}

bool CRecordForm::OnCommand(uint32_t id)
{
    return RunPaneEditCommand(this, id);
}

bool QuerySaveEditorForms()
{
    // Works on a copy, because the boxes and saves below may close forms and shrink the live list.
    // Each pointer is looked up in the live list before use, since a form in the copy may have
    // been destroyed meanwhile.
    const std::vector<CRecordForm*> forms = CRecordForm::OpenForms();
    for (CRecordForm* form : forms)
        if (std::find(CRecordForm::OpenForms().begin(), CRecordForm::OpenForms().end(), form) !=
                CRecordForm::OpenForms().end() &&
            !form->QuerySave())
            return false;
    return true;
}

// ---- Locked By

bool CLockedByDlg::OnInitDialog()
{
    // The texts are copied into the labels once, as the dialog opens, so the caller fills the
    // members before DoModal.
    if (auto* user = qobject_cast<QLabel*>(GetDlgItem(IDC_LOCKED_BY_USER)))
        user->setText(QString::fromStdString(m_user));
    if (auto* time = qobject_cast<QLabel*>(GetDlgItem(IDC_LOCKED_BY_TIME)))
        time->setText(QString::fromStdString(m_time));
    if (auto* date = qobject_cast<QLabel*>(GetDlgItem(IDC_LOCKED_BY_DATE)))
        date->setText(QString::fromStdString(m_date));
    return CTemplateDialog::OnInitDialog();
}
