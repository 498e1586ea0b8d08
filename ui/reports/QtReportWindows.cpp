/*
 * Passes a report and its ownership on to a new preview frame.
 */
#include "ui/reports/QtReportWindows.h"

#include "reports/ReportPageWnd.h"
#include "ui/reports/PrintPreviewFrame.h"

void CQtReportWindowService::OpenPreview(CDBDoc* doc, const std::string& title, std::unique_ptr<CReportPageWnd> page)
{
    OpenPrintPreview(doc, title, std::move(page));
}
