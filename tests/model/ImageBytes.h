// Stored images written field by field, big-endian. A test derives its own
// writer from it (naming itself) to add its fields and keep the chaining.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

template <class Self> struct CImageBytes {
    std::vector<uint8_t> b;
    Self& u8(uint8_t v)
    {
        b.push_back(v);
        return static_cast<Self&>(*this);
    }
    Self& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Self& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Self& raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return static_cast<Self&>(*this);
    }
};
