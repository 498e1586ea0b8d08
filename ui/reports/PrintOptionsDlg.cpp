/*
 * Moves the print choices between the public members and the controls, and enables just the
 * options that fit the chosen kind. The caller sets the members before the dialog runs and reads
 * them afterwards; they change only when the data exchange saves. OK and Preview differ in the
 * dialog's result.
 */
#include "ui/reports/PrintOptionsDlg.h"

#include <QPushButton>

CPrintOptionsDlg::CPrintOptionsDlg(QWidget* parent) : CTemplateDialog(IDD_PRINT_OPTIONS, parent) {}

bool CPrintOptionsDlg::OnInitDialog()
{
    if (!CTemplateDialog::OnInitDialog())
        return false;
    if (QWidget* selected = GetDlgItem(IDC_PRINT_SELECTED_ONLY))
        selected->setEnabled(m_hasSelection != 0);
    UpdateControls(m_printKind);
    return true;
}

void CPrintOptionsDlg::DoDataExchange(CDataExchange& dx)
{
    // The exchange works on int copies, so the members stay as they were while it fills the
    // controls.
    int grid = m_gridLines, selected = m_selectedOnly, separate = m_separatePages, kind = m_printKind;
    dx.Check(IDC_PRINT_GRID_LINES, grid);
    dx.Check(IDC_PRINT_SELECTED_ONLY, selected);
    dx.Check(IDC_PRINT_SEPARATE_PAGES, separate);
    dx.Radio(IDC_PRINT_AS_LIST, kind);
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
    if (id == IDC_PRINT_AS_LIST || id == IDC_PRINT_AS_DETAIL || id == IDC_PRINT_FROM_TEMPLATE) {
        // The kind is taken from the clicked button because m_printKind is not updated until the
        // dialog saves.
        UpdateControls(id == IDC_PRINT_AS_LIST ? 0 : id == IDC_PRINT_AS_DETAIL ? 1 : 2);
    } else if (id == kPrintOptionsPreview) {
        // Preview has to save the controls itself before it ends the dialog; if that fails, the
        // dialog stays open.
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
    enable(IDC_PRINT_GRID_LINES, kind == 0);
    enable(IDC_PRINT_SEPARATE_PAGES, kind == 1);
    enable(kPrintOptionsPreview, kind == 0 || kind == 1);
    // A template makes a file instead of a printout, so the button then reads Save.
    if (auto* ok = Controls().Get<QPushButton>(IDC_OK))
        ok->setText(kind == 0 || kind == 1 ? QStringLiteral("&Print") : QStringLiteral("&Save"));
}
