/*
 * Edits the name of a test configuration and the details on its pages, which go through
 * PullConfigPages and PushConfigPages. InitEditor must make the model first, as the transfers and
 * OnControl do nothing without one. The m_pushing flag keeps notices raised while Push fills the
 * controls from being handled as user input.
 */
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

void CTestConfigEditor::InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_model = std::make_unique<CTestConfigEditorModel>(doc);
    BindModel(*ConfigModel());
    ConfigModel()->Init(mode, std::move(browse), index);
    // New-record values are set after Init and for this mode alone; in the other modes the model
    // stays as Init left it.
    if (mode == kEditorModeAddReset)
        ConfigModel()->InitNewRecord();
    Refresh();
}



bool CTestConfigEditor::HasUnsavedWork()
{
    if (ConfigModel()->GetMode() == kEditorModeEditRecord)
        return ConfigModel()->LockHeld() && ConfigModel()->HasChanged();
    if (ConfigModel()->GetMode() == kEditorModeViewRecord)
        return false;
    // In the add modes a name of only spaces counts as nothing entered.
    std::string name = ConfigModel()->Name();
    TrimSpaces(name);
    return !name.empty();
}

void CTestConfigEditor::Pull()
{
    if (!m_model || m_pushing)
        return;
    ConfigModel()->Name() = FieldText(*this, IDC_CONFIG_NAME);
    PullConfigPages(*this, ConfigModel()->Values());
}

void CTestConfigEditor::Push()
{
    if (!m_model)
        return;
    m_pushing = true;
    SetFieldText(*this, IDC_CONFIG_NAME, ConfigModel()->Name());
    PushConfigPages(*this, ConfigModel()->Values());
    const bool editable = ConfigModel()->GetMode() != kEditorModeViewRecord && !ConfigModel()->LockedOut();
    EnableFields(*this, {IDC_CONFIG_NAME}, editable);
    EnableConfigPages(*this, editable);
    m_pushing = false;
}

void CTestConfigEditor::OnControl(int id, int code)
{
    if (!m_model || m_pushing)
        return;
    if (id == IDC_CONFIG_CAPTURE && code == kNotifyClicked) {
        // What the user has typed goes into the model first; otherwise the Push below would put
        // the older values back over it.
        Pull();
        ConfigModel()->Capture(ReadMachineFacts(DefaultPrinterEntry()));
        Push();
        return;
    }
    CPagedRecordForm::OnControl(id, code);
}
