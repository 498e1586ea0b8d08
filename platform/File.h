// The file objects that streams, the record store and the exchange formats
// write through: a disk file with positioned I/O and byte-range locks, and a
// growable memory file. Failures throw CFileException.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// Which file an open descriptor or a path is.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class CFileException : public std::exception {
public:
    enum Cause {
        generic = 1,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        alreadyExists,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(Cause cause, int osError, std::string path);
    const char* what() const noexcept override { return m_text.c_str(); }

    Cause m_cause;
    int m_osError;  // errno, 0 when none
    std::string m_path;

    static Cause CauseFromErrno(int err);
    [[noreturn]] static void ThrowErrno(int err, const std::string& path);

private:
    std::string m_text;
};

// Sequential view of a file, as the stream primitives see it.
class CFile {
public:
    enum SeekFrom { begin, current, end };

    virtual ~CFile() = default;
    // Reads up to n bytes at the current position; returns the count read.
    virtual uint32_t Read(void* buffer, uint32_t n) = 0;
    // Writes all n bytes at the current position or throws.
    virtual void Write(const void* buffer, uint32_t n) = 0;
    virtual uint64_t Seek(int64_t offset, SeekFrom from) = 0;
    virtual uint64_t GetPosition() const = 0;
    virtual uint64_t GetLength() const = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;

    uint64_t SeekToBegin() { return Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    uint64_t BytesLeft() const;
};

class CDiskFile : public CFile {
public:
    enum OpenMode {
        readWriteShared,  // existing file, read and write, others may open it too
        readOnly,         // existing file, read only
        create,           // create or truncate, read and write
        createNew,        // create; fails with alreadyExists when the file exists
    };

    // Opens path or throws CFileException.
    CDiskFile(const std::string& path, OpenMode mode);
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    // Positioned I/O at 64-bit offsets; no user-space buffering. ReadAt
    // returns the count read (short only at the end of the file); WriteAt
    // writes everything, looping over short writes and EINTR, or throws.
    virtual uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n);
    virtual void WriteAt(uint64_t offset, const void* buffer, uint64_t n);
    // Length from fstat, every time.
    virtual uint64_t Length() const;
    virtual void Truncate(uint64_t length);
    // fdatasync.
    virtual void Sync();
    // Asks the system to start writing the range to the disk now, so that
    // a long copy's writing overlaps its reading; only a hint: Sync still
    // makes the bytes durable and reports what failed.
    virtual void StartWriteback(uint64_t offset, uint64_t n);
    // The file the descriptor is (fstat); it stays the same when the path
    // is renamed or replaced.
    virtual FileIdentity Identity() const;

    // One-byte open-file-description locks; never blocking. Two CDiskFile
    // objects on one file exclude each other even inside one process.
    virtual bool TryLockByte(uint64_t offset, bool exclusive = true);
    virtual void UnlockByte(uint64_t offset);
    // Whether another open file description holds a lock on the byte (or
    // on any byte of the range) that conflicts with an exclusive lock (our
    // own locks are not seen). A range is one question to the system.
    virtual bool IsByteLockedByOther(uint64_t offset, uint64_t length = 1) const;

    // CFile
    uint32_t Read(void* buffer, uint32_t n) override;
    void Write(const void* buffer, uint32_t n) override;
    uint64_t Seek(int64_t offset, SeekFrom from) override;
    uint64_t GetPosition() const override { return m_position; }
    uint64_t GetLength() const override { return Length(); }
    void SetLength(uint64_t length) override { Truncate(length); }
    void Flush() override { Sync(); }
    void Close() override;

    const std::string& GetPath() const { return m_path; }
    bool IsOpen() const { return m_fd >= 0; }
    bool IsReadOnly() const { return m_readOnly; }
    int Descriptor() const { return m_fd; }

protected:
    CDiskFile() = default;  // for test doubles that open lazily

    int m_fd = -1;
    bool m_readOnly = false;
    uint64_t m_position = 0;
    std::string m_path;
};

// A growable byte buffer with a position, usable wherever a file is.
class CMemFile : public CFile {
public:
    CMemFile() = default;
    explicit CMemFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    CMemFile(const void* data, uint64_t n);

    uint32_t Read(void* buffer, uint32_t n) override;
    void Write(const void* buffer, uint32_t n) override;
    uint64_t Seek(int64_t offset, SeekFrom from) override;
    uint64_t GetPosition() const override { return m_position; }
    uint64_t GetLength() const override { return m_bytes.size(); }
    void SetLength(uint64_t length) override;
    void Flush() override {}
    void Close() override {}

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const uint8_t* Data() const { return m_bytes.data(); }
    std::vector<uint8_t> Detach();

private:
    std::vector<uint8_t> m_bytes;  // std::vector grows geometrically
    uint64_t m_position = 0;
};

// Reads bytes that stay the caller's, without a copy: the records built
// from stored images read through it. Writing throws accessDenied.
class CMemReader : public CFile {
public:
    CMemReader(const void* data, uint64_t n) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? n : 0) {}

    uint32_t Read(void* buffer, uint32_t n) override;
    void Write(const void* buffer, uint32_t n) override;
    uint64_t Seek(int64_t offset, SeekFrom from) override;
    uint64_t GetPosition() const override { return m_position; }
    uint64_t GetLength() const override { return m_size; }
    void SetLength(uint64_t length) override;
    void Flush() override {}
    void Close() override {}

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
};
