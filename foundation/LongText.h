// Text of up to 32767 bytes with a 16-bit length, stored as a big-endian
// 16-bit length followed by the bytes. Changes that would pass the limit are
// cut at a character boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CFile;

class CLongText {
public:
    static constexpr uint32_t kMaxLength = 32767;

    CLongText() = default;
    // An empty string gives an empty text with no block.
    explicit CLongText(const char* text);
    CLongText(const CLongText& other) { Copy(&other); }
    CLongText& operator=(const CLongText& other);
    ~CLongText() = default;

    void Empty();
    // A block is made even for an empty string.
    void SetText(const char* text);
    void SetString(const std::string& text);
    void Copy(const CLongText* other);
    void Append(const char* text);
    void AppendText(const CLongText& other);
    void Prepend(const CLongText& other);
    bool IsEqual(const CLongText* other) const;

    // Current stored form. Read refuses a length above 32767 or beyond the
    // bytes left by throwing status 1; an empty text reads without a block.
    void Read(CFile* file);
    // Old stored form: one length byte. In both forms a NUL reads as a blank.
    void ReadOld(CFile* file);
    void Write(CFile* file);
    // The whole contents of a disk file; false (and empty) on a file error.
    bool LoadFromFile(const std::string& path);

    uint32_t GetLength() const { return m_length; }
    // Null while there is no block.
    const char* GetText() const { return m_text.get(); }
    std::string GetString() const { return m_text ? std::string(m_text.get(), m_length) : std::string(); }

private:
    void Assign(const char* a, size_t lengthA, const char* b, size_t lengthB);
    void ReadBody(CFile& file, uint32_t length);

    uint16_t m_length = 0;
    std::unique_ptr<char[]> m_text;
};
