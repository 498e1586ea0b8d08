/*
 * Fixes the byte format of the stream helpers, long texts and persistent arrays, and how they
 * behave on bad input. Numbers are big-endian, and strings carry their length in front, in one
 * byte or two. Round trips write into a memory file, seek back to its start and read in the same
 * order, since a reader that takes too few or too many bytes spoils what follows. Failed writes
 * give false or a CFileException, depending on the quiet flag; refused array and text data raises
 * a uint32_t status.
 */
#include "foundation/LongText.h"
#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Utf8.h"
#include "platform/File.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Image(const std::function<void(CMemFile&)>& write)
{
    CMemFile file;
    write(file);
    return file.Bytes();
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Answers 0 when nothing is thrown. Other exception types, CFileException included, pass through
// and fail the calling test.
uint32_t ThrownStatus(const std::function<void()>& body)
{
    try {
        body();
    } catch (uint32_t status) {
        return status;
    }
    return 0;
}

// A memory file whose writes fail after a number of bytes.
class CFailingFile : public CMemFile {
public:
    explicit CFailingFile(uint64_t room) : m_room(room) {}
    void Write(const void* buffer, uint32_t n) override
    {
        // Checked before storing, so a write that does not fit leaves neither bytes nor a smaller
        // room behind.
        if (n > m_room)
            throw CFileException(CFileException::diskFull, 28, "mem");
        m_room -= n;
        CMemFile::Write(buffer, n);
    }

private:
    uint64_t m_room;
};

}  // namespace

TEST(Streams, ByteImages)
{
    CPersistentArray pair(2);
    const uint16_t one = 1, big = 258;
    pair.InsertItemsAt(1, kLastPosition, &one);
    pair.InsertItemsAt(1, kLastPosition, &big);

    // The cuts respect whole characters: 254 x's and a two-byte character make 256 bytes, and
    // stopping at 255 would split the character, so 254 remain. An array image is item size,
    // count, then items; 258 is 0x0102 and gives the bytes 1, 2.
    const struct {
        const char* name;
        std::function<void(CMemFile&)> write;
        Bytes expected;
    } cases[] = {
        {"long 258", [](CMemFile& f) { WriteLong(f, 258, false); }, {0, 0, 1, 2}},
        {"id none", [](CMemFile& f) { WriteId(f, 0xFFFFFFFF, false); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"short", [](CMemFile& f) { WriteShort(f, 0x0102, false); }, {1, 2}},
        {"byte", [](CMemFile& f) { WriteByte(f, 0xAB, false); }, {0xAB}},
        {"double 1.0", [](CMemFile& f) { WriteDouble(f, 1.0, false); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"pstring", [](CMemFile& f) { WritePString(f, "abc", false); }, {3, 'a', 'b', 'c'}},
        {"pstring cut at 255", [](CMemFile& f) { WritePString(f, std::string(300, 'x'), false); },
         Concat({{255}, Bytes(255, 'x')})},
        {"pstring cut before a character",
         [](CMemFile& f) { WritePString(f, std::string(254, 'x') + "\xC3\xA9", false); },
         Concat({{254}, Bytes(254, 'x')})},
        {"counted string", [](CMemFile& f) { WriteCountedString(f, "ab", false); }, {0, 2, 'a', 'b'}},
        {"counted string cut at 65535",
         [](CMemFile& f) { WriteCountedString(f, std::string(70000, 'y'), false); },
         Concat({{0xFF, 0xFF}, Bytes(65535, 'y')})},
        {"persistent array of 2-byte items", [&](CMemFile& f) { pair.Write(&f); },
         {0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 1, 2}},
        {"persistent array empty", [](CMemFile& f) { CPersistentArray(4).Write(&f); },
         {0, 0, 0, 4, 0, 0, 0, 0}},
        {"empty long text", [](CMemFile& f) { CLongText().Write(&f); }, {0, 0}},
        {"empty long text with a block",
         [](CMemFile& f) {
             // A set but empty text has a block, yet its image must equal that of a text without
             // one.
             CLongText t;
             t.SetText("");
             t.Write(&f);
         },
         {0, 0}},
        {"long text", [](CMemFile& f) { CLongText("hi").Write(&f); }, {0, 2, 'h', 'i'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Image(c.write), c.expected) << c.name;

    // Written in big-endian, held in machine order.
    uint16_t v = 0;
    // The table has already written pair. Items left in file order would read as 0x0201, or 513,
    // on a little-endian machine.
    ASSERT_TRUE(pair.GetAt(2, &v));
    EXPECT_EQ(v, 258);
}

TEST(Streams, ValuesRoundTrip)
{
    CMemFile f;
    WriteByte(f, 7, false);
    WriteShort(f, 0xBEEF, false);
    WriteLong(f, 0xDEADBEEF, false);
    WriteDouble(f, -2.5, false);
    WriteBytes(f, "raw", 3, false);
    f.SeekToBegin();
    uint8_t b = 0;
    int16_t s = 0;
    uint32_t l = 0;
    double d = 0;
    char raw[3];
    EXPECT_TRUE(ReadByte(f, b, false));
    EXPECT_TRUE(ReadShort(f, s, false));
    EXPECT_TRUE(ReadLong(f, l, false));
    EXPECT_TRUE(ReadDouble(f, d, false));
    EXPECT_TRUE(ReadBytes(f, raw, 3, false));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(s, int16_t(0xBEEF));
    EXPECT_EQ(l, 0xDEADBEEFu);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(std::memcmp(raw, "raw", 3), 0);
}

TEST(Streams, StringsCutSkipAndBlankNuls)
{
    CMemFile f;
    WritePString(f, std::string(40, 'a'), false);
    // The explicit length 3 keeps the NUL, at which a plain literal would end the string.
    WritePString(f, std::string("x\0y", 3), false);
    WriteCountedString(f, "abcdefgh", false);
    // The literal is split because "\xACcd" would take c and d as further hex digits.
    WriteCountedString(f, "ab\xE2\x82\xAC" "cd", false);  // euro sign at bytes 2..4
    WriteLong(f, 42, false);
    f.SeekToBegin();

    char buffer[64];
    std::strcpy(buffer, "keep");
    // 40 characters do not fit in 32: the string is refused and the buffer kept, but its bytes are
    // consumed.
    EXPECT_FALSE(ReadPString(f, buffer, 32, false));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_TRUE(ReadPString(f, buffer, 32, false));  // in step after the refusal
    EXPECT_STREQ(buffer, "x y");
    char small[5];
    // Unlike ReadPString, this one shortens. The limit 4 leaves out the NUL, hence five bytes of
    // room.
    EXPECT_TRUE(ReadCountedString(f, small, 4, false));
    EXPECT_STREQ(small, "abcd");
    EXPECT_TRUE(ReadCountedString(f, small, 4, false));
    EXPECT_STREQ(small, "ab");  // not into the middle of the euro sign
    uint32_t after = 0;
    EXPECT_TRUE(ReadLong(f, after, false));
    // Right only if the parts cut off above were skipped in the file.
    EXPECT_EQ(after, 42u);
}

TEST(Streams, Utf8CutLength)
{
    // The result is the longest length within max that splits no character: of two 3-byte
    // characters, 4 bytes hold just the first, so 3. Text that is not UTF-8 has no such boundaries
    // and is cut at max itself.
    const struct {
        std::string text;
        size_t max;
        size_t expected;
    } cases[] = {
        {"abc", 5, 3},
        {"abcdef", 4, 4},
        {"a\xC3\xA9", 2, 1},              // é split
        {"a\xC3\xA9z", 3, 3},             // é whole
        {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
        {"\xF0\x9F\x98\x80x", 3, 0},       // a 4-byte character does not fit
        {"ab\x80\x80\x80\x80", 4, 4},      // stray continuation bytes: cut by bytes
        {"\xE9t\xE9", 2, 2},              // not UTF-8 (Windows-1252)
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8CutLength(c.text.data(), c.text.size(), c.max), c.expected) << c.text;
}

TEST(Streams, ShortReadsZeroAndAnswerFalse)
{
    const uint8_t two[] = {1, 2};
    CMemFile f(two, 2);
    uint32_t l = 99;
    // Even with quiet off a file that ends too soon is no exception, only false and a zeroed
    // value.
    EXPECT_FALSE(ReadLong(f, l, false));
    EXPECT_EQ(l, 0u);
    double d = 3;
    EXPECT_FALSE(ReadDouble(f, d, true));
    EXPECT_EQ(d, 0.0);
    uint8_t b = 5;
    EXPECT_FALSE(ReadByte(f, b, false));
    EXPECT_EQ(b, 0);

    CMemFile g(two, 2);
    char raw[4] = {'z', 'z', 'z', 'z'};
    EXPECT_FALSE(ReadBytes(g, raw, 4, false));
    // The two bytes that were there are cleared too; no half-read data stays.
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[3], 0);
}

TEST(Streams, QuietFlagDecidesWhetherFileErrorsReachTheCaller)
{
    CFailingFile f(0);
    EXPECT_FALSE(WriteLong(f, 1, true));
    EXPECT_THROW(WriteLong(f, 1, false), CFileException);
    EXPECT_FALSE(WritePString(f, "a", true));
    EXPECT_THROW(WritePString(f, "a", false), CFileException);
    EXPECT_THROW(CLongText("x").Write(&f), CFileException);

    // The array is written in place; a failure still leaves it in machine order.
    CPersistentArray ids(4);
    const uint32_t id = 0x01020304;
    ids.InsertItemsAt(1, kLastPosition, &id);
    // Room for item size and count, 4 bytes each, so the failure comes at the items, while they
    // are still in file order.
    CFailingFile partial(8);
    EXPECT_THROW(ids.Write(&partial), CFileException);
    uint32_t back = 0;
    ids.GetAt(1, &back);
    EXPECT_EQ(back, id);
}

TEST(LongText, EditsAndLimits)
{
    CLongText t;
    EXPECT_EQ(t.GetText(), nullptr);
    // The constructor makes no block for an empty string, while SetText does; the two still count
    // as equal further down.
    EXPECT_EQ(CLongText("").GetText(), nullptr);
    t.SetText("");
    ASSERT_NE(t.GetText(), nullptr);
    EXPECT_EQ(t.GetLength(), 0u);
    t.SetText("mid");
    CLongText head("<"), tail(">");
    t.Prepend(head);
    t.AppendText(tail);
    t.Append("!");
    t.Append("");
    EXPECT_STREQ(t.GetText(), "<mid>!");
    CLongText copy;
    copy.Copy(&t);
    EXPECT_TRUE(copy.IsEqual(&t));
    EXPECT_FALSE(copy.IsEqual(nullptr));
    EXPECT_FALSE(CLongText().IsEqual(&head));
    CLongText a, b;
    b.SetText("");
    EXPECT_TRUE(a.IsEqual(&b));  // two empty texts

    // Growth stops at 32767 bytes, at a character boundary.
    CLongText big;
    big.SetString(std::string(32766, 'x'));
    // 32766 + 2 is one over the limit, and half of the character may not go in, so nothing is
    // added. Of "yz" below only y fits.
    big.Append("\xC3\xA9");
    EXPECT_EQ(big.GetLength(), 32766u);
    big.Append("yz");
    EXPECT_EQ(big.GetLength(), 32767u);
    EXPECT_EQ(big.GetText()[32766], 'y');
    big.Prepend(head);
    EXPECT_EQ(big.GetLength(), 32767u);
    EXPECT_EQ(big.GetText()[0], '<');
    // The NUL sits behind the 32767 bytes, so the block needs one more.
    EXPECT_EQ(big.GetText()[32767], 0);
    big.SetString(std::string(40000, 'q'));
    EXPECT_EQ(big.GetLength(), 32767u);
}

TEST(LongText, ReadsCurrentAndOldForms)
{
    CMemFile f;
    CLongText("a").Write(&f);
    // The current form has a two-byte length, the old form below a single byte; each must be read
    // by its own method.
    const uint8_t withNul[] = {0, 3, 'a', 0, 'b'};
    f.Write(withNul, sizeof withNul);
    const uint8_t old[] = {2, 'o', 'k', 3, 'o', 0, 'k'};
    f.Write(old, sizeof old);
    CLongText().Write(&f);
    f.SeekToBegin();

    CLongText t;
    t.Read(&f);
    EXPECT_STREQ(t.GetText(), "a");
    t.Read(&f);
    EXPECT_EQ(t.GetLength(), 3u);
    // Built up to the first NUL, so the match proves the stored NUL became a blank.
    EXPECT_EQ(std::string(t.GetText()), "a b");
    t.ReadOld(&f);
    EXPECT_STREQ(t.GetText(), "ok");
    // A NUL of the old form is a blank at once, so saving it in the
    // current form and reading it back gives the same text.
    t.ReadOld(&f);
    EXPECT_EQ(std::string(t.GetText(), t.GetLength()), "o k");
    CMemFile saved;
    t.Write(&saved);
    saved.SeekToBegin();
    CLongText again;
    again.Read(&saved);
    EXPECT_TRUE(again.IsEqual(&t));
    t.Read(&f);
    EXPECT_EQ(t.GetText(), nullptr);  // no block, as a new text has none
    EXPECT_EQ(t.GetLength(), 0u);
    // A null file is tolerated here, whereas a persistent array throws kStatusNilP.
    t.Read(nullptr);
    t.Write(nullptr);
}

// The read scans eight bytes at a time until the first byte above 0x7F:
// NULs, UTF-8 and older text on either side of a word boundary.
TEST(LongText, ReadBlanksNulsAndConvertsOlderTextAcrossWords)
{
    struct Case {
        std::string stored;
        std::string current;  // as Read gives it
        std::string old;      // as ReadOld gives it (NULs become blanks there too)
    };
    // The NULs sit at offsets 2, 9 and 19: in the first eight bytes, in the second eight, and in
    // the remaining four.
    const std::string nuls("ab\0cdefgh\0ijklmnopq\0", 20);
    // Bytes that do not form valid UTF-8 are converted: 0xE9 becomes C3 A9, and a lone 0xC3
    // becomes C3 83. Valid text passes unchanged apart from its NULs.
    const Case cases[] = {
        {nuls, "ab cdefgh ijklmnopq ", "ab cdefgh ijklmnopq "},
        {"0123456789abcdef\xC3\xA9!", "0123456789abcdef\xC3\xA9!", "0123456789abcdef\xC3\xA9!"},
        {"0123456789abcdef caf\xE9", "0123456789abcdef caf\xC3\xA9", "0123456789abcdef caf\xC3\xA9"},
        {std::string("0123456\xE9x\0y", 11), "0123456\xC3\xA9x y", "0123456\xC3\xA9x y"},
        {"abcdefgh\xC3", "abcdefgh\xC3\x83", "abcdefgh\xC3\x83"},  // cut-off sequence after a word
    };
    for (const Case& c : cases) {
        CMemFile f;
        WriteShort(f, uint16_t(c.stored.size()), false);
        WriteBytes(f, c.stored.data(), uint32_t(c.stored.size()), false);
        // The same text again with a one-byte length for ReadOld; the cases stay far below 255
        // bytes.
        WriteByte(f, uint8_t(c.stored.size()), false);
        WriteBytes(f, c.stored.data(), uint32_t(c.stored.size()), false);
        f.SeekToBegin();
        CLongText t;
        t.Read(&f);
        EXPECT_EQ(t.GetString(), c.current) << c.current;
        // Conversion can lengthen the text, so the terminator must follow the new length.
        EXPECT_EQ(t.GetText()[t.GetLength()], 0);
        t.ReadOld(&f);
        EXPECT_EQ(t.GetString(), c.old) << c.current;
    }
}

TEST(LongText, LoadFromFile)
{
    CTempDir dir;
    const std::string path = dir.Path() + "/template.rpt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "line\rnext";
    }
    CLongText t;
    EXPECT_TRUE(t.LoadFromFile(path));
    EXPECT_STREQ(t.GetText(), "line\rnext");
    EXPECT_FALSE(t.LoadFromFile(dir.Path() + "/missing.rpt"));
    EXPECT_EQ(t.GetLength(), 0u);
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(40000, 'r');
    }
    EXPECT_TRUE(t.LoadFromFile(path));
    EXPECT_EQ(t.GetLength(), 32767u);
}

TEST(PersistentArray, ReadInsertAndAssign)
{
    CMemFile f;
    CPersistentArray ids(4);
    for (uint32_t id : {7u, 8u, 9u})
        ids.InsertItemsAt(1, kLastPosition, &id);
    ids.Write(&f);
    f.SeekToBegin();

    CPersistentArray read(&f);
    EXPECT_EQ(read.GetItemSize(), 4u);
    EXPECT_FALSE(read.IsSorted());
    const uint32_t more = 10;
    read.InsertItemsAt(1, kLastPosition, &more);
    ASSERT_EQ(read.GetCount(), 4u);
    std::vector<uint32_t> got;
    for (uint32_t i = 1; i <= 4; ++i) {
        uint32_t v = 0;
        read.GetAt(i, &v);
        got.push_back(v);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{7, 8, 9, 10}));
    const uint32_t eight = 8;
    EXPECT_EQ(read.FetchIndexOf(&eight), 2u);

    CPersistentArray five(4);
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u})
        five.InsertItemsAt(1, kLastPosition, &id);
    // Replaces the five items; item 5 of the old content must not survive as the last.
    five.Assign(ids);
    ASSERT_EQ(five.GetCount(), 3u);
    uint32_t v = 0;
    five.GetAt(kLastPosition, &v);
    EXPECT_EQ(v, 9u);

    CPersistentArray shorts(2);
    shorts.Assign(ids);
    uint16_t s = 0;
    shorts.GetAt(1, &s);
    EXPECT_EQ(s, 7);

    EXPECT_THROW(CPersistentArray(3), uint32_t);
    // Building from a null file gives an empty array, though Read with null throws.
    CPersistentArray empty(nullptr);
    EXPECT_EQ(empty.GetCount(), 0u);
}

TEST(Streams, HostileInputIsRefused)
{
    auto file = [](Bytes bytes) { return CMemFile(std::move(bytes)); };
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t status;
    } arrays[] = {
        {"huge count", {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, kStatusVersion},
        {"count beyond the bytes left", {0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1}, kStatusVersion},
        {"item size 3", {0, 0, 0, 3, 0, 0, 0, 1, 1, 2, 3}, kStatusVersion},
        {"item size 0 with items", {0, 0, 0, 0, 0, 0, 0, 5}, kStatusVersion},
        {"item size huge", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, kStatusVersion},
        {"empty of size 0", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"short stream", {0, 0}, 0},
    };
    // A count is held against the bytes left: two items need 8 where 4 remain, and 0xFFFFFFFF
    // items of 4 bytes would overflow a 32-bit size.
    for (const auto& c : arrays) {
        CMemFile f = file(c.bytes);
        CPersistentArray a(4);
        EXPECT_EQ(ThrownStatus([&] { a.Read(&f); }), c.status) << c.name;
        EXPECT_EQ(a.GetCount(), 0u) << c.name;
    }
    CPersistentArray a(4);
    EXPECT_EQ(ThrownStatus([&] { a.Read(nullptr); }), kStatusNilP);
    EXPECT_EQ(ThrownStatus([&] { a.Write(nullptr); }), kStatusNilP);

    const struct {
        const char* name;
        Bytes bytes;
        bool old;
    } texts[] = {
        {"length 32768", Concat({{0x80, 0x00}, Bytes(40000, 'a')}), false},
        {"length 65535", {0xFF, 0xFF, 'a'}, false},
        {"length beyond the bytes left", {0, 100, 'a', 'b'}, false},
        {"old length beyond the bytes left", {200, 'a', 'b', 'c'}, true},
    };
    // In the first case 40000 bytes are present, so 32768 is refused for being one above the limit
    // and not for missing data. The old text is gone after a refusal.
    for (const auto& c : texts) {
        CMemFile f = file(c.bytes);
        CLongText t("before");
        EXPECT_EQ(ThrownStatus([&] { c.old ? t.ReadOld(&f) : t.Read(&f); }), kStatusVersion) << c.name;
        EXPECT_EQ(t.GetLength(), 0u) << c.name;
    }
    {
        CMemFile f = file({1});  // one byte: the length reads as 0
        CLongText t;
        t.Read(&f);
        EXPECT_EQ(t.GetLength(), 0u);
    }

    char buffer[256];
    {
        CMemFile f = file({0xEA, 0x60, 'a', 'b'});  // 60000 announced
        std::strcpy(buffer, "x");
        EXPECT_FALSE(ReadCountedString(f, buffer, 255, true));
        EXPECT_STREQ(buffer, "");
    }
    {
        CMemFile f = file({200, 'a', 'b'});
        std::strcpy(buffer, "x");
        // 200 would fit into 255, but the file ends after two bytes: the buffer is emptied, where
        // a string that is merely too long leaves it alone.
        EXPECT_FALSE(ReadPString(f, buffer, 255, true));
        EXPECT_STREQ(buffer, "");
    }
    {
        CMemFile f = file({});
        // No length byte at all is still just false, even with quiet off.
        EXPECT_FALSE(ReadPString(f, buffer, 255, false));
        EXPECT_FALSE(ReadCountedString(f, buffer, 255, false));
    }
}
