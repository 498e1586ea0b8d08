// The files that backup and compaction write, byte for byte: the digests
// below were taken from the record-by-record copy, so a faster copy must
// keep every stored byte (record images, left-behind indexes, blocks).
#include "tests/store/EngineTestSupport.h"

#include "platform/FileSystem.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

constexpr uint32_t kAttachments = FourCC("atch");
constexpr uint32_t kProducts = FourCC("prod");

uint64_t Digest(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// New files record their flushes, whether bytes were written while the
// file lock was not held or after the flush, and the early writebacks
// asked for.
struct WatchedCounts {
    int syncs = 0;
    int unlockedWrites = 0;
    int writesAfterSync = 0;
    int writebacks = 0;
};

class CWatchedFile : public CDiskFile {
public:
    CWatchedFile(const std::string& path, WatchedCounts& counts) : CDiskFile(path, createNew), m_counts(counts) {}
    void WriteAt(uint64_t offset, const void* buffer, uint64_t n) override
    {
        if (m_lockedOnce && !m_locked)
            ++m_counts.unlockedWrites;
        if (m_synced)
            ++m_counts.writesAfterSync;
        CDiskFile::WriteAt(offset, buffer, n);
    }
    void Sync() override
    {
        ++m_counts.syncs;
        m_synced = true;
        CDiskFile::Sync();
    }
    void StartWriteback(uint64_t offset, uint64_t n) override
    {
        ++m_counts.writebacks;
        CDiskFile::StartWriteback(offset, n);
    }
    bool TryLockByte(uint64_t offset, bool exclusive) override
    {
        const bool ok = CDiskFile::TryLockByte(offset, exclusive);
        if (ok && offset == dbfmt::kLockByteBase + dbfmt::kFileLockByte)
            m_locked = m_lockedOnce = true;
        return ok;
    }
    void UnlockByte(uint64_t offset) override
    {
        if (offset == dbfmt::kLockByteBase + dbfmt::kFileLockByte)
            m_locked = false;
        CDiskFile::UnlockByte(offset);
    }

private:
    WatchedCounts& m_counts;
    bool m_locked = false;
    bool m_lockedOnce = false;
    bool m_synced = false;
};

class CWatchingFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        if (mode != CDiskFile::createNew)
            return IFileSystem::Open(path, mode);
        ++created;
        return std::make_unique<CWatchedFile>(path, counts);
    }
    int created = 0;
    WatchedCounts counts;
};

// New files whose writes fail once a number of bytes went in.
class CFullDiskFile : public CDiskFile {
public:
    CFullDiskFile(const std::string& path, uint64_t room) : CDiskFile(path, createNew), m_room(room) {}
    void WriteAt(uint64_t offset, const void* buffer, uint64_t n) override
    {
        if (n > m_room)
            throw CFileException(CFileException::diskFull, ENOSPC, GetPath());
        m_room -= n;
        CDiskFile::WriteAt(offset, buffer, n);
    }

private:
    uint64_t m_room;
};

class CFullDiskFileSystem : public IFileSystem {
public:
    explicit CFullDiskFileSystem(uint64_t room) : m_room(room) {}
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        if (mode != CDiskFile::createNew)
            return IFileSystem::Open(path, mode);
        return std::make_unique<CFullDiskFile>(path, m_room);
    }

private:
    uint64_t m_room;
};

struct OutputCase {
    const char* name;
    uint16_t access;
    uint16_t version;  // the source's version, patched in after it is filled
    uint64_t backupSize, backupDigest;
    uint64_t compactSize, compactDigest;
};

class MaintenanceOutput : public EngineTest, public ::testing::WithParamInterface<OutputCase> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
    }
    void TearDown() override
    {
        SetFileSystem(nullptr);
        EngineTest::TearDown();
    }

    // Tables that outgrow their index twice, dead copies, in-place updates,
    // deletions at the top of a table, an empty record and table, records
    // larger than any write buffer, and a message that is not copied.
    std::string Fixture(uint16_t access, uint16_t version)
    {
        const std::string path = Path();
        {
            CDBEngine e;
            EXPECT_EQ(e.Create(path, access), 0u);
            for (uint32_t kind : {kDefects, kPersons, kAttachments, kProducts}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind);
                EXPECT_EQ(e.AddTable(kind), 0u);
            }
        }
        CDBEngine e;
        EXPECT_EQ(e.Open(path), 0u);
        EXPECT_EQ(e.Lock(true), 0u);
        uint32_t id = 0;
        EXPECT_EQ(e.AddRecord(kDefects, nullptr, 0, id), 0u);
        for (uint32_t i = 1; i <= 300; ++i) {
            EXPECT_EQ(e.AddRecord(kDefects, Pattern(i, (i * 37) % 2500), id), 0u);
            if (i % 3 == 0) {
                EXPECT_EQ(e.UpdateRecord(kDefects, id, Pattern(i + 1000, (i * 53) % 3000)), 0u);
            } else if (i % 7 == 0) {
                EXPECT_EQ(e.UpdateRecord(kDefects, id, Pattern(i + 2000, (i * 37) % 2500)), 0u);
            }
        }
        for (uint32_t gone : {5u, 100u, 300u, 301u}) {
            SCOPED_TRACE(testing::Message() << "gone " << gone);
            EXPECT_EQ(e.DeleteRecord(kDefects, gone), 0u);
        }
        for (uint32_t i = 1; i <= 3; ++i)
            EXPECT_EQ(e.AddRecord(kPersons, Pattern(i + 5000, 900), id), 0u);
        for (uint32_t size : {(5u << 20) + 3, 3u << 19, 10u}) {
            SCOPED_TRACE(testing::Message() << "size " << size);
            EXPECT_EQ(e.AddRecord(kAttachments, Pattern(size, size), id), 0u);
        }
        EXPECT_EQ(e.Unlock(true), 0u);
        if (access) {
            EXPECT_EQ(e.PostUserMessage(7, 1002, 4, "abcd"), 0u);
        }
        e.Close();
        if (version != dbfmt::kVersionNew)
            PatchBig16(path, 4, version);
        return path;
    }

    CManualClock clock;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
};

TEST_P(MaintenanceOutput, BackupAndCompactionWriteTheSameBytes)
{
    const OutputCase& c = GetParam();
    const std::string path = Fixture(c.access, c.version);
    const std::string target = Path("b.bak");
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    if (c.access) {
        ASSERT_EQ(e.LogIn(7), 0u);
    }
    // Each new file is flushed once, when complete (its pieces handed to
    // the disk earlier only start their writing), and written only under
    // its file lock once it was taken.
    CWatchingFileSystem fs;
    CServiceGuard fsGuard(SetFileSystem, &fs);
    ASSERT_EQ(e.BackupProjectFile(target), 0u);
    EXPECT_EQ(fs.created, 1);
    EXPECT_EQ(fs.counts.syncs, 1);
    EXPECT_GT(fs.counts.writebacks, 0);
    ASSERT_EQ(e.CompactProjectFile(), 0u);
    EXPECT_EQ(fs.created, 2);
    EXPECT_EQ(fs.counts.syncs, 2);
    EXPECT_EQ(fs.counts.unlockedWrites, 0);
    EXPECT_EQ(fs.counts.writesAfterSync, 0);
    fsGuard.Restore();
    e.Close();
    const auto backup = FileBytes(target);
    const auto compacted = FileBytes(path);
    if (!c.backupDigest)
        std::printf("%s: %zu, 0x%016llxull, %zu, 0x%016llxull\n", c.name, backup.size(),
                    (unsigned long long)Digest(backup), compacted.size(), (unsigned long long)Digest(compacted));
    EXPECT_EQ(backup.size(), c.backupSize);
    EXPECT_EQ(Digest(backup), c.backupDigest);
    EXPECT_EQ(compacted.size(), c.compactSize);
    EXPECT_EQ(Digest(compacted), c.compactDigest);
}

// A write that fails part way (in the middle of the collected appends, or
// in the last one) fails the copy and leaves the project alone.
TEST_P(MaintenanceOutput, FailedWriteLeavesNoCopy)
{
    const OutputCase& c = GetParam();
    const std::string path = Fixture(c.access, c.version);
    (void)CDBEngine().Open(path);  // the first open purges the message
    const auto bytes = FileBytes(path);
    for (uint64_t room : {uint64_t(64 << 10), uint64_t(6 << 20), uint64_t(c.backupSize - 100)}) {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        CFullDiskFileSystem fs(room);
        CServiceGuard fsGuard(SetFileSystem, &fs);
        EXPECT_EQ(e.BackupProjectFile(Path("b.bak")), uint32_t(dbFileError)) << room;
        EXPECT_EQ(e.CompactProjectFile(), uint32_t(dbFileError)) << room;
        fsGuard.Restore();
        EXPECT_TRUE(e.IsOpen());
        std::vector<uint8_t> data;
        EXPECT_EQ(e.ReadRecord(kDefects, 1, data), 0u);
        e.Close();
        EXPECT_EQ(FileBytes(path), bytes) << room;
        EXPECT_FALSE(FileSystem().Exists(Path("b.bak")));
        size_t files = 0;
        for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.Path()))
            ++files;
        EXPECT_EQ(files, 1u) << room;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, MaintenanceOutput,
                         ::testing::Values(OutputCase{"multiUser", 1, dbfmt::kVersionNew, 7216201, 0xd0818d4773e75af4ull, 7216201,
                                                      0xc8fda318f4b6635full},
                                           OutputCase{"singleUser", 0, dbfmt::kVersionNew, 7216201, 0x39b06a07703504edull, 7216201,
                                                      0x39b06a07703504edull},
                                           OutputCase{"withoutRecordHeaders", 1, 357, 7222261, 0xc4b7d0fef587760bull, 7222261,
                                                      0xc8e4be999d89715cull}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
