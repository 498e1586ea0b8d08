// The list of a record list window: a tree view without decoration over a
// thin model (row r is record r + 1 of the shown list, column c is
// descriptor c + 1), a header that draws the sort marks and offers the
// kind's Columns menu, and a delegate that cuts texts to fit.
#pragma once

#include "foundation/CommandTarget.h"
#include "resources/CommandIds.h"
#include "ui/lists/ColumnLayout.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTreeView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDBRecord;
class CDBRecordList;
class CItemArray;
class CRecordListFrame;
class CRecordListView;

class CRecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CRecordListModel(CRecordListView& view);

    CDBRecord* RecordAtRow(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Row and column changes, around the caller's change of the list.
    void BeginInsertRows(int first, int count) { beginInsertRows({}, first, first + count - 1); }
    void EndInsertRows() { endInsertRows(); }
    void BeginRemoveRows(int first, int count) { beginRemoveRows({}, first, first + count - 1); }
    void EndRemoveRows() { endRemoveRows(); }
    // One row to before the row at destination (pre-move numbering).
    void BeginMoveRow(int row, int destination) { beginMoveRows({}, row, row, {}, destination); }
    void EndMoveRow() { endMoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsertColumn(int column) { beginInsertColumns({}, column, column); }
    void EndInsertColumn() { endInsertColumns(); }
    void BeginRemoveColumn(int column) { beginRemoveColumns({}, column, column); }
    void EndRemoveColumn() { endRemoveColumns(); }
    void ColumnsChanged(int first, int last);
    // Sorts the list with the rows following their records (selection and
    // current row stay on the same records).
    void SortList();
    void RedrawAll();

    // How many cell texts were asked for (the paint benchmark reads it).
    uint64_t CellRequests() const { return m_cellRequests; }

private:
    CRecordListView& m_view;
    mutable uint64_t m_cellRequests = 0;
};

class CRecordHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CRecordHeaderCtrl(CRecordListView& view);
    // The width a sort mark takes beside a heading.
    int MarkRoom() const;
    static constexpr int kMarkGap = 8;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CRecordListView& m_view;
};

class CRecordListView : public QTreeView, public ICommandTarget {
    Q_OBJECT
public:
    CRecordListView();
    ~CRecordListView() override;

    void InitState();
    virtual void SetRecordList(CDBRecordList* list);
    CDBRecordList* GetRecordList() const { return m_list; }
    void SetOwnerFrame(CRecordListFrame* frame) { m_owner = frame; }
    CRecordListFrame* GetOwnerFrame() const { return m_owner; }
    virtual void InitDefaultColumns() {}
    // The kind's Columns menu resource; 0 for none.
    virtual uint32_t GetColumnMenuId() const { return 0; }
    // The kind's field table: title and format of field n (1-based); false
    // for a number outside it.
    virtual bool GetFieldEntry(int field, std::string& title, uint16_t& format) const { return false; }
    // The field that says most about a record (a defect's summary): its
    // column takes the width the others leave free. Without one, the last
    // left-aligned column does.
    virtual bool IsSummaryField(int16_t field) const { return false; }
    // The alignment of a field's column (by field id); false for a field
    // the kind does not list.
    virtual bool GetFieldFormat(int16_t field, uint16_t& format) const
    {
        std::string title;
        return GetFieldEntry(field, title, format);
    }
    // The column (1-based) that takes the spare width; 0 for none.
    int SpareColumn() const;
    class CColumnFitter& Fitter() { return *m_fitter; }

    void AddColumn(const ColumnDescriptor& column);
    // 1000 inserts a placeholder, 1001 removes the column, another id puts
    // that field in the column; true when handled.
    virtual bool InsertColumn(int position, int id);
    int16_t GetColumnId(int position) const { return m_columns.FieldAt(position); }
    virtual std::string GetCellText(CDBRecord* record, int position) const;
    // A kind's icon, check mark or text colour of a cell (decoration, check
    // state and foreground roles); none by default.
    virtual QVariant GetCellData(CDBRecord* record, int position, int role) const { return {}; }
    // The widest text of the column over the shown list.
    virtual int GetColumnTextWidth(int position) const;
    // Text for "the column of" a right click; 0 = none.
    int GetContextColumn() const { return m_contextColumn; }

    // The layout after the placement bytes; ReadLayout leaves everything as
    // it was on a failure (its status).
    std::string WriteLayout();
    uint32_t ReadLayout(const void* data, size_t size);
    uint16_t GetSortId() const;
    uint16_t GetSecondarySortId() const;
    CColumnSet& Columns() { return m_columns; }
    const CColumnSet& Columns() const { return m_columns; }
    CRecordListModel& Model() { return *m_model; }

    // Records of the selected rows in display order (a new array, the
    // caller's), or null.
    CItemArray* GetSelectedRecords() const;
    void SelectRecords(CItemArray& records, bool scroll);
    CDBRecord* GetFocusedRecord() const;
    void SelectRecord(CDBRecord* record);
    bool HasSelection() const;
    int GetSelectedCount() const;
    void ClearSelection();
    void SelectAll();
    bool IsRowSelected(int row) const;  // 1-based
    void SetRowSelected(int row, bool on);
    void EnsureRowVisible(int row);
    int GetFirstSelectedRow() const;  // 0 when none
    int GetColumnCount() const { return m_columns.Count(); }
    const ColumnDescriptor* GetColumn(int position) const { return m_columns.At(position); }
    void RedrawAll();

    // A click on the header (0-based section) and the Columns menu at a
    // point of the header.
    void OnColumnClick(int section, bool shift);
    void OnDividerDoubleClick(int section);
    // Finds the context column for a point in header coordinates; false
    // when that point opens no menu.
    bool HitColumnMenu(QPoint headerPos);
    void ShowColumnMenu(QPoint headerPos, QPoint globalPos);
    // The menu shown last (tests and screenshots look at it).
    class QMenu* LastColumnMenu() const { return m_lastMenu; }

    // Columns menu commands.
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CCmdUI& cmdUI) override;
    bool HasCommand(uint32_t id) override;

    // Widths from the header into the descriptors.
    void RefreshWidths();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The header's sections from the descriptors' widths.
    void ApplyColumnsToHeader();

private:
    void UpdateSpareColumn();

    CColumnSet m_columns;
    CDBRecordList* m_list = nullptr;
    CRecordListFrame* m_owner = nullptr;
    int m_contextColumn = 0;
    CRecordListModel* m_model;
    CRecordHeaderCtrl* m_header;
    class CColumnFitter* m_fitter = nullptr;
    bool m_applyingColumns = false;
    class QMenu* m_lastMenu = nullptr;
};

// Command ids of the Columns menus: a field n is kColumnFieldBase + n.
constexpr uint32_t kInsertColumnCommand = ID_INSERT_COLUMN;
constexpr uint32_t kRemoveColumnCommand = ID_REMOVE_COLUMN;
constexpr uint32_t kColumnFieldBase = ID_COLUMN_FIELD_BASE;
constexpr int kColumnFieldLast = 60;
