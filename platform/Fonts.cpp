/*
 * Builds font descriptions from a face, a point size and style bits. The public creators differ in
 * how they turn points into a height, and they share MakeFont for the rest. The display set by
 * SetDisplayInfo is not owned and is asked again at each screen conversion, so it must outlive its
 * use.
 */
#include "platform/Fonts.h"

namespace {

IDisplayInfo* g_display = nullptr;

CFontSpec MakeFont(const std::string& face, int32_t height, uint32_t style)
{
    CFontSpec f;
    f.face = face;
    f.height = height;
    f.weight = (style & kFontBold) ? 700 : 400;
    f.underline = (style & kFontUnderline) != 0;
    f.italic = (style & kFontItalic) != 0;
    f.charset = 0;
    return f;
}

}  // namespace

void SetDisplayInfo(IDisplayInfo* display)
{
    g_display = display;
}

int ScreenVerticalDpi()
{
    const int dpi = g_display ? g_display->VerticalDpi() : 96;
    // A display that answers zero or less also counts as 96.
    return dpi > 0 ? dpi : 96;
}

CFontSpec CreatePointFont(const std::string& face, int size, uint32_t style)
{
    return MakeFont(face, -(size * 1440 / 72), style);
}

CFontSpec CreateFontByIndex(int faceNumber, int size, uint32_t style, bool toScreen)
{
    return CreateFontByName(GetFontFaceName(faceNumber), size, style, toScreen);
}

CFontSpec CreateFontByName(const std::string& face, int size, uint32_t style, bool toScreen)
{
    // Integer division drops the fraction: 10 points at 96 dots give 960 / 72 = 13, so -13.
    const int32_t height = toScreen ? -(size * ScreenVerticalDpi() / 72) : -size;
    return MakeFont(face, height, style);
}

void GetFontFaceName(int faceNumber, std::string& out)
{
    switch (faceNumber) {
    case 1:
        out = "Helv";
        break;
    case 2:
        out = "Times New Roman";
        break;
    case 3:
        out = "MS Sans Serif";
        break;
    default:
        out = "System";
        break;
    }
}

std::string GetFontFaceName(int faceNumber)
{
    std::string out;
    GetFontFaceName(faceNumber, out);
    return out;
}
