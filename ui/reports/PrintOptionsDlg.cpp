#include "ui/reports/PrintOptionsDlg.h"

#include <QPushButton>

CPrintOptionsDlg::CPrintOptionsDlg(QWidget* parent) : CTemplateDialog(238, parent) {}

bool CPrintOptionsDlg::OnInitDialog()
{
    if (!CTemplateDialog::OnInitDialog())
        return false;
    if (QWidget* selected = GetDlgItem(1302))
        selected->setEnabled(m_hasSelection != 0);
    UpdateControls(m_printKind);
    return true;
}

void CPrintOptionsDlg::DoDataExchange(CDataExchange& dx)
{
    int grid = m_gridLines, selected = m_selectedOnly, separate = m_separatePages, kind = m_printKind;
    dx.Check(1019, grid);
    dx.Check(1302, selected);
    dx.Check(1021, separate);
    dx.Radio(1018, kind);
    if (dx.IsSaving()) {
        m_gridLines = grid != 0;
        // A box the user could not reach says nothing.
        m_selectedOnly = m_hasSelection && selected != 0;
        m_separatePages = separate != 0;
        m_printKind = kind;
    }
}

void CPrintOptionsDlg::OnControl(int id, int code)
{
    if (code != kNotifyClicked)
        return;
    if (id == 1018 || id == 1020 || id == 1022) {
        UpdateControls(id == 1018 ? 0 : id == 1020 ? 1 : 2);
    } else if (id == kPrintOptionsPreview) {
        if (UpdateData(true))
            EndDialog(kPrintOptionsPreview);
    }
}

void CPrintOptionsDlg::UpdateControls(int kind)
{
    auto enable = [this](int id, bool on) {
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(on);
    };
    enable(1019, kind == 0);
    enable(1021, kind == 1);
    enable(kPrintOptionsPreview, kind == 0 || kind == 1);
    if (auto* ok = Controls().Get<QPushButton>(1))
        ok->setText(kind == 0 || kind == 1 ? QStringLiteral("&Print") : QStringLiteral("&Save"));
}
