/*
 * Copies, trims, compares and converts text held in fixed buffers or std::string, and turns
 * numbers to text and back. Where a field size or a length byte sets a limit, Utf8CutLength picks
 * the cut. ContainsText and StringsEqual share FoldUpper, so both ignore case in the same way. The
 * number conversions work the same in every locale, and the line-end conversions treat CR as the
 * stored form. No function keeps state between calls; the one static is a constant run of blanks.
 */
#include "foundation/Strings.h"

#include "foundation/Utf8.h"
#include "platform/File.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

unsigned char FoldUpper(unsigned char c)
{
    // Bytes from 0x80 up pass unchanged, so accented letters match only in the same case, and
    // folding never alters a length.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

std::string_view View(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

}  // namespace

void CopyCString(std::string_view source, char* destination, uint16_t size)
{
    if (!destination || size == 0)
        return;
    size_t n = source.size();
    if (n > size_t(size) - 1)
        n = Utf8CutLength(source.data(), source.size(), size_t(size) - 1);
    // memmove, since the source may lie inside the destination.
    std::memmove(destination, source.data(), n);
    destination[n] = '\0';
}

// For size 10 at most 10 bytes are measured; a count of 10 exceeds the 9 that fit, and the tenth
// byte is the one Utf8CutLength inspects.
void CopyCString(const char* source, char* destination, uint16_t size)
{
    if (!source) {
        if (destination && size)
            destination[0] = '\0';
        return;
    }
    // Measure no further than the field needs: one byte past it tells a cut.
    CopyCString(std::string_view(source, ::strnlen(source, size)), destination, size);
}

char* AppendCString(char* destination, const char* source, uint16_t size)
{
    if (!destination || !source || size == 0)
        return destination;
    const size_t used = ::strnlen(destination, size);
    const size_t add = std::strlen(source);
    // With size 10 and 4 bytes in use, 4 more are appended but 5 are not, as 9 < 9 fails. An
    // unterminated destination gives used == size and fails too.
    if (used + add < size_t(size) - 1)
        std::memcpy(destination + used, source, add + 1);
    return destination;
}

void TrimTrailingSpaces(char* text)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text[n] = '\0';
}

void TrimLeadingSpaces(char* text)
{
    if (!text)
        return;
    size_t skip = 0;
    while (text[skip] == ' ')
        ++skip;
    if (skip)
        std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void TrimSpaces(char* text)
{
    // Trailing first: an all-blank text is then already empty, and fewer bytes are left to move.
    TrimTrailingSpaces(text);
    TrimLeadingSpaces(text);
}

void TrimTrailingSpaces(std::string& text)
{
    const size_t last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimLeadingSpaces(std::string& text)
{
    // An all-blank text gives npos, which min turns into the full length.
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
}

void TrimSpaces(std::string& text)
{
    TrimTrailingSpaces(text);
    TrimLeadingSpaces(text);
}

std::string ComparableName(std::string_view typed, size_t maxBytes)
{
    // The cut must come before the trim: " abcdef" at 4 bytes gives " abc" and then "abc", whereas
    // trimming first would give "abcd".
    std::string name = Utf8Cut(typed, maxBytes);
    TrimSpaces(name);
    return name;
}

bool ContainsText(std::string_view text, std::string_view pattern, bool caseSensitive)
{
    if (pattern.empty() || pattern.size() > text.size())
        return false;
    if (caseSensitive)
        return text.find(pattern) != std::string_view::npos;
    auto same = [](char a, char b) {
        return FoldUpper(static_cast<unsigned char>(a)) == FoldUpper(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), same) != text.end();
}

bool ContainsText(const char* text, const char* pattern, bool caseSensitive)
{
    return ContainsText(View(text), View(pattern), caseSensitive);
}

bool StringsEqual(std::string_view a, std::string_view b, bool exact)
{
    if (a.size() != b.size())
        return false;
    if (exact)
        return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUpper(static_cast<unsigned char>(a[i])) != FoldUpper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StringsEqual(const char* a, const char* b, bool exact)
{
    return StringsEqual(View(a), View(b), exact);
}

void PStringToCString(unsigned char* buffer)
{
    if (!buffer)
        return;
    // The length is read before the move overwrites it; at 255 the NUL lands in the last of the
    // 256 bytes.
    const size_t n = buffer[0];
    std::memmove(buffer, buffer + 1, n);
    buffer[n] = '\0';
}

void PStringToCString(char* buffer)
{
    PStringToCString(reinterpret_cast<unsigned char*>(buffer));
}

void CStringToPString(unsigned char* buffer)
{
    if (!buffer)
        return;
    const char* text = reinterpret_cast<const char*>(buffer);
    // Looks at up to 256 bytes so that a text too long for the length byte is noticed and cut at a
    // character boundary.
    const size_t len = ::strnlen(text, 256);
    const size_t n = Utf8CutLength(text, len, 255);
    std::memmove(buffer + 1, buffer, n);
    buffer[0] = static_cast<unsigned char>(n);
}

void CStringToPString(char* buffer)
{
    CStringToPString(reinterpret_cast<unsigned char*>(buffer));
}

bool LoadIndexedString(char* buffer, uint16_t baseId, uint16_t index)
{
    if (!buffer)
        return false;
    buffer[0] = '\0';
    // index counts from 1, so index 1 names baseId itself; the result wraps at 16 bits.
    const char* text = FindTableString(static_cast<uint16_t>(baseId + index - 1));
    if (!text)
        return false;
    CopyCString(text, buffer, 255);
    return buffer[0] != '\0';
}

bool LoadIndexedString(std::string& out, uint16_t baseId, uint16_t index)
{
    char buffer[256];
    const bool found = LoadIndexedString(buffer, baseId, index);
    out = buffer;
    return found;
}

void WritePaddedText(CFile& file, std::string_view text, int16_t width)
{
    if (!text.empty())
        file.Write(text.data(), static_cast<uint32_t>(text.size()));
    if (width <= 0 || text.size() >= size_t(width))
        return;
    static const std::string blanks(256, ' ');
    const size_t pad = std::min<size_t>(size_t(width) - text.size(), blanks.size());
    file.Write(blanks.data(), static_cast<uint32_t>(pad));
}

char* NumberToString(int32_t value, char* buffer)
{
    if (!buffer)
        return buffer;
    const std::string text = std::to_string(value);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

std::string NumberToString(int32_t value)
{
    return std::to_string(value);
}

std::string HoursToString(double hours)
{
    // Not snprintf: its point is the C library locale's, and the dialogs
    // read back what they show.
    char text[400];
    // The largest double has 309 digits before the point, so 400 bytes hold any finite value with
    // its sign and decimals.
    const auto [end, error] = std::to_chars(text, text + sizeof text, hours, std::chars_format::fixed, 2);
    if (error != std::errc())
        return std::string();
    std::string out(text, end);
    // 7.5 arrives as "7.50" and gains one blank; "12.25" is already five wide.
    if (out.size() < 5)
        out.insert(0, 5 - out.size(), ' ');
    return out;
}

// Counts the marks, chooses which one is the point, checks the grouping, then rebuilds plain
// digits with a '.' for from_chars. "1.234,5" has ',' last and only once, so it becomes 1234.5. A
// lone mark is the point even before three digits: "1,234" reads as 1.234. value is written only
// after the last check.
bool ReadDecimalText(std::string_view text, double& value, bool grouping)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    size_t points = 0, commas = 0;
    for (const char c : text) {
        if (c == '.')
            ++points;
        else if (c == ',')
            ++commas;
        else if (c < '0' || c > '9')
            return false;
    }
    // The point: the one point, else the one comma, else with both the
    // last mark when it stands once. The other mark groups.
    char point = 0;
    if (points && commas)
        point = text.find_last_of(".,") == text.rfind('.') ? '.' : ',';
    else if (points == 1)
        point = '.';
    else if (commas == 1)
        point = ',';
    const size_t pointAt = point ? text.rfind(point) : std::string_view::npos;
    // With both marks present the last one may stand twice, as in "1,234.5.6"; such a text is
    // refused.
    if (point && (point == '.' ? points : commas) != 1)
        return false;
    // With no point chosen, a mark that is present occurs at least twice and can only group.
    const char group = point == '.' ? ',' : point == ',' ? '.' : points ? '.' : commas ? ',' : 0;
    std::string_view whole = text.substr(0, pointAt);
    const std::string_view fraction = point ? text.substr(pointAt + 1) : std::string_view();
    if (fraction.find_first_of(".,") != std::string_view::npos)
        return false;
    std::string digits;
    if (group && whole.find(group) != std::string_view::npos) {
        if (!grouping)
            return false;
        // 1 to 3 digits, then groups of exactly three.
        size_t from = 0;
        for (bool first = true;; first = false) {
            const size_t to = whole.find(group, from);
            const size_t length = (to == std::string_view::npos ? whole.size() : to) - from;
            // "1,2,3" fails here on its second group, while "1,234,567" passes and gives 1234567.
            if (first ? length < 1 || length > 3 : length != 3)
                return false;
            digits.append(whole.substr(from, length));
            if (to == std::string_view::npos)
                break;
            from = to + 1;
        }
    } else {
        digits.assign(whole);
    }
    if (digits.empty() && fraction.empty())
        return false;
    // ".75" has no whole part and becomes "0.75"; "5." has no fraction and stays "5".
    if (digits.empty())
        digits = "0";
    if (!fraction.empty())
        digits += "." + std::string(fraction);
    double read = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
    // A number too large for a double is refused here, not clamped.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(read))
        return false;
    value = negative ? -read : read;
    return true;
}

void ParseLong(const char* text, int32_t* out)
{
    if (!out)
        return;
    *out = 0;
    if (!text)
        return;
    const char* p = text;
    // Leading white space as "%ld" skips it.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    // One more than INT32_MAX for a negative number, hence the 64 bits. Stopping at the limit also
    // keeps value from overflowing on a long run of digits: "99999999999" gives 2147483647.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : int64_t(INT32_MAX);
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    *out = static_cast<int32_t>(negative ? -value : value);
}

void ParseLong(const std::string& text, int32_t* out)
{
    ParseLong(text.c_str(), out);
}

void MoveBytes(const void* source, void* destination, size_t count)
{
    if (count)
        std::memmove(destination, source, count);
}

void MoveBytesLimited(const void* source, void* destination, size_t count)
{
    MoveBytes(source, destination, std::min<size_t>(count, 65535));
}

void ConvertCRToCRLF(std::string& text)
{
    if (text.empty())
        return;
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // A CR that already has its LF gets no second one, so converting twice changes nothing
        // more.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            out += '\n';
    }
    text.swap(out);
}

void ConvertCRLFToCR(std::string& text)
{
    size_t w = 0;
    for (size_t r = 0; r < text.size(); ++r) {
        // w never passes r, so no byte is overwritten before it is read.
        text[w++] = text[r];
        if (text[r] == '\r' && r + 1 < text.size() && text[r + 1] == '\n')
            ++r;
    }
    text.resize(w);
}

void ConvertCRLFToCR(char* text)
{
    if (!text)
        return;
    char* w = text;
    for (const char* r = text; *r; ++r) {
        *w++ = *r;
        // r[1] is at worst the closing NUL, so reading it stays within the text.
        if (r[0] == '\r' && r[1] == '\n')
            ++r;
    }
    *w = '\0';
}

std::string StoredToEditText(const std::string& stored)
{
    std::string edit = stored;
    // One byte replaces one byte, so offsets are the same in both forms; a stored CR LF would turn
    // into two line ends.
    std::replace(edit.begin(), edit.end(), '\r', '\n');
    return edit;
}

std::string EditToStoredText(const std::string& edit)
{
    std::string stored;
    stored.reserve(edit.size());
    for (size_t i = 0; i < edit.size(); ++i) {
        // The CR of a CR LF is dropped and its LF becomes the CR, so the pair counts as one line
        // end.
        if (edit[i] == '\r' && i + 1 < edit.size() && edit[i + 1] == '\n')
            continue;
        stored += edit[i] == '\n' ? '\r' : edit[i];
    }
    return stored;
}
