#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CDynamicLibrary::Open(const std::string& path)
{
    Close();
    if (path.empty() || path[0] != '/')
        return false;
    // The checks and the load see the same file: it is opened once and
    // loaded through its descriptor.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         (st.st_uid == getuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (trusted)
        m_handle = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);
    return m_handle != nullptr;
}

void* CDynamicLibrary::Symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

void CDynamicLibrary::Close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}
