#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<CDiskFile> IFileSystem::Open(const std::string& path, CDiskFile::OpenMode mode)
{
    return std::make_unique<CDiskFile>(path, mode);
}

bool IFileSystem::Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void IFileSystem::Rename(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        CFileException::ThrowErrno(errno, to);
}

bool IFileSystem::Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::optional<FileIdentity> IFileSystem::Identity(const std::string& path)
{
    struct stat st {};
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
        std::snprintf(tag, sizeof tag, ".%d.%u.%08x", static_cast<int>(::getpid()), counter++, rd());
        const std::string candidate = PathJoin(dir, base + tag + suffix);
        try {
            return Open(candidate, CDiskFile::createNew);
        } catch (const CFileException& e) {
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
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
