/*
 * Checks the font specs built from a face number or a face name, a size and style bits: which
 * face, weight and height come out. Heights depend on the display service only when the last flag
 * is set, so that test puts in a display of known resolution and takes it out again.
 */
#include "platform/Fonts.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

namespace {
class CFixedDisplay : public IDisplayInfo {
public:
    explicit CFixedDisplay(int dpi) : m_dpi(dpi) {}
    int VerticalDpi() override { return m_dpi; }

private:
    int m_dpi;
};
}  // namespace

TEST(Fonts, FaceNumbers)
{
    EXPECT_EQ(GetFontFaceName(1), "Helv");
    EXPECT_EQ(GetFontFaceName(2), "Times New Roman");
    EXPECT_EQ(GetFontFaceName(3), "MS Sans Serif");
    EXPECT_EQ(GetFontFaceName(0), "System");
    EXPECT_EQ(GetFontFaceName(7), "System");
    std::string out;
    GetFontFaceName(-1, out);
    EXPECT_EQ(out, "System");
    EXPECT_EQ(CreateFontByIndex(7, 10, 0, false).face, "System");
}

TEST(Fonts, StyleBits)
{
    struct Case {
        uint32_t style;
        int32_t weight;
        bool underline;
        bool italic;
    };
    // The bits combine freely: 1 is bold, 2 underline and 4 italic, so 5 gives weight 700 with
    // italic.
    const Case cases[] = {
        {0, 400, false, false},
        {1, 700, false, false},
        {2, 400, true, false},
        {4, 400, false, true},
        {5, 700, false, true},
        {7, 700, true, true},
    };
    for (const Case& c : cases) {
        for (const CFontSpec& f : {CreateFontByIndex(2, 12, c.style, false), CreatePointFont("Arial", 12, c.style)}) {
            EXPECT_EQ(f.weight, c.weight) << c.style;
            EXPECT_EQ(f.underline, c.underline) << c.style;
            EXPECT_EQ(f.italic, c.italic) << c.style;
            EXPECT_EQ(f.charset, 0);
        }
    }
}

TEST(Fonts, Heights)
{
    // A point font counts 20 units to the point, so 10 points give -200; the other two makers,
    // with the flag off, just negate the size.
    EXPECT_EQ(CreatePointFont("Arial", 10, 0).height, -200);
    EXPECT_EQ(CreatePointFont("Arial", 9, 0).height, -180);
    EXPECT_EQ(CreateFontByIndex(1, 10, 0, false).height, -10);
    EXPECT_EQ(CreateFontByName("Courier", 8, 0, false).height, -8);

    EXPECT_EQ(CreateFontByIndex(1, 9, 0, true).height, -12);   // 96 dpi without a display service
    // With the flag on, the height is size * dpi / 72, negated: 10 * 96 / 72 is 13.33, cut to 13.
    // At 120 dpi, size 9 gives 15.
    EXPECT_EQ(CreateFontByIndex(1, 10, 0, true).height, -13);  // 13.3 truncated
    CFixedDisplay display(120);
    CServiceGuard displayGuard(SetDisplayInfo, &display);
    EXPECT_EQ(ScreenVerticalDpi(), 120);
    EXPECT_EQ(CreateFontByName("Courier", 9, 0, true).height, -15);
    EXPECT_EQ(CreateFontByIndex(3, 12, 0, true).height, -20);
    // Restored by hand, ahead of the guard's own end, so that the fallback to 96 can be checked
    // here.
    displayGuard.Restore();
    EXPECT_EQ(ScreenVerticalDpi(), 96);
}
