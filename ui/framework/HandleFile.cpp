/*
 * Keeps a file's bytes in one memory block with a separate length and position, both 32 bits wide.
 * Writing and lengthening first grow the block in whole steps, and a seek only moves the position.
 * The block may be larger than the file and keep old bytes past its length, so each way of
 * extending the file clears the gap first. Detaching trims the spare room and leaves the object
 * empty for new use.
 */
#include "ui/framework/HandleFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

CHandleFile::CHandleFile(uint32_t growBy) : m_growBy(growBy) {}

void CHandleFile::GrowTo(uint64_t size)
{
    const uint64_t old = uint64_t(m_block.size());
    // The block never shrinks here; a smaller size is no error.
    if (old >= size)
        return;
    if (m_growBy == 0 || size > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    // Rounds up to whole steps: with steps of 100, a block of 100 and a wanted size of 250, (150 +
    // 99) / 100 gives 2 steps and a block of 300.
    const uint64_t steps = (size - old + m_growBy - 1) / m_growBy;
    const uint64_t grown = old + steps * m_growBy;
    // Tested again because rounding up can pass the 32-bit limit even when the wanted size does
    // not.
    if (grown > uint64_t(std::numeric_limits<qsizetype>::max()) || grown > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    m_block.resize(qsizetype(grown));
    std::memset(m_block.data() + old, 0, size_t(grown - old));
}

uint32_t CHandleFile::Read(void* buffer, uint32_t n)
{
    // The position may lie past the end after a seek; without this test the unsigned subtraction
    // below would wrap round.
    if (n == 0 || m_position >= m_length)
        return 0;
    const uint32_t count = std::min(n, m_length - m_position);
    std::memcpy(buffer, m_block.constData() + m_position, count);
    m_position += count;
    return count;
}

void CHandleFile::Write(const void* buffer, uint32_t n)
{
    if (n == 0)
        return;
    // Added in 64 bits so that a sum past the 32-bit limit reaches GrowTo and throws instead of
    // wrapping. Position and length are still unchanged then.
    const uint64_t end = uint64_t(m_position) + n;
    GrowTo(end);
    // What a seek past the end left between the old end and the data.
    if (m_position > m_length)
        std::memset(m_block.data() + m_length, 0, m_position - m_length);
    std::memcpy(m_block.data() + m_position, buffer, n);
    m_position = uint32_t(end);
    m_length = std::max(m_length, m_position);
}

uint64_t CHandleFile::Seek(int64_t offset, SeekFrom from)
{
    int64_t base = 0;
    switch (from) {
    case begin: base = 0; break;
    case current: base = m_position; break;
    case end: base = m_length; break;
    default: return uint64_t(-1);
    }
    const int64_t target = base + offset;
    if (target < 0 || (offset < 0 && target > base))
        throw CFileException(CFileException::badSeek, 0, std::string());
    // A target past the end is allowed and takes no memory until something is written there.
    if (uint64_t(target) > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    m_position = uint32_t(target);
    return m_position;
}

void CHandleFile::SetLength(uint64_t length)
{
    GrowTo(length);
    // Shortening leaves the old bytes in the block, so lengthening again must clear them or they
    // would reappear.
    if (length > m_length)
        std::memset(m_block.data() + m_length, 0, size_t(length - m_length));
    m_length = uint32_t(length);
    if (m_position > m_length)
        m_position = m_length;
}

void CHandleFile::Close()
{
    m_position = 0;
    m_length = 0;
    if (m_autoDelete)
        m_block = QByteArray();
}

QByteArray CHandleFile::Detach()
{
    QByteArray bytes = std::move(m_block);
    // Cuts off the unused rest of the last growth step.
    bytes.truncate(m_length);
    m_block = QByteArray();
    m_position = 0;
    m_length = 0;
    return bytes;
}

void CHandleFile::DetachToClipboard(const QString& format)
{
    auto* data = new QMimeData;
    data->setData(format, Detach());
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}
