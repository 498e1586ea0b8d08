// Fonts for screen and print, described as plain values; the Qt side turns
// a CFontSpec into a QFont (platform/qt/QtServices.h).
#pragma once

#include <cstdint>
#include <string>

// Style bits.
constexpr uint32_t kFontBold = 1;
constexpr uint32_t kFontUnderline = 2;
constexpr uint32_t kFontItalic = 4;

struct CFontSpec {
    std::string face;
    // Negative: the character height in the drawing unit (pixels on screen,
    // twentieths of a point on pages drawn in that unit).
    int32_t height = 0;
    int32_t weight = 400;  // 700 bold
    bool underline = false;
    bool italic = false;
    uint8_t charset = 0;   // ANSI

    bool operator==(const CFontSpec&) const = default;
};

class IDisplayInfo {
public:
    virtual ~IDisplayInfo() = default;
    virtual int VerticalDpi() = 0;
};

void SetDisplayInfo(IDisplayInfo* display);  // nullptr: 96 dots per inch
int ScreenVerticalDpi();

// Height -size x 20 (size in points, the page unit is 1/1440 inch).
CFontSpec CreatePointFont(const std::string& face, int size, uint32_t style);
// Face 1 "Helv", 2 "Times New Roman", 3 "MS Sans Serif", any other "System".
// Height -size, or to the screen -(size x vertical DPI / 72).
CFontSpec CreateFontByIndex(int faceNumber, int size, uint32_t style, bool toScreen);
CFontSpec CreateFontByName(const std::string& face, int size, uint32_t style, bool toScreen);
void GetFontFaceName(int faceNumber, std::string& out);
std::string GetFontFaceName(int faceNumber);
