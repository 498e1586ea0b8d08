/*
 * Asks for a report type in a modal dialog and, when confirmed, passes it to the document; m_index
 * carries the choice in and out.
 */
#include "ui/reports/CreateReportDlg.h"

#include <QComboBox>

#include <algorithm>

#include "app/DBDoc.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"

CCreateReportDlg::CCreateReportDlg(QWidget* parent) : CTemplateDialog(IDD_CREATE_REPORT, parent) {}

bool CCreateReportDlg::OnInitDialog()
{
    if (auto* type = qobject_cast<QComboBox*>(GetDlgItem(IDC_CREATE_REPORT_TYPE)))
        type->setCurrentIndex(m_index);
    return CTemplateDialog::OnInitDialog();
}

void CCreateReportDlg::OnOK()
{
    if (auto* type = qobject_cast<QComboBox*>(GetDlgItem(IDC_CREATE_REPORT_TYPE)))
        m_index = std::max(0, type->currentIndex());
    CTemplateDialog::OnOK();
}

void RunCreateReport(CDBDoc& doc, QWidget* parent)
{
    CCreateReportDlg dialog(parent);
    if (dialog.DoModal() == IDOK)
        doc.NewReport(uint16_t(dialog.m_index + 1));
}
