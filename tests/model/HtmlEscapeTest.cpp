/*
 * Checks the escaping of text for HTML, both in place and as a returned copy, and the general
 * replacement of one substring by another. Tables pair an input with its expected text, so a new
 * case is one more row.
 */
#include "model/HtmlEscape.h"

#include <gtest/gtest.h>

TEST(HtmlEscape, ReplacesMarkupCharactersAmpersandFirst)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b>\"c\"", "a&lt;b&gt;&quot;c&quot;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        // An entity typed in imported text is shown as typed, not decoded.
        {"&lt;tag&gt;", "&amp;lt;tag&amp;gt;"},
        {"&&", "&amp;&amp;"},
        {"it's", "it's"},
        {"Größe <€>", "Größe &lt;€&gt;"},
        {"日本語 & 한국어", "日本語 &amp; 한국어"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        // The in-place form changes its argument and reports success; HtmlEscaped returns the
        // result instead, and both must agree on each row.
        EXPECT_TRUE(HtmlEscape(text));
        EXPECT_EQ(text, c.out) << c.in;
        EXPECT_EQ(HtmlEscaped(c.in), c.out) << c.in;
    }
}

TEST(HtmlEscape, LongTextHasNoLimit)
{
    std::string text(100000, '<');
    ASSERT_TRUE(HtmlEscape(text));
    // Each < grows to four characters, so 100000 become 400000.
    EXPECT_EQ(text.size(), 400000u);
    EXPECT_EQ(text.substr(0, 8), "&lt;&lt;");
}

TEST(ReplaceAllInPlace, ReplacesEveryOccurrenceOnce)
{
    const struct {
        const char* text;
        const char* find;
        const char* replace;
        const char* out;
    } cases[] = {
        {"a-b-c", "-", "--", "a--b--c"},
        {"aaa", "a", "aa", "aaaaaa"},  // replacements are not scanned again
        {"abcabc", "bc", "", "aa"},
        {"none here", "x", "y", "none here"},
        {"abc", "", "y", "abc"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // The call returns the very string it was given, so addresses are compared.
        EXPECT_EQ(&ReplaceAllInPlace(text, c.find, c.replace), &text);
        EXPECT_EQ(text, c.out) << c.text << " / " << c.find;
    }
}
