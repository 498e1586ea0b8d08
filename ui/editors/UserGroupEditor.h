// The user group editor: name and description, the Users page with its
// two lists, the Command Security and Defect Security pages (for those
// who may see them) and Notes, over a CUserGroupEditorModel.
#pragma once

#include "app/UserGroupEditorModel.h"
#include "ui/editors/EditorFrame.h"

class CCheckableItemList;
class QListWidget;

class CUserGroupEditor : public CPagedRecordForm {
    Q_OBJECT
public:
    CUserGroupEditor();
    ~CUserGroupEditor() override;
    void BuildControls() override;
    void InitEditor(CDBDoc& doc, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    int FirstFieldId() const override;
    CUserGroupEditorModel* GroupModel() const { return static_cast<CUserGroupEditorModel*>(m_model.get()); }
    void Pull() override;
    void Push() override;
    void OnDocUpdate(int code, void* argument) override;
    // The Command Security page's category (0-based), as a click selects it.
    void SelectCategory(int category);
    int Category() const { return m_category; }
    CCheckableItemList* CommandList() const;

protected:
    void OnControl(int id, int code) override;
    bool HasUnsavedWork() override;

private:
    void FillCommands();
    void StoreCommandChecks();
    void FillUserLists();
    // Ids of the selected rows of one of the two user lists.
    std::vector<uint32_t> SelectedIds(int listId) const;

    bool m_securityPages = false;
    int m_category = 0;
};
