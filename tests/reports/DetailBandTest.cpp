// The detail band: separators, placement over pages, split blocks, the run
// position of x -1 items and the text form.
#include "tests/reports/ReportTestSupport.h"

#include "foundation/LongText.h"
#include "reports/ReportBands.h"

#include <gtest/gtest.h>

namespace {

// A record that lays out what its test says.
class CScriptRecord : public CDBRecord {
public:
    using Script = std::function<void(CPageContext&, CItemArray&, int32_t&)>;
    CScriptRecord(std::string name, Script script) : CDBRecord(nullptr), m_name(std::move(name)), m_script(std::move(script))
    {
    }
    // The script receives y by reference and moves it down itself, as a real record does for the
    // lines it adds.
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override { m_script(page, items, y); }
    void WriteDetailText(CFile& file) const override
    {
        // The text form is just the name and a line end, so a test can foresee the text output
        // whatever the script lays out.
        const std::string text = m_name + "\r\n";
        file.Write(text.data(), uint32_t(text.size()));
    }

private:
    std::string m_name;
    Script m_script;
};

// Label and value lines: "Name: " bold at 0, the value after it.
CScriptRecord::Script Lines(int count, const std::string& value = "v")
{
    // The count and value are captured by copy because the script runs later, during pagination,
    // when the arguments of Lines are gone.
    return [count, value](CPageContext& page, CItemArray& items, int32_t& y) {
        const uint16_t h = page.GetLineHeight();
        for (int i = 0; i < count; ++i) {
            page.AddTextItem(items, "Line " + std::to_string(i) + ": ", CPageContext::kStyleLabel, 0, y, h);
            page.AddTextItem(items, value, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
            // y moves only after both items are added, so the label and its value share one line.
            y += h;
        }
    };
}

struct Band {
    // The report band is given raw pointers to these records. They are declared before it and so
    // outlive it when the fixture is destroyed.
    std::vector<std::unique_ptr<CScriptRecord>> records;
    CDetailReportBand band;
    CRecordingDrawContext dc;

    // Names count from 1 in the order of adding, so the first record is "rec 1".
    void Add(CScriptRecord::Script script) { records.push_back(std::make_unique<CScriptRecord>("rec " + std::to_string(records.size() + 1), std::move(script))); }
    void Layout(bool separate)
    {
        std::vector<CDBRecord*> list;
        for (auto& r : records)
            list.push_back(r.get());
        band.Init(list, "Details");
        // Whether records get their own pages decides which separators the layout makes, so it is
        // set before Paginate.
        band.SetSeparatePages(separate);
        band.Paginate(dc);
    }
    std::vector<CRecordingDrawContext::Call> Draw(int page)
    {
        CRecordingDrawContext out;
        // With the view at the origin, drawn y values are document positions: page p begins at (p
        // - 1) times the page height.
        band.ScrollTo(0, 0);
        band.DrawPageBody(out, page);
        return out.calls;
    }
};

TEST(DetailBand, SeparatorsBetweenRecordsOnly)
{
    ReportEnv env;
    for (bool separate : {false, true}) {
        SCOPED_TRACE(testing::Message() << "separate " << separate);
        for (int count : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "count " << count);
            Band b;
            for (int i = 0; i < count; ++i)
                b.Add(Lines(2));
            b.Layout(separate);
            int rules = 0, spacers = 0;
            for (const auto& item : b.band.GetItems()) {
                if (item->GetKind() == CReportItem::kRule) {
                    ++rules;
                    EXPECT_EQ(static_cast<const CReportRuleItem&>(*item).GetLineCount(), 2);
                }
                // The comparison adds 1 for a spacer and 0 for another kind.
                spacers += item->GetKind() == CReportItem::kSpacer;
            }
            // Separators stand between records only, so three records give two and a single record
            // gives none. A shared page uses rules, separate pages use spacers.
            EXPECT_EQ(rules, separate ? 0 : count - 1);
            EXPECT_EQ(spacers, separate ? count - 1 : 0);
            EXPECT_EQ(b.band.GetPageCount(), separate ? count : 1);

            CMemFile file;
            b.band.WriteText(file);
            std::string expected = "rec 1\r\n";
            // The text form has its own separators: a line of 80 equals signs for separate pages,
            // otherwise two line ends, which show as two blank lines.
            for (int i = 2; i <= count; ++i)
                expected += (separate ? std::string(80, '=') + "\r\n" : std::string("\r\n\r\n")) + "rec " + std::to_string(i) + "\r\n";
            EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()), expected);
        }
    }
    // With separate pages every record starts at the top of its own page.
    Band b;
    for (int i = 0; i < 3; ++i)
        b.Add(Lines(2));
    b.Layout(true);
    const int32_t ph = b.band.GetPageHeight();
    for (int p = 1; p <= 3; ++p) {
        const auto calls = b.Draw(p);
        // An empty page has to stop the test here, as the next lines read the first call.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].text, "Line 0: ");
        // The page's content begins 720 twips down, and the text is drawn one font height below
        // that.
        EXPECT_EQ(calls[0].y, (p - 1) * ph + 720 + b.dc.GetFontMetrics().Height());
    }
}

TEST(DetailBand, AnItemCrossingTheFooterMovesToTheNextPageAndLaterItemsFollow)
{
    ReportEnv env;
    Band b;
    b.Add(Lines(200));
    b.Layout(false);
    const int32_t ph = b.band.GetPageHeight();
    ASSERT_GT(b.band.GetPageCount(), 1);
    int32_t previousPage = 1, previousBottom = 0;
    for (const auto& item : b.band.GetItems()) {
        const int32_t page = item->GetPage();
        // Nothing below page bottom - 680.
        EXPECT_LE(item->GetPlacedY() + item->GetHeight(), b.band.FooterLine(page));
        // A page change goes to the very next page and starts at its top. The last check shows
        // that the move was needed: placed under the previous item, this one would have crossed
        // the footer line.
        if (page != previousPage) {
            EXPECT_EQ(page, previousPage + 1);
            EXPECT_EQ(item->GetPlacedY(), (page - 1) * ph + 720);
            EXPECT_GT(previousBottom + item->GetHeight(), b.band.FooterLine(previousPage));
        } else if (item->GetX() != -1) {
            // Items with x -1 are left out because they sit on the same line as the item before
            // them, so they start above its bottom.
            EXPECT_GE(item->GetPlacedY(), previousBottom);
        }
        previousPage = page;
        previousBottom = item->GetPlacedY() + item->GetHeight();
    }
    EXPECT_EQ(b.band.GetDocHeight(), b.band.GetPageCount() * ph);
}

TEST(DetailBand, AnOverTallBlockIsSplitBetweenLinesAboveEveryFooter)
{
    ReportEnv env;
    std::string text;
    // The numbers make every word different, so a lost, repeated or swapped word shows. Each ninth
    // word ends in a return, so the text offers both kinds of break.
    for (int i = 0; i < 3000; ++i)
        text += "word" + std::to_string(i) + (i % 9 == 8 ? "\r" : " ");
    Band b;
    b.Add([&](CPageContext& page, CItemArray& items, int32_t& y) {
        const uint16_t h = page.GetLineHeight();
        page.AddTextItem(items, "Description:", CPageContext::kStyleLabel, 0, y, h);
        y += h;
        // The block takes ownership of the text, so nothing in the script has to keep it alive.
        page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(text.c_str()), true, 0, 0, y, h);
        // The script moves on by one line only, though the block fills pages. Placing "After"
        // below the real end of the block is the layout's work, checked at the end of the test.
        y += h;
        page.AddTextItem(items, "After", CPageContext::kStyleLabel, 0, y, h);
        y += h;
    });
    b.Layout(false);
    ASSERT_GT(b.band.GetPageCount(), 2);

    std::string joined;
    int32_t lastPage = 0;
    for (const auto& item : b.band.GetItems()) {
        EXPECT_LE(item->GetPlacedY() + item->GetHeight(), b.band.FooterLine(item->GetPage())) << item->GetPage();
        if (item->GetKind() == CReportItem::kTextBlock) {
            const auto& block = static_cast<const CReportTextBlockItem&>(*item);
            // A blank is put between pieces so that the last word of one and the first of the next
            // do not run together. An extra blank does no harm, since the word splitter skips
            // empty words.
            if (!joined.empty())
                joined += ' ';
            joined += block.GetText();
            // lastPage starts at 0, so the first piece passes on page 1 or later. Two pieces on
            // one page would fail.
            EXPECT_GT(item->GetPage(), lastPage);  // one piece per page
            lastPage = item->GetPage();
        }
    }
    // Every word once, in order (pieces break at blanks or line ends).
    auto words = [](const std::string& t) {
        std::vector<std::string> out;
        std::string word;
        // The added blank ends the last word, which would otherwise never be stored.
        for (char c : t + " ") {
            if (c == ' ' || c == '\r') {
                if (!word.empty())
                    out.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        return out;
    };
    EXPECT_TRUE(words(joined) == words(text));
    // The item after the block follows its last piece.
    const auto& after = *b.band.GetItems().back();
    // The script adds a single item after the block, so the last piece is the second item from the
    // end.
    const auto& lastPiece = *b.band.GetItems()[b.band.GetItems().size() - 2];
    EXPECT_EQ(after.GetPage(), lastPiece.GetPage());
    EXPECT_EQ(after.GetPlacedY(), lastPiece.GetPlacedY() + lastPiece.GetHeight());
}

TEST(DetailBand, AnEmptyValueLeavesTheRunAfterTheLabel)
{
    ReportEnv env;
    Band b;
    b.Add([](CPageContext& page, CItemArray& items, int32_t& y) {
        const uint16_t h = page.GetLineHeight();
        page.AddTextItem(items, "Version: ", CPageContext::kStyleLabel, 0, y, h);
        // The empty value takes part in the run but has no width, so the note that follows is
        // measured from the label's end.
        page.AddTextItem(items, "", CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
        page.AddTextItem(items, "(none)", CPageContext::kStyleNote, CPageContext::kAfterPrevious, y, h);
        y += h;
    });
    b.Layout(false);
    const auto calls = b.Draw(1);
    // Three items give two calls: an empty text is not drawn.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Version: ");
    EXPECT_EQ(calls[0].style, kFontBold);
    EXPECT_EQ(calls[1].text, "(none)");
    EXPECT_EQ(calls[1].style, kFontItalic);
    EXPECT_EQ(calls[1].x, calls[0].x + b.dc.GetTextWidth("Version: "));
    EXPECT_EQ(calls[1].y, calls[0].y);
}

TEST(DetailBand, BlocksCopyTheirTextAndTextsAreCutTo255)
{
    ReportEnv env;
    auto text = std::make_unique<CLongText>("kept by the page");
    Band b;
    b.Add([&](CPageContext& page, CItemArray& items, int32_t& y) {
        // This call takes the text by reference, unlike the owned form, so the page must make its
        // own copy.
        page.AddTextBlockItem(items, *text, true, 0, 0, y, 200);
        page.AddTextItem(items, std::string(300, 'a'), 0, 0, y + 200, 200);
        y += 400;
    });
    b.Layout(false);
    // The source is destroyed between layout and drawing. A block that still referred to it would
    // now read freed memory.
    text.reset();
    const auto calls = b.Draw(1);
    ASSERT_EQ(calls.size(), 2u);
    // A block is recorded as a wrapped draw, a plain text item as "text". Of the 300 letters in
    // the second item, 255 are left.
    EXPECT_EQ(calls[0].op, "wrap");
    EXPECT_EQ(calls[0].text, "kept by the page");
    EXPECT_EQ(calls[1].text.size(), 255u);
}

}  // namespace
