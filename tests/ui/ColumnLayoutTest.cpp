// The widget-free rules of the list views: stored layouts, sort marks,
// column insertion and removal, titles and cut-to-fit.
#include "ui/lists/ColumnLayout.h"
#include "ui/framework/CutToFit.h"
#include "ui/lists/RecordListFrame.h"

#include <gtest/gtest.h>
#include <iterator>

namespace {

// Three plain columns whose widths of 292, 80 and 80 put their left edges at 0, 292 and 372. No
// sort is given here, so the set's own starting sort applies: column 2 ascending, no secondary.
// The byte layout, the click steps and the hit zones below depend on these widths and on that
// sort.
CColumnSet ConfigDefaults()
{
    CColumnSet set;
    set.Append({1, 292, 20, 800, kFormatLeft, "Name"});
    set.Append({2, 80, 20, 200, kFormatLeft, "Brand"});
    set.Append({3, 80, 20, 200, kFormatRight, "Model"});
    return set;
}

// Takes ints so that values above 127 can stand in the list without a cast each. Appending one at
// a time keeps the zero bytes, at which a C string literal would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// Must stay in step with ConfigDefaults(), as it is compared whole with what that set writes. The
// tests for broken layouts also patch it by index and cut it by length, so a longer title or
// another column moves the offsets they use.
const std::string kConfigLayout = Bytes({
    0x01, 0x02, 0x00, 0x03,
    0x00, 0x01, 0x01, 0x24, 0x00, 0x14, 0x03, 0x20, 0x00, 0x81, 0x04, 'N', 'a', 'm', 'e', 0x00, 0x00,
    0x00, 0x02, 0x00, 0x50, 0x00, 0x14, 0x00, 0xc8, 0x00, 0x81, 0x05, 'B', 'r', 'a', 'n', 'd', 0x00, 0x00,
    0x00, 0x03, 0x00, 0x50, 0x00, 0x14, 0x00, 0xc8, 0x00, 0x82, 0x05, 'M', 'o', 'd', 'e', 'l', 0x00, 0x00,
    0x00, 0x02, 0xff, 0xff, 0x00, 0x01, 0x00, 0x01});

}  // namespace

TEST(ColumnLayout, ConfigDefaultsWriteTheDocumentedBytesAndReadBack)
{
    const CColumnSet set = ConfigDefaults();
    ASSERT_EQ(kConfigLayout.size(), 65u);
    EXPECT_EQ(set.WriteLayout(), kConfigLayout);

    // Starts with a column of its own, so equality with the written set shows that reading
    // replaces the old columns rather than adding to them.
    CColumnSet read;
    read.Append({9, 10, 10, 10, kFormatLeft, "Old"});
    size_t used = 0;
    ASSERT_EQ(read.ReadLayout(kConfigLayout.data(), kConfigLayout.size(), &used), 0u);
    EXPECT_EQ(used, 65u);
    EXPECT_EQ(read.Columns(), set.Columns());
    EXPECT_EQ(read.Sort(), set.Sort());
    // The left edge is worked out from the widths before it: 292 + 80 = 372.
    EXPECT_EQ(read.At(3)->left, 372);
}

TEST(ColumnLayout, OlderVersionsReadAndBadOnesLeaveTheColumnsAlone)
{
    // Version 0x0100: no flags, no sort words; a negative field is fixed.
    std::string v100 = Bytes({0x01, 0x00, 0x00, 0x02,
                              0xff, 0xfb, 0x00, 0x40, 0x00, 0x14, 0x01, 0x90, 0x00, 0x81, 0x01, 'A',
                              0x00, 0x00, 0x00, 0x40, 0x00, 0x14, 0x01, 0x90, 0x00, 0x81, 0x01, 'B'});
    CColumnSet set = ConfigDefaults();
    // Moves the sort off its starting column 2, so that a reader which reset the sort could not
    // pass for one that keeps it. Column 1 also still exists in the two-column layout read next.
    set.Sort().primary = 1;
    ASSERT_EQ(set.ReadLayout(v100.data(), v100.size()), 0u);
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.At(1)->fieldId, -5);
    EXPECT_TRUE(set.At(1)->IsFixed());
    EXPECT_FALSE(set.At(2)->IsFixed()) << "a placeholder column is never fixed";
    EXPECT_EQ(set.Sort().primary, 1) << "older layouts keep the current sort";

    // Version 0x0101: flags, no sort words.
    std::string v101 = Bytes({0x01, 0x01, 0x00, 0x01,
                              0x00, 0x02, 0x00, 0x40, 0x00, 0x14, 0x01, 0x90, 0x00, 0x81, 0x01, 'B', 0x00, 0x01});
    ASSERT_EQ(set.ReadLayout(v101.data(), v101.size()), 0u);
    EXPECT_EQ(set.Count(), 1);
    // The field id is positive here, so the column can be fixed only through its flag, unlike the
    // negative field of the version before.
    EXPECT_TRUE(set.At(1)->IsFixed());

    struct Bad {
        std::string bytes;
        uint32_t status;
    };
    // Each of these three copies differs from the good layout in one byte, so the status can come
    // from that byte alone: a version one too high, a primary direction of 7, and a primary column
    // of 4 where there are three.
    std::string newer = kConfigLayout;
    newer[1] = 0x03;
    std::string wrongDirection = kConfigLayout;
    wrongDirection[62] = 0x07;
    std::string primaryOutside = kConfigLayout;
    primaryOutside[58] = 0x04;
    // The version is judged before the length: two bytes with an unknown version give a bad
    // version, while a single byte is cut short. Lengths 64 and 20 stop one byte before the end of
    // the layout and of the first column. A layout of no columns is a bad value even with its sort
    // words complete.
    const Bad bad[] = {
        {newer, kLayoutBadVersion},
        {Bytes({0x00, 0xff}), kLayoutBadVersion},
        {kConfigLayout.substr(0, 64), kLayoutCutShort},
        {kConfigLayout.substr(0, 20), kLayoutCutShort},
        {kConfigLayout.substr(0, 1), kLayoutCutShort},
        {Bytes({0x01, 0x02, 0x00, 0x00, 0, 2, 0xff, 0xff, 0, 1, 0, 1}), kLayoutBadValue},
        {wrongDirection, kLayoutBadValue},
        {primaryOutside, kLayoutBadValue},
        // A count far beyond what the bytes hold.
        {Bytes({0x01, 0x02, 0xff, 0xff, 0, 1}), kLayoutCutShort},
    };
    // A fresh set for each row, compared with another fresh one, shows that a failed read changes
    // neither columns nor sort, even when the fault comes after columns that could be read.
    for (const Bad& b : bad) {
        CColumnSet untouched = ConfigDefaults();
        EXPECT_EQ(untouched.ReadLayout(b.bytes.data(), b.bytes.size()), b.status) << b.bytes.size();
        EXPECT_EQ(untouched.Columns(), ConfigDefaults().Columns());
        EXPECT_EQ(untouched.Sort(), ConfigDefaults().Sort());
    }
}

TEST(ColumnLayout, HeaderClicksInsertionsAndRemovalsMoveTheMarks)
{
    // Each step acts on the state the steps before it left.
    struct Step {
        // Marks hold column positions and keys hold field ids, which is why an insertion moves the
        // marks and leaves the keys. No primary is 0 in both; no secondary is -1 in the marks and
        // 0xFFFF in the keys.
        const char* what;
        char action;  // c click, s shift+click, i insert, r remove
        int column;
        ColumnSortState marks;
        ListSortKeys keys;
    };
    // After the two insertions the fields stand as 0, 1, 2, 3, 0 with marks 4 and 2. Removing
    // column 3 (field 2) moves the primary from 4 to 3; removing column 3 again takes field 3, the
    // primary itself, and the secondary at 2 stays. The rows can't be reordered or run singly.
    const Step steps[] = {
        {"click the primary column flips to descending", 'c', 2, {2, -1, 2, 1}, {2, 0xFFFF, 2}},
        {"and back to ascending", 'c', 2, {2, -1, 1, 1}, {2, 0xFFFF, 1}},
        {"another column keeps the direction", 'c', 3, {3, -1, 1, 1}, {3, 0xFFFF, 1}},
        {"shift+click makes the secondary", 's', 1, {3, 1, 1, 1}, {3, 1, 1}},
        {"insert before both moves both", 'i', 1, {4, 2, 1, 1}, {3, 1, 1}},
        {"insert behind both moves none", 'i', 5, {4, 2, 1, 1}, {3, 1, 1}},
        {"remove before the primary moves it left", 'r', 3, {3, 2, 1, 1}, {3, 1, 1}},
        {"removing the primary leaves no primary", 'r', 3, {0, 2, 1, 1}, {0, 1, 1}},
        {"removing the secondary leaves none", 'r', 2, {0, -1, 1, 1}, {0, 0xFFFF, 1}},
    };
    CColumnSet set = ConfigDefaults();
    ListSortKeys keys{2, 0xFFFF, 1};
    for (const Step& s : steps) {
        switch (s.action) {
        case 'c': set.ClickColumn(s.column, false, keys); break;
        case 's': set.ClickColumn(s.column, true, keys); break;
        case 'i': set.InsertPlaceholder(s.column); break;
        case 'r':
            ASSERT_TRUE(set.Remove(s.column)) << s.what;
            // Remove() is given no keys, so they are rebuilt from the marks that are left.
            keys = set.KeysFromMarks();
            break;
        }
        EXPECT_EQ(set.Sort(), s.marks) << s.what;
        EXPECT_EQ(keys, s.keys) << s.what;
    }
    // Only the two placeholders remain by now, so column 1 is the one inserted first and shows the
    // values a placeholder starts with.
    EXPECT_EQ(set.At(1)->title, "<not set>");
    EXPECT_EQ(set.At(1)->width, 64);
    EXPECT_EQ(set.At(1)->maxWidth, 400);
}

TEST(ColumnLayout, TheLastPlainColumnStaysAndTheHitZonesSkipEdges)
{
    CColumnSet two;
    two.Append({1, 100, 20, 400, kFormatLeft, "Name"});
    two.Append({2, 100, 20, 400, kFormatLeft, "Brand"});
    EXPECT_TRUE(two.Remove(2)) << "two plain columns can lose one";
    EXPECT_FALSE(two.Remove(1));
    EXPECT_EQ(two.Count(), 1);

    CColumnSet fixedAndPlain;
    fixedAndPlain.Append({-1, 50, 20, 400, kFormatLeft, "Icon", kColumnFixed});
    fixedAndPlain.Append({2, 100, 20, 400, kFormatLeft, "Brand"});
    // One column that isn't fixed has to stay. The fixed one doesn't count towards that and may
    // itself go.
    EXPECT_FALSE(fixedAndPlain.CanRemove(2));
    EXPECT_TRUE(fixedAndPlain.CanRemove(1));

    const CColumnSet set = ConfigDefaults();  // lefts 0, 292, 372
    // A column answers from 4 pixels inside its left edge to 4 inside its right one: 4 to 288 for
    // the first, 296 to 368 for the second. Between those, and past the last column, the result is
    // 0.
    const std::pair<int, int> hits[] = {{0, 0}, {3, 0}, {4, 1}, {288, 1}, {289, 0}, {295, 0}, {296, 2},
                                        {368, 2}, {380, 3}, {449, 0}, {600, 0}};
    for (auto [x, column] : hits)
        EXPECT_EQ(set.ColumnAtX(x), column) << x;
}

TEST(ColumnLayout, HeaderTitlesAndWindowTitles)
{
    CColumnSet set = ConfigDefaults();
    set.Sort().secondary = 3;
    EXPECT_EQ(HeaderTitle(set, 2), "Brand");
    // Both keys show which way they run; the list turns its whole order
    // round, the secondary key's too.
    EXPECT_EQ(SortMarkOf(set, 1), SortMark{});
    EXPECT_EQ(SortMarkOf(set, 2), (SortMark{1, false}));
    EXPECT_EQ(SortMarkOf(set, 3), (SortMark{2, false}));
    // Only the primary direction changes, yet both marks turn to descending.
    set.Sort().primaryDirection = 2;
    EXPECT_EQ(SortMarkOf(set, 2), (SortMark{1, true}));
    EXPECT_EQ(SortMarkOf(set, 3), (SortMark{2, true}));
    EXPECT_EQ(SortMarkOf(set, 4), SortMark{});

    struct Title {
        uint32_t n, m;
        const char* text;
    };
    const Title titles[] = {{1, 0, "Users - (1 item, 0 selected)"},
                            {1, 1, "Users - (1 item, 1 selected)"},
                            {0, 0, "Users - (0 items, 0 selected)"},
                            {12, 3, "Users - (12 items, 3 selected)"}};
    for (const Title& t : titles) {
        SCOPED_TRACE(testing::Message() << "row " << (&t - std::data(titles)));
        EXPECT_EQ(CRecordListFrame::TitleText("Users", t.n, t.m), t.text);
    }
}

TEST(CutToFit, DropsCharactersUntilTheTextAndItsDotsFit)
{
    // 10 pixels a character, dots 5 each; "é" is one character of two bytes.
    const TextMeasure measure = [](std::string_view s) {
        int w = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = uint8_t(s[i]);
            if ((c & 0xC0) == 0x80)
                continue;
            w += c == '.' ? 5 : 10;
        }
        return w;
    };
    struct Case {
        const char* text;
        int width;
        std::optional<std::string> shown;
    };
    // The text gets the width less 8. For "abcde" in 48 that is 40: the text needs 50, "abc..." 45
    // and "ab..." 35. A negative room gives no text at all, while room 0 still gives the dots,
    // though they are 15 wide themselves.
    const Case cases[] = {
        {"abcd", 48, "abcd"},            // fits exactly in w - 8
        {"abcde", 48, "ab..."},          // one too wide: e, one more, and "abc..." is still too wide
        {"abcd", 7, std::nullopt},       // no room at all
        {"", 7, std::nullopt},
        {"abcd", 8, "..."},              // room 0: all characters go
        {"a", 8, "..."},
        {"a", 18, "a"},
        {"ab", 18, "..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 37, "\xc3\xa9..."},  // never half a character
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutToFit(c.text, c.width, measure), c.shown) << c.text << " in " << c.width;
}
