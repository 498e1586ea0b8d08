#include "exchange/DelimitedReader.h"
#include "platform/File.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class DelimitedReaderTest : public ::testing::Test {
protected:
    std::vector<std::string> Records(const std::string& bytes, ReaderOptions options = {})
    {
        const std::string path = dir.File("in.txt");
        std::ofstream(path, std::ios::binary) << bytes;
        CDiskFile file(path, CDiskFile::readOnly);
        CDelimitedReader reader(file, options);
        std::vector<std::string> out;
        std::string record;
        for (;;) {
            const auto r = reader.Next(record);
            if (r == CDelimitedReader::kEnd)
                break;
            out.push_back(r == CDelimitedReader::kTooLong ? "<too long>" : record);
        }
        // Counting and reading from each start give the same records.
        const std::vector<uint64_t> starts = CountDelimitedRecords(file, options);
        EXPECT_EQ(starts.size(), out.size()) << bytes;
        for (size_t i = 0; i < starts.size() && i < out.size(); ++i) {
            CDelimitedReader at(file, options);
            at.Seek(starts[i]);
            const auto r = at.Next(record);
            EXPECT_EQ(r == CDelimitedReader::kTooLong ? "<too long>" : record, out[i]);
        }
        return out;
    }
    using V = std::vector<std::string>;
    CTempDir dir;
};

TEST_F(DelimitedReaderTest, LineEndsQuotesAndMapping)
{
    ReaderOptions unquoted;
    unquoted.quoted = false;
    ReaderOptions vt;
    vt.mapVerticalTab = true;
    struct Case {
        std::string bytes;
        ReaderOptions options;
        V records;
    } cases[] = {
        {"a\r\nb\r\n", {}, V{"a", "b"}},
        {"a\nb\n", {}, V{"a", "b"}},
        {"a\rb\r", {}, V{"a", "b"}},
        {"a\r\nb", {}, V{"a", "b"}},                        // no final line end
        {"\"x\r\ny\"\tz\r\nnext", {}, V{"\"x\ry\"\tz", "next"}},  // quoted CR LF: one CR of data
        {"\"x\ny\"\r\n", {}, V{"\"x\ry\""}},
        {"\"x\r\ny\"\r\n", unquoted, V{"\"x", "y\""}},
        {"a\vb\r\n", vt, V{"a\rb"}},
        {"a\vb\r\n", {}, V{"a\vb"}},
        {"\r\n\r\na\r\n\r\n", {}, V{"a"}},                  // empty lines are passed over
        {"\xEF\xBB\xBFh1\th2\r\n", {}, V{"h1\th2"}},        // byte order mark skipped
        {"", {}, V{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Records(c.bytes, c.options), c.records) << c.bytes;
}

// A quote quotes only at a field's start, as spreadsheets read it: one
// inside an unquoted field is text and keeps the line ends after it.
TEST_F(DelimitedReaderTest, AQuoteQuotesOnlyAtAFieldsStart)
{
    ReaderOptions csv;
    csv.delimiter = ',';
    struct Case {
        std::string bytes;
        ReaderOptions options;
        V records;
    } cases[] = {
        {"1\tMonitor 24\" flickers\r\n2\tb\r\n", {}, V{"1\tMonitor 24\" flickers", "2\tb"}},
        {"1\t3\"\r\n2\t5\" and 6\"\r\n3\tc\r\n", {}, V{"1\t3\"", "2\t5\" and 6\"", "3\tc"}},
        {"1,24\",x\r\n2,b\r\n", csv, V{"1,24\",x", "2,b"}},
        {"1,24\"\r\n2,b\r\n", {}, V{"1,24\"", "2,b"}},  // not at a tab-field's start
        {"\"a\r\nb\"\tc\r\nd\r\n", {}, V{"\"a\rb\"\tc", "d"}},
        {"x\t  \"a\r\nb\"\r\nd\r\n", {}, V{"x\t  \"a\rb\"", "d"}},  // blanks before the quote
        {"\"a\"\"\r\nb\"\r\nc\r\n", {}, V{"\"a\"\"\rb\"", "c"}},  // a doubled quote stays quoted
        {"\"a\"b\r\nc\r\n", {}, V{"\"a\"b", "c"}},                  // one alone ends the quoting
        {"1,\"a,\r\n\"\"b\"\"\",x\r\n2\r\n", csv, V{"1,\"a,\r\"\"b\"\"\",x", "2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Records(c.bytes, c.options), c.records) << c.bytes;
}

TEST_F(DelimitedReaderTest, ALongRecordIsReportedAndTheNextStaysIntact)
{
    const std::string big(kRecordMax + 1, 'x');
    const V read = Records("first\r\n" + big + "\r\nafter\tit\r\n");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], "first");
    EXPECT_EQ(read[1], "<too long>");
    EXPECT_EQ(read[2], "after\tit");
    EXPECT_EQ(Records(std::string(kRecordMax, 'y') + "\r\n").front().size(), kRecordMax);
}

TEST(DelimitedLine, SplitsIntoAtMost128Fields)
{
    auto fields = [](const std::string& record, char delimiter, bool quoted) {
        CDelimitedLine line;
        line.SetDelimiter(delimiter);
        line.Load(record, quoted);
        std::vector<std::string> out;
        std::string f;
        while (line.NextField(f))
            out.push_back(f);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(fields("\"a,b\",c", ',', true), (V{"\"a,b\"", "c"}));
    EXPECT_EQ(fields("\"a,b\",c", ',', false), (V{"\"a", "b\"", "c"}));
    EXPECT_EQ(fields("24\" a,b,\"c\"", ',', true), (V{"24\" a", "b", "\"c\""}));
    EXPECT_EQ(fields("\"a\"\",b\",c", ',', true), (V{"\"a\"\",b\"", "c"}));
    EXPECT_EQ(fields(" \"a,b\" ,c", ',', true), (V{" \"a,b\" ", "c"}));
    EXPECT_EQ(fields("\"a\"b,c", ',', true), (V{"\"a\"b", "c"}));
    EXPECT_EQ(fields("", '\t', true), V{""});
    EXPECT_EQ(fields(std::string("ab\0cd\tz", 7), '\t', true), (V{"ab", "z"}));  // NUL ends the text

    std::string many;
    for (int i = 1; i <= 200; ++i)
        many += std::to_string(i) + (i < 200 ? "," : "");
    const V split = fields(many, ',', true);
    ASSERT_EQ(split.size(), 128u);
    EXPECT_EQ(split[126], "127");
    EXPECT_EQ(split[127].substr(0, 8), "128,129,");
    EXPECT_EQ(split[127].substr(split[127].size() - 4), ",200");
}

TEST(CleanField, TrimsUnquotesAndDecodes)
{
    struct Case {
        std::string in;
        bool quoted;
        std::string out;
    } cases[] = {
        {"  a b  ", true, "a b"},
        {"   ", true, ""},
        {"\"", true, ""},
        {"\"\"", true, ""},
        {"\"quoted\"", true, "quoted"},
        {"\"a \"\"b\"\", c\"", true, "a \"b\", c"},  // doubled quotes are one
        {"\"\"\"\"", true, "\""},
        {"  \"  padded  \"  ", true, "  padded  "},      // blanks inside quotes stay
        {"\"odd\"\"", true, "odd\""},                  // earlier exports: the added quote comes back
        {"\"a, \"b\"\"", true, "a, \"b\""},              // earlier exports: inner quotes as they were
        {"say \"hi\"\"", true, "say \"hi\"\""},          // no leading quote: left as it is
        {"\"a\"\"b\"", false, "a\"\"b"},                 // quotes not handled: one off each end
        {"\tx\t", true, "\tx\t"},                         // only blanks are trimmed
        {"caf\xE9", true, "caf\xC3\xA9"},                   // Windows-1252 to UTF-8
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanField(c.in, c.quoted), c.out) << c.in;
}

}  // namespace
