// The test configuration list: the plain list window of the 'scfg' table.
#pragma once

#include "ui/lists/RecordListFrame.h"
#include "ui/lists/RecordListView.h"

class CSystemListView : public CRecordListView {
    Q_OBJECT
public:
    void InitDefaultColumns() override;
    uint32_t GetColumnMenuId() const override { return 224; }
    bool GetFieldEntry(int field, std::string& title, uint16_t& format) const override;
};

class CConfigListFrame : public CRecordListFrame {
    Q_OBJECT
public:
    CConfigListFrame();
    // The document's opening of the window: frame, shown list, placement,
    // rows.
    bool InitList(CDBDoc* doc);

    uint32_t GetListKind() const override { return kListTestConfigs; }
    void EnableButtons() override;
    CDBRecordList* NewEmptyList() override;
    void OnAdd() override;
    void OnView() override;
    void OnEdit() override;
    void OnDelete() override;
    void OnDuplicate() override;
    void OnDocUpdate(int code, void* argument) override;
    void ResetView() override;

    CListPane& Pane() { return m_pane; }

protected:
    bool OnCreateFrame() override;
    std::string PlacementValueName() const override { return "ConfigListPos"; }
    bool OnFrameCommand(uint32_t id) override;
    bool OnFrameUpdateCommand(CCmdUI& cmdUI) override;
    bool FrameHasCommand(uint32_t id) override;

private:
    bool Allowed(uint32_t permission) const;
    bool CanOpenEditor() const;
    // View or edit: one selected record browses the whole list from it,
    // several browse the selection.
    void OpenSelection(uint16_t mode);
    // The selection less the records another user holds; msg when any went.
    CItemArray* SelectionUnlocked(const char* message);
    bool DefaultIsEdit() const;

    CListPane m_pane;
    CSystemListView* m_listView;
};

// The windows side of the document's list windows.
class CQtListWindowService : public IListWindowService {
public:
    bool CanOpen(uint32_t listKind) override { return listKind == kListTestConfigs || listKind == kListDefects; }
    IListWindow* OpenListWindow(uint32_t listKind, CDBDoc& doc) override;

private:
    IListWindow* OpenDefectList(CDBDoc& doc);
};
