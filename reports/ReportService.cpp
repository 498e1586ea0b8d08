/*
 * Builds the document's report table and holds the window service that previews are opened
 * through, falling back to a default that opens nothing.
 */
#include "reports/ReportService.h"

#include "reports/ReportPageWnd.h"
#include "reports/ReportTable.h"

CDBRecordList* CReportService::CreateReportTable(CDBDocBase* doc)
{
    return new CReportTable(doc);
}

// The page comes in by value, so it is destroyed when the call ends.
void IReportWindowService::OpenPreview(CDBDoc*, const std::string&, std::unique_ptr<CReportPageWnd>) {}

namespace {
IReportWindowService g_defaultWindows;
IReportWindowService* g_windows = &g_defaultWindows;
}  // namespace

IReportWindowService& ReportWindowService()
{
    return *g_windows;
}

void SetReportWindowService(IReportWindowService* service)
{
    // Only the pointer is kept: the caller still owns the service and must reset it before
    // destroying it.
    g_windows = service ? service : &g_defaultWindows;
}
