// Files that never flush, for building the projects a benchmark measures:
// a durable add per defect would take minutes at 200,000, and only the
// loads are timed.
#pragma once

#include "bench/support/BenchStats.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The table's records through a project file: stored in list order, freed,
// and loaded again by the table, so that they lie in memory as loaded
// records lie. Their ids become 1, 2, ... in the same order.
inline void ReloadThroughFile(CDBRecordList& table, uint32_t kind)
{
    char pattern[] = "/tmp/orv-bench-reload-XXXXXX";
    BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "reload.ovr").string();
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    CDBEngine engine;
    BenchCheck(engine.Create(path, 1) == 0 && engine.AddTable(kind) == 0, "create");
    engine.Close();
    BenchCheck(engine.Open(path) == 0 && engine.Lock(true) == 0, "open");
    const uint32_t count = table.GetCount();
    std::vector<CDBRecord*> stored;
    std::vector<uint8_t> image;
    for (uint32_t i = 1; i <= count; ++i) {
        stored.push_back(table.RecordAt(i));
        BenchCheck(stored.back()->SaveToBuffer(image), "image");
        uint32_t id = 0;
        BenchCheck(engine.AddRecord(kind, image, id) == 0 && id == i, "add");
    }
    BenchCheck(engine.Unlock(true) == 0, "unlock");
    table.RemoveItemsAt(count, 1);
    for (CDBRecord* record : stored)
        delete record;
    table.SetEngine(&engine);
    table.LoadAll(false);
    table.SetEngine(nullptr);
    BenchCheck(table.GetCount() == count, "every record loaded");
    engine.Close();
    SetFileSystem(nullptr);
    std::filesystem::remove_all(dir);
}

// A project as it lives until its compaction: every record of the kind
// stored again once (the same bytes), in a random order, so that each new
// image is appended and the images lie at the end of the file in no order.
inline void EditEveryRecord(const std::string& path, uint32_t kind, uint32_t seed)
{
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    {
        CDBEngine engine;
        BenchCheck(engine.Open(path) == 0 && engine.Lock(true) == 0, "open to edit");
        std::vector<uint32_t> ids;
        BenchCheck(engine.GetRecordIds(kind, 1, 0xFFFFFFFFu, ids) == 0, "ids");
        std::mt19937 random(seed);
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<uint8_t> image;
        for (const uint32_t id : ids) {
            BenchCheck(engine.ReadRecord(kind, id, image) == 0, "read to edit");
            BenchCheck(engine.UpdateRecord(kind, id, image) == 0, "edit");
        }
        BenchCheck(engine.Unlock(true) == 0, "unlock");
        engine.Close();
    }
    SetFileSystem(nullptr);
    ::sync();  // written back before anything is timed
}
