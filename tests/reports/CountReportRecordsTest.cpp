// Trend and distribution definitions on a real project: stored and read
// back through the report table, previewed, printed and saved as text for
// the logged-in user, and described in the definitions' own listing.
#include "tests/reports/ReportProject.h"
#include "tests/reports/OtherInstance.h"

#include "model/DefectEvent.h"
#include "platform/File.h"
#include "reports/CountTable.h"
#include "reports/DistributionReport.h"
#include "reports/ReportBands.h"
#include "reports/ReportItems.h"
#include "reports/ReportTable.h"
#include "reports/TrendReport.h"

#include <fstream>
#include <sstream>

namespace {

// Runs trend and distribution definitions against a real project file holding three defects with
// known dates. A definition is added to the report table, given its settings and then previewed or
// printed; the results are read from the windows and printer that the base fixture records. The
// tests share the open document and the current user, and both must be fetched again once the
// project has been closed and reopened. AddDefects has to run before a report that is expected to
// show rows.
class CountReportRuns : public ReportRuns {
public:
    // Two defects are found on March 2, and one is found and fixed on March 3. By day from March 1
    // that gives found counts of 0, 2 and 1, with a single fix in the last row.
    void AddDefects()
    {
        CUser* tess = AddPerson("Tess", "Tester");
        Found(AddDefect("Crash", me), DateToSeconds(2026, 3, 2, 9, 0, 0));
        Found(AddDefect("Hang", tess), DateToSeconds(2026, 3, 2, 10, 0, 0));
        CDefect* fixed = AddDefect("Typo", me);
        Found(fixed, DateToSeconds(2026, 3, 3, 9, 0, 0));
        fixed->AddEvent(std::make_unique<CFixEvent>(me->GetId(), DateToSeconds(2026, 3, 3, 11, 0, 0), nullptr, 1.0, 0,
                                                    0, 0, "1"));
        // Found has already written this defect, before the fix was added, so the record needs a
        // second update to store the event.
        EXPECT_EQ(doc->GetDefectTable()->UpdateRecord(fixed), dbOK);
    }
    void Found(CDefect* defect, uint32_t date)
    {
        defect->GetReportedBy(1)->SetDateFound(date);
        // Comes after the date is set: copied earlier, the defect would take over the old date
        // from its first report.
        defect->CopyFromFirstReport();
        EXPECT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
    }
    // Adds the report with the settings it has at that moment and hands the same pointer back.
    // Settings changed afterwards reach the file only through a further UpdateRecord.
    template <class R>
    R* Store(R* report, const std::string& name, const std::string& title)
    {
        report->SetName(name);
        report->SetTitle(title);
        EXPECT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
        return report;
    }
    static std::string Text(CFile& file)
    {
        // The cast is unchecked, so callers must pass a memory file.
        auto& mem = static_cast<CMemFile&>(file);
        return std::string(mem.Bytes().begin(), mem.Bytes().end());
    }
};

TEST_F(CountReportRuns, DefinitionsSurviveReopeningAndRunForTheUser)
{
    AddDefects();
    CTrendSettings trend;
    trend.periodFrom = DateToSeconds(2026, 3, 1, 0, 0, 0);
    // Ends late on March 3 so that the fix at 11:00 falls inside, which makes three daily rows.
    trend.periodThrough = DateToSeconds(2026, 3, 3, 23, 0, 0);
    // Deliberately not in ascending order: the comparison after reopening also shows that the list
    // keeps its order.
    trend.valueList = {4, 2};
    auto* t = Store(new CTrendReport(doc.get()), "Daily", "Defects by day");
    t->Settings() = trend;
    ASSERT_EQ(doc->GetReportTable()->UpdateRecord(t), dbOK);
    CDistributionSettings spread;
    spread.reportOn = kDistributionByField;
    spread.foundByField = 6;
    spread.includeTotals = 0;
    auto* d = Store(new CDistributionReport(doc.get()), "Configs", "Defects by configuration");
    d->Settings() = spread;
    ASSERT_EQ(doc->GetReportTable()->UpdateRecord(d), dbOK);
    // Taken while the reports are still there. Closing the project and replacing the document ends
    // the use of both pointers, and the ids are what finds the definitions again.
    const uint32_t trendId = t->GetId(), spreadId = d->GetId();

    ASSERT_TRUE(doc->CloseProject());
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(dir.File("shared.ovr"), "admin", ""));
    // The old user belonged to the replaced document.
    me = doc->GetCurrentUser();
    auto* readTrend = dynamic_cast<CTrendReport*>(doc->GetReportTable()->FindById(trendId));
    auto* readSpread = dynamic_cast<CDistributionReport*>(doc->GetReportTable()->FindById(spreadId));
    ASSERT_NE(readTrend, nullptr);
    ASSERT_NE(readSpread, nullptr);
    EXPECT_EQ(readTrend->Settings(), trend);
    EXPECT_EQ(readSpread->Settings(), spread);
    EXPECT_EQ(readTrend->GetTitle(), "Defects by day");

    readTrend->Preview();
    ASSERT_EQ(windows.titles, std::vector<std::string>{"Daily"});
    const auto* band = dynamic_cast<const CTrendReportBand*>(windows.pages.at(0).get());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetTitle(), "Defects by day");
    ASSERT_EQ(band->GetRows().size(), 3u);
    // Row 0 is March 1, on which nothing was found, so March 2 is row 1.
    EXPECT_EQ(band->GetRows()[1].counts.at(0), 2u);  // found on the 2nd
    EXPECT_EQ(band->GetRows()[2].counts.at(0), 1u);
    EXPECT_EQ(band->GetRows()[2].counts.at(1), 1u);  // fixed on the 3rd

    readSpread->Print();
    ASSERT_EQ(printer.dialogPageCounts.size(), 1u);
    EXPECT_EQ(printer.dialogPageCounts[0], 1);

    const std::string path = dir.File("daily.txt");
    ASSERT_TRUE(windows.pages[0]->SaveText(path));
    // Binary mode keeps the carriage returns, which a text stream may strip on some platforms and
    // which the checks below look for.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A reverse search limited to position 0 is a test for "starts with".
    EXPECT_EQ(text.str().rfind("Defects by day\r\n", 0), 0u);
    EXPECT_NE(text.str().find("\r\nTotals\t"), std::string::npos);

    CMemFile detail;
    readTrend->WriteDetailText(detail);
    EXPECT_NE(Text(detail).find("Name: Daily\r\n"), std::string::npos);
    // The match stops just before the first date, so it does not depend on how dates are written.
    EXPECT_NE(Text(detail).find("Reporting on: Defect status in period\r\nReporting period: by day from "),
              std::string::npos);
    CMemFile spreadDetail;
    readSpread->WriteDetailText(spreadDetail);
    EXPECT_NE(Text(spreadDetail).find("Reporting on: Defects reported by test configuration\r\n"),
              std::string::npos);
    EXPECT_NE(Text(spreadDetail).find("Include totals: No\r\n"), std::string::npos);

    // The same lines as layout items: bold labels, each value after its label.
    CRecordingDrawContext dc;
    CReportPageContext page(dc);
    CReportItemList items;
    int32_t y = 0;
    readSpread->DrawDetail(page, items, y);
    std::vector<std::pair<std::string, uint16_t>> texts;
    for (const auto& item : items.items)
        if (const auto* text = dynamic_cast<const CReportTextItem*>(item.get()))
            texts.emplace_back(text->GetText(), text->GetStyle());
    // Guards the iterator arithmetic below: with fewer than six texts, end() - 6 would point
    // before the start.
    ASSERT_GE(texts.size(), 6u);
    // Only the tail is compared, three pairs of label and value, so whatever DrawDetail lays out
    // before the settings does not matter. Style 1 marks the labels and 0 the values.
    const std::vector<std::pair<std::string, uint16_t>> last(texts.end() - 6, texts.end());
    EXPECT_EQ(last, (std::vector<std::pair<std::string, uint16_t>>{{"Reporting on: ", 1},
                                                                   {"Defects reported by test configuration", 0},
                                                                   {"Reporting period: ", 1},
                                                                   {"from first defect found to last defect found", 0},
                                                                   {"Include totals: ", 1},
                                                                   {"No", 0}}));
    EXPECT_EQ(items.items.back()->GetX(), CPageContext::kAfterPrevious);

    // The clone is a separate object that the test owns, unlike the report it was made from.
    std::unique_ptr<CReport> clone(readTrend->Clone());
    ASSERT_NE(dynamic_cast<CTrendReport*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<CTrendReport*>(clone.get())->Settings(), trend);
}

TEST_F(CountReportRuns, APreviewedTableLetsGoOfADefectAnotherUserDeletes)
{
    AddDefects();
    CTrendReport* report = Store(new CTrendReport(doc.get()), "Daily", "Defects by day");
    // These settings are changed in memory only. Preview runs the object as it stands, so no
    // UpdateRecord is needed here.
    report->Settings().periodFrom = DateToSeconds(2026, 3, 1, 0, 0, 0);
    report->Settings().reportOn = kTrendStateByField;
    report->Settings().fieldChoice = 2;
    report->Preview();
    ASSERT_EQ(windows.pages.size(), 1u);
    // A cast to a reference throws when the page is of another class, so no null check follows.
    const auto& band = dynamic_cast<const CTrendReportBand&>(*windows.pages[0]);
    // Adds up the defects listed behind the rows, not the printed counts. The two are kept apart
    // because a deletion changes the first and leaves the second.
    auto listed = [&] {
        size_t n = 0;
        for (const CCountRow& row : band.GetRows())
            n += row.defects.size();
        return n;
    };
    ASSERT_EQ(listed(), 3u);
    // A copy, not a reference, so that it still holds the old numbers after the deletion. Row 1 is
    // March 2, the day "Crash" was found.
    const std::vector<uint32_t> counts = band.GetRows()[1].counts;

    DeleteDefectInAnotherInstance(*this, dir.File("shared.ovr"), "Crash");
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(band.GetRows()[1].counts, counts);  // the table as it was run
}

TEST_F(CountReportRuns, NewDefinitionsOfBothTypesComeFromTheTable)
{
    // Neither report is added to the report table, so the test has to own both.
    std::unique_ptr<CReport> trend(NewReportOfType(kReportTrend, doc.get()));
    std::unique_ptr<CReport> spread(NewReportOfType(kReportDistribution, doc.get()));
    ASSERT_NE(dynamic_cast<CTrendReport*>(trend.get()), nullptr);
    ASSERT_NE(dynamic_cast<CDistributionReport*>(spread.get()), nullptr);
    EXPECT_EQ(static_cast<CTrendReport*>(trend.get())->Settings(), CTrendSettings{});
    EXPECT_EQ(static_cast<CDistributionReport*>(spread.get())->Settings(), CDistributionSettings{});
    // Without defects an open period has no end: nothing is shown.
    trend->Preview();
    EXPECT_TRUE(windows.titles.empty());
}

}  // namespace
