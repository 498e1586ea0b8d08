#include "ui/editors/DefectEditor.h"

#include "app/DBDoc.h"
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
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/framework/TabCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Stored text keeps CR line ends; the edit controls show the platform's.
QString ToEdit(const std::string& stored)
{
    std::string text = stored;
    ConvertCRLFToCR(text);
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

std::string FromEdit(const QString& shown)
{
    QString text = shown;
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text.toStdString();
}

struct Picker {
    int id;
    uint32_t kind;  // 0: persons
};
constexpr Picker kListPickers[] = {
    {1088, kKindType},     {1026, kKindPriority},    {1028, kKindSeverity},   {1089, kKindProduct},
    {1027, kKindComponent}, {1029, kKindDisposition}, {1085, kKindReproducible},
};

constexpr int kSummary = 1064, kStatusLine = 1063, kReference = 1090, kEnteredBy = 1025, kDateEntered = 1091,
              kDuplicate = 1092, kTabs = 1036, kWorkaround = 1087;
constexpr int kCurrentReport = 1081, kPosition = 1084, kSpin = 1310, kNewReport = 1309, kRemoveReport = 1311,
              kReportTabs = 1065, kReporter = 1067, kDateFound = 1069, kVersion = 1070, kDescription = 1068,
              kReproduced = 1085, kSteps = 1071, kConfigKind = 1072, kStandardConfig = 1073, kOtherHardware = 1074;
constexpr int kNotifyList = 1351, kNotifyRemove = 1342;
constexpr int kActionButtons[] = {1040, 1042, 1043, 1044, 1045, 1041, 1049, 1048};
const char* const kActionTips[] = {"Assign Defect", "Describe Fix",  "Verify Fix",    "Close Defect",
                                   "Re-Open Defect", "Estimate Fix", "Add Comments", "Release Notes"};
const char* const kReportTabNames[] = {"REPORTEDBYTAB1", "REPORTEDBYTAB2", "REPORTEDBYTAB3", "REPORTEDBYTAB4"};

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
    CRecordForm::OnInitForm();
}

void CDefectEditor::BuildControls()
{
    CControlSet& controls = EditableControls();
    for (const Picker& p : kListPickers)
        if (p.id != kReproduced)
            ReplaceControl(controls, p.id, new CRecordCombo);
    ReplaceControl(controls, kEnteredBy, new CUserCombo);
    ReplaceControl(controls, kDateEntered, new CDateEdit);

    m_tabs = new CTabCtrl(kTabs, controls, ControlNotify());
    ReplaceControl(controls, kTabs, m_tabs);
    m_tabs->SetChangingHandler([](int) { return true; });
    for (int page : {157, 158, 159, 260})
        m_tabs->AddPage(FindDialogTemplate(page));

    // The Detail page's pane: the spin and the inner tabs stand in for placeholders.
    m_spin = new QSpinBox;
    m_spin->setRange(1, 1);
    ReplaceControl(controls, kSpin, m_spin);
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_pushing || !m_model)
            return;
        PullPane();
        m_model->SelectEntry(m_model->EntryCount() - value + 1);
        PushPane();
    });
    m_reportTabs = new CTabCtrl(kReportTabs, controls, ControlNotify());
    ReplaceControl(controls, kReportTabs, m_reportTabs);
    m_reportTabs->SetChangingHandler([](int) { return true; });
    for (const char* name : kReportTabNames)
        m_reportTabs->AddPage(FindDialogTemplate(name));
    ReplaceControl(controls, kReporter, new CRecordCombo);
    ReplaceControl(controls, kReproduced, new CRecordCombo);
    ReplaceControl(controls, kStandardConfig, new CRecordCombo);
    ReplaceControl(controls, kDateFound, new CDateEdit);
    for (int id : {kReporter, kReproduced, kStandardConfig, 1088, 1026, 1028, 1089, 1027, 1029, kEnteredBy})
        if (auto* combo = controls.Get<QComboBox>(id))
            connect(combo, &QComboBox::activated, this, [this, id] { OnControl(id, kNotifySelChange); });
    for (size_t i = 0; i < std::size(kActionButtons); ++i)
        if (QWidget* button = GetDlgItem(kActionButtons[i])) {
            button->setToolTip(QString::fromUtf8(kActionTips[i]));
            button->setEnabled(false);  // the workflow actions come with their own dialogs
        }
    m_tabs->setMinimumSize(640, 300);
    m_tabs->SetTabWidth(96);
    m_reportTabs->SetTabWidth(96);
    adjustSize();
}

void CDefectEditor::FillPickers()
{
    CDBDoc& doc = m_model->Doc();
    for (const Picker& p : kListPickers)
        if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(p.id)))
            combo->Fill(doc.GetListFieldTable(p.kind), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(kEnteredBy)))
        combo->Fill(doc.GetUserTable(), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(kReporter)))
        combo->Fill(doc.GetUserTable(), false);
    if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(kStandardConfig)))
        combo->Fill(doc.GetConfigTable(), false);
}

void CDefectEditor::InitEditor(CDBDoc& doc, uint16_t mode, CItemArray* browse, uint32_t index, bool ownsList)
{
    m_model = std::make_unique<CDefectEditorModel>(doc);
    m_model->SetFrame(qobject_cast<CRecordFrame*>(GetOwnerFrame()));
    if (CBaseChildFrame* frame = GetOwnerFrame())
        frame->SetHelpContext(mode == kEditorModeEditRecord ? 172 : mode == kEditorModeViewRecord ? 165 : 132);
    FillPickers();
    m_model->Init(mode, browse, index, ownsList);
    if (mode == kEditorModeAddReset)
        m_model->InitNewRecord();
    Push();
    UpdateButtons();
}

void CDefectEditor::EndEditing()
{
    CRecordForm::EndEditing();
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

// ---- widgets and model

void CDefectEditor::Pull()
{
    if (!m_model || m_pushing)
        return;
    DefectFormValues& v = m_model->Values();
    auto id = [this](int control) {
        auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(control));
        return combo ? combo->GetSelectedId() : 0u;
    };
    v.type = id(1088);
    v.priority = id(1026);
    v.severity = id(1028);
    v.product = id(1089);
    v.component = id(1027);
    v.disposition = id(1029);
    v.enteredBy = id(kEnteredBy);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kSummary)))
        v.summary = edit->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kReference)))
        v.reference = edit->text().toStdString();
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(kDateEntered)))
        v.dateEntered = date->GetDate();
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kDuplicate)))
        v.duplicate = box->isChecked();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kWorkaround)))
        v.workaround = FromEdit(edit->toPlainText());
    PullPane();
}

void CDefectEditor::PullPane()
{
    if (!m_model || m_pushing || !m_model->GetCurrentReportedBy())
        return;
    ReportPaneValues& p = m_model->Pane();
    auto id = [this](int control) {
        auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(control));
        return combo ? combo->GetSelectedId() : 0u;
    };
    p.reporter = id(kReporter);
    p.reproduced = id(kReproduced);
    p.standardConfig = id(kStandardConfig);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(kDateFound)))
        p.dateFound = date->GetDate();
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kVersion)))
        p.version = edit->text().left(255).toStdString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kDescription)))
        p.description = FromEdit(edit->toPlainText());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kSteps)))
        p.steps = FromEdit(edit->toPlainText());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kOtherHardware)))
        p.otherHardware = FromEdit(edit->toPlainText());
    if (auto* kind = qobject_cast<QComboBox*>(GetDlgItem(kConfigKind)))
        p.configLine = kind->currentIndex();
}

void CDefectEditor::Push()
{
    if (!m_model)
        return;
    m_pushing = true;
    const DefectFormValues& v = m_model->Values();
    auto select = [this](int control, uint32_t value) {
        if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(control))) {
            if (value)
                combo->SelectById(value);
            else
                combo->setCurrentIndex(-1);
        }
    };
    select(1088, v.type);
    select(1026, v.priority);
    select(1028, v.severity);
    select(1089, v.product);
    select(1027, v.component);
    select(1029, v.disposition);
    select(kEnteredBy, v.enteredBy);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kSummary)))
        edit->setText(QString::fromStdString(v.summary));
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kReference)))
        edit->setText(QString::fromStdString(v.reference));
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(kDateEntered)))
        date->SetDate(v.dateEntered);
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kDuplicate))) {
        box->setChecked(v.duplicate);
        box->setVisible(v.duplicateShown);
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kWorkaround)))
        edit->setPlainText(ToEdit(v.workaround));
    if (auto* status = qobject_cast<QLineEdit*>(GetDlgItem(kStatusLine)))
        status->setText(QString::fromStdString(m_model->StatusLine()));
    if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(kNotifyList))) {
        list->clear();
        for (uint32_t id : m_model->NotifyIds()) {
            std::string name;
            if (auto* person = dynamic_cast<CUser*>(m_model->Doc().FindRecord(kKindUser, id)))
                person->GetDisplayName(name);
            list->addItem(QString::fromStdString(name));
        }
    }
    if (auto* history = qobject_cast<QListWidget*>(GetDlgItem(1098))) {
        history->clear();
        for (size_t i = 0; i < m_model->EventCount(); ++i) {
            std::string name;
            m_model->Event(i)->GetActionName(name);
            history->addItem(QString::fromStdString(name));
        }
    }
    m_pushing = false;
    PushPane();
    ApplyReadOnly();
    if (!m_model->NumberingNote().empty())
        SetStatusText(m_model->NumberingNote());
}

void CDefectEditor::FillReportList()
{
    auto* list = qobject_cast<QComboBox*>(GetDlgItem(kCurrentReport));
    if (!list)
        return;
    list->clear();
    for (int i = 1; i <= m_model->EntryCount(); ++i)
        list->addItem(QString::fromStdString(m_model->EntryLine(*m_model->Entry(i))));
    list->setCurrentIndex(m_model->GetCurrentReportedBy() ? m_model->CurrentEntry() - 1 : -1);
}

void CDefectEditor::PushPane()
{
    m_pushing = true;
    m_model->SetFilling(true);
    const ReportPaneValues& p = m_model->Pane();
    const int count = m_model->EntryCount();
    const int index = m_model->CurrentEntry();
    FillReportList();
    m_spin->setRange(1, std::max(count, 1));
    m_spin->setValue(count ? m_model->SpinPosition() : 1);
    if (auto* position = qobject_cast<QLabel*>(GetDlgItem(kPosition)))
        position->setText(QStringLiteral("%1 of %2").arg(count ? index : 1).arg(std::max(count, 1)));
    auto select = [this](int control, uint32_t value) {
        if (auto* combo = qobject_cast<CRecordCombo*>(GetDlgItem(control))) {
            if (value)
                combo->SelectById(value);
            else
                combo->setCurrentIndex(-1);
        }
    };
    select(kReporter, p.reporter);
    select(kReproduced, p.reproduced);
    select(kStandardConfig, p.standardConfig);
    if (auto* date = qobject_cast<CDateEdit*>(GetDlgItem(kDateFound)))
        date->SetDate(p.dateFound);
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kVersion)))
        edit->setText(QString::fromStdString(p.version));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kDescription)))
        edit->setPlainText(ToEdit(p.description));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kSteps)))
        edit->setPlainText(ToEdit(p.steps));
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kOtherHardware)))
        edit->setPlainText(ToEdit(p.otherHardware));
    if (auto* kind = qobject_cast<QComboBox*>(GetDlgItem(kConfigKind)))
        kind->setCurrentIndex(p.configLine);
    if (m_reportTabs)
        m_reportTabs->ShowPageControl(kStandardConfig, 2, p.configLine == 1);
    if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(1080)))
        list->clear();
    m_model->SetFilling(false);
    m_pushing = false;
}

void CDefectEditor::ApplyReadOnly()
{
    const bool readOnly = m_model->ReadOnly();
    for (int id : {kSummary, kDescription, kSteps, kWorkaround}) {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            edit->setReadOnly(readOnly);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(id)))
            edit->setReadOnly(readOnly);
    }
    for (int id : {1088, 1026, 1028, 1089, 1027, 1029, kEnteredBy, kDateEntered, kReference, kDuplicate, kReporter,
                   kDateFound, kVersion, kReproduced, kConfigKind, kStandardConfig, kOtherHardware, kNewReport,
                   kNotifyRemove})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(!readOnly);
    if (QWidget* remove = GetDlgItem(kRemoveReport))
        remove->setEnabled(!readOnly && m_model->GetCurrentReportedBy());
}

// ---- commands

void CDefectEditor::OnControl(int id, int code)
{
    if (!m_model || m_pushing)
        return;
    switch (id) {
    case kNewReport:
        if (code == kNotifyClicked) {
            PullPane();
            m_model->NewEntry();
            PushPane();
            ApplyReadOnly();
        }
        return;
    case kRemoveReport:
        if (code == kNotifyClicked) {
            PullPane();
            m_model->RemoveEntry();
            PushPane();
            ApplyReadOnly();
        }
        return;
    case kCurrentReport:
        if (code == kNotifySelChange)
            if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(kCurrentReport))) {
                const int to = list->currentIndex() + 1;
                m_model->Pane();  // the pane still shows the old entry
                PullPane();
                m_model->SelectEntry(to);
                PushPane();
            }
        return;
    case kReporter:
        if (code == kNotifySelChange) {
            PullPane();
            m_model->StoreReportedBy(m_model->CurrentEntry());
            FillReportList();
        }
        return;
    case kConfigKind:
        if (code == kNotifySelChange)
            if (auto* kind = qobject_cast<QComboBox*>(GetDlgItem(kConfigKind))) {
                m_model->ConfigLineChanged(kind->currentIndex());
                m_reportTabs->ShowPageControl(kStandardConfig, 2, kind->currentIndex() == 1);
            }
        return;
    case kNotifyRemove:
        if (code == kNotifyClicked)
            if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(kNotifyList))) {
                std::vector<uint32_t>& ids = m_model->NotifyIds();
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

namespace {

int ReportButtonOf(uint32_t command)
{
    return command == ID_NEW_REPORTED_BY ? kNewReport : command == ID_DELETE_REPORTED_BY ? kRemoveReport : 0;
}

}  // namespace

bool CDefectEditor::HasCommand(uint32_t id)
{
    return ReportButtonOf(id) != 0 || CRecordForm::HasCommand(id);
}

bool CDefectEditor::OnUpdateCommand(CCmdUI& cmdUI)
{
    if (const int button = ReportButtonOf(cmdUI.GetID())) {
        QWidget* w = GetDlgItem(button);
        cmdUI.Enable(m_model && w && w->isEnabled());
        return true;
    }
    return CRecordForm::OnUpdateCommand(cmdUI);
}

bool CDefectEditor::OnCommand(uint32_t id)
{
    if (const int button = ReportButtonOf(id)) {
        if (QWidget* w = GetDlgItem(button); m_model && w && w->isEnabled())
            OnControl(button, kNotifyClicked);
        return true;
    }
    return CRecordForm::OnCommand(id);
}

void CDefectEditor::OnDocUpdate(int code, void*)
{
    if (!m_model)
        return;
    if ((code >= 4001 && code <= 4003) || (code >= 4007 && code <= 4009)) {
        Pull();
        FillPickers();
        Push();
    }
}

// ---- frame

CDefectFrame::CDefectFrame() = default;
CDefectFrame::~CDefectFrame() = default;

bool CDefectFrame::OnCreateFrame()
{
    if (!m_form.CreateById(275, this))
        return false;
    m_form.BuildControls();
    m_form.move(0, 0);
    AttachCommandTarget(&m_form);
    return true;
}

void CDefectFrame::CascadePlacement()
{
    // The frame's smallest size holds the whole form.
    const QSize form = m_form.sizeHint().expandedTo(m_form.minimumSizeHint());
    const QSize extra = size() - ClientArea()->size();
    SetMinMaxSize(form + extra, QSize(-1, -1));
    if (ReadPlacementValue("DefectViewPos")) {
        RestorePlacement("DefectViewPos", false, m_form.size(), m_form.size(), QSize(-1, -1));
    } else {
        // Without a stored place: the form's own size, centred.
        SetWindowSizeClamped(form.width() + extra.width(), form.height() + extra.height());
        CenterWindowInMDIClient(this);
    }
    CRecordFrame::CascadePlacement();
    if (QWidget* summary = m_form.GetDlgItem(1064))
        summary->setFocus();
}

void CDefectFrame::CloseFrame()
{
    SavePlacement("DefectViewPos");
    CRecordFrame::CloseFrame();
}

// ---- service

void CQtEditorService::OpenEditor(EditorKind kind, CDBDocBase& base, uint16_t mode, CItemArray* browse,
                                  uint32_t index, bool ownsList)
{
    auto* doc = dynamic_cast<CDBDoc*>(&base);
    if (kind != EditorKind::Defect || !doc) {
        IEditorService::OpenEditor(kind, base, mode, browse, index, ownsList);
        return;
    }
    const uint32_t permission =
        CRecordEditorModel::PermissionForMode(mode, kPermAddDefect, kPermEditDefect, kPermViewDefect);
    if (!doc->IsAllowed(permission)) {
        std::string name;
        doc->GetCommandName(permission, name);
        UI().Warning("You do not have permission to use \"" + name + "\".");
        IEditorService::OpenEditor(kind, base, mode, browse, index, ownsList);
        return;
    }
    auto* frame = new CDefectFrame;
    if (!CreateChildFrame(frame)) {
        delete frame;
        IEditorService::OpenEditor(kind, base, mode, browse, index, ownsList);
        return;
    }
    frame->Form().InitEditor(*doc, mode, browse, index, ownsList);
    frame->CascadePlacement();
    m_last = frame;
}

bool CQtEditorCommands::Offers(uint32_t commandId)
{
    return commandId == ID_CREATE_DEFECT || commandId == ID_GOTO_DEFECT;
}

void CQtEditorCommands::Run(uint32_t commandId, CDBDoc& doc)
{
    if (commandId == ID_CREATE_DEFECT)
        EditorService().OpenEditor(EditorKind::Defect, doc, kEditorModeAddReset, nullptr, 0, false);
}
