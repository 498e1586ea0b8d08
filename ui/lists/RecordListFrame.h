// The base of every list window: an MDI child frame over one record kind.
// It keeps the shown list (records in display order, not owned), keeps the
// rows in step with the document's notifications, titles itself with the
// counts, turns pane buttons and menu commands into the kind's operations
// and stores its placement with the view's column layout.
#pragma once

#include "app/DocumentServices.h"
#include "reports/ListReport.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/FormPane.h"

#include <QPointer>
#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDBDoc;
class CDBRecordList;
class CRecordListView;
class QHBoxLayout;
class QPushButton;

// Codes of the pane's buttons and keys.
constexpr int kCodeAdd = 1300;
constexpr int kCodeEdit = 30001;
constexpr int kCodeDelete = 30002;
constexpr int kCodeView = 30003;
constexpr int kCodeDuplicate = 20065;
constexpr int kCodeSelectionChanged = 9000;
constexpr int kCodeOpen = 9002;

// The message a list window answers with kListWindowAnswer.
constexpr uint32_t kListWindowQuery = 0x0463;
constexpr int kListWindowAnswer = 99;

// The four-button pane of a list window: Add, View, Edit, Delete over the
// list. The buttons send their codes to the frame.
class CListPane : public CFormPane {
    Q_OBJECT
public:
    CListPane();
    // Builds the pane into the frame around the view (which it takes);
    // trailing adds the kind's own controls at the right of the buttons.
    void Build(CBaseChildFrame* frame, CRecordListView* view, const std::string& noun,
               const std::function<void(QHBoxLayout& row)>& trailing = {});
    QPushButton* Button(int code) const;
    CRecordListView* View() const { return m_view; }
    // A further button at the right end of the row; it sends its code to
    // the frame.
    QPushButton* AddRightButton(const char* text, const std::string& tip, int code, uint32_t icon);

private:
    QPushButton* MakeButton(const char* text, const std::string& tip, int code, uint32_t icon);

    CBaseChildFrame* m_frame = nullptr;
    class QHBoxLayout* m_row = nullptr;
    std::vector<QPushButton*> m_extra;
    CRecordListView* m_view = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_viewButton = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
};

class CRecordListFrame : public CBaseChildFrame, public IListWindow, public IReportListSource {
    Q_OBJECT
public:
    CRecordListFrame();
    ~CRecordListFrame() override;

    // Creates the window, takes the document and the shown list, puts the
    // view's default columns in and the print options at their defaults.
    virtual bool Init(CDBDoc* doc, CDBRecordList* shownList);
    virtual void EnableButtons() = 0;
    virtual void UpdateTitle();
    virtual CDBRecordList* NewEmptyList() = 0;
    virtual void OnSelectionChanged();
    virtual void OnAdd() {}
    virtual void OnDuplicate() {}
    virtual void OnView() {}
    virtual void OnEdit() {}
    virtual void OnDelete() {}

    // IListWindow
    uint32_t GetListKind() const override = 0;
    bool IsVisible() const override { return isVisible(); }
    void SavePlacementAndClose(const std::string& valueName) override;
    void AddRecordToList(CDBRecord* record) override;
    void RemoveRecordFromList(CDBRecord* record) override;
    void Refresh(bool resort) override;
    void RedrawList() override;
    void FillList(CDBRecordList& table) override;
    // Whether the window shows the record of its table (the kinds that hide
    // some records say which).
    virtual bool IsListed(CDBRecord* record) const;
    void SelectRecords(CItemArray& records, bool scroll) override;
    void ResetView() override;
    void UpdateAfterOptions() override { RedrawList(); }
    void BringForward() override;

    CItemArray* GetSelectedRecords() const;
    int GetSelectedCount() const;
    CDBRecordList* GetShownList() const { return m_shown.get(); }
    CRecordListView* GetListView() const { return m_view; }
    CDBDoc* GetDocument() const { return m_doc; }
    const std::string& GetTitleBase() const { return m_titleBase; }
    // The registry value the window's placement is stored under.
    std::string GetPlacementValueName() const { return PlacementValueName(); }

    void OnDocUpdate(int code, void* argument) override;
    // Before a button's command: caught up with the file, whether the
    // button is still enabled; if not, the user is told which permission
    // went (when one did).
    bool ButtonStillEnabled(QPushButton& button);
    // Sets the button as its rule says: the permissions the rule asks are
    // the button's own, the one named when a click finds it refused.
    void EnableButton(QPushButton* button, const std::function<bool()>& rule);
    // The user's closing: the placement is stored, the document forgets the window.
    void Close() override;
    void SavePlacement(const std::string& valueName) override;
    bool RestorePlacement(const std::string& valueName, bool keepHidden, QSize defaultSize, QSize minimumSize,
                          QSize maximumSize) override;
    // The answer to the private message; list windows answer 99.
    int AnswerQuery(uint32_t message) const { return message == kListWindowQuery ? kListWindowAnswer : 0; }

    // The print options of this window's lifetime.
    const CListPrintOptions& GetPrintOptions() const { return m_print; }
    void SetPrintOptions(const CListPrintOptions& options) { m_print = options; }
    // File/Print: Print Options, then printed, previewed or written from a
    // report template.
    virtual void Print();
    // The Export dialog on the selection (none selected: none given); with
    // Shift in the defect list, the comment export.
    virtual void Export();

    // IReportListSource
    std::vector<CReportColumn> GetReportColumns() const override;
    std::vector<CDBRecord*> GetReportRecords(bool selectedOnly) const override;
    bool HasSelection() const override { return GetSelectedCount() > 0; }
    std::string GetReportTitle() const override { return m_titleBase; }
    uint32_t ReportPermission() const override;

    // Print's format 3: asks for the template and the output file, then
    // writes the template expanded for each record (the selection when
    // selected-only is set and there is one, else every record shown).
    void PrintReportFromTemplate();
    // The records a print run covers, in display order.
    std::vector<CDBRecord*> RecordsToPrint() const;

    // Title text for n records of which m are selected.
    static std::string TitleText(const std::string& base, uint32_t n, uint32_t m);

protected:
    bool OnFrameCommand(uint32_t id) override;
    bool OnFrameUpdateCommand(CCmdUI& cmdUI) override;
    bool FrameHasCommand(uint32_t id) override;
    // The kind's closing: the placement under its value name.
    virtual std::string PlacementValueName() const = 0;

    void SetView(CRecordListView* view) { m_view = view; }
    void SetTitleBase(std::string base) { m_titleBase = std::move(base); }

    CDBDoc* m_doc = nullptr;
    std::unique_ptr<CDBRecordList> m_shown;

    // Whether the logged-in user may see this window's kind: its View
    // permission, which Print, Export and Edit ask too.
    bool MayShowRecords() const;
    // Whether Print and Export may hand on the record: by default the
    // kind's View permission; the defect list and the workbook ask the
    // group's limits too.
    virtual bool MayReport(CDBRecord& record) const;
    // What the user is told of the chosen records MayReport left out.
    virtual std::string LeftOutText(const std::vector<CDBRecord*>& left) const;

private:
    // What each button's rule asked when last set (EnableButton).
    std::map<const QPushButton*, std::vector<uint32_t>> m_buttonAsked;
    // The chosen records (the selection, or every row) before MayReport.
    std::vector<CDBRecord*> ChosenRecords(bool selectedOnly) const;
    // Tells what MayReport leaves out of the run's records.
    void TellLeftOut(bool selectedOnly) const;
    bool CanPrint() const;
    bool CanExport() const;
    void UnregisterAll();
    // The shown list sorts by what the view's marks say.
    void SortKeysFromView();

    CRecordListView* m_view = nullptr;
    uint32_t m_kind = 0;  // GetListKind, kept for the destructor
    std::string m_titleBase;
    CListPrintOptions m_print;
};
