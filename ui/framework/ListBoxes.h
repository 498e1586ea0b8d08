// Owner-drawn list boxes over small models: CAdvListbox keeps one row item
// (mark, name, record) per row with 1-based row operations;
// CItemToTrackListbox builds its rows from records in name order (used in
// pairs whose rows move between them); CCheckableItemList shows record
// names with a check mark that a press toggles.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDBRecord;
class CRecordList;

struct CRowItem {
    uint32_t mark = 0;
    std::string name;
    CDBRecord* record = nullptr;  // CCheckableItemList keeps the id instead
    uint32_t id = 0;
};

// The rows of a list box; it owns their items.
class CRowItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CRowItemModel(bool checkable) : m_checkable(checkable) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void Insert(int row, std::unique_ptr<CRowItem> item);
    std::unique_ptr<CRowItem> Take(int row);
    void Clear();
    CRowItem* At(int row) const;
    void RowChanged(int row);
    void AllChanged();

private:
    std::vector<std::unique_ptr<CRowItem>> m_items;
    bool m_checkable;
};

class CAdvListbox : public QListView {
    Q_OBJECT
public:
    explicit CAdvListbox(QWidget* parent = nullptr, bool checkable = false);
    ~CAdvListbox() override;

    // Appends / inserts (before 1-based position) a row that takes the item.
    virtual void AddItem(std::unique_ptr<CRowItem> item);
    virtual void InsertItem(int position, std::unique_ptr<CRowItem> item);
    std::string GetItemName(int position) const;
    CDBRecord* GetItemRecord(int position) const;
    // The row item's id; 0 outside the list.
    uint32_t GetItemId(int position) const;
    void SelectAll();
    void DeselectAll();
    int GetCount() const;
    bool IsSelected(int position) const;
    void SetItemMark(int position, uint32_t mark);
    uint32_t GetItemMark(int position) const;
    // Removes the row and frees its item; TakeItem hands the item over (to
    // add it to another list box) instead.
    void DeleteItem(int position);
    std::unique_ptr<CRowItem> TakeItem(int position);
    void DeleteAllItems();
    bool HasSelection() const;
    int GetFirstSelected() const;  // 0 when none
    int GetLastSelected() const;

protected:
    CRowItemModel& Rows() const { return *m_rows; }

private:
    CRowItemModel* m_rows;
};

class CItemToTrackListbox : public CAdvListbox {
    Q_OBJECT
public:
    using CAdvListbox::CAdvListbox;
    using CAdvListbox::AddItem;
    void Fill(CRecordList* list);
    // Before the first row whose name sorts after the record's (case aside).
    void AddItem(CDBRecord* record);
    void RemoveItem(CDBRecord* record);
};

class CCheckableItemList : public CAdvListbox {
    Q_OBJECT
public:
    explicit CCheckableItemList(QWidget* parent = nullptr);

    void AddItem(const std::string& text, bool checked, uint32_t id);
    using CAdvListbox::AddItem;
    // With addNotSet first a row notSetText ("<<not set>>") with id 0; then
    // every record that is not deleted.
    void Fill(CRecordList* list, bool checked, bool addNotSet, const char* notSetText = nullptr);
    std::string GetItemText(int position) const { return GetItemName(position); }
    void CheckAll();
    void UncheckAll();
    bool IsChecked(int position) const;
    void SetChecked(int position, bool checked);
    void DeleteAll() { DeleteAllItems(); }
    void CheckIds(const std::vector<uint32_t>& ids);
    void UncheckIds(const std::vector<uint32_t>& ids);
    std::vector<uint32_t> GetCheckedIds() const;
    std::vector<uint32_t> GetUncheckedIds() const;

protected:
    // A press on a row toggles it; the selection stays as it was.
    void mousePressEvent(QMouseEvent* event) override;

private:
    CRecordList* m_list = nullptr;
};
