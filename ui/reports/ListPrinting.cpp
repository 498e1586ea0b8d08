#include "ui/reports/ListPrinting.h"

#include "app/WriteGate.h"

#include "ui/reports/PrintOptionsDlg.h"
#include "ui/reports/PrintPreviewFrame.h"

int RunListPrint(const IReportListSource& source, CDBDoc* doc, CListPrintOptions& options, const std::string& windowTitle,
                 QWidget* parent)
{
    CPrintOptionsDlg dialog(parent);
    const bool hasSelection = source.HasSelection();
    dialog.m_gridLines = options.gridLines;
    dialog.m_separatePages = options.separatePages;
    dialog.m_printKind = options.printKind - 1;
    dialog.m_selectedOnly = hasSelection && options.selectedOnly;
    dialog.m_hasSelection = hasSelection;
    const int result = dialog.DoModal();
    if (result != 1 && result != kPrintOptionsPreview)
        return result;
    options.gridLines = dialog.m_gridLines != 0;
    options.separatePages = dialog.m_separatePages != 0;
    options.printKind = dialog.m_printKind + 1;
    // Without a selection the box was out of reach: the remembered choice stands.
    if (hasSelection)
        options.selectedOnly = dialog.m_selectedOnly != 0;

    std::unique_ptr<CReportContainerBand> band;
    {
        // The box may have stood open for long: the copy is made under the
        // gate, from the rights and limits the file holds now (the list
        // leaves out, and names, what they hide).
        std::unique_ptr<CPermittedAct> act;
        if (doc) {
            act = std::make_unique<CPermittedAct>(*doc, source.ReportPermission());
            if (!act->Pass())
                return result;
        }
        band = BuildListReport(source, doc, options);
    }
    if (!band)
        return result;
    if (result == kPrintOptionsPreview) {
        OpenPrintPreview(doc, "Print Preview [" + windowTitle + "]", std::move(band));
    } else {
        (void)band->PrintLaidOut();  // a cancel or a failure has been shown
    }
    return result;
}
