// The Renumber Defects dialog: one starting number, 1 to 100000.
#pragma once

#include "app/ProjectSettings.h"
#include "resources/DialogIds.h"
#include "ui/framework/TemplateDialog.h"

// Moves one number between m_startingNumber and the IDC_RENUMBER_START field; the exchange is
// given 1 and kHighestDefectNumber as bounds, while the member itself starts at 0.
class CRenumberDefectsDlg : public CTemplateDialog {
public:
    explicit CRenumberDefectsDlg(QWidget* parent = nullptr) : CTemplateDialog(IDD_RENUMBER_DEFECTS, parent) {}
    int m_startingNumber = 0;

protected:
    void DoDataExchange(CDataExchange& dx) override { dx.Number(IDC_RENUMBER_START, m_startingNumber, 1, int(kHighestDefectNumber)); }
};
