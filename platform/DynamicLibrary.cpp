#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A copy of fd under a number that names no loaded object: the C library
// hands back an object already loaded under the name asked for without
// opening the file, and one loaded through a descriptor of that number may
// still be resident (a library that cannot unload). A name asked with
// RTLD_NOLOAD while its number is closed finds only such an object.
int FreshDescriptor(int fd)
{
    for (int n = 3; n < 65536; ++n) {
        if (fcntl(n, F_GETFD) != -1)
            continue;
        if (void* old = dlopen(DescriptorPath(n).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(old);
            continue;
        }
        (void)dlerror();  // the failed probe's text is no error of the load
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, n);
        if (copy == n)
            return copy;
        if (copy < 0)
            return -1;
        close(copy);  // another thread took n meanwhile
    }
    return -1;
}

}  // namespace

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
    const int load = trusted ? FreshDescriptor(fd) : -1;
    if (load >= 0) {
        m_handle = dlopen(DescriptorPath(load).c_str(), RTLD_NOW | RTLD_LOCAL);
        close(load);
    }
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
