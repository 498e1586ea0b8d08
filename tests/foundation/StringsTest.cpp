/*
 * Checks the string helpers at their edges: full fields, characters cut in two, null and empty
 * input, numbers out of range, overlapping moves and mixed line ends. The tests share no state and
 * work on local buffers, which are often pre-filled so that a call that writes nothing is noticed.
 * The test for a missing string is the one that also swaps a program service, the user interface,
 * and puts it back before checking what was recorded.
 */
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <iterator>

TEST(Strings, CopyCStringCutsToTheField)
{
    char field[33];
    // The fill leaves no stray zero in the field, so the first check holds only if the copy itself
    // writes the terminator, at index 32.
    std::memset(field, 'x', sizeof field);
    const std::string forty(40, 'a');
    CopyCString(forty.c_str(), field, sizeof field);
    EXPECT_EQ(std::string(field), std::string(32, 'a'));

    CopyCString("short", field, sizeof field);
    EXPECT_STREQ(field, "short");

    // 32 bytes and the terminator fill the 33-byte field exactly, so nothing is cut.
    const std::string exact(32, 'b');
    CopyCString(exact, field, sizeof field);
    EXPECT_EQ(std::string(field), exact);

    // A size of 1 has room for the terminator alone.
    char one[1] = {'x'};
    CopyCString("abc", one, 1);
    EXPECT_EQ(one[0], '\0');

    CopyCString(static_cast<const char*>(nullptr), field, sizeof field);
    EXPECT_STREQ(field, "");
}

TEST(Strings, CutsNeverSplitACharacter)
{
    // "abcd" then U+00E9 (2 bytes) then U+20AC (3 bytes).
    const char* text = "abcd\xC3\xA9\xE2\x82\xAC";
    struct Case {
        uint16_t size;
        const char* expected;
    };
    // The size counts the terminator. Size 9 leaves 8 bytes: the first 6 fit, but the 3-byte
    // character would end at byte 9, so it is dropped whole. Size 10 holds all 9 bytes.
    const Case cases[] = {
        {5, "abcd"},
        {6, "abcd"},                       // room for 5 bytes: the 2-byte character does not fit
        {7, "abcd\xC3\xA9"},
        {8, "abcd\xC3\xA9"},
        {9, "abcd\xC3\xA9"},
        {10, "abcd\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        CopyCString(text, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    }

    // The length-prefixed form keeps at most 255 bytes, also at a boundary.
    unsigned char p[256];
    std::string longText(254, 'q');
    longText += "\xC3\xA9";  // bytes 254 and 255; no NUL in the buffer
    std::memcpy(p, longText.data(), 256);
    // Byte 255 is the first half of the 2-byte character, so the length steps back to 254 instead
    // of keeping half of it.
    CStringToPString(p);
    EXPECT_EQ(p[0], 254);
    PStringToCString(p);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p)), std::string(254, 'q'));
}

TEST(Strings, AppendOnlyWhenItFitsWithRoom)
{
    char buffer[32];
    const std::string base(26, 'a');
    CopyCString(base, buffer, sizeof buffer);
    AppendCString(buffer, "12345", sizeof buffer);  // 26 + 5 = 31, not below 31
    EXPECT_EQ(std::string(buffer), base);
    // 26 + 4 = 30 is below 31, so this one is appended. The return value is the destination
    // itself. Text that does not fit is left out whole, not cut.
    EXPECT_EQ(AppendCString(buffer, "1234", sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), base + "1234");
}

TEST(Strings, Trim)
{
    char a[] = "   ";
    TrimSpaces(a);
    EXPECT_STREQ(a, "");
    // Only blanks are trimmed: the tab stays.
    char b[] = "\t ";
    TrimSpaces(b);
    EXPECT_STREQ(b, "\t");
    char c[] = "  two words  ";
    TrimSpaces(c);
    EXPECT_STREQ(c, "two words");
    char d[] = "  lead";
    TrimTrailingSpaces(d);
    EXPECT_STREQ(d, "  lead");
    TrimLeadingSpaces(d);
    EXPECT_STREQ(d, "lead");

    std::string s = "  x y ";
    TrimSpaces(s);
    EXPECT_EQ(s, "x y");
    s = "    ";
    TrimSpaces(s);
    EXPECT_EQ(s, "");
}

TEST(Strings, ContainsAndEquals)
{
    // The last argument tells whether case matters, here and in StringsEqual.
    EXPECT_TRUE(ContainsText("Crash on Save", "on s", false));
    EXPECT_FALSE(ContainsText("Crash on Save", "on s", true));
    EXPECT_TRUE(ContainsText("Crash on Save", "on S", true));
    // An empty pattern is never found, unlike with std::string::find.
    EXPECT_FALSE(ContainsText("abc", "", false));
    EXPECT_FALSE(ContainsText("ab", "abc", false));
    EXPECT_TRUE(ContainsText("abc", "abc", true));
    EXPECT_FALSE(ContainsText(nullptr, "a", false));
    // No fixed pattern buffer: a pattern past 255 bytes still matches.
    const std::string big = std::string(300, 'z') + "END";
    EXPECT_TRUE(ContainsText(std::string("--") + big, big, true));

    EXPECT_TRUE(StringsEqual("Smith", "SMITH", false));
    EXPECT_FALSE(StringsEqual("Smith", "SMITH", true));
    EXPECT_FALSE(StringsEqual("Smith", "Smit", false));
    // Null compares as an empty string.
    EXPECT_TRUE(StringsEqual(nullptr, "", true));
}

TEST(Strings, PascalStrings)
{
    // The first byte is the length. Both conversions work in place, moving the text down over that
    // byte and up again.
    unsigned char buffer[256] = {5, 'h', 'e', 'l', 'l', 'o'};
    PStringToCString(buffer);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "hello");
    CStringToPString(buffer);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(std::memcmp(buffer + 1, "hello", 5), 0);

    unsigned char empty[256] = {0};
    PStringToCString(empty);
    EXPECT_EQ(empty[0], 0);
    PStringToCString(static_cast<unsigned char*>(nullptr));
}

TEST(Strings, MissingIndexedStringIsEmpty)
{
    // The old text shows that a failed load empties the output and does not leave it alone.
    char buffer[256] = "left over";
    EXPECT_FALSE(LoadIndexedString(buffer, 65000, 30));
    EXPECT_STREQ(buffer, "");
    std::string out = "left over";
    EXPECT_FALSE(LoadIndexedString(out, 65000, 30));
    EXPECT_EQ(out, "");

    CRecordingUserInterface ui;
    CServiceGuard uiGuard(SetUserInterface, &ui);
    // The box still appears when the string is missing, with empty text.
    WarningBoxId(65000, 30);
    uiGuard.Restore();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::exclamation);
}

TEST(Strings, WritePaddedText)
{
    // A new file for each call, so the result holds that call's bytes alone.
    auto written = [](const std::string& text, int16_t width) {
        CMemFile file;
        WritePaddedText(file, text, width);
        return std::string(file.Bytes().begin(), file.Bytes().end());
    };
    EXPECT_EQ(written("ab", 5), "ab   ");
    // The width is a minimum: longer text is written whole, and a zero or negative width adds no
    // blanks.
    EXPECT_EQ(written("abcdef", 3), "abcdef");
    EXPECT_EQ(written("ab", 0), "ab");
    EXPECT_EQ(written("ab", -4), "ab");
    EXPECT_EQ(written("", 2), "  ");
    EXPECT_EQ(written("a", 1000), "a" + std::string(256, ' '));  // at most 256 blanks
}

TEST(Strings, Numbers)
{
    // Exactly enough for the longest result: 11 characters of INT32_MIN and the terminator.
    char buffer[12];
    EXPECT_STREQ(NumberToString(INT32_MIN, buffer), "-2147483648");
    EXPECT_EQ(NumberToString(42), "42");

    struct Case {
        const char* text;
        int32_t expected;
    };
    // Digits are read up to the first other character, no digits give 0, and values out of range
    // stop at the nearest limit.
    const Case cases[] = {
        {"123", 123},
        {"  -17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"99999999999999999999", INT32_MAX},
    };
    for (const Case& c : cases) {
        // 77 is no row's expected value, so a call that leaves the output untouched fails.
        int32_t out = 77;
        ParseLong(c.text, &out);
        EXPECT_EQ(out, c.expected) << '"' << c.text << '"';
    }
    ParseLong("5", nullptr);
}

TEST(Strings, MoveBytesOverlap)
{
    char buffer[] = "abcdefgh";
    // The source comes first. A plain forward copy would reread bytes it had just written and give
    // "abababah".
    MoveBytes(buffer, buffer + 2, 5);
    EXPECT_STREQ(buffer, "ababcdeh");
    char limited[] = "12345";
    // The overlap the other way: "2345" moves down one place and the last 5 remains.
    MoveBytesLimited(limited + 1, limited, 4);
    EXPECT_STREQ(limited, "23455");
}

TEST(Strings, LineEnds)
{
    struct Case {
        std::string in;
        std::string toCRLF;
        std::string toCR;
    };
    // In the last row the first CR stands alone and gains an LF, the CR LF pair is kept, and the
    // final LF has no CR before it and stays.
    const Case cases[] = {
        {"a\rb\r\nc", "a\r\nb\r\nc", "a\rb\rc"},
        {"a\r\nb\rc", "a\r\nb\r\nc", "a\rb\rc"},
        {"", "", ""},
        {"\r", "\r\n", "\r"},
        {"x\n", "x\n", "x\n"},                 // a lone LF stays
        {"\r\r\n\n", "\r\n\r\n\n", "\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        std::string s = c.in;
        ConvertCRToCRLF(s);
        EXPECT_EQ(s, c.toCRLF);
        s = c.in;
        ConvertCRLFToCR(s);
        EXPECT_EQ(s, c.toCR);
        // The pointer form shortens the text in place but cannot change the std::string's size, so
        // the result is read up to the terminator.
        std::string buffer = c.in;
        ConvertCRLFToCR(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.toCR);
    }
}
