// Bounded string handling for the fixed-size text fields of records, and
// the small text conversions shared by the whole program. Text is UTF-8;
// sizes and widths are in bytes, and a cut never splits a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CFile;

// destination always ends with a NUL; a source longer than size - 1 bytes
// is cut to fit. size is the destination's array size (at least 1).
void CopyCString(const char* source, char* destination, uint16_t size);
void CopyCString(std::string_view source, char* destination, uint16_t size);
// Appends only when the whole source fits with room to spare
// (length(destination) + length(source) < size - 1); otherwise leaves the
// destination as it was. Destination comes first, unlike CopyCString.
char* AppendCString(char* destination, const char* source, uint16_t size);

// Only the blank (0x20) counts as a space.
void TrimSpaces(char* text);
void TrimLeadingSpaces(char* text);
void TrimTrailingSpaces(char* text);
void TrimSpaces(std::string& text);
void TrimLeadingSpaces(std::string& text);
void TrimTrailingSpaces(std::string& text);
// A typed name as editors compare it with the names stored: cut to the
// field's bytes at a character boundary, as the record keeps it, and then
// without its leading and trailing blanks.
std::string ComparableName(std::string_view typed, size_t maxBytes);

// False for an empty pattern or one longer than the text; without
// caseSensitive, A-Z match a-z.
bool ContainsText(std::string_view text, std::string_view pattern, bool caseSensitive);
bool ContainsText(const char* text, const char* pattern, bool caseSensitive);  // null reads as empty
bool StringsEqual(std::string_view a, std::string_view b, bool exact);
bool StringsEqual(const char* a, const char* b, bool exact);  // null reads as empty

// In place: one length byte then the characters <-> NUL-terminated text
// (cut to 255 bytes). A null buffer is ignored. The buffer holds 256 bytes.
void PStringToCString(unsigned char* buffer);
void PStringToCString(char* buffer);
void CStringToPString(unsigned char* buffer);
void CStringToPString(char* buffer);

// String-table entry baseId + index - 1 into buffer (at least 255 bytes:
// at most 254 bytes of text and the NUL). True when a non-empty string was
// found; a missing entry leaves the buffer empty.
bool LoadIndexedString(char* buffer, uint16_t baseId, uint16_t index);
bool LoadIndexedString(std::string& out, uint16_t baseId, uint16_t index);

// The text without its NUL, then blanks up to width (at most 256 of them).
// A width of 0 or less writes the text alone.
void WritePaddedText(CFile& file, std::string_view text, int16_t width);
// The text without its NUL.
inline void PutText(CFile& file, std::string_view text) { WritePaddedText(file, text, 0); }

char* NumberToString(int32_t value, char* buffer);  // buffer of at least 12 bytes
std::string NumberToString(int32_t value);
// Hours as the program shows them: two decimals after a point, at least
// five wide, the same in every locale.
std::string HoursToString(double hours);
// A decimal number read the same in every locale: digits with a point, or
// with a lone comma as the point ("2.5", "2,5", ".75"), and a leading '-';
// blanks around it are passed over. With grouping, digits may be grouped
// in threes by the mark that is not the point ("1,234.5", "1.234,5",
// "1,234,567"), only where that mark cannot be read as the point. False
// for any other text (an exponent, a unit, "1,2,3"), and value is kept.
bool ReadDecimalText(std::string_view text, double& value, bool grouping = true);

// out = the signed decimal number the text begins with (after blanks), 0
// when it is not a number; values beyond 32 bits are clamped. A null out is
// ignored.
void ParseLong(const char* text, int32_t* out);
void ParseLong(const std::string& text, int32_t* out);

// Copies count bytes; the regions may overlap.
void MoveBytes(const void* source, void* destination, size_t count);
// The same for at most 65535 bytes.
void MoveBytesLimited(const void* source, void* destination, size_t count);

// Stored text keeps CR line ends; edit controls and files use CR LF.
void ConvertCRToCRLF(std::string& text);
void ConvertCRLFToCR(std::string& text);
void ConvertCRLFToCR(char* text);  // in place: the text only shrinks
// Stored text for a Qt edit control, whose lines end with LF, and back (CR
// LF, LF and CR all become CR).
std::string StoredToEditText(const std::string& stored);
std::string EditToStoredText(const std::string& edit);
