/*
 * Expands a template into one growing malloc buffer. Expand must come first, as it allocates the
 * buffer that appending and Replace refuse to work without. It copies plain characters and turns
 * each closed name into a four-character code, which ResolveVariable and then the record may
 * answer. Detach hands the buffer to the caller and leaves the object ready for another Expand.
 */
#include "mail/TemplateText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/LongText.h"
#include "platform/Clock.h"
#include "store/DBRecord.h"
#include "store/FourCC.h"

namespace {

constexpr uint32_t kChunk = 512;

// The mail texts are English; the date must not follow the user's locale.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

CTemplateText::~CTemplateText() { std::free(m_data); }

uint32_t CTemplateText::VariableCode(const std::string& name)
{
    // "Subject" becomes "SUBJ" and "id" becomes "ID" with two blanks, so names that share their
    // first four letters are the same variable.
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char c = i < name.size() ? char(std::toupper(uint8_t(name[i]))) : ' ';
        code = (code << 8) | uint8_t(c);
    }
    return code;
}

uint16_t CTemplateText::Reserve(uint32_t more)
{
    // Summed in 64 bits so that it cannot wrap. The capacity stays above the length: 500 bytes and
    // 12 more need 512, which a buffer of 512 does not satisfy, so it grows to 1024.
    const uint64_t needed = uint64_t(m_length) + more;
    if (m_capacity > needed)
        return kDone;
    const uint64_t capacity = (needed / kChunk + 1) * kChunk;
    if (capacity > UINT32_MAX)
        return kNoMemory;
    // Held apart from m_data, because a failed realloc leaves the old block valid and still to be
    // freed.
    char* grown = static_cast<char*>(std::realloc(m_data, size_t(capacity)));
    if (!grown)
        return kNoMemory;
    m_data = grown;
    m_capacity = uint32_t(capacity);
    return kDone;
}

uint16_t CTemplateText::Append(const char* bytes, uint32_t count)
{
    if (!m_data)
        return kNoBuffer;
    if (count == 0)
        return kDone;
    // This may move the buffer, so bytes must not point into it.
    if (const uint16_t status = Reserve(count))
        return status;
    std::memcpy(m_data + m_length, bytes, count);
    m_length += count;
    return kDone;
}

uint16_t CTemplateText::AppendChar(char c) { return Append(&c, 1); }

uint16_t CTemplateText::AppendString(const char* text)
{
    if (!m_data)
        return kNoBuffer;
    return text ? Append(text, uint32_t(std::strlen(text))) : uint16_t(kDone);
}

void CTemplateText::SetMarkerText(uint32_t code, std::string text) { m_markers[code] = std::move(text); }

uint16_t CTemplateText::ResolveVariable(uint32_t code, CLongText& text)
{
    // The dates come before the markers, so a marker text set under either code is not used. The
    // clamp keeps the month's index inside kMonths.
    if (code == FourCC("DATL") || code == FourCC("DATS")) {
        const LocalTimeFields now = Clock().LocalNow();
        char buffer[32];
        if (code == FourCC("DATL"))
            std::snprintf(buffer, sizeof buffer, "%s %02d, %04d", kMonths[std::clamp(now.month, 1, 12) - 1],
                          now.day, now.year);
        else
            std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
        text.SetText(buffer);
        return 1;
    }
    const auto marker = m_markers.find(code);
    if (marker == m_markers.end())
        return 0;
    text.SetString(marker->second);
    return 1;
}

uint16_t CTemplateText::Expand(const CDBRecord* record, const char* text, uint32_t length)
{
    // The old text goes before the template is read, so text must not point into it. Marker texts
    // set earlier stay in force.
    std::free(m_data);
    m_data = static_cast<char*>(std::malloc(kChunk));
    m_length = 0;
    m_capacity = m_data ? kChunk : 0;
    if (!m_data)
        return kNoMemory;

    uint16_t status = kDone;
    bool inName = false;
    std::string name;
    for (uint32_t i = 0; i < length && status != kNoMemory; ++i) {
        const char c = text[i];
        if (c == '\0')
            continue;
        if (!inName) {
            if (c == '%') {
                inName = true;
                name.clear();
            } else {
                if (AppendChar(c))
                    status = kNoMemory;
            }
            continue;
        }
        if (c != '%') {
            // The 64th character without a closing '%' ends the attempt: the '%', the 63
            // characters held and this one are all written out as text.
            if (name.size() < kMaxName) {
                name += c;
                continue;
            }
            // No variable is this long: the '%' was plain text. Keep it and
            // what followed, and go on, so that no mail is cut short.
            status = kNameTooLong;
            inName = false;
            if (AppendChar('%') || Append(name.data(), uint32_t(name.size())) || AppendChar(c))
                status = kNoMemory;
            continue;
        }
        inName = false;
        // Two '%' in a row stand for one: "100%%" comes out as "100%".
        if (name.empty()) {
            if (AppendChar('%'))
                status = kNoMemory;
            continue;
        }
        const uint32_t code = VariableCode(name);
        CLongText value;
        if (ResolveVariable(code, value) || (record && record->ResolveTemplateVariable(0, code, value))) {
            if (Append(value.GetText(), value.GetLength()))
                status = kNoMemory;
        } else {
            // An unanswered variable stays as written; a failed append of it
            // is not worth stopping for.
            const std::string written = '%' + name + '%';
            Append(written.data(), uint32_t(written.size()));
        }
    }
    // A trailing '%' and name without the closing '%' are dropped.
    return status;
}

uint16_t CTemplateText::Replace(const char* marker, const char* replacement)
{
    if (!m_data)
        return kNoBuffer;
    if (!marker || !*marker)
        return kDone;
    // The search stops at a NUL, as the composers' texts end with one.
    const uint32_t searched = uint32_t(strnlen(m_data, m_length));
    const uint32_t markerLength = uint32_t(std::strlen(marker));
    const char* end = m_data + searched;
    const char* found = std::search(static_cast<const char*>(m_data), end, marker, marker + markerLength);
    if (found == end)
        return kDone;
    // Kept as an offset, since Reserve may move the buffer and leave found dangling.
    const uint32_t at = uint32_t(found - m_data);
    const uint32_t newLength = replacement ? uint32_t(std::strlen(replacement)) : 0;
    if (newLength > markerLength) {
        if (const uint16_t status = Reserve(newLength - markerLength))
            return status;
    }
    // Moves the tail to where the replacement will end. In "Re: @@ end" with "Hello" for "@@", the
    // 4 bytes from 6 on go to 9, and the length grows from 10 to 13.
    std::memmove(m_data + at + newLength, m_data + at + markerLength, m_length - at - markerLength);
    if (newLength)
        std::memcpy(m_data + at, replacement, newLength);
    m_length = m_length - markerLength + newLength;
    return kDone;
}

TemplateTextPtr CTemplateText::Detach()
{
    // The caller's pointer owns the block from here; clearing m_data keeps the destructor from
    // freeing it a second time.
    TemplateTextPtr text(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
    return text;
}
