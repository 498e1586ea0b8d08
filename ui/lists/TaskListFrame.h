// The workbook: the logged-in user's to-do tasks and an entry for each
// defect assigned to them. The defect entries live in the task table in
// memory only; the window keeps its rows in step with them.
#pragma once

#include "ui/lists/PlainListFrame.h"

class CTaskRecord;

class CTaskListView : public CFieldTableListView {
    Q_OBJECT
public:
    CTaskListView();
    // The Done and Type columns show a mark and an icon, not text.
    std::string GetCellText(CDBRecord* record, int position) const override;
    QVariant GetCellData(CDBRecord* record, int position, int role) const override;
};

class CTaskListFrame : public CPlainListFrame {
    Q_OBJECT
public:
    CTaskListFrame();
    CDBRecordList* NewEmptyList() override;
    CDBRecordList* Table() const override;

    // Whether the logged-in user sees the task here. In a single-user
    // project every task is shown.
    bool IsListed(CDBRecord* record) const override;

    // Refills from the task table (the selection is not kept).
    void Refresh(bool resort) override;
    void ResetView() override;

    // The defect notifications while the window is open.
    void AddDefect(CDefect* defect) override;
    void UpdateDefect(CDefect* defect) override;
    void RemoveDefect(CDefect* defect) override;
    // Re-sorts the rows and redraws them.
    void RefreshList(CDBRecord* record) override;

protected:
    bool OnCreateFrame() override;
    bool CanOpenEditor() const override;
    bool CanOpenSelection() const override;
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    void OpenSelection(uint16_t mode) override;
    CItemArray* SelectionToDelete() override;
    CItemArray* SelectionToDuplicate() override;
    void NotifyDeleted(CDBRecord* last) override;
    CDBRecord* CloneRecord(CDBRecord* record) override;
    void AfterDuplicateAdded(CDBRecord* copy) override;
    // A defect's entry goes out only while the user may see the defect.
    bool MayReport(CDBRecord& record) const override;
    std::string LeftOutText(const std::vector<CDBRecord*>& left) const override;

private:
    // The selection less defect entries and locked tasks, each drop told
    // with its message; null when nothing is selected.
    CItemArray* TasksToChange(const char* defectsMessage, const char* inUseMessage);
    // Shows the defect's entry when the table has one and it is not shown.
    void ShowEntryOf(CDefect* defect);
};
