// The option panes of the trend and distribution reports in the report
// editor: their settings one to one, each combo as its index + 1.
#pragma once

#include "ui/reports/ReportPane.h"

class CDistributionSettings;
class CTrendSettings;

// What the two panes share: the date fields put in place of the template's
// edits, combos as index + 1, and every control off in view mode.
class CCountReportPane : public CReportPane {
    Q_OBJECT
public:
    bool Create(int templateId, QWidget* parent) override;
    void SetSettings(CDBDoc* doc, uint16_t mode) override;
    // Each date box holds a date or nothing, and the period does not end
    // before it starts; the trend asks before it keeps a period without
    // dates.
    bool Validate() override;

protected:
    CCountReportPane(int fromId, int throughId, uint32_t helpContext)
        : m_fromId(fromId), m_throughId(throughId), m_helpContext(helpContext)
    {
    }
    void SetCombo(int id, uint16_t value);
    // A stored value the combo has no entry for is kept as it was.
    uint16_t ComboValue(int id, uint16_t kept) const;
    void SetDate(int id, uint32_t date);
    uint32_t GetDate(int id) const;
    void SetCheck(int id, bool on);
    bool IsChecked(int id) const;
    // 0-based; -1 when none is checked.
    int CheckedRadio(int firstId) const;
    virtual bool AsksAboutAnOpenPeriod() const { return false; }

private:
    void FocusDate(int id);

    const int m_fromId;
    const int m_throughId;
    const uint32_t m_helpContext;
};

class CTrendReportPane : public CCountReportPane {
    Q_OBJECT
public:
    CTrendReportPane();
    // The factory the report editor looks panes up by.
    static CReportPane* Make(QWidget* parent);

    void LoadSettings(const CReport& report) override;
    void StoreSettings(CReport& report) override;
    void Clear() override;

    void Load(const CTrendSettings& settings);
    void Store(CTrendSettings& settings) const;

protected:
    // Without dates a trend runs over every day from the first defect on.
    bool AsksAboutAnOpenPeriod() const override { return true; }
};

class CDistributionReportPane : public CCountReportPane {
    Q_OBJECT
public:
    CDistributionReportPane();
    static CReportPane* Make(QWidget* parent);

    void LoadSettings(const CReport& report) override;
    void StoreSettings(CReport& report) override;
    void Clear() override;

    void Load(const CDistributionSettings& settings);
    void Store(CDistributionSettings& settings) const;
};
