// A memory file on one block that can be handed over whole, e.g. to the
// clipboard: the block grows in steps of a fixed size, and every byte it
// shows that was never written reads as zero.
#pragma once

#include "platform/File.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class CHandleFile : public CFile {
public:
    explicit CHandleFile(uint32_t growBy);

    // CFile. Seeking before the start throws the bad-seek error; a growth
    // step of 0, an exhausted memory or a size beyond 32 bits throws
    // std::bad_alloc. Locking and duplicating are not offered.
    uint32_t Read(void* buffer, uint32_t n) override;
    void Write(const void* buffer, uint32_t n) override;
    uint64_t Seek(int64_t offset, SeekFrom from) override;
    uint64_t GetPosition() const override { return m_position; }
    uint64_t GetLength() const override { return m_length; }
    void SetLength(uint64_t length) override;
    void Flush() override {}
    void Close() override;

    // The bytes written, handed to the caller; the file is left empty
    // without a block.
    QByteArray Detach();
    // Detach onto the clipboard under the format's name.
    void DetachToClipboard(const QString& format);

    uint32_t AllocatedSize() const { return uint32_t(m_block.size()); }

private:
    void GrowTo(uint64_t size);

    uint32_t m_growBy;
    uint32_t m_position = 0;
    uint32_t m_length = 0;
    bool m_autoDelete = true;
    QByteArray m_block;
};
