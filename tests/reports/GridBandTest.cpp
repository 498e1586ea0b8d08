// The grid band: column pages, row pages, cut texts and its text form.
#include "tests/reports/ReportTestSupport.h"

#include "foundation/Dates.h"
#include "foundation/Status.h"
#include "reports/ReportBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using Records = std::vector<std::unique_ptr<CTextRecord>>;

// The pointers own nothing, so the records must live as long as the band that uses them.
std::vector<CDBRecord*> Pointers(const Records& records)
{
    std::vector<CDBRecord*> out;
    for (const auto& r : records)
        out.push_back(r.get());
    return out;
}

Records Numbered(size_t count)
{
    Records records;
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        // The numbers are padded to five digits, so the names have equal width up to 99999 and the
        // longest possible one still fits the buffer.
        snprintf(name, sizeof name, "r%05zu", i + 1);
        records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, name}, {2, "x"}}));
    }
    return records;
}

// Every text a band draws over all its pages, page by page.
std::vector<std::vector<std::string>> DrawAll(CListReportBand& band)
{
    std::vector<std::vector<std::string>> pages;
    for (int p = 1; p <= band.GetPageCount(); ++p) {
        // A fresh context for each page keeps the texts of one page apart from those of the next.
        CRecordingDrawContext dc;
        band.DrawPageBody(dc, p);
        pages.push_back(TextsOf(dc));
    }
    return pages;
}

TEST(GridBand, ColumnPagesByTheGreedyWalk)
{
    using Ranges = std::vector<std::pair<size_t, size_t>>;
    struct Case {
        std::vector<int32_t> widths;
        int32_t usable;
        // Each range is a first column and the one after the last. Four columns of 3000 in 10000
        // give 0 to 3, since a fourth would need 12000, and then 3 to 4. No columns still give one
        // empty range, so there is a page to print.
        Ranges ranges;
    } cases[] = {
        {{6000, 6000, 6000}, 10000, {{0, 1}, {1, 2}, {2, 3}}},  // not two: every column once
        {{3000, 3000, 3000, 3000}, 10000, {{0, 3}, {3, 4}}},
        {{5000, 5000, 5000}, 10000, {{0, 2}, {2, 3}}},          // exactly full
        {{12000, 100}, 10000, {{0, 1}, {1, 2}}},                // a column alone on its page
        {{}, 10000, {{0, 0}}},
    };
    for (const Case& c : cases) {
        // The row number comes from the case's address within the array, which works only because
        // c is a reference and not a copy.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        EXPECT_EQ(PartitionColumns(c.widths, c.usable), c.ranges);
    }
}

TEST(GridBand, EveryColumnPrintsOnceAcrossColumnPages)
{
    ReportEnv env;
    // Usable width 10000 twips: a page 10680 wide.
    env.printer.printer = {10680, 14400, 1440, 1440};
    // At 10 points a character is 120 twips wide: 47 characters + 360 = 6000.
    const std::string wide(47, 'w');
    Records records;
    records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, wide}, {2, wide}, {3, wide}}));
    CListReportBand band;
    band.Init(Pointers(records), {{1, 50, "A"}, {2, 50, "B"}, {3, 50, "C"}}, "Wide");
    CRecordingDrawContext dc;
    band.Paginate(dc);
    EXPECT_EQ(band.GetWidths(), (std::vector<int32_t>{6000, 6000, 6000}));
    // Two columns of 6000 exceed the usable 10000, so each gets a page of its own. With one row
    // page that makes three pages.
    EXPECT_EQ(band.GetColumnPages(), 3);
    EXPECT_EQ(band.GetPageCount(), 3);
    const auto pages = DrawAll(band);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"A", wide}));
    EXPECT_EQ(pages[1], (std::vector<std::string>{"B", wide}));
    EXPECT_EQ(pages[2], (std::vector<std::string>{"C", wide}));
}

TEST(GridBand, RowPagesHoldEveryRecordOnceAndRunAcrossFirst)
{
    ReportEnv env;
    CListReportBand probe;
    // Laid out without records, just to learn how many rows a page holds under this heading.
    probe.Init({}, {{1, 50, "Name"}}, "t");
    CRecordingDrawContext dc;
    probe.Paginate(dc);
    const int32_t perPage = probe.GetRowsPerPage();
    ASSERT_GT(perPage, 10);

    // One row short of a full page, exactly full, one over, and two rows on a fourth page: the
    // counts where a rounding mistake would show.
    for (size_t count : {size_t(perPage - 1), size_t(perPage), size_t(perPage + 1), size_t(3 * perPage + 2)}) {
        const Records records = Numbered(count);
        CListReportBand band;
        band.Init(Pointers(records), {{1, 50, "Name"}}, "t");
        band.Paginate(dc);
        // Division rounded up: with 50 rows a page, 51 records give (51 + 49) / 50 = 2.
        EXPECT_EQ(band.GetRowPages(), int32_t((count + perPage - 1) / perPage)) << count;
        std::vector<std::string> seen;
        for (const auto& page : DrawAll(band)) {
            // The heading is read and skipped below, so an empty page has to stop the test first.
            ASSERT_FALSE(page.empty());
            EXPECT_EQ(page[0], "Name");  // the heading row on every page
            seen.insert(seen.end(), page.begin() + 1, page.end());
        }
        std::vector<std::string> expected;
        for (const auto& r : records) {
            std::string text;
            r->GetFieldText(1, text, nullptr);
            expected.push_back(text);
        }
        // The lists are compared in order, so a record lost, printed twice or moved at a page
        // break fails.
        EXPECT_EQ(seen, expected) << count;
    }

    // Two column pages by two row pages: page 2 is the second column page
    // of the first rows.
    env.printer.printer = {10680, 14400, 1440, 1440};
    Records records = Numbered(size_t(perPage) + 1);
    const std::string wide(47, 'w');
    for (auto& r : records)
        *r = CTextRecord({{1, "n"}, {2, wide}, {3, wide}});
    CListReportBand band;
    // Only fields 2 and 3 are printed. At 6000 each they cannot share the 10000 usable twips,
    // which gives the two column pages.
    band.Init(Pointers(records), {{2, 50, "Left"}, {3, 50, "Right"}}, "t");
    band.Paginate(dc);
    ASSERT_EQ(band.GetColumnPages(), 2);
    ASSERT_EQ(band.GetRowPages(), 2);
    const auto pages = DrawAll(band);
    // The pages are indexed from 0: index 1 is the right column of the first rows, index 2 the
    // left column of the rows that follow.
    EXPECT_EQ(pages[1][0], "Right");
    EXPECT_EQ(pages[2][0], "Left");
    // The band's own rows per page are used, since the paper has changed from the one the probe
    // measured. The 1 is the heading.
    EXPECT_EQ(pages[2].size(), 1 + records.size() - size_t(band.GetRowsPerPage()));  // the records left
}

TEST(GridBand, TextsTooWideForTheirColumnEndInDots)
{
    CRecordingDrawContext dc;  // 120 twips a character
    struct Case {
        std::string text;
        int32_t width;
        // Widths here count bytes, not characters. The accented text has 8 bytes, 960 wide, so it
        // does not fit in 600. The dots take 360, and the 240 left hold two bytes, which are one
        // whole character.
        std::string shown;
    } cases[] = {
        {"abcdef", 720, "abcdef"},    // fits exactly
        {"abcdefg", 720, "abc..."},   // room 720 - 360 = 3 characters
        {"abcdefg", 400, "..."},      // nothing of the text fits
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 600, "\xC3\xA9..."},  // cut on a character boundary
    };
    for (const Case& c : cases)
        EXPECT_EQ(CListReportBand::CutToFit(dc, c.text, c.width), c.shown) << c.text;

    // In the band: a column capped at the usable width cuts its long texts.
    ReportEnv env;
    Records records;
    records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, std::string(400, 'z')}}));
    CListReportBand band;
    band.Init(Pointers(records), {{1, 50, "Long"}}, "t");
    band.Paginate(dc);
    const int32_t width = band.GetWidths()[0];
    // The 400 letters would need 48000 twips, so the column is held to the usable width less 360.
    EXPECT_EQ(width, band.GetUsableWidth() - 360);
    const auto pages = DrawAll(band);
    ASSERT_EQ(pages[0].size(), 2u);
    const std::string& shown = pages[0][1];
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // The shown text stays at least 40 twips narrower than its column.
    EXPECT_LE(dc.GetTextWidth(shown), width - 40);
}

TEST(GridBand, EmptyHeadingDroppedAndNoRecordsStillPrintTheHeadings)
{
    ReportEnv env;
    Records records;
    records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, "one"}, {2, "hidden"}, {3, "three"}}));
    // This record has no third field. The page draws nothing for it, while the text form keeps the
    // tab, so "uno" is followed by an empty cell.
    records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, "uno"}}));
    CListReportBand band;
    band.Init(Pointers(records), {{1, 50, "First"}, {2, 50, ""}, {3, 50, "Third"}}, "Two \"records\"");
    CRecordingDrawContext dc;
    band.Paginate(dc);
    // The column with the empty heading is gone from both the page and the text, and its value
    // "hidden" with it.
    ASSERT_EQ(band.GetColumns().size(), 2u);
    EXPECT_EQ(DrawAll(band)[0], (std::vector<std::string>{"First", "Third", "one", "three", "uno"}));

    CMemFile file;
    band.WriteText(file);
    std::string date;
    // The second line of the text is the current date, so the expected one is made with the same
    // formatting call.
    FormatDate(GetCurrentDateTime(), false, date);
    const std::string expected = "Two \"records\"\r\n" + date + "\r\n\r\nFirst\tThird\r\none\tthree\r\nuno\t\r\n";
    EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()), expected);

    CListReportBand empty;
    empty.Init({}, {{1, 50, "First"}, {3, 50, "Third"}}, "None");
    empty.Paginate(dc);
    EXPECT_EQ(empty.GetPageCount(), 1);
    EXPECT_EQ(DrawAll(empty)[0], (std::vector<std::string>{"First", "Third"}));
}

// A record that throws while the grid is laid out or written is left out
// of it, and the user is told once which record it was, though it throws
// in every column.
TEST(GridBand, ARecordThatThrowsIsLeftOutAndNamedOnce)
{
    struct CThrowingRecord : CTextRecord {
        // The id and the name below are what the message must show to identify the record.
        CThrowingRecord() : CTextRecord({{1, "bad"}, {3, "x"}}) { SetId(7); }
        bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override
        {
            // The flag lets the test choose when the failure starts: before the first layout, or
            // only once the text is written.
            if (armed)
                ThrowStatus(kStatusNilP);
            return CTextRecord::GetFieldText(field, text, longText);
        }
        void GetName(std::string& name) const override { name = "Bad one"; }
        bool armed = false;
    };
    const std::string named = "Record #7 (\"Bad one\") could not be put in the report (error #" + std::to_string(kStatusNilP) +
                              "). It is left out.";
    std::string date;
    for (bool atLayout : {true, false}) {
        SCOPED_TRACE(atLayout ? "thrown at layout" : "thrown while written");
        // A new environment in each round starts with no messages shown, so the count at the end
        // belongs to this round alone.
        ReportEnv env;
        FormatDate(GetCurrentDateTime(), false, date);
        Records records;
        records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, "one"}, {3, "three"}}));
        auto bad = std::make_unique<CThrowingRecord>();
        // Ownership moves to the list on the next line; this pointer stays valid because the
        // object itself is not moved.
        CThrowingRecord* thrower = bad.get();
        records.push_back(std::move(bad));
        records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{{1, "uno"}}));
        CListReportBand band;
        band.Init(Pointers(records), {{1, 50, "First"}, {3, 50, "Third"}}, "Grid");
        thrower->armed = atLayout;
        CRecordingDrawContext dc;
        band.Paginate(dc);
        // From here the record throws in both rounds, so writing and the second layout must leave
        // it out either way.
        thrower->armed = true;
        CMemFile file;
        band.WriteText(file);
        EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()),
                  "Grid\r\n" + date + "\r\n\r\nFirst\tThird\r\none\tthree\r\nuno\t\r\n");
        band.Paginate(dc);
        EXPECT_EQ(DrawAll(band)[0], (std::vector<std::string>{"First", "Third", "one", "three", "uno"}));
        // One message for two columns and three passes: the layout, the text and the layout again.
        ASSERT_EQ(env.ui.shown.size(), 1u);
        EXPECT_EQ(env.ui.shown[0].text, named);
    }
}

TEST(GridBand, GridLinesFrameEveryCell)
{
    ReportEnv env;
    Records records = Numbered(2);
    CListReportBand band;
    band.Init(Pointers(records), {{1, 50, "A"}, {2, 50, "B"}}, "t");
    band.SetGridLines(true);
    CRecordingDrawContext dc;
    band.Paginate(dc);
    CRecordingDrawContext page;
    band.DrawPageBody(page, 1);
    size_t lines = 0;
    // Adds 1 for each line drawn and 0 for the texts.
    for (const auto& call : page.calls)
        lines += call.op == "line";
    // The top rule, then per row: a left edge, two right edges, a bottom rule.
    EXPECT_EQ(lines, 1u + 2u * 4u);
}

TEST(GridBand, MoreThan32767RecordsLayOutAndWriteWhole)
{
    ReportEnv env;
    // 33000 is above 32767, the largest signed 16-bit number, so a row index of that size would
    // overflow before the end.
    const Records records = Numbered(33000);
    CListReportBand band;
    band.Init(Pointers(records), {{1, 50, "Name"}, {2, 50, "X"}}, "Many");
    CRecordingDrawContext dc;
    band.Paginate(dc);
    EXPECT_EQ(band.GetRowPages(), (33000 + band.GetRowsPerPage() - 1) / band.GetRowsPerPage());
    CRecordingDrawContext last;
    band.DrawPageBody(last, band.GetPageCount());
    EXPECT_EQ(TextsOf(last).back(), "x");
    // Cells are drawn from left to right, so the last text is the second column's "x" and the one
    // before it the last record's name.
    EXPECT_EQ(TextsOf(last)[TextsOf(last).size() - 2], "r33000");

    CMemFile file;
    band.WriteText(file);
    const auto& bytes = file.Bytes();
    // One line for each of the 33000 records and four before them: the title, the date, a blank
    // line and the headings.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 33004);
}

}  // namespace
