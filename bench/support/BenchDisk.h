// Which file system a benchmark's files live on: figures that include a
// flush mean something only on a disk (ext4 here), never on tmpfs.
#pragma once

#include <string>
#include <sys/vfs.h>

inline std::string FileSystemKind(const std::string& path)
{
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs (flushes cost nothing)";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: return "another file system";
    }
}
