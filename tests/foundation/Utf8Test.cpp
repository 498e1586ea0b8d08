#include "foundation/LongText.h"
#include "foundation/Streams.h"
#include "foundation/Utf8.h"
#include "platform/File.h"

#include <gtest/gtest.h>

TEST(StoredText, OlderWindows1252TextIsConvertedAndUtf8KeptAsItIs)
{
    struct Case {
        std::string stored;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                   // already UTF-8
        {"caf\xE9", "caf\xC3\xA9"},                       // é in Windows-1252
        {"\x80 5", "\xE2\x82\xAC 5"},                     // the euro sign
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\xC3", "\xC3\x83"},                             // a cut-off sequence is 1252 too
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // a surrogate is not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredTextToUtf8(c.stored.data(), c.stored.size()), c.shown) << c.stored;
}

TEST(StoredText, StreamReadersConvertAndStillFitTheField)
{
    CMemFile file;
    WriteByte(file, 4, false);
    WriteBytes(file, "\xE9\xE9\xE9\xE9", 4, false);  // grows to 8 bytes when converted
    WriteCountedString(file, "\xE0-la", false);
    WriteShort(file, 4, false);
    WriteBytes(file, "\xFC" "ber", 4, false);
    WriteByte(file, 7, false);  // a field after them, still in step
    file.SeekToBegin();

    char pstring[6];
    ASSERT_TRUE(ReadPString(file, pstring, 5, false));
    EXPECT_STREQ(pstring, "\xC3\xA9\xC3\xA9");  // cut at a character boundary
    char counted[16];
    ASSERT_TRUE(ReadCountedString(file, counted, 15, false));
    EXPECT_STREQ(counted, "\xC3\xA0-la");
    CLongText text;
    text.Read(&file);
    EXPECT_EQ(std::string(text.GetText()), "\xC3\xBC" "ber");
    uint8_t after = 0;
    ASSERT_TRUE(ReadByte(file, after, false));
    EXPECT_EQ(after, 7);
}
