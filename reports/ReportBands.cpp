/*
 * Lays out, draws and exports records as detail blocks or as a grid. Paginate has to run before
 * drawing, since it fills the items, page starts, column ranges and page counts that DrawPageBody
 * relies on. Record output goes through RunForRecord, which notes a failing record in m_failed,
 * and DropFailedRecords later takes it out of m_records. The detail band lays everything out on
 * one continuous strip and has Place cut it into pages, while the grid calculates its rows per
 * page and column ranges. Text export works from the records and needs no layout.
 */
#include "reports/ReportBands.h"

#include "app/DBDoc.h"
#include "foundation/Dates.h"
#include "foundation/LongText.h"
#include "foundation/Utf8.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/DBRecord.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {
void PutText(CFile& file, const std::string& text)
{
    file.Write(text.data(), uint32_t(text.size()));
}

std::string LongTextString(const CLongText& text)
{
    return text.GetString();
}

// The detail font in the four item styles: upright, bold, italic, both.
void MakeStyleFonts(const std::string& face, int size, CFontSpec (&fonts)[4])
{
    // The index is the item style, so this order has to match the style numbers that GetTextWidth
    // uses as an index.
    const uint32_t styles[4] = {0, kFontBold, kFontItalic, kFontBold | kFontItalic};
    for (int s = 0; s < 4; ++s)
        fonts[s] = CreatePointFont(face, size, styles[s]);
}
}  // namespace

// ---- page context

uint16_t CReportPageContext::GetLineHeight() const
{
    const CFontMetrics m = m_dc.GetFontMetrics();
    return uint16_t(m.ascent + m.descent + m.internalLeading);
}

CReportPageContext::CReportPageContext(IDrawContext& dc, const CFontSpec (&fonts)[4]) : m_dc(dc), m_hasFonts(true)
{
    std::copy(std::begin(fonts), std::end(fonts), std::begin(m_fonts));
}

int32_t CReportPageContext::GetTextWidth(const std::string& text, uint16_t style) const
{
    // Without style fonts, or for a style past the four, the text is measured in whatever font is
    // selected.
    if (!m_hasFonts || style > 3)
        return m_dc.GetTextWidth(text);
    // The previous font goes back afterwards because the layout goes on measuring with the font
    // selected in this context.
    const CFontSpec previous = m_dc.SelectFont(m_fonts[style]);
    const int32_t width = m_dc.GetTextWidth(text);
    m_dc.SelectFont(previous);
    return width;
}

void CReportPageContext::AddTextItem(CItemArray& items, const std::string& text, uint16_t style, int32_t x,
                                     int32_t y, uint16_t height)
{
    // The cast requires that callers pass a CReportItemList; the other Add methods and
    // KeepWithNext rely on the same.
    static_cast<CReportItemList&>(items).items.push_back(std::make_unique<CReportTextItem>(text, style, x, y, height));
}

void CReportPageContext::AddTextBlockItem(CItemArray& items, const CLongText& text, bool, uint16_t, int32_t x,
                                          int32_t y, uint16_t height)
{
    // A copy: the page must not point into the record. A block is always
    // upright, whatever style it is given.
    static_cast<CReportItemList&>(items).items.push_back(
        std::make_unique<CReportTextBlockItem>(LongTextString(text), x, y, height));
}

void CReportPageContext::AddOwnedTextBlockItem(CItemArray& items, std::unique_ptr<CLongText> text, bool wrap,
                                               uint16_t style, int32_t x, int32_t y, uint16_t height)
{
    // Null adds nothing. The text is copied into the item, so the object passed in can be freed on
    // return.
    if (text)
        AddTextBlockItem(items, *text, wrap, style, x, y, height);
}

void CReportPageContext::AddRuleItem(CItemArray& items, uint16_t count, int32_t y, uint16_t height)
{
    static_cast<CReportItemList&>(items).items.push_back(std::make_unique<CReportRuleItem>(count, y, height));
}

void CReportPageContext::KeepWithNext(CItemArray& items)
{
    auto& list = static_cast<CReportItemList&>(items).items;
    // Marks the item added last, so it has to be called right after that item; on an empty list it
    // does nothing.
    if (!list.empty())
        list.back()->SetKeepWithNext();
}

// ---- container

void CReportContainerBand::Init(std::vector<CDBRecord*> records, const std::string& title)
{
    m_records = std::move(records);
    // Tells a band that was given no records from one that was never set up. The grid neither lays
    // out nor draws until this is set.
    m_hasSource = true;
    SetTitle(title);
}

void CReportContainerBand::ListenToMessage(uint32_t message, uintptr_t argument)
{
    if (message == kMsgFreeingAllRecords && !m_records.empty()) {
        m_records.clear();
        ContentChanged();
        return;
    }
    if (message != kMsgFreeingRecord)
        return;
    auto* record = reinterpret_cast<CDBRecord*>(argument);
    // Compares pointers without looking into the record, and removes it wherever it occurs. A
    // record that is not in this report causes no new layout.
    auto it = std::remove(m_records.begin(), m_records.end(), record);
    if (it == m_records.end())
        return;
    m_records.erase(it, m_records.end());
    // A record allocated later at the same address would otherwise count as failed already and be
    // dropped without a message.
    m_failed.erase(record);
    ContentChanged();
}

// Runs one step for a record and returns whether it finished. A status, a lack of memory or a
// standard exception costs that record alone: it is noted, told to the user and left out later.
// The record stays in m_records here, because callers are usually looping over that list.
bool CReportContainerBand::RunForRecord(const CDBRecord* record, const std::function<void()>& step)
{
    std::string failure;
    try {
        step();
        return true;
    } catch (uint32_t status) {
        failure = "error #" + std::to_string(status);
    } catch (const std::bad_alloc&) {
        failure = "not enough memory";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The grid comes here once per column, so one bad record could fail many times. Only its first
    // failure shows a message.
    if (!m_failed.insert(record).second)
        return false;
    std::string name;
    try {
        record->GetName(name);
    } catch (...) {
        name.clear();  // the id alone names it then
    }
    std::string text = "Record #" + std::to_string(record->GetId());
    if (!name.empty())
        text += " (\"" + name + "\")";
    UI().MessageBox(text + " could not be put in the report (" + failure + "). It is left out.",
                    MsgIcon::exclamation, MsgButtons::ok);
    return false;
}

bool CReportContainerBand::DropFailedRecords()
{
    if (m_failed.empty())
        return false;
    // Erases from m_records, so it must not run inside a loop over that list unless the loop
    // starts again, as the detail layout does.
    std::erase_if(m_records, [this](CDBRecord* record) { return m_failed.count(record) != 0; });
    m_failed.clear();
    return true;
}

// ---- detail band

void CDetailReportBand::Paginate(IDrawContext& dc, const CPrinterPage* device)
{
    CReportPageWnd::Paginate(dc, device);
    CFontSpec fonts[4];
    MakeStyleFonts(m_fonts.detailFace, m_fonts.detailSize, fonts);
    const CFontSpec previous = dc.SelectFont(fonts[0]);
    m_items.items.clear();
    m_recordStarts.clear();
    CReportPageContext context(dc, fonts);
    int32_t y = 0;
    for (size_t i = 0; i < m_records.size(); ++i) {
        // The index of the record's first item. The indexes rise, which the binary search in
        // IsHeadingLine needs.
        m_recordStarts.push_back(m_items.items.size());
        if (!RunForRecord(m_records[i], [&] { m_records[i]->DrawDetail(context, m_items, y); })) {
            // Laid out again from the start without it.
            DropFailedRecords();
            m_items.items.clear();
            m_recordStarts.clear();
            y = 0;
            // The increment of the loop wraps this to 0. Each restart has removed a failed record,
            // so the restarts come to an end.
            i = size_t(-1);
            continue;
        }
        if (i + 1 == m_records.size())
            break;
        // The spacer takes no height; Place turns it into a page break.
        if (m_separatePages) {
            m_items.items.push_back(std::make_unique<CReportSpacerItem>(y));
        } else {
            // A line's room above and below, as the rules inside a block
            // have, so the rule does not touch the last line's text.
            const uint16_t gap = uint16_t(context.GetLineHeight() * 2);
            m_items.items.push_back(std::make_unique<CReportRuleItem>(2, y, gap));
            y += gap;
        }
    }
    // Has to run while the detail font is still selected, since it measures the items in this
    // context.
    Place(dc);
    dc.SelectFont(previous);
}

namespace {

using ItemList = std::vector<std::unique_ptr<CReportItem>>;

// The end of the line that starts at i: the items after it laid out at the
// same y (a label and its value, a label and its block).
size_t LineEnd(const ItemList& items, size_t i)
{
    // A line has at least one item, so loops that step from line to line always move on. A spacer
    // ends it even at the same y, which keeps a line from reaching across a page break.
    size_t j = i + 1;
    while (j < items.size() && items[j]->GetKind() != CReportItem::kSpacer && items[j]->GetY() == items[i]->GetY())
        ++j;
    return j;
}

// A line of labels only ("Release Notes:", "Computer Configuration:"): a
// heading of what follows it.
bool IsLabelLine(const ItemList& items, size_t i, size_t end)
{
    bool text = false;
    for (size_t k = i; k < end; ++k) {
        if (items[k]->GetKind() != CReportItem::kText)
            return false;
        // A value, even an empty one, makes it a field's line.
        const auto& item = static_cast<const CReportTextItem&>(*items[k]);
        if (item.GetStyle() != CPageContext::kStyleLabel && item.GetStyle() != CPageContext::kStyleHeading)
            return false;
        // A line whose labels are all empty is no heading.
        text = text || !item.GetText().empty();
    }
    return text;
}

struct LineSize {
    int32_t extent = 0;  // the tallest item
    int32_t growth = 0;  // how much taller than laid out
    bool tall = false;   // holds a block taller than a fresh page
};

LineSize MeasureLine(IDrawContext& dc, const ItemList& items, size_t i, size_t end, int32_t usable, int32_t freshRoom)
{
    LineSize size;
    for (size_t k = i; k < end; ++k) {
        const int32_t measured = items[k]->Measure(dc, usable);
        size.extent = std::max(size.extent, measured);
        // Lines are laid out with a fixed height before wrapping is known. A block set at 240 that
        // measures 960 has grown by 720; an item that turns out smaller counts as 0.
        size.growth = std::max(size.growth, measured - int32_t(items[k]->GetFixedHeight()));
        size.tall = size.tall || (items[k]->GetKind() == CReportItem::kTextBlock && measured > freshRoom);
    }
    return size;
}

}  // namespace

// A line must stay with the next one if it starts a record, holds labels only, or has an item
// marked by KeepWithNext.
bool CDetailReportBand::IsHeadingLine(size_t i, size_t end) const
{
    const auto& items = m_items.items;
    return std::binary_search(m_recordStarts.begin(), m_recordStarts.end(), i) || IsLabelLine(items, i, end) ||
           std::any_of(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end),
                       [](const auto& item) { return item->KeepsWithNext(); });
}

// Gives each item its page and its y in the whole document, where the pages lie one below the
// other. An item's document y is its strip y plus shift, and shift grows with page tops, skipped
// page ends and blocks taller than laid out. Blocks that no page can hold are split, which adds
// items while the loop runs.
void CDetailReportBand::Place(IDrawContext& dc)
{
    auto& items = m_items.items;
    const int32_t lineHeight = std::max(1, dc.GetFontMetrics().Height());
    const int32_t usable = GetUsableWidth();
    const int32_t gap = m_headerHeight + m_marginTop;             // 720 below a page's top
    const int32_t bottomGap = m_footerHeight + m_marginBottom;    // the footer line above its bottom
    const int32_t freshRoom = m_pageHeight - gap - bottomGap;
    int32_t page = 1;
    int64_t pageBottom = m_pageHeight;
    int64_t shift = gap;
    int64_t lastEnd = gap;  // below the last line placed
    m_pageStart.assign(2, 0);  // [0] unused, page 1 starts at item 0

    // Only opens the page and records its first item. The caller has to move shift or placed to
    // the new page itself.
    auto nextPage = [&](size_t index) {
        ++page;
        pageBottom += m_pageHeight;
        m_pageStart.push_back(index);
    };
    // The room a line needs where it stands: its own, and, for a heading,
    // that of the lines it keeps with up to the first that is no heading.
    // Headings with a block that no page holds together with them need a
    // fresh page: the block is split after them.
    auto roomNeeded = [&](size_t i, size_t end, const LineSize& own) -> int64_t {
        // A tall block will be split, so one text line of room is enough to start it here.
        int64_t need = own.tall ? lineHeight : own.extent;
        size_t line = i, lineEndAt = end;
        while (IsHeadingLine(line, lineEndAt) && lineEndAt < items.size() &&
               items[lineEndAt]->GetKind() != CReportItem::kSpacer) {
            const size_t next = lineEndAt;
            const size_t nextEnd = LineEnd(items, next);
            const LineSize size = MeasureLine(dc, items, next, nextEnd, usable, freshRoom);
            const int64_t withNext = int64_t(items[next]->GetY()) - items[i]->GetY() + size.extent;
            // A fresh page's full room is free only at the very top of a page, so returning it
            // sends a line that stands any lower to the next page.
            if (size.tall || withNext > freshRoom)
                return std::max<int64_t>(need, freshRoom);
            need = std::max(need, withNext);
            line = next;
            lineEndAt = nextEnd;
        }
        return need;
    };
    // Where the headings that the current line follows begin, when it
    // follows some (they moved to its page with it).
    size_t headingsFrom = items.size();
    auto holdsBlock = [&](size_t i, size_t end) {
        return std::any_of(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end),
                           [](const auto& item) { return item->GetKind() == CReportItem::kTextBlock; });
    };

    size_t i = 0;
    while (i < items.size()) {
        if (items[i]->GetKind() == CReportItem::kSpacer) {
            // Adds the rest of this page and the top gap of the next to everything that follows.
            // The new page starts after the spacer, which stays with the page it ends.
            shift += (pageBottom - lastEnd) + gap;
            lastEnd = pageBottom + gap;
            nextPage(i + 1);
            headingsFrom = items.size();
            ++i;
            continue;
        }
        size_t end = LineEnd(items, i);
        LineSize size = MeasureLine(dc, items, i, end, usable, freshRoom);
        const bool heading = IsHeadingLine(i, end);
        // A block that its headings and it overfill a page is split after
        // them, not moved away from them.
        if (!heading && headingsFrom < i && holdsBlock(i, end) &&
            int64_t(items[i]->GetY()) - items[headingsFrom]->GetY() + size.extent > freshRoom)
            size.tall = true;
        int64_t placed = items[i]->GetY() + shift;
        const int64_t pageTop = pageBottom - m_pageHeight + gap;
        // A line that does not fit moves to the next page whole, unless it
        // already stands at the top of one or follows its headings there.
        const bool afterHeadings = headingsFrom < i && size.tall;
        if (!afterHeadings && placed > pageTop && placed + roomNeeded(i, end, size) > pageBottom - bottomGap) {
            // With a page height of 15000 and a gap of 720, a line at 14500 on page 1 that does
            // not fit adds 500 + 720 to shift and lands at 15720, which is 720 below the top of
            // page 2.
            shift += (pageBottom - placed) + gap;
            placed = pageBottom + gap;
            nextPage(i);
        }
        // A run of headings keeps the index of its first one, and a line that is no heading ends
        // the run.
        headingsFrom = !heading ? items.size() : headingsFrom < i ? headingsFrom : i;
        if (!size.tall) {
            for (size_t k = i; k < end; ++k)
                items[k]->Place(int32_t(placed), page);
            // The lines below were laid out as if this one had its fixed height, so they all move
            // down by the growth.
            shift += size.growth;
            lastEnd = placed + size.extent;
            i = end;
            continue;
        }

        // A block too tall for any page: split between lines over the pages.
        const int64_t start = placed;
        // The tallest fixed height among the line's blocks, which is the part of the line the
        // strip already allows for.
        int32_t fixed = 0;
        lastEnd = placed;
        for (size_t k = i; k < end; ++k) {
            CReportItem& item = *items[k];
            if (item.GetKind() != CReportItem::kTextBlock) {
                item.Place(int32_t(placed), page);
                lastEnd = std::max(lastEnd, placed + item.GetHeight());
                continue;
            }
            auto* piece = static_cast<CReportTextBlockItem*>(&item);
            fixed = std::max<int32_t>(fixed, item.GetFixedHeight());
            for (;;) {
                const int64_t room = pageBottom - bottomGap - placed;
                int32_t height = piece->Measure(dc, usable);
                if (placed + height <= pageBottom - bottomGap) {
                    piece->Place(int32_t(placed), page);
                    lastEnd = placed + height;
                    break;
                }
                // The piece keeps what fits the room and the remainder comes back. An empty
                // remainder ends the loop even if the piece is still higher than the room, so this
                // cannot go on forever.
                std::string rest = piece->SplitToFit(dc, int32_t(room));
                height = piece->Measure(dc, usable);
                piece->Place(int32_t(placed), page);
                lastEnd = placed + height;
                if (rest.empty())
                    break;
                // The remainder becomes an item of its own, directly after the piece and with the
                // same y. The vector may move its pointers but not the items they own, so the
                // references held here stay valid.
                items.insert(items.begin() + k + 1,
                             std::make_unique<CReportTextBlockItem>(std::move(rest), piece->GetX(), piece->GetY(), 0));
                // Record starts behind the split move up by one: starts 0, 5 and 9 with a split at
                // item 6 become 0, 5 and 10. Otherwise later heading tests would look at the wrong
                // lines.
                for (size_t& first : m_recordStarts)
                    first += first > k ? 1 : 0;
                // The index now names the remainder, and the end grows to take it in.
                ++k;
                ++end;
                nextPage(k);
                placed = pageBottom - m_pageHeight + gap;
                piece = static_cast<CReportTextBlockItem*>(items[k].get());
            }
        }
        // Moves what follows by the height the line really took, page gaps included, less what was
        // laid out. A block from 10000 to 20000 with a fixed height of 240 adds 9760.
        shift += (lastEnd - start) - fixed;
        i = end;
    }
    m_rowPages = page;
    m_columnPages = 1;
    SetDocSize(m_pageWidth, int32_t(int64_t(m_pageHeight) * page));
}

void CDetailReportBand::DrawPageBody(IDrawContext& dc, int32_t page)
{
    // Entry 0 is unused, so the vector has one entry more than there are pages. Before the first
    // layout it may be empty, and then nothing is drawn.
    if (page < 1 || size_t(page) >= m_pageStart.size())
        return;
    CDrawRun run{dc, {}};
    MakeStyleFonts(m_fonts.detailFace, m_fonts.detailSize, run.fonts);
    const CFontSpec previous = dc.SelectFont(run.fonts[0]);
    run.originX = DocToViewX(m_marginLeft);
    // Items hold their y in the whole document, so the origin is the top of the document and not
    // that of the page.
    run.originY = DocToViewY(0);
    // The page ends where the next one starts; the last page runs to the end of the items.
    const size_t end = size_t(page) + 1 < m_pageStart.size() ? m_pageStart[page + 1] : m_items.items.size();
    for (size_t i = m_pageStart[page]; i < end; ++i)
        m_items.items[i]->Draw(run);
    dc.SelectFont(previous);
}

void CDetailReportBand::DrawPageHeader(IDrawContext& dc, int32_t page)
{
    DrawHeaderIn(dc, page, CreatePointFont(m_fonts.detailFace, m_fonts.detailSize, kFontItalic));
}

void CDetailReportBand::WriteText(CFile& file)
{
    DropFailedRecords();
    bool first = true;
    for (CDBRecord* record : m_records) {
        // Each record's text is kept only when the record wrote it whole.
        CMemFile text;
        if (!RunForRecord(record, [&] { record->WriteDetailText(text); }))
            continue;
        // The separator goes before a record and first is cleared only after a success, so a
        // failed record leaves no stray separator.
        if (!first)
            PutText(file, m_separatePages ? std::string(80, '=') + "\r\n" : "\r\n\r\n");
        first = false;
        file.Write(text.Data(), uint32_t(text.Bytes().size()));
    }
    // Waits for the end of the loop, which walks m_records.
    DropFailedRecords();
}

// ---- grid band

std::vector<std::pair<size_t, size_t>> PartitionColumns(const std::vector<int32_t>& widths, int32_t usableWidth)
{
    // Ranges are half open. Widths 3000, 4000 and 5000 on a usable 9000 give 0 to 2 and 2 to 3,
    // because the third column would bring the sum to 12000.
    std::vector<std::pair<size_t, size_t>> ranges;
    int64_t sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        // The first column of a range is taken whatever its width, so a column wider than the page
        // gets a range of its own and no range is empty.
        if (i > first && sum + widths[i] > usableWidth) {
            ranges.emplace_back(first, i);
            first = i;
            sum = 0;
        }
        sum += widths[i];
    }
    // With no columns there is still one empty range, which keeps the page count at 1 or more.
    if (first < widths.size() || ranges.empty())
        ranges.emplace_back(first, widths.size());
    return ranges;
}

void CListReportBand::Init(std::vector<CDBRecord*> records, std::vector<CReportColumn> columns,
                           const std::string& title)
{
    CReportContainerBand::Init(std::move(records), title);
    m_source = std::move(columns);
}

void CListReportBand::Paginate(IDrawContext& dc, const CPrinterPage* device)
{
    CReportPageWnd::Paginate(dc, device);
    if (!m_hasSource)
        return;
    const CFontSpec previous = dc.SelectFont(CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, 0));
    const CFontMetrics metrics = dc.GetFontMetrics();
    // The extra 40 matches the distance that drawing leaves between a text's y and the bottom of
    // its row.
    m_rowHeight = metrics.Height() + metrics.externalLeading + 40;
    const int32_t usable = GetUsableWidth();

    m_columns.clear();
    m_widths.clear();
    std::vector<int32_t> needed;
    std::string text;
    for (const CReportColumn& column : m_source) {
        // A column without a heading is left out here and in the text export. The three vectors
        // below are filled together, so one index fits them all.
        if (column.heading.empty())
            continue;
        int32_t width = dc.GetTextWidth(column.heading);
        for (const CDBRecord* record : m_records)
            (void)RunForRecord(record, [&] {  // a failed record is dropped below
                text.clear();
                if (record->GetFieldText(uint16_t(column.fieldId), text, nullptr))
                    width = std::max(width, dc.GetTextWidth(text));
            });
        m_columns.push_back(column);
        // Keeps the full width a column asks for, while the width used is capped so that one
        // column fits on a page. Comparing the two later shows which columns may need their text
        // cut.
        needed.push_back(width + 360);
        m_widths.push_back(std::min(width + 360, usable - 360));
    }
    // A wide column that would start a new column page takes what is left
    // of the current one instead.
    int64_t running = 0;
    // With 12000 usable and widths 5000 and 9000, the second would overflow. It is wider than 5760
    // and 5000 + 5760 still fits, so it gets the remaining 7000. The loop ends there, so one
    // column at most is narrowed.
    for (int32_t& width : m_widths) {
        if (running + width <= usable) {
            running += width;
        } else if (width > 5760 && running + 5760 < usable) {
            width = int32_t(usable - running);
            break;
        } else {
            // The column starts a new column page, just as PartitionColumns will decide from the
            // same widths.
            running = width;
        }
    }
    // After the measuring, which walks the records, and before they are counted into pages.
    DropFailedRecords();
    m_mayCut.assign(m_widths.size(), 0);
    for (size_t c = 0; c < m_widths.size(); ++c)
        m_mayCut[c] = m_widths[c] < needed[c];
    m_columnRanges = PartitionColumns(m_widths, usable);
    m_columnPages = int32_t(m_columnRanges.size());
    // The heading takes a row and a quarter at the top of the page, the same distance that
    // DrawPageBody moves down before the first record.
    const int64_t rowArea = int64_t(m_pageHeight) - m_headerHeight - m_footerHeight - m_marginTop - m_marginBottom -
                            (m_rowHeight + m_rowHeight / 4);
    m_rowsPerPage = std::max<int32_t>(1, int32_t(rowArea / std::max(1, m_rowHeight)));
    const int64_t count = int64_t(m_records.size());
    // Rounded up: 85 records at 41 per page give 125 / 41, or 3 pages. An empty report keeps one
    // page for its headings.
    m_rowPages = std::max<int32_t>(1, int32_t((count + m_rowsPerPage - 1) / m_rowsPerPage));
    SetDocSize(m_pageWidth, int32_t(std::min<int64_t>(INT32_MAX, int64_t(m_columnPages) * m_rowPages * m_pageHeight)));
    dc.SelectFont(previous);
}

std::string CListReportBand::CutToFit(IDrawContext& dc, const std::string& text, int32_t width)
{
    if (dc.GetTextWidth(text) <= width)
        return text;
    const int32_t room = width - dc.GetTextWidth("...");
    // The longest prefix (on a character boundary) that fits the room.
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // Rounding up puts the middle above lo before it is cut back to a character boundary. If
        // the cut brings it down to lo, this step can gain nothing and the search stops.
        const size_t mid = Utf8CutLength(text.data(), text.size(), (lo + hi + 1) / 2);
        if (mid <= lo) {
            hi = lo;
            break;
        }
        if (dc.GetTextWidth(text.substr(0, mid)) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.substr(0, Utf8CutLength(text.data(), text.size(), lo)) + "...";
}

void CListReportBand::DrawPageBody(IDrawContext& dc, int32_t page)
{
    if (!m_hasSource || m_columnRanges.empty() || page < 1)
        return;
    const CFontSpec upright = CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, 0);
    const CFontSpec bold = CreatePointFont(m_fonts.gridFace, m_fonts.gridSize, kFontBold);
    const CFontSpec previous = dc.SelectFont(bold);
    const uint32_t grey = RGB24(192, 192, 192);
    // Pages run across the column ranges first and then down the rows. With two ranges, page 3
    // shows the first range of the second group of rows, and page 4 the second range.
    const size_t columnPage = size_t(page - 1) % m_columnRanges.size();
    const int64_t rowPage = (page - 1) / int64_t(m_columnRanges.size());
    const auto [first, last] = m_columnRanges[columnPage];

    const int32_t left = DocToViewX(m_marginLeft);
    const int32_t top = DocToViewY(int32_t((int64_t(page) - 1) * m_pageHeight + m_headerHeight + m_marginTop));
    int32_t right = left;
    for (size_t c = first; c < last; ++c)
        right += m_widths[c];

    int32_t bottom = top + m_rowHeight;
    int32_t x = left;
    for (size_t c = first; c < last; ++c) {
        dc.PutText(x + 40, bottom - 40, m_columns[c].heading);
        x += m_widths[c];
    }
    dc.SelectFont(upright);
    // From the bottom of the heading row to the bottom of the first record's row, a quarter row
    // being left between them.
    bottom += m_rowHeight / 4 + m_rowHeight;
    if (m_gridLines)
        dc.DrawLine(left, bottom - m_rowHeight, right, bottom - m_rowHeight, 10, grey);
    std::string text;
    const int64_t firstRecord = rowPage * m_rowsPerPage;
    const int64_t end = std::min<int64_t>(int64_t(m_records.size()), firstRecord + m_rowsPerPage);
    for (int64_t r = firstRecord; r < end; ++r) {
        const CDBRecord* record = m_records[size_t(r)];
        if (m_gridLines)
            dc.DrawLine(left, bottom - m_rowHeight, left, bottom, 10, grey);
        x = left;
        for (size_t c = first; c < last; ++c) {
            text.clear();
            // Only a column narrowed below its widest text can need cutting.
            bool has = false;
            if (!RunForRecord(record, [&] { has = record->GetFieldText(uint16_t(m_columns[c].fieldId), text, nullptr); }))
                ContentChanged();  // laid out again without it
            else if (has && !text.empty())
                dc.PutText(x + 40, bottom - 40, m_mayCut[c] ? CutToFit(dc, text, m_widths[c] - 40) : text);
            // Moves on for empty and failed cells too, so the later columns stay below their
            // headings.
            x += m_widths[c];
            if (m_gridLines)
                dc.DrawLine(x, bottom - m_rowHeight, x, bottom, 10, grey);
        }
        if (m_gridLines)
            dc.DrawLine(left, bottom, right, bottom, 10, grey);
        bottom += m_rowHeight;
    }
    dc.SelectFont(previous);
}

void CListReportBand::WriteText(CFile& file)
{
    std::string date;
    FormatDate(GetCurrentDateTime(), false, date);
    std::string out = m_title + "\r\n" + date + "\r\n\r\n";
    bool firstColumn = true;
    // Goes by the source columns and not the laid-out ones, so the export works before any
    // pagination.
    for (const CReportColumn& column : m_source) {
        if (column.heading.empty())
            continue;
        if (!firstColumn)
            out += '\t';
        out += column.heading;
        firstColumn = false;
    }
    out += "\r\n";
    PutText(file, out);
    std::string text;
    DropFailedRecords();
    for (const CDBRecord* record : m_records) {
        out.clear();
        firstColumn = true;
        const bool whole = RunForRecord(record, [&] {
            for (const CReportColumn& column : m_source) {
                if (column.heading.empty())
                    continue;
                if (!firstColumn)
                    out += '\t';
                text.clear();
                if (record->GetFieldText(uint16_t(column.fieldId), text, nullptr))
                    out += text;
                // Cleared even when the field gave no text, so a row has as many tabs as the
                // heading line.
                firstColumn = false;
            }
        });
        // The row was built in memory, so a record that failed halfway leaves nothing in the file.
        if (!whole)
            continue;
        out += "\r\n";
        PutText(file, out);
    }
    DropFailedRecords();
}
