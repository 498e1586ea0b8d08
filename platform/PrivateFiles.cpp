/*
 * Writes go to a fresh file beside the target, are flushed, and take its place by rename, so a
 * reader finds the old bytes or the new ones and no mixture. Reads and locks open first and test
 * the open descriptor with fstat, so the file tested is the file used. The byte locks work on the
 * descriptor from OpenPrivateLockFile, which the caller keeps open as long as it wants them held.
 */
#include "platform/PrivateFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"

std::string UserStateFolder()
{
    return PathJoin(XdgBaseFolder("XDG_STATE_HOME", ".local/state"), "orvantile");
}

namespace {

// One write may take fewer bytes than asked, so the rest is offered again. On false, errno is
// still that of the failed write, and WritePrivateFile reports it.
bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        size -= size_t(put);
    }
    return true;
}

}  // namespace

bool WritePrivateFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    const std::string folder = PathDirectory(path);
    errno = 0;
    if (!MakePrivateFolder(folder)) {
        // An existing name that is not a folder leaves errno as it was.
        error = std::strerror(errno ? errno : ENOTDIR);
        return false;
    }
    std::random_device rd;
    std::string temp;
    int fd = -1;
    // Only a name already taken is worth another random tag; a different error would repeat, so it
    // ends the loop with errno kept for the message.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char tag[40];
        std::snprintf(tag, sizeof tag, ".%d.%08x.tmp", int(::getpid()), unsigned(rd()));
        temp = path + tag;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The data must be on disk before the rename, or a crash could leave path naming a file
    // without its contents.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fdatasync(fd) == 0;
    // Saved at once, because close and unlink may overwrite errno.
    int saved = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = std::strerror(saved);
        return false;
    }
    // The rename is durable once the folder is.
    if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

PrivateRead OpenPrivateFile(const std::string& path, int& fd, uint64_t& size, std::string& error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; reads of a regular file
    // are not changed by it.
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return PrivateRead::missing;
        error = std::strerror(errno);
        return PrivateRead::failed;
    }
    // Zeroed, so that after a failed fstat the S_ISREG test below reads a defined mode.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = S_ISREG(st.st_mode) ? "not the user's own file" : "not a regular file";
        ::close(fd);
        fd = -1;
        return PrivateRead::failed;
    }
    size = uint64_t(st.st_size);
    return PrivateRead::ok;
}

PrivateRead ReadPrivateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    int fd = -1;
    uint64_t size = 0;
    const PrivateRead opened = OpenPrivateFile(path, fd, size, error);
    if (opened != PrivateRead::ok)
        return opened;
    // The length taken at opening bounds the read; bytes appended later are left out.
    bytes.resize(size_t(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    bytes.resize(done);
    ::close(fd);
    return PrivateRead::ok;
}

int OpenPrivateLockFile(const std::string& path, std::string& error)
{
    errno = 0;
    if (!MakePrivateFolder(PathDirectory(path))) {
        error = std::strerror(errno ? errno : ENOTDIR);
        return -1;
    }
    // No O_EXCL or O_TRUNC: several processes share the one file. It is opened for writing because
    // an exclusive lock needs a writable descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = "not the user's own file";
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {
// The lock belongs to the open file description, so two opens conflict even within one process.
// The byte may lie past the end, so the file can stay empty.
int LockByte(int fd, short type, uint32_t at)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(at);
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}
}  // namespace

// A byte already held through the same fd is granted again, and one unlock frees it: locks are not
// counted.
bool TryLockByte(int fd, uint32_t at) { return fd >= 0 && LockByte(fd, F_WRLCK, at) == 0; }

void UnlockByte(int fd, uint32_t at)
{
    if (fd >= 0)
        (void)LockByte(fd, F_UNLCK, at);  // only fails for a byte not held
}
