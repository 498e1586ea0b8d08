/*
 * Runs the report editor window: name, title and Share above a settings pane that changes with the
 * kind of report. Pull and Push move the fixed fields between widgets and model, while the
 * callbacks set in InitEditor let the model load, store, check and clear the pane.
 * OpenReportEditor checks the permission, creates the frame, starts the form on its record and
 * places the window last, because the pane decides its size. EndEditing unhooks the callbacks
 * before it drops the model.
 */
#include "ui/editors/ReportEditor.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "platform/UserInterface.h"
#include "reports/Report.h"
#include "resources/DialogIds.h"
#include "ui/reports/ReportPane.h"
#include "ui/framework/Icons.h"

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

CReportForm::CReportForm() = default;

CReportForm::~CReportForm()
{
    // The pane is a child widget of the slot; it goes first.
    m_pane.reset();
}

void CReportForm::BuildControls()
{
    // The pane goes where the template keeps its place, below the title.
    m_slot = new QWidget;
    m_slotLayout = new QVBoxLayout(m_slot);
    m_slotLayout->setContentsMargins(0, 8, 0, 0);
    // The slot starts empty; MakePane fills it once the kind of report is known.
    ReplaceControl(EditableControls(), IDC_REPORT_PANE_SLOT, m_slot);
}

void CReportForm::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_model = std::make_unique<CReportEditorModel>(doc);
    BindModel(*m_model);
    // The callbacks are in place before Start, so a kind or record settled there already reaches
    // the pane. Each one checks m_pane, which is empty until a kind has been set.
    m_model->onKindChanged = [this](uint16_t type) { MakePane(type); };
    m_model->paneLoad = [this](const CReport& report) {
        if (m_pane)
            m_pane->LoadSettings(report);
    };
    m_model->paneStore = [this](CReport& report) {
        if (m_pane)
            m_pane->StoreSettings(report);
    };
    // With no pane there are no settings to refuse, so the check passes.
    m_model->paneValidate = [this] { return !m_pane || m_pane->Validate(); };
    m_model->paneClear = [this] {
        if (m_pane)
            m_pane->Clear();
    };
    if (mode == kEditorModeViewRecord)
        for (int id : {IDC_REPORT_NAME, IDC_REPORT_TITLE})
            if (QWidget* w = GetDlgItem(id))
                w->setEnabled(false);
    m_model->Start(mode, std::move(browse), index);
    if (mode == kEditorModeAddReset)
        m_model->InitNewRecord();
    Push();
    UpdateButtons();
}

// The model answers through onKindChanged, which leads to MakePane; the buttons and title are
// refreshed afterwards.
void CReportForm::SetReportKind(uint16_t type)
{
    if (m_model)
        m_model->SetReportKind(type);
    UpdateButtons();
}

void CReportForm::MakePane(uint16_t type)
{
    // The old pane is destroyed before the new one is made, so the slot never holds two.
    if (m_pane) {
        m_pane->hide();
        m_pane->setEnabled(false);
        m_pane.reset();
    }
    m_pane = NewReportPane(type, m_slot);
    // A type without a pane leaves m_pane empty, and the model's callbacks then do nothing.
    if (!m_pane)
        return;
    m_slotLayout->addWidget(m_pane.get());
    m_pane->SetOwnerFrame(GetOwnerFrame());
    m_pane->SetSettings(m_model ? &m_model->Doc() : nullptr, m_model ? m_model->GetMode() : 2);
    m_pane->show();
    m_pane->setEnabled(true);
    // The pane's controls after the title and Share in the tab order, as on screen.
    QWidget* share = GetDlgItem(IDC_REPORT_SHARE);
    ChainFormTabOrder(m_pane->Controls(), share ? share : GetDlgItem(IDC_REPORT_TITLE));
    // Panes differ in size, so the frame is fitted again after each change.
    if (auto* frame = qobject_cast<CReportFrame*>(GetOwnerFrame()))
        frame->FitToForm();
}

// Copies the fixed fields only; the pane's settings travel through paneLoad and paneStore.
void CReportForm::Pull()
{
    if (!m_model)
        return;
    if (auto* name = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_NAME)))
        m_model->name = name->text().toStdString();
    if (auto* title = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_TITLE)))
        m_model->title = title->text().toStdString();
    if (auto* share = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_REPORT_SHARE)))
        m_model->share = share->isChecked();
}

void CReportForm::Push()
{
    if (!m_model)
        return;
    if (auto* name = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_NAME)))
        name->setText(Q(m_model->name));
    if (auto* title = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_TITLE)))
        title->setText(Q(m_model->title));
    if (auto* share = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_REPORT_SHARE))) {
        share->setChecked(m_model->share);
        share->setVisible(m_model->shareShown);
        share->setEnabled(m_model->GetMode() != kEditorModeViewRecord);
    }
    // Selecting the whole name lets the next typing replace it. This moves the focus on each Push,
    // so OnControl calls FocusInvalidField after it, not before.
    if (m_model->GetMode() != kEditorModeViewRecord)
        if (auto* name = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REPORT_NAME))) {
            name->setFocus();
            name->selectAll();
        }
}

std::string CReportForm::TitleText()
{
    // The fallback serves calls made before InitEditor or after EndEditing, when there is no
    // model.
    return m_model ? m_model->GetEditModeText() : std::string("Report - ");
}

void CReportForm::EndEditing()
{
    CRecordForm::EndEditing();
    // The callbacks capture this form. They are cleared first, so nothing the model does while it
    // is destroyed can reach the pane.
    if (m_model) {
        m_model->onKindChanged = nullptr;
        m_model->paneLoad = nullptr;
        m_model->paneStore = nullptr;
        m_model->paneValidate = nullptr;
        m_model->paneClear = nullptr;
    }
    m_model.reset();
}

bool CReportForm::HasUnsavedWork()
{
    // Needs a model; QuerySave returns before this call when there is none.
    const uint16_t mode = m_model->GetMode();
    // Without the lock the changes could not be stored, so there is nothing to ask about.
    if (mode == kEditorModeEditRecord)
        return m_model->LockHeld() && m_model->HasChanged();
    // While adding, a name or a title counts as work; the pane's settings and Share are not looked
    // at.
    if (mode == kEditorModeAddReset || mode == kEditorModeAddClose)
        return !m_model->name.empty() || !m_model->title.empty();
    return false;
}

void CReportForm::OnControl(int id, int code)
{
    // Only the Add click is handled here, because a report is stored through SaveReport.
    // Everything else takes the common road.
    if (id != IDC_EDITOR_ADD || code != kNotifyClicked || !m_model) {
        CRecordForm::OnControl(id, code);
        return;
    }
    // The order matters: once HandleRecordGone answers true the form may no longer exist, and the
    // short circuit keeps m_model from being read.
    if (HandleRecordGone() || (m_model->GetMode() != kEditorModeViewRecord && !PickersStillValid()))
        return;
    Pull();
    const bool modal = GetOwnerFrame() && GetOwnerFrame()->IsModal();
    m_model->ClearInvalidField();
    // True means the window is done. False keeps it open, and the lines below show the model's
    // state and go to the field at fault.
    if (m_model->SaveReport(modal)) {
        CloseOwnFrame();
        return;
    }
    Push();
    UpdateButtons();
    FocusInvalidField();
}

QWidget* CReportForm::InvalidFieldWidget(int field)
{
    if (field == CReportEditorModel::kFieldTitle)
        return GetDlgItem(IDC_REPORT_TITLE);
    if (field == CRecordEditorModel::kFieldFirst)
        return GetDlgItem(IDC_REPORT_NAME);
    return CRecordForm::InvalidFieldWidget(field);
}

// ---- frame

CReportFrame::CReportFrame()
{
    setWindowIcon(ResourceIcon(QStringLiteral("reports")));
    SetTitle("Report - ");
}

CReportFrame::~CReportFrame() = default;

bool CReportFrame::OnCreateFrame()
{
    if (!m_form.CreateById(IDD_REPORT_FORM, this))
        return false;
    // Replaces a control of the template, so the form must have been created from it first.
    m_form.BuildControls();
    m_form.move(0, 0);
    AttachCommandTarget(&m_form);
    return true;
}

void CReportFrame::FitToForm()
{
    m_form.adjustSize();
    const QSize form = m_form.sizeHint().expandedTo(m_form.minimumSizeHint());
    // The frame's edges, measured while frame and client still agree (a
    // hidden frame's client does not follow its resizes at once).
    if (!m_edges.isValid())
        m_edges = size() - ClientArea()->size();
    // Added to the form's size to get the frame's. A form of 600 by 400 with edges of 12 by 34
    // gives 612 by 434, and using that as both minimum and maximum fixes the size.
    const QSize extra = m_edges;
    SetMinMaxSize(form + extra, form + extra);
    SetWindowSizeClamped(form.width() + extra.width(), form.height() + extra.height());
}

void CReportFrame::showEvent(QShowEvent* event)
{
    CRecordFrame::showEvent(event);
    // The client area has its real size only once the frame is shown, so the form is stretched
    // over it here.
    m_form.setGeometry(QRect(QPoint(0, 0), ClientArea()->size()));
}

void CReportFrame::CascadePlacement()
{
    // Comes first, because restoring is given the current size and limits, and centring needs the
    // final size.
    FitToForm();
    if (ReadPlacementValue("ReportViewPos"))
        RestorePlacement("ReportViewPos", false, size(), minimumSize(), maximumSize());
    else
        CenterWindowInMDIClient(this);
    CRecordFrame::CascadePlacement();
    show();
    if (QWidget* name = m_form.GetDlgItem(IDC_REPORT_NAME))
        name->setFocus();
}

void CReportFrame::CloseFrame()
{
    // Saved before the base closes the frame, while the window still has its position.
    SavePlacement("ReportViewPos");
    CRecordFrame::CloseFrame();
}

CReportFrame* OpenReportEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index,
                               uint16_t type)
{
    // The mode picks which of the three permissions, add, edit or view, is asked for.
    const uint32_t permission =
        CRecordEditorModel::PermissionForMode(mode, kPermAddReports, kPermEditReports, kPermViewReports);
    if (!doc.IsAllowed(permission)) {
        std::string name;
        doc.GetCommandName(permission, name);
        UI().Warning("You do not have permission to use \"" + name + "\".");
        return nullptr;
    }
    auto* frame = new CReportFrame;
    if (!CreateChildFrame(frame)) {
        // The frame was not created as a window, so it is still owned here.
        delete frame;
        return nullptr;
    }
    // Noted before browse is moved away; afterwards the pointer is null, and every call would look
    // like a new report.
    const bool fresh = browse == nullptr;
    frame->Form().InitEditor(doc, mode, std::move(browse), index);
    // The type counts only without a browse list.
    if (fresh)
        frame->Form().SetReportKind(type);
    frame->CascadePlacement();
    return frame;
}
