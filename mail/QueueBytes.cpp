/*
 * Serves the reads that the bytes already in memory cannot cover. What is buffered goes out first;
 * a large remainder is then read straight into the caller's memory, a small one through a refilled
 * buffer.
 */
#include "mail/QueueBytes.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// false at the end of the file or on an error.
bool ReadFully(int fd, uint8_t* out, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, out, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

}  // namespace

CQueueReader::CQueueReader(int fd, uint64_t size)
    : m_p(nullptr), m_end(nullptr), m_left(size), m_fd(fd), m_buffer(kBufferSize)
{
    m_p = m_end = m_buffer.data();
}

bool CQueueReader::TakeFromFile(uint8_t* out, size_t n)
{
    if (m_fd < 0)
        return false;
    const size_t buffered = size_t(m_end - m_p);
    std::memcpy(out, m_p, buffered);
    out += buffered;
    n -= buffered;
    m_left -= buffered;
    m_p = m_end = m_buffer.data();
    if (n >= kBufferSize) {
        if (!ReadFully(m_fd, out, n))
            return false;
        m_left -= n;
        return true;
    }
    // At least n bytes, as n is below both limits. With 10 bytes buffered, 100 wanted and 1000
    // left, 990 are loaded, 90 copied and 900 left.
    const size_t fill = size_t(std::min<uint64_t>(m_left, kBufferSize));
    if (!ReadFully(m_fd, m_buffer.data(), fill))
        return false;
    m_end = m_buffer.data() + fill;
    std::memcpy(out, m_p, n);
    m_p += n;
    m_left -= n;
    return true;
}
