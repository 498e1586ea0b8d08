// "Create Report": asks for the type of a new report definition.
#pragma once

#include "ui/framework/TemplateDialog.h"

class CDBDoc;

class CCreateReportDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CCreateReportDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    int m_index = 0;  // 0 "Detail" ... 3 "Trend"
};

// The dialog, then the editor on a new definition of the chosen type;
// nothing when cancelled.
void RunCreateReport(CDBDoc& doc, QWidget* parent = nullptr);
