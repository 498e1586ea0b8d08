/*
 * Turns UTF-8 text into the parts of an outgoing mail: header lines, the sender's mailbox, the
 * date and a body fit for SMTP. Header texts first lose their line breaks in HeaderSafeText, then
 * go through EncodedWords where they are not ASCII. A body has to pass WithCrLfLineEnds first,
 * because IsPlainSevenBit, QuotedPrintable and DotStuffed take only CR LF as a line end. The
 * functions keep no state between calls.
 */
#include "mail/MailEncoding.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

bool IsAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The bytes of one UTF-8 character starting at text[i].
size_t CharLength(std::string_view text, size_t i)
{
    // The lead byte alone gives the length: C3 means 2, E2 means 3, F0 means 4. A stray
    // continuation byte counts as 1, and a sequence cut off by the end of the text is shortened to
    // what is left, so the caller does not read past it.
    const unsigned char c = text[i];
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > text.size())
        n = text.size() - i;
    return n;
}

// Encoded words ("=?UTF-8?Q?...?=", at most 75 characters each, never
// splitting a character) for the text.
std::vector<std::string> EncodedWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        std::string piece;
        for (size_t k = 0; k < n; ++k) {
            const unsigned char c = text[i + k];
            // In Q encoding "_" stands for a blank, so a real underscore falls to the last branch
            // and becomes =5F.
            if (c == ' ')
                piece += '_';
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
                     c == '*' || c == '+' || c == '-' || c == '/')
                piece += char(c);
            else {
                piece += '=';
                piece += kHex[c >> 4];
                piece += kHex[c & 15];
            }
        }
        // 12 characters of frame: "=?UTF-8?Q?" and "?=".
        if (!current.empty() && current.size() + piece.size() + 12 > 75) {
            // At most 63 encoded characters fit beside the frame. With 60 in current, a piece of 6
            // gives 60 + 6 + 12 = 78, so this word is closed and the piece begins the next one.
            words.push_back("=?UTF-8?Q?" + current + "?=");
            current.clear();
        }
        current += piece;
        i += n;
    }
    if (!current.empty())
        words.push_back("=?UTF-8?Q?" + current + "?=");
    return words;
}

}  // namespace

bool IsSendableAddress(std::string_view address)
{
    size_t ats = 0;
    // As unsigned char, bytes from 0x80 up pass the control test; as signed char they would be
    // negative and be refused as below 0x20.
    for (unsigned char c : address) {
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '<' || c == '>')
            return false;
        if (c == '@')
            ++ats;
    }
    return ats == 1;
}

std::string HeaderSafeText(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

std::string FoldedHeader(std::string_view name, std::string_view text)
{
    const std::string safe = HeaderSafeText(text);
    // Tokens: ASCII words stay; a run of words with other bytes (and the
    // blanks between them) becomes encoded words, as blanks between two
    // encoded words are dropped by readers.
    std::vector<std::string> words;
    size_t pos = 0;
    std::string pending;  // a non-ASCII run
    auto flush = [&] {
        if (!pending.empty())
            for (std::string& w : EncodedWords(pending))
                words.push_back(std::move(w));
        pending.clear();
    };
    while (pos < safe.size()) {
        size_t end = safe.find(' ', pos);
        if (end == std::string::npos)
            end = safe.size();
        // In "Re: Grüße Köln" the word "Re:" stays as it is; the other two are joined in pending,
        // with their blank, and encoded together. Empty words from repeated blanks are skipped.
        const std::string word = safe.substr(pos, end - pos);
        if (!word.empty()) {
            // An ASCII word that begins with "=?" is encoded too, as a reader could otherwise take
            // it for an encoded word and decode it.
            if (IsAscii(word) && !(word.size() > 1 && word[0] == '=' && word[1] == '?')) {
                flush();
                words.push_back(word);
            } else {
                if (!pending.empty())
                    pending += ' ';
                pending += word;
            }
        }
        pos = end + 1;
    }
    // A run that reaches the end of the text has no ASCII word after it to flush it.
    flush();

    std::string out = std::string(name) + ":";
    size_t lineLength = out.size();
    for (const std::string& w : words) {
        // The second test keeps the first word on the line of the name, however long it is. After
        // a break, the blank written below marks the line as a continuation of the header.
        if (lineLength + 1 + w.size() > 78 && lineLength > name.size() + 1) {
            out += "\r\n";
            lineLength = 0;
        }
        out += ' ';
        out += w;
        lineLength += 1 + w.size();
    }
    return out;
}

std::string MailboxText(std::string_view name, std::string_view address)
{
    const std::string safe = HeaderSafeText(name);
    std::string out;
    if (IsAscii(safe)) {
        out.push_back('"');
        for (char c : safe) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out.push_back('"');
    } else {
        const std::vector<std::string> words = EncodedWords(safe);
        for (size_t i = 0; i < words.size(); ++i)
            out += (i ? " " : "") + words[i];
    }
    out += " <";
    out.append(address);
    out += ">";
    return out;
}

std::string RfcDate(long long t)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t tt = time_t(t);
    tm local{};
    localtime_r(&tt, &local);
    // tm_gmtoff counts seconds east of UTC. The sign is written apart, since / and % would both
    // carry it: -12600 gives -210 minutes, written as -0330.
    const long offset = local.tm_gmtoff / 60;
    const long a = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                  local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', a / 60, a % 60);
    return text;
}

std::string WithCrLfLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsPlainSevenBit(std::string_view text)
{
    size_t line = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (c >= 0x80 || c == 0)
            return false;
        // A lone CR or LF does not end a line here and counts as one of its characters.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line = 0;
            ++i;
            continue;
        }
        if (++line > 998)
            return false;
    }
    return true;
}

std::string QuotedPrintable(std::string_view text)
{
    std::string out;
    size_t column = 0;
    auto put = [&](std::string_view piece) {
        // A soft break keeps every line within 76 characters.
        if (column + piece.size() > 75) {
            // The limit of 75 leaves room for the "=" of the soft break. A piece is one character
            // or a whole =XX code, so a code is never split over two lines.
            out += "=\r\n";
            column = 0;
        }
        out.append(piece);
        column += piece.size();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Blanks before a line end are encoded so that none is lost.
            if (!out.empty() && (out.back() == ' ' || out.back() == '\t') && column > 0) {
                // The blank is already in out, so it is taken back together with its column and
                // written again as =20 or =09, which may itself need a soft break.
                const char blank = out.back();
                out.pop_back();
                --column;
                const char code[4] = {'=', kHex[uint8_t(blank) >> 4], kHex[blank & 15], 0};
                put(code);
            }
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        // A lone CR or LF fails this test and is written as =0D or =0A.
        if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
            const char one[2] = {char(c), 0};
            put(one);
        } else {
            const char code[4] = {'=', kHex[c >> 4], kHex[c & 15], 0};
            put(code);
        }
    }
    if (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
        // The end of the text counts as a line end, so a final blank is encoded too.
        const char blank = out.back();
        out.pop_back();
        --column;
        const char code[4] = {'=', kHex[uint8_t(blank) >> 4], kHex[blank & 15], 0};
        put(code);
    }
    return out;
}

std::string DotStuffed(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        // SMTP ends the message at a line holding a single dot, and the receiver removes a doubled
        // one. A line "." is therefore sent as "..".
        if (lineStart && text[i] == '.')
            out += '.';
        out += text[i];
        lineStart = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
    }
    return out;
}
