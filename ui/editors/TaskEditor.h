// The to-do editor over a CTaskEditorModel.
#pragma once

#include "app/TaskEditorModel.h"
#include "ui/editors/EditorFrame.h"

// Form for one task, with no state of its own. InitEditor makes the model; TaskModel() casts the
// base's m_model without a check, so it must hold a CTaskEditorModel.
class CTaskEditor : public CPagedRecordForm {
    Q_OBJECT
public:
    CTaskEditor();
    ~CTaskEditor() override;
    void BuildControls() override;
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    int FirstFieldId() const override;
    CTaskEditorModel* TaskModel() const { return static_cast<CTaskEditorModel*>(m_model.get()); }
    void Pull() override;
    void Push() override;

protected:
    bool HasUnsavedWork() override;

private:
};
