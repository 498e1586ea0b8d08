/*
 * Shows and edits one person, either a user or a customer, on a paged form whose pages depend on
 * the kind. Data passes through the model's PersonValues: Push writes them to the controls and
 * sets what may be edited, Pull reads the controls back. Code that rewrites the form while the
 * user may be typing must call Pull first, as the capture button and OnDocUpdate do. The flag
 * m_pushing stops Pull and OnControl from acting on signals that Push itself causes. A customer's
 * form also lists defects, which HistoryDefect checks again each time they are listed or opened.
 */
#include "ui/editors/PersonEditor.h"

#include "app/DBDoc.h"
#include "app/DefectSearch.h"
#include "app/DocCommands.h"
#include "filters/SharedRecord.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectVisibility.h"
#include "model/UserGroup.h"
#include "store/DBRecordList.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/FormFields.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/TabCtrl.h"

#include <QKeyEvent>
#include <QListWidget>

namespace {

// Ties a check box to its bit in PersonValues::mailBits; Pull and Push both walk the table below.
struct MailBox {
    int id;
    uint32_t mask;
};
constexpr MailBox kMailBoxes[] = {
    {IDC_PERSON_MAIL_ASSIGNED, kNotifyAssignedToMe},       {IDC_PERSON_MAIL_ANY_CHANGE, kNotifyAnyChange},
    {IDC_PERSON_MAIL_NEW, kNotifyNewDefects},              {IDC_PERSON_MAIL_NOT_MINE, kNotifyNotMyOwnChanges},
    {IDC_PERSON_MAIL_ONLY_ASSIGNED, kNotifyOnlyAssignedToMe},
};

}  // namespace

bool SharingOfRecord(const CDBRecord& record, uint16_t& shareMode, uint32_t& ownerId)
{
    auto* shared = dynamic_cast<const CSharedRecord*>(&record);
    // A record without sharing gives false and leaves both outputs untouched, so the caller must
    // test the result before using them.
    if (!shared)
        return false;
    shareMode = shared->GetShareMode();
    ownerId = shared->GetOwnerId();
    return true;
}

CPersonEditor::CPersonEditor(bool customer) : m_customer(customer) {}
CPersonEditor::~CPersonEditor() = default;

void CPersonEditor::BuildControls()
{
    // The Mail page exists when the project is shared as the form is made.
    CDBDoc* doc = dynamic_cast<CDBDoc*>(CDBDocBase::GetCurrent());
    // Decided once, while the form is built. Pull relies on this flag later, so it must go on
    // matching the pages that were added.
    m_mailPage = !m_customer && doc && doc->IsMultiUser();
    if (m_customer)
        AddPages({IDD_PERSON_INFO, IDD_CUSTOMER_ADDRESS, IDD_CONFIG_CPU, IDD_CONFIG_PERIPHERALS, IDD_PERSON_NOTES,
                  IDD_CUSTOMER_STATISTICS, IDD_CUSTOMER_HISTORY});
    else if (m_mailPage)
        AddPages({IDD_PERSON_INFO, IDD_PERSON_MAIL, IDD_CONFIG_CPU, IDD_CONFIG_PERIPHERALS, IDD_PERSON_NOTES,
                  IDD_USER_STATISTICS});
    else
        AddPages({IDD_PERSON_INFO, IDD_CONFIG_CPU, IDD_CONFIG_PERIPHERALS, IDD_PERSON_NOTES, IDD_USER_STATISTICS});
    CControlSet& controls = EditableControls();
    // The pages must be there first, because these calls swap controls that the pages bring. The
    // group has to be a CRecordCombo, or PickedId would read 0 from it.
    ReplaceControl(controls, IDC_PERSON_GROUP, new CRecordCombo);
    if (m_mailPage)
        ReplaceControl(controls, IDC_PERSON_MAIL_FILTER, new CSharedRecordCombo(SharingOfRecord));
    if (m_customer) {
        ShowFields(*this, {IDC_CONFIG_CAPTURE}, false);
        // The list's key presses come to eventFilter, which opens the row on Enter.
        if (QWidget* history = GetDlgItem(IDC_PERSON_HISTORY))
            history->installEventFilter(this);
    }
    if (m_tabs)
        m_tabs->setMinimumSize(560, 320);
    adjustSize();
}

int CPersonEditor::FirstFieldId() const
{
    return IDC_PERSON_FIRST;
}

QWidget* CPersonEditor::InvalidFieldWidget(int field)
{
    // Login and group have their own field codes in the model and are mapped here; other fields
    // are left to the base class.
    if (field == CPersonEditorModel::kFieldLogin)
        return GetDlgItem(IDC_PERSON_LOGIN);
    if (field == CPersonEditorModel::kFieldGroup)
        return GetDlgItem(IDC_PERSON_GROUP);
    return CPagedRecordForm::InvalidFieldWidget(field);
}

void CPersonEditor::FillPickers()
{
    CDBDoc& doc = PersonModel()->Doc();
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_PERSON_GROUP)))
        combo->Fill(doc.GetUserGroupTable(), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_PERSON_MAIL_FILTER)))
        combo->Fill(doc.GetFilterTable(), true, "Not Filtered");
}

void CPersonEditor::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_model = std::make_unique<CPersonEditorModel>(doc, m_customer);
    // The model is made and bound first, because the steps below go through PersonModel().
    BindModel(*PersonModel());
    // Another user's delete read by the refresh, or a delete here: the row goes.
    PersonModel()->SetHistoryHandler([this](uint32_t defectId) {
        if (auto* history = qobject_cast<QListWidget*>(GetDlgItem(IDC_PERSON_HISTORY)))
            for (int row = history->count() - 1; row >= 0; --row)
                if (history->item(row)->data(Qt::UserRole).toUInt() == defectId)
                    delete history->takeItem(row);
    });
    if (CBaseChildFrame* frame = GetOwnerFrame()) {
        const bool edit = mode == kEditorModeEditRecord, view = mode == kEditorModeViewRecord;
        // Each kind has one help number for editing, one for viewing and a third for other modes:
        // a customer being viewed gets 275.
        frame->SetHelpContext(m_customer ? (edit ? 276 : view ? 275 : 277) : (edit ? 207 : view ? 206 : 182));
    }
    // Login and password only for those who may set them; a customer, who
    // never logs in, has neither, nor a user group.
    const int loginIds[] = {IDC_PERSON_LOGIN, IDC_PERSON_PASSWORD, IDC_PERSON_LOGIN_LABEL, IDC_PERSON_PASSWORD_LABEL};
    for (int id : loginIds)
        if (QWidget* w = GetDlgItem(id)) {
            // Hidden and disabled together; Push applies the same LoginShown test when it enables
            // the two edits.
            w->setVisible(PersonModel()->LoginShown());
            w->setEnabled(PersonModel()->LoginShown());
        }
    if (m_customer)
        ShowFields(*this, {IDC_PERSON_GROUP, IDC_PERSON_GROUP_LABEL}, false);
    // The pickers get their entries before the model loads and the form refreshes, so that a
    // stored id has an entry to select.
    FillPickers();
    PersonModel()->InitNewRecord();
    PersonModel()->Init(mode, std::move(browse), index);
    Refresh();
}



bool CPersonEditor::HasUnsavedWork()
{
    const uint16_t mode = PersonModel()->GetMode();
    // An edited record counts only while its lock is held and its values differ from the stored
    // ones.
    if (mode == kEditorModeEditRecord)
        return PersonModel()->LockHeld() && PersonModel()->DiffersFromRecord();
    if (mode == kEditorModeViewRecord)
        return false;
    // In the remaining modes a name decides: "Jo" with no last name counts as work, while blanks
    // alone do not. The model's values are tested, not the controls, so typed text counts once
    // Pull has run.
    std::string name = PersonModel()->Values().firstName + PersonModel()->Values().lastName;
    TrimSpaces(name);
    return !name.empty();
}

void CPersonEditor::Pull()
{
    // During a Push some controls still hold old contents, and reading them then would overwrite
    // the values being shown.
    if (!m_model || m_pushing)
        return;
    PersonValues& v = PersonModel()->Values();
    v.firstName = FieldText(*this, IDC_PERSON_FIRST);
    v.lastName = FieldText(*this, IDC_PERSON_LAST);
    // Push shows an empty login when it is hidden, so reading it back here would erase the value
    // in the model.
    if (PersonModel()->LoginShown()) {
        v.login = FieldText(*this, IDC_PERSON_LOGIN);
        v.password = FieldText(*this, IDC_PERSON_PASSWORD);
    }
    v.group = PickedId(*this, IDC_PERSON_GROUP);
    v.phone[0] = FieldText(*this, IDC_PERSON_PHONE1);
    v.phone[1] = FieldText(*this, IDC_PERSON_PHONE2);
    // The stored kinds count from 1, with 0 for none: the second entry has index 1 and is stored
    // as 2, and no selection, -1, is stored as 0. Push subtracts the 1 again.
    v.phoneType[0] = uint32_t(FieldIndex(*this, IDC_PERSON_PHONE_TYPE1) + 1);
    v.phoneType[1] = uint32_t(FieldIndex(*this, IDC_PERSON_PHONE_TYPE2) + 1);
    v.emailKind = uint16_t(FieldIndex(*this, IDC_PERSON_EMAIL_KIND) + 1);
    v.email = FieldText(*this, IDC_PERSON_EMAIL);
    // Without the page each box would read as unchecked and the filter as 0, which would clear
    // settings the user never saw.
    if (m_mailPage) {
        for (const MailBox& box : kMailBoxes)
            v.mailBits = FieldChecked(*this, box.id) ? (v.mailBits | box.mask) : (v.mailBits & ~box.mask);
        v.mailFilter = PickedId(*this, IDC_PERSON_MAIL_FILTER);
    }
    // Read for a customer only, so for a user these three stay as they were loaded.
    if (m_customer) {
        v.company = FieldText(*this, IDC_PERSON_COMPANY);
        v.address = FieldText(*this, IDC_PERSON_ADDRESS);
        v.betaSite = FieldChecked(*this, IDC_PERSON_BETA) ? 1 : 0;
    }
    v.notes = FieldText(*this, IDC_PERSON_NOTES);
    PullConfigPages(*this, v.config);
}

void CPersonEditor::Push()
{
    if (!m_model)
        return;
    // Raised until the last control is set and enabled, because setting a control can send the
    // same signals as typing does.
    m_pushing = true;
    const PersonValues& v = PersonModel()->Values();
    SetFieldText(*this, IDC_PERSON_FIRST, v.firstName);
    SetFieldText(*this, IDC_PERSON_LAST, v.lastName);
    SetFieldText(*this, IDC_PERSON_LOGIN, PersonModel()->LoginShown() ? v.login : std::string());
    // The password box never shows what is stored.
    SetFieldText(*this, IDC_PERSON_PASSWORD, v.password);
    PickId(*this, IDC_PERSON_GROUP, v.group);
    SetFieldText(*this, IDC_PERSON_PHONE1, v.phone[0]);
    SetFieldText(*this, IDC_PERSON_PHONE2, v.phone[1]);
    // Converted to int before the subtraction, so that 0 gives -1, no selection, instead of
    // wrapping round as an unsigned number.
    SetFieldIndex(*this, IDC_PERSON_PHONE_TYPE1, int(v.phoneType[0]) - 1);
    SetFieldIndex(*this, IDC_PERSON_PHONE_TYPE2, int(v.phoneType[1]) - 1);
    SetFieldIndex(*this, IDC_PERSON_EMAIL_KIND, int(v.emailKind) - 1);
    SetFieldText(*this, IDC_PERSON_EMAIL, v.email);
    for (const MailBox& box : kMailBoxes)
        SetFieldChecked(*this, box.id, (v.mailBits & box.mask) != 0);
    PickId(*this, IDC_PERSON_MAIL_FILTER, v.mailFilter);
    // PickId leaves the picker blank for 0, so the first entry is selected instead.
    if (v.mailFilter == 0)
        SetFieldIndex(*this, IDC_PERSON_MAIL_FILTER, 0);
    SetFieldText(*this, IDC_PERSON_COMPANY, v.company);
    SetFieldText(*this, IDC_PERSON_ADDRESS, v.address);
    SetFieldChecked(*this, IDC_PERSON_BETA, v.betaSite != 0);
    SetFieldText(*this, IDC_PERSON_NOTES, v.notes);
    PushConfigPages(*this, v.config);
    const UserStatisticsTexts& s = PersonModel()->Statistics();
    // The order must match the consecutive control ids that start at IDC_PERSON_STAT_FIRST, and
    // the number of entries must match the loop's bound of 9.
    const std::string* texts[] = {&s.lastLogin, &s.reported, &s.assigned,   &s.fixed, &s.verified,
                                  &s.closed,    &s.reopened, &s.lastReport, &s.hours};
    for (int i = 0; i < 9; ++i)
        SetFieldText(*this, IDC_PERSON_STAT_FIRST + i, *texts[i]);
    FillHistory();
    // Editing needs a mode other than view and a record that is not locked out. Login, password
    // and group each have a further condition below.
    const bool editable = PersonModel()->GetMode() != kEditorModeViewRecord && !PersonModel()->LockedOut();
    EnableFields(*this,
                 {IDC_PERSON_FIRST, IDC_PERSON_LAST, IDC_PERSON_PHONE1, IDC_PERSON_PHONE2, IDC_PERSON_PHONE_TYPE1,
                  IDC_PERSON_PHONE_TYPE2, IDC_PERSON_EMAIL_KIND, IDC_PERSON_EMAIL, IDC_PERSON_NOTES,
                  IDC_PERSON_MAIL_ASSIGNED, IDC_PERSON_MAIL_ANY_CHANGE, IDC_PERSON_MAIL_NEW, IDC_PERSON_MAIL_NOT_MINE,
                  IDC_PERSON_MAIL_ONLY_ASSIGNED, IDC_PERSON_MAIL_FILTER, IDC_PERSON_COMPANY, IDC_PERSON_ADDRESS,
                  IDC_PERSON_BETA},
                 editable);
    EnableFields(*this, {IDC_PERSON_LOGIN, IDC_PERSON_PASSWORD}, editable && PersonModel()->LoginShown());
    EnableFields(*this, {IDC_PERSON_GROUP}, editable && PersonModel()->GroupEditable());
    EnableConfigPages(*this, editable);
    m_pushing = false;
}

void CPersonEditor::FillHistory()
{
    auto* history = qobject_cast<QListWidget*>(GetDlgItem(IDC_PERSON_HISTORY));
    if (!history || !m_model)
        return;
    // Rebuilt from the model's ids each time, so a defect that was deleted or hidden since the
    // last fill drops out.
    history->clear();
    for (uint32_t id : PersonModel()->History()) {
        CDefect* defect = HistoryDefect(id);
        if (!defect)
            continue;
        QStringList cells;
        for (uint16_t field : {kDefectNumber, kDefectDateFound, kDefectSummary, kDefectReference, kDefectStatus}) {
            std::string text;
            defect->GetFieldText(field, text, nullptr);
            cells << QString::fromStdString(text);
        }
        // A row is one text, its five fields joined by three spaces; the list has no real columns.
        auto* row = new QListWidgetItem(cells.join(QStringLiteral("   ")));
        // The id is what opens or removes the row later. The number is kept beside it so that the
        // warning in OnControl can name a defect whose record can no longer be found.
        row->setData(Qt::UserRole, QVariant::fromValue<uint>(id));
        row->setData(Qt::UserRole + 1, QVariant::fromValue<uint>(defect->GetNumber()));
        history->addItem(row);
    }
    // A row chosen from the start: the arrow keys and Enter work at once.
    if (history->count() > 0)
        history->setCurrentRow(0);
}

void CPersonEditor::OnControl(int id, int code)
{
    // Controls can report before InitEditor has made the model, and also while Push is filling
    // them; neither is user input.
    if (!m_model || m_pushing)
        return;
    if (id == IDC_CONFIG_CAPTURE && code == kNotifyClicked && !m_customer) {
        // Takes in what has been typed so far, as the Push after the capture rewrites the whole
        // form.
        Pull();
        PersonModel()->Capture(ReadMachineFacts(DefaultPrinterEntry()));
        Push();
        return;
    }
    if (id == IDC_PERSON_HISTORY && code == kNotifyDoubleClick) {
        auto* history = qobject_cast<QListWidget*>(GetDlgItem(IDC_PERSON_HISTORY));
        QListWidgetItem* row = history ? history->currentItem() : nullptr;
        if (!row)
            return;
        const uint32_t defectId = row->data(Qt::UserRole).toUInt();
        // Looked up again because the defect may have been deleted or hidden after the row was
        // listed.
        CDefect* defect = HistoryDefect(defectId);
        if (!defect) {
            const uint32_t number = row->data(Qt::UserRole + 1).toUInt();
            const std::string which = number ? "Defect #" + std::to_string(number) : std::string("This defect");
            // Found this time without the visibility check, to tell the two cases apart: a record
            // that is still there and not deleted is only hidden, otherwise it is gone.
            auto* changed = dynamic_cast<CDefect*>(PersonModel()->Doc().FindRecord(kKindDefect, defectId));
            UI().Warning(which + (changed && !changed->IsDeleted()
                                      ? " has changed while this window was open: your group's defect security no "
                                        "longer lets you see it."
                                      : " is no longer in the project: it was deleted while this window was open."));
            // Deleting the item also takes it out of the list widget.
            delete row;
            return;
        }
        CDBDoc& doc = PersonModel()->Doc();
        // Edit permission wins over view permission; with neither, the mode is 0xFFFF and no
        // editor opens.
        const uint16_t mode = doc.IsAllowed(kPermEditDefects) ? kEditorModeEditRecord
                              : doc.IsAllowed(kPermViewDefects) ? kEditorModeViewRecord
                                                                : 0xFFFF;
        if (mode != 0xFFFF)
            EditorService().OpenEditor(EditorKind::Defect, doc, mode, BrowseList({defect}), 1);
        return;
    }
    CPagedRecordForm::OnControl(id, code);
}

bool CPersonEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a History row opens it as a double-click does, and is not
    // the form's OK.
    if (event->type() == QEvent::KeyPress && watched == GetDlgItem(IDC_PERSON_HISTORY)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends the
        // event here.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnControl(IDC_PERSON_HISTORY, kNotifyDoubleClick);
            return true;
        }
    }
    return CPagedRecordForm::eventFilter(watched, event);
}

CDefect* CPersonEditor::HistoryDefect(uint32_t id) const
{
    CDBDoc& doc = PersonModel()->Doc();
    auto* defect = dynamic_cast<CDefect*>(doc.FindRecord(kKindDefect, id));
    // Null stands for a missing, a deleted and a hidden defect alike, so callers need one test
    // only. The result is not stored, because each of the three can change while the form is open.
    return defect && !defect->IsDeleted() && MaySeeDefect(doc, *defect) ? defect : nullptr;
}

void CPersonEditor::OnDocUpdate(int code, void*)
{
    // Limits heard (not yet followed) hold for the history at once.
    if (m_model && code == int(kDocLimitsHeard)) {
        FillHistory();
        return;
    }
    // Updates that come before InitEditor, and codes outside 4004 to 4006, change nothing here.
    if (!m_model || code < 4004 || code > 4006)
        return;
    // The order matters: Pull saves the typed text and the picked ids, FillPickers renews the
    // entries, and Push then selects those ids among the new entries.
    Pull();
    FillPickers();
    Push();
}
