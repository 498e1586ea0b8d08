/*
 * Shows one filter record in a window of fixed size and edits the restriction of one field at a
 * time. OpenFilterEditor makes the frame, whose creation builds the form's controls; InitEditor
 * then makes the model, and Push fills the widgets and creates the pane of the shown field. Pull
 * takes the widgets back into the model. A pane reads and writes the working filter's restriction
 * of m_shownField, so m_pane and m_shownField must change together. BuildControls has to run
 * before InitEditor, because no pane is made without its host.
 */
#include "ui/filters/FilterEditor.h"

#include "app/DBDoc.h"
#include "filters/Filter.h"
#include "model/FieldValue.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/DefectEditor.h"
#include "ui/framework/Icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

namespace {

// The one code that OnPaneCommand acts on; OnControl sends it when the combo's selection changes.
constexpr int kRestrictByChanged = 1000;
constexpr const char* kFilteredFieldsTip = "List of Filtered Fields";

// Pairs a field with the kind passed to GetListFieldTable. SetUpPane looks here first; a list
// field without an entry goes on to the configuration, group and user tables.
struct ListSource {
    uint16_t field;
    uint32_t kind;
};
// The list fields whose pane offers the values of a list-field table.
constexpr ListSource kListFieldPanes[] = {
    {kFieldProduct, kKindProduct},           {kFieldType, kKindType},
    {kFieldPriority, kKindPriority},         {kFieldResolution, kKindResolution},
    {kFieldReproducible, kKindReproducible}, {kFieldComponent, kKindComponent},
    {kFieldSeverity, kKindSeverity},         {kFieldDisposition, kKindDisposition},
    {kFieldStatus, kKindStateName},
};

// The captions stand in the order of the pane's radio buttons, and the button's position is the
// stored choice. For kFieldDuplicate, 0 is "Don't care", 1 "Duplicate" and 2 "Not Duplicate", so
// reordering captions changes what saved filters mean.
struct YesNoCaptions {
    uint16_t field;
    const char* first;
    const char* second;
    const char* third;
};
// SetUpPane calls Init on a yes/no pane only for a field found here, so a new yes/no field needs
// its row.
constexpr YesNoCaptions kYesNoPanes[] = {
    {kFieldDocumentation, "Don't care", "Fix affects documentation", "Fix does not affect documentation"},
    {kFieldTestPlan, "Don't care", "Fix affects test plan", "Fix does not affect test plan"},
    {kFieldDuplicate, "Don't care", "Duplicate", "Not Duplicate"},
    {kFieldReleaseNotes, "Don't care", "Has release notes", "Does not have release notes"},
    {kFieldUserOrCustomer, "Don't care", "Found By User", "Found By Customer"},
    {kFieldAttachments, "Don't care", "Defect has attachments", "Defect does not have attachments"},
};

// Person fields whose lists leave out customers and deleted users. kFieldFoundBy is handled apart
// from these, since its list takes the whole user table.
constexpr uint16_t kPickListPersons[] = {kFieldAssignedTo, kFieldFixedBy,     kFieldVerifiedBy,
                                          kFieldEnteredBy,  kFieldEstimatedBy, kFieldClosedBy};

// Collects a table's records for a list pane; a null table gives an empty list. With usersOnly,
// records that are no CUser are dropped along with deleted users and customers. Otherwise the
// records pass unfiltered, and the list pane skips null and deleted ones itself. The pointers are
// borrowed, so nobody here deletes them.
std::vector<CDBRecord*> RecordsOf(CDBRecordList* table, bool usersOnly = false)
{
    std::vector<CDBRecord*> records;
    if (!table)
        return records;
    // Table positions run from 1 through GetCount(), both included.
    for (uint32_t i = 1; i <= table->GetCount(); ++i) {
        CDBRecord* record = table->RecordAt(i);
        if (usersOnly) {
            auto* person = dynamic_cast<CUser*>(record);
            if (!person || person->IsDeleted() || person->IsCustomer())
                continue;
        }
        records.push_back(record);
    }
    return records;
}

bool Contains(std::span<const uint16_t> fields, uint16_t field)
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

CFilterForm::CFilterForm() = default;

CFilterForm::~CFilterForm()
{
    // Runs before the members and the child widgets are destroyed, so the pane goes while its
    // owner is still whole. The QPointer is null if the pane has already gone, and deleting null
    // does nothing.
    delete m_pane;
}

void CFilterForm::OnInitForm()
{
    CRecordForm::OnInitForm();
    if (QWidget* summary = GetDlgItem(IDC_FILTER_SUMMARY))
        summary->setToolTip(QString::fromUtf8(kFilteredFieldsTip));
    for (auto* box : findChildren<QGroupBox*>())
        box->setToolTip(QString::fromUtf8(kFilteredFieldsTip));
}

// Makes a trial pane of each kind to find the largest, then puts the host in the template's place
// and fills "Restrict by". The trial panes are deleted; the lasting one comes from
// ShowFieldRestriction.
void CFilterForm::BuildControls()
{
    m_paneHost = new QWidget;
    auto* layout = new QVBoxLayout(m_paneHost);
    layout->setContentsMargins(5, 5, 0, 0);
    // The window keeps one size: room for the largest pane (a list pane's
    // rows, the date pane's note), measured before the host joins the form.
    QSize room(480, 0);
    for (FilterFieldKind kind : {FilterFieldKind::range, FilterFieldKind::text, FilterFieldKind::list,
                                 FilterFieldKind::versionRange, FilterFieldKind::yesNo, FilterFieldKind::date}) {
        CRestrictionPane* pane = CreateRestrictionPane(kind, m_paneHost);
        // Date and list panes swap template controls for their own widgets in Init, so they must
        // be initialized before measuring. Null document and owner are enough for that.
        if (auto* date = qobject_cast<CDateRestrictionPane*>(pane))
            date->Init(nullptr, kEditorModeEditRecord, nullptr, true);
        if (auto* list = qobject_cast<CListRestrictionPane*>(pane))
            list->Init(nullptr, kEditorModeEditRecord, nullptr, {}, nullptr, nullptr);
        if (pane) {
            // A layout gives hidden children no room, and the date pane hides its note and button
            // while they have nothing to say. Showing every child makes the hint cover the pane at
            // its fullest.
            for (QWidget* hidden : pane->findChildren<QWidget*>())
                hidden->setVisible(true);
            // Width and height grow separately: a pane of 420 by 210 leaves the width at 480 and
            // raises the height to 210.
            room = room.expandedTo(pane->sizeHint());
        }
        delete pane;
    }
    // The added 5 by 5 makes up for the layout's left and top margins.
    m_paneHost->setMinimumSize(room + QSize(5, 5));
    ReplaceControl(EditableControls(), IDC_FILTER_PANE, m_paneHost);
    // The group box's layout learns of the host only when its events run: tell the form's now.
    for (QWidget* w = m_paneHost; w && w != this; w = w->parentWidget()) {
        if (w->layout())
            w->layout()->invalidate();
        w->updateGeometry();
    }
    if (auto* restrictBy = Controls().Get<QComboBox>(IDC_FILTER_RESTRICT_BY)) {
        // Fields are added in number order from 1, so a combo index is always the field number
        // less one. ShowFieldRestriction and OnPaneCommand convert by that rule; sorting or
        // leaving out an item would select the wrong field.
        for (uint16_t field = 1; field <= kFilterFieldCount; ++field)
            restrictBy->addItem(QString::fromUtf8(GetFilterFieldName(field)));
        restrictBy->setMaxVisibleItems(20);
    }
    if (auto* summary = Controls().Get<QLabel>(IDC_FILTER_SUMMARY)) {
        summary->setWordWrap(true);
        summary->setMinimumWidth(480);
    }
    adjustSize();
}

// Starts the form on a new model. The model is bound before its Init and filled before Push copies
// it to the widgets. The browse list is handed on to the model, so the caller's pointer is empty
// afterwards.
void CFilterForm::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_model = std::make_unique<CFilterEditorModel>(doc);
    BindModel(*m_model);
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->SetHelpContext(mode == kEditorModeEditRecord ? 220 : mode == kEditorModeViewRecord ? 219 : 191);
    m_model->Init(mode, std::move(browse), index);
    if (mode == kEditorModeAddReset)
        m_model->InitNewRecord();
    Push();
    UpdateButtons();
    // Push disables the name box of a read-only record, so there is nothing to focus then.
    if (!m_model->ReadOnly())
        if (auto* name = Controls().Get<QLineEdit>(IDC_FILTER_NAME)) {
            name->setFocus();
            name->selectAll();
        }
}

// The base class finishes first, while ModelPtr still returns the model. Afterwards m_model is
// null, which is why Pull, Push and OnControl test it.
void CFilterForm::EndEditing()
{
    CRecordForm::EndEditing();
    m_model.reset();
}

std::string CFilterForm::TitleText()
{
    std::string text;
    if (m_model)
        m_model->GetEditModeText(text);
    return text;
}

// Needs a model. An edited record counts only while its lock is held and something differs; both
// add modes ask for new work instead, and viewing never has any.
bool CFilterForm::HasUnsavedWork()
{
    const uint16_t mode = m_model->GetMode();
    if (mode == kEditorModeEditRecord)
        return m_model->LockHeld() && m_model->HasChanged();
    if (mode == kEditorModeAddReset || mode == kEditorModeAddClose)
        return m_model->HasNewWork();
    return false;
}

QWidget* CFilterForm::FirstField()
{
    return GetDlgItem(IDC_FILTER_NAME);
}

// For a problem in the pane, picks its first enabled child that takes Tab focus. isVisibleTo asks
// about visibility within the pane, so the hidden items of a switched-off list are passed over.
QWidget* CFilterForm::InvalidFieldWidget(int field)
{
    if (field == CFilterEditorModel::kFieldPane && m_pane)
        for (QWidget* w : m_pane->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(m_pane))
                return w;
    return CRecordForm::InvalidFieldWidget(field);
}

// View mode stands for both "no model" and "read-only", whatever mode the model reports.
// StoreFieldRestriction relies on this to write nothing from such a pane.
uint16_t CFilterForm::PaneMode() const
{
    return m_model && !m_model->ReadOnly() ? m_model->GetMode() : kEditorModeViewRecord;
}

// ---- widgets and model

void CFilterForm::Pull()
{
    // While Push sets the widgets, their signals must not bring half-filled values back into the
    // model.
    if (!m_model || m_pushing || m_model->ReadOnly())
        return;
    if (auto* name = Controls().Get<QLineEdit>(IDC_FILTER_NAME))
        m_model->m_name = name->text().left(254).toStdString();
    if (auto* description = Controls().Get<QLineEdit>(IDC_FILTER_DESCRIPTION))
        m_model->m_description = description->text().left(254).toStdString();
    if (auto* share = Controls().Get<QCheckBox>(IDC_FILTER_SHARE))
        m_model->m_share = share->isChecked();
    // The pane is stored even when it has a problem: a range bound of "abc" goes in as -1, an open
    // end. The problem text handed to the model on the next line is what tells such input from a
    // valid one; an empty string means there is none.
    StoreFieldRestriction();
    m_model->SetPaneProblem(m_pane ? m_pane->Problem(GetFilterFieldName(m_shownField)) : std::string());
}

void CFilterForm::Push()
{
    if (!m_model)
        return;
    // Setting texts and checks emits change signals; Pull and OnControl return at once while this
    // flag is up.
    m_pushing = true;
    const bool readOnly = m_model->ReadOnly();
    if (auto* name = Controls().Get<QLineEdit>(IDC_FILTER_NAME)) {
        name->setText(QString::fromStdString(m_model->m_name));
        name->setEnabled(!readOnly);
    }
    if (auto* description = Controls().Get<QLineEdit>(IDC_FILTER_DESCRIPTION)) {
        description->setText(QString::fromStdString(m_model->m_description));
        description->setEnabled(!readOnly);
    }
    if (auto* share = Controls().Get<QCheckBox>(IDC_FILTER_SHARE)) {
        share->setChecked(m_model->m_share);
        share->setVisible(m_model->ShareShown());
        share->setEnabled(!readOnly);
    }
    m_pushing = false;
    // A record loaded (or made read-only) gets its pane made again; after a
    // refused save the pane keeps what the user typed.
    if (!m_pane || m_paneLoads != m_model->LoadCount()) {
        // Remembers the load the pane belongs to. A pane made at load 3 stays while the count is 3
        // and is made again when it reaches 4.
        m_paneLoads = m_model->LoadCount();
        // With no shown field StoreFieldRestriction does nothing, so the old pane cannot write
        // into the newly loaded filter while it is being replaced.
        m_shownField = kFilterFieldNone;
        ShowFieldRestriction(m_model->ShownField());
    }
    UpdateRestrictionList();
}

// Writes the pane into the working filter. It does nothing before a field is shown or when the
// record is read-only, so callers need not test for either.
void CFilterForm::StoreFieldRestriction()
{
    if (!m_model || !m_pane || m_shownField == kFilterFieldNone || PaneMode() == kEditorModeViewRecord)
        return;
    m_pane->Store(GetFieldRestriction(m_model->Working().Restrictions(), m_shownField));
}

void CFilterForm::LoadFieldRestriction()
{
    if (m_model && m_pane)
        m_pane->Load(GetFieldRestriction(m_model->Working().Restrictions(), m_shownField));
}

// Panes call this through their owner pointer after a radio button is used, and Push calls it
// last. Storing comes first so that the summary reflects the pane as it stands.
void CFilterForm::UpdateRestrictionList()
{
    if (!m_model)
        return;
    StoreFieldRestriction();
    if (auto* summary = Controls().Get<QLabel>(IDC_FILTER_SUMMARY))
        summary->setText(QString::fromStdString(m_model->Summary()));
}

// Gives the new pane its document, mode, owner and contents, choosing the Init by the pane's
// class. It must run before LoadFieldRestriction: a list can only check ids whose rows exist.
void CFilterForm::SetUpPane(uint16_t field)
{
    CDBDoc& doc = m_model->Doc();
    const uint16_t mode = PaneMode();
    IRestrictionOwner* owner = this;
    const bool multiUser = m_model->MultiUserAccess();
    // Null leaves the entry out of the person lists.
    const char* currentUser = multiUser ? "Current User" : nullptr;
    if (auto* range = qobject_cast<CRangeRestrictionPane*>(m_pane)) {
        range->Init(&doc, mode, owner);
    } else if (auto* text = qobject_cast<CTextRestrictionPane*>(m_pane)) {
        text->Init(&doc, mode, owner);
    } else if (auto* version = qobject_cast<CVersionRangeRestrictionPane*>(m_pane)) {
        version->Init(&doc, mode, owner);
    } else if (auto* date = qobject_cast<CDateRestrictionPane*>(m_pane)) {
        date->Init(&doc, mode, owner, field == kFieldDateModified);
    } else if (auto* yesNo = qobject_cast<CYesNoRestrictionPane*>(m_pane)) {
        for (const YesNoCaptions& c : kYesNoPanes)
            if (c.field == field)
                yesNo->Init(&doc, mode, owner, c.first, c.second, c.third);
    } else if (auto* list = qobject_cast<CListRestrictionPane*>(m_pane)) {
        for (const ListSource& s : kListFieldPanes)
            if (s.field == field) {
                // Each entry but status also offers "<not set>", so a filter can ask for defects
                // without a value.
                list->Init(&doc, mode, owner, RecordsOf(doc.GetListFieldTable(s.kind)),
                           field == kFieldStatus ? nullptr : "<not set>", nullptr);
                return;
            }
        // List fields fed by other tables. "Found by" offers the whole user table, customers
        // included, while the pick-list persons are narrowed to users who are not customers.
        if (field == kFieldTestConfig)
            list->Init(&doc, mode, owner, RecordsOf(doc.GetConfigTable()), "<not set>", nullptr);
        else if (field == kFieldFoundByGroup)
            list->Init(&doc, mode, owner, RecordsOf(doc.GetUserGroupTable()), "<not set>", nullptr);
        else if (field == kFieldFoundBy)
            list->Init(&doc, mode, owner, RecordsOf(doc.GetUserTable()), "Unknown", currentUser);
        else if (Contains(kPickListPersons, field))
            list->Init(&doc, mode, owner, RecordsOf(doc.GetUserTable(), true), "Unknown", currentUser);
    }
}

// Replaces the pane without storing the old one, so a caller that wants its contents kept must
// store them first. A field outside 1 to kFilterFieldCount becomes the defect number.
void CFilterForm::ShowFieldRestriction(uint16_t field)
{
    if (!m_model || !m_paneHost)
        return;
    if (field < 1 || field > kFilterFieldCount)
        field = kFieldDefectNumber;
    delete m_pane;
    m_pane = CreateRestrictionPane(GetFilterFieldKind(field), m_paneHost);
    m_shownField = field;
    m_model->SetShownField(field);
    m_paneTemplate = RestrictionPaneTemplate(GetFilterFieldKind(field));
    if (auto* restrictBy = Controls().Get<QComboBox>(IDC_FILTER_RESTRICT_BY)) {
        // Selecting the item by code would otherwise signal a change and come back through
        // OnControl.
        const QSignalBlocker quiet(restrictBy);
        restrictBy->setCurrentIndex(field - 1);
    }
    if (!m_pane)
        return;
    m_paneHost->layout()->addWidget(m_pane);
    // The order matters: Init supplies rows and captions, then Load puts the field's values into
    // them.
    SetUpPane(field);
    LoadFieldRestriction();
    m_pane->show();
    // Enables the pane as a whole; controls that Init disabled one by one for a read-only record
    // stay disabled.
    m_pane->setEnabled(true);
    // After "Restrict by" in the tab order.
    ChainFormTabOrder(m_pane->Controls(), GetDlgItem(IDC_FILTER_RESTRICT_BY));
}

void CFilterForm::OnPaneCommand(int code, int)
{
    if (code != kRestrictByChanged || !m_model)
        return;
    auto* restrictBy = Controls().Get<QComboBox>(IDC_FILTER_RESTRICT_BY);
    const int selection = restrictBy ? restrictBy->currentIndex() : -1;
    // Index 4 gives field 5; no selection gives the defect number.
    const uint16_t field = selection >= 0 ? uint16_t(selection + 1) : uint16_t(kFieldDefectNumber);
    // Choosing the shown field again must not rebuild the pane, which would drop input not yet
    // stored.
    if (field == m_shownField)
        return;
    if (!m_model->ReadOnly() && m_pane) {
        // What cannot be stored stays on screen to be mended.
        const std::string problem = m_pane->Problem(GetFilterFieldName(m_shownField));
        if (!problem.empty()) {
            UI().Warning(problem);
            // Puts the combo back on the field still shown, silently, so the refusal does not
            // start another change.
            const QSignalBlocker quiet(restrictBy);
            restrictBy->setCurrentIndex(m_shownField - 1);
            return;
        }
        // Has to precede ShowFieldRestriction, which deletes the pane holding the input.
        StoreFieldRestriction();
    }
    ShowFieldRestriction(field);
}

void CFilterForm::OnControl(int id, int code)
{
    if (!m_model || m_pushing)
        return;
    // "Restrict by" only chooses what is shown, so its notifications are not passed on to the base
    // class.
    if (id == IDC_FILTER_RESTRICT_BY) {
        if (code == kNotifySelChange)
            OnPaneCommand(kRestrictByChanged, 0);
        return;
    }
    CRecordForm::OnControl(id, code);
}

// ---- frame

CFilterFrame::CFilterFrame()
{
    setWindowIcon(ResourceIcon(QStringLiteral("filters")));
}
CFilterFrame::~CFilterFrame() = default;

bool CFilterFrame::OnCreateFrame()
{
    if (!m_form.CreateById(IDD_FILTER_EDITOR, this))
        return false;
    m_form.BuildControls();
    m_form.move(0, 0);
    AttachCommandTarget(&m_form);
    return true;
}

void CFilterFrame::CascadePlacement()
{
    // A fixed size that holds the whole form.
    const QSize form = m_form.sizeHint().expandedTo(m_form.minimumSizeHint());
    // What the frame adds around its client area. With a frame of 516 by 438 and a client area of
    // 500 by 400 it is 16 by 38, and the form's size plus that becomes both minimum and maximum.
    const QSize extra = size() - ClientArea()->size();
    SetMinMaxSize(form + extra, form + extra);
    if (ReadPlacementValue("FilterViewPos")) {
        RestorePlacement("FilterViewPos", false, m_form.size(), m_form.size(), form + extra);
    } else {
        SetWindowSizeClamped(form.width() + extra.width(), form.height() + extra.height());
        CenterWindowInMDIClient(this);
    }
    CRecordFrame::CascadePlacement();
    // Comes after the base class's placement; a read-only record has its name box disabled and
    // gets no focus here.
    if (QWidget* name = m_form.GetDlgItem(IDC_FILTER_NAME); name && name->isEnabled())
        name->setFocus();
}

void CFilterFrame::CloseFrame()
{
    // Saved before the base class closes the frame, while its position can still be read.
    SavePlacement("FilterViewPos");
    CRecordFrame::CloseFrame();
}

// ---- opening

CFilterFrame* OpenFilterEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // The form's controls must exist before InitEditor fills them, and CascadePlacement comes last
    // because it looks at whether the name box was enabled. If the frame cannot be created it is
    // deleted here, and the browse list is freed with the parameter.
    auto* frame = new CFilterFrame;
    if (!CreateChildFrame(frame)) {
        delete frame;
        return nullptr;
    }
    frame->Form().InitEditor(doc, mode, std::move(browse), index);
    frame->CascadePlacement();
    return frame;
}

// The opener's function returns only whether a window was made; the frame pointer stays with
// OpenFilterEditor.
void InstallFilterEditor()
{
    EditorOpener opener;
    opener.addPermission = kPermAddFilter;
    opener.editPermission = kPermEditFilter;
    opener.viewPermission = kPermViewFilter;
    opener.open = [](CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) {
        return OpenFilterEditor(doc, mode, std::move(browse), index) != nullptr;
    };
    RegisterEditorOpener(EditorKind::Filter, opener);
}
