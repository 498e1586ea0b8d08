/*
 * Shows or edits one defect event in a dialog whose template follows the event's type.
 * RunEventDialog makes the dialog, lends it the event through SetEvent and runs it modally;
 * OnInitDialog then fills the controls. OK and the two save-and-continue buttons all end in
 * Finish, which in edit mode writes the event only after Validate has passed, so a refused or
 * cancelled dialog leaves it as it was. The result tells the caller which button ended the dialog.
 * Any mode other than edit is treated as viewing.
 */
#include "ui/editors/EventDialogs.h"

#include "app/DBDoc.h"
#include "app/DefectActions.h"
#include "app/EventDialogLogic.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DefectEvent.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/RecordForm.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

QString LineText(const std::string& text)
{
    return QString::fromStdString(text);
}

// Answers 0 for a type without a look; RunEventDialog turns such types away before a dialog is
// made.
int TemplateOf(uint16_t type)
{
    const EventKindLook* look = FindEventKindLook(type);
    return look ? look->templateId : 0;
}

}  // namespace

CDefectEventDialog::CDefectEventDialog(uint16_t eventType, QWidget* parent)
    : CTemplateDialog(TemplateOf(eventType), parent), m_type(eventType)
{
    // Without a built template there are no controls to replace.
    if (!IsBuilt())
        return;
    CControlSet& controls = EditableControls();
    m_user = new CUserCombo;
    ReplaceControl(controls, IDC_EVENT_USER, m_user);
    m_date = new CDateEdit;
    ReplaceControl(controls, IDC_EVENT_DATE, m_date);
    // Not all templates have a resolution or a completion date, so these two are made only where
    // the template has their control. Code that serves several types must test m_resolution before
    // using it.
    if (controls.Find(IDC_EVENT_RESOLUTION)) {
        m_resolution = new CRecordCombo;
        ReplaceControl(controls, IDC_EVENT_RESOLUTION, m_resolution);
    }
    if (controls.Find(IDC_EVENT_COMPLETION_DATE)) {
        m_completion = new CDateEdit;
        ReplaceControl(controls, IDC_EVENT_COMPLETION_DATE, m_completion);
    }
}

// Call it before the dialog runs: OnInitDialog fails without a document and an event. The dialog
// keeps plain pointers, so both must outlive it.
void CDefectEventDialog::SetEvent(CDBDoc* doc, uint16_t mode, CDefectEvent* event)
{
    m_doc = doc;
    m_mode = mode;
    m_event = event;
    if (const EventKindLook* look = FindEventKindLook(m_type))
        SetHelpContext(look->helpContext);
}

void CDefectEventDialog::HideButton(int id)
{
    if (QWidget* w = GetDlgItem(id))
        w->hide();
}

void CDefectEventDialog::DisableControls(std::initializer_list<int> ids)
{
    for (int id : ids)
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(false);
}

// After a pass only the release notes can follow, after a failure only an assignment, so just one
// of the two buttons is enabled at a time.
void CDefectEventDialog::SetVerifyButtons(bool passed)
{
    if (QWidget* assign = GetDlgItem(IDC_EVENT_SAVE_AND_ASSIGN))
        assign->setEnabled(!passed);
    if (QWidget* release = GetDlgItem(IDC_EVENT_SAVE_AND_RELEASE))
        release->setEnabled(passed);
}

bool CDefectEventDialog::OnInitDialog()
{
    if (!m_doc || !m_event)
        return false;
    CDefectEvent& e = *m_event;
    // Everything but the edit mode counts as viewing, in step with the test in Finish.
    const bool view = m_mode != kEditorModeEdit;
    m_user->Fill(m_doc->GetUserTable(), false);
    m_date->SetDate(e.m_date);
    // The cast gives null when the record isn't found or isn't a user. PreselectedEventUser is
    // told whether the stored person still exists undeleted, and gets the current user's id, or 0
    // when there is none, to choose from.
    const auto* person = dynamic_cast<CUser*>(m_doc->FindRecord(kKindUser, e.m_person));
    const CUser* me = m_doc->GetCurrentUser();
    const uint32_t shown = PreselectedEventUser(m_type, e.m_person, person && !person->IsDeleted(),
                                                m_doc->IsSharedFile(), me ? me->GetId() : 0);
    // An id of 0 leaves the combo with no choice, instead of quietly offering the first user.
    if (shown)
        m_user->SelectById(shown);
    else
        m_user->setCurrentIndex(-1);
    if (auto* notes = Controls().Get<QPlainTextEdit>(IDC_EVENT_NOTES))
        notes->setPlainText(QString::fromStdString(StoredToEditText(e.GetNotes().GetString())));
    if (m_resolution) {
        m_resolution->Fill(m_doc->GetListFieldTable(kKindResolution), false);
        // Fix and close events keep their resolution in separate classes, so the type decides the
        // cast. These casts, like those in the switch below, hold because RunEventDialog builds
        // the dialog with the event's own type.
        const uint32_t resolution = m_type == kEventFix     ? static_cast<CFixEvent&>(e).m_resolution
                                    : m_type == kEventClose ? static_cast<CCloseEvent&>(e).m_resolution
                                                            : 0;
        if (resolution)
            m_resolution->SelectById(resolution);
        else
            m_resolution->setCurrentIndex(-1);
    }
    // Save and Assign leads on to an assignment, so the fix, estimate, verify and reopen dialogs
    // hide its button from users without that right.
    const bool mayAssign = m_doc->IsAllowed(kPermAssignDefect);
    switch (m_type) {
    case kEventFix: {
        auto& fix = static_cast<CFixEvent&>(e);
        Controls().Get<QLineEdit>(IDC_EVENT_FIX_HOURS)->setText(LineText(HoursText(fix.m_hours)));
        Controls().Get<QCheckBox>(IDC_EVENT_AFFECTS_DOCS)->setChecked(fix.m_affectsDocs != 0);
        Controls().Get<QCheckBox>(IDC_EVENT_AFFECTS_TEST_PLAN)->setChecked(fix.m_affectsTestPlan != 0);
        Controls().Get<QLineEdit>(IDC_EVENT_FIX_VERSION)->setText(LineText(fix.m_version));
        if (!mayAssign || view)
            HideButton(IDC_EVENT_SAVE_AND_ASSIGN);
        if (view)
            DisableControls({IDC_EVENT_FIX_VERSION, IDC_EVENT_AFFECTS_DOCS, IDC_EVENT_AFFECTS_TEST_PLAN,
                             IDC_EVENT_FIX_HOURS, IDC_EVENT_RESOLUTION});
        break;
    }
    case kEventEstimate: {
        auto& estimate = static_cast<CEstimateEvent&>(e);
        Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_HOURS)->setText(LineText(HoursText(estimate.m_hours)));
        m_completion->SetDate(estimate.m_completionDate);
        Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_VERSION)->setText(LineText(estimate.m_version));
        if (!mayAssign || view)
            HideButton(IDC_EVENT_SAVE_AND_ASSIGN);
        if (view)
            DisableControls({IDC_EVENT_ESTIMATE_HOURS, IDC_EVENT_COMPLETION_DATE, IDC_EVENT_ESTIMATE_VERSION});
        break;
    }
    case kEventVerify: {
        const bool passed = static_cast<CVerifyEvent&>(e).m_passed != 0;
        // The second argument is the place in the radio group: 0 checks Pass and 1 checks Fail, so
        // an event with m_passed at 0 opens on Fail.
        Controls().CheckRadio(IDC_EVENT_PASS, passed ? 0 : 1);
        // Set by hand because OnControl reacts only to clicks, and checking a radio button from
        // code is not one.
        SetVerifyButtons(passed);
        // Hidden rather than disabled: SetVerifyButtons enables and disables these buttons on
        // later clicks, but it never shows a hidden one again.
        if (!mayAssign)
            HideButton(IDC_EVENT_SAVE_AND_ASSIGN);
        // The release notes that would follow ask their own permission.
        if (!m_doc->IsAllowed(ActionInfo(DefectAction::releaseNotes).permission))
            HideButton(IDC_EVENT_SAVE_AND_RELEASE);
        if (view) {
            DisableControls({IDC_EVENT_PASS, IDC_EVENT_FAIL});
            HideButton(IDC_EVENT_SAVE_AND_ASSIGN);
            HideButton(IDC_EVENT_SAVE_AND_RELEASE);
        }
        break;
    }
    case kEventClose:
        if (view)
            DisableControls({IDC_EVENT_RESOLUTION});
        break;
    case kEventReopen:
        if (!mayAssign || view)
            HideButton(IDC_EVENT_SAVE_AND_ASSIGN);
        break;
    case kEventReleaseNotes:
        Controls().Get<QLineEdit>(IDC_EVENT_RELEASE_VERSION)
            ->setText(LineText(static_cast<CReleaseNotesEvent&>(e).m_version));
        if (view)
            DisableControls({IDC_EVENT_RELEASE_VERSION});
        break;
    default: break;
    }
    // When viewing, Cancel goes and the shared fields are disabled; the type's own fields were
    // disabled in the switch above. When editing, the focus starts on the user.
    if (view) {
        HideButton(IDC_CANCEL);
        DisableControls({IDC_EVENT_USER, IDC_EVENT_DATE, IDC_EVENT_NOTES});
    } else {
        m_user->setFocus();
    }
    return true;
}

void CDefectEventDialog::OnControl(int id, int code)
{
    // Other notifications, such as text changes, are ignored; the fields are read only when the
    // dialog finishes.
    if (code != kNotifyClicked)
        return;
    switch (id) {
    case IDC_EVENT_PASS: SetVerifyButtons(true); break;
    case IDC_EVENT_FAIL: SetVerifyButtons(false); break;
    case IDC_EVENT_SAVE_AND_ASSIGN: Finish(kEventDialogSaveAndAssign); break;
    case IDC_EVENT_SAVE_AND_RELEASE: Finish(kEventDialogSaveAndRelease); break;
    default: break;
    }
}

void CDefectEventDialog::OnOK()
{
    Finish(kEventDialogOK);
}

// The common end of OK and the save buttons; the result tells the caller what to do next.
void CDefectEventDialog::Finish(int result)
{
    // A viewed event is never validated or written, and the answer is a plain OK whichever button
    // was used.
    if (m_mode != kEditorModeEdit) {
        EndDialog(kEventDialogOK);
        return;
    }
    // A failed check keeps the dialog open with what was typed, and the event is still unchanged.
    if (!m_event || !Validate())
        return;
    // Stored before the dialog ends, because the caller works with the event as soon as DoModal
    // returns.
    StoreToEvent();
    EndDialog(result);
}

namespace {

// A control the template lacks reads as empty text, the same as a field left blank.
std::string TextOf(const CControlSet& controls, int id)
{
    auto* edit = controls.Get<QLineEdit>(id);
    return edit ? edit->text().toStdString() : std::string();
}

// The whole text selected, so typing replaces it.
void FocusField(QWidget* w)
{
    if (!w)
        return;
    w->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->selectAll();
}

}  // namespace

// Gathers the input and lets CheckEventInput judge it by the event's type. It reads the controls
// and writes nothing to the event.
bool CDefectEventDialog::Validate()
{
    EventDialogInput input;
    input.dateText = m_date->text().toStdString();
    input.date = m_date->GetDate();
    input.user = m_user->GetSelectedId();
    // Types without a resolution combo pass 0; the check gets the type as well and so can tell the
    // cases apart.
    input.resolution = m_resolution ? m_resolution->GetSelectedId() : 0;
    if (m_type == kEventFix)
        input.hoursText = TextOf(Controls(), IDC_EVENT_FIX_HOURS);
    if (m_type == kEventEstimate) {
        input.hoursText = TextOf(Controls(), IDC_EVENT_ESTIMATE_HOURS);
        input.versionText = TextOf(Controls(), IDC_EVENT_ESTIMATE_VERSION);
        input.completionText = m_completion->text().toStdString();
    }
    const EventCheck check = CheckEventInput(m_type, input);
    if (check.Passed())
        return true;
    // The warning comes before the focus is moved, since the message box takes the focus while it
    // is open.
    UI().Warning(check.message);
    switch (check.field) {
    case EventField::date: FocusField(m_date); break;
    case EventField::user: FocusField(m_user); break;
    case EventField::resolution: FocusField(m_resolution); break;
    case EventField::hours:
        // The hours field has a different control id in the fix and estimate templates.
        FocusField(GetDlgItem(m_type == kEventFix ? IDC_EVENT_FIX_HOURS : IDC_EVENT_ESTIMATE_HOURS));
        break;
    default: break;
    }
    return false;
}

// Writes the controls into the event in place. It relies on Validate having passed and on m_event
// being set; Finish sees to both.
void CDefectEventDialog::StoreToEvent()
{
    CDefectEvent& e = *m_event;
    e.m_person = m_user->GetSelectedId();
    // An event stored for 5 March at 14:30 keeps that time while the field shows 5 March; moving
    // the field to 6 March stores the control's own value for that day.
    const uint32_t date = m_date->GetDate();
    // The day shown is the day stored; an unchanged day keeps its time, so
    // the history's order of the day's events survives an edit.
    if (!SameDay(date, e.m_date))
        e.m_date = date;
    if (auto* notes = Controls().Get<QPlainTextEdit>(IDC_EVENT_NOTES))
        e.SetNotes(EditToStoredText(notes->toPlainText().toStdString()));
    // Text that ParseHours refuses is stored as kHoursNotSet. The value is set again after a
    // failure in case the parser had already changed it.
    auto hoursOf = [this](int id) {
        double hours = kHoursNotSet;
        const std::string text = TextOf(Controls(), id);
        if (!ParseHours(text, hours))
            hours = kHoursNotSet;
        return hours;
    };
    switch (m_type) {
    case kEventFix: {
        auto& fix = static_cast<CFixEvent&>(e);
        fix.m_hours = hoursOf(IDC_EVENT_FIX_HOURS);
        fix.m_affectsDocs = Controls().Get<QCheckBox>(IDC_EVENT_AFFECTS_DOCS)->isChecked() ? 1 : 0;
        fix.m_affectsTestPlan = Controls().Get<QCheckBox>(IDC_EVENT_AFFECTS_TEST_PLAN)->isChecked() ? 1 : 0;
        fix.SetVersion(TextOf(Controls(), IDC_EVENT_FIX_VERSION));
        // Used without a test, so the fix template must have the resolution combo; the close event
        // below relies on the same.
        fix.m_resolution = m_resolution->GetSelectedId();
        break;
    }
    case kEventEstimate: {
        auto& estimate = static_cast<CEstimateEvent&>(e);
        estimate.m_hours = hoursOf(IDC_EVENT_ESTIMATE_HOURS);
        estimate.SetVersion(TextOf(Controls(), IDC_EVENT_ESTIMATE_VERSION));
        estimate.m_completionDate = m_completion->GetDate();
        break;
    }
    case kEventVerify:
        // Reading Pass alone is enough: the two radio buttons exclude each other, so an unchecked
        // Pass is stored as 0, a failure.
        static_cast<CVerifyEvent&>(e).m_passed = Controls().Get<QRadioButton>(IDC_EVENT_PASS)->isChecked() ? 1 : 0;
        break;
    case kEventClose: static_cast<CCloseEvent&>(e).m_resolution = m_resolution->GetSelectedId(); break;
    case kEventReleaseNotes:
        // The release version is cut to a limit of 31 before it is stored, while the fix and
        // estimate versions go to SetVersion as typed.
        static_cast<CReleaseNotesEvent&>(e).SetVersion(Utf8Cut(TextOf(Controls(), IDC_EVENT_RELEASE_VERSION), 31));
        break;
    default: break;
    }
}

// Runs the dialog for one event and answers how it ended. A document that is not a CDBDoc, or an
// event type without a look, counts as cancelled, so the caller keeps nothing.
int CQtEventDialogService::RunEventDialog(CDBDocBase& base, uint16_t mode, CDefectEvent& event)
{
    auto* doc = dynamic_cast<CDBDoc*>(&base);
    if (!doc || !FindEventKindLook(event.m_type))
        return kEventDialogCancel;
    CDefectEventDialog dialog(event.m_type);
    dialog.SetEvent(doc, mode, &event);
    const int result = dialog.DoModal();
    // A negative result from DoModal is turned into the cancel value, so callers need not handle
    // it separately: -1 becomes kEventDialogCancel, while the save results pass through unchanged.
    return result < 0 ? kEventDialogCancel : result;
}
