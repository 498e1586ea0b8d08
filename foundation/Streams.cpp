/*
 * Moves numbers, raw bytes and length-prefixed strings between memory and a CFile, passing
 * multi-byte values through a byte array in big-endian order. Every public call runs inside
 * Guarded or GuardedAll, directly or through another call, and these apply the quiet flag to
 * exceptions. Reads end in ReadExact, so a short read means the same everywhere. String writers
 * cut first and then store the length of what is left; string readers convert older text to UTF-8
 * before cutting it to the caller's field.
 */
#include "foundation/Streams.h"

#include "foundation/ByteOrder.h"
#include "foundation/Utf8.h"
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A file exception follows the quiet flag; anything else becomes false.
template <typename F>
bool Guarded(bool quiet, F&& body)
{
    try {
        return body();
    } catch (const CFileException&) {
        if (!quiet)
            throw;
        return false;
    } catch (...) {
        // A failed allocation, for one, ends here as false even when quiet is off.
        return false;
    }
}

// The length-prefixed strings let every exception follow the quiet flag.
template <typename F>
bool GuardedAll(bool quiet, F&& body)
{
    try {
        return body();
    } catch (...) {
        // Unlike in Guarded, a failed allocation also reaches the caller when quiet is off.
        if (!quiet)
            throw;
        return false;
    }
}

// Reads exactly n bytes; a short read zeroes the buffer and answers false.
bool ReadExact(CFile& file, void* buffer, uint32_t n)
{
    if (n == 0)
        return true;
    const uint32_t got = file.Read(buffer, n);
    if (got == n)
        return true;
    // Bytes that did arrive are wiped as well, so no half-filled value is left to be used.
    std::memset(buffer, 0, n);
    return false;
}

void Skip(CFile& file, uint64_t n)
{
    if (n)
        file.Seek(int64_t(n), CFile::current);
}

// Reads sizeof(T) bytes and has load assemble them; the cast gives a signed T its sign, so FF FF
// read as int16_t is -1. When the file throws, value keeps what it held, since the assignment is
// never reached.
template <typename T, typename Load>
bool ReadValue(CFile& file, T& value, bool quiet, Load load)
{
    return Guarded(quiet, [&] {
        uint8_t bytes[sizeof(T)];
        const bool ok = ReadExact(file, bytes, sizeof bytes);
        value = ok ? static_cast<T>(load(bytes)) : T(0);
        return ok;
    });
}

}  // namespace

bool WriteByte(CFile& file, uint8_t value, bool quiet)
{
    return Guarded(quiet, [&] {
        file.Write(&value, 1);
        return true;
    });
}

bool ReadByte(CFile& file, uint8_t& value, bool quiet)
{
    return ReadValue(file, value, quiet, [](const uint8_t* p) { return p[0]; });
}

bool WriteShort(CFile& file, uint16_t value, bool quiet)
{
    return Guarded(quiet, [&] {
        uint8_t bytes[2];
        StoreBig16(bytes, value);
        file.Write(bytes, 2);
        return true;
    });
}

bool ReadShort(CFile& file, uint16_t& value, bool quiet)
{
    return ReadValue(file, value, quiet, [](const uint8_t* p) { return LoadBig16(p); });
}

bool ReadShort(CFile& file, int16_t& value, bool quiet)
{
    return ReadValue(file, value, quiet, [](const uint8_t* p) { return LoadBig16(p); });
}

bool WriteLong(CFile& file, uint32_t value, bool quiet)
{
    return Guarded(quiet, [&] {
        uint8_t bytes[4];
        StoreBig32(bytes, value);
        file.Write(bytes, 4);
        return true;
    });
}

bool ReadLong(CFile& file, uint32_t& value, bool quiet)
{
    return ReadValue(file, value, quiet, [](const uint8_t* p) { return LoadBig32(p); });
}

bool ReadLong(CFile& file, int32_t& value, bool quiet)
{
    return ReadValue(file, value, quiet, [](const uint8_t* p) { return LoadBig32(p); });
}

bool WriteId(CFile& file, uint32_t id, bool quiet)
{
    return WriteLong(file, id, quiet);
}

bool ReadId(CFile& file, uint32_t& id, bool quiet)
{
    return ReadLong(file, id, quiet);
}

bool WriteDouble(CFile& file, double value, bool quiet)
{
    return Guarded(quiet, [&] {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        uint8_t bytes[8];
        StoreBig64(bytes, bits);
        file.Write(bytes, 8);
        return true;
    });
}

bool ReadDouble(CFile& file, double& value, bool quiet)
{
    return Guarded(quiet, [&] {
        uint8_t bytes[8];
        const bool ok = ReadExact(file, bytes, 8);
        // The eight bytes are a bit pattern and are copied into the double as such; the cast in
        // ReadValue would convert the integer to a number instead. A short read leaves zero bits,
        // which is 0.0.
        const uint64_t bits = LoadBig64(bytes);
        std::memcpy(&value, &bits, 8);
        return ok;
    });
}

bool WriteBytes(CFile& file, const void* buffer, uint32_t n, bool quiet)
{
    return Guarded(quiet, [&] {
        if (n)
            file.Write(buffer, n);
        return true;
    });
}

bool ReadBytes(CFile& file, void* buffer, uint32_t n, bool quiet)
{
    return Guarded(quiet, [&] { return ReadExact(file, buffer, n); });
}

bool WriteCountedString(CFile& file, std::string_view text, bool quiet)
{
    return Guarded(quiet, [&] {
        // The cut comes before the length is stored, so the prefix counts exactly the bytes that
        // follow and fits 16 bits.
        const size_t n = Utf8CutLength(text.data(), text.size(), 0xFFFF);
        uint8_t bytes[2];
        StoreBig16(bytes, uint16_t(n));
        file.Write(bytes, 2);
        if (n)
            file.Write(text.data(), uint32_t(n));
        return true;
    });
}

bool ReadCountedString(CFile& file, char* buffer, uint32_t maxLength, bool quiet)
{
    return Guarded(quiet, [&] {
        // Set first, so every failure below leaves an empty string.
        buffer[0] = 0;
        uint8_t bytes[2];
        if (!ReadExact(file, bytes, 2))
            return false;
        const uint32_t length = LoadBig16(bytes);
        // Checked before the allocation below: a length beyond the file's end is refused with only
        // its two bytes consumed.
        if (length > file.BytesLeft())
            return false;
        // The whole string is read, so the fields after it stay in step.
        std::string raw(length, '\0');
        if (!ReadExact(file, raw.data(), length))
            return false;
        const std::string text = StoredTextToUtf8(raw.data(), raw.size());
        const size_t take = Utf8CutLength(text.data(), text.size(), maxLength);
        std::memcpy(buffer, text.data(), take);
        buffer[take] = 0;
        return true;
    });
}

bool WritePString(CFile& file, std::string_view text, bool quiet)
{
    return GuardedAll(quiet, [&] {
        const size_t n = Utf8CutLength(text.data(), text.size(), 255);
        const uint8_t length = uint8_t(n);
        file.Write(&length, 1);
        if (n)
            file.Write(text.data(), uint32_t(n));
        return true;
    });
}

bool ReadPString(CFile& file, char* buffer, uint32_t maxLength, bool quiet)
{
    return GuardedAll(quiet, [&] {
        uint8_t length = 0;
        if (!ReadExact(file, &length, 1) || length > file.BytesLeft()) {
            buffer[0] = 0;
            return false;
        }
        if (length > maxLength) {
            // Skip the characters so the fields after them stay in step.
            Skip(file, length);
            return false;
        }
        char raw[256];
        if (!ReadExact(file, raw, length)) {
            buffer[0] = 0;
            return false;
        }
        // A NUL inside would end the C string early for its readers.
        std::replace(raw, raw + length, '\0', ' ');
        // Older text in Windows-1252 grows when converted: cut it to the field.
        const std::string text = StoredTextToUtf8(raw, length);
        // 255 bytes of E9 convert to 510; with maxLength 255 the limit falls inside a character,
        // so 254 are kept.
        const size_t take = Utf8CutLength(text.data(), text.size(), maxLength);
        std::memcpy(buffer, text.data(), take);
        buffer[take] = 0;
        return true;
    });
}

bool ReadPStringText(CFile& file, std::string& text, size_t max, bool quiet)
{
    // Asking for 255 means no stored length is too long to read, so a string longer than max is
    // shortened where ReadPString given max would skip it.
    char buffer[256];
    if (!ReadPString(file, buffer, 255, quiet))
        return false;
    text = Utf8Cut(buffer, max);
    return true;
}
