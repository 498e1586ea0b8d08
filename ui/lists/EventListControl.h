// The list of a defect's workflow events in the defect editor's history:
// one row per event (the editor's, not owned), four columns drawn from the
// event itself and cut to fit.
#pragma once

#include <QAbstractTableModel>
#include <QTreeView>
#include <string>
#include <vector>

class CDBDoc;
class CDefectEvent;

class CDefectEventModel : public QAbstractTableModel {
    Q_OBJECT
public:
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Insert(int row, CDefectEvent* event);
    void Remove(int row);
    void Clear();
    CDefectEvent* At(int row) const;
    void SetOwner(CDBDoc* doc);
    CDBDoc* Owner() const { return m_owner; }
    // The text of a cell: action, date, who, other information.
    std::string CellText(const CDefectEvent& event, int column) const;

private:
    std::vector<CDefectEvent*> m_events;
    CDBDoc* m_owner = nullptr;
};

class CDefectEventTable : public QTreeView {
    Q_OBJECT
public:
    CDefectEventTable(QWidget* parent = nullptr);
    ~CDefectEventTable() override;

    // Keeps the document (for the "Who" names) and sets the four columns.
    void InitColumns(CDBDoc* owner);
    // Rows in the editor's order (by date); row positions are 0-based.
    void InsertEvent(int row, CDefectEvent* event);
    void AppendEvent(CDefectEvent* event) { InsertEvent(m_model->rowCount(), event); }
    void RemoveEvent(int row) { m_model->Remove(row); }
    void Clear() { m_model->Clear(); }
    CDefectEvent* EventAt(int row) const { return m_model->At(row); }
    // The 1-based first selected row from the top; 0 when none.
    int GetSelectedEvent() const;
    CDefectEventModel& Model() { return *m_model; }

private:
    CDefectEventModel* m_model;
    class CColumnFitter* m_fitter = nullptr;
};
