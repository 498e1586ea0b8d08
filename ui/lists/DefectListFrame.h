// The defect list: the window people live in. It lists the defects of the
// project that the logged-in user may see and that pass the filter picked
// in the window, keeps them in step with the document in place, and
// carries the commands that act on the selected defects.
#pragma once

#include "ui/lists/DefectListView.h"
#include "ui/lists/RecordListFrame.h"

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class CDefect;
class CDefectEvent;
class CFilterBase;
class CLabel;
class CSharedRecordCombo;
class QLabel;

// Codes of the defect list's pane.
constexpr int kCodeFilterChoice = 2003;

// The list pane's buttons, then the "Filter:" picker at the right.
class CDefectListPane : public CListPane {
    Q_OBJECT
public:
    void Build(CBaseChildFrame* frame, CDefectListView* view);
    CSharedRecordCombo* FilterPicker() const { return m_picker; }

private:
    CSharedRecordCombo* m_picker = nullptr;
};

// What the defect list asks of dialogs it owns no window for; tests
// replace it.
class IDefectListDialogs {
public:
    virtual ~IDefectListDialogs() = default;
    // The Renumber Defects dialog; false on Cancel.
    virtual bool AskStartingNumber(int& start);
};
IDefectListDialogs& DefectListDialogs();
void SetDefectListDialogs(IDefectListDialogs* dialogs);  // nullptr restores the default

class CDefectListFrame : public CRecordListFrame {
    Q_OBJECT
public:
    CDefectListFrame();
    ~CDefectListFrame() override;
    using CRecordListFrame::IsVisible;  // beside the private test of one defect

    // The document's opening: frame, shown list, filter picker with the
    // given filter chosen.
    bool InitList(CDBDoc* doc, uint32_t filterId);

    uint32_t GetListKind() const override { return kListDefects; }
    void EnableButtons() override;
    CDBRecordList* NewEmptyList() override;
    void OnDocUpdate(int code, void* argument) override;
    void OnAdd() override;
    void OnView() override;
    void OnEdit() override;
    void OnDelete() override;
    void OnDuplicate() override;

    // IListWindow
    void AddRecordToList(CDBRecord* record) override;
    void Refresh(bool resort) override;
    void FillList(CDBRecordList& table) override;
    void ResetView() override;
    void UpdateAfterOptions() override;
    void DeselectAll() override;
    bool GetShownRecords(std::vector<CDBRecord*>& records) override;
    void UpdateDefect(CDefect* defect) override { DefectChanged(defect); }
    void UpdateDefects(const std::vector<CDefect*>& defects) override;
    void OnFilterAdded(CDBRecord* filter) override;
    void OnFilterChanged(CDBRecord* filter) override;
    void OnFilterRemoved(CDBRecord* filter) override;

    // The opening at start-up: the rows are filled in the turn of the
    // event loop after the list first painted (or a moment later when it
    // is not painted), so that the window shows before they are sorted in.
    // A fill before then makes it moot.
    void FillAfterFirstPaint();
    // The rows wait for that fill.
    bool IsFillPending() const { return m_fillPending; }

    void DefectChanged(CDefect* defect);
    void Reload();
    void SelectFilter(uint32_t filterId);
    void ApplyFilterChoice();
    void UpdateDefaultButton();
    uint32_t GetCurrentFilterId() const { return m_currentFilterId; }
    const CFilterBase* GetCurrentFilter() const { return m_currentFilter; }
    CDefectListPane& Pane() { return m_pane; }
    CDefectListView* DefectView() const { return m_listView; }
    // Comparisons the last DefectChanged made (the benchmark reads them).
    uint64_t LastPlacementComparisons() const { return m_comparisons; }

    // The commands on the selection.
    void MergeDefects();
    void OnWorkflow(uint32_t commandId);
    void OnAssignNumbers();
    void OnRenumber();
    void OnCopy();
    void OnReplyToSubmitter();
    // Whether the command's rule holds for the selection now.
    bool IsCommandEnabled(uint32_t commandId) const;

    // Files dropped on the list (paths as given).
    void DropFiles(const QStringList& paths);

protected:
    bool OnCreateFrame() override;
    std::string PlacementValueName() const override { return "DefectListPos"; }
    bool OnFrameCommand(uint32_t id) override;
    bool OnFrameUpdateCommand(CCmdUI& cmdUI) override;
    bool FrameHasCommand(uint32_t id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool MayReport(CDBRecord& record) const override;
    std::string LeftOutText(const std::vector<CDBRecord*>& left) const override;

private:
    bool Allowed(uint32_t permission) const;
    bool DefaultIsEdit() const;
    CUser* LoggedInUser() const;
    void PrepareFilters();
    void FillPending();
    bool IsVisible(const CDefect& defect) const;
    void FillPicker();
    void OpenSelection(uint16_t mode);
    std::vector<CDefect*> SelectedDefects() const;
    // The selection a command acts on: the defects the user may no longer
    // see are left out and named, with what (the command's consequence).
    std::vector<CDefect*> SelectionFor(const char* what) const;
    void Reselect(const std::vector<CDefect*>& defects);

    // The shared steps of the commands (DefectListCommands.cpp).
    // Drops defects open in an editor here or locked by another user, naming
    // them after the message; the number dropped.
    size_t RemoveLockedDefects(std::vector<CDefect*>& defects, const char* message);
    void RunWorkflow(uint16_t eventType, std::vector<CDefect*> defects);
    bool ImportTextFile(const QString& path);

    CDefectListPane m_pane;
    CDefectListView* m_listView;
    const CFilterBase* m_currentFilter = nullptr;
    uint32_t m_currentFilterId = 0;
    uint32_t m_preparedDay = 0;
    uint64_t m_comparisons = 0;
    bool m_fillingPicker = false;
    bool m_fillPending = false;
    QObject* m_viewport = nullptr;
};
