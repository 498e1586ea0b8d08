/*
 * Reads a stored mail: the constructor splits the text into header fields and body, unfolds,
 * decodes and trims the fields, and brings both to UTF-8; Header and HasHeader then search the
 * finished list. The remaining public functions need no CMailText: they take apart an address
 * field or a person's name, put '>' before the lines of a text, or read a number.
 */
#include "mail/MailHeaders.h"

#include "foundation/Strings.h"
#include "foundation/Utf8.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "Name: value", the name of printable characters without blanks.
bool IsHeaderField(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (line[i] <= ' ' || line[i] > '~')
            return false;
    return true;
}

// The line at pos (without its end) and the position after its end (CR LF,
// LF or CR).
std::string_view NextLine(std::string_view text, size_t& pos)
{
    const size_t start = pos;
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    // pos moves past the line end, so a call with text left always advances. "a" CR LF CR LF gives
    // "a" with pos 3, then an empty line with pos 5.
    pos = end;
    if (pos < text.size()) {
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            pos += 2;
        else
            ++pos;
    }
    return text.substr(start, end - start);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool DecodeBase64(std::string_view in, std::string& out)
{
    uint32_t bits = 0;
    int count = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return false;
        // Each letter adds 6 bits, and a byte leaves as soon as 8 are there. In "TWE=", T and W
        // make 12 bits, giving "M" with 4 left; E makes 10, giving "a" with 2 left, which are
        // dropped. Bits already used stay in the upper part and are cut off by the mask.
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return true;
}

std::string DecodeQ(std::string_view in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '_') {
            out.push_back(' ');
        } else if (in[i] == '=' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
            // A code gives one byte, not one character: ü comes from the two codes =C3=BC. An "="
            // without two hex digits after it is kept as it stands.
            out.push_back(char(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// One encoded word "=?charset?X?text?=" at the start of text: its decoded
// UTF-8 and its length; false when it is none or its charset is unknown.
bool DecodeWord(std::string_view text, std::string& decoded, size_t& length)
{
    if (text.substr(0, 2) != "=?")
        return false;
    const size_t q1 = text.find('?', 2);
    if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?')
        return false;
    // The search begins at the payload. One position earlier, the '?' before a payload such as =41
    // would be taken for the end mark.
    const size_t endMark = text.find("?=", q1 + 3);
    if (endMark == std::string_view::npos)
        return false;
    std::string charset(text.substr(2, q1 - 2));
    if (const size_t star = charset.find('*'); star != std::string::npos)
        charset.resize(star);  // RFC 2231 language suffix
    for (char& c : charset)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const bool utf8 = charset == "utf-8" || charset == "us-ascii";
    const bool latin = charset == "iso-8859-1" || charset == "iso-8859-15" || charset == "windows-1252";
    if (!utf8 && !latin)
        return false;
    const char encoding = text[q1 + 1];
    // In "=?utf-8?Q?=41?=" q1 is 7 and endMark 13, so the payload has 13 - 7 - 3 = 3 characters
    // and the length becomes 15.
    const std::string_view payload = text.substr(q1 + 3, endMark - q1 - 3);
    std::string bytes;
    if (encoding == 'B' || encoding == 'b') {
        if (!DecodeBase64(payload, bytes))
            return false;
    } else if (encoding == 'Q' || encoding == 'q') {
        bytes = DecodeQ(payload);
    } else {
        return false;
    }
    // Latin bytes go through the Windows-1252 reading of stored text; a
    // UTF-8 word that is not well-formed is read the same way.
    decoded = StoredTextToUtf8(bytes.data(), bytes.size());
    length = endMark + 2;
    return true;
}

std::string Trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

}  // namespace

std::string DecodeHeaderValue(std::string_view value)
{
    std::string out;
    bool afterWord = false;
    size_t pendingBlanks = 0;  // blanks after an encoded word, dropped before the next one
    for (size_t i = 0; i < value.size();) {
        std::string word;
        size_t length = 0;
        if (DecodeWord(value.substr(i), word, length)) {
            // Blanks between plain text and an encoded word belong to the value; those between two
            // encoded words only separate them and are dropped. With two encoded words X and Y, "a
            // X Y b" gives "a XY b".
            if (!afterWord)
                out.append(value.substr(i - pendingBlanks, pendingBlanks));
            out += word;
            i += length;
            afterWord = true;
            pendingBlanks = 0;
            continue;
        }
        if (IsBlank(value[i])) {
            ++pendingBlanks;
            ++i;
            continue;
        }
        if (pendingBlanks)
            out.append(value.substr(i - pendingBlanks, pendingBlanks));
        pendingBlanks = 0;
        afterWord = false;
        out.push_back(value[i++]);
    }
    if (pendingBlanks)
        out.append(value.substr(value.size() - pendingBlanks));
    return StoredTextToUtf8(out.data(), out.size());
}

CMailText::CMailText(std::string_view message)
{
    // A NUL ends the text.
    if (const size_t nul = message.find('\0'); nul != std::string_view::npos)
        message = message.substr(0, nul);

    // The header block runs to the first empty line. Without one, a text
    // of header fields alone is a mail with an empty body (RFC 5322);
    // otherwise the whole text is the body, and the header fields it
    // starts with still give the mail its subject and sender.
    size_t pos = 0;
    size_t bodyStart = std::string_view::npos;
    std::vector<std::string_view> lines;
    while (pos < message.size()) {
        const std::string_view line = NextLine(message, pos);
        if (line.empty()) {
            bodyStart = pos;
            break;
        }
        // The lines kept here are never empty, so reading their first character below is valid.
        // They are views into message, not copies.
        lines.push_back(line);
    }
    if (bodyStart == std::string_view::npos) {
        size_t fields = 0;
        while (fields < lines.size() &&
               (IsHeaderField(lines[fields]) || (fields > 0 && IsBlank(lines[fields][0]))))
            ++fields;
        // "Subject: Hi" followed by "Hello" has 1 field in 2 lines: the body starts at 0 and holds
        // both lines, while the subject is still read.
        bodyStart = fields > 0 && fields == lines.size() ? message.size() : 0;
        lines.resize(fields);
    }
    std::vector<std::pair<std::string, std::string>> raw;
    for (std::string_view line : lines) {
        if (IsBlank(line[0])) {
            // A continuation line before the first field has nothing to join and is dropped.
            if (!raw.empty())
                raw.back().second.append(line);  // unfolding keeps the blank
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        raw.emplace_back(Trimmed(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
    // Decoding waits until the fields are unfolded, so that two encoded words on neighbouring
    // lines are joined without the blank between them.
    for (auto& [name, value] : raw)
        m_headers.emplace_back(name, Trimmed(DecodeHeaderValue(value)));

    // The body keeps CR line ends: CR LF and a lone LF become CR.
    const std::string_view body = message.substr(bodyStart);
    std::string converted;
    converted.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        // The LF of a CR LF pair is dropped because its CR is already copied: "a" CR LF "b" LF "c"
        // becomes "a" CR "b" CR "c".
        if (body[i] == '\n') {
            if (i == 0 || body[i - 1] != '\r')
                converted.push_back('\r');
        } else {
            converted.push_back(body[i]);
        }
    }
    m_body = StoredTextToUtf8(converted.data(), converted.size());
}

std::string CMailText::Header(std::string_view name) const
{
    // The first field wins when a name is repeated. A missing field and one with an empty value
    // both give an empty string; HasHeader tells them apart.
    for (const auto& [n, v] : m_headers)
        if (StringsEqual(n, name, false))
            return v;
    return std::string();
}

bool CMailText::HasHeader(std::string_view name) const
{
    for (const auto& header : m_headers)
        if (StringsEqual(header.first, name, false))
            return true;
    return false;
}

void SplitAddressField(std::string_view field, std::string& name, std::string& address)
{
    name.clear();
    address.clear();
    std::vector<std::pair<std::string, bool>> words;  // word, ended by a blank
    std::string word;
    bool quoted = false;
    bool hasAt = false;
    auto endWord = [&](bool blank) {
        // A word with '@' becomes the address, the last one if there are several; other words go
        // to the name. Empty words from repeated blanks are skipped.
        if (!word.empty()) {
            if (hasAt)
                address = word;
            else
                words.emplace_back(word, blank);
        }
        word.clear();
        hasAt = false;
    };
    for (char c : field) {
        if (c == '"') {
            // The quotes themselves are dropped, but blanks and brackets between them stay: "Sales
            // (North)" in quotes is one word, and without quotes it is the two words Sales and
            // North.
            quoted = !quoted;
            continue;
        }
        if (!quoted) {
            if (c == '(' || c == ')' || c == '<' || c == '>' || c == '\\')
                continue;
            if (IsBlank(c)) {
                endWord(true);
                continue;
            }
        }
        if (c == '@')
            hasAt = true;
        word.push_back(c);
    }
    endWord(false);
    for (const auto& [w, blank] : words) {
        name += w;
        if (blank)
            name += ' ';
    }
    TrimSpaces(name);
    // The limit counts bytes, so a name with multi-byte characters holds fewer than 63 of them.
    name = Utf8Cut(name, 63);
    address = Utf8Cut(address, 63);
    if (name.empty())
        name = address;
}

void SplitPersonName(std::string_view name, std::string& first, std::string& last)
{
    first.clear();
    last.clear();
    const std::string whole = Trimmed(name);
    if (whole == "Unknown")
        return;
    // A comma means that the last name stands first. Only the first comma splits; later ones stay
    // in the first name.
    if (const size_t comma = whole.find(','); comma != std::string::npos) {
        last = Trimmed(std::string_view(whole).substr(0, comma));
        first = Trimmed(std::string_view(whole).substr(comma + 1));
        return;
    }
    size_t pos = 0;
    auto nextWord = [&]() {
        while (pos < whole.size() && IsBlank(whole[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < whole.size() && !IsBlank(whole[pos]))
            ++pos;
        return whole.substr(start, pos - start);
    };
    // nextWord moves pos along, so the order of these two calls matters. A single word becomes the
    // first name and leaves the last name empty.
    first = nextWord();
    last = nextWord();
}

std::string QuoteTextLines(std::string_view text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines end at CR, as in the body that CMailText builds, or at CR LF; a lone LF ends none.
        // "a" CR "b" becomes ">a" CR ">b", and a final CR adds no further '>'.
        const size_t cr = text.find('\r', pos);
        size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
        if (end < text.size() && text[end] == '\n')
            ++end;
        out += '>';
        out.append(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

uint32_t ParseDecimal(const char*& cursor)
{
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
    uint64_t value = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        // Once value exceeds 32 bits it stops growing, so the 64-bit sum cannot overflow, while
        // the cursor still passes the remaining digits. 4294967296 is returned as 4294967295.
        if (value <= 0xFFFFFFFFu)
            value = value * 10 + uint64_t(*cursor - '0');
        ++cursor;
    }
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}
