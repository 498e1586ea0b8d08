// Big-endian stream primitives over a file object. Each takes the file first
// and a quiet flag last and answers true on success: with the flag a file
// error becomes false, without it the CFileException goes on to the caller.
// A read that finds too few bytes zeroes its out-value and answers false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CFile;

bool WriteByte(CFile& file, uint8_t value, bool quiet);
bool ReadByte(CFile& file, uint8_t& value, bool quiet);
bool WriteShort(CFile& file, uint16_t value, bool quiet);
bool ReadShort(CFile& file, uint16_t& value, bool quiet);
bool ReadShort(CFile& file, int16_t& value, bool quiet);
bool WriteLong(CFile& file, uint32_t value, bool quiet);
bool ReadLong(CFile& file, uint32_t& value, bool quiet);
bool ReadLong(CFile& file, int32_t& value, bool quiet);
// Record ids: the same bytes as WriteLong / ReadLong.
bool WriteId(CFile& file, uint32_t id, bool quiet);
bool ReadId(CFile& file, uint32_t& id, bool quiet);
bool WriteDouble(CFile& file, double value, bool quiet);
bool ReadDouble(CFile& file, double& value, bool quiet);
bool WriteBytes(CFile& file, const void* buffer, uint32_t n, bool quiet);
bool ReadBytes(CFile& file, void* buffer, uint32_t n, bool quiet);

// 16-bit length, then the characters; a longer text is cut to 65535 bytes.
bool WriteCountedString(CFile& file, std::string_view text, bool quiet);
// buffer holds maxLength + 1 bytes; a longer string is cut (the rest is
// skipped) and NUL-terminated.
bool ReadCountedString(CFile& file, char* buffer, uint32_t maxLength, bool quiet);
// One length byte, then the characters; a longer text is cut to 255 bytes.
bool WritePString(CFile& file, std::string_view text, bool quiet);
// buffer holds maxLength + 1 bytes. A stored string longer than maxLength is
// skipped and answered with false (buffer untouched); NULs become blanks.
bool ReadPString(CFile& file, char* buffer, uint32_t maxLength, bool quiet);
// A string read as ReadPString reads one of up to 255 bytes, then cut to
// at most max bytes on a character boundary; text untouched on false.
bool ReadPStringText(CFile& file, std::string& text, size_t max, bool quiet);
