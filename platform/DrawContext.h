// A page drawing surface in twips (1/1440 inch), y growing downward, text
// placed on its baseline. The report layer lays out and draws through it;
// the Qt side maps it onto screens, printers and PDF files, and tests use
// the recording context below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Fonts.h"

struct CFontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t Height() const { return ascent + descent; }
};

constexpr uint32_t RGB24(uint8_t r, uint8_t g, uint8_t b)
{
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

class IDrawContext {
public:
    virtual ~IDrawContext() = default;

    // Selects the font (height in twips, negative = character height) and
    // answers the one it replaces, for restoring.
    virtual CFontSpec SelectFont(const CFontSpec& font) = 0;
    virtual CFontMetrics GetFontMetrics() const = 0;
    virtual int32_t GetTextWidth(const std::string& text) const = 0;
    // Answers the x where the text ends.
    virtual int32_t DrawText(int32_t x, int32_t baseline, const std::string& text) = 0;
    // The same where the end does not matter (it may be cheaper).
    virtual void PutText(int32_t x, int32_t baseline, const std::string& text) { DrawText(x, baseline, text); }
    // Word-wrapped in the width, no prefix characters: the height it needs,
    // and drawing it with its first line's top at y.
    virtual int32_t MeasureWrapped(const std::string& text, int32_t width) const = 0;
    virtual void DrawWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text) = 0;
    virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth, uint32_t rgb) = 0;
    // Outline in black, inside filled with the colour.
    virtual void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t fillRgb) = 0;

    // Documents and pages, for printers and files; screens answer true.
    virtual bool StartDocument(const std::string& name) { return true; }
    virtual bool StartPage() { return true; }
    virtual bool EndPage() { return true; }
    virtual bool EndDocument() { return true; }
    // After EndDocument of a document that failed: a file it wrote is
    // removed, so no cut copy stays where the user asked for the whole.
    virtual void DiscardDocument() {}
};

// Fixed metrics: every character (byte) is 3/5 of the font's height wide,
// ascent 4/5 and descent 1/5 of the height, internal leading 1/10, external
// leading 1/20. Records every drawing call.
class CRecordingDrawContext : public IDrawContext {
public:
    struct Call {
        std::string op;     // "text", "wrap", "line", "rect", "startdoc", "startpage", "endpage", "enddoc"
        std::string text;
        uint32_t style = 0;  // kFontBold | kFontItalic of the font in use
        int32_t x = 0, y = 0, x2 = 0, y2 = 0;
        bool operator==(const Call&) const = default;
    };

    CFontSpec SelectFont(const CFontSpec& font) override;
    CFontMetrics GetFontMetrics() const override;
    int32_t GetTextWidth(const std::string& text) const override;
    int32_t DrawText(int32_t x, int32_t baseline, const std::string& text) override;
    int32_t MeasureWrapped(const std::string& text, int32_t width) const override;
    void DrawWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text) override;
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth, uint32_t rgb) override;
    void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t fillRgb) override;
    bool StartDocument(const std::string& name) override;
    bool StartPage() override;
    bool EndPage() override;
    bool EndDocument() override;

    // Lines of a wrapped text, as MeasureWrapped breaks them.
    std::vector<std::string> WrapLines(const std::string& text, int32_t width) const;

    std::vector<Call> calls;
    CFontSpec font;
    // A page that cannot be started: the count of pages that start first.
    int failPageAfter = -1;
    bool failDocument = false;
    int pagesStarted = 0;

private:
    int32_t Em() const { return font.height < 0 ? -font.height : (font.height ? font.height : 200); }
    uint32_t Style() const;
};
