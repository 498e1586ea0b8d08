/*
 * Measures and draws the pieces of a detail page: text in a run, wrapped blocks and rules. Measure
 * has to come first, since SplitToFit and the drawing of blocks and rules use the sizes it stores.
 * Draw then adds the placed y to the origin in CDrawRun. Text items also leave the end of their
 * text there, so they must be drawn in reading order.
 */
#include "reports/ReportItems.h"

#include "foundation/Utf8.h"

#include <vector>

CReportTextItem::CReportTextItem(const std::string& text, uint16_t style, int32_t x, int32_t y,
                                 uint16_t fixedHeight)
    : CReportItem(kText, x, y, fixedHeight), m_text(Utf8Cut(text, 255)), m_style(style)
{
}

int32_t CReportTextItem::Measure(IDrawContext&, int32_t availableWidth)
{
    m_height = m_fixedHeight;
    m_width = availableWidth;
    return m_height;
}

void CReportTextItem::Draw(CDrawRun& run) const
{
    if (m_text.empty())
        return;
    IDrawContext& dc = run.dc;
    // A style above 3 has no entry in the run's fonts and is drawn in the font already selected.
    const CFontSpec previous = m_style <= 3 ? dc.SelectFont(run.fonts[m_style]) : CFontSpec();
    int32_t x = run.runX;
    int32_t baseline = run.runBaseline;
    // With x -1 the text goes on where the previous text item ended, on the same baseline.
    // Otherwise the baseline lies one font height below the placed y, so the font must be selected
    // before this.
    if (m_x != -1) {
        x = run.originX + m_x;
        baseline = run.originY + m_placedY + dc.GetFontMetrics().Height();
    }
    run.runX = dc.DrawText(x, baseline, m_text);
    run.runBaseline = baseline;
    if (m_style <= 3)
        dc.SelectFont(previous);
}

CReportTextBlockItem::CReportTextBlockItem(std::string text, int32_t x, int32_t y, uint16_t fixedHeight)
    : CReportItem(kTextBlock, x, y, fixedHeight), m_text(std::move(text))
{
}

int32_t CReportTextBlockItem::Measure(IDrawContext& dc, int32_t availableWidth)
{
    m_width = availableWidth;
    const int32_t x = m_x > 0 ? m_x : 0;
    const int32_t wrapped = m_text.empty() ? 0 : dc.MeasureWrapped(m_text, availableWidth - x);
    // Text wrapped to 900 in a block fixed at 240 gives 900; empty text gives 240.
    m_height = wrapped > m_fixedHeight ? wrapped : m_fixedHeight;
    return m_height;
}

// Needs the width from an earlier Measure. m_height still describes the uncut text afterwards,
// until Measure runs again.
std::string CReportTextBlockItem::SplitToFit(IDrawContext& dc, int32_t maxHeight)
{
    const int32_t width = m_width - (m_x > 0 ? m_x : 0);
    // Break positions: before each blank or line end.
    std::vector<size_t> breaks;
    for (size_t i = 1; i < m_text.size(); ++i) {
        const char c = m_text[i];
        // The '\n' of a "\r\n" pair is no break of its own, so the pair is never split.
        if ((c == ' ' || c == '\r' || c == '\n') && m_text[i - 1] != '\r')
            breaks.push_back(i);
    }
    // The longest prefix that fits; at least one piece so that the rest shrinks.
    size_t lo = 0, hi = breaks.size();
    // lo counts the breaks known to fit. With breaks at 4, 9 and 15, where 9 fits and 15 does not,
    // mid is 2, then 3, and lo ends at 2: the cut is at 9. Rounding mid up keeps lo = mid from
    // looping forever.
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (dc.MeasureWrapped(m_text.substr(0, breaks[mid - 1]), width) <= maxHeight)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (breaks.empty())
        return {};
    const size_t cut = breaks[lo == 0 ? 0 : lo - 1];
    size_t restStart = cut;
    if (m_text[restStart] == '\r' && restStart + 1 < m_text.size() && m_text[restStart + 1] == '\n')
        restStart += 2;
    else
        restStart += 1;
    std::string rest = m_text.substr(restStart);
    m_text.resize(cut);
    return rest;
}

void CReportTextBlockItem::Draw(CDrawRun& run) const
{
    if (m_text.empty() || m_x == -1)
        return;
    IDrawContext& dc = run.dc;
    const CFontSpec previous = dc.SelectFont(run.fonts[0]);
    const int32_t top = run.originY + m_placedY + dc.GetFontMetrics().descent;
    dc.DrawWrapped(run.originX + m_x, top, m_width - m_x, m_height, m_text);
    dc.SelectFont(previous);
}

int32_t CReportRuleItem::Measure(IDrawContext&, int32_t availableWidth)
{
    m_height = m_fixedHeight;
    m_width = availableWidth;
    return m_height;
}

void CReportRuleItem::Draw(CDrawRun& run) const
{
    // The lines are centred in the height and lie one unit apart: 2 lines in 240 start 119 down.
    int32_t y = run.originY + m_placedY + (m_height - m_lineCount) / 2;
    for (uint16_t i = 0; i < m_lineCount; ++i, ++y)
        run.dc.DrawLine(run.originX + m_x, y, run.originX + m_x + m_width, y, 0, RGB24(0, 0, 0));
}
