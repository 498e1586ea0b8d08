// The to-do editor over a CTaskEditorModel.
#pragma once

#include "app/TaskEditorModel.h"
#include "ui/editors/EditorFrame.h"

class CTaskEditor : public CPagedRecordForm {
    Q_OBJECT
public:
    CTaskEditor();
    ~CTaskEditor() override;
    void BuildControls() override;
    void InitEditor(CDBDoc& doc, uint16_t mode, CItemArray* browse, uint32_t index, bool ownsList) override;
    int FirstFieldId() const override;
    CRecordEditorModel* ModelPtr() override { return m_model.get(); }
    CTaskEditorModel* TaskModel() { return m_model.get(); }
    // The kind a new task gets (Create > To Do: a to-do).
    void UpdateTitle(uint16_t kind);
    void Pull() override;
    void Push() override;
    std::string TitleText() override;
    void EndEditing() override;

protected:
    bool HasUnsavedWork() override;

private:
    std::unique_ptr<CTaskEditorModel> m_model;
};
