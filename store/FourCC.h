// Four-character codes: a u32 whose bytes, most significant first, are the
// four ASCII characters, so FourCC("dbdb") is stored as the bytes "dbdb".
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The four characters of a code, for messages and diagnostics.
inline std::string FourCCText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = char(code >> (24 - 8 * i));
    return s;
}
