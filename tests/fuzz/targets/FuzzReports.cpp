// A stored report definition on any bytes, taken the roads the program
// takes it: read by the report table of an open project, written and read
// again (the second image must equal the first), its settings printed and
// saved as text the way the report list prints it (detail and grid), and
// the report itself generated over the project's defects, persons and
// filters, laid out, drawn and saved.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "app/DBDoc.h"
#include "platform/DrawContext.h"
#include "platform/File.h"
#include "reports/DetailReport.h"
#include "reports/DistributionReport.h"
#include "reports/ListReportDefinition.h"
#include "reports/ReportBands.h"
#include "reports/ReportTable.h"
#include "reports/TrendReport.h"
#include "model/User.h"
#include "store/DBRecordList.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace {

void LayOutAndSave(CReportPageWnd& page)
{
    CRecordingDrawContext dc;
    if (!page.PaginateOrTell(dc))
        return;
    // The first pages, as a preview shows them.
    page.DrawPages(dc, page.GetPageWidth() * 2, page.GetPageHeight() * 3);
    CMemFile text;
    page.WriteText(text);
}

void PrintSettings(CReport& report)
{
    CDetailReportBand detail;
    detail.Init({&report}, "Reports");
    LayOutAndSave(detail);
    CListReportBand grid;
    std::vector<CReportColumn> columns;
    for (uint16_t field : {CReport::kColumnName, CReport::kColumnTitle, CReport::kColumnType, CReport::kColumnOwner,
                           CReport::kColumnAccess})
        columns.push_back({int16_t(field), 100, "Column"});
    grid.Init({&report}, std::move(columns), "Reports");
    LayOutAndSave(grid);
}

void Run(CDBDoc& doc, const uint8_t* data, size_t size)
{
    CDBRecordList* table = doc.GetReportTable();
    if (!table)
        std::abort();  // the fuzz environment installs the report service
    std::unique_ptr<CDBRecord> record(table->CreateRecordFromData(data, uint32_t(size)));
    auto* report = dynamic_cast<CReport*>(record.get());
    if (!report)
        return;
    std::vector<uint8_t> image;
    if (!report->SaveToBuffer(image))
        return;
    std::unique_ptr<CDBRecord> again(table->CreateRecordFromData(image.data(), uint32_t(image.size())));
    std::vector<uint8_t> twice;
    if (!again || !again->SaveToBuffer(twice) || twice != image)
        std::abort();  // what the program wrote it must read back unchanged
    PrintSettings(*report);
    // As the report list produces it: for the user logged in, if any.
    const CUser* user = doc.GetCurrentUser();
    std::unique_ptr<CReportPageWnd> output;
    try {
        output = report->Generate(user ? user->GetId() : 0);
    } catch (uint32_t) {
        return;  // as the report list reports it
    } catch (const std::bad_alloc&) {
        return;
    }
    if (output)
        LayOutAndSave(*output);
}

}  // namespace

int FuzzReports(const uint8_t* data, size_t size)
{
    std::unique_ptr<CDBDoc> doc = OpenFuzzProject();
    Run(*doc, data, size);
    (void)doc->CloseProject();  // a scratch file
    return 0;
}

std::vector<std::vector<uint8_t>> ReportFuzzSeeds()
{
    CDBDoc& doc = FuzzDocument();
    std::vector<std::unique_ptr<CReport>> reports;
    auto add = [&](uint16_t type) -> CReport& {
        reports.emplace_back(NewReportOfType(type, &doc));
        if (!reports.back())
            std::abort();
        reports.back()->SetName("Open bugs");
        reports.back()->SetTitle("All open bugs");
        return *reports.back();
    };
    static_cast<CDetailReport&>(add(kReportDetail)).SetFilterId(3);
    auto& persons = static_cast<CDetailReport&>(add(kReportDetail));
    persons.SetReportOn(kReportOnCustomers);
    persons.SetAllItems(false);
    persons.SetChosenItems({1, 2});
    auto& grid = static_cast<CListReport&>(add(kReportList));
    grid.SetFieldIds({1, 5, 9});
    auto& users = static_cast<CListReport&>(add(kReportList));
    users.SetReportOn(kReportOnUsers);
    users.SetFieldIds({1, 2});
    add(kReportDistribution);
    add(kReportTrend);
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& report : reports) {
        std::vector<uint8_t> image;
        if (report->SaveToBuffer(image))
            seeds.push_back(std::move(image));
    }
    return seeds;
}
