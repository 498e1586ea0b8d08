/*
 * Gives files on disk and bytes in memory the same way of reading, writing and seeking, with
 * failures thrown as CFileException. On disk, ReadAt and WriteAt do the transfers at an explicit
 * offset and leave m_position alone; Read and Write call them and then advance it. The disk calls
 * that can be interrupted by a signal are repeated on EINTR, and other errors go through
 * ThrowErrno, which sorts errno into a cause. CMemFile grows its own buffer as it is written,
 * while CMemReader refuses changes.
 */
#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CFileException::CFileException(Cause cause, int osError, std::string path)
    : m_cause(cause), m_osError(osError), m_path(std::move(path))
{
    m_text = "file error";
    if (!m_path.empty())
        m_text += " on " + m_path;
    // An osError of 0 means the system gave no reason, so the text ends after the path.
    if (m_osError)
        m_text += std::string(": ") + std::strerror(m_osError);
}

CFileException::Cause CFileException::CauseFromErrno(int err)
{
    switch (err) {
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EEXIST: return alreadyExists;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EAGAIN: return lockViolation;
    default: return generic;
    }
}

void CFileException::ThrowErrno(int err, const std::string& path)
{
    throw CFileException(CauseFromErrno(err), err, path);
}

// A position past the end is allowed, so the subtraction is guarded: length 10 and position 12
// give 0, not a huge unsigned number.
uint64_t CFile::BytesLeft() const
{
    const uint64_t length = GetLength();
    const uint64_t position = GetPosition();
    return position < length ? length - position : 0;
}

// ---- CDiskFile ----

CDiskFile::CDiskFile(const std::string& path, OpenMode mode) : m_path(path)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case readWriteShared: flags |= O_RDWR; break;
    case readOnly: flags |= O_RDONLY; m_readOnly = true; break;
    case create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // O_EXCL makes an existing file fail with EEXIST, reported as alreadyExists; create empties
    // such a file instead.
    case createNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd;
    do {
        // The process's umask takes bits away from 0666, and the mode matters only when the file
        // is created.
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        CFileException::ThrowErrno(errno, path);
    m_fd = fd;
}

CDiskFile::~CDiskFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CDiskFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Forgetting the number keeps the destructor or a second Close from closing a descriptor
        // that the system has since given to something else.
        m_fd = -1;
    }
}

// Loops because pread may return less than was asked for. A result below n means the end of the
// file was reached; an error throws, even after some bytes have arrived.
uint64_t CDiskFile::ReadAt(uint64_t offset, void* buffer, uint64_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < n) {
        // At most 1 GiB goes into one call, so a request for 2.5 GiB takes at least three.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n - done, 1u << 30));
        const ssize_t r = ::pread(m_fd, p + done, chunk, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowErrno(errno, m_path);
        }
        if (r == 0)
            break;
        done += static_cast<uint64_t>(r);
    }
    return done;
}

// Either writes all n bytes or throws; after a throw, a leading part of them may already be in the
// file.
void CDiskFile::WriteAt(uint64_t offset, const void* buffer, uint64_t n)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < n) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n - done, 1u << 30));
        const ssize_t w = ::pwrite(m_fd, p + done, chunk, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowErrno(errno, m_path);
        }
        // No progress and no errno: throwing here keeps the loop from running forever.
        if (w == 0)
            throw CFileException(CFileException::diskFull, 0, m_path);
        done += static_cast<uint64_t>(w);
    }
}

uint64_t CDiskFile::Length() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        CFileException::ThrowErrno(errno, m_path);
    return static_cast<uint64_t>(st.st_size);
}

void CDiskFile::Truncate(uint64_t length)
{
    int r;
    do {
        r = ::ftruncate(m_fd, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        CFileException::ThrowErrno(errno, m_path);
}

// Waits until the data, and the file size needed to read it back, have been handed to the device.
// Failures throw, so a return means the system reported success.
void CDiskFile::Sync()
{
    if (m_readOnly)
        return;
    int r;
    do {
        r = ::fdatasync(m_fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        CFileException::ThrowErrno(errno, m_path);
}

// Only starts writing the range out and does not wait for it to finish, so it is no replacement
// for Sync. The check for n of 0 matters because sync_file_range takes a zero length as everything
// up to the end of the file.
void CDiskFile::StartWriteback(uint64_t offset, uint64_t n)
{
    if (m_readOnly || n == 0)
        return;
    // A refusal changes nothing: the Sync that follows writes what is left
    // and reports any error.
    (void)::sync_file_range(m_fd, static_cast<off64_t>(offset), static_cast<off64_t>(n), SYNC_FILE_RANGE_WRITE);
}

// Device and inode together name the file itself, so two paths or hard links to one file compare
// equal. Asking the descriptor rather than the path keeps the answer right after a rename.
FileIdentity CDiskFile::Identity() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        CFileException::ThrowErrno(errno, m_path);
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Open file description locks belong to the opened file, not to the process: two separate opens of
// one file conflict even within a single program, and closing one does not drop the other's locks.
// A length of 0 would reach to the end of the file, however far it grows.
static int OfdLock(int fd, short type, uint64_t offset, int cmd, struct flock* out = nullptr, uint64_t length = 1)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for OFD locks
    int r;
    do {
        r = ::fcntl(fd, cmd, &fl);
    } while (r != 0 && errno == EINTR);
    // For F_OFD_GETLK the kernel overwrites fl with the conflicting lock it found, or sets l_type
    // to F_UNLCK when there is none.
    if (out)
        *out = fl;
    return r;
}

bool CDiskFile::TryLockByte(uint64_t offset, bool exclusive)
{
    if (OfdLock(m_fd, exclusive ? F_WRLCK : F_RDLCK, offset, F_OFD_SETLK) == 0)
        return true;
    // Another holder is an expected outcome and answered with false; other errors throw, such as
    // asking for an exclusive lock on a file opened read-only.
    if (errno == EAGAIN || errno == EACCES)
        return false;
    CFileException::ThrowErrno(errno, m_path);
}

void CDiskFile::UnlockByte(uint64_t offset)
{
    if (OfdLock(m_fd, F_UNLCK, offset, F_OFD_SETLK) != 0)
        CFileException::ThrowErrno(errno, m_path);
}

bool CDiskFile::IsByteLockedByOther(uint64_t offset, uint64_t length) const
{
    struct flock fl {};
    // Probes as a writer because a write lock conflicts with shared and exclusive locks alike; a
    // read probe would miss the shared ones. Locks held through this same descriptor do not
    // conflict and are not reported.
    if (OfdLock(m_fd, F_WRLCK, offset, F_OFD_GETLK, &fl, length) != 0)
        CFileException::ThrowErrno(errno, m_path);
    return fl.l_type != F_UNLCK;
}

uint32_t CDiskFile::Read(void* buffer, uint32_t n)
{
    const uint64_t got = ReadAt(m_position, buffer, n);
    m_position += got;
    return static_cast<uint32_t>(got);
}

void CDiskFile::Write(const void* buffer, uint32_t n)
{
    WriteAt(m_position, buffer, n);
    // Reached only if WriteAt did not throw, so a failed write leaves the position where it was.
    m_position += n;
}

uint64_t CDiskFile::Seek(int64_t offset, SeekFrom from)
{
    int64_t base = 0;
    if (from == current)
        base = static_cast<int64_t>(m_position);
    else if (from == end)
        base = static_cast<int64_t>(Length());
    // With a length of 100, an offset of -4 from the end gives 96. A target past the end is
    // accepted: reads there return 0 bytes, and a write leaves a gap that reads as zeros.
    const int64_t target = base + offset;
    if (target < 0)
        throw CFileException(CFileException::badSeek, EINVAL, m_path);
    m_position = static_cast<uint64_t>(target);
    return m_position;
}

// ---- CMemFile ----

CMemFile::CMemFile(const void* data, uint64_t n)
    : m_bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n)
{
}

uint32_t CMemFile::Read(void* buffer, uint32_t n)
{
    if (m_position >= m_bytes.size())
        return 0;
    const uint64_t count = std::min<uint64_t>(n, m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return static_cast<uint32_t>(count);
}

void CMemFile::Write(const void* buffer, uint32_t n)
{
    if (n == 0)
        return;
    const uint64_t end = m_position + n;
    // Growing fills with zeros, so 3 bytes written at position 12 of a 10-byte buffer make it 15
    // long, with bytes 10 and 11 zero.
    if (end > m_bytes.size())
        m_bytes.resize(end);
    std::memcpy(m_bytes.data() + m_position, buffer, n);
    m_position = end;
}

uint64_t CMemFile::Seek(int64_t offset, SeekFrom from)
{
    int64_t base = 0;
    if (from == current)
        base = static_cast<int64_t>(m_position);
    else if (from == end)
        base = static_cast<int64_t>(m_bytes.size());
    const int64_t target = base + offset;
    if (target < 0)
        throw CFileException(CFileException::badSeek, EINVAL, "");
    m_position = static_cast<uint64_t>(target);
    return m_position;
}

void CMemFile::SetLength(uint64_t length)
{
    m_bytes.resize(length);
    // Cutting 10 bytes to 5 moves a position of 8 back to 5, so the next write appends instead of
    // leaving a gap.
    if (m_position > length)
        m_position = length;
}

// Hands the bytes over without copying them and leaves an empty file at position 0, ready to be
// written again.
std::vector<uint8_t> CMemFile::Detach()
{
    std::vector<uint8_t> out;
    out.swap(m_bytes);
    m_position = 0;
    return out;
}

uint32_t CMemReader::Read(void* buffer, uint32_t n)
{
    if (m_position >= m_size)
        return 0;
    const uint64_t count = std::min<uint64_t>(n, m_size - m_position);
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return static_cast<uint32_t>(count);
}

// Throws even for zero bytes, with the same cause a denied disk access gives, so callers can
// handle both alike.
void CMemReader::Write(const void*, uint32_t)
{
    throw CFileException(CFileException::accessDenied, EACCES, "");
}

uint64_t CMemReader::Seek(int64_t offset, SeekFrom from)
{
    int64_t base = 0;
    if (from == current)
        base = static_cast<int64_t>(m_position);
    else if (from == end)
        base = static_cast<int64_t>(m_size);
    const int64_t target = base + offset;
    if (target < 0)
        throw CFileException(CFileException::badSeek, EINVAL, "");
    m_position = static_cast<uint64_t>(target);
    return m_position;
}

void CMemReader::SetLength(uint64_t)
{
    throw CFileException(CFileException::accessDenied, EACCES, "");
}
