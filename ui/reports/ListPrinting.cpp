#include "ui/reports/ListPrinting.h"

#include "ui/reports/PrintOptionsDlg.h"
#include "ui/reports/PrintPreviewFrame.h"

#include "platform/PrintService.h"
#include "platform/qt/QtDrawContext.h"

#include <QImage>
#include <QPainter>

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

    std::unique_ptr<CReportContainerBand> band = BuildListReport(source, doc, options);
    if (!band)
        return result;
    if (result == kPrintOptionsPreview) {
        OpenPrintPreview(doc, "Print Preview [" + windowTitle + "]", std::move(band));
    } else {
        // Laid out on the printer first, so that the print dialog offers
        // the real page range; without a printer nothing is printed (the
        // user has been told).
        CPrinterPage page;
        if (!PrintService().GetPrinterPage(page))
            return result;
        QImage scratch(1, 1, QImage::Format_RGB32);
        {
            QPainter painter(&scratch);
            CQtDrawContext dc(painter, page.dpiX, page.dpiY);
            if (!band->PaginateOrTell(dc, &page))
                return result;
        }
        band->Print();
    }
    return result;
}
