// The count tables on pages: every cell drawn once over row and column
// pages, the totals row once after the last row, the centred title and
// date, and the text form byte for byte.
#include "tests/reports/ReportTestSupport.h"
#include "tests/model/FixedDates.h"
#include "tests/support/ServiceGuard.h"

#include "platform/Locale.h"
#include "reports/CountTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Row r's count in column c is 10000 + 100 r + c: every cell's text is its own.
template <class Band>
std::unique_ptr<Band> Table(int rows, int columns, bool totals)
{
    // Each cell text is unique only while there are at most 100 columns: row 0, column 100 and row
    // 1, column 0 would both read 10100. The widest case uses 14. The two numbers given to a
    // column stay below 10000, so neither can pass for a cell.
    std::vector<CCountRow> r;
    std::vector<CCountColumn> c;
    for (int j = 0; j < columns; ++j)
        c.push_back({"Column " + std::to_string(j), uint32_t(j), uint32_t(j + 1)});
    for (int i = 0; i < rows; ++i) {
        CCountRow row;
        row.label = "Row " + std::to_string(i);
        for (int j = 0; j < columns; ++j)
            row.counts.push_back(uint32_t(10000 + 100 * i + j));
        r.push_back(std::move(row));
    }
    auto band = std::make_unique<Band>();
    band->Setup(std::move(r), std::move(c), "Date", "Defects by week", totals);
    return band;
}

// One layout to check: a table size, the paper, whether a totals row is asked for, and the page
// counts to expect in each direction.
struct PageCase {
    const char* name;
    int rows, columns;
    CPrinterPage page;
    bool totals;
    int rowPages, columnPages;  // 0: at least 2, not checked exactly
};

template <class Band>
void CheckEveryCellOnce(const PageCase& c)
{
    SCOPED_TRACE(c.name);
    auto band = Table<Band>(c.rows, c.columns, c.totals);
    CRecordingDrawContext layout;
    // The page counts, margins and rows per page read below are results of this layout, so it has
    // to come first.
    band->Paginate(layout, &c.page);
    if (c.rowPages)
        EXPECT_EQ(band->GetRowPages(), c.rowPages);
    else
        EXPECT_GE(band->GetRowPages(), 2);
    if (c.columnPages)
        EXPECT_EQ(band->GetColumnPages(), c.columnPages);
    else
        EXPECT_GE(band->GetColumnPages(), 2);
    // The document height is a whole number of pages, also when the last page is only partly
    // filled.
    ASSERT_EQ(band->GetDocHeight(), band->GetPageCount() * band->GetPageHeight());

    std::map<std::string, int> seen;
    std::map<std::string, std::set<int>> rowPagesOf;
    const int32_t right = band->GetPageWidth() - band->GetRightMargin();
    for (int p = 1; p <= band->GetPageCount(); ++p) {
        CRecordingDrawContext dc;
        band->DrawPageBody(dc, p);
        for (const auto& call : dc.calls) {
            if (call.op != "text")
                continue;
            ++seen[call.text];
            // Pages run across the column pages before going down, so this gives the zero-based
            // row page. With 3 column pages, page 4 gives 3 / 3 = 1, the second row page.
            rowPagesOf[call.text].insert((p - 1) / band->GetColumnPages());
            // A line above the page number's baseline at the most.
            const int32_t bottom = band->FooterLine(p) - band->GetLineHeight();
            EXPECT_LE(call.y, bottom) << call.text << " on page " << p;
            EXPECT_LE(call.x + dc.GetTextWidth(call.text), right) << call.text << " on page " << p;
        }
    }
    for (int i = 0; i < c.rows; ++i) {
        // A row's label is repeated beside its cells on each column page, while the cells
        // themselves appear once in the whole document.
        EXPECT_EQ(seen["Row " + std::to_string(i)], band->GetColumnPages()) << i;
        for (int j = 0; j < c.columns; ++j)
            EXPECT_EQ(seen[std::to_string(10000 + 100 * i + j)], 1) << i << "," << j;
    }
    // Column headings repeat the other way: once on each row page.
    for (int j = 0; j < c.columns; ++j)
        EXPECT_EQ(seen["Column " + std::to_string(j)], band->GetRowPages()) << j;
    if (c.totals) {
        EXPECT_EQ(seen["Total"], band->GetColumnPages());
        // The set holds the last row page and nothing else, so a totals row drawn early as well as
        // at the end would fail here.
        EXPECT_EQ(rowPagesOf["Total"], std::set<int>{band->GetRowPages() - 1});
        // The last row and the totals share a page unless the rows filled it.
        const int lastRowPage = (c.rows - 1) / band->GetRowsPerPage();
        // With 20 rows a page, 50 rows end on row page 2 (49 / 20) and leave room, so the totals
        // stay there. 40 rows end on row page 1 and fill it (40 % 20 is 0), so the totals go to
        // row page 2.
        EXPECT_EQ(band->GetRowPages() - 1, c.rows % band->GetRowsPerPage() ? lastRowPage : lastRowPage + 1);
    } else {
        EXPECT_EQ(seen.count("Total"), 0u);
    }
}

// Width and height are in device units, followed by the units per inch: 768 / 96 is 8 inches and
// 1008 / 96 is 10.5.
const CPrinterPage kLetter{768, 1008, 96, 96};
// About 3.1 by 4.4 inches, small enough for moderate tables to spill over in both directions.
const CPrinterPage kSmall{300, 420, 96, 96};

TEST(CountTablePages, EveryCellOnceAndTheTotalsOnceAfterTheLastRow)
{
    ReportEnv env;
    const std::vector<PageCase> cases = {
        {"one page", 3, 2, kLetter, true, 1, 1},
        {"rows over pages", 80, 2, kLetter, true, 0, 1},
        {"columns over pages", 4, 14, kSmall, false, 1, 0},
        {"both ways", 50, 9, kSmall, true, 0, 0},
        {"no totals", 50, 9, kSmall, false, 0, 0},
    };
    // Both report bands go through the same checks, so a change in the shared table layout has to
    // hold for each of them.
    for (const PageCase& c : cases) {
        CheckEveryCellOnce<CTrendReportBand>(c);
        CheckEveryCellOnce<CDistributionReportBand>(c);
    }
    // Rows that fill their pages exactly: the totals row starts a page.
    auto probe = Table<CTrendReportBand>(1, 2, true);
    CRecordingDrawContext layout;
    // Rows per page are known only after a layout, so a one-row table with the same columns and
    // paper is laid out to learn them.
    probe->Paginate(layout, &kSmall);
    // Two completely full row pages. The totals row then needs a third page, and without totals
    // the count stays at 2, with no empty page added.
    const int full = 2 * probe->GetRowsPerPage();
    CheckEveryCellOnce<CTrendReportBand>({"exact fit", full, 2, kSmall, true, 3, 1});
    CheckEveryCellOnce<CTrendReportBand>({"exact fit, no totals", full, 2, kSmall, false, 2, 1});
}

TEST(CountTablePages, TitleAndDateCentredOverTheTable)
{
    ReportEnv env;
    CFixedDates dates;
    // The guard is declared after the dates it points to, so it is destroyed before them.
    CServiceGuard<ILocaleDates> guard{SetLocaleDates, &dates};
    auto band = Table<CDistributionReportBand>(60, 3, true);
    CRecordingDrawContext layout;
    band->Paginate(layout, &kSmall);
    ASSERT_GT(band->GetPageCount(), 1);
    // With page 2 at the top of the view, the expected y values below need no page offset, though
    // the page is not the first.
    band->SetScrollPosition(0, band->GetPageHeight());  // page 2 at the top of the view
    CRecordingDrawContext dc;
    band->DrawPageHeader(dc, 2);
    ASSERT_EQ(dc.calls.size(), 2u);

    CRecordingDrawContext measure;
    // Widths and metrics depend on the selected font, so the measuring context takes the same
    // face, size and weight as the title.
    measure.SelectFont(CreatePointFont(band->GetFonts().gridFace, band->GetFonts().gridSize, kFontBold));
    const CFontMetrics bold = measure.GetFontMetrics();
    // The first column's width is taken off before centring. With a room of 4000 and a text 1800
    // wide, the title starts 1100 right of the left margin.
    const int32_t room = band->GetPageWidth() - band->GetFirstColumnWidth() - band->GetLeftMargin();
    const auto& title = dc.calls[0];
    EXPECT_EQ(title.text, "Defects by week");
    EXPECT_EQ(title.style, kFontBold);
    EXPECT_EQ(title.x, band->GetLeftMargin() + (room - measure.GetTextWidth(title.text)) / 2);
    EXPECT_EQ(title.y, band->GetTopMargin() + bold.ascent);
    const auto& date = dc.calls[1];
    EXPECT_EQ(date.text, "03/04/2026");
    EXPECT_EQ(date.style, kFontItalic);
    // The date is italic, so its width is measured again; the bold width would give another
    // centre.
    measure.SelectFont(CreatePointFont(band->GetFonts().gridFace, band->GetFonts().gridSize, kFontItalic));
    EXPECT_EQ(date.x, band->GetLeftMargin() + (room - measure.GetTextWidth(date.text)) / 2);
    // The date's baseline lies one and a half bold lines under the title's. Multiplying before
    // dividing keeps the half: a line of 200 gives 300.
    EXPECT_EQ(date.y, title.y + (bold.ascent + bold.descent + bold.internalLeading) * 3 / 2);
}

TEST(CountTableText, TabsBetweenCellsAndTotalsLast)
{
    ReportEnv env;
    CFixedDates dates;
    CServiceGuard<ILocaleDates> guard{SetLocaleDates, &dates};
    for (bool totals : {true, false}) {
        SCOPED_TRACE(testing::Message() << "totals " << totals);
        CTrendReportBand band;
        band.Setup({{{}, "03/01/1999", {1, 2}}, {{}, "03/02/1999", {0, 5}}},
                   {{"Open", 1, 1}, {"Fixed", 7, 2}}, "Date", "Weekly", totals);
        CMemFile file;
        band.WriteText(file);
        const std::string text(file.Bytes().begin(), file.Bytes().end());
        // The heading "Date" given to Setup is not written: the heading line begins with a tab,
        // which leaves the label column's heading empty.
        std::string expected = "Weekly\r\n03/04/2026\r\n\r\n\tOpen\tFixed\r\n03/01/1999\t1\t2\r\n03/02/1999\t0\t5\r\n";
        // The text form says "Totals" where the drawn page says "Total". The numbers are the
        // column sums: 1 + 0 and 2 + 5.
        if (totals)
            expected += "Totals\t1\t7\r\n";
        EXPECT_EQ(text, expected);
    }
}


}  // namespace
