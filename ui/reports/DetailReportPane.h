// The detail report's options: the kind, its filter (defects) or all or
// chosen records of the kind, and a page break between records.
#pragma once

#include "ui/reports/ReportPane.h"

class CCheckableItemList;
class CSharedRecordCombo;
class QComboBox;

class CDetailReportPane : public CReportPane {
    Q_OBJECT
public:
    static CReportPane* Make(QWidget* parent);

    bool Create(int templateId, QWidget* parent) override;
    void SetSettings(CDBDoc* doc, uint16_t mode) override;
    void LoadSettings(const CReport& report) override;
    void StoreSettings(CReport& report) override;
    void Clear() override;

    CCheckableItemList* Items() const { return m_list; }

protected:
    void OnControl(int id, int code) override;

private:
    uint16_t Kind() const;
    void SetKind(uint16_t kind);
    void UpdateKindControls();
    // The records of the kind, unless that kind is the one listed already.
    void Refill();
    bool AllChecked() const;
    void SetAll(bool all);

    QComboBox* m_kind = nullptr;
    CSharedRecordCombo* m_filter = nullptr;
    CCheckableItemList* m_list = nullptr;
    int m_filled = -1;
};
