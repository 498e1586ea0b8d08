// The placed pieces of a detail page. A record lays its block out as items
// (through CReportPageContext); the detail band places them on pages and
// draws them. Items own copies of their texts, so pages never point into
// records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DrawContext.h"

// What every item drawn in one page body shares: the four fonts (upright,
// bold, italic, bold italic), the origin and the text run position.
struct CDrawRun {
    IDrawContext& dc;
    CFontSpec fonts[4];
    int32_t originX = 0;
    int32_t originY = 0;  // view coordinates of the document's y 0
    int32_t runX = 0;
    int32_t runBaseline = 0;
};

class CReportItem {
public:
    enum Kind : uint16_t { kSpacer = 1, kText = 2, kTextBlock = 3, kRule = 4 };

    CReportItem(uint16_t kind, int32_t x, int32_t y, uint16_t fixedHeight)
        : m_x(x), m_y(y), m_fixedHeight(fixedHeight), m_placedY(y), m_height(fixedHeight), m_kind(kind)
    {
    }
    virtual ~CReportItem() = default;

    virtual void Draw(CDrawRun& run) const {}
    virtual int32_t Measure(IDrawContext& dc, int32_t availableWidth) { return 0; }
    uint16_t GetFixedHeight() const { return m_fixedHeight; }

    uint16_t GetKind() const { return m_kind; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    int32_t GetPlacedY() const { return m_placedY; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetPage() const { return m_page; }
    void Place(int32_t placedY, int32_t page)
    {
        m_placedY = placedY;
        m_page = page;
    }
    // Its line goes to the page of the line after it.
    bool KeepsWithNext() const { return m_keepWithNext; }
    void SetKeepWithNext() { m_keepWithNext = true; }

protected:
    int32_t m_x;
    int32_t m_y;
    uint16_t m_fixedHeight;
    int32_t m_placedY;
    int32_t m_height;  // measured; blocks may pass 16 bits
    int32_t m_width = 0;
    int32_t m_page = 0;
    uint16_t m_kind;
    bool m_keepWithNext = false;
};

// A page break.
class CReportSpacerItem : public CReportItem {
public:
    explicit CReportSpacerItem(int32_t y) : CReportItem(kSpacer, 0, y, 0) {}
};

class CReportTextItem : public CReportItem {
public:
    // style 0 upright, 1 bold, 2 italic, 3 bold italic; x -1 continues the
    // run. The text is cut to 255 characters.
    CReportTextItem(const std::string& text, uint16_t style, int32_t x, int32_t y, uint16_t fixedHeight);
    void Draw(CDrawRun& run) const override;
    int32_t Measure(IDrawContext& dc, int32_t availableWidth) override;
    const std::string& GetText() const { return m_text; }
    uint16_t GetStyle() const { return m_style; }

private:
    std::string m_text;
    uint16_t m_style;
};

// Word-wrapped text, always drawn in the upright font.
class CReportTextBlockItem : public CReportItem {
public:
    CReportTextBlockItem(std::string text, int32_t x, int32_t y, uint16_t fixedHeight);
    void Draw(CDrawRun& run) const override;
    int32_t Measure(IDrawContext& dc, int32_t availableWidth) override;
    const std::string& GetText() const { return m_text; }
    // Cuts the block so that its first part fits maxHeight, breaking between
    // words or lines; answers the rest (empty when nothing could be cut).
    std::string SplitToFit(IDrawContext& dc, int32_t maxHeight);

private:
    std::string m_text;
};

class CReportRuleItem : public CReportItem {
public:
    CReportRuleItem(uint16_t lineCount, int32_t y, uint16_t fixedHeight)
        : CReportItem(kRule, 0, y, fixedHeight), m_lineCount(lineCount)
    {
    }
    void Draw(CDrawRun& run) const override;
    int32_t Measure(IDrawContext& dc, int32_t availableWidth) override;
    uint16_t GetLineCount() const { return m_lineCount; }

private:
    uint16_t m_lineCount;
};
