/*
 * Carries out path operations on the real file system, behind a service object that can be
 * swapped, and offers text-only helpers for splitting and joining paths. Renames change the name
 * first and then flush the folders involved, since a rename is durable only once its folder is.
 * Temporary files are created under names tried until one is free. The helpers never touch the
 * disk, and the renames use them to decide whether one folder or two need flushing.
 */
#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unistd.h>

std::unique_ptr<CDiskFile> IFileSystem::Open(const std::string& path, CDiskFile::OpenMode mode)
{
    return std::make_unique<CDiskFile>(path, mode);
}

bool IFileSystem::Exists(const std::string& path)
{
    struct stat st {};
    // lstat looks at the name itself, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void IFileSystem::CloseInBackground(std::unique_ptr<CDiskFile> file)
{
    if (!file)
        return;
    const CDiskFile& plain = *file;
    // The type must match exactly: an object of a derived class, such as a test double, is
    // destroyed on the caller's thread.
    if (typeid(plain) != typeid(CDiskFile))
        return;  // closed here, as the pointer goes
    try {
        // The closure owns the file, so it is closed whether the thread runs or its creation
        // throws and the closure is destroyed.
        std::thread([closing = std::move(file)]() mutable { closing.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the file closes here instead.
    }
}

bool IFileSystem::Rename(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        CFileException::ThrowErrno(errno, to);
    // Done now, whatever the flush says: no caller may take it back as failed.
    try {
        SyncFolder(to);
        // A move between folders changes both, so each needs its own flush. The comparison is
        // textual: "a" and "./a" count as different, which only costs a second flush.
        if (PathDirectory(from) != PathDirectory(to))
            SyncFolder(from);
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

void IFileSystem::SyncFolder(const std::string& path)
{
    SyncFolderOf(path);
}

void IFileSystem::RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        // Only these two errors mean that the flag is unsupported; others, such as EEXIST, are the
        // real answer and go to the caller.
        if (err != EINVAL && err != ENOSYS)
            CFileException::ThrowErrno(err, to);
        // A file system without the flag: a hard link fails as well when to exists.
        if (::link(from.c_str(), to.c_str()) != 0)
            CFileException::ThrowErrno(errno, to);
        ::unlink(from.c_str());
    }
    SyncFolderOf(to);
    if (PathDirectory(from) != PathDirectory(to))
        SyncFolderOf(from);
}

void SyncFolderOf(const std::string& path)
{
    const std::string parent = PathDirectory(path);
    // A bare name such as "plan.ovr" has no folder part and lies in the current folder.
    const std::string dir = parent.empty() ? std::string(".") : parent;
    int fd;
    do {
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        CFileException::ThrowErrno(errno, dir);
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename itself stands.
    if (r != 0 && err != EINVAL && err != EROFS)
        CFileException::ThrowErrno(err, dir);
}

bool IFileSystem::Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::optional<FileIdentity> IFileSystem::Identity(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link yields the identity of its target, comparable with what fstat
    // reports for an open descriptor.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::unique_ptr<CDiskFile> IFileSystem::CreateUniqueBeside(const std::string& nearPath,
                                                           const std::string& suffix)
{
    static std::atomic<uint32_t> counter{0};
    std::random_device rd;
    const std::string dir = PathDirectory(nearPath);
    const std::string base = PathFileName(nearPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[32];
        // For "plan.ovr" and ".new" a name looks like "plan.ovr.1234.0.0000001f.new". The process
        // id separates processes, the atomic counter separates threads, and the random part
        // separates machines sharing the folder.
        std::snprintf(tag, sizeof tag, ".%d.%u.%08x", static_cast<int>(::getpid()), counter++, rd());
        const std::string candidate = PathJoin(dir, base + tag + suffix);
        try {
            return Open(candidate, CDiskFile::createNew);
        } catch (const CFileException& e) {
            // createNew makes the open itself the test for a free name, so only a collision is
            // worth another attempt.
            if (e.m_cause != CFileException::alreadyExists)
                throw;
        }
    }
    throw CFileException(CFileException::alreadyExists, EEXIST, nearPath);
}

namespace {
IFileSystem g_realFileSystem;
IFileSystem* g_fileSystem = nullptr;
}

IFileSystem& FileSystem()
{
    return g_fileSystem ? *g_fileSystem : g_realFileSystem;
}

void SetFileSystem(IFileSystem* fs)
{
    g_fileSystem = fs;
}

std::string PathDirectory(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    // For "/plan.ovr" the folder is the root; cutting at the slash would give "", which means a
    // bare name.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string PathFileName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathJoin(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string PathTitle(const std::string& path)
{
    std::string name = PathFileName(path);
    const auto dot = name.find_last_of('.');
    // A leading dot is part of the name: ".ovr" stays ".ovr" instead of becoming empty.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
