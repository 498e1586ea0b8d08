// Every path operation goes through this service so tests can replace it
// (for example with files that fail on the Nth write).
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode);
    virtual bool Exists(const std::string& path);
    // Atomic replace: rename(2), then the folder flushed so that the new
    // name survives a power loss. Throws CFileException when nothing was
    // renamed; false when the rename took but the folder's flush failed:
    // the file at to is the new one, and only its name may not be durable.
    [[nodiscard]] virtual bool Rename(const std::string& from, const std::string& to);
    // The same, refused (alreadyExists) when to exists: an existing file is
    // never replaced, not even one created meanwhile by someone else.
    virtual void RenameNoReplace(const std::string& from, const std::string& to);
    virtual bool Remove(const std::string& path);
    virtual std::optional<FileIdentity> Identity(const std::string& path);
    // SyncFolderOf, for the renames above.
    virtual void SyncFolder(const std::string& path);
    // Creates a new, uniquely named file in the folder of nearPath (mode
    // createNew) and returns it; its name starts with nearPath's file name.
    virtual std::unique_ptr<CDiskFile> CreateUniqueBeside(const std::string& nearPath,
                                                          const std::string& suffix);
    // Closes a file the caller is done with, on a thread of its own, so that
    // the caller does not wait: the last descriptor of a large file that no
    // folder names any more frees its blocks as it closes, which takes long.
    // Files of other kinds than a plain disk file close at once.
    virtual void CloseInBackground(std::unique_ptr<CDiskFile> file);
};

IFileSystem& FileSystem();
// fsync of the folder that holds path (after a rename or a create in it).
// Throws CFileException on failure.
void SyncFolderOf(const std::string& path);
// nullptr restores the real file system. The caller keeps ownership.
void SetFileSystem(IFileSystem* fs);

// Path helpers.
std::string PathDirectory(const std::string& path);   // "" for a bare name
std::string PathFileName(const std::string& path);
std::string PathJoin(const std::string& dir, const std::string& name);
// The file name without its last extension ("a.b.ovr" -> "a.b").
std::string PathTitle(const std::string& path);
