/*
 * Computes text sizes from the selected font's height alone and appends drawing and document calls
 * to a list instead of painting. SelectFont changes the font that later measuring, wrapping and
 * style flags use, so it has to come before them.
 */
#include "platform/DrawContext.h"

CFontSpec CRecordingDrawContext::SelectFont(const CFontSpec& next)
{
    CFontSpec previous = font;
    font = next;
    return previous;
}

CFontMetrics CRecordingDrawContext::GetFontMetrics() const
{
    const int32_t em = Em();
    // An em of 200 gives 160, 40, 20 and 10. Each division drops its remainder: an em of 12 gives
    // ascent 9 and descent 2, so Height() is 11.
    return {em * 4 / 5, em / 5, em / 10, em / 20};
}

int32_t CRecordingDrawContext::GetTextWidth(const std::string& text) const
{
    return int32_t(text.size()) * (Em() * 3 / 5);
}

uint32_t CRecordingDrawContext::Style() const
{
    return (font.weight >= 700 ? kFontBold : 0) | (font.italic ? kFontItalic : 0);
}

int32_t CRecordingDrawContext::DrawText(int32_t x, int32_t baseline, const std::string& text)
{
    calls.push_back({"text", text, Style(), x, baseline});
    return x + GetTextWidth(text);
}

std::vector<std::string> CRecordingDrawContext::WrapLines(const std::string& text, int32_t width) const
{
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            flush();
            // A CR LF pair counts as one break, as does a lone CR or LF.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\r' && text[end] != '\n')
            ++end;
        const std::string word = text.substr(i, end - i);
        const std::string joined = line.empty() ? word : line + " " + word;
        // A word wider than the width is not split: it stays whole on a line of its own.
        if (!line.empty() && GetTextWidth(joined) > width) {
            flush();
            line = word;
        } else {
            line = joined;
        }
        i = end;
        // Skips one space only, so a second one yields an empty word and "a  b" keeps both spaces
        // when it fits on the line.
        if (i < text.size() && text[i] == ' ')
            ++i;
    }
    // Empty text still gives one empty line and so measures one line high; a trailing break adds
    // no further line.
    if (!line.empty() || lines.empty())
        flush();
    return lines;
}

int32_t CRecordingDrawContext::MeasureWrapped(const std::string& text, int32_t width) const
{
    return int32_t(WrapLines(text, width).size()) * GetFontMetrics().Height();
}

void CRecordingDrawContext::DrawWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text)
{
    calls.push_back({"wrap", text, Style(), x, y, x + width, y + height});
}

void CRecordingDrawContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, uint32_t)
{
    calls.push_back({"line", {}, 0, x1, y1, x2, y2});
}

void CRecordingDrawContext::DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t)
{
    calls.push_back({"rect", {}, 0, x, y, x + width, y + height});
}

bool CRecordingDrawContext::StartDocument(const std::string& name)
{
    calls.push_back({"startdoc", name});
    return !failDocument;
}

bool CRecordingDrawContext::StartPage()
{
    // With failPageAfter at 2, two pages start and the third is refused without being recorded; a
    // negative value refuses none.
    if (failPageAfter >= 0 && pagesStarted >= failPageAfter)
        return false;
    ++pagesStarted;
    calls.push_back({"startpage", {}});
    return true;
}

bool CRecordingDrawContext::EndPage()
{
    calls.push_back({"endpage", {}});
    return true;
}

bool CRecordingDrawContext::EndDocument()
{
    calls.push_back({"enddoc", {}});
    return true;
}
