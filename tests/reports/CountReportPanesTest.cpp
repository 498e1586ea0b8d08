// The trend and distribution option panes offscreen: what Clear shows,
// every setting through the controls and back (combos as index + 1), the
// report's own settings, and view mode with every control off.
#include "tests/reports/CountReportSupport.h"
#include "tests/ui/UiTestSupport.h"

#include "reports/DistributionReport.h"
#include "reports/ReportPeriod.h"
#include "reports/TrendReport.h"
#include "resources/DialogIds.h"
#include "ui/framework/SmallControls.h"
#include "ui/reports/CountReportPanes.h"

#include <QComboBox>
#include <QWidget>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Drives the report option panes through their own controls: settings go in with Load, come out
// with Store and are compared as whole structs. Open builds a pane from its report type and sets
// its mode before a test touches it, and ComboIndex reads what a combo really shows. The period
// test goes one step further and feeds what the panes stored to the table generators, so that a
// typed date is followed from its text to a count.
template <class Pane>
std::unique_ptr<Pane> Open(uint16_t type, QWidget& parent, uint16_t mode)
{
    std::unique_ptr<CReportPane> pane = NewReportPane(type, &parent);
    auto* typed = dynamic_cast<Pane*>(pane.get());
    // Until the cast has succeeded the base pointer keeps ownership, so a pane of the wrong class
    // is deleted on this return. Releasing it earlier would leak it.
    if (!typed)
        return nullptr;
    pane.release();
    typed->SetSettings(nullptr, mode);
    return std::unique_ptr<Pane>(typed);
}

// Gives the raw zero-based position, with -1 for no selection. The settings count from 1, so a
// stored choice of 5 shows up here as 4.
int ComboIndex(const CReportPane& pane, int id)
{
    return pane.Controls().Get<QComboBox>(id)->currentIndex();
}

TEST(CountReportPanes, TrendSettingsThroughTheControls)
{
    EnsureApplication();
    // Declared before the pane so that it is destroyed after it. A Qt parent that goes first
    // deletes its children, and the unique_ptr would then delete the pane again.
    QWidget parent;
    auto pane = Open<CTrendReportPane>(kReportTrend, parent, 1);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->Controls().Get<CDateEdit>(IDC_TREND_FROM), nullptr);

    // The three fields start away from their defaults, so the comparison holds only if Store
    // writes each of them from the untouched pane.
    CTrendSettings cleared;
    cleared.unit = 3;
    cleared.reportOn = 2;
    cleared.includeTotals = 0;
    pane->Store(cleared);
    EXPECT_EQ(cleared, CTrendSettings{});  // open dates, status in period, first entries, totals

    CTrendSettings s;
    s.periodFrom = DateToSeconds(1999, 3, 1, 0, 0, 0);
    s.periodThrough = DateToSeconds(1999, 4, 30, 0, 0, 0);
    s.unit = 2;
    s.reportOn = kTrendStateByField;
    s.stateChoice = 5;
    s.fieldChoice = 3;
    s.includeTotals = 0;
    s.valueList = {3};
    pane->Load(s);
    EXPECT_EQ(ComboIndex(*pane, IDC_TREND_STATE), 4);
    EXPECT_EQ(ComboIndex(*pane, IDC_TREND_FIELD), 2);
    EXPECT_EQ(ComboIndex(*pane, IDC_TREND_UNIT), 1);
    CTrendSettings back;
    // Filled in beforehand because the comparison covers the whole struct, and this test does not
    // ask the pane to supply the value list.
    back.valueList = {3};
    pane->Store(back);
    EXPECT_EQ(back, s);

    // Through a definition, as the report editor loads and stores it.
    CTrendReport report(nullptr);
    pane->StoreSettings(report);
    EXPECT_EQ(report.Settings().stateChoice, 5);
    // Clearing in between makes sure that index 4 below comes from the report and is not left over
    // from the earlier Load.
    pane->Clear();
    pane->LoadSettings(report);
    EXPECT_EQ(ComboIndex(*pane, IDC_TREND_STATE), 4);
    // Optional picture for looking at by eye: the variable holds a path prefix, so "out/p" gives
    // "out/p-trend.png". No check depends on it.
    if (qEnvironmentVariableIsSet("ORV_PANE_PNG"))
        pane->grab().save(qEnvironmentVariable("ORV_PANE_PNG") + "-trend.png");
}

TEST(CountReportPanes, DistributionSettingsThroughTheControls)
{
    EnsureApplication();
    QWidget parent;
    auto pane = Open<CDistributionReportPane>(kReportDistribution, parent, 0);
    ASSERT_NE(pane, nullptr);
    CDistributionSettings cleared;
    cleared.reportOn = 3;
    cleared.eventChoice = 4;
    cleared.periodFrom = 5;
    pane->Store(cleared);
    EXPECT_EQ(cleared, CDistributionSettings{});

    const std::vector<CDistributionSettings> cases = [] {
        CDistributionSettings a;
        a.reportOn = kDistributionStatusByField;
        a.eventChoice = 6;
        a.foundByField = 7;
        a.statusByField = 4;
        a.periodFrom = DateToSeconds(2001, 6, 1, 0, 0, 0);
        a.includeTotals = 0;
        // The combo has no entry for disposition: the stored choice stays.
        CDistributionSettings b;
        b.reportOn = kDistributionByField;
        b.foundByField = 8;
        return std::vector<CDistributionSettings>{a, b};
    }();
    for (const CDistributionSettings& s : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&s - std::data(cases)));
        pane->Load(s);
        // Starts as a copy, then the fields below are spoiled so that Store has to bring them
        // back. foundByField is left alone: in the second row it is 8, which no combo entry can
        // give back.
        CDistributionSettings back = s;
        back.reportOn = 1;
        back.eventChoice = 1;
        back.statusByField = 1;
        back.periodFrom = back.periodThrough = 7;
        // Flips the flag whichever way it is set: 0 becomes 1 and 1 becomes 0.
        back.includeTotals = 1 - s.includeTotals;
        pane->Store(back);
        EXPECT_EQ(back, s);
    }
    // The pane still holds the last row, whose field 8 has no entry, so nothing is selected.
    EXPECT_EQ(ComboIndex(*pane, IDC_DIST_FOUND_BY_FIELD), -1);
    if (qEnvironmentVariableIsSet("ORV_PANE_PNG")) {
        // The loop ended on the second row, so the first is loaded again for the picture.
        pane->Load(cases[0]);
        pane->grab().save(qEnvironmentVariable("ORV_PANE_PNG") + "-distribution.png");
    }
}

TEST(CountReportPanes, ViewModeDisablesEveryControl)
{
    EnsureApplication();
    QWidget parent;
    for (uint16_t type : {kReportTrend, kReportDistribution}) {
        std::unique_ptr<CReportPane> pane = NewReportPane(type, &parent);
        ASSERT_NE(pane, nullptr);
        pane->SetSettings(nullptr, 2);
        // Without this, a pane that listed no controls would pass the loop below without checking
        // anything.
        ASSERT_FALSE(pane->Controls().Ids().empty());
        for (int id : pane->Controls().Ids())
            EXPECT_FALSE(pane->GetDlgItem(id)->isEnabled()) << type << ": " << id;
    }
}

// A typed "through" date takes in its whole day: a defect found at noon of
// it is counted by both tables.
class TypedPeriods : public CountReports {};

TEST_F(TypedPeriods, AThroughDateTypedCoversItsWholeDay)
{
    EnsureApplication();
    datesGuard.Restore();  // the locale's dates, which are typed and read
    NewDefect(adminId, Day(1999, 2, 28));      // noon of the last day
    NewDefect(adminId, Day(1999, 3, 1, 0));    // the next midnight: outside
    Store();
    auto type = [](CReportPane& pane, int id, uint32_t date) {
        // Puts in text, not a number, so Store has to parse it. The noon in Day is lost on the
        // way, since the text carries the date alone.
        pane.Controls().Get<CDateEdit>(id)->setText(QString::fromStdString(DateText(date)));
    };
    QWidget parent;

    auto trendPane = Open<CTrendReportPane>(kReportTrend, parent, 0);
    ASSERT_NE(trendPane, nullptr);
    type(*trendPane, IDC_TREND_FROM, Day(1999, 2, 1));
    type(*trendPane, IDC_TREND_THROUGH, Day(1999, 2, 28));
    CTrendSettings trend;
    trendPane->Store(trend);
    // The start of the period stays at midnight; only the end is moved, to the last second of its
    // day.
    EXPECT_EQ(trend.periodFrom, DateToSeconds(1999, 2, 1, 0, 0, 0));
    EXPECT_EQ(trend.periodThrough, DateToSeconds(1999, 2, 28, 23, 59, 59));
    trend.unit = kTrendByWeek;
    auto trendTable = GenerateTrendTable(trend, *doc, adminId, "T");
    ASSERT_NE(trendTable, nullptr);
    // One, not two: noon on February 28 is inside the period, and midnight on March 1 is one
    // second past its end.
    EXPECT_EQ(trendTable->GetColumns()[0].total, 1u);

    auto distributionPane = Open<CDistributionReportPane>(kReportDistribution, parent, 0);
    ASSERT_NE(distributionPane, nullptr);
    type(*distributionPane, IDC_DIST_FROM, Day(1999, 2, 1));
    type(*distributionPane, IDC_DIST_THROUGH, Day(1999, 2, 28));
    CDistributionSettings distribution;
    distributionPane->Store(distribution);
    EXPECT_EQ(distribution.periodThrough, DateToSeconds(1999, 2, 28, 23, 59, 59));
    distribution.reportOn = kDistributionByField;
    auto distributionTable = GenerateDistributionTable(distribution, *doc, adminId, "D");
    ASSERT_NE(distributionTable, nullptr);
    EXPECT_EQ(distributionTable->GetColumns()[0].total, 1u);

    // A stored through is kept as it was while its text stays.
    distribution.periodThrough = DateToSeconds(1999, 2, 28, 0, 0, 0);
    // The stored end is midnight and its text is not edited, so Store must return that midnight
    // and not 23:59:59.
    distributionPane->Load(distribution);
    CDistributionSettings back;
    distributionPane->Store(back);
    EXPECT_EQ(back.periodThrough, distribution.periodThrough);
    // And such a stored date, from before typed dates took in their day,
    // counts its whole day too.
    distributionTable = GenerateDistributionTable(back, *doc, adminId, "D");
    ASSERT_NE(distributionTable, nullptr);
    EXPECT_EQ(distributionTable->GetColumns()[0].total, 1u);
    trend.periodThrough = DateToSeconds(1999, 2, 28, 0, 0, 0);
    trendTable = GenerateTrendTable(trend, *doc, adminId, "T");
    ASSERT_NE(trendTable, nullptr);
    EXPECT_EQ(trendTable->GetColumns()[0].total, 1u);
}

}  // namespace
