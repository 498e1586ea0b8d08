// The list report's options: the kind, its filter (defects), the fields
// in the grid in their order, and grid lines.
#pragma once

#include "ui/reports/ReportPane.h"

class CItemToTrackListbox;
class CSharedRecordCombo;
class QComboBox;

class CListReportPane : public CReportPane {
    Q_OBJECT
public:
    static CReportPane* Make(QWidget* parent);

    bool Create(int templateId, QWidget* parent) override;
    void SetSettings(CDBDoc* doc, uint16_t mode) override;
    void LoadSettings(const CReport& report) override;
    void StoreSettings(CReport& report) override;
    void Clear() override;
    bool Validate() override;

    CItemToTrackListbox* Available() const { return m_available; }
    CItemToTrackListbox* InReport() const { return m_fields; }
    // The field numbers of a list, top to bottom.
    static std::vector<uint32_t> FieldsOf(const CItemToTrackListbox& list);

protected:
    void OnControl(int id, int code) override;

private:
    uint16_t Kind() const;
    void SetKind(uint16_t kind);
    // Every field of the kind into Available in number order; Fields in
    // Report emptied.
    void RebuildFields();
    void UpdateButtons();
    void AddSelected();
    void RemoveSelected();
    void MoveSelected(int step);

    QComboBox* m_kind = nullptr;
    CSharedRecordCombo* m_filter = nullptr;
    CItemToTrackListbox* m_available = nullptr;
    CItemToTrackListbox* m_fields = nullptr;
};
