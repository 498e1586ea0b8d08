// Reading a received mail message: its header block, the sender's name and
// address, and the texts a defect made from it needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A message split at its first empty line. Header names and values come
// from the header block alone: folded lines are joined and encoded words
// decoded to UTF-8. The body keeps CR line ends only. Without an empty line
// the whole text is the body, and the header fields it begins with are
// the headers. The text ends at a NUL.
class CMailText {
public:
    explicit CMailText(std::string_view message);

    // The first header of the name (case ignored); empty when none.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    const std::string& Body() const { return m_body; }

private:
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_body;
};

// Decodes RFC 2047 encoded words (UTF-8, ASCII and the Latin charsets);
// other bytes that are no UTF-8 are taken as Windows-1252.
std::string DecodeHeaderValue(std::string_view value);

// A From field into its display name and address (each at most 63 bytes):
// quoted parts stay together; '(' ')' '<' '>' and '\' outside quotes are
// dropped; the last word holding '@' is the address, the other words the
// name. Without a name the address serves as the name.
void SplitAddressField(std::string_view field, std::string& name, std::string& address);

// A person's name into first and last: "Last, First", else the first word
// and the second; "Unknown" gives empty names.
void SplitPersonName(std::string_view name, std::string& first, std::string& last);

// Each line of text (ended by CR and an optional LF) with a leading '>'.
std::string QuoteTextLines(std::string_view text);

// Skips blanks and TABs, reads decimal digits and moves the cursor behind
// them; 0 without a digit.
uint32_t ParseDecimal(const char*& cursor);
