// The list windows of the simple kinds (test configurations, user groups,
// filters, reports, persons, the workbook): the four-button pane, the
// kind's permissions and texts, View/Edit through the kind's editor,
// Delete and Duplicate with the edit-lock test. Each kind fills in a few
// hooks; what it adds to Delete or Duplicate it does in those hooks.
#pragma once

#include "store/DBStatus.h"
#include "ui/lists/RecordListFrame.h"
#include "ui/lists/RecordListView.h"

#include <string>
#include <vector>

class CItemArray;

// One entry of a kind's Columns menu: command kColumnFieldBase + entry
// (1-based) puts the field in the clicked column under the title.
struct ListFieldEntry {
    int16_t fieldId;
    uint16_t format;
    const char* title;
};

// A view whose default columns, Columns menu and field table are data.
class CFieldTableListView : public CRecordListView {
    Q_OBJECT
public:
    // summaryField: the field whose column takes the spare width (0: the
    // last text column).
    CFieldTableListView(std::vector<ColumnDescriptor> defaults, uint32_t menuId, std::vector<ListFieldEntry> entries,
                        int16_t primarySort, int16_t secondarySort, int16_t summaryField = 0);
    void InitDefaultColumns() override;
    uint32_t GetColumnMenuId() const override { return m_menuId; }
    // Entry n of the field table (its title and format).
    bool GetFieldEntry(int entry, std::string& title, uint16_t& format) const override;
    // Entries name their field; the column shows that field.
    bool InsertColumn(int position, int id) override;
    bool GetFieldFormat(int16_t field, uint16_t& format) const override;
    bool IsSummaryField(int16_t field) const override { return m_summaryField != 0 && field == m_summaryField; }

private:
    int16_t m_summaryField = 0;
    std::vector<ColumnDescriptor> m_defaults;
    uint32_t m_menuId;
    std::vector<ListFieldEntry> m_entries;
    int16_t m_primary;
    int16_t m_secondary;
};

// Names, permissions and texts of one kind's list window.
struct PlainListTraits {
    uint32_t listKind;
    uint32_t recordKind;
    const char* titleBase;
    const char* windowName;
    const char* icon;
    uint32_t helpContext;
    const char* placement;
    const char* noun;  // tool tips: "Add " + noun, ...
    uint32_t permAdd, permView, permEdit, permDelete, permDuplicate;
    const char* viewText;
    const char* editText;
    const char* deleteText;
    const char* duplicateText;
    const char* inUseDelete;
    const char* inUseDuplicate;
};

class CPlainListFrame : public CRecordListFrame {
    Q_OBJECT
public:
    CPlainListFrame(const PlainListTraits& traits, CRecordListView* view);
    // The document's opening of the window: frame, title, shown list.
    bool InitList(CDBDoc* doc);
    const PlainListTraits& Traits() const { return m_traits; }

    uint32_t GetListKind() const override { return m_traits.listKind; }
    void EnableButtons() override;
    void OnAdd() override;
    void OnView() override;
    void OnEdit() override;
    void OnDelete() override;
    void OnDuplicate() override;
    void OnDocUpdate(int code, void* argument) override;
    void ResetView() override;
    // Only what the kind lists.
    void AddRecordToList(CDBRecord* record) override;

    CListPane& Pane() { return m_pane; }
    // The document's table of the kind; none while it has none.
    virtual CDBRecordList* Table() const = 0;

protected:
    bool OnCreateFrame() override;
    std::string PlacementValueName() const override { return m_traits.placement; }
    bool OnFrameCommand(uint32_t id) override;
    bool OnFrameUpdateCommand(CCmdUI& cmdUI) override;
    bool FrameHasCommand(uint32_t id) override;

    bool Allowed(uint32_t permission) const;
    bool DefaultIsEdit() const;
    bool MayEdit() const;
    bool MultiUser() const;

    // The editor: whether there is one, Add's new record, and View/Edit on
    // a browse list at a 1-based index (the list becomes the editor's).
    virtual bool CanOpenEditor() const = 0;
    // Whether View and Edit can open the selection's editors.
    virtual bool CanOpenSelection() const { return CanOpenEditor(); }
    virtual void OpenNew();
    virtual void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) = 0;
    // View or edit: one selected record browses the whole list from it,
    // several browse the selection.
    virtual void OpenSelection(uint16_t mode);

    // The records Delete and Duplicate work on: the selection less those
    // another user or an editor here holds (told with the kind's message
    // and their names); null without a selection.
    virtual CItemArray* SelectionToDelete() { return SelectionUnlocked(m_traits.inUseDelete); }
    virtual CItemArray* SelectionToDuplicate() { return SelectionUnlocked(m_traits.inUseDuplicate); }
    // Fills the window again from the document's table.
    void Refill();

    // Delete: a test of the whole selection before anything (false stops),
    // then, before the question, of what remains (false deletes nothing);
    // each record's deletion; the document told with the last one.
    virtual bool MayDeleteSelection(CItemArray& selection) { return true; }
    virtual bool PrepareDelete(CItemArray& remaining) { return true; }
    virtual bool DeleteOne(CDBRecord* record);
    virtual void NotifyDeleted(CDBRecord* last) = 0;
    // The question before a delete (the kind may say more).
    virtual std::string DeleteQuestion(CItemArray& remaining);

    // Duplicate: the note after the lock test, the copy (none: skipped),
    // what the copy needs once stored, the document told.
    virtual void BeforeDuplicate() {}
    virtual CDBRecord* CloneRecord(CDBRecord* record) = 0;
    virtual void AfterDuplicateAdded(CDBRecord* copy) = 0;

    // The selection less the records another user holds; the message when
    // any went. Null without a selection.
    CItemArray* SelectionUnlocked(const char* message);
    // Takes out, from the last to the first, the records another user or
    // an editor of this program holds; the message and their names when
    // any went.
    void DropLocked(CItemArray& records, const char* message);
    // Records of the selection in order.
    static std::vector<CDBRecord*> Records(CItemArray& list);
    // "Name, Name" as the rows show the records.
    std::string NameList(const std::vector<CDBRecord*>& records) const;

    // What the table answered when DeleteOne could not delete its record
    // (left 0 when the kind refused and said why itself).
    DBStatus m_deleteStatus = dbOK;
    // A record of the last delete was deleted by another user already.
    bool m_deletedMeanwhile = false;

private:
    const PlainListTraits& m_traits;
    CListPane m_pane;
    CRecordListView* m_listView;
};
