#include "tests/store/EngineTestSupport.h"

#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "store/BulkAdd.h"
#include "store/Checksum.h"
#include "store/DBTable.h"
#include "store/Recovery.h"
#include "tests/store/FailingHeap.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/ServiceGuard.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <random>
#include <map>
#include <unistd.h>

using namespace dbfmt;

namespace {

constexpr uint32_t kMsgs = FourCC("msgs");

struct StoredRecord {
    uint32_t id;
    std::vector<uint8_t> data;
    bool operator==(const StoredRecord&) const = default;
};

// A table's records in index order.
std::vector<StoredRecord> Records(CDBEngine& e, uint32_t kind)
{
    std::vector<StoredRecord> out;
    uint32_t count = 0;
    EXPECT_EQ(e.GetRecordCount(kind, count), 0u);
    for (uint32_t p = 1; p <= count; ++p) {
        StoredRecord r{0, {}};
        EXPECT_EQ(e.ReadRecordAt(kind, p, r.data, r.id), 0u);
        out.push_back(r);
    }
    return out;
}

DirEntry Entry(CDBEngine& e, uint32_t kind)
{
    DirEntry d;
    EXPECT_EQ(e.TableExists(kind, &d), 0u);
    return d;
}

std::vector<std::string> FolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A stored record image (header and data) as the format writes it.
std::vector<uint8_t> Image(uint32_t kind, uint32_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b(kRecordHeaderSize + data.size());
    RecordHeader h;
    h.kind = kind;
    h.id = id;
    h.dataSize = uint32_t(data.size());
    h.checksum = ComputeRecordChecksum(data.data(), uint32_t(data.size()));
    EncodeRecordHeader(h, b.data());
    std::copy(data.begin(), data.end(), b.begin() + kRecordHeaderSize);
    return b;
}

class CFailingRenameFileSystem : public IFileSystem {
public:
    bool Rename(const std::string& from, const std::string& to) override
    {
        ++renames;
        if (failRename)
            throw CFileException(CFileException::accessDenied, EACCES, to);
        return IFileSystem::Rename(from, to);
    }
    bool failRename = true;
    int renames = 0;
};

class Maintenance : public EngineTest {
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
    CRecordingFileDialogs dialogs;
    CServiceGuard<IFileDialogs> dialogsGuard{SetFileDialogs, &dialogs};
};

}  // namespace

TEST_F(Maintenance, BackupKeepsIdsOrderAndNextIdsWithoutMessages)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.LogIn(1), 0u);
    ASSERT_EQ(e.AddTable(kPersons), 0u);
    for (uint32_t i = 1; i <= 140; ++i) {  // the index moves once
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 30 + i % 7), id), 0u);
    }
    ASSERT_EQ(e.UpdateRecord(kDefects, 5, Pattern(99, 300)), 0u);
    ASSERT_EQ(e.DeleteRecord(kDefects, 140), 0u);  // the top id stays used
    ASSERT_EQ(e.WriteRecord(kPersons, "p", 1, 9, dbWriteReplace), 0u);
    ASSERT_EQ(e.PostUserMessage(1, 1002, 0, nullptr), 0u);
    const auto defects = Records(e, kDefects);
    const std::string target = Path("copy.bak");
    {
        std::ofstream old(target);
        old << "an older backup";
    }
    ui.Clear();
    ASSERT_EQ(e.BackupProjectFile(target), 0u);
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    const auto& texts = ui.statusBoxTexts;
    for (const char* t : {"Backing up project file...", "Adding table dfct...", "Adding table user...",
                          "Backing up dfct record 1 of 139. Reading...", "Backing up user record 1 of 1. Writing..."})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"copy.bak", "p.ovr"}));
    // The project is still usable and its lock was released.
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 5), id), 0u);
    EXPECT_EQ(id, 141u);

    CDBEngine copy;
    ASSERT_EQ(copy.Open(target), 0u);
    EXPECT_EQ(Records(copy, kDefects), defects);
    EXPECT_EQ(Entry(copy, kDefects).nextId, 141u);
    EXPECT_EQ(Records(copy, kPersons), (std::vector<StoredRecord>{{9, {'p'}}}));
    EXPECT_EQ(Entry(copy, kPersons).nextId, 10u);
    EXPECT_EQ(Entry(copy, kMsgs).recordCount, 0u);
    EXPECT_EQ(copy.IsLockingEnabled(), 1);
}

// A large table is read on a thread beside the writer of the copy, a small
// one in turn, and one of more than two readers' runs by two readers taking
// turns: all copy the same records, and a damaged record stops all
// alike, leaving no copy behind.
TEST_F(Maintenance, LargeAndSmallTablesCopyAlikeAndStopAlikeAtADamagedRecord)
{
    for (uint32_t count : {40u, 700u, 2600u}) {
        SCOPED_TRACE(count);
        const std::string name = "p" + std::to_string(count) + ".ovr";
        const std::string path = NewProject(1, name);
        std::vector<StoredRecord> live;
        {
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            for (uint32_t i = 1; i <= count; ++i) {
                uint32_t id = 0;
                ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 30 + i * 13 % 700), id), 0u);
            }
            // Scattered images, as a project that has lived holds them.
            for (uint32_t i = 3; i <= count; i += 7)
                ASSERT_EQ(e.UpdateRecord(kDefects, i, Pattern(i + 1000, 50 + i % 300)), 0u);
            for (uint32_t i = 5; i <= count; i += 11)
                ASSERT_EQ(e.DeleteRecord(kDefects, i), 0u);
            live = Records(e, kDefects);
        }
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        const std::string target = Path("copy" + std::to_string(count) + ".bak");
        ASSERT_EQ(e.BackupProjectFile(target), 0u);
        {
            CDBEngine copy;
            ASSERT_EQ(copy.Open(target), 0u);
            EXPECT_EQ(Records(copy, kDefects), live);
        }
        ASSERT_EQ(e.CompactProjectFile(), 0u);
        EXPECT_EQ(Records(e, kDefects), live);

        // One byte of a record two thirds along the table spoiled.
        std::vector<dbfmt::IndexEntry> entries;
        ASSERT_EQ(e.GetIndexEntries(kDefects, entries), 0u);
        const dbfmt::IndexEntry spoiled = entries[entries.size() * 2 / 3];
        e.Close();
        std::vector<uint8_t> byte = {uint8_t(FileBytes(path)[spoiled.offset + dbfmt::kRecordHeaderSize + 1] ^ 0x5A)};
        PatchBytes(path, spoiled.offset + dbfmt::kRecordHeaderSize + 1, byte);
        ASSERT_EQ(e.Open(path), 0u);
        const std::string second = Path("second" + std::to_string(count) + ".bak");
        EXPECT_EQ(e.BackupProjectFile(second), uint32_t(dbChecksumMismatch));
        EXPECT_FALSE(std::filesystem::exists(second));
        EXPECT_EQ(e.CompactProjectFile(), uint32_t(dbChecksumMismatch));
        uint32_t stillThere = 0;
        EXPECT_EQ(e.GetRecordCount(kDefects, stillThere), 0u);
        EXPECT_EQ(stillThere, live.size());
        std::vector<uint8_t> data;
        EXPECT_EQ(e.ReadRecord(kDefects, entries.front().id, data), 0u);
    }
}

// A copy of a table of many readers' runs that fails at any write, or from
// it on: no backup or cut copy is left, an engine open beside it reads what
// a fresh open reads, and the project's records are as they were.
TEST_F(Maintenance, ACopyOfManyRunsFailedAtAnyWriteLeavesTheProjectAsItWas)
{
    const std::string path = NewProject(1, "runs.ovr");
    std::vector<StoredRecord> live;
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        for (uint32_t i = 1; i <= 2600; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 30 + i * 13 % 700), id), 0u);
        }
        for (uint32_t i = 3; i <= 2600; i += 7)
            ASSERT_EQ(e.UpdateRecord(kDefects, i, Pattern(i + 1000, 50 + i % 300)), 0u);
        live = Records(e, kDefects);
    }
    const std::vector<uint8_t> original = FileBytes(path);
    const std::string target = Path("runs.bak");
    auto restore = [&] {
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(original.data()),
                                                    std::streamsize(original.size()));
    };
    auto writesOf = [&](const std::function<uint32_t(CDBEngine&)>& copy) {
        restore();
        CCrashFileSystem counting;
        CServiceGuard guard(SetFileSystem, &counting);
        CDBEngine e;
        EXPECT_EQ(e.Open(path), 0u);
        const uint64_t before = counting.Writes();
        EXPECT_EQ(copy(e), 0u);
        return counting.Writes() - before;
    };
    const uint64_t backupWrites = writesOf([&](CDBEngine& e) { return e.BackupProjectFile(target); });
    std::filesystem::remove(target);
    const uint64_t compactWrites = writesOf([](CDBEngine& e) { return e.CompactProjectFile(); });
    ASSERT_GT(backupWrites, 2u);
    ASSERT_GT(compactWrites, 2u);

    for (const auto mode : {CCrashFileSystem::Mode::fail, CCrashFileSystem::Mode::failFrom}) {
        for (uint64_t k = 1; k <= backupWrites; ++k) {
            SCOPED_TRACE("backup, write " + std::to_string(k));
            restore();
            {
                CCrashFileSystem failing;
                CServiceGuard guard(SetFileSystem, &failing);
                CDBEngine e, beside;
                ASSERT_EQ(e.Open(path), 0u);
                ASSERT_EQ(beside.Open(path), 0u);
                failing.Arm(mode, failing.Writes() + k);
                EXPECT_NE(e.BackupProjectFile(target), 0u);
                failing.Arm(CCrashFileSystem::Mode::count, 0);
                EXPECT_FALSE(std::filesystem::exists(target));
                EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"runs.ovr"});
                EXPECT_EQ(Records(beside, kDefects), live);
                EXPECT_EQ(Records(e, kDefects), live);
            }
            CDBEngine fresh;
            ASSERT_EQ(fresh.Open(path), 0u);
            EXPECT_EQ(Records(fresh, kDefects), live);
        }
        for (uint64_t k = 1; k <= compactWrites; ++k) {
            SCOPED_TRACE("compaction, write " + std::to_string(k));
            restore();
            {
                CCrashFileSystem failing;
                CServiceGuard guard(SetFileSystem, &failing);
                CDBEngine e;
                ASSERT_EQ(e.Open(path), 0u);
                failing.Arm(mode, failing.Writes() + k);
                EXPECT_NE(e.CompactProjectFile(), 0u);
                failing.Arm(CCrashFileSystem::Mode::count, 0);
            }
            EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"runs.ovr"});
            CDBEngine fresh;
            ASSERT_EQ(fresh.Open(path), 0u);
            EXPECT_EQ(Records(fresh, kDefects), live);
        }
    }
}

// The reader beside the copy's writer that runs out of memory stops the
// copy with that status, as a failed read does: no backup, the project as
// it was.
TEST_F(Maintenance, AReaderBesideTheCopyOutOfMemoryStopsTheCopy)
{
    const std::string path = NewProject(1, "heap.ovr");
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    for (uint32_t i = 1; i <= 200; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40 + i % 90), id), 0u);
    }
    const std::vector<StoredRecord> live = Records(e, kDefects);
    const std::string target = Path("heap.bak");
    const unsigned long refusedBefore = CFailingHeap::Refused();
    uint32_t backedUp = 0, compacted = 0;
    {
        const CFailingHeap failing;
        backedUp = e.BackupProjectFile(target);
        compacted = e.CompactProjectFile();
    }
    EXPECT_GT(CFailingHeap::Refused(), refusedBefore) << "the reader never asked for memory";
    EXPECT_EQ(backedUp, uint32_t(dbOutOfMemory));
    EXPECT_EQ(compacted, uint32_t(dbOutOfMemory));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"heap.ovr"});
    EXPECT_EQ(Records(e, kDefects), live);
    ASSERT_EQ(e.BackupProjectFile(target), 0u);
    CDBEngine copy;
    ASSERT_EQ(copy.Open(target), 0u);
    EXPECT_EQ(Records(copy, kDefects), live);
}

TEST_F(Maintenance, BackupNeverOntoTheProjectItself)
{
    const std::string path = NewProject();
    std::filesystem::create_hard_link(path, Path("hard.ovr"));
    std::filesystem::create_symlink(path, Path("soft.ovr"));
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 50), id), 0u);
    const auto bytes = FileBytes(path);
    for (const std::string& t : {path, Path("hard.ovr"), Path("soft.ovr"), dir.Path() + "/./p.ovr"})
        EXPECT_EQ(e.BackupProjectFile(t), uint32_t(dbCreateFailed)) << t;
    EXPECT_EQ(FileBytes(path), bytes);
    std::vector<uint8_t> data;
    EXPECT_EQ(e.ReadRecord(kDefects, id, data), 0u);
}

// The open file is compared by what the descriptor is, not by a path: after
// the project was renamed from outside, its new name is the project too, and
// a change into the renamed-away file is refused instead of lost.
TEST_F(Maintenance, RenamedOpenProjectIsNeitherBackupTargetNorWrittenBlindly)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 50), id), 0u);
    const std::string moved = Path("moved.ovr");
    std::filesystem::rename(path, moved);
    const auto bytes = FileBytes(moved);
    EXPECT_EQ(e.BackupProjectFile(moved), uint32_t(dbCreateFailed));
    EXPECT_EQ(FileBytes(moved), bytes);

    // Another file now at the old path: changes are refused with a message.
    std::filesystem::copy_file(moved, path);
    ui.Clear();
    EXPECT_EQ(e.AddRecord(kDefects, Pattern(2, 50), id), uint32_t(dbFileError));
    EXPECT_TRUE(ui.Saw("The project file was moved or replaced by another program. Nothing more can be saved in "
                       "it: please close the project and open it again."));
    EXPECT_EQ(FileBytes(moved), bytes);
    EXPECT_EQ(FileBytes(path), bytes);
    // Told once, refused every time.
    ui.Clear();
    EXPECT_EQ(e.AddRecord(kDefects, Pattern(3, 50), id), uint32_t(dbFileError));
    EXPECT_TRUE(ui.Texts().empty());
}

// A copy that a backup or compaction killed half way leaves goes when its
// writer is gone: the project's next open removes the one beside it, the
// next backup into another folder the one it left there. A copy still held
// by its writer, and a file that is no project, stay.
TEST_F(Maintenance, OrphanedCopiesGoAtTheNextOpenOrTheNextBackupThere)
{
    const std::string path = NewProject();
    const std::string backups = Path("backups");
    std::filesystem::create_directory(backups);
    const auto project = FileBytes(path);
    auto write = [](const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const std::string beside = Path("p.ovr.4242.1.0badcafe.tmp");
    const std::string there = backups + "/p.ovr.4242.2.0badcafe.tmp";
    const std::string held = backups + "/p.ovr.4242.3.0badcafe.tmp";
    const std::string notProject = backups + "/p.ovr.4242.4.0badcafe.tmp";
    for (const std::string& file : {beside, there, held})
        write(file, project);
    write(notProject, {'t', 'e', 'x', 't'});
    auto writer = FileSystem().Open(held, CDiskFile::readWriteShared);
    ASSERT_TRUE(writer->TryLockByte(kLockByteBase + kOpenLockByte, false));

    {
        // A look-only read (the start-up read beside the open) tidies nothing.
        CDBEngine look;
        look.SetLookOnly(true);
        ASSERT_EQ(look.Open(path), 0u);
        EXPECT_TRUE(std::filesystem::exists(beside));
    }
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_TRUE(std::filesystem::exists(there));
    ASSERT_EQ(e.BackupProjectFile(backups + "/p.bak"), 0u);
    EXPECT_FALSE(std::filesystem::exists(there));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(notProject));
    EXPECT_EQ(FolderNames(backups), (std::vector<std::string>{"p.bak", "p.ovr.4242.3.0badcafe.tmp",
                                                              "p.ovr.4242.4.0badcafe.tmp"}));
}

// Another file under an open engine: copied over a single-user project in
// place (the same file to the system, other bytes), or renamed over a
// project of either kind. Every change is refused with the message, and
// nothing is written into the other file: not a record, not a group, not a
// new table.
TEST_F(Maintenance, AFileReplacedUnderAnOpenEngineTakesNoChange)
{
    struct Replacement {
        const char* name;
        uint16_t access;
        bool inPlace;
    };
    struct Change {
        const char* name;
        std::function<uint32_t(CDBEngine&)> act;
    };
    const std::string source = Path("source.bin");
    {
        std::ofstream out(source, std::ios::binary);
        out << "attached";
    }
    const std::vector<Change> changes = {
        {"add", [](CDBEngine& e) { uint32_t id = 0; return e.AddRecord(kDefects, Pattern(9, 30), id); }},
        {"update", [](CDBEngine& e) { return e.UpdateRecord(kDefects, 2, Pattern(9, 30)); }},
        {"delete", [](CDBEngine& e) { return e.DeleteRecord(kDefects, 2); }},
        {"write under an id",
         [](CDBEngine& e) { return e.WriteRecord(kDefects, Pattern(9, 30).data(), 30, 7, dbWriteReplace); }},
        {"add from a file",
         [source](CDBEngine& e) { uint32_t id = 0; return e.AddRecordFromFile(kDefects, source, id); }},
        {"bulk group",
         [](CDBEngine& e) {
             CBulkAdd bulk(e, nullptr);
             uint32_t id = 0;
             if (const uint32_t s = e.AddRecord(kDefects, Pattern(9, 30), id))
                 return s;
             return uint32_t(bulk.Commit());
         }},
        {"new table", [](CDBEngine& e) { return e.AddTable(kPersons); }},
    };
    for (const Replacement r : {Replacement{"single-user, copied over in place", 0, true},
                                Replacement{"single-user, renamed over", 0, false},
                                Replacement{"shared, renamed over", 1, false}}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message() << r.name << ": " << change.name);
            std::filesystem::remove(Path());
            std::filesystem::remove(Path("other.ovr"));
            const std::string path = NewProject(r.access);
            const std::string other = NewProject(r.access, "other.ovr");
            {
                CDBEngine o;
                ASSERT_EQ(o.Open(other), 0u);
                uint32_t id = 0;
                for (uint32_t i = 1; i <= 3; ++i)
                    ASSERT_EQ(o.AddRecord(kDefects, Pattern(100 + i, 200 + i), id), 0u);
            }
            const auto otherBytes = FileBytes(other);
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            uint32_t id = 0;
            for (uint32_t i = 1; i <= 5; ++i)
                ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40), id), 0u);
            if (r.inPlace) {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(otherBytes.data()), std::streamsize(otherBytes.size()));
            } else {
                std::filesystem::rename(other, path);
            }
            ui.Clear();
            EXPECT_EQ(change.act(e), uint32_t(dbFileError));
            EXPECT_TRUE(ui.Saw("The project file was moved or replaced by another program. Nothing more can be "
                               "saved in it: please close the project and open it again."));
            EXPECT_EQ(change.act(e), uint32_t(dbFileError));  // refused again
            e.Close();
            EXPECT_EQ(FileBytes(path), otherBytes);
        }
    }
}

// A twin: a copy of the single-user project taken before this opening,
// opened elsewhere and changed in step with it (the same changes from the
// same state: the same length, the same header but for the word each
// opening draws with its first change), copied over the project in place.
// The opening word tells it from the file this engine left. An opening
// that changes nothing leaves the file as it was.
TEST_F(Maintenance, ATwinCopiedOverASingleUserProjectIsRefused)
{
    const std::string path = NewProject(0);
    const std::string twin = Path("twin.ovr");
    std::filesystem::copy_file(path, twin);
    const auto unopened = FileBytes(path);
    CDBEngine e, t;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(t.Open(twin), 0u);
    std::vector<uint8_t> data;
    EXPECT_EQ(e.ReadRecord(kDefects, 1, data), uint32_t(dbNoRecord));
    EXPECT_EQ(FileBytes(path), unopened);
    for (CDBEngine* engine : {&e, &t}) {
        uint32_t id = 0;
        ASSERT_EQ(engine->AddRecord(kDefects, Pattern(1, 40), id), 0u);
        ASSERT_EQ(engine->UpdateRecord(kDefects, id, Pattern(2, 40)), 0u);
    }
    t.Close();
    const auto twinBytes = FileBytes(twin);
    ASSERT_EQ(twinBytes.size(), FileBytes(path).size());
    ASSERT_EQ(FileBytesBesideOpening(twin), FileBytesBesideOpening(path));
    {
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(twinBytes.data()), std::streamsize(twinBytes.size()));
    }
    ui.Clear();
    uint32_t id = 0;
    EXPECT_EQ(e.AddRecord(kDefects, Pattern(3, 40), id), uint32_t(dbFileError));
    EXPECT_TRUE(ui.Saw("The project file was moved or replaced by another program. Nothing more can be "
                       "saved in it: please close the project and open it again."));
    e.Close();
    EXPECT_EQ(FileBytes(path), twinBytes);
}

// Opens the file, then lets a compaction by another instance run before the
// open takes its share of the file: the case of an open that waited while
// the compaction held the file alone.
class CCompactWhileOpeningFileSystem : public IFileSystem {
public:
    CCompactWhileOpeningFileSystem(CDBEngine& compactor, const std::string& path) : m_compactor(compactor), m_path(path) {}
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        auto file = IFileSystem::Open(path, mode);
        if (path == m_path && mode == CDiskFile::readWriteShared && !m_fired) {
            m_fired = true;
            status = m_compactor.CompactProjectFile();
        }
        return file;
    }
    uint32_t status = 0xFFFFFFFF;

private:
    CDBEngine& m_compactor;
    std::string m_path;
    bool m_fired = false;
};

TEST_F(Maintenance, OpenDuringCompactionWorksInTheCompactedFile)
{
    const std::string path = NewProject();
    CDBEngine a;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(a.LogIn(1), 0u);
    uint32_t id = 0;
    for (uint32_t i = 1; i <= 5; ++i)
        ASSERT_EQ(a.AddRecord(kDefects, Pattern(i, 200), id), 0u);
    ASSERT_EQ(a.UpdateRecord(kDefects, 2, Pattern(22, 300)), 0u);

    CCompactWhileOpeningFileSystem fs(a, path);
    CServiceGuard fsGuard(SetFileSystem, &fs);
    CDBEngine b;
    const uint32_t opened = b.Open(path);
    fsGuard.Restore();
    ASSERT_EQ(fs.status, 0u);  // the compaction ran while b waited
    ASSERT_EQ(opened, 0u);
    ASSERT_EQ(b.LogIn(2), 0u);
    ASSERT_EQ(b.AddRecord(kDefects, Pattern(6, 200), id), 0u);
    EXPECT_EQ(id, 6u);
    // a, on the compacted file, sees b's login and record.
    std::vector<uint32_t> users;
    ASSERT_EQ(a.GetLoggedInUsers(&users), 0u);
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<uint32_t>{1, 2}));
    std::vector<uint8_t> data;
    ASSERT_EQ(a.ReadRecord(kDefects, 6, data), 0u);
    EXPECT_EQ(data, Pattern(6, 200));
}

// Indexes grow geometrically, so their moved copies stay a fraction of the
// records; a compacted copy writes each index once at its final size and is
// its records' size plus the fixed blocks.
TEST_F(Maintenance, IndexGrowthStaysProportionalAndCompactionShrinksToTheRecords)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    constexpr uint32_t kCount = 3000;
    ASSERT_EQ(e.Lock(true), 0u);
    uint64_t recordBytes = 0;
    for (uint32_t i = 1; i <= kCount; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40), id), 0u);
        recordBytes += kRecordHeaderSize + 40;
    }
    ASSERT_EQ(e.Unlock(true), 0u);
    const uint32_t capacity = e.FindTable(kDefects)->IndexHeader().capacity;
    EXPECT_EQ(capacity, 4096u);  // 128 doubled five times
    const uint64_t fixed = 8796;  // the blocks of a new file and the message index
    const uint64_t finalIndex = kIndexHeaderSize + uint64_t(capacity) * kIndexEntrySize;
    const uint64_t before = FileBytes(path).size();
    // Every moved copy together is smaller than the final index.
    EXPECT_LT(before - fixed - recordBytes - finalIndex, finalIndex);

    ASSERT_EQ(e.CompactProjectFile(), 0u);
    const uint64_t compactIndex = kIndexHeaderSize + uint64_t((kCount + 127) / 128 * 128) * kIndexEntrySize;
    EXPECT_EQ(FileBytes(path).size(), fixed + recordBytes + compactIndex);
    EXPECT_EQ(Records(e, kDefects).size(), kCount);
}

namespace {

// What a delete writes does not depend on its flushes.
class CNoFlushFile : public CDiskFile {
public:
    using CDiskFile::CDiskFile;
    void Sync() override {}
};
class CNoFlushFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CNoFlushFile>(path, mode);
    }
};

// count records of 30 bytes added to the file's defects, as the file holds them.
std::vector<StoredRecord> AddDefects(const std::string& path, uint32_t count)
{
    std::vector<StoredRecord> added;
    CDBEngine e;
    EXPECT_EQ(e.Open(path), 0u);
    EXPECT_EQ(e.Lock(true), 0u);
    for (uint32_t i = 1; i <= count; ++i) {
        uint32_t id = 0;
        EXPECT_EQ(e.AddRecord(kDefects, Pattern(i, 30), id), 0u);
        added.push_back({id, Pattern(i, 30)});
    }
    EXPECT_EQ(e.Unlock(true), 0u);
    return added;
}

}  // namespace

// Deletes change index slots in place, a run of repeated slots of any
// length too: deleting blocks in either order and records at random, by
// one engine or each by an engine of its own (as users of a shared project
// delete), never grows the file, and every other record stays, in the
// session and after it.
TEST_F(Maintenance, DeletesNeverGrowTheFile)
{
    CNoFlushFileSystem noFlush;
    CServiceGuard noFlushGuard(SetFileSystem, &noFlush);
    constexpr uint32_t kCount = 3000;
    std::vector<uint32_t> order;
    for (uint32_t id = 100; id < 400; ++id)
        order.push_back(id);
    for (uint32_t id = 1000; id > 700; --id)
        order.push_back(id);
    std::vector<uint32_t> rest;
    for (uint32_t id = 1001; id <= kCount; ++id)
        rest.push_back(id);
    std::mt19937 random(5);
    std::shuffle(rest.begin(), rest.end(), random);
    order.insert(order.end(), rest.begin(), rest.begin() + 500);
    for (const bool sessions : {false, true}) {
        SCOPED_TRACE(sessions ? "an engine for each delete" : "one engine");
        std::filesystem::remove(Path());
        const std::string path = NewProject();
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.Lock(true), 0u);
        std::vector<StoredRecord> expected;
        for (uint32_t i = 1; i <= kCount; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40), id), 0u);
            expected.push_back({id, Pattern(i, 40)});
        }
        ASSERT_EQ(e.Unlock(true), 0u);
        const uint64_t before = FileBytes(path).size();
        for (size_t i = 0; i < order.size(); ++i) {
            const uint32_t id = order[i];
            if (sessions) {
                e.Close();
                ASSERT_EQ(e.Open(path), 0u);
            }
            ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u) << id;
            std::erase_if(expected, [id](const StoredRecord& r) { return r.id == id; });
            if (i % 97 == 0 || i + 1 == order.size()) {
                EXPECT_EQ(Records(e, kDefects), expected) << "after deleting " << id;
                std::vector<uint8_t> data;
                EXPECT_EQ(e.ReadRecord(kDefects, id, data), uint32_t(dbNoRecord)) << id;
            }
        }
        EXPECT_EQ(FileBytes(path).size(), before);
        e.Close();
        ASSERT_EQ(e.Open(path), 0u);
        EXPECT_EQ(Records(e, kDefects), expected);
    }
}

// A long run of repeated slots, dropped by rewriting the index, in a later
// session too: each engine of its own, as users of a shared project delete,
// 65 deletes at a time at the table's head, or a block of 65 and then the
// record its slots came to repeat. The file grows by one index at the first
// rewrite, which names that space for the next rewrite in any session;
// from then on the rewrites take turns between the two places.
TEST_F(Maintenance, RewritesOfTheIndexForDeletesTakeTurnsAcrossSessions)
{
    constexpr uint32_t kCount = 3000;
    constexpr uint32_t kSessions = 12;
    constexpr uint32_t kEach = 65;
    CNoFlushFileSystem noFlush;
    CServiceGuard noFlushGuard(SetFileSystem, &noFlush);
    struct Shape {
        const char* name;
        std::function<std::vector<uint32_t>(uint32_t session)> ids;
    } shapes[] = {
        {"at the head",
         [](uint32_t session) {
             std::vector<uint32_t> ids;
             for (uint32_t i = 0; i < kEach; ++i)
                 ids.push_back(1 + session * kEach + i);
             return ids;
         }},
        {"a block, then the record before it",
         [](uint32_t session) {
             const uint32_t before = 100 + session * (kEach + 10);
             std::vector<uint32_t> ids;
             for (uint32_t i = 1; i <= kEach; ++i)
                 ids.push_back(before + i);
             ids.push_back(before);
             return ids;
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::filesystem::remove(Path());
        const std::string path = NewProject();
        std::vector<StoredRecord> expected = AddDefects(path, kCount);
        ASSERT_EQ(expected.size(), kCount);
        // The index as the adds left it: 4096 slots.
        const uint64_t index = kIndexHeaderSize + uint64_t(4096) * kIndexEntrySize;
        const uint64_t before = FileBytes(path).size();
        uint64_t grownAt = 0;  // the file's size after the session that first grew it
        for (uint32_t session = 0; session < kSessions; ++session) {
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            for (const uint32_t id : shape.ids(session)) {
                ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u) << id;
                std::erase_if(expected, [id](const StoredRecord& r) { return r.id == id; });
            }
            e.Close();
            const uint64_t size = FileBytes(path).size();
            if (grownAt == 0 && size != before) {
                // The first rewrite's new space starts on a 4-byte boundary.
                EXPECT_LE(size, before + index + 3) << "session " << session;
                grownAt = size;
            } else if (grownAt != 0) {
                EXPECT_EQ(size, grownAt) << "session " << session;
            }
        }
        EXPECT_NE(grownAt, 0u);  // the runs were long enough to be rewritten
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        EXPECT_EQ(Records(e, kDefects), expected);
    }
}

// A delete costs a few writes and flushes whatever the order of the deletes:
// a block deleted in ascending or descending order in the middle of the
// table, at its head (where runs of repeated slots grow until the index is
// rewritten), or a record whose slots a block of deletes left repeating it.
TEST_F(Maintenance, ADeleteCostsAFewWritesAndFlushesInAnyOrder)
{
    constexpr uint32_t kCount = 1200;
    struct Order {
        const char* name;
        std::vector<uint32_t> ids;
        bool grows;  // one index rewritten into new space at most
    };
    std::vector<Order> orders = {{"ascending", {}, false}, {"descending", {}, false}, {"at the head", {}, true},
                                 {"the record before an ascending block", {}, true}};
    for (uint32_t i = 0; i < 400; ++i) {
        orders[0].ids.push_back(300 + i);
        orders[1].ids.push_back(699 - i);
        orders[2].ids.push_back(1 + i);
        orders[3].ids.push_back(501 + i);
    }
    orders[3].ids.push_back(500);
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        std::filesystem::remove(Path());
        const std::string path = NewProject();
        std::vector<StoredRecord> expected = AddDefects(path, kCount);
        const uint64_t before = FileBytes(path).size();
        CCrashFileSystem counting;
        CServiceGuard countingGuard(SetFileSystem, &counting);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.BeginExclusive(kDefects), 0u);
        const uint32_t capacity = e.FindTable(kDefects)->IndexHeader().capacity;
        e.EndExclusive();
        uint64_t mostWrites = 0, mostFlushes = 0;
        for (const uint32_t id : order.ids) {
            const uint64_t writes = counting.Writes(), flushes = counting.Syncs();
            ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u) << id;
            mostWrites = std::max(mostWrites, counting.Writes() - writes);
            mostFlushes = std::max(mostFlushes, counting.Syncs() - flushes);
            std::erase_if(expected, [id](const StoredRecord& r) { return r.id == id; });
        }
        EXPECT_LE(mostFlushes, 6u);
        // A run merged in place at the head goes slot by slot, up to its bound.
        EXPECT_LE(mostWrites, order.grows ? 72u : 8u);
        EXPECT_EQ(Records(e, kDefects), expected);
        e.Close();
        // The new space starts on a 4-byte boundary.
        const uint64_t index = kIndexHeaderSize + uint64_t(capacity) * kIndexEntrySize + 3;
        EXPECT_LE(FileBytes(path).size(), before + (order.grows ? index : 0));
        ASSERT_EQ(e.Open(path), 0u);
        EXPECT_EQ(Records(e, kDefects), expected);
    }
}

// Ids given by the caller need not grow along the index: found, read and
// deleted all the same, before and after other deletes left marks.
TEST_F(Maintenance, RecordsUnderGivenIdsInAnyOrderAreFoundAndDeleted)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    std::vector<StoredRecord> expected;
    for (const uint32_t id : {50u, 10u, 30u, 20u, 60u, 40u, 70u}) {
        ASSERT_EQ(e.WriteRecord(kDefects, Pattern(id, 20).data(), 20, id, dbWriteReplace), 0u) << id;
        expected.push_back({id, Pattern(id, 20)});
    }
    for (const uint32_t id : {30u, 20u, 70u, 50u}) {
        ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u) << id;
        std::erase_if(expected, [id](const StoredRecord& r) { return r.id == id; });
        for (const StoredRecord& r : expected) {
            std::vector<uint8_t> data;
            ASSERT_EQ(e.ReadRecord(kDefects, r.id, data), 0u) << r.id;
            EXPECT_EQ(data, r.data) << r.id;
        }
        EXPECT_EQ(e.DeleteRecord(kDefects, id), uint32_t(dbNoRecord)) << id;
    }
    std::sort(expected.begin(), expected.end(), [](const StoredRecord& a, const StoredRecord& b) { return a.id < b.id; });
    e.Close();
    ASSERT_EQ(e.Open(path), 0u);
    auto stored = Records(e, kDefects);
    std::sort(stored.begin(), stored.end(), [](const StoredRecord& a, const StoredRecord& b) { return a.id < b.id; });
    EXPECT_EQ(stored, expected);
}

// Compaction walks the entries the index holds: a directory count that
// does not fit the file copies what is there, at once.
TEST_F(Maintenance, CompactionIgnoresADirectoryCountThatDoesNotFitTheIndex)
{
    const std::string path = NewProject();
    std::vector<StoredRecord> live;
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        for (uint32_t i = 1; i <= 3; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 30), id), 0u);
        }
        live = Records(e, kDefects);
    }
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    const uint64_t entryAt = e.DirEntryOffset(e.FindTable(kDefects)->EntryNumber());
    e.Close();
    PatchBig32(path, entryAt + 4, 0xFFFFFFFFu);
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.CompactProjectFile(), 0u);
    EXPECT_EQ(Records(e, kDefects), live);
    EXPECT_EQ(Entry(e, kDefects).recordCount, 3u);
}

TEST_F(Maintenance, CompactionShrinksKeepsIdsAndTheLogin)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.LogIn(7), 0u);
    std::map<uint32_t, std::vector<uint8_t>> live;
    for (uint32_t i = 1; i <= 20; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 100), id), 0u);
        live[id] = Pattern(i, 100);
    }
    for (uint32_t round = 1; round <= 10; ++round)
        for (auto& [id, data] : live) {
            data = Pattern(id * 100 + round, 100 + round);
            ASSERT_EQ(e.UpdateRecord(kDefects, id, data), 0u);
        }
    ASSERT_EQ(e.DeleteRecord(kDefects, 20), 0u);
    live.erase(20);
    ASSERT_EQ(e.PostUserMessage(7, 1002, 0, nullptr), 0u);
    ASSERT_EQ(e.LockRecord(kDefects, 3, 7), 0u);
    const uint64_t before = FileBytes(path).size();

    // Refused while another instance has the file open.
    {
        CDBEngine other;
        ASSERT_EQ(other.Open(path), 0u);
        ui.Clear();
        EXPECT_EQ(e.CompactProjectFile(), uint32_t(dbBusy));
        EXPECT_TRUE(ui.Saw("Could not compact the file. Please verify it is not in use by someone else."));
        EXPECT_EQ(FileBytes(path).size(), before);
    }
    ui.Clear();
    ASSERT_EQ(e.CompactProjectFile(), 0u);
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    EXPECT_TRUE(ui.Texts().empty());
    for (const char* t : {"Compacting project file...", "Creating temporary database...",
                          "Moving dfct record 19 of 19. Writing...", "Renaming temporary file...",
                          "Logging current user back in..."})
        EXPECT_TRUE(std::find(ui.statusBoxTexts.begin(), ui.statusBoxTexts.end(), t) != ui.statusBoxTexts.end()) << t;
    // Blocks, one index and one copy of each live record.
    uint64_t expected = 8796 + kIndexHeaderSize + 128 * kIndexEntrySize;
    for (const auto& [id, data] : live)
        expected += kRecordHeaderSize + data.size();
    EXPECT_EQ(FileBytes(path).size(), expected);
    EXPECT_LT(expected, before);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"p.ovr"}));

    ASSERT_TRUE(e.IsOpen());
    EXPECT_EQ(e.GetFullPath(), path);
    std::vector<uint32_t> users;
    ASSERT_EQ(e.GetLoggedInUsers(&users), 0u);
    EXPECT_EQ(users, std::vector<uint32_t>{7});
    // The edit lock this instance held is held on the new file too.
    bool locked = false;
    DBRecordLockInfo holder;
    ASSERT_EQ(e.GetRecordLock(kDefects, 3, locked, &holder), 0u);
    EXPECT_TRUE(locked);
    EXPECT_EQ(holder.slot, e.GetOwnLoginSlot());
    EXPECT_EQ(holder.userId, 7u);
    EXPECT_EQ(Entry(e, kMsgs).recordCount, 0u);
    for (const auto& [id, data] : live) {
        std::vector<uint8_t> got;
        ASSERT_EQ(e.ReadRecord(kDefects, id, got), 0u);
        EXPECT_EQ(got, data);
    }
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 5), id), 0u);
    EXPECT_EQ(id, 21u);
}

TEST_F(Maintenance, FailedRenameLeavesTheProjectOpenAndLoggedIn)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.LogIn(7), 0u);
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 50), id), 0u);
    ASSERT_EQ(e.UpdateRecord(kDefects, id, Pattern(2, 60)), 0u);
    const auto bytes = FileBytes(path);
    CFailingRenameFileSystem fs;
    CServiceGuard fsGuard(SetFileSystem, &fs);
    EXPECT_EQ(e.CompactProjectFile(), uint32_t(dbFileError));
    fsGuard.Restore();
    EXPECT_EQ(fs.renames, 1);
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    EXPECT_EQ(FileBytes(path), bytes);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"p.ovr"}));
    ASSERT_TRUE(e.IsOpen());
    std::vector<uint32_t> users;
    ASSERT_EQ(e.GetLoggedInUsers(&users), 0u);
    EXPECT_EQ(users, std::vector<uint32_t>{7});
    std::vector<uint8_t> data;
    ASSERT_EQ(e.ReadRecord(kDefects, id, data), 0u);
    EXPECT_EQ(data, Pattern(2, 60));
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(3, 5), id), 0u);
    // The file is shared again: another instance opens it.
    CDBEngine other;
    EXPECT_EQ(other.Open(path), 0u);
}

// The compacted file is in place but cannot be opened again: the user is
// told and the engine is closed, not left half open.
TEST_F(Maintenance, FailedReopenAfterCompactionTellsAndCloses)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 50), id), 0u);
    struct CNoReopen : CFailingRenameFileSystem {
        std::unique_ptr<CDiskFile> Open(const std::string& p, CDiskFile::OpenMode mode) override
        {
            if (renames > 0 && mode == CDiskFile::readWriteShared)
                throw CFileException(CFileException::accessDenied, EACCES, p);
            return IFileSystem::Open(p, mode);
        }
    } fs;
    fs.failRename = false;
    CServiceGuard fsGuard(SetFileSystem, &fs);
    ui.Clear();
    EXPECT_EQ(e.CompactProjectFile(), uint32_t(dbCannotOpen));
    fsGuard.Restore();
    EXPECT_FALSE(e.IsOpen());
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    EXPECT_TRUE(ui.Saw("The project file was compacted but could not be opened again. Please open it again."));
    CDBEngine again;
    ASSERT_EQ(again.Open(path), 0u);
    EXPECT_EQ(Records(again, kDefects), (std::vector<StoredRecord>{{id, Pattern(1, 50)}}));
}

TEST_F(Maintenance, EveryOpenHoldsTheFileShared)
{
    const std::string path = NewProject();
    CDiskFile probe(path, CDiskFile::readWriteShared);
    {
        CDBEngine a, b;
        ASSERT_EQ(a.Open(path), 0u);
        ASSERT_EQ(b.Open(path), 0u);  // shared with each other
        EXPECT_FALSE(probe.TryLockByte(257, true));
        EXPECT_FALSE(a.TakeFileAlone());
        b.Close();
        EXPECT_TRUE(a.TakeFileAlone());
        a.ShareFileAgain();
        EXPECT_FALSE(probe.TryLockByte(257, true));
    }
    // Taken alone by someone else: opening reports busy after a short wait.
    ASSERT_TRUE(probe.TryLockByte(257, true));
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    CDBEngine c;
    EXPECT_EQ(c.Open(path), uint32_t(dbBusy));
    EXPECT_FALSE(c.IsOpen());
    EXPECT_LE(clock.SleptMs(), 6000u);
    probe.UnlockByte(257);
    EXPECT_EQ(c.Open(path), 0u);
}

TEST_F(Maintenance, RecoveryGetsEveryIntactRecordBack)
{
    const std::string path = NewProject();
    std::map<uint32_t, std::vector<uint8_t>> expected;
    uint32_t smashedOffset = 0;
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.AddTable(kPersons), 0u);
        for (uint32_t i = 1; i <= 8; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 40), id), 0u);
            expected[id] = Pattern(i, 40);
        }
        ASSERT_EQ(e.UpdateRecord(kDefects, 2, Pattern(20, 80)), 0u);  // old image stays behind
        expected[2] = Pattern(20, 80);
        ASSERT_EQ(e.DeleteRecord(kDefects, 3), 0u);  // its bytes come back
        // Record 4 rewritten in place (as when marked deleted) after a longer
        // image of it was written but never made current.
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kPersons, Pattern(1, 10), id), 0u);
        ASSERT_EQ(e.UpdateRecord(kDefects, 4, Pattern(44, 40)), 0u);
        expected[4] = Pattern(44, 40);
        CDBTable* t = e.FindTable(kDefects);
        smashedOffset = t->EntryAt0(t->FindEntry(6)).offset;
        expected.erase(6);
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const auto stray = Image(kDefects, 4, Pattern(45, 90));
        out.write(reinterpret_cast<const char*>(stray.data()), std::streamsize(stray.size()));
        const auto farId = Image(kDefects, 0x20000, Pattern(1, 4));
        out.write(reinterpret_cast<const char*>(farId.data()), std::streamsize(farId.size()));
    }
    PatchBytes(path, smashedOffset + kRecordHeaderSize + 7, {0x00, 0x11, 0x22});
    PatchBytes(path, 392 + 12, {0x99, 0x99});  // the directory too

    const std::string target = Path("p (fixed).ovr");
    dialogs.Answer(target);
    ui.Clear();
    ASSERT_EQ(RecoverProjectFile(path), 0);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const FileDialogRequest& asked = dialogs.asked[0].request;
    EXPECT_TRUE(dialogs.asked[0].save);
    EXPECT_EQ(asked.title, "Save Recovered Database As");
    EXPECT_EQ(asked.proposedName, target);
    EXPECT_EQ(asked.defaultExtension, "ovr");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].name, "Project Files (*.ovr)");
    EXPECT_EQ(asked.filters[1].pattern, "*.*");
    EXPECT_TRUE(asked.confirmOverwrite);
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    EXPECT_EQ(ui.statusBoxTexts.front(), "Looking for records...");
    EXPECT_EQ(ui.Texts(),
              std::vector<std::string>{"1 possible records were skipped because their id or size was out of range."});
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"p (fixed).ovr", "p.ovr"}));

    CDBEngine fixed;
    ASSERT_EQ(fixed.Open(target), 0u);
    std::map<uint32_t, std::vector<uint8_t>> got;
    for (const auto& r : Records(fixed, kDefects))
        got[r.id] = r.data;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Records(fixed, kPersons).size(), 1u);
    uint32_t tables = 0;
    for (const DirEntry& d : fixed.GetDirectory().entries)
        tables += d.kind != kFreeKind;
    EXPECT_EQ(tables, 20u);
    EXPECT_EQ(fixed.GetDirectory().entries[1].kind, kDefects);  // after 'msgs', in the order found
    EXPECT_EQ(fixed.IsLockingEnabled(), 1);
}

TEST_F(Maintenance, RecoveryScanFindsEveryHeaderPlace)
{
    // No project header at all: a record right at 128, one inside "RcRc",
    // and a file that ends in the middle of a magic.
    std::vector<uint8_t> file(128, 'R');
    const auto first = Image(kDefects, 1, Pattern(1, 30));
    file.insert(file.end(), first.begin(), first.end());
    file.insert(file.end(), {'R', 'c'});
    const auto second = Image(kDefects, 2, Pattern(2, 30));
    file.insert(file.end(), second.begin(), second.end());
    file.insert(file.end(), {'R', 'c', 'R'});
    const std::string path = Path("raw.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    dialogs.Answer(Path("out.ovr"));
    ASSERT_EQ(RecoverProjectFile(path), 0);
    EXPECT_TRUE(ui.Texts().empty());
    CDBEngine fixed;
    ASSERT_EQ(fixed.Open(Path("out.ovr")), 0u);
    EXPECT_EQ(Records(fixed, kDefects),
              (std::vector<StoredRecord>{{1, Pattern(1, 30)}, {2, Pattern(2, 30)}}));
}

TEST_F(Maintenance, RecoveryCancelledRefusedOrEmpty)
{
    const std::string path = NewProject();
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(1, 30), id), 0u);
    }
    const auto names = FolderNames(dir.Path());
    EXPECT_EQ(RecoverProjectFile(path), -2);  // the dialog is cancelled
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(ui.Texts().empty());
    EXPECT_EQ(FolderNames(dir.Path()), names);

    dialogs.Answer(path);  // the damaged file itself
    EXPECT_EQ(RecoverProjectFile(path), -2);
    EXPECT_TRUE(ui.Saw("Could not create the new database file."));

    ui.Clear();
    {
        CDBEngine open;
        ASSERT_EQ(open.Open(path), 0u);
        dialogs.Answer(Path("new.ovr"));
        EXPECT_EQ(RecoverProjectFile(path), -2);
        EXPECT_EQ(ui.Texts(),
                  std::vector<std::string>{"Could not open the file. Please verify it is not in use by someone else."});
    }

    ui.Clear();
    const std::string plain = Path("plain.txt");
    std::ofstream(plain) << std::string(500, 'x') << "RcR";
    dialogs.Answer(Path("new.ovr"));
    EXPECT_EQ(RecoverProjectFile(plain), -2);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"There were no records in the file you specified."});
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"p.ovr", "plain.txt"}));
}

namespace {

// Runs the test's changes at a status text of the copy, as a command run
// inside the status box's pump would.
class CChangingInsideUserInterface : public CRecordingUserInterface {
public:
    void SetStatusBoxText(StatusBoxId box, const std::string& text) override
    {
        CRecordingUserInterface::SetStatusBoxText(box, text);
        if (inside && text.find(" record ") != std::string::npos)
            std::exchange(inside, nullptr)();
    }
    std::function<void()> inside;
};

}  // namespace

// A change through the compacting engine while it copies would be written
// to the file the rename replaces: it is refused as busy, never
// acknowledged and lost, and goes through once the compaction is over.
TEST_F(Maintenance, ChangesWhileCompactionCopiesAreRefusedNotLost)
{
    CChangingInsideUserInterface changing;
    const CServiceGuard<IUserInterface> guard{SetUserInterface, &changing};
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.LogIn(1), 0u);
    for (uint32_t i = 1; i <= 5; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, Pattern(i, 50), id), 0u);
    }
    const auto before = Records(e, kDefects);
    uint32_t added = 0, updated = 0, deleted = 0, written = 0;
    changing.inside = [&] {
        uint32_t id = 0;
        added = e.AddRecord(kDefects, Pattern(9, 50), id);
        updated = e.UpdateRecord(kDefects, 2, Pattern(99, 60));
        deleted = e.DeleteRecord(kDefects, 3);
        written = e.WriteRecord(kDefects, "x", 1, 40, dbWriteReplace);
    };
    ASSERT_EQ(e.CompactProjectFile(), 0u);
    EXPECT_EQ(changing.inside, nullptr) << "the changes ran inside the copy";
    for (const uint32_t status : {added, updated, deleted, written})
        EXPECT_EQ(status, uint32_t(dbBusy));
    EXPECT_EQ(Records(e, kDefects), before);
    // After the compaction the engine writes as before, and it stays.
    ASSERT_EQ(e.DeleteRecord(kDefects, 3), 0u);
    ASSERT_EQ(e.UpdateRecord(kDefects, 2, Pattern(99, 60)), 0u);
    e.Close();
    CDBEngine reopened;
    ASSERT_EQ(reopened.Open(path), 0u);
    const auto after = Records(reopened, kDefects);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], (StoredRecord{2, Pattern(99, 60)}));
    EXPECT_EQ(after[2].id, 4u);
}
