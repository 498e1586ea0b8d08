// The growable text buffer that expands a mail or report template: copies
// the characters, replaces each %NAME% by what a resolver gives, and lets
// the caller replace further markers afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

class CDBRecord;
class CLongText;

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using TemplateTextPtr = std::unique_ptr<char, FreeText>;

class CTemplateText {
public:
    enum Status : uint16_t { kDone = 0, kNoMemory = 1, kNameTooLong = 2, kNoBuffer = 3 };
    // A variable name holds at most this many characters.
    static constexpr uint32_t kMaxName = 63;

    CTemplateText() = default;
    CTemplateText(const CTemplateText&) = delete;
    CTemplateText& operator=(const CTemplateText&) = delete;
    virtual ~CTemplateText();

    // Starts a fresh buffer and expands the whole template into it. The
    // record (may be null) answers the variables the buffer does not.
    // kNameTooLong: a '%' without its closing '%' within 64 characters was
    // kept as text and expansion went on.
    uint16_t Expand(const CDBRecord* record, const char* text, uint32_t length);

    uint16_t AppendChar(char c);
    // Null or empty appends nothing.
    uint16_t AppendString(const char* text);
    // Replaces the first occurrence of the marker in the text so far; 0 also
    // when it does not occur.
    uint16_t Replace(const char* marker, const char* replacement);

    // Values the composer knows before expanding (%CHNG%, %SEQN%, %MAIL%).
    // They are answered during expansion, so a field value that happens to
    // hold a marker's text is never replaced in its place.
    void SetMarkerText(uint32_t code, std::string text);

    // The text; the buffer is left without data. Null when there was none.
    TemplateTextPtr Detach();

    const char* GetData() const { return m_data; }
    uint32_t GetLength() const { return m_length; }
    uint32_t GetCapacity() const { return m_capacity; }
    std::string GetString() const { return m_data ? std::string(m_data, m_length) : std::string(); }

    // The buffer's own resolver, asked before the record's: the current date
    // (DATL, DATS) and the marker texts. 1 when it answered.
    virtual uint16_t ResolveVariable(uint32_t code, CLongText& text);

    // The four-character code of a name: its first four characters,
    // upper-cased, blank-padded.
    static uint32_t VariableCode(const std::string& name);

private:
    uint16_t Reserve(uint32_t more);
    uint16_t Append(const char* bytes, uint32_t count);

    char* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    std::map<uint32_t, std::string> m_markers;
};
