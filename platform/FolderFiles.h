// Folders that other programs and other machines fill: listing their files,
// opening them without following links, claiming and moving them without
// ever replacing a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names of the folder's regular files, in the order the system lists
// them; links, folders and devices are passed over. false with the
// system's error when the folder cannot be read.
bool ListRegularFiles(const std::string& folder, std::vector<std::string>& names, std::string& error);

// What a file is and was: same stamp, same file unchanged.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
    bool operator<(const FileStamp& o) const
    {
        if (device != o.device) return device < o.device;
        if (inode != o.inode) return inode < o.inode;
        if (size != o.size) return size < o.size;
        return modified < o.modified;
    }
};
// The stamp of the file itself (a link is not followed); false when it
// cannot be had.
bool GetFileStamp(const std::string& path, FileStamp& stamp);

// A regular file opened without following a link: O_RDONLY or O_RDWR.
// -1 with errno set otherwise (ELOOP for a link, EINVAL for a non-file).
int OpenRegularNoFollow(const std::string& path, bool writable);
// The whole regular file (no link followed); false with the error text.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Moves from to to, never replacing an existing to: a rename when both are
// on one file system, else an exclusive copy (flushed, permission bits
// kept) and the source removed. Throws CFileException.
void MoveFileNoReplace(const std::string& from, const std::string& to);

// Who is claiming a file: this process (the machine's name is
// LocalHostName of platform/TcpClient.h).
int32_t CurrentProcessId();
// Whether a process of this machine with that id runs.
bool ProcessRuns(int32_t pid);

// Replaces path by a copy of it with bytes written at offset: the copy is
// made beside it (exclusively, with the same permission bits), patched,
// read back and compared, flushed and renamed over path. On any failure
// path is untouched and error holds the system's error text.
bool ReplaceWithPatchedCopy(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes,
                            std::string& error);
