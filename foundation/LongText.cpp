#include "foundation/LongText.h"

#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Utf8.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <vector>

CLongText::CLongText(const char* text)
{
    if (text && *text)
        SetText(text);
}

CLongText& CLongText::operator=(const CLongText& other)
{
    if (this != &other)
        Copy(&other);
    return *this;
}

void CLongText::Empty()
{
    m_text.reset();
    m_length = 0;
}

// A new block holding a then b, cut to the limit at a character boundary.
void CLongText::Assign(const char* a, size_t lengthA, const char* b, size_t lengthB)
{
    lengthA = Utf8CutLength(a, lengthA, kMaxLength);
    lengthB = Utf8CutLength(b, lengthB, kMaxLength - lengthA);
    auto block = std::make_unique<char[]>(lengthA + lengthB + 1);
    if (lengthA)
        std::memcpy(block.get(), a, lengthA);
    if (lengthB)
        std::memcpy(block.get() + lengthA, b, lengthB);
    block[lengthA + lengthB] = 0;
    m_text = std::move(block);
    m_length = uint16_t(lengthA + lengthB);
}

void CLongText::SetText(const char* text)
{
    const std::string copy = text ? text : "";  // text may point into this block
    Assign(copy.data(), copy.size(), nullptr, 0);
}

void CLongText::SetString(const std::string& text)
{
    const std::string copy = text;
    Assign(copy.data(), copy.size(), nullptr, 0);
}

void CLongText::Copy(const CLongText* other)
{
    if (other == this)
        return;
    Empty();
    if (other && other->m_text) {
        m_text = std::make_unique<char[]>(other->m_length + 1u);
        std::memcpy(m_text.get(), other->m_text.get(), other->m_length + 1u);
        m_length = other->m_length;
    }
}

void CLongText::Append(const char* text)
{
    if (!text || !*text)
        return;
    const std::string old = GetString();
    const std::string tail = text;
    Assign(old.data(), old.size(), tail.data(), tail.size());
}

void CLongText::AppendText(const CLongText& other)
{
    if (other.m_length == 0 || !other.m_text)
        return;
    const std::string old = GetString();
    const std::string tail = other.GetString();
    Assign(old.data(), old.size(), tail.data(), tail.size());
}

void CLongText::Prepend(const CLongText& other)
{
    if (other.m_length == 0 || !other.m_text)
        return;
    const std::string old = GetString();
    const std::string head = other.GetString();
    Assign(head.data(), head.size(), old.data(), old.size());
}

bool CLongText::IsEqual(const CLongText* other) const
{
    if (!other)
        return false;
    if (m_length != other->m_length)
        return false;
    return m_length == 0 || std::memcmp(m_text.get(), other->m_text.get(), m_length) == 0;
}

namespace {

// One pass over text just read: NULs become blanks and the
// bytes are checked for well-formed UTF-8. Plain ASCII goes eight bytes at
// a time; the rest is left to IsValidUtf8 from the first byte above 0x7F.
bool BlankNulsAndCheckUtf8(char* text, size_t length)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if (word & kHigh)
            break;
        // A zero byte in an ASCII word (no high bits, so no false hits).
        if (((word - kOnes) & ~word & kHigh)) {
            for (size_t k = i; k < i + 8; ++k)
                if (text[k] == 0)
                    text[k] = ' ';
        }
    }
    for (; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            break;
        if (c == 0)
            text[i] = ' ';
    }
    if (i == length)
        return true;
    std::replace(text + i, text + length, '\0', ' ');
    return IsValidUtf8(text + i, length - i);
}

}  // namespace

void CLongText::ReadBody(CFile& file, uint32_t length)
{
    if (length > kMaxLength || length > file.BytesLeft())
        ThrowStatus(kStatusVersion);
    // An empty stored text is one without a block, as a new one is: most
    // records leave some of their texts empty.
    if (length == 0) {
        m_text.reset();
        m_length = 0;
        return;
    }
    // Not zero-filled: the read fills every byte or fails.
    auto block = std::make_unique_for_overwrite<char[]>(length + 1);
    if (!ReadBytes(file, block.get(), length, true))
        ThrowStatus(kStatusVersion);
    block[length] = 0;
    if (!BlankNulsAndCheckUtf8(block.get(), length)) {
        // Older text in Windows-1252: convert, and keep it within the limit.
        const std::string text = StoredTextToUtf8(block.get(), length);
        length = uint32_t(Utf8CutLength(text.data(), text.size(), kMaxLength));
        block = std::make_unique<char[]>(length + 1);
        std::memcpy(block.get(), text.data(), length);
        block[length] = 0;
    }
    m_text = std::move(block);
    m_length = uint16_t(length);
}

void CLongText::Read(CFile* file)
{
    if (!file)
        return;
    Empty();
    uint16_t length = 0;
    ReadShort(*file, length, true);  // a failed read leaves 0
    ReadBody(*file, length);
}

void CLongText::ReadOld(CFile* file)
{
    if (!file)
        return;
    Empty();
    uint8_t length = 0;
    ReadByte(*file, length, true);
    // Blanks for NULs as in the current form: the text must not change
    // between the first save and the next read.
    ReadBody(*file, length);
}

void CLongText::Write(CFile* file)
{
    if (!file)
        return;
    if (m_text && m_length > 0) {
        WriteShort(*file, m_length, false);
        WriteBytes(*file, m_text.get(), m_length, false);
    } else {
        m_length = 0;
        WriteShort(*file, 0, false);
    }
}

bool CLongText::LoadFromFile(const std::string& path)
{
    Empty();
    try {
        std::unique_ptr<CDiskFile> file = FileSystem().Open(path, CDiskFile::readOnly);
        const uint64_t length = file->GetLength();
        // Only what the text can hold is read.
        const uint32_t take = uint32_t(std::min<uint64_t>(length, kMaxLength + 1));
        std::vector<char> bytes(take);
        const uint32_t got = take ? file->Read(bytes.data(), take) : 0;
        file->Close();
        Assign(bytes.data(), got, nullptr, 0);
        return true;
    } catch (const CFileException&) {
        Empty();
        return false;
    }
}
