#include "tests/store/EngineTestSupport.h"

#include "platform/FailureCause.h"
#include "platform/FileSystem.h"
#include "store/Checksum.h"
#include "store/DBTable.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <cstring>
#include <sys/stat.h>

using namespace dbfmt;

using EngineRecords = EngineTest;

TEST_F(EngineRecords, CrudAcrossTwoEngines)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    EXPECT_FALSE(b.HasChanged());

    uint32_t id1 = 0, id2 = 0;
    ASSERT_EQ(a.AddRecord(kDefects, Pattern(1, 1500), id1), 0u);
    ASSERT_EQ(a.AddRecord(kDefects, Pattern(2, 10), id2), 0u);
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(id2, 2u);
    EXPECT_TRUE(b.HasChanged());
    EXPECT_FALSE(b.HasChanged());

    uint32_t count = 0;
    ASSERT_EQ(b.GetRecordCount(kDefects, count), 0u);
    EXPECT_EQ(count, 2u);
    std::vector<uint8_t> data;
    ASSERT_EQ(b.ReadRecord(kDefects, id1, data), 0u);
    EXPECT_EQ(data, Pattern(1, 1500));
    uint32_t size = 0;
    EXPECT_EQ(b.GetRecordSize(kDefects, id2, &size), 0u);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(b.GetRecordSize(kDefects, id2, nullptr), uint32_t(dbNoResultPlace));

    // Every update appends (a same-size one too) and leaves the old image whole.
    const uint32_t oldPlace = b.FindTable(kDefects)->EntryAt0(0).offset;
    const auto beforeUpdate = FileBytes(path);
    ASSERT_EQ(b.UpdateRecord(kDefects, id1, Pattern(3, 1500)), 0u);
    EXPECT_EQ(b.FindTable(kDefects)->EntryAt0(0).offset, beforeUpdate.size());
    const auto afterUpdate = FileBytes(path);
    EXPECT_TRUE(std::equal(beforeUpdate.begin() + oldPlace, beforeUpdate.begin() + oldPlace + 1520,
                           afterUpdate.begin() + oldPlace));
    const uint64_t lengthBefore = FileBytes(path).size();
    ASSERT_EQ(b.UpdateRecord(kDefects, id2, Pattern(4, 11)), 0u);
    EXPECT_EQ(FileBytes(path).size(), lengthBefore + 31);
    EXPECT_TRUE(a.HasChanged());
    ASSERT_EQ(a.ReadRecord(kDefects, id1, data), 0u);
    EXPECT_EQ(data, Pattern(3, 1500));
    ASSERT_EQ(a.ReadRecord(kDefects, id2, data), 0u);
    EXPECT_EQ(data, Pattern(4, 11));

    // Deleting the highest id never gives it out again.
    ASSERT_EQ(a.DeleteRecord(kDefects, id2), 0u);
    EXPECT_EQ(b.ReadRecord(kDefects, id2, data), uint32_t(dbNoRecord));
    uint32_t id3 = 0;
    ASSERT_EQ(b.AddRecord(kDefects, Pattern(5, 7), id3), 0u);
    EXPECT_EQ(id3, 3u);
    ASSERT_EQ(a.DeleteRecord(kDefects, id1), 0u);
    ASSERT_EQ(a.DeleteRecord(kDefects, id3), 0u);
    ASSERT_EQ(b.GetRecordCount(kDefects, count), 0u);
    EXPECT_EQ(count, 0u);
    uint32_t id4 = 0;
    ASSERT_EQ(b.AddRecord(kDefects, Pattern(6, 7), id4), 0u);
    EXPECT_EQ(id4, 4u);

    uint32_t at = 0;
    ASSERT_EQ(a.ReadRecordAt(kDefects, 1, data, at), 0u);
    EXPECT_EQ(at, 4u);
    EXPECT_EQ(data, Pattern(6, 7));
}

TEST_F(EngineRecords, Statuses)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t id = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(e.AddRecord(FourCC("none"), Pattern(1, 5), id), uint32_t(dbNoTable));
    EXPECT_EQ(e.ReadRecord(FourCC("none"), 1, data), uint32_t(dbNoTable));
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 40), id), 0u);
    EXPECT_EQ(e.ReadRecord(kDefects, 99, data), uint32_t(dbNoRecord));
    EXPECT_EQ(e.UpdateRecord(kDefects, 99, Pattern(1, 5)), uint32_t(dbNoRecord));
    EXPECT_EQ(e.DeleteRecord(kDefects, 99), uint32_t(dbNoRecord));
    uint32_t at = 0;
    EXPECT_EQ(e.ReadRecordAt(kDefects, 0, data, at), uint32_t(dbBadPosition));
    EXPECT_EQ(e.ReadRecordAt(kDefects, 2, data, at), uint32_t(dbBadPosition));

    // WriteRecord modes.
    EXPECT_EQ(e.WriteRecord(kDefects, Pattern(2, 50).data(), 50, id, dbWriteKeep), uint32_t(dbRecordExists));
    EXPECT_EQ(e.WriteRecord(kDefects, Pattern(2, 39).data(), 39, id, dbWriteKeepLarger), uint32_t(dbRecordExists));
    ASSERT_EQ(e.ReadRecord(kDefects, id, data), 0u);
    EXPECT_EQ(data, Pattern(1, 40));
    EXPECT_EQ(e.WriteRecord(kDefects, Pattern(2, 39).data(), 39, id, dbWriteReplace), 0u);
    ASSERT_EQ(e.ReadRecord(kDefects, id, data), 0u);
    EXPECT_EQ(data, Pattern(2, 39));
    EXPECT_EQ(e.WriteRecord(kDefects, Pattern(3, 8).data(), 8, 50, dbWriteKeep), 0u);
    uint32_t next = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(4, 8), next), 0u);
    EXPECT_EQ(next, 51u);

    // Damage: data, header kind, stored size.
    const auto entry = e.FindTable(kDefects)->EntryAt0(0);
    e.Close();
    PatchBytes(path, entry.offset + 25, {0x55});
    ASSERT_EQ(e.Open(path), 0u);
    EXPECT_EQ(e.ReadRecord(kDefects, id, data), uint32_t(dbChecksumMismatch));
    EXPECT_TRUE(data.empty());

    {
        uint8_t part[8];
        uint32_t got = 0;
        EXPECT_EQ(e.ReadRecordPart(kDefects, id, part, got, sizeof part), uint32_t(dbChecksumMismatch));
    }
    PatchBig32(path, entry.offset + 4, kPersons);
    EXPECT_EQ(e.ReadRecordAt(kDefects, 1, data, at), uint32_t(dbHeaderMismatch));
    EXPECT_EQ(at, id);
    const uint32_t indexOffset = e.GetDirectory().entries[1].indexOffset;
    PatchBig32(path, indexOffset + 20 + 8, 19);
    e.Close();
    ASSERT_EQ(e.Open(path), 0u);
    EXPECT_EQ(e.ReadRecord(kDefects, id, data), uint32_t(dbFileError));
    PatchBig32(path, indexOffset + 20 + 8, 0x7FFFFFF0);
    e.Close();
    ASSERT_EQ(e.Open(path), 0u);
    EXPECT_EQ(e.ReadRecord(kDefects, id, data), uint32_t(dbFileError));
    // An entry pointing into a fixed block is never written through: the
    // update goes to the end of the file and the block stays as it was.
    PatchBig32(path, indexOffset + 20 + 4, 400);
    PatchBig32(path, indexOffset + 20 + 8, 59);
    e.Close();
    const auto fixedBefore = FileBytes(path);
    ASSERT_EQ(e.Open(path), 0u);
    EXPECT_EQ(e.UpdateRecord(kDefects, id, Pattern(9, 39)), 0u);
    const auto fixedAfter = FileBytes(path);
    EXPECT_TRUE(std::equal(fixedBefore.begin() + 400, fixedBefore.begin() + 459, fixedAfter.begin() + 400));
    ASSERT_EQ(e.ReadRecord(kDefects, id, data), 0u);
    EXPECT_EQ(data, Pattern(9, 39));
    // The guarded write itself refuses a start inside a fixed block.
    const uint8_t byte = 0;
    EXPECT_THROW(e.WriteAt(e.GetHeader().directoryOffset + 5, &byte, 1), uint32_t);
}

TEST_F(EngineRecords, IndexMovesAtThe129thRecord)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    uint32_t id = 0;
    for (uint32_t i = 1; i <= 128; ++i)
        ASSERT_EQ(a.AddRecord(kDefects, Pattern(i, i), id), 0u);
    std::vector<uint8_t> data;
    ASSERT_EQ(b.ReadRecord(kDefects, 128, data), 0u);  // b caches the old index
    const uint32_t oldIndex = a.GetDirectory().entries[1].indexOffset;
    const uint64_t end = FileBytes(path).size();
    ASSERT_EQ(a.AddRecord(kDefects, Pattern(129, 129), id), 0u);
    const auto bytes = FileBytes(path);
    const uint32_t newIndex = LoadBig32(&bytes[392 + 12 + 20 + 12]);
    EXPECT_NE(newIndex, oldIndex);
    EXPECT_EQ(newIndex, (end + 20 + 129 + 3) / 4 * 4);  // its words lie inside sectors
    EXPECT_EQ(LoadBig32(&bytes[newIndex]), FourCC("indx"));
    EXPECT_EQ(LoadBig32(&bytes[newIndex + 4]), 256u);
    EXPECT_EQ(LoadBig32(&bytes[newIndex + 8]), 129u);
    EXPECT_EQ(bytes.size(), newIndex + 20 + 256 * 12);
    for (uint32_t i = 1; i <= 129; ++i) {
        ASSERT_EQ(b.ReadRecord(kDefects, i, data), 0u) << i;
        ASSERT_EQ(data, Pattern(i, i)) << i;
    }
    uint32_t count = 0;
    ASSERT_EQ(b.GetRecordCount(kDefects, count), 0u);
    EXPECT_EQ(count, 129u);
}

TEST_F(EngineRecords, OnlyChangedBytesWrittenButSameResult)
{
    // A delete marks its slot with a copy of the next one in one write
    // (readers drop the earlier of two equal slots); the count stays.
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t id = 0;
    for (uint32_t i = 1; i <= 5; ++i)
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 30), id), 0u);
    ASSERT_EQ(e.DeleteRecord(kDefects, 2), 0u);
    const uint32_t index = e.GetDirectory().entries[1].indexOffset;
    const auto b = FileBytes(path);
    EXPECT_EQ(LoadBig32(&b[index + 8]), 5u);
    EXPECT_EQ(LoadBig32(&b[index + 12]), 6u);
    const uint32_t ids[] = {1, 3, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(LoadBig32(&b[index + 20 + 12 * i]), ids[i]) << i;
    EXPECT_EQ(LoadBig32(&b[index + 20 + 12 * 5]), 0u);
    const uint8_t* dir = &b[392 + 12 + 20];
    EXPECT_EQ(LoadBig32(dir + 4), 4u);   // records
    EXPECT_EQ(LoadBig32(dir + 8), 6u);   // next id
    EXPECT_EQ(LoadBig32(dir + 16), 6u);  // table change counter
    EXPECT_EQ(LoadBig32(&b[24]), 6u);    // header change counter
}

TEST_F(EngineRecords, FilesInAndOut)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.AddTable(FourCC("atch")), 0u);
    const auto content = Pattern(11, 5000);
    {
        std::ofstream out(dir.File("in.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    chmod(dir.File("in.bin").c_str(), 0444);  // read-only sources can be attached
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecordFromFile(FourCC("atch"), dir.File("in.bin"), id), 0u);
    EXPECT_EQ(e.AddRecordFromFile(FourCC("atch"), dir.File("missing.bin"), id), uint32_t(dbCannotOpen));
    std::vector<uint8_t> data;
    ASSERT_EQ(e.ReadRecord(FourCC("atch"), 1, data), 0u);
    EXPECT_EQ(data, content);
    ASSERT_EQ(e.WriteRecordToFile(FourCC("atch"), 1, dir.File("out.bin")), 0u);
    EXPECT_EQ(FileBytes(dir.File("out.bin")), content);
    EXPECT_EQ(e.WriteRecordToFile(FourCC("atch"), 1, dir.File("out.bin")), uint32_t(dbCreateFailed));

    // A corrupt record leaves nothing behind.
    const auto entry = e.FindTable(FourCC("atch"))->EntryAt0(0);
    PatchBytes(path, entry.offset + 20 + 4000, {uint8_t(content[4000] ^ 1)});
    EXPECT_EQ(e.WriteRecordToFile(FourCC("atch"), 1, dir.File("bad.bin")), uint32_t(dbChecksumMismatch));
    EXPECT_FALSE(FileSystem().Exists(dir.File("bad.bin")));
    int files = 0;
    for (const char* name : {"in.bin", "out.bin", "p.ovr"})
        files += FileSystem().Exists(dir.File(name));
    EXPECT_EQ(files, 3);

    // A file that appears at the target while the record is copied is
    // never replaced.
    struct CRacingFileSystem : IFileSystem {
        std::string target;
        std::unique_ptr<CDiskFile> CreateUniqueBeside(const std::string& near, const std::string& suffix) override
        {
            std::ofstream(target) << "theirs";
            return IFileSystem::CreateUniqueBeside(near, suffix);
        }
    } racing;
    racing.target = dir.File("raced.bin");
    uint32_t intact = 0;
    ASSERT_EQ(e.AddRecord(FourCC("atch"), Pattern(12, 3000), intact), 0u);
    CServiceGuard racingGuard(SetFileSystem, &racing);
    const uint32_t raced = e.WriteRecordToFile(FourCC("atch"), intact, racing.target);
    racingGuard.Restore();
    EXPECT_EQ(raced, uint32_t(dbCreateFailed));
    const auto theirs = FileBytes(racing.target);
    EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "theirs");
    for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(f.path().extension(), ".part") << f.path();  // no copy left behind
}

// The record headers' checksums come in index order whatever order of
// reads the caller names: a permutation of the positions is read in that
// order; anything else (short, a position twice, one past the end) is
// sorted here, never trusted.
TEST_F(EngineRecords, ImageChecksumsComeInIndexOrderWhateverReadOrderIsGiven)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_TRUE(e.HasRecordHeaders());
    std::map<uint32_t, std::vector<uint8_t>> images;
    for (uint32_t i = 1; i <= 5; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 100 + i), id), 0u);
        images[id] = Pattern(i, 100 + i);
    }
    // Edited out of order: the file order is no longer the index's.
    for (uint32_t id : {4u, 1u, 3u}) {
        images[id] = Pattern(10 + id, 90);
        ASSERT_EQ(e.UpdateRecord(kDefects, id, images[id]), 0u);
    }
    std::vector<IndexEntry> index;
    ASSERT_EQ(e.GetIndexEntries(kDefects, index), 0u);
    std::vector<uint16_t> expected;
    for (const IndexEntry& entry : index)
        expected.push_back(ComputeRecordChecksum(images[entry.id].data(), uint32_t(images[entry.id].size())));
    const std::vector<uint32_t> fileOrder = CDBEngine::FileOrderOf(index);
    ASSERT_NE(fileOrder, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    const std::vector<uint32_t> orders[] = {
        fileOrder, {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {0, 0, 1, 2, 3}, {0, 1, 2, 3, 5}, {0, 1, 2}, {},
    };
    for (const std::vector<uint32_t>& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order));
        std::vector<uint16_t> sums;
        EXPECT_EQ(e.GetImageChecksums(kDefects, sums, &order), 0u);
        EXPECT_EQ(sums, expected);
    }
    std::vector<uint16_t> sums;
    EXPECT_EQ(e.GetImageChecksums(kDefects, sums), 0u);
    EXPECT_EQ(sums, expected);
}

TEST_F(EngineRecords, SingleUserFileIsHeldUntilClosed)
{
    const std::string path = NewProject(0);
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    EXPECT_EQ(a.IsLockingEnabled(), 0);
    EXPECT_EQ(b.Open(path), uint32_t(dbBusy));
    EXPECT_LE(clock.SleptMs(), 6000u);  // a few seconds, not 300
    EXPECT_FALSE(b.IsOpen());
    uint32_t id = 0;
    ASSERT_EQ(a.AddRecord(kDefects, Pattern(1, 10), id), 0u);
    a.Close();
    ASSERT_EQ(b.Open(path), 0u);
    std::vector<uint8_t> data;
    EXPECT_EQ(b.ReadRecord(kDefects, id, data), 0u);
}

// ---- a file that fails its Nth write ----

namespace {

struct FaultPlan {
    int writesLeft = -1;  // -1: never fail
    int failures = 0;
};

class CFailingFile : public CDiskFile {
public:
    CFailingFile(const std::string& path, OpenMode mode, FaultPlan& plan) : CDiskFile(path, mode), m_plan(plan) {}
    void WriteAt(uint64_t offset, const void* buffer, uint64_t n) override
    {
        if (m_plan.writesLeft == 0) {
            ++m_plan.failures;
            throw CFileException(CFileException::diskFull, ENOSPC, GetPath());
        }
        if (m_plan.writesLeft > 0)
            --m_plan.writesLeft;
        CDiskFile::WriteAt(offset, buffer, n);
    }

private:
    FaultPlan& m_plan;
};

class CFailingFileSystem : public IFileSystem {
public:
    explicit CFailingFileSystem(FaultPlan& plan) : m_plan(plan) {}
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CFailingFile>(path, mode, m_plan);
    }

private:
    FaultPlan& m_plan;
};

}  // namespace

TEST_F(EngineRecords, FailedWritesLoseNoAcknowledgedRecord)
{
    FaultPlan plan;
    CFailingFileSystem failing(plan);
    // For every point of failure in a run of changes: what was acknowledged
    // stays, in the engine that failed and after reopening.
    const std::string seedPath = NewProject(1, "seed.ovr");
    std::map<uint32_t, std::vector<uint8_t>> seedModel;
    {
        CDBEngine seed;
        ASSERT_EQ(seed.Open(seedPath), 0u);
        // One flush for the whole seed: the lock is held across the adds.
        ASSERT_EQ(seed.Lock(true), 0u);
        for (uint32_t i = 1; i <= 128; ++i) {  // the first add moves the index
            uint32_t id = 0;
            ASSERT_EQ(seed.AddRecord(kDefects, Pattern(i, 20), id), 0u);
            seedModel[id] = Pattern(i, 20);
        }
        ASSERT_EQ(seed.Unlock(true), 0u);
    }
    int tried = 0;
    for (int failAt = 0; failAt < 80; ++failAt, ++tried) {
        const std::string path = Path("f" + std::to_string(failAt) + ".ovr");
        std::filesystem::copy_file(seedPath, path);
        std::map<uint32_t, std::vector<uint8_t>> model = seedModel;
        CServiceGuard failingGuard(SetFileSystem, &failing);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        plan.writesLeft = failAt;
        plan.failures = 0;
        uint32_t seq = 1000;
        // A change that failed may or may not have happened: its record is
        // then either as before or as asked, and is left out of later steps.
        std::map<uint32_t, std::vector<std::vector<uint8_t>>> either;
        auto uncertain = [&](uint32_t id, std::vector<std::vector<uint8_t>> states) {
            model.erase(id);
            either[id] = std::move(states);
        };
        auto step = [&](int k) {
            const uint32_t s = ++seq;
            uint32_t id = 0;
            switch (k % 4) {
            case 0:
                if (e.AddRecord(kDefects, Pattern(s, 25), id) == 0) {
                    EXPECT_EQ(model.count(id) + either.count(id), 0u) << "id given twice: " << id;
                    model[id] = Pattern(s, 25);
                }
                break;
            case 1:
            case 2: {
                const uint32_t target = std::next(model.begin(), k % 4 == 1 ? 0 : 3)->first;
                const auto bytes = Pattern(s, k % 4 == 1 ? 20 : 33);
                if (e.UpdateRecord(kDefects, target, bytes) == 0)
                    model[target] = bytes;
                else
                    uncertain(target, {model[target], bytes});
                break;
            }
            case 3: {
                const uint32_t target = std::next(model.begin(), 5)->first;
                if (e.DeleteRecord(kDefects, target) == 0)
                    model.erase(target);
                else
                    uncertain(target, {model[target], {}});
                break;
            }
            }
        };
        for (int k = 0; k < 12; ++k)
            step(k);
        plan.writesLeft = -1;
        for (int k = 0; k < 8; ++k)
            step(k);  // the same engine goes on after a failure
        auto check = [&](CDBEngine& engine) {
            for (const auto& [id, bytes] : model) {
                std::vector<uint8_t> data;
                ASSERT_EQ(engine.ReadRecord(kDefects, id, data), 0u) << "fail at " << failAt << " id " << id;
                ASSERT_EQ(data, bytes) << "fail at " << failAt << " id " << id;
            }
            uint32_t count = 0;
            ASSERT_EQ(engine.GetRecordCount(kDefects, count), 0u);
            std::set<uint32_t> seen;
            for (uint32_t p = 1; p <= count; ++p) {
                std::vector<uint8_t> data;
                uint32_t id = 0;
                ASSERT_EQ(engine.ReadRecordAt(kDefects, p, data, id), 0u) << "fail at " << failAt << " pos " << p;
                seen.insert(id);
            }
            for (const auto& [id, bytes] : model)
                EXPECT_TRUE(seen.count(id)) << id;
            for (const auto& [id, states] : either) {
                std::vector<uint8_t> data;
                const uint32_t r = engine.ReadRecord(kDefects, id, data);
                const bool ok = (r == 0 && (data == states[0] || data == states[1])) ||
                                (r == dbNoRecord && states[1].empty());
                EXPECT_TRUE(ok) << "fail at " << failAt << " id " << id << " status " << r;
            }
        };
        check(e);
        e.Close();
        failingGuard.Restore();
        CDBEngine reopened;
        ASSERT_EQ(reopened.Open(path), 0u);
        check(reopened);
        if (failAt > 0 && plan.failures == 0)
            break;  // every write point has been tried
    }
    EXPECT_GT(tried, 20);
    EXPECT_LT(tried, 80);
    // The system's words wait for the warning that tells the status.
    EXPECT_FALSE(ui.Saw(std::strerror(ENOSPC)));
    EXPECT_EQ(TakeFailureCause(), std::strerror(ENOSPC));
}

TEST_F(EngineRecords, FirstOpenerEmptiesTheMessageTable)
{
    const std::string path = NewProject();
    const uint32_t msgs = FourCC("msgs");
    std::vector<IndexEntry> old;
    {
        CDBEngine a, b;
        ASSERT_EQ(a.Open(path), 0u);
        ASSERT_EQ(a.LogIn(1), 0u);
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(a.AddRecord(msgs, Pattern(i, 24), id), 0u);
        }
        for (uint32_t i = 0; i < 3; ++i)
            old.push_back(a.FindTable(msgs)->EntryAt0(i));
        // Somebody is logged in: the next opener keeps the messages.
        ASSERT_EQ(b.Open(path), 0u);
        EXPECT_EQ(b.GetNextMessageId(), 4u);
        uint32_t count = 0;
        ASSERT_EQ(b.GetRecordCount(msgs, count), 0u);
        EXPECT_EQ(count, 3u);
    }
    CDBEngine c;
    ASSERT_EQ(c.Open(path), 0u);
    uint32_t count = 9;
    ASSERT_EQ(c.GetRecordCount(msgs, count), 0u);
    EXPECT_EQ(count, 0u);
    const auto b = FileBytes(path);
    for (const auto& e : old)
        for (uint32_t k = 0; k < e.size; ++k)
            ASSERT_EQ(b[e.offset + k], 0xFE);
    // Adjacent records merge into one hole.
    ASSERT_EQ(c.GetHoles().size(), 1u);
    EXPECT_EQ(c.GetFreeSpace(), 3u * 44);
    EXPECT_EQ(LoadBig32(&b[3880 + 8]), 1u);
    EXPECT_EQ(LoadBig32(&b[3880 + 24]), old[0].offset);
    uint32_t id = 0;
    ASSERT_EQ(c.AddRecord(msgs, Pattern(9, 24), id), 0u);
    EXPECT_EQ(id, 4u);
}

// A reader beside an engine that holds the file reads on a thread of its
// own what the holder reads, takes no lock and changes nothing.
TEST_F(EngineRecords, AReaderBesideTheHolderReadsWhatItReadsAndChangesNothing)
{
    for (uint16_t access : {0, 1}) {
        SCOPED_TRACE(access);
        const std::string path = NewProject(access, "r" + std::to_string(access) + ".ovr");
        CDBEngine holder;
        ASSERT_EQ(holder.Open(path), 0u);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < 300; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(holder.AddRecord(kDefects, Pattern(i, 100 + i * 7 % 900), id), 0u);
            ids.push_back(id);
        }
        // A shared file is held only in exclusive mode.
        CDBEngine reader;
        if (access == 1) {
            EXPECT_NE(reader.OpenReaderOf(holder), 0u);
        }
        ASSERT_EQ(holder.BeginExclusive(kDefects), 0u);
        ASSERT_EQ(reader.OpenReaderOf(holder), 0u);
        const std::vector<uint8_t> before = FileBytes(path);
        std::vector<std::vector<uint8_t>> read(ids.size());
        std::thread other([&] {
            for (uint32_t p = 1; p <= ids.size(); ++p) {
                const uint8_t* data = nullptr;
                uint32_t size = 0, id = 0;
                if (reader.ReadRecordInPlaceAt(kDefects, p, data, size, id) == 0 && id == ids[p - 1])
                    read[p - 1].assign(data, data + size);
            }
        });
        other.join();
        for (uint32_t p = 1; p <= ids.size(); ++p) {
            std::vector<uint8_t> data;
            ASSERT_EQ(holder.ReadRecord(kDefects, ids[p - 1], data), 0u);
            EXPECT_EQ(read[p - 1], data) << p;
        }
        uint32_t id = 0;
        EXPECT_NE(reader.AddRecord(kDefects, Pattern(1, 10), id), 0u);
        EXPECT_NE(reader.DeleteRecord(kDefects, ids[0]), 0u);
        reader.Close();
        EXPECT_EQ(FileBytes(path), before);
        holder.EndExclusive();
        // The holder goes on as before: a change and its reading back.
        ASSERT_EQ(holder.DeleteRecord(kDefects, ids[1]), 0u);
        std::vector<uint8_t> data;
        EXPECT_NE(holder.ReadRecord(kDefects, ids[1], data), 0u);
    }
}

// Only an add a power loss cut inside its one flush leaves the count at the
// open: a last record the file had already told of (its id below the next
// id) stays counted when its image is damaged, and its read says so.
TEST_F(EngineRecords, ADamagedLastRecordStaysCountedAtTheOpen)
{
    for (const uint16_t access : {uint16_t(1), uint16_t(0)}) {
        SCOPED_TRACE(access ? "shared" : "single-user");
        const std::string path = NewProject(access, access ? "shared.ovr" : "single.ovr");
        std::vector<IndexEntry> entries;
        {
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            for (uint32_t i = 1; i <= 3; ++i) {
                uint32_t id = 0;
                ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 60), id), 0u);
            }
            ASSERT_EQ(e.GetIndexEntries(kDefects, entries), 0u);
            e.Close();
        }
        ASSERT_EQ(entries.size(), 3u);
        const IndexEntry last = entries.back();
        PatchBytes(path, uint64_t(last.offset) + last.size - 1, {uint8_t(Pattern(3, 60).back() ^ 0x5A)});
        const auto damaged = FileBytesBesideOpening(path);

        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        uint32_t count = 0;
        ASSERT_EQ(e.GetRecordCount(kDefects, count), 0u);
        EXPECT_EQ(count, 3u);
        std::vector<uint8_t> data;
        EXPECT_EQ(e.ReadRecord(kDefects, last.id, data), uint32_t(dbChecksumMismatch));
        e.Close();
        EXPECT_EQ(FileBytesBesideOpening(path), damaged);
    }
}

// A lower id added after the last slot takes away the index's proof of the
// next id: when the directory entry on the disk is behind (its write
// failed), the raised next id must be durable before that add commits, or
// a power loss right after it hands out ids that are in use.
TEST_F(EngineRecords, ALowerIdAddedLastKeepsTheNextIdThroughAPowerLoss)
{
    const std::string path = NewProject();
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        for (uint32_t i = 1; i <= 3; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40), id), 0u);
        }
        e.Close();
    }
    auto isEntryWrite = [](const CCrashFileSystem::Event& ev) {
        return ev.kind == CCrashFileSystem::Event::write && ev.bytes.size() == dbfmt::kDirEntrySize &&
               std::memcmp(ev.bytes.data(), "dfct", 4) == 0;
    };
    // Which write of adding id 500 is its directory entry (a dry run on a copy).
    uint64_t entryWrite = 0;
    {
        std::filesystem::copy_file(path, Path("dry.ovr"));
        CCrashFileSystem dry(CCrashFileSystem::Mode::journal);
        CServiceGuard guard(SetFileSystem, &dry);
        CDBEngine e;
        ASSERT_EQ(e.Open(Path("dry.ovr")), 0u);
        const size_t from = dry.Journal().size();
        ASSERT_EQ(e.WriteRecord(kDefects, Pattern(500, 40).data(), 40, 500, dbWriteReplace), 0u);
        uint64_t n = 0;
        for (size_t k = from; k < dry.Journal().size() && entryWrite == 0; ++k)
            if (dry.Journal()[k].kind == CCrashFileSystem::Event::write && (++n, isEntryWrite(dry.Journal()[k])))
                entryWrite = n;
        ASSERT_NE(entryWrite, 0u);
        e.Close();
    }
    CCrashFileSystem fs(CCrashFileSystem::Mode::count);
    CServiceGuard guard(SetFileSystem, &fs);
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    fs.Arm(CCrashFileSystem::Mode::fail, fs.Writes() + entryWrite);
    // The add stands; only the entry that tells of it failed.
    (void)e.WriteRecord(kDefects, Pattern(500, 40).data(), 40, 500, dbWriteReplace);
    ASSERT_EQ(fs.Failures(), 1u);
    const auto before = FileBytes(path);
    fs.Arm(CCrashFileSystem::Mode::journal, 0);
    ASSERT_EQ(e.WriteRecord(kDefects, Pattern(100, 40).data(), 40, 100, dbWriteReplace), 0u);
    // The power loss keeps what was flushed and loses every write after.
    std::vector<uint8_t> durable = before;
    size_t lastSync = 0;
    for (size_t k = 0; k < fs.Journal().size(); ++k)
        if (fs.Journal()[k].kind == CCrashFileSystem::Event::sync)
            lastSync = k;
    for (size_t k = 0; k < lastSync; ++k) {
        const auto& ev = fs.Journal()[k];
        if (ev.kind != CCrashFileSystem::Event::write || ev.path != path)
            continue;
        if (durable.size() < ev.offset + ev.bytes.size())
            durable.resize(ev.offset + ev.bytes.size());
        std::copy(ev.bytes.begin(), ev.bytes.end(), durable.begin() + ptrdiff_t(ev.offset));
    }
    e.Close();
    guard.Restore();
    {
        std::ofstream out(Path("lost.ovr"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(durable.data()), std::streamsize(durable.size()));
    }
    CDBEngine after;
    ASSERT_EQ(after.Open(Path("lost.ovr")), 0u);
    std::vector<uint8_t> data;
    ASSERT_EQ(after.ReadRecord(kDefects, 500, data), 0u);
    ASSERT_EQ(after.ReadRecord(kDefects, 100, data), 0u);
    uint32_t id = 0;
    ASSERT_EQ(after.AddRecord(kDefects, Pattern(7, 40), id), 0u);
    EXPECT_GT(id, 500u);
}

// Another instance beside an add cut short at each of its writes (the
// adder died there, as the others see it) reads what a fresh open reads,
// and its own add after that stands beside every record.
TEST_F(EngineRecords, AnInstanceBesideAnAddCutAtEachWriteReadsWhatAFreshOpenReads)
{
    const std::string seed = NewProject();
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(seed), 0u);
        for (uint32_t i = 1; i <= 3; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40), id), 0u);
        }
        e.Close();
    }
    // What each engine answers for the ids 1 to 5.
    auto answers = [](CDBEngine& e) {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> got;
        uint32_t count = 0;
        got.push_back({e.GetRecordCount(kDefects, count), {uint8_t(count)}});
        for (uint32_t id = 1; id <= 5; ++id) {
            std::vector<uint8_t> data;
            const uint32_t s = e.ReadRecord(kDefects, id, data);
            got.push_back({s, data});
        }
        return got;
    };
    uint64_t writes = 0;
    {
        std::filesystem::copy_file(seed, Path("count.ovr"));
        CCrashFileSystem counter(CCrashFileSystem::Mode::count);
        CServiceGuard guard(SetFileSystem, &counter);
        CDBEngine e;
        ASSERT_EQ(e.Open(Path("count.ovr")), 0u);
        const uint64_t before = counter.Writes();
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(4, 40), id), 0u);
        writes = counter.Writes() - before;
        e.Close();
    }
    ASSERT_GE(writes, 3u);
    for (uint64_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE("cut after write " + std::to_string(k));
        const std::string path = Path("run" + std::to_string(k) + ".ovr");
        std::filesystem::copy_file(seed, path);
        CDBEngine beside;
        ASSERT_EQ(beside.Open(path), 0u);
        ASSERT_EQ(beside.LogIn(2), 0u);
        {
            CCrashFileSystem fs(CCrashFileSystem::Mode::count);
            CServiceGuard guard(SetFileSystem, &fs);
            CDBEngine cut;
            ASSERT_EQ(cut.Open(path), 0u);
            ASSERT_EQ(cut.LogIn(1), 0u);
            fs.Arm(CCrashFileSystem::Mode::cutAfter, fs.Writes() + k);
            uint32_t id = 0;
            (void)cut.AddRecord(kDefects, Pattern(4, 40), id);  // what the others see is the question
        }  // its close writes nothing more: the locks go as a dead process's do
        const auto seen = answers(beside);
        {
            CDBEngine fresh;
            ASSERT_EQ(fresh.Open(path), 0u);
            EXPECT_EQ(answers(fresh), seen);
        }
        uint32_t mine = 0;
        ASSERT_EQ(beside.AddRecord(kDefects, Pattern(50, 40), mine), 0u);
        CDBEngine fresh;
        ASSERT_EQ(fresh.Open(path), 0u);
        std::vector<uint8_t> data;
        ASSERT_EQ(fresh.ReadRecord(kDefects, mine, data), 0u);
        EXPECT_EQ(data, Pattern(50, 40));
        for (uint32_t id = 1; id <= 3; ++id) {
            ASSERT_EQ(fresh.ReadRecord(kDefects, id, data), 0u);
            EXPECT_EQ(data, Pattern(id, 40));
        }
        uint32_t count = 0;
        ASSERT_EQ(fresh.GetRecordCount(kDefects, count), 0u);
        EXPECT_EQ(count, seen[0].second[0] + 1u);
    }
}
