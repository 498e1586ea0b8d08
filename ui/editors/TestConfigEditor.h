// The test configuration editor: the name and the CPU and Peripherals
// pages over a CTestConfigEditorModel.
#pragma once

#include "app/TestConfigEditorModel.h"
#include "ui/editors/EditorFrame.h"

class CTestConfigEditor : public CPagedRecordForm {
    Q_OBJECT
public:
    CTestConfigEditor();
    ~CTestConfigEditor() override;
    void BuildControls() override;
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    int FirstFieldId() const override;
    CTestConfigEditorModel* ConfigModel() const { return static_cast<CTestConfigEditorModel*>(m_model.get()); }
    void Pull() override;
    void Push() override;

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;

private:
};
