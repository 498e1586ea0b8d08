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
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

class CQueueReader {
public:
    // Over bytes in memory.
    CQueueReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size), m_left(size) {}
    // Over an open file of the given length, read in order through a small
    // buffer (large pieces go straight to their place); the caller keeps
    // the descriptor. A file that turns out shorter fails the read.
    CQueueReader(int fd, uint64_t size);

    // Bytes not yet taken.
    uint64_t Left() const { return m_left; }
    bool U8(uint8_t& v) { return Take(&v, 1); }
    bool U16(uint16_t& v)
    {
        uint8_t b[2];
        if (!Take(b, 2))
            return false;
        v = uint16_t(b[0] << 8 | b[1]);
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }
    // Nothing is allocated for a length beyond the bytes left.
    bool Bytes(std::string& s, size_t n)
    {
        if (n > m_left)
            return false;
        s.resize(n);
        return Take(s.data(), n);
    }
    bool String(std::string& s)
    {
        uint16_t n = 0;
        return U16(n) && Bytes(s, n);
    }

private:
    bool Take(void* out, size_t n)
    {
        if (n > m_left)
            return false;
        if (size_t(m_end - m_p) >= n) {
            std::memcpy(out, m_p, n);
            m_p += n;
            m_left -= n;
            return true;
        }
        return TakeFromFile(static_cast<uint8_t*>(out), n);
    }
    bool TakeFromFile(uint8_t* out, size_t n);

    const uint8_t* m_p;
    const uint8_t* m_end;
    uint64_t m_left;
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
};
