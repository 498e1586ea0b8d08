/*
 * Runs CTemplateText through expansion, growth, in-place edits and detaching, and compares both
 * the returned status and the exact text after each step. FakeRecord stands behind the fields, and
 * the fixture installs a fixed clock so the date names have one right answer. The table-driven
 * test takes a new buffer per case, while the later tests keep one buffer across calls, so their
 * expectations depend on what the earlier calls left in it.
 */
#include "mail/TemplateText.h"

#include "foundation/LongText.h"
#include "platform/Clock.h"
#include "store/DBRecord.h"
#include "store/FourCC.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record that answers SUMM and DNUM, as a defect would.
class FakeRecord : public CDBRecord {
public:
    FakeRecord() : CDBRecord(nullptr) {}
    std::string summary = "Crash on save";
    // Returns 1 after filling text, and 0 with text untouched for any other code.
    uint16_t ResolveTemplateVariable(uint32_t, uint32_t code, CLongText& text) const override
    {
        if (code == FourCC("SUMM"))
            text.SetString(summary);
        else if (code == FourCC("DNUM"))
            text.SetText("42");
        else
            return 0;
        return 1;
    }
};

class TemplateTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The date rows in ExpansionTable rest on this value: 2026, 3, 7 comes out as "Mar 07,
        // 2026" and "03/07/26".
        clock.SetLocal({2026, 3, 7, 9, 30, 0, 7});
    }

    // Passes pointer and size rather than a C string, so zero bytes inside the text reach Expand.
    std::string Expanded(const std::string& text, const CDBRecord* record, uint16_t expected = 0)
    {
        CTemplateText buffer;
        EXPECT_EQ(buffer.Expand(record, text.data(), uint32_t(text.size())), expected) << text;
        return buffer.GetString();
    }

    CManualClock clock;
    FakeRecord record;
    // Must stay below clock: members are destroyed in reverse order, so the guard goes while the
    // clock still exists.
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
};

TEST_F(TemplateTextTest, ExpansionTable)
{
    // Seventy characters are more than the 63 accepted as a name below, so the '%' in front of
    // them cannot open one.
    const std::string longName(70, 'x');
    struct Case {
        std::string text;
        bool withRecord;
        std::string expected;
        uint16_t status;
    } cases[] = {
        {"100%% sure", true, "100% sure", 0},
        {"Defect %DNUM%: %SUMM%", true, "Defect 42: Crash on save", 0},
        {"%dnum% and %Summary%", true, "42 and Crash on save", 0},
        {"%NoSuch% %abc%", true, "%NoSuch% %abc%", 0},
        {"on %DATL% / %datl2% / %DATS%", true, "on Mar 07, 2026 / Mar 07, 2026 / 03/07/26", 0},
        {"no record: %DNUM% %DATS%", false, "no record: %DNUM% 03/07/26", 0},
        {"tail %SUMM", true, "tail ", 0},
        {"tail %", true, "tail ", 0},
        {std::string("a\0b%DN\0UM%", 10), true, "ab42", 0},
        // A lone '%' before a long text keeps that text and expansion goes on.
        {"50% of " + longName + " %DNUM%", true, "50% of " + longName + " 42", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expanded(c.text, c.withRecord ? &record : nullptr, c.status), c.expected) << c.text;
}

TEST_F(TemplateTextTest, NameOfExactly63CharactersIsStillAName)
{
    // The closing '%' comes just in time: the unknown name is kept as written with status 0, not
    // the 2 of an overlong run.
    const std::string name(63, 'Q');
    EXPECT_EQ(Expanded("%" + name + "%", &record), "%" + name + "%");
}

TEST_F(TemplateTextTest, MarkersAreAnsweredDuringExpansionAndNotInFieldValues)
{
    record.summary = "quotes %MAIL% literally";
    CTemplateText buffer;
    buffer.SetMarkerText(FourCC("MAIL"), "> hello");
    buffer.SetMarkerText(FourCC("CHNG"), "#3 -> #4");
    const std::string text = "%SUMM%\r%MAIL%\r%CHNG%\r%SEQN%";
    ASSERT_EQ(buffer.Expand(&record, text.data(), uint32_t(text.size())), 0);
    EXPECT_EQ(buffer.GetString(), "quotes %MAIL% literally\r> hello\r#3 -> #4\r%SEQN%");
}

TEST_F(TemplateTextTest, GrowthAtTheChunkBoundary)
{
    // Capacity has to stay above the length: 511 characters fit in 512, but the 512th already asks
    // for a second chunk.
    const std::string text(511, 'a');
    CTemplateText buffer;
    ASSERT_EQ(buffer.Expand(nullptr, text.data(), uint32_t(text.size())), 0);
    EXPECT_EQ(buffer.GetCapacity(), 512u);
    ASSERT_EQ(buffer.AppendChar('b'), 0);
    EXPECT_EQ(buffer.GetCapacity(), 1024u);
    EXPECT_EQ(buffer.GetLength(), 512u);
    // A value that spans several chunks grows once to fit it.
    record.summary = std::string(2000, 's');
    // Expand starts over, so the length is 2000 and not 2512; four chunks of 512 make the 2048.
    ASSERT_EQ(buffer.Expand(&record, "%SUMM%", 6), 0);
    EXPECT_EQ(buffer.GetLength(), 2000u);
    EXPECT_EQ(buffer.GetCapacity(), 2048u);
}

TEST_F(TemplateTextTest, AppendAndReplace)
{
    CTemplateText buffer;
    EXPECT_EQ(buffer.AppendChar('x'), 3);
    EXPECT_EQ(buffer.AppendString("x"), 3);
    EXPECT_EQ(buffer.Replace("a", "b"), 3);

    ASSERT_EQ(buffer.Expand(nullptr, "[X] and [X]", 11), 0);
    EXPECT_EQ(buffer.AppendString(nullptr), 0);
    EXPECT_EQ(buffer.AppendString(""), 0);
    EXPECT_EQ(buffer.Replace("[none]", "y"), 0);
    EXPECT_EQ(buffer.GetString(), "[X] and [X]");
    // One call replaces just the first match, so the second "[X]" remains for the next call.
    ASSERT_EQ(buffer.Replace("[X]", "a longer text"), 0);
    EXPECT_EQ(buffer.GetString(), "a longer text and [X]");
    // Unlike Expand, which drops zero bytes, AppendChar keeps one and counts it: 18 visible
    // characters plus the zero give 19.
    ASSERT_EQ(buffer.AppendChar('\0'), 0);
    ASSERT_EQ(buffer.Replace("[X]", ""), 0);
    EXPECT_EQ(buffer.GetString(), std::string("a longer text and \0", 19));

    // Growing past the chunk while replacing keeps the tail.
    const std::string big(600, 'z');
    ASSERT_EQ(buffer.Replace("longer", big.c_str()), 0);
    EXPECT_EQ(buffer.GetString(), "a " + big + " text and " + std::string(1, '\0'));

    // Detach hands the text over and leaves the buffer as it was before its first Expand, so edits
    // answer 3 again. The string built from the pointer ends at the embedded zero, which is why
    // the expected text lacks it.
    TemplateTextPtr text = buffer.Detach();
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text.get()), "a " + big + " text and ");
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.AppendChar('x'), 3);
}

}  // namespace
