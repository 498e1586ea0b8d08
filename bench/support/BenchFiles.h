// Files that never flush, for building the projects a benchmark measures:
// a durable add per defect would take minutes at 200,000, and only the
// loads are timed.
#pragma once

#include "platform/File.h"
#include "platform/FileSystem.h"

#include <memory>
#include <string>

class CUnflushedFile : public CDiskFile {
public:
    using CDiskFile::CDiskFile;
    void Sync() override {}
    void StartWriteback(uint64_t, uint64_t) override {}
};

class CUnflushedFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CUnflushedFile>(path, mode);
    }
};
