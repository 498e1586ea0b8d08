// Page metrics, the header and footer, scrolling between pages, and the
// print loop over a scripted printer.
#include "tests/reports/ReportTestSupport.h"

#include "foundation/Dates.h"
#include "foundation/Status.h"
#include "tests/support/TempDir.h"
#include "reports/ReportPageWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <iterator>

namespace {

// A report of a fixed number of pages, each body one text.
class CPagesReport : public CReportPageWnd {
public:
    explicit CPagesReport(int pages) : m_pages(pages) {}
    // The base call must come first: it works out m_pageWidth and m_pageHeight from the printer,
    // and the document size below is built from them. m_rowPages and SetDocSize then replace the
    // base's result, so page count and document height agree on m_pages.
    void Paginate(IDrawContext& dc, const CPrinterPage* device = nullptr) override
    {
        CReportPageWnd::Paginate(dc, device);
        m_rowPages = m_pages;
        SetDocSize(m_pageWidth, m_pageHeight * m_pages);
    }
    void DrawPageBody(IDrawContext& dc, int32_t page) override
    {
        // The text sits 2000 below the top of its own page in document coordinates, so its
        // recorded y depends on how far the report is scrolled. The print test relies on this to
        // see where a page lands.
        dc.DrawText(DocToViewX(1000), DocToViewY((page - 1) * m_pageHeight + 2000), "body " + std::to_string(page));
    }
    int m_pages;
};

// Picks out page numbers as the texts made of digits alone; "body 3" is passed over for its
// letters and space, and a date for its separators. An empty text has to be excluded first, since
// find_first_not_of returns npos for it too.
std::vector<std::string> Footers(const CRecordingDrawContext& dc)
{
    std::vector<std::string> out;
    for (const auto& text : TextsOf(dc))
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
            out.push_back(text);
    return out;
}

TEST(PageMetrics, PrinterPixelsBecomeTwipsAndNoPrinterFallsBack)
{
    ReportEnv env;
    struct Case {
        bool hasPrinter;
        CPrinterPage page;
        // Expected size in twips, pixels * 1440 / dpi rounded down: 4961 * 1440 / 600 is 11906.4
        // and gives 11906. Without a printer the page is 10080 by 14400, that is 7 by 10 inches.
        int32_t width, height;
    } cases[] = {
        {true, {5100, 6600, 600, 600}, 12240, 15840},  // 8.5 x 11 in
        {true, {4961, 6599, 600, 600}, 11906, 15837},  // integer division
        {true, {2480, 3508, 300, 300}, 11904, 16838},
        {false, {}, 10080, 14400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        // The printer must be set before Paginate, which takes the metrics from it. A new page
        // object for each row keeps one row's metrics out of the next.
        env.printer.hasPrinter = c.hasPrinter;
        env.printer.printer = c.page;
        CReportPageWnd page;
        CRecordingDrawContext dc;
        page.Paginate(dc);
        EXPECT_EQ(page.GetPageWidth(), c.width);
        EXPECT_EQ(page.GetPageHeight(), c.height);
        EXPECT_EQ(page.GetLeftMargin(), 360);
        EXPECT_EQ(page.GetRightMargin(), 320);
        // An empty report still has one page.
        EXPECT_EQ(page.GetPageCount(), 1);
        EXPECT_EQ(page.GetDocHeight(), c.height);
    }
}

TEST(PageMetrics, FooterCentredAndHeaderDateEndsAtTheRightMargin)
{
    ReportEnv env;
    CPagesReport report(12);
    report.SetTitle("Open defects");
    CRecordingDrawContext layout;
    report.Paginate(layout);
    const int32_t pw = report.GetPageWidth(), ph = report.GetPageHeight();
    // Page 12 starts at 11 * ph, so this scroll puts its top at view y 0, and the header's y can
    // be compared with the plain margin of 360.
    ASSERT_TRUE(report.ScrollTo(0, 11 * ph));

    CRecordingDrawContext dc;
    report.DrawPageHeader(dc, 12);
    report.DrawPageFooter(dc, 12);
    std::string date;
    FormatDate(GetCurrentDateTime(), false, date);
    ASSERT_EQ(dc.calls.size(), 3u);
    // Header: title at the left margin, date ending 680 from the right edge,
    // both on the top margin's baseline, italic.
    EXPECT_EQ(dc.calls[0].text, "Open defects");
    EXPECT_EQ(dc.calls[0].x, 360);
    EXPECT_EQ(dc.calls[0].y, 360);
    EXPECT_EQ(dc.calls[0].style, kFontItalic);
    EXPECT_EQ(dc.calls[1].text, date);
    EXPECT_EQ(dc.calls[1].x + dc.GetTextWidth(date), pw - 680);
    EXPECT_EQ(dc.calls[1].y, 360);
    // Footer: the digits only, centred, their top a gap below the body's
    // last line (680 above the page's bottom edge), their descent above the
    // bottom margin.
    EXPECT_EQ(dc.calls[2].text, "12");
    EXPECT_EQ(dc.calls[2].style, 0u);
    EXPECT_EQ(dc.calls[2].x, (pw - dc.GetTextWidth("12")) / 2);
    const CFontMetrics m = dc.GetFontMetrics();
    EXPECT_EQ(report.FooterLine(12), 12 * ph - 680);
    // The recorded y is a baseline in view coordinates: adding the scroll position gives the
    // document position, and taking off the ascent gives the top of the digits.
    EXPECT_EQ(dc.calls[2].y + report.GetScrollY() - m.ascent, report.FooterLine(12) + CReportPageWnd::kFooterGap);
    EXPECT_LE(dc.calls[2].y + report.GetScrollY() + m.descent, 12 * ph - report.GetBottomMargin());
}

TEST(PageWindow, NextAndPreviousClampAndVisiblePagesAreDrawn)
{
    ReportEnv env;
    CPagesReport report(3);
    CRecordingDrawContext layout;
    report.Paginate(layout);
    const int32_t ph = report.GetPageHeight();
    report.PreviousPage();
    EXPECT_EQ(report.GetScrollY(), 0);
    // Five steps are more than three pages allow; the view stops at 2 * ph, where the last page
    // fills it.
    for (int i = 0; i < 5; ++i)
        report.NextPage();
    EXPECT_EQ(report.GetScrollY(), report.GetDocHeight() - ph);
    report.ScrollTo(0, ph / 2);
    report.NextPage();
    EXPECT_EQ(report.GetScrollY(), ph + ph / 2);  // no snapping to page tops
    // From one and a half pages the first step back gives ph / 2, and the second would go
    // negative, so it stops at 0.
    report.PreviousPage();
    report.PreviousPage();
    EXPECT_EQ(report.GetScrollY(), 0);

    // A client half a page tall at the middle of page 1 shows pages 1 and 2.
    report.ScrollTo(0, ph - ph / 4);
    CRecordingDrawContext dc;
    // The view reaches from a quarter page above the end of page 1 to a quarter page below it, so
    // page 3 stays out. Each page drawn adds one "rect" call, its frame.
    report.DrawPages(dc, report.GetPageWidth(), ph / 2);
    EXPECT_EQ(Footers(dc), (std::vector<std::string>{"1", "2"}));
    size_t frames = 0;
    for (const auto& call : dc.calls)
        frames += call.op == "rect";
    EXPECT_EQ(frames, 2u);
}

TEST(PrintLoop, PageRangeAllCancelAndAFailingPage)
{
    ReportEnv env;
    CPagesReport report(9);
    report.SetTitle("Defects");
    CRecordingDrawContext layout;
    report.Paginate(layout);
    // An odd position that is no page top, to show below that printing puts the view back where it
    // was.
    report.ScrollTo(0, 1234);

    // Pages 3 to 5.
    std::vector<CRecordingDrawContext::Call> calls;
    env.printer.makeTarget = [&] {
        struct CKeep : CRecordingDrawContext {
            std::vector<Call>* out;
            // Print owns the target and destroys it, so the recording is copied out at that
            // moment. Here calls is the inherited member, not the test's vector, and the
            // assignment replaces whatever an earlier job left there.
            ~CKeep() override { *out = calls; }
        };
        auto target = std::make_unique<CKeep>();
        target->out = &calls;
        return std::unique_ptr<IDrawContext>(std::move(target));
    };
    env.printer.from = 3;
    env.printer.to = 5;
    EXPECT_TRUE(report.Print());
    EXPECT_EQ(env.printer.dialogPageCounts, std::vector<int>{9});
    // Progress counts pages within the job, so pages 3 to 5 read as 1 to 3 of 3.
    EXPECT_EQ(env.ui.statusBoxTexts,
              (std::vector<std::string>{"Preparing to print...", "Printing 1 of 3...", "Printing 2 of 3...",
                                        "Printing 3 of 3..."}));
    EXPECT_TRUE(env.ui.openStatusBoxes.empty());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, "startdoc");
    EXPECT_EQ(calls.front().text, "Orvantile - Defects");
    EXPECT_EQ(calls.back().op, "enddoc");
    CRecordingDrawContext printed;
    printed.calls = calls;
    EXPECT_EQ(Footers(printed), (std::vector<std::string>{"3", "4", "5"}));
    // Each page lands on the paper's origin.
    for (const auto& call : calls) {
        if (call.text.rfind("body ", 0) == 0) {
            // Page 4's body is at 3 * height + 2000 in the document; it comes out at 2000 only if
            // the loop scrolled to that page's top before drawing.
            EXPECT_EQ(call.y, 2000);
        }
    }
    EXPECT_EQ(report.GetScrollY(), 1234);

    // "All" (0 to 0) prints every page; a range past the last page is cut.
    struct Range {
        // Both ends are held to the last page: 8 to 12 becomes 8 to 9, and 11 to 12 becomes page 9
        // alone rather than an empty job.
        int from, to;
        std::vector<std::string> footers;
    } ranges[] = {{0, 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}}, {8, 12, {"8", "9"}}, {11, 12, {"9"}}};
    for (const Range& r : ranges) {
        env.printer.from = r.from;
        env.printer.to = r.to;
        ASSERT_TRUE(report.Print());
        printed.calls = calls;
        EXPECT_EQ(Footers(printed), r.footers) << r.from << "-" << r.to;
    }

    // Cancel: nothing printed, no status box.
    env.ui.Clear();
    // Still holds the last range's recording, which would hide whether the cancelled job drew
    // anything.
    calls.clear();
    env.printer.cancel = true;
    EXPECT_FALSE(report.Print());
    EXPECT_TRUE(env.ui.statusBoxTexts.empty());
    EXPECT_TRUE(calls.empty());

    // A page that cannot be started stops the job with a message.
    env.printer.cancel = false;
    env.printer.makeTarget = nullptr;
    // Counts pages within the job: page 2 starts and page 3 is refused. The message names the
    // report's own page and total, unlike the progress text.
    env.printer.failPageAfter = 1;
    env.printer.from = 2;
    env.printer.to = 4;
    EXPECT_FALSE(report.Print());
    ASSERT_EQ(env.ui.shown.size(), 1u);
    EXPECT_EQ(env.ui.shown[0].text, "Page 3 of 9 could not be printed.");
    EXPECT_TRUE(env.ui.openStatusBoxes.empty());
    // The scroll position is put back after a failed job as well.
    EXPECT_EQ(report.GetScrollY(), 1234);
}

TEST(PrintLoop, LaysOutAgainOnThePaperChosen)
{
    ReportEnv env;
    CPagesReport report(2);
    CRecordingDrawContext layout;
    report.Paginate(layout);
    EXPECT_EQ(report.GetPageWidth(), 4800 * 1440 / 600);
    env.printer.chosenPage = {6300, 4800, 600, 600};  // landscape in the dialog
    ASSERT_TRUE(report.Print());
    // The layout made for the dialog's paper stays with the report after printing: 6300 * 1440 /
    // 600 is 15120, up from 11520.
    EXPECT_EQ(report.GetPageWidth(), 6300 * 1440 / 600);
    EXPECT_EQ(report.GetPageHeight(), 4800 * 1440 / 600);
}

}  // namespace

// What a page's layout or text throws is told to the user on each road
// (layout, print, save) and ends none of them by force.
TEST(PrintLoop, WhatTheLayoutOrTheTextThrowsIsToldAndNothingIsPrinted)
{
    struct CThrowingReport : CPagesReport {
        CThrowingReport() : CPagesReport(2) {}
        void Paginate(IDrawContext& dc, const CPrinterPage* device = nullptr) override
        {
            // The base layout is finished before anything is thrown, and with both flags off this
            // behaves as an ordinary two-page report.
            CPagesReport::Paginate(dc, device);
            if (throwStatus)
                ThrowStatus(kStatusVersion);
            if (throwMemory)
                throw std::bad_alloc();
        }
        void WriteText(CFile&) override { ThrowStatus(kStatusNilP); }
        bool throwStatus = false, throwMemory = false;
    };
    ReportEnv env;
    CThrowingReport report;
    report.SetTitle("Defects");
    CRecordingDrawContext dc;
    EXPECT_TRUE(report.PaginateOrTell(dc));
    EXPECT_TRUE(env.ui.shown.empty());

    report.throwStatus = true;
    EXPECT_FALSE(report.PaginateOrTell(dc));
    EXPECT_FALSE(report.Print());
    // Not even "Preparing to print..." was shown, so the layout runs before the status box is
    // opened.
    EXPECT_TRUE(env.ui.statusBoxTexts.empty()) << "no page was started";
    // Must be off before the memory case, because Paginate tests throwStatus first and would never
    // reach bad_alloc.
    report.throwStatus = false;
    report.throwMemory = true;
    EXPECT_FALSE(report.PaginateOrTell(dc));
    CTempDir dir;
    const std::string path = dir.File("defects.txt");
    // WriteText throws whatever the flags say, so the save fails with its own status and not with
    // the memory error still switched on.
    EXPECT_FALSE(report.SaveText(path));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing half written";
    std::vector<std::string> texts;
    for (const auto& shown : env.ui.shown)
        texts.push_back(shown.text);
    // One message per failed call, in order: the layout, the print with the same wording, the
    // memory failure, which has no error number, and the save.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "The report \"Defects\" could not be laid out (error #1).",
                         "The report \"Defects\" could not be laid out (error #1).",
                         "There was not enough memory to lay out the report \"Defects\".",
                         "The report could not be saved as \"" + path + "\" (error #" + std::to_string(kStatusNilP) + ")."}));
}
