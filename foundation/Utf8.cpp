/*
 * Cuts, checks and converts UTF-8 text. Utf8CutLength finds a length that splits no character by
 * looking only at the few bytes around the limit, and Utf8Cut applies it. StoredTextToUtf8 lets
 * IsValidUtf8 decide for the whole text: valid text is returned as it is, anything else is taken
 * byte by byte as Windows-1252.
 */
#include "foundation/Utf8.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // ASCII and bytes that cannot lead a sequence share this answer; IsValidUtf8 takes ASCII out
    // first, so there 1 means invalid.
    return 1;
}

}  // namespace

// Take 61 C3 A9 with max 2: the byte at 2 is a continuation, one step back finds C3, which needs 2
// bytes, so the cut is 1.
size_t Utf8CutLength(const char* s, size_t len, size_t max)
{
    if (len <= max)
        return len;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    // s[max] exists; when it continues a character, back up to its lead byte.
    size_t cut = max;
    size_t back = 0;
    while (cut > 0 && back < 3 && IsContinuation(p[cut])) {
        --cut;
        ++back;
    }
    if (back == 0)
        return max;
    // The byte at cut leads a sequence that reaches past max: cut before it.
    if (SequenceLength(p[cut]) > back)
        return cut;
    // Here the continuation bytes belong to no sequence that reaches past max, so the text is
    // malformed and is cut at the plain limit.
    return max;
}

std::string Utf8Cut(std::string_view text, size_t max)
{
    return std::string(text.substr(0, Utf8CutLength(text.data(), text.size(), max)));
}

bool IsValidUtf8(const char* s, size_t len)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < len) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = SequenceLength(c);
        // The length test comes before the loop, so a sequence broken off at the end is refused
        // without reading past it.
        if (n == 1 || i + n > len)
            return false;
        for (size_t k = 1; k < n; ++k)
            if (!IsContinuation(p[i + k]))
                return false;
        // Overlong three- and four-byte forms, surrogates, above U+10FFFF.
        if (c == 0xE0 && p[i + 1] < 0xA0)
            return false;
        if (c == 0xED && p[i + 1] >= 0xA0)
            return false;
        if (c == 0xF0 && p[i + 1] < 0x90)
            return false;
        if (c == 0xF4 && p[i + 1] >= 0x90)
            return false;
        i += n;
    }
    return true;
}

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a hole (kept as
// the C1 control of the same number).
const char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are enough: the table's values are 16-bit and the other inputs are single
        // bytes. 0x20AC gives E2 82 AC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string StoredTextToUtf8(const char* s, size_t len)
{
    if (IsValidUtf8(s, len))
        return std::string(s, len);
    std::string out;
    out.reserve(len + len / 2);
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80])
            AppendUtf8(out, kCp1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}
