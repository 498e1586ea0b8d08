/*
 * Edits one defect in a tabbed form and opens editor windows by kind. OpenEditor checks
 * permission, creates the frame, whose OnCreateFrame builds the controls, and then calls
 * InitEditor, which makes the model. From there data moves two ways: Push and PushPane copy the
 * model into the widgets, Pull and PullPane copy the widgets back. The pane shows one report entry
 * at a time, so it is pulled before the model changes entry and pushed after. While m_pushing is
 * set, changes caused by filling the widgets are ignored; without a model most handlers do
 * nothing.
 */
#include "ui/editors/DefectEditor.h"
#include "ui/editors/ReportEditor.h"

#include "app/DBDoc.h"
#include "app/DefectSearch.h"
#include "app/MailServices.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/editors/EditorFrame.h"
#include "ui/editors/FormFields.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"
#include "ui/framework/Icons.h"
#include "ui/lists/EventListControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <map>

namespace {

// Pairs a combo's control id with the kind of list table that fills it.
struct Picker {
    int id;
    uint32_t kind;
};
// BuildControls and FillPickers both walk this table, so a new list field needs its row here, and
// its own lines in Pull and Push.
constexpr Picker kListPickers[] = {
    {IDC_DEFECT_TYPE, kKindType},
    {IDC_DEFECT_PRIORITY, kKindPriority},
    {IDC_DEFECT_SEVERITY, kKindSeverity},
    {IDC_DEFECT_PRODUCT, kKindProduct},
    {IDC_DEFECT_COMPONENT, kKindComponent},
    {IDC_DEFECT_DISPOSITION, kKindDisposition},
    {IDC_REPORT_REPRODUCED, kKindReproducible},
};

const char* const kReportTabNames[] = {"REPORTEDBYTAB1", "REPORTEDBYTAB2", "REPORTEDBYTAB3", "REPORTEDBYTAB4"};

// The up-down control beside "1 of 2": its arrows step between the
// reports and the label beside says which one is shown, so it shows no
// number of its own.
class CReportSpin : public QSpinBox {
public:
    // Only the line edit is made read-only: doing that to the spin box itself would stop its
    // arrows too.
    CReportSpin()
    {
        lineEdit()->setReadOnly(true);
        setAccessibleName(QStringLiteral("Report"));
    }
    // Wide enough for the arrows and the frame on both sides, with no room for digits: arrows 16
    // wide in a frame of 2 give 20. The height stays the normal one, to line up with other fields.
    QSize sizeHint() const override
    {
        QStyleOptionSpinBox opt;
        initStyleOption(&opt);
        const int arrows = style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, this).width();
        const int frame = style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth, &opt, this);
        return QSize(arrows + 2 * frame, QSpinBox::sizeHint().height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QString textFromValue(int) const override { return {}; }
};

}  // namespace

CDefectEditor::CDefectEditor() = default;

CDefectEditor::~CDefectEditor()
{
    // The tab controls take their pages' controls out of the form's set,
    // which must still be there.
    delete m_tabs;
}

void CDefectEditor::OnInitForm()
{
    // The controls aren't made here: the frame calls BuildControls once the form has been created.
    CRecordForm::OnInitForm();
}

void CDefectEditor::BuildControls()
{
    // Order matters here: ReplaceControl swaps a placeholder in the control set, so a control that
    // sits on a tab page can be replaced only after that page has been added.
    CControlSet& controls = EditableControls();
    // The reproduced picker is left out of this loop, as its placeholder comes with the inner
    // tabs' pages; it is replaced below, after they are added.
    for (const Picker& p : kListPickers)
        if (p.id != IDC_REPORT_REPRODUCED)
            ReplaceControl(controls, p.id, new CRecordCombo);
    ReplaceControl(controls, IDC_DEFECT_ENTERED_BY, new CUserCombo);
    ReplaceControl(controls, IDC_DEFECT_DATE_ENTERED, new CDateEdit);

    m_tabs = new CTabCtrl(IDC_EDITOR_TABS, controls, ControlNotify());
    ReplaceControl(controls, IDC_EDITOR_TABS, m_tabs);
    // The answer is always true, so a page can be left at any time, whatever its fields hold.
    m_tabs->SetChangingHandler([](int) { return true; });
    for (int page : {IDD_DEFECT_DETAIL, IDD_DEFECT_HISTORY, IDD_DEFECT_WORKAROUND, IDD_DEFECT_NOTIFY})
        m_tabs->AddPage(FindDialogTemplate(page));

    // The Detail page's pane: the spin and the inner tabs stand in for placeholders.
    m_spin = new CReportSpin;
    m_spin->setRange(1, 1);
    ReplaceControl(controls, IDC_REPORT_SPIN, m_spin);
    // The spin counts against the entry numbers: with 3 entries, value 3 selects entry 1 and value
    // 1 selects entry 3. The pane is pulled first, while the model still points at the old entry,
    // or the text typed there would be lost. PushPane sets the spin itself, and the m_pushing test
    // keeps that from coming back in here.
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_pushing || !m_model)
            return;
        PullPane();
        m_model->SelectEntry(m_model->EntryCount() - value + 1);
        PushPane();
    });
    m_reportTabs = new CTabCtrl(IDC_REPORT_TABS, controls, ControlNotify());
    ReplaceControl(controls, IDC_REPORT_TABS, m_reportTabs);
    m_reportTabs->SetChangingHandler([](int) { return true; });
    for (const char* name : kReportTabNames)
        m_reportTabs->AddPage(FindDialogTemplate(name));
    ReplaceControl(controls, IDC_REPORT_REPORTER, new CRecordCombo);
    ReplaceControl(controls, IDC_REPORT_REPRODUCED, new CRecordCombo);
    ReplaceControl(controls, IDC_REPORT_STANDARD_CONFIG, new CRecordCombo);
    ReplaceControl(controls, IDC_REPORT_DATE, new CDateEdit);
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so filling
    // a picker from code sends no notice through these connections.
    for (int id :
         {IDC_REPORT_REPORTER, IDC_REPORT_REPRODUCED, IDC_REPORT_STANDARD_CONFIG, IDC_DEFECT_TYPE, IDC_DEFECT_PRIORITY,
          IDC_DEFECT_SEVERITY, IDC_DEFECT_PRODUCT, IDC_DEFECT_COMPONENT, IDC_DEFECT_DISPOSITION, IDC_DEFECT_ENTERED_BY})
        if (auto* combo = controls.Get<QComboBox>(id))
            connect(combo, &QComboBox::activated, this, [this, id] { OnControl(id, kNotifySelChange); });
    BuildWorkflowControls();
    BuildAttachmentControls();
    m_tabs->setMinimumSize(640, 300);
    m_tabs->SetTabWidth(96);
    m_reportTabs->SetTabWidth(96);
    adjustSize();
}

void CDefectEditor::FillPickers()
{
    // Needs a model, for its document. Both callers go on to Push, which puts the selections back
    // by id after the lists have been refilled.
    CDBDoc& doc = m_model->Doc();
    for (const Picker& p : kListPickers)
        if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(p.id)))
            combo->Fill(doc.GetListFieldTable(p.kind), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_DEFECT_ENTERED_BY)))
        combo->Fill(doc.GetUserTable(), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_REPORT_REPORTER)))
        combo->Fill(doc.GetUserTable(), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(IDC_REPORT_STANDARD_CONFIG)))
        combo->Fill(doc.GetConfigTable(), false);
}

void CDefectEditor::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // The model comes first, because the pickers are filled from its document; the pickers are
    // filled before Push, because an id can be selected only in a list that holds it.
    m_model = std::make_unique<CDefectEditorModel>(doc);
    BindModel(*m_model);
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->SetHelpContext(mode == kEditorModeEditRecord ? 172 : mode == kEditorModeViewRecord ? 165 : 132);
    FillPickers();
    m_model->Init(mode, std::move(browse), index);
    if (mode == kEditorModeAddReset)
        m_model->InitNewRecord();
    Push();
    UpdateButtons();
}

void CDefectEditor::EndEditing()
{
    // The base class finishes while the model is still there. Once the model is gone, Pull, Push,
    // OnControl and OnDocUpdate return at once.
    CRecordForm::EndEditing();
    // The lists show the model's events and attachments: empty them first.
    if (m_history)
        m_history->Clear();
    if (m_attachments)
        m_attachments->clear();
    m_model.reset();
}

std::string CDefectEditor::TitleText()
{
    std::string text;
    if (m_model)
        m_model->GetEditModeText(text);
    return text;
}

bool CDefectEditor::HasUnsavedWork()
{
    // Needs a model. An edited record counts only while its lock is held and something has
    // changed. A new one is judged by its summary alone: one made of spaces is trimmed to nothing
    // and doesn't count. That summary is the model's, as of the last Pull.
    const uint16_t mode = m_model->GetMode();
    if (mode == kEditorModeEditRecord)
        return m_model->LockHeld() && m_model->HasChanged();
    if (mode == kEditorModeAddReset || mode == kEditorModeAddClose) {
        std::string summary = m_model->Values().summary;
        TrimSpaces(summary);
        return !summary.empty();
    }
    return false;
}

QWidget* CDefectEditor::FirstField()
{
    return GetDlgItem(IDC_DEFECT_SUMMARY);
}

QWidget* CDefectEditor::InvalidFieldWidget(int field)
{
    // Fields that need no special care here go to the base class.
    if (field == CDefectEditorModel::kFieldType)
        return GetDlgItem(IDC_DEFECT_TYPE);
    if (field == CDefectEditorModel::kFieldHistory) {
        // The person went since the status was drawn: it reads as the
        // History row does now.
        RefreshWorkflowState();
        return ShowHistoryRow(m_model->RefusedEventRow());
    }
    return CRecordForm::InvalidFieldWidget(field);
}

// ---- widgets and model

uint32_t CDefectEditor::SelectedId(int control)
{
    // Zero stands for a control that is missing or isn't a CRecordCombo.
    auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(control));
    return combo ? combo->GetSelectedId() : 0u;
}

// A zero id leaves the picker empty rather than on its first entry.
void CDefectEditor::SelectId(int control, uint32_t value)
{
    // The opposite of SelectedId; a missing control is passed over.
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(control))) {
        if (value)
            combo->SelectById(value);
        else
            combo->setCurrentIndex(-1);
    }
}

void CDefectEditor::Pull()
{
    // During a push the widgets are only partly filled, and pulling then would write old or empty
    // values over the model's.
    if (!m_model || m_pushing)
        return;
    DefectFormValues& v = m_model->Values();
    v.type = SelectedId(IDC_DEFECT_TYPE);
    v.priority = SelectedId(IDC_DEFECT_PRIORITY);
    v.severity = SelectedId(IDC_DEFECT_SEVERITY);
    v.product = SelectedId(IDC_DEFECT_PRODUCT);
    v.component = SelectedId(IDC_DEFECT_COMPONENT);
    v.disposition = SelectedId(IDC_DEFECT_DISPOSITION);
    v.enteredBy = SelectedId(IDC_DEFECT_ENTERED_BY);
    // A field whose control isn't found keeps the value the model has; the ids above become zero
    // instead, as SelectedId returns that.
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_DEFECT_SUMMARY)))
        v.summary = edit->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_DEFECT_REFERENCE)))
        v.reference = edit->text().toStdString();
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_DEFECT_DATE_ENTERED)))
        v.dateEntered = date->GetDate();
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_DEFECT_DUPLICATE)))
        v.duplicate = box->isChecked();
    // The long texts pass through FromEdit on the way in and ToEdit on the way out; a new field of
    // this sort needs both calls.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_DEFECT_WORKAROUND)))
        v.workaround = FromEdit(edit->toPlainText());
    PullPane();
}

void CDefectEditor::PullPane()
{
    // Without a current entry the pane belongs to no report, so there is nothing to store it in.
    if (!m_model || m_pushing || !m_model->GetCurrentReportedBy())
        return;
    ReportPaneValues& p = m_model->Pane();
    p.reporter = SelectedId(IDC_REPORT_REPORTER);
    p.reproduced = SelectedId(IDC_REPORT_REPRODUCED);
    p.standardConfig = SelectedId(IDC_REPORT_STANDARD_CONFIG);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_REPORT_DATE)))
        p.dateFound = date->GetDate();
    // The cut counts QString's UTF-16 units, before the text is turned into UTF-8.
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_VERSION)))
        p.version = edit->text().left(255).toStdString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_REPORT_DESCRIPTION)))
        p.description = FromEdit(edit->toPlainText());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_REPORT_STEPS)))
        p.steps = FromEdit(edit->toPlainText());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_REPORT_OTHER_HARDWARE)))
        p.otherHardware = FromEdit(edit->toPlainText());
    if (auto* kind = qobject_cast<QComboBox*>(GetDlgItem(IDC_REPORT_CONFIG_KIND)))
        p.configLine = kind->currentIndex();
}

void CDefectEditor::Push()
{
    if (!m_model)
        return;
    // Setting texts and checks below can send change notices, and OnControl and Pull drop them
    // while this is set.
    m_pushing = true;
    const DefectFormValues& v = m_model->Values();
    SelectId(IDC_DEFECT_TYPE, v.type);
    SelectId(IDC_DEFECT_PRIORITY, v.priority);
    SelectId(IDC_DEFECT_SEVERITY, v.severity);
    SelectId(IDC_DEFECT_PRODUCT, v.product);
    SelectId(IDC_DEFECT_COMPONENT, v.component);
    SelectId(IDC_DEFECT_DISPOSITION, v.disposition);
    SelectId(IDC_DEFECT_ENTERED_BY, v.enteredBy);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_DEFECT_SUMMARY)))
        edit->setText(QString::fromStdString(v.summary));
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_DEFECT_REFERENCE)))
        edit->setText(QString::fromStdString(v.reference));
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_DEFECT_DATE_ENTERED)))
        date->SetDate(v.dateEntered);
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_DEFECT_DUPLICATE))) {
        box->setChecked(v.duplicate);
        box->setVisible(v.duplicateShown);
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_DEFECT_WORKAROUND)))
        edit->setPlainText(ToEdit(v.workaround));
    if (auto* status = qobject_cast<QLineEdit*>(GetDlgItem(IDC_DEFECT_STATUS)))
        status->setText(QString::fromStdString(m_model->StatusLine()));
    if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_DEFECT_NOTIFY_LIST))) {
        list->clear();
        // A row is added even for an id whose person isn't found, with an empty name. Row n must
        // stay the nth id, because the Remove button erases ids by row number.
        for (uint32_t id : m_model->NotifyIds()) {
            std::string name;
            if (auto* person = dynamic_cast<CUser*>(m_model->Doc().FindRecord(kKindUser, id)))
                person->GetDisplayName(name);
            list->addItem(QString::fromStdString(name));
        }
    }
    FillHistory();
    // Cleared before PushPane, which sets and clears the flag itself. ApplyReadOnly follows it,
    // since the Remove button's state hangs on the current entry.
    m_pushing = false;
    PushPane();
    ApplyReadOnly();
    UpdateActionButtons();
    // An empty note leaves the status text as it was.
    if (!m_model->NumberingNote().empty())
        SetStatusText(m_model->NumberingNote());
}

void CDefectEditor::FillReportList()
{
    // Entries count from 1 and combo rows from 0, so entry 3 is row 2. With no current entry the
    // row is -1, and the combo shows none.
    auto* list = qobject_cast<QComboBox*>(GetDlgItem(IDC_REPORT_CURRENT));
    if (!list)
        return;
    list->clear();
    for (int i = 1; i <= m_model->EntryCount(); ++i)
        list->addItem(QString::fromStdString(m_model->EntryLine(*m_model->Entry(i))));
    list->setCurrentIndex(m_model->GetCurrentReportedBy() ? m_model->CurrentEntry() - 1 : -1);
}

void CDefectEditor::PushPane()
{
    // Needs a model. The flag is cleared at the end, not put back to what it was, so a caller must
    // not count on it still being set afterwards. SetFilling brackets the same stretch for the
    // model.
    m_pushing = true;
    m_model->SetFilling(true);
    const ReportPaneValues& p = m_model->Pane();
    const int count = m_model->EntryCount();
    const int index = m_model->CurrentEntry();
    FillReportList();
    // The range goes first, as setValue would cut the value to the old one. With no entries both
    // ends are 1 and the label reads "1 of 1"; with entry 2 of 3 it reads "2 of 3".
    m_spin->setRange(1, std::max(count, 1));
    m_spin->setValue(count ? m_model->SpinPosition() : 1);
    if (auto* position = qobject_cast<QLabel*>(GetDlgItem(IDC_REPORT_POSITION)))
        position->setText(QStringLiteral("%1 of %2").arg(count ? index : 1).arg(std::max(count, 1)));
    SelectId(IDC_REPORT_REPORTER, p.reporter);
    SelectId(IDC_REPORT_REPRODUCED, p.reproduced);
    SelectId(IDC_REPORT_STANDARD_CONFIG, p.standardConfig);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(IDC_REPORT_DATE)))
        date->SetDate(p.dateFound);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_VERSION)))
        edit->setText(QString::fromStdString(p.version));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_REPORT_DESCRIPTION)))
        edit->setPlainText(ToEdit(p.description));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_REPORT_STEPS)))
        edit->setPlainText(ToEdit(p.steps));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_REPORT_OTHER_HARDWARE)))
        edit->setPlainText(ToEdit(p.otherHardware));
    if (auto* kind = qobject_cast<QComboBox*>(GetDlgItem(IDC_REPORT_CONFIG_KIND)))
        kind->setCurrentIndex(p.configLine);
    if (m_reportTabs)
        m_reportTabs->ShowPageControl(IDC_REPORT_STANDARD_CONFIG, 2, p.configLine == 1);
    FillAttachments();
    m_model->SetFilling(false);
    m_pushing = false;
}

void CDefectEditor::ApplyReadOnly()
{
    const bool readOnly = m_model->ReadOnly();
    // Text fields are made read-only, not disabled, so long texts can still be scrolled and
    // copied. The ids are a mix of one-line and many-line edits, so both casts are tried and the
    // one that doesn't fit gives null.
    for (int id : {IDC_DEFECT_SUMMARY, IDC_REPORT_DESCRIPTION, IDC_REPORT_STEPS, IDC_DEFECT_WORKAROUND}) {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            edit->setReadOnly(readOnly);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(id)))
            edit->setReadOnly(readOnly);
    }
    for (int id : {IDC_DEFECT_TYPE, IDC_DEFECT_PRIORITY, IDC_DEFECT_SEVERITY, IDC_DEFECT_PRODUCT, IDC_DEFECT_COMPONENT,
                   IDC_DEFECT_DISPOSITION, IDC_DEFECT_ENTERED_BY, IDC_DEFECT_DATE_ENTERED, IDC_DEFECT_REFERENCE,
                   IDC_DEFECT_DUPLICATE, IDC_REPORT_REPORTER, IDC_REPORT_DATE, IDC_REPORT_VERSION,
                   IDC_REPORT_REPRODUCED, IDC_REPORT_CONFIG_KIND, IDC_REPORT_STANDARD_CONFIG, IDC_REPORT_OTHER_HARDWARE,
                   IDC_REPORT_NEW, IDC_DEFECT_NOTIFY_REMOVE})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(!readOnly);
    // Adding people also needs a mail service that can choose them, so this button isn't in the
    // list above.
    if (QWidget* add = GetDlgItem(IDC_DEFECT_NOTIFY_ADD))
        add->setEnabled(!readOnly && MailService().CanChooseRecipients());
    // Also needs an entry to remove, which is why commands that add or remove entries call
    // ApplyReadOnly again.
    if (QWidget* remove = GetDlgItem(IDC_REPORT_REMOVE))
        remove->setEnabled(!readOnly && m_model->GetCurrentReportedBy());
    UpdateAttachmentButtons();
}

// ---- commands

void CDefectEditor::OnControl(int id, int code)
{
    // Notices sent while the widgets are being filled stop here, so only changes made outside a
    // push reach the model.
    if (!m_model || m_pushing)
        return;
    // The action buttons are looked up by number, not by case label, so they are tried before the
    // switch; a match ends the call.
    if (code == kNotifyClicked)
        for (size_t a = 0; a < kDefectActionCount; ++a)
            if (id == ActionButton(DefectAction(a))) {
                RunAction(DefectAction(a));
                return;
            }
    switch (id) {
    case IDC_REPORT_ATTACH:
        if (code == kNotifyClicked)
            OnAttachFile();
        return;
    case IDC_REPORT_REMOVE_ATTACHMENT:
        if (code == kNotifyClicked)
            RemoveAttachment();
        return;
    case IDC_REPORT_EXTRACT:
        if (code == kNotifyClicked)
            ExtractAttachment(nullptr, nullptr);
        return;
    case IDC_REPORT_OPEN_ATTACHMENT:
        if (code == kNotifyClicked)
            OpenAttachment();
        return;
    case IDC_REPORT_VIEW_ATTACHMENT:
        if (code == kNotifyClicked)
            ViewAttachment();
        return;
    case IDC_REPORT_NEW:
        if (code == kNotifyClicked) {
            // Pulled before NewEntry moves to another entry, so what was typed in the current one
            // is kept.
            PullPane();
            m_model->NewEntry();
            PushPane();
            ApplyReadOnly();
        }
        return;
    case IDC_REPORT_REMOVE:
        if (code == kNotifyClicked) {
            // The same order as for a new entry: store the pane, change the entries, show the
            // result. ApplyReadOnly then turns Remove off if no current entry is left.
            PullPane();
            m_model->RemoveEntry();
            PushPane();
            ApplyReadOnly();
        }
        return;
    case IDC_REPORT_CURRENT:
        if (code == kNotifySelChange)
            if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(IDC_REPORT_CURRENT))) {
                // Taken before PushPane, which empties and refills this very list. Row 0 is entry
                // 1.
                const int to = list->currentIndex() + 1;
                m_model->Pane();  // the pane still shows the old entry
                PullPane();
                m_model->SelectEntry(to);
                PushPane();
            }
        return;
    case IDC_REPORT_REPORTER:
        if (code == kNotifySelChange) {
            // The list's lines are made from the entries, so the pane is stored in its entry
            // before the list is drawn again with the new reporter.
            PullPane();
            m_model->StoreReportedBy(m_model->CurrentEntry());
            FillReportList();
        }
        return;
    case IDC_REPORT_CONFIG_KIND:
        if (code == kNotifySelChange)
            if (auto* kind = qobject_cast<QComboBox*>(GetDlgItem(IDC_REPORT_CONFIG_KIND))) {
                m_model->ConfigLineChanged(kind->currentIndex());
                m_reportTabs->ShowPageControl(IDC_REPORT_STANDARD_CONFIG, 2, kind->currentIndex() == 1);
            }
        return;
    case IDC_DEFECT_NOTIFY_ADD:
        if (code == kNotifyClicked)
            AddNotifyRecipients();
        return;
    case IDC_DEFECT_NOTIFY_REMOVE:
        if (code == kNotifyClicked)
            if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_DEFECT_NOTIFY_LIST))) {
                std::vector<uint32_t>& ids = m_model->NotifyIds();
                // From the last row up, so a removal doesn't move the rows still to be looked at:
                // with rows 1 and 3 selected, 3 goes first and 1 keeps its number. The id and the
                // row go together, which keeps both lists in step.
                for (int row = list->count() - 1; row >= 0; --row)
                    if (list->item(row)->isSelected() && size_t(row) < ids.size()) {
                        ids.erase(ids.begin() + row);
                        delete list->takeItem(row);
                    }
            }
        return;
    default: CRecordForm::OnControl(id, code); return;
    }
}

void CDefectEditor::AddNotifyRecipients()
{
    QWidget* add = GetDlgItem(IDC_DEFECT_NOTIFY_ADD);
    std::vector<uint32_t> chosen;
    // The button's own state is tested as well, so nothing is added while it is disabled. If no
    // recipients come back from the choice, the lists stay as they are.
    if (!add || !add->isEnabled() || !MailService().ChooseRecipients(m_model->Doc(), chosen))
        return;
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_DEFECT_NOTIFY_LIST));
    std::vector<uint32_t>& ids = m_model->NotifyIds();
    for (uint32_t id : chosen) {
        auto* person = dynamic_cast<CUser*>(m_model->Doc().FindRecord(kKindUser, id));
        // Ids that aren't users and ids already listed are passed over. As each new id is added to
        // the same vector, one chosen twice goes in once.
        if (!person || std::find(ids.begin(), ids.end(), id) != ids.end())
            continue;
        // The id and its row are both added at the end, so they keep the same index.
        ids.push_back(id);
        std::string name;
        person->GetDisplayName(name);
        if (list)
            list->addItem(QString::fromStdString(name));
    }
}

namespace {

int ReportButtonOf(uint32_t command)
{
    // Zero means the command has no report button; the callers use that as their test.
    return command == ID_NEW_REPORTED_BY ? IDC_REPORT_NEW : command == ID_DELETE_REPORTED_BY ? IDC_REPORT_REMOVE : 0;
}

}  // namespace

bool CDefectEditor::HasCommand(uint32_t id)
{
    return ReportButtonOf(id) != 0 || HasWorkflowCommand(id) || CRecordForm::HasCommand(id);
}

bool CDefectEditor::OnUpdateCommand(CCmdUI& cmdUI)
{
    // The menu command follows its button, so ApplyReadOnly alone decides when both are available.
    if (const int button = ReportButtonOf(cmdUI.GetID())) {
        QWidget* w = GetDlgItem(button);
        cmdUI.Enable(m_model && w && w->isEnabled());
        return true;
    }
    if (UpdateWorkflowCommand(cmdUI))
        return true;
    return CRecordForm::OnUpdateCommand(cmdUI);
}

bool CDefectEditor::OnCommand(uint32_t id)
{
    if (const int button = ReportButtonOf(id)) {
        // Runs the button's own path in OnControl. With the button disabled nothing happens, yet
        // the command still counts as handled and doesn't go on to the base class.
        if (QWidget* w = GetDlgItem(button); m_model && w && w->isEnabled())
            OnControl(button, kNotifyClicked);
        return true;
    }
    if (WorkflowCommand(id))
        return true;
    return CRecordForm::OnCommand(id);
}

void CDefectEditor::OnDocUpdate(int code, void*)
{
    if (!m_model)
        return;
    // Codes 4001 to 4003 and 4007 to 4009 refill the pickers; 4005, for example, changes nothing
    // here. What the user has typed is pulled first, since Push then writes every field again from
    // the model, and selections are found again by id in the new lists.
    if ((code >= 4001 && code <= 4003) || (code >= 4007 && code <= 4009)) {
        Pull();
        FillPickers();
        Push();
    }
}

// ---- frame

CDefectFrame::CDefectFrame()
{
    setWindowIcon(ResourceIcon(QStringLiteral("defects")));
}
CDefectFrame::~CDefectFrame() = default;

bool CDefectFrame::OnCreateFrame()
{
    if (!m_form.CreateById(IDD_DEFECT_EDITOR, this))
        return false;
    // The controls are built once the form exists and before CascadePlacement, which measures the
    // form they make up.
    m_form.BuildControls();
    m_form.move(0, 0);
    AttachCommandTarget(&m_form);
    return true;
}

void CDefectFrame::CascadePlacement()
{
    // The frame's smallest size holds the whole form.
    const QSize form = m_form.sizeHint().expandedTo(m_form.minimumSizeHint());
    // What the frame takes up beyond its client area: a frame of 700 by 560 round a client of 690
    // by 530 gives 10 by 30, added to the form's size to get the frame's.
    const QSize extra = size() - ClientArea()->size();
    SetMinMaxSize(form + extra, QSize(-1, -1));
    if (ReadPlacementValue("DefectViewPos")) {
        RestorePlacement("DefectViewPos", false, m_form.size(), m_form.size(), QSize(-1, -1));
    } else {
        // Without a stored place: the form's own size, centred.
        SetWindowSizeClamped(form.width() + extra.width(), form.height() + extra.height());
        CenterWindowInMDIClient(this);
    }
    // The base class runs after the size and place are settled, and the focus is set last, so that
    // nothing above takes it away from the summary.
    CRecordFrame::CascadePlacement();
    if (QWidget* summary = m_form.GetDlgItem(IDC_DEFECT_SUMMARY))
        summary->setFocus();
}

void CDefectFrame::CloseFrame()
{
    // Saved while the frame still has its place, under the name that CascadePlacement reads.
    SavePlacement("DefectViewPos");
    CRecordFrame::CloseFrame();
}

// ---- service

namespace {

std::map<EditorKind, EditorOpener>& Openers()
{
    // Made on the first call, so an opener can be registered from another file's start-up code,
    // whatever order the files start in.
    static std::map<EditorKind, EditorOpener> openers;
    return openers;
}

bool AllowedOrTold(CDBDoc& doc, uint32_t permission)
{
    // True when the user may go on; otherwise the command's name is put in a warning, so callers
    // need say nothing more.
    if (doc.IsAllowed(permission))
        return true;
    std::string name;
    doc.GetCommandName(permission, name);
    UI().Warning("You do not have permission to use \"" + name + "\".");
    return false;
}

}  // namespace

void RegisterEditorOpener(EditorKind kind, const EditorOpener& opener)
{
    // A second opener for the same kind replaces the first.
    Openers()[kind] = opener;
}

const EditorOpener* FindEditorOpener(EditorKind kind)
{
    // An entry with no open function counts as none. The pointer leads into the map, whose entries
    // don't move when others are added, so it stays good after later registrations; registering
    // the same kind again changes what it points to.
    const auto it = Openers().find(kind);
    return it != Openers().end() && it->second.open ? &it->second : nullptr;
}

bool CQtEditorService::HasEditor(EditorKind kind)
{
    // Lists the same four roads that OpenEditor tries, so a new one must be added in both places.
    return kind == EditorKind::Defect || kind == EditorKind::Report || HasRecordEditor(kind) || FindEditorOpener(kind);
}

void CQtEditorService::OpenEditor(EditorKind kind, CDBDocBase& base, uint16_t mode,
                                  std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // The roads are tried in a fixed order: registered opener, paged editor, report, defect. An
    // opener registered for a kind therefore wins over the built-in editor. A base that isn't a
    // CDBDoc opens nothing.
    auto* doc = dynamic_cast<CDBDoc*>(&base);
    if (!doc)
        return;
    // Each road takes the list over; a refused one frees it.
    if (const EditorOpener* opener = FindEditorOpener(kind)) {
        // The mode picks which of the opener's three permissions is asked for.
        const uint32_t permission = CRecordEditorModel::PermissionForMode(mode, opener->addPermission,
                                                                          opener->editPermission,
                                                                          opener->viewPermission);
        if (AllowedOrTold(*doc, permission))
            (void)opener->open(*doc, mode, std::move(browse), index);  // a window it could not make was told
        return;
    }
    if (HasRecordEditor(kind)) {
        m_lastPaged = OpenPagedEditor(kind, *doc, mode, std::move(browse), index);
        return;
    }
    // The index has two meanings: without a list, index 3 is passed on as type 3 with index 0;
    // with a list, it is passed on as the index and the type is 0.
    if (kind == EditorKind::Report) {
        // A new definition (no browse list) is of the type the index names.
        const bool fresh = browse == nullptr;
        (void)OpenReportEditor(*doc, mode, std::move(browse), fresh ? 0 : index, fresh ? uint16_t(index) : 0);
        return;
    }
    if (kind != EditorKind::Defect)
        return;
    // Checked before any window is made, so a refusal leaves nothing to undo, and the list is
    // freed on return.
    const uint32_t permission =
        CRecordEditorModel::PermissionForMode(mode, kPermAddDefect, kPermEditDefect, kPermViewDefect);
    if (!doc->IsAllowed(permission)) {
        std::string name;
        doc->GetCommandName(permission, name);
        UI().Warning("You do not have permission to use \"" + name + "\".");
        return;
    }
    // Whatever road asks, a defect the group's limits hide opens nowhere.
    if (browse) {
        // The chosen record is looked up now, because the next call takes the list over and the
        // warning below needs it. The index counts from 1; one outside the list leaves the pointer
        // null, and the warning is then made from an empty set.
        void* item = nullptr;
        if (index >= 1 && index <= browse->GetCount())
            browse->GetAt(index, &item);
        auto* chosen = dynamic_cast<CDefect*>(static_cast<CDBRecord*>(item));
        browse = VisibleBrowseList(*doc, std::move(browse), index);
        if (!browse) {
            // Said, not silent: the user chose it.
            UI().Warning(HiddenDefectsText(*doc, chosen ? std::vector<CDefect*>{chosen} : std::vector<CDefect*>{}));
            return;
        }
    }
    auto* frame = new CDefectFrame;
    // A frame that couldn't be created is still ours to delete; the browse list is freed with its
    // unique_ptr.
    if (!CreateChildFrame(frame)) {
        delete frame;
        return;
    }
    // The form is filled before the frame is placed, and m_last is set only once the window is
    // ready.
    frame->Form().InitEditor(*doc, mode, std::move(browse), index);
    frame->CascadePlacement();
    m_last = frame;
}
