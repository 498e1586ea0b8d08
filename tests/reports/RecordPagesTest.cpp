// The records' own detail blocks on real pages: a defect with its history
// against a stored drawing, every record kind's block in place, and a
// record another user deletes while a band holds it.
#include "tests/app/OpenTestSupport.h"
#include "tests/reports/OtherInstance.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/reports/ReportTestSupport.h"

#include "foundation/LongText.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectFields.h"
#include "model/DefectTable.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "reports/ListReport.h"
#include "reports/ReportBands.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/reports/PageView.h"
#include "ui/reports/PrintPreviewFrame.h"
#include "tests/support/ServiceGuard.h"

#include <QMdiArea>

#include <map>

namespace {

class RecordPages : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        guards.Install(SetPrintService, &printer);
        path = dir.File("shared.ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        adminId = doc->GetCurrentUser()->GetId();
    }
    void TearDown() override
    {
        ProjectTest::TearDown();
    }

    CDefect* AddDefect(CDBDoc& d, const std::string& summary)
    {
        auto* defect = static_cast<CDefect*>(d.GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        EXPECT_EQ(d.GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }

    // Defect number n with an assignment of the notes and a comment after it.
    CDBRecord* AddDefectWithEvents(uint32_t n, const std::string& notes, const std::string& comment)
    {
        CDefect* defect = AddDefect(*doc, "Defect " + std::to_string(n));
        defect->SetNumber(n);
        CLongText text(notes.c_str());
        defect->AddEvent(std::make_unique<CAssignEvent>(adminId, DateToSeconds(2026, 3, 2, 10, 0, 0), &text));
        CLongText said(comment.c_str());
        defect->AddEvent(std::make_unique<CCommentEvent>(adminId, DateToSeconds(2026, 3, 3, 10, 0, 0), &said));
        return defect;
    }

    // Another user's instance deletes the defect and says so; this one
    // hears of it on its next timer check.
    void DeleteInAnotherInstance(const std::string& summary);

    CScriptedPrintService printer;
    std::string path;
    uint32_t adminId = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

struct Drawn {
    uint32_t style;
    std::string text;
    int32_t x, baseline;
    bool operator==(const Drawn&) const = default;
};

std::vector<Drawn> TextCalls(const CRecordingDrawContext& dc)
{
    std::vector<Drawn> out;
    for (const auto& c : dc.calls)
        if (c.op == "text" || c.op == "wrap")
            out.push_back({c.style, c.op == "wrap" ? "[" + c.text + "]" : c.text, c.x, c.y});
    return out;
}

TEST_F(RecordPages, PageOneOfADefectWithAnAssignmentAndAFix)
{
    CDefect* defect = AddDefect(*doc, "Crash on save");
    defect->SetNumber(7);
    CLongText assignNotes("Please look\rtoday");
    defect->AddEvent(std::make_unique<CAssignEvent>(adminId, DateToSeconds(2026, 3, 2, 10, 0, 0), &assignNotes));
    CLongText fixNotes("Guarded the null");
    defect->AddEvent(std::make_unique<CFixEvent>(adminId, DateToSeconds(2026, 3, 3, 11, 0, 0), &fixNotes, 1.5, 0, 1, 0,
                                                 "2.1"));
    CDetailReportBand band;
    band.Init({defect}, "Defect 7");
    CRecordingDrawContext layout;
    band.Paginate(layout);
    CRecordingDrawContext dc;
    band.DrawPageBody(dc, 1);
    const std::vector<Drawn> drawn = TextCalls(dc);
    const std::vector<Drawn> expected = {
        {1, "Defect No: ", 360, 920},
        {0, "7", 1680, 920},
        {1, "Date Entered: ", 4320, 920},
        {1, "Product: ", 8280, 920},
        {0, "<not set>", 9360, 920},
        {1, "Entered by: ", 4320, 1250},
        {0, "Unknown", 5760, 1250},
        {1, "Component: ", 8280, 1250},
        {0, "<not set>", 9600, 1250},
        {1, "Status: ", 360, 1800},
        {0, "Fixed, not assigned", 1320, 1800},
        {1, "Type: ", 360, 2130},
        {0, "<not set>", 1080, 2130},
        {1, "Priority: ", 4320, 2130},
        {0, "<not set>", 5520, 2130},
        {1, "Severity: ", 8280, 2130},
        {0, "<not set>", 9480, 2130},
        {1, "Reference: ", 360, 2460},
        {1, "Is Duplicate: ", 8280, 2460},
        {0, "No", 9960, 2460},
        {1, "Summary: ", 360, 3010},
        {0, "Crash on save", 1440, 3010},
        {1, "Release Notes: ", 360, 3340},
        {1, "Work Around: ", 360, 3780},
        {1, "Assigned to: ", 360, 4440},
        {0, "Project Admin", 1920, 4440},
        {1, "Date Assigned: ", 4320, 4440},
        {0, "03/02/26", 6120, 4440},
        {1, "Notes: ", 1080, 4770},
        {0, "[Please look\rtoday]", 1920, 4610},
        {1, "Fixed by: ", 360, 5390},
        {0, "Project Admin", 1560, 5390},
        {1, "Date Fixed: ", 4320, 5390},
        {0, "03/03/26", 5760, 5390},
        {1, "Version: ", 1080, 5720},
        {0, "2.1", 2160, 5720},
        {1, "Resolution: ", 4320, 5720},
        {0, "<not set>", 5760, 5720},
        {1, "Hours to Fix: ", 8280, 5720},
        {0, " 1.50", 9960, 5720},
        {1, "Affects Documentation: ", 1080, 6050},
        {0, "No", 3840, 6050},
        {1, "Affects Test Plan: ", 4320, 6050},
        {0, "Yes", 6600, 6050},
        {1, "Notes: ", 1080, 6380},
        {0, "[Guarded the null]", 1920, 6220},
    };
    EXPECT_EQ(drawn, expected);
}

TEST_F(RecordPages, EveryKindsBlockStartsAtTheTopMarginAboveTheFooter)
{
    CDefect* defect = AddDefect(*doc, "A defect");
    CUser* admin = doc->GetCurrentUser();
    admin->SetNotes("Runs the project");
    CUserGroup* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->RecordAt(1));
    auto config = std::make_unique<CSystemConfig>(doc.get());
    config->SetName("Lab machine");
    config->SetBrand("Acme");
    auto task = std::make_unique<CTaskRecord>(doc.get());
    task->SetSummary("Write the notes");
    task->SetDescription("Before the release");

    struct Kind {
        const char* name;
        CDBRecord* record;
    } kinds[] = {{"defect", defect}, {"person", admin}, {"group", group}, {"configuration", config.get()},
                 {"task", task.get()}};
    for (const Kind& k : kinds) {
        ASSERT_NE(k.record, nullptr) << k.name;
        CDetailReportBand band;
        band.Init({k.record, k.record}, k.name);
        CRecordingDrawContext layout;
        band.Paginate(layout);
        ASSERT_EQ(band.GetPageCount(), 2) << k.name;  // separate pages: one each
        const auto& items = band.GetItems();
        ASSERT_FALSE(items.empty()) << k.name;
        int32_t top = INT32_MAX;
        for (const auto& item : items) {
            if (item->GetKind() == CReportItem::kSpacer)
                continue;
            if (item->GetPage() == 1)
                top = std::min(top, item->GetPlacedY());
            EXPECT_LE(item->GetPlacedY() + item->GetHeight(), band.FooterLine(item->GetPage())) << k.name;
        }
        EXPECT_EQ(top, 720) << k.name;
        CRecordingDrawContext page;
        band.DrawPageBody(page, 2);
        EXPECT_FALSE(TextsOf(page).empty()) << k.name;
    }
}

// The calls of each printed page, in the page's own coordinates.
std::vector<std::vector<CRecordingDrawContext::Call>> PrintedPages(CReportPageWnd& band)
{
    std::vector<std::vector<CRecordingDrawContext::Call>> pages;
    std::vector<CRecordingDrawContext::Call> calls;
    auto& printer = static_cast<CScriptedPrintService&>(PrintService());
    printer.makeTarget = [&calls] { return std::make_unique<CKeptRecording>(calls); };
    EXPECT_TRUE(band.Print());
    printer.makeTarget = nullptr;
    for (const auto& call : calls) {
        if (call.op == "startpage")
            pages.emplace_back();
        else if (!pages.empty() && call.op != "endpage" && call.op != "enddoc")
            pages.back().push_back(call);
    }
    return pages;
}

// On every page the body's lowest ink lies above the page number's top.
void ExpectBodiesClearOfTheFooter(CReportPageWnd& band, const std::string& what)
{
    CRecordingDrawContext metrics;
    (void)metrics.SelectFont(CreatePointFont("Arial", 10, 0));  // the fonts of both bands
    const CFontMetrics m = metrics.GetFontMetrics();
    const auto pages = PrintedPages(band);
    ASSERT_EQ(int(pages.size()), band.GetPageCount()) << what;
    ASSERT_GT(pages.size(), 2u) << what;
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto& calls = pages[p];
        ASSERT_FALSE(calls.empty());
        const auto& footer = calls.back();
        ASSERT_EQ(footer.text, std::to_string(p + 1)) << what;
        const int32_t footerTop = footer.y - m.ascent;
        int32_t lowest = 0;
        for (size_t c = 2; c + 1 < calls.size(); ++c) {  // after the title and the date
            const auto& call = calls[c];
            if (call.op == "text")
                lowest = std::max(lowest, call.y + m.descent);
            else if (call.op == "wrap")
                lowest = std::max(lowest, call.y2);
            else if (call.op == "line")
                lowest = std::max({lowest, call.y, call.y2});
        }
        EXPECT_LT(lowest, footerTop) << what << ", page " << p + 1;
    }
}

void ExpectNoPageEndsOnAHeading(CDetailReportBand& detail);

TEST_F(RecordPages, ManyPagesOfDefectsKeepClearOfTheFooterAndHeadingsWithWhatFollows)
{
    std::vector<CDBRecord*> defects;
    for (int i = 0; i < 60; ++i) {
        // Notes of one to seven lines: page ends fall on every kind of line.
        std::string notes;
        for (int line = 0; line <= i % 7; ++line)
            notes += "Line " + std::to_string(line) + "\r";
        // Comments of a line or two after it: their headings fall at page
        // ends too.
        defects.push_back(AddDefectWithEvents(uint32_t(i + 1), notes, i % 2 ? "Seen again\rtoday" : "Seen again"));
    }

    CDetailReportBand detail;
    detail.Init(defects, "Defects");
    detail.SetSeparatePages(false);
    ExpectBodiesClearOfTheFooter(detail, "detail");
    ExpectNoPageEndsOnAHeading(detail);

    CListReportBand grid;
    grid.Init(defects, {{kDefectNumber, 40, "Number"}, {kDefectSummary, 200, "Summary"}}, "Defects");
    grid.SetGridLines(true);
    // Rows on a short page, so that the grid takes several.
    printer.printer = {4800, 1800, 600, 600};
    ExpectBodiesClearOfTheFooter(grid, "grid");
}

// On an A6 page, notes and comments of every length up to several pages:
// a heading whose text does not fit below it goes overleaf with it, one
// whose text no page holds starts a fresh page with it, and no text runs
// into the footer.
TEST_F(RecordPages, SmallPagesKeepEachHeadingWithItsText)
{
    printer.printer = {2480, 3496, 600, 600};
    // Lines of notes around what a page holds with and without a heading.
    const int kNoteLines[] = {1, 3, 8, 15, 22, 28, 29, 30, 31, 32, 33, 40, 55, 70};
    std::vector<CDBRecord*> defects;
    for (int i = 0; i < 28; ++i) {
        std::string notes, said;
        for (int line = 0; line < kNoteLines[i % std::size(kNoteLines)]; ++line)
            notes += "Line " + std::to_string(line) + "\r";
        for (int line = 0; line < kNoteLines[(i * 3 + 5) % std::size(kNoteLines)]; ++line)
            said += "Seen again " + std::to_string(line) + "\r";
        defects.push_back(AddDefectWithEvents(uint32_t(i + 1), notes, said));
    }
    CDetailReportBand detail;
    detail.Init(defects, "Defects");
    detail.SetSeparatePages(false);
    ExpectBodiesClearOfTheFooter(detail, "detail at A6");
    ExpectNoPageEndsOnAHeading(detail);

    // A text split over pages starts its page below its headings alone:
    // above it on that page only lines that keep with the next one or hold
    // labels only.
    const auto& items = detail.GetItems();
    int split = 0;
    for (size_t k = 1; k < items.size(); ++k) {
        if (items[k]->GetKind() != CReportItem::kTextBlock || items[k - 1]->GetKind() != CReportItem::kTextBlock ||
            items[k - 1]->GetPage() == items[k]->GetPage())
            continue;
        size_t first = k - 1;
        while (first > 0 && items[first - 1]->GetKind() == CReportItem::kTextBlock)
            --first;
        if (first + 1 != k)
            continue;  // a later piece of one already looked at
        ++split;
        const int page = items[first]->GetPage();
        std::map<int32_t, std::pair<bool, bool>> lines;  // by placed y: labels only, a part keeps with the next
        for (size_t j = first; j-- > 0 && items[j]->GetPage() == page;) {
            if (items[j]->GetPlacedY() == items[first]->GetPlacedY())
                continue;  // the block's own label
            const auto* text = dynamic_cast<const CReportTextItem*>(items[j].get());
            auto& [labels, keeps] = lines.try_emplace(items[j]->GetPlacedY(), true, false).first->second;
            labels = labels && text &&
                     (text->GetStyle() == CPageContext::kStyleLabel || text->GetStyle() == CPageContext::kStyleHeading);
            keeps = keeps || items[j]->KeepsWithNext();
        }
        std::map<int32_t, bool> headingLines;
        for (const auto& [y, line] : lines)
            headingLines[y] = line.first || line.second;
        for (const auto& [y, heading] : headingLines)
            EXPECT_TRUE(heading) << "a text split from page " << page << " starts below other lines (y " << y << ")";
    }
    EXPECT_GT(split, 0);
}

// The last line of a page is no heading: neither a defect's first line nor
// a line of labels alone, nor an event's heading.
void ExpectNoPageEndsOnAHeading(CDetailReportBand& detail)
{
    const auto& items = detail.GetItems();
    for (size_t k = 0; k < items.size(); ++k) {
        const bool lastOfPage = k + 1 == items.size() || items[k + 1]->GetPage() != items[k]->GetPage();
        if (!lastOfPage || items[k]->GetKind() == CReportItem::kSpacer)
            continue;
        bool first = false, labelsOnly = true, eventHeading = false;
        for (size_t j = k + 1; j-- > 0 && items[j]->GetY() == items[k]->GetY();) {
            const auto* text = dynamic_cast<const CReportTextItem*>(items[j].get());
            first = first || (text && text->GetText() == "Defect No: ");
            labelsOnly = labelsOnly && text && text->GetStyle() == CPageContext::kStyleLabel;
            eventHeading = eventHeading || (text && (text->GetText() == "Assigned to: " ||
                                                     text->GetText() == "Comment by: "));
        }
        EXPECT_FALSE(first) << "page " << items[k]->GetPage() << " ends on a defect's first line";
        EXPECT_FALSE(labelsOnly) << "page " << items[k]->GetPage() << " ends on a heading";
        EXPECT_FALSE(eventHeading) << "page " << items[k]->GetPage() << " ends on an event's heading, its notes "
                                   << "on the next";
        EXPECT_LE(items[k]->GetPlacedY() + items[k]->GetHeight(), detail.FooterLine(items[k]->GetPage()));
    }
}

// A list window's records as the report layer gets them.
class CDefectSource : public IReportListSource {
public:
    std::vector<CReportColumn> GetReportColumns() const override { return {{kDefectSummary, 200, "Summary"}}; }
    std::vector<CDBRecord*> GetReportRecords(bool) const override { return records; }
    bool HasSelection() const override { return false; }
    std::string GetReportTitle() const override { return "Defects"; }
    std::vector<CDBRecord*> records;
};

void RecordPages::DeleteInAnotherInstance(const std::string& summary)
{
    DeleteDefectInAnotherInstance(*this, path, summary);
}

TEST_F(RecordPages, APreviewOfThreeDefectsKeepsTwoWhenOneIsDeleted)
{
    EnsureApplication();
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    CServiceGuard mdiClientGuard(SetMDIClient, &area);
    CRecordingFileDialogs files;
    CServiceGuard fileDialogsGuard(SetFileDialogs, &files);

    CDefectSource source;
    for (const char* s : {"first", "second", "third"})
        source.records.push_back(AddDefect(*doc, s));
    CListPrintOptions options;  // a grid
    std::unique_ptr<CReportContainerBand> band = BuildListReport(source, doc.get(), options);
    ASSERT_NE(band, nullptr);
    CReportContainerBand* shown = band.get();
    CPrintPreviewFrame* frame = OpenPrintPreview(doc.get(), "Print Preview [Defects]", std::move(band));
    ASSERT_NE(frame, nullptr);

    ASSERT_NO_FATAL_FAILURE(DeleteInAnotherInstance("second"));
    ASSERT_EQ(shown->GetRecords().size(), 2u);

    // The repaint lays the page out again over the two left.
    frame->GetBar()->GetPageView()->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_FALSE(shown->NeedsLayout());

    const std::string saved = dir.File("defects.txt");
    files.Answer(saved);
    frame->OnDocUpdate(kPreviewSaveAs, nullptr);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].request.title, "Save Report As");
    EXPECT_EQ(files.asked[0].request.proposedName, "Defects.txt");
    CLongText text;
    ASSERT_TRUE(text.LoadFromFile(saved));
    const std::string content = text.GetString();
    EXPECT_NE(content.find("\r\nfirst\r\nthird\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("second"), std::string::npos);

    // A file that cannot be made is reported with its name.
    ui.Clear();
    files.Answer(dir.File("no/such/folder.txt"));
    frame->OnDocUpdate(kPreviewSaveAs, nullptr);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find(dir.File("no/such/folder.txt")), std::string::npos);

    // Closing the frame frees the band it owns.
    frame->CloseFrame();
    QApplication::processEvents();
    fileDialogsGuard.Restore();
}

TEST_F(RecordPages, ABandDropsARecordAnotherUserDeletes)
{
    CDefect* first = AddDefect(*doc, "first");
    CDefect* second = AddDefect(*doc, "second");
    CDefect* third = AddDefect(*doc, "third");
    CDetailReportBand band;
    band.Init({first, second, third}, "Three");
    band.SetSeparatePages(false);
    band.WatchDocument(doc->GetBroadcaster());
    int changes = 0;
    band.SetChangedHandler([&] { ++changes; });
    CRecordingDrawContext layout;
    band.Paginate(layout);

    // Another instance deletes the second one and says so.
    ASSERT_NO_FATAL_FAILURE(DeleteInAnotherInstance("second"));

    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(band.NeedsLayout());
    ASSERT_EQ(band.GetRecords().size(), 2u);
    // The items laid out before still draw (they own their texts).
    CRecordingDrawContext before;
    band.DrawPageBody(before, 1);
    band.Paginate(layout);
    CRecordingDrawContext after;
    band.DrawPageBody(after, 1);
    const auto texts = TextsOf(after);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "third"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "second"), texts.end());
    CMemFile file;
    band.WriteText(file);
    const std::string text(file.Bytes().begin(), file.Bytes().end());
    EXPECT_EQ(text.find("second"), std::string::npos);
    EXPECT_NE(text.find("third"), std::string::npos);
}

}  // namespace
