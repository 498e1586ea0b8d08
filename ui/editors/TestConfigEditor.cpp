#include "ui/editors/TestConfigEditor.h"

#include "foundation/Strings.h"
#include "resources/DialogIds.h"
#include "ui/editors/FormFields.h"

CTestConfigEditor::CTestConfigEditor() = default;
CTestConfigEditor::~CTestConfigEditor() = default;

void CTestConfigEditor::BuildControls()
{
    AddPages({IDD_CONFIG_CPU, IDD_CONFIG_PERIPHERALS});
    adjustSize();
}

int CTestConfigEditor::FirstFieldId() const
{
    return IDC_CONFIG_NAME;
}

void CTestConfigEditor::InitEditor(CDBDoc& doc, uint16_t mode, CItemArray* browse, uint32_t index, bool ownsList)
{
    m_model = std::make_unique<CTestConfigEditorModel>(doc);
    m_model->SetFrame(qobject_cast<CRecordFrame*>(GetOwnerFrame()));
    m_model->Init(mode, browse, index, ownsList);
    if (mode == kEditorModeAddReset)
        m_model->InitNewRecord();
    Refresh();
}

void CTestConfigEditor::EndEditing()
{
    CPagedRecordForm::EndEditing();
    m_model.reset();
}

std::string CTestConfigEditor::TitleText()
{
    std::string text;
    if (m_model)
        m_model->GetEditModeText(text);
    return text;
}

bool CTestConfigEditor::HasUnsavedWork()
{
    if (m_model->GetMode() == kEditorModeEditRecord)
        return m_model->LockHeld() && m_model->HasChanged();
    if (m_model->GetMode() == kEditorModeViewRecord)
        return false;
    std::string name = m_model->Name();
    TrimSpaces(name);
    return !name.empty();
}

void CTestConfigEditor::Pull()
{
    if (!m_model || m_pushing)
        return;
    m_model->Name() = FieldText(*this, IDC_CONFIG_NAME);
    PullConfigPages(*this, m_model->Values());
}

void CTestConfigEditor::Push()
{
    if (!m_model)
        return;
    m_pushing = true;
    SetFieldText(*this, IDC_CONFIG_NAME, m_model->Name());
    PushConfigPages(*this, m_model->Values());
    const bool editable = m_model->GetMode() != kEditorModeViewRecord && !m_model->LockedOut();
    EnableFields(*this, {IDC_CONFIG_NAME}, editable);
    EnableConfigPages(*this, editable);
    m_pushing = false;
}

void CTestConfigEditor::OnControl(int id, int code)
{
    if (!m_model || m_pushing)
        return;
    if (id == IDC_CONFIG_CAPTURE && code == kNotifyClicked) {
        Pull();
        m_model->Capture(ReadMachineFacts(DefaultPrinterEntry()));
        Push();
        return;
    }
    CPagedRecordForm::OnControl(id, code);
}
