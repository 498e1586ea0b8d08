// Reading delimited text: records from a file, a record split into its
// fields, the record count with the offsets of the records, and the field
// clean-up that the import and the preview share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDiskFile;

// The longest record read: room for every long text of a defect at its
// full length with each byte a doubled quote.
constexpr size_t kRecordMax = size_t(1) << 20;
constexpr int kMaxFields = 128;

struct ReaderOptions {
    bool quoted = true;           // double quotes quote fields (CFieldQuotes)
    bool mapVerticalTab = false;  // VT is data CR
    char delimiter = '\t';        // where fields start, for the quotes
};

// Double quotes as spreadsheets write and read them: a quote opens a
// quoted field only at the field's start (after blanks); inside, two
// quotes are one quote of data and one alone ends the quoting; a quote
// anywhere else is text. A quote in an unquoted field ("Monitor 24\"")
// therefore never makes the line ends and delimiters after it data.
class CFieldQuotes {
public:
    explicit CFieldQuotes(char delimiter) : m_delimiter(delimiter) {}
    bool Inside() const { return m_state == kQuoted; }
    // c is the byte read and next the one after it (-1 when unknown or
    // none; it is only looked at for a quote inside quotes). True when
    // next is the second quote of a doubled one: it goes with c.
    bool Step(int c, int next)
    {
        if (m_state == kQuoted) {
            if (c != '"')
                return false;
            if (next == '"')
                return true;
            m_state = kAfterQuotes;
        } else if (c == m_delimiter) {
            m_state = kFieldStart;
        } else if (m_state == kFieldStart && c == '"') {
            m_state = kQuoted;
        } else if (m_state == kFieldStart && c != ' ') {
            m_state = kText;
        }
        return false;
    }

private:
    enum State { kFieldStart, kText, kQuoted, kAfterQuotes };
    char m_delimiter;
    State m_state = kFieldStart;
};

// Records in order. Outside quotes CR LF, LF and CR each end a record;
// inside quotes each is one CR of data. A record with no bytes is passed
// over; a UTF-8 byte order mark at the start of the file is skipped, and
// one of UTF-16 (either byte order) makes the file read as UTF-16 and
// come out as UTF-8.
class CDelimitedReader {
public:
    enum Result { kRecord, kTooLong, kEnd };

    // Reads nothing yet: a read fails (CFileException) in Seek or Next,
    // inside the caller's handling of the file.
    CDelimitedReader(CDiskFile& file, ReaderOptions options);
    // Moves to a record start (an offset from Count).
    void Seek(uint64_t offset);
    // kTooLong: the record ran past kRecordMax bytes; it was read to its
    // real end and record holds nothing.
    Result Next(std::string& record);
    // Where the next record starts (after the whole line end).
    uint64_t Position() const;
    // The last record read ran to the end of the file with no line end.
    bool LastRecordUnended() const { return m_unended; }
    // It ran there inside a quoted field that no quote closed: the lines
    // after the quote became its data.
    bool LastRecordUnclosed() const { return m_unclosed; }

private:
    int Get();
    int Peek();
    int RawGet();
    int RawPeek();
    void CheckEncoding();

    CDiskFile& m_file;
    ReaderOptions m_options;
    std::vector<char> m_buffer;
    uint64_t m_base = 0;  // file offset of m_buffer[0]
    size_t m_at = 0;
    size_t m_size = 0;
    bool m_bomChecked = false;  // the first read looks for it
    enum Encoding { kBytes, kUtf16Little, kUtf16Big };
    Encoding m_encoding = kBytes;
    bool m_encodingChecked = false;
    // Of UTF-16: the UTF-8 bytes of the code point read last, how many of
    // them were taken, and the file bytes it came from.
    std::string m_pending;
    size_t m_pendingAt = 0;
    uint32_t m_pendingBytes = 0;
    bool m_unended = false;
    bool m_unclosed = false;
};

// The start offset of every record, in order (their number is the count).
std::vector<uint64_t> CountDelimitedRecords(CDiskFile& file, ReaderOptions options);

// The record splitter: up to 128 fields; the 128th takes the rest of the
// record. A delimiter inside quotes (CFieldQuotes) is data.
class CDelimitedLine {
public:
    CDelimitedLine() = default;
    void SetDelimiter(char c) { m_delimiter = c; }
    void Load(std::string_view record, bool quoted);
    // The next field's text (a NUL inside a field ends its text), or false
    // after the last field.
    bool NextField(std::string& text);
    int FieldCount() const { return int(m_fields.size()); }
    void Clear();

private:
    char m_delimiter = '\t';
    std::string m_copy;
    std::vector<std::pair<size_t, size_t>> m_fields;  // start, length
    size_t m_current = 0;
};

// Removes one leading double quote and then one trailing one.
void StripQuotes(std::string& text);
// A field that begins with a double quote loses the quotes around it and
// a doubled quote inside becomes one; a lone quote that does not end the
// field stays, as earlier exports wrote inner quotes unchanged.
void UnquoteField(std::string& text);
// Blanks trimmed outside quotes, quotes removed (with quoted text handled
// by UnquoteField, else by StripQuotes), then taken as UTF-8 when valid
// and as Windows-1252 otherwise.
std::string CleanField(const std::string& field, bool quoted = true);
