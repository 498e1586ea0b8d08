/*
 * Turns the records a list window shows into a printable grid or detail band, which then takes the
 * document's fonts and listens for its broadcasts.
 */
#include "reports/ListReport.h"

#include "app/DBDoc.h"

std::unique_ptr<CReportContainerBand> BuildListReport(const IReportListSource& source, CDBDoc* doc,
                                                      const CListPrintOptions& options)
{
    std::unique_ptr<CReportContainerBand> band;
    // With nothing selected, the option falls back to all shown records.
    std::vector<CDBRecord*> records = source.GetReportRecords(options.selectedOnly && source.HasSelection());
    if (options.printKind == 1) {
        auto grid = std::make_unique<CListReportBand>();
        grid->Init(std::move(records), source.GetReportColumns(), source.GetReportTitle());
        grid->SetGridLines(options.gridLines);
        band = std::move(grid);
    } else if (options.printKind == 2) {
        auto detail = std::make_unique<CDetailReportBand>();
        detail->Init(std::move(records), source.GetReportTitle());
        detail->SetSeparatePages(options.separatePages);
        band = std::move(detail);
    } else {
        return nullptr;
    }
    // Without a document the band is not told of freed records, so the caller must keep them
    // alive.
    if (doc) {
        band->SetFonts(ReportFontsOf(*doc));
        band->WatchDocument(doc->GetBroadcaster());
    }
    return band;
}
