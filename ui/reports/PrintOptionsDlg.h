// How a list window prints its records: as a grid, as detail blocks or as
// a file made from a report template. The dialog only collects the choices;
// the list window prints.
#pragma once

#include "resources/DialogIds.h"
#include "ui/framework/TemplateDialog.h"

// Also the dialog's result when the user asks for a preview.
constexpr int kPrintOptionsPreview = IDC_PRINT_PREVIEW;

class CPrintOptionsDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CPrintOptionsDlg(QWidget* parent = nullptr);

    int32_t m_gridLines = 0;
    int32_t m_selectedOnly = 0;
    int32_t m_separatePages = 0;
    int32_t m_printKind = -1;  // 0 list, 1 detail, 2 template
    int32_t m_hasSelection = 0;

    bool OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    void OnControl(int id, int code) override;

private:
    void UpdateControls(int kind);
};
