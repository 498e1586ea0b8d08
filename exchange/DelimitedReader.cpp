/*
 * Pulls bytes from a disk file in blocks, turns UTF-16 into UTF-8 on the way, cuts the stream into
 * records and splits a record into cleaned fields. Next draws on Get and Peek, which draw on
 * RawGet and RawPeek, so the record logic works on bytes whatever the encoding. CFieldQuotes
 * judges quotes both when a record is cut and when it is split, so both steps need the same
 * delimiter and quoting setting. Quote marks stay in the text until CleanField removes them.
 */
#include "exchange/DelimitedReader.h"

#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "platform/File.h"

#include <cstring>

namespace {
constexpr size_t kReadBlock = 1 << 16;
}

CDelimitedReader::CDelimitedReader(CDiskFile& file, ReaderOptions options)
    : m_file(file), m_options(options), m_buffer(kReadBlock)
{
}

void CDelimitedReader::CheckEncoding()
{
    if (m_encodingChecked)
        return;
    m_encodingChecked = true;
    unsigned char bom[2];
    if (m_file.ReadAt(0, bom, 2) == 2) {
        if (bom[0] == 0xFF && bom[1] == 0xFE)
            m_encoding = kUtf16Little;
        else if (bom[0] == 0xFE && bom[1] == 0xFF)
            m_encoding = kUtf16Big;
    }
}

// Drops the buffer and any code point in progress before placing the reader. The encoding is
// settled first even for an offset in mid-file, since only the first two bytes of the file tell
// it.
void CDelimitedReader::Seek(uint64_t offset)
{
    CheckEncoding();
    m_base = offset;
    m_at = m_size = 0;
    m_pending.clear();
    m_pendingAt = 0;
    m_bomChecked = true;
    if (offset != 0)
        return;
    if (m_encoding != kBytes) {
        m_base = 2;
    } else if (RawPeek() == 0xEF) {
        char bom[3];
        if (m_file.ReadAt(0, bom, 3) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0)
            m_at = 3;
    }
}

uint64_t CDelimitedReader::Position() const
{
    // A code point only looked at is the next record's.
    const bool peeked = m_encoding != kBytes && m_pendingAt == 0 && !m_pending.empty();
    // Peek takes a UTF-16 code point's bytes off the buffer, while in byte mode it moves nothing.
    // When Next ends a record at a lone CR it has already looked at the following letter, so that
    // letter's 2 bytes are subtracted.
    return m_base + m_at - (peeked ? m_pendingBytes : 0);
}

int CDelimitedReader::RawPeek()
{
    if (m_at == m_size) {
        // Moving the base past the spent block before reading keeps m_base + m_at the absolute
        // file offset, on which Position and the surrogate handling rely.
        m_base += m_size;
        m_at = 0;
        m_size = size_t(m_file.ReadAt(m_base, m_buffer.data(), m_buffer.size()));
        if (m_size == 0)
            return -1;
    }
    return uint8_t(m_buffer[m_at]);
}

int CDelimitedReader::RawGet()
{
    const int c = RawPeek();
    if (c >= 0)
        ++m_at;
    return c;
}

int CDelimitedReader::Peek()
{
    if (!m_bomChecked)
        Seek(0);
    if (m_encoding == kBytes)
        return RawPeek();
    if (m_pendingAt < m_pending.size())
        return uint8_t(m_pending[m_pendingAt]);
    // Fetching the two bytes one at a time through RawGet lets a unit straddle two buffer fills.
    const auto unit = [this]() -> int {
        const int a = RawGet();
        if (a < 0)
            return -1;
        const int b = RawGet();
        if (b < 0)
            return -1;  // half a unit at the end: nothing
        return m_encoding == kUtf16Little ? (b << 8 | a) : (a << 8 | b);
    };
    m_pending.clear();
    m_pendingAt = 0;
    const int first = unit();
    if (first < 0)
        return -1;
    m_pendingBytes = 2;
    char32_t c = char32_t(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
        const uint64_t before = m_base + m_at;
        const int second = unit();
        if (second >= 0xDC00 && second <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which
            // goes out below as the four bytes F0 9F 98 80.
            c = 0x10000 + (char32_t(first - 0xD800) << 10) + char32_t(second - 0xDC00);
            m_pendingBytes = 4;
        } else {
            c = 0xFFFD;
            // The unit after a lone half is read again on its own.
            m_base = before;
            // An empty buffer makes RawPeek read again from m_base, which works even when the
            // second unit had pulled in a new block.
            m_at = m_size = 0;
        }
    } else if (first >= 0xDC00 && first <= 0xDFFF) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        m_pending += char(c);
    } else if (c < 0x800) {
        m_pending += char(0xC0 | (c >> 6));
        m_pending += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        m_pending += char(0xE0 | (c >> 12));
        m_pending += char(0x80 | ((c >> 6) & 0x3F));
        m_pending += char(0x80 | (c & 0x3F));
    } else {
        m_pending += char(0xF0 | (c >> 18));
        m_pending += char(0x80 | ((c >> 12) & 0x3F));
        m_pending += char(0x80 | ((c >> 6) & 0x3F));
        m_pending += char(0x80 | (c & 0x3F));
    }
    return uint8_t(m_pending[0]);
}

int CDelimitedReader::Get()
{
    const int c = Peek();
    if (c < 0)
        return c;
    if (m_encoding == kBytes)
        ++m_at;
    else
        ++m_pendingAt;
    return c;
}

CDelimitedReader::Result CDelimitedReader::Next(std::string& record)
{
    for (;;) {
        record.clear();
        CFieldQuotes quotes(m_options.delimiter);
        bool tooLong = false;
        bool any = false;
        int c;
        // Holds until a line end outside quotes is met. It is set anew on each pass, the one that
        // returns kEnd included, so a caller must ask about the last record before calling Next
        // again.
        m_unended = true;
        const auto keep = [&](int byte) {
            if (record.size() < kRecordMax)
                record.push_back(char(byte));
            else
                tooLong = true;
        };
        while ((c = Get()) >= 0) {
            any = true;
            if (c == '\r' || c == '\n') {
                // CR LF has to be taken as a pair; inside quotes the LF would otherwise become a
                // second CR of data.
                if (c == '\r' && Peek() == '\n')
                    Get();
                if (!quotes.Inside()) {
                    m_unended = false;
                    break;
                }
                c = '\r';
            } else if (c == 11 && m_options.mapVerticalTab) {
                c = '\r';
            } else if (m_options.quoted && quotes.Step(c, c == '"' && quotes.Inside() ? Peek() : -1)) {
                // A doubled quote: both stay for the field's clean-up.
                keep(c);
                c = Get();
            }
            keep(c);
        }
        m_unclosed = c < 0 && quotes.Inside();
        if (tooLong) {
            record.clear();
            return kTooLong;
        }
        if (!record.empty())
            return kRecord;
        // A bare line end sets any but stores nothing, which tells an empty line from the end of
        // the file.
        if (!any)
            return kEnd;
        // An empty line: passed over.
    }
}

std::vector<uint64_t> CountDelimitedRecords(CDiskFile& file, ReaderOptions options)
{
    // An offset may name empty lines before its record; reading from it
    // passes over them.
    std::vector<uint64_t> starts;
    CDelimitedReader reader(file, options);
    std::string record;
    for (uint64_t start = reader.Position(); reader.Next(record) != CDelimitedReader::kEnd;
         start = reader.Position())
        starts.push_back(start);
    return starts;
}

void CDelimitedLine::Clear()
{
    m_copy.clear();
    m_fields.clear();
    m_current = 0;
}

// Keeps its own copy of the record and notes fields as offsets into it, quotes included. With a
// comma as delimiter, a,"b,c",d gives (0,1), (2,5) and (8,1).
void CDelimitedLine::Load(std::string_view record, bool quoted)
{
    Clear();
    m_copy.assign(record);
    CFieldQuotes quotes(m_delimiter);
    size_t start = 0;
    for (size_t i = 0; i < m_copy.size(); ++i) {
        const char c = m_copy[i];
        // Splitting stops once 127 fields are stored, so that the push after the loop makes the
        // 128th out of whatever remains, delimiters included.
        if (c == m_delimiter && !quotes.Inside() && m_fields.size() + 1 < size_t(kMaxFields)) {
            m_fields.emplace_back(start, i - start);
            start = i + 1;
        }
        if (quoted && quotes.Step(uint8_t(c), i + 1 < m_copy.size() ? uint8_t(m_copy[i + 1]) : -1))
            ++i;  // the second quote of a doubled one
    }
    // Runs for an empty record too, which therefore has one empty field.
    m_fields.emplace_back(start, m_copy.size() - start);
}

bool CDelimitedLine::NextField(std::string& text)
{
    text.clear();
    if (m_current >= m_fields.size())
        return false;
    const auto [start, length] = m_fields[m_current++];
    std::string_view field(m_copy.data() + start, length);
    text.assign(field.substr(0, field.find('\0')));
    return true;
}

void StripQuotes(std::string& text)
{
    if (text.empty() || text.front() != '"')
        return;
    text.erase(0, 1);
    if (!text.empty() && text.back() == '"')
        text.pop_back();
}

void UnquoteField(std::string& text)
{
    if (text.empty() || text.front() != '"')
        return;
    std::string out;
    out.reserve(text.size());
    // Starts after the opening quote. Both "a""b" and "a"b" come out as a"b: a pair gives one
    // quote, a lone one is kept, and one at the very end is dropped.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            out.push_back('"');
            ++i;
        } else if (i + 1 < text.size()) {
            out.push_back('"');
        }
    }
    text = std::move(out);
}

// Trimming comes first because both quote helpers act only when the first character is a quote.
// Blanks inside the quotes survive, as the text is not trimmed again afterwards.
std::string CleanField(const std::string& field, bool quoted)
{
    std::string text = field;
    TrimSpaces(text);
    if (quoted)
        UnquoteField(text);
    else
        StripQuotes(text);
    return StoredTextToUtf8(text.data(), text.size());
}
