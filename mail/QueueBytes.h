// Big-endian writing into, and bounded reading from, the bytes of a queue
// file. The reader checks every length against the bytes left before it
// takes or allocates anything.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class CQueueWriter {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        m_bytes.insert(m_bytes.end(), b, b + 2);
    }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void Bytes(std::string_view s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    // A u16 length and the bytes; the callers' texts are already cut.
    void String(std::string_view s)
    {
        U16(uint16_t(s.size()));
        Bytes(s);
    }
    void Reserve(size_t n) { m_bytes.reserve(n); }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class CQueueReader {
public:
    CQueueReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}

    size_t Left() const { return size_t(m_end - m_p); }
    bool U8(uint8_t& v)
    {
        if (Left() < 1)
            return false;
        v = *m_p++;
        return true;
    }
    bool U16(uint16_t& v)
    {
        if (Left() < 2)
            return false;
        v = uint16_t(m_p[0] << 8 | m_p[1]);
        m_p += 2;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        v = uint32_t(m_p[0]) << 24 | uint32_t(m_p[1]) << 16 | uint32_t(m_p[2]) << 8 | m_p[3];
        m_p += 4;
        return true;
    }
    bool Bytes(std::string& s, size_t n)
    {
        if (Left() < n)
            return false;
        s.assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return true;
    }
    bool String(std::string& s)
    {
        uint16_t n = 0;
        return U16(n) && Bytes(s, n);
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};
