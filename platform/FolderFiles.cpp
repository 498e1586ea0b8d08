/*
 * Lists, reads, stamps, moves and patches files in folders that others may be changing at the same
 * time. Checks are made on open descriptors where possible, so that the file examined is the file
 * used even if its name is replaced meanwhile. Both the move and the patch finish writing and
 * flushing the new file before the old one loses its name. Failures are reported as false with an
 * error text, as -1 with errno, or as a CFileException, depending on the function.
 */
#include "platform/FolderFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/File.h"
#include "platform/FileSystem.h"

bool ListRegularFiles(const std::string& folder, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    const std::string dir = folder.empty() ? std::string(".") : folder;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // On success the stream owns dfd and closedir closes it; only when fdopendir fails must it be
    // closed separately.
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        error = std::strerror(errno);
        ::close(dfd);
        return false;
    }
    while (dirent* entry = ::readdir(d)) {
        // The type in the entry saves a stat for most non-files. Some file systems report
        // DT_UNKNOWN, so those entries go on to fstatat, which decides.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(d);
    return true;
}

bool GetFileStamp(const std::string& path, FileStamp& stamp)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = uint64_t(st.st_size);
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007, so two changes
    // within one second can still differ.
    stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

int OpenRegularNoFollow(const std::string& path, bool writable)
{
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat below
        // then turns it away.
        fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which could change errno before the caller reads it.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    const int fd = OpenRegularNoFollow(path, false);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        try {
            // The size is taken once: bytes appended later are not read, and a file that shrinks
            // meanwhile ends the loop below as a failure.
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            ::close(fd);
            error = std::strerror(ENOMEM);
            return false;
        }
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                done += size_t(n);
        }
    }
    if (!ok)
        error = std::strerror(errno ? errno : EIO);
    ::close(fd);
    return ok;
}

namespace {

// An exclusive copy beside to, flushed; the caller removes the source.
void CopyExclusive(const std::string& from, const std::string& to)
{
    const int in = OpenRegularNoFollow(from, false);
    if (in < 0)
        CFileException::ThrowErrno(errno, from);
    struct stat st {};
    ::fstat(in, &st);
    // O_EXCL makes creation fail when the name is taken, even by a file that appeared a moment
    // ago.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0666);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        CFileException::ThrowErrno(err, to);
    }
    char buffer[65536];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        // write may take only part of the buffer: after 40000 of 65536 bytes the next call starts
        // at 40000 with 25536 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        if (err)
            break;
    }
    if (!err && ::fdatasync(out) != 0)
        err = errno;
    ::close(in);
    // close can report a write error that came late, so it counts as a failure too, unless an
    // earlier error is already held.
    if (::close(out) != 0 && !err)
        err = errno;
    // Reached only after O_EXCL created the file, so the unlink removes this function's own
    // partial copy and never someone else's file.
    if (err) {
        ::unlink(to.c_str());
        CFileException::ThrowErrno(err, to);
    }
}

}  // namespace

void MoveFileNoReplace(const std::string& from, const std::string& to)
{
    try {
        FileSystem().RenameNoReplace(from, to);
        return;
    } catch (const CFileException& e) {
        // EXDEV means that the two paths are on different file systems, the one case where copying
        // can succeed after the rename was refused.
        if (e.m_osError != EXDEV)
            throw;
    }
    CopyExclusive(from, to);
    // The new name is made durable before the source goes, so a power loss between the steps
    // leaves at least one complete file.
    SyncFolderOf(to);
    if (::unlink(from.c_str()) != 0)
        CFileException::ThrowErrno(errno, from);
    SyncFolderOf(from);
}

int32_t CurrentProcessId()
{
    return int32_t(::getpid());
}

bool ProcessRuns(int32_t pid)
{
    // kill gives 0 and negative ids a meaning of their own, as process groups, so they must not
    // reach it.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only checks the id. EPERM also proves that the process exists;
    // it belongs to another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool ReplaceWithPatchedCopy(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes,
                            std::string& error)
{
    // Stays empty until the copy exists, which tells the handler below whether there is anything
    // to remove.
    std::string copyPath;
    try {
        auto original = FileSystem().Open(path, CDiskFile::readOnly);
        struct stat st {};
        if (::fstat(original->Descriptor(), &st) != 0)
            CFileException::ThrowErrno(errno, path);
        const uint64_t length = original->Length();
        // Subtracting avoids the overflow that offset + size could cause. With length 100 and
        // offset 96, 4 bytes fit and 5 are refused, so a patch never lengthens the file.
        if (offset > length || bytes.size() > length - offset)
            CFileException::ThrowErrno(EINVAL, path);
        auto copy = FileSystem().CreateUniqueBeside(path, ".new");
        copyPath = copy->GetPath();
        // fchmod sets the bits exactly, while a mode given at creation would be cut by the umask.
        if (::fchmod(copy->Descriptor(), st.st_mode & 07777) != 0)
            CFileException::ThrowErrno(errno, copyPath);
        std::vector<uint8_t> buffer(65536);
        for (uint64_t at = 0; at < length;) {
            const uint64_t n = original->ReadAt(at, buffer.data(), std::min<uint64_t>(buffer.size(), length - at));
            // Nothing read before length means that the file shrank; without this check the loop
            // would never advance.
            if (n == 0)
                CFileException::ThrowErrno(EIO, path);
            copy->WriteAt(at, buffer.data(), n);
            at += n;
        }
        copy->WriteAt(offset, bytes.data(), bytes.size());
        std::vector<uint8_t> back(bytes.size());
        if (copy->ReadAt(offset, back.data(), back.size()) != back.size() || back != bytes)
            CFileException::ThrowErrno(EIO, copyPath);
        // Flushed before the rename, so that path never names a copy whose contents have not
        // reached the disk.
        copy->Sync();
        copy->Close();
        original->Close();
        // Renamed, the patch is in place; a failed flush of the folder
        // leaves only the name's durability in doubt.
        (void)FileSystem().Rename(copyPath, path);
        return true;
    } catch (const CFileException& e) {
        error = e.m_osError ? std::strerror(e.m_osError) : e.what();
        if (!copyPath.empty())
            FileSystem().Remove(copyPath);
        return false;
    }
}
