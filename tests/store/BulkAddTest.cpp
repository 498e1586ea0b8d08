// Bulk adds through a record table: the group is committed by a fixed
// number of flushes whatever its size, nobody sees it before, and a commit
// that fails at any write or flush leaves the file and the table as before.
#include "tests/store/EngineTestSupport.h"

#include "platform/FileSystem.h"
#include "store/BulkAdd.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ManualClock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kCounters = FourCC("misc");

// A record whose image is its text.
class CNote : public CDBRecord {
public:
    explicit CNote(std::string text = "") : CDBRecord(nullptr), m_text(std::move(text)) {}
    void Write(CFile& file) const override { file.Write(m_text.data(), uint32_t(m_text.size())); }
    void Read(CFile& file) override
    {
        m_text.assign(size_t(file.GetLength()), '\0');
        file.Read(m_text.data(), uint32_t(m_text.size()));
    }
    bool SaveToBuffer(std::vector<uint8_t>& buffer) const override
    {
        buffer.assign(m_text.begin(), m_text.end());
        return true;
    }
    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

private:
    std::string m_text;
};

class CNoteTable : public CDBRecordList {
public:
    explicit CNoteTable(CDBEngine& engine) : CDBRecordList(kDefects, nullptr) { SetEngine(&engine); }
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override
    {
        return new CNote(std::string(reinterpret_cast<const char*>(data), size));
    }
    void Clear() { DeleteAllRecords(); }
};

std::vector<uint8_t> Counter(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// The texts a fresh engine reads from the file, by id.
std::vector<std::pair<uint32_t, std::string>> Stored(const std::string& path)
{
    CDBEngine e;
    EXPECT_EQ(e.Open(path), 0u);
    uint32_t count = 0;
    EXPECT_EQ(e.GetRecordCount(kDefects, count), 0u);
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t p = 1; p <= count; ++p) {
        std::vector<uint8_t> data;
        uint32_t id = 0;
        EXPECT_EQ(e.ReadRecordAt(kDefects, p, data, id), 0u);
        out.emplace_back(id, std::string(data.begin(), data.end()));
    }
    return out;
}

// Each failure a group's commit can meet: each of its three flushes
// failing, and the disk dying at each of its writes.
struct CommitFailure {
    CCrashFileSystem::Mode mode;
    uint64_t at;  // the flush, or the write, of the commit
};
std::vector<CommitFailure> CommitFailures(uint64_t writes)
{
    std::vector<CommitFailure> cases;
    for (uint64_t n = 1; n <= 3; ++n)
        cases.push_back({CCrashFileSystem::Mode::failSync, n});
    for (uint64_t n = 1; n <= writes; ++n)
        cases.push_back({CCrashFileSystem::Mode::failFrom, n});
    return cases;
}

class BulkAdd : public EngineTest {
protected:
    void SetUp() override
    {
        path = NewProject();
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.Lock(true), 0u);
        ASSERT_EQ(e.AddTable(kCounters), 0u);
        ASSERT_EQ(e.Unlock(true), 0u);
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kCounters, Counter(0), id), 0u);
        ASSERT_EQ(e.AddRecord(kDefects, std::vector<uint8_t>{'o', 'l', 'd'}, id), 0u);
    }

    // One group: n notes, each raising the counter as a numbered import does.
    static uint32_t AddGroup(CDBEngine& e, CNoteTable& table, uint32_t n, uint32_t first = 1)
    {
        for (uint32_t i = 0; i < n; ++i) {
            auto* note = new CNote("note " + std::to_string(first + i));
            if (const uint32_t s = table.AddRecord(note)) {
                delete note;
                return s;
            }
            if (const uint32_t s = e.UpdateRecord(kCounters, 1, Counter(first + i)))
                return s;
        }
        return 0;
    }

    // The writes of one commit of a three-note group that succeeds: the
    // group's own Commit, or the Unlock of a caller whose lock it rode on.
    uint64_t CountCommitWrites(bool callersLock)
    {
        CCrashFileSystem counter;
        CServiceGuard fsGuard(SetFileSystem, &counter);
        CDBEngine e;
        EXPECT_EQ(e.Open(path), 0u);
        CNoteTable table(e);
        if (callersLock) {
            EXPECT_EQ(e.Lock(true), 0u);
        }
        CBulkAdd bulk(e, nullptr);
        EXPECT_EQ(AddGroup(e, table, 3), 0u);
        const uint64_t before = counter.Writes();
        EXPECT_EQ(callersLock ? e.Unlock(true) : bulk.Commit(), dbOK);
        const uint64_t writes = counter.Writes() - before;
        EXPECT_EQ(bulk.Commit(), dbOK);
        table.Clear();
        return writes;
    }

    std::string path;
    CManualClock clock;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
};

}  // namespace

// Counts the flushes of the project file.
class CFlushCounter : public IFileSystem {
public:
    class CFile : public CDiskFile {
    public:
        CFile(const std::string& path, OpenMode mode, int& syncs) : CDiskFile(path, mode), m_syncs(syncs) {}
        void Sync() override
        {
            ++m_syncs;
            CDiskFile::Sync();
        }

    private:
        int& m_syncs;
    };
    std::unique_ptr<CDiskFile> Open(const std::string& p, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CFile>(p, mode, syncs);
    }
    int syncs = 0;
};

TEST_F(BulkAdd, AGroupIsCommittedByThreeFlushesAndSeenWholeAfterwards)
{
    CFlushCounter counter;
    CServiceGuard fsGuard(SetFileSystem, &counter);
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    CNoteTable table(a);
    const auto before = FileBytes(path);
    {
        CBulkAdd bulk(a, nullptr);
        const int syncsBefore = counter.syncs;
        // Past one index growth (the table has 128 slots).
        ASSERT_EQ(AddGroup(a, table, 300), 0u);
        EXPECT_EQ(counter.syncs, syncsBefore) << "nothing is flushed before the commit";
        EXPECT_EQ(FileBytes(path), before) << "nothing is written before the commit";
        // Another instance waits for the group's lock and gives up busy.
        uint32_t count = 0;
        EXPECT_EQ(b.GetRecordCount(kDefects, count), uint32_t(dbBusy));
        // This instance reads what it wrote.
        std::vector<uint8_t> data;
        ASSERT_EQ(a.ReadRecord(kCounters, 1, data), 0u);
        EXPECT_EQ(data, Counter(300));
        EXPECT_EQ(bulk.Commit(), dbOK);
        // The images with their slots; the counter's entry; the count.
        EXPECT_EQ(counter.syncs - syncsBefore, 3);
    }
    EXPECT_TRUE(b.HasChanged());
    std::vector<uint8_t> data;
    ASSERT_EQ(b.ReadRecord(kCounters, 1, data), 0u);
    EXPECT_EQ(data, Counter(300));
    const auto stored = Stored(path);
    ASSERT_EQ(stored.size(), 301u);
    for (uint32_t i = 1; i <= 300; ++i) {
        EXPECT_EQ(stored[i].first, i + 1);
        EXPECT_EQ(stored[i].second, "note " + std::to_string(i));
    }
    // The ids the table gave are the file's.
    ASSERT_EQ(table.GetCount(), 300u);
    EXPECT_EQ(table.RecordAt(300)->GetId(), 301u);
    // The counter was written over in place: one image more, not 300; and
    // the index moved once, to the 512 slots it needs.
    uint64_t notes = 0;
    for (uint32_t i = 1; i <= 300; ++i)
        notes += 20 + ("note " + std::to_string(i)).size();
    EXPECT_LE(FileBytes(path).size(), before.size() + notes + 24 + 20 + 512 * 12 + 3);
    while (table.GetCount())
        delete static_cast<CNote*>(table.RecordAt(1)), table.RemoveItemsAt(1, 1);
}

TEST_F(BulkAdd, ADeleteInTheGroupOfItsOwnOrOfAStoredRecord)
{
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    CNoteTable table(e);
    table.LoadAll(false);
    ASSERT_EQ(table.GetCount(), 1u);
    CDBRecord* old = table.RecordAt(1);
    {
        CBulkAdd bulk(e, nullptr);
        ASSERT_EQ(AddGroup(e, table, 3), 0u);
        CDBRecord* second = table.FindById(3);
        ASSERT_EQ(table.DeleteRecord(second, false), dbOK);
        delete second;
        ASSERT_EQ(table.DeleteRecord(old, false), dbOK);
        delete old;
        EXPECT_EQ(bulk.Commit(), dbOK);
    }
    EXPECT_EQ(Stored(path), (std::vector<std::pair<uint32_t, std::string>>{{2, "note 1"}, {4, "note 3"}}));
    while (table.GetCount())
        delete static_cast<CNote*>(table.RecordAt(1)), table.RemoveItemsAt(1, 1);
}

// Each write and flush of the commit fails in turn: the commit says so,
// the file is as before the group, the table drops the group's records,
// and the next group goes in.
TEST_F(BulkAdd, EveryFailedWriteOrFlushOfTheCommitLeavesTheFileAsBefore)
{
    const auto seed = FileBytes(path);
    const auto before = Stored(path);
    auto run = [&](CCrashFileSystem::Mode mode, uint64_t at, uint64_t& commitWrites, uint64_t& commitSyncs) {
        PatchBytes(path, 0, seed);
        CCrashFileSystem fs(mode, at);
        CServiceGuard fsGuard(SetFileSystem, &fs);
        CDBEngine e;
        EXPECT_EQ(e.Open(path), 0u);
        CNoteTable table(e);
        uint32_t status = 0;
        {
            CBulkAdd bulk(e, nullptr);
            EXPECT_EQ(AddGroup(e, table, 200), 0u);
            const uint64_t writes = fs.Writes(), syncs = fs.Syncs();
            status = bulk.Commit();
            commitWrites = fs.Writes() - writes;
            commitSyncs = fs.Syncs() - syncs;
            if (status) {
                EXPECT_EQ(bulk.Dropped(kDefects), 200u);
                EXPECT_EQ(table.GetCount(), 0u);
            }
            // The next group.
            EXPECT_EQ(AddGroup(e, table, 2, 500), 0u);
            EXPECT_EQ(bulk.Commit(), dbOK);
        }
        e.Close();
        while (table.GetCount())
            delete static_cast<CNote*>(table.RecordAt(1)), table.RemoveItemsAt(1, 1);
        return status;
    };
    uint64_t writes = 0, syncs = 0;  // of the commit
    ASSERT_EQ(run(CCrashFileSystem::Mode::count, 0, writes, syncs), 0u);
    ASSERT_EQ(syncs, 3u);
    // How many writes and flushes come before the commit.
    uint64_t writesBefore = 0, syncsBefore = 0;
    {
        PatchBytes(path, 0, seed);
        CCrashFileSystem probe;
        CServiceGuard fsGuard(SetFileSystem, &probe);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        CNoteTable table(e);
        CBulkAdd bulk(e, nullptr);
        ASSERT_EQ(AddGroup(e, table, 200), 0u);
        writesBefore = probe.Writes();
        syncsBefore = probe.Syncs();
        ASSERT_EQ(bulk.Commit(), dbOK);
        while (table.GetCount())
            delete static_cast<CNote*>(table.RecordAt(1)), table.RemoveItemsAt(1, 1);
    }
    int failures = 0;
    for (auto mode : {CCrashFileSystem::Mode::fail, CCrashFileSystem::Mode::failSync}) {
        const bool flush = mode == CCrashFileSystem::Mode::failSync;
        for (uint64_t n = 1; n <= (flush ? syncs : writes); ++n) {
            uint64_t cw = 0, cs = 0;
            const uint32_t status = run(mode, (flush ? syncsBefore : writesBefore) + n, cw, cs);
            EXPECT_EQ(status, uint32_t(dbFileError)) << (flush ? "flush " : "write ") << n;
            auto after = Stored(path);
            ASSERT_GE(after.size(), 2u);
            after.resize(after.size() - 2);  // the next group's two
            EXPECT_EQ(after, before) << (flush ? "flush " : "write ") << n;
            failures += after != before;
        }
    }
    std::printf("bulk add commit: %llu writes and %llu flushes, each failed: %d left the file changed\n",
                (unsigned long long)writes, (unsigned long long)syncs, failures);
}

// With the records of one kind naming those of another, the naming kind's
// count goes last: replayed at every flush, keeping or dropping what came
// after it, no state shows a note without the person it names.
TEST_F(BulkAdd, TheKindThatNamesOthersIsCommittedLast)
{
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_EQ(e.Lock(true), 0u);
        ASSERT_EQ(e.AddTable(kPersons), 0u);
        ASSERT_EQ(e.Unlock(true), 0u);
    }
    const auto seed = FileBytes(path);
    CCrashFileSystem journal(CCrashFileSystem::Mode::journal);
    {
        CServiceGuard fsGuard(SetFileSystem, &journal);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        CNoteTable notes(e);
        CBulkAdd bulk(e, nullptr, kDefects);
        // The notes' table is touched first, a person after each note.
        for (uint32_t i = 1; i <= 5; ++i) {
            auto* note = new CNote("names person " + std::to_string(i));
            ASSERT_EQ(notes.AddRecord(note), dbOK);
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kPersons, Pattern(i, 10), id), 0u);
        }
        ASSERT_EQ(bulk.Commit(), dbOK);
        while (notes.GetCount())
            delete static_cast<CNote*>(notes.RecordAt(1)), notes.RemoveItemsAt(1, 1);
    }
    auto counts = [&](const std::vector<uint8_t>& image) {
        const std::string lost = Path("lost.ovr");
        PatchBytes(lost, 0, {});
        std::filesystem::resize_file(lost, 0);
        PatchBytes(lost, 0, image);
        CDBEngine e;
        EXPECT_EQ(e.Open(lost), 0u);
        uint32_t noteCount = 0, personCount = 0;
        EXPECT_EQ(e.GetRecordCount(kDefects, noteCount), 0u);
        EXPECT_EQ(e.GetRecordCount(kPersons, personCount), 0u);
        return std::pair{noteCount, personCount};
    };
    std::ofstream(Path("lost.ovr")).close();
    std::vector<uint8_t> durable = seed;
    std::vector<const CCrashFileSystem::Event*> pending;
    auto apply = [](std::vector<uint8_t>& image, const CCrashFileSystem::Event& w) {
        if (image.size() < w.offset + w.bytes.size())
            image.resize(w.offset + w.bytes.size());
        std::copy(w.bytes.begin(), w.bytes.end(), image.begin() + ptrdiff_t(w.offset));
    };
    int states = 0;
    for (const auto& ev : journal.Journal()) {
        if (ev.path != path)
            continue;
        if (ev.kind == CCrashFileSystem::Event::write) {
            pending.push_back(&ev);
            continue;
        }
        if (ev.kind != CCrashFileSystem::Event::sync)
            continue;
        // Every subset of the pending writes.
        ASSERT_LE(pending.size(), 12u);
        for (uint32_t bits = 0; bits < (1u << pending.size()); ++bits) {
            std::vector<uint8_t> image = durable;
            for (size_t i = 0; i < pending.size(); ++i)
                if (bits >> i & 1)
                    apply(image, *pending[i]);
            const auto [noteCount, personCount] = counts(image);
            ++states;
            EXPECT_TRUE(noteCount == 1 || personCount == 5) << noteCount << " notes, " << personCount << " persons";
        }
        for (const auto* w : pending)
            apply(durable, *w);
        pending.clear();
    }
    EXPECT_EQ(counts(durable), (std::pair<uint32_t, uint32_t>{6, 5}));
    EXPECT_GT(states, 4);
}

// A disk that dies at any write of an add, so that putting the old bytes
// back fails too: the table's answer is what the file holds, so that a
// retry never stores the record twice.
TEST_F(BulkAdd, AfterADiskDiesTheTablesAnswerIsWhatTheFileHolds)
{
    // A single add, update and delete through the table, the disk dying at
    // each of its writes: the engine looks in the file before its lock goes.
    const auto seed = FileBytes(path);
    struct Case {
        const char* name;
        std::function<DBStatus(CNoteTable&, CNote*&)> act;  // the note: the table's, or null
        std::function<bool(const std::vector<std::pair<uint32_t, std::string>>&)> inFile;
    };
    using Texts = std::vector<std::pair<uint32_t, std::string>>;
    const std::vector<Case> cases = {
        {"add",
         [](CNoteTable& table, CNote*& note) {
             note = new CNote("dying");
             const DBStatus s = table.AddRecord(note);
             if (s != dbOK) {
                 delete note;
                 note = nullptr;
             }
             return s;
         },
         [](const Texts& after) { return after.size() == 2; }},
        {"update",
         [](CNoteTable& table, CNote*& note) {
             table.LoadAll(false);
             note = static_cast<CNote*>(table.RecordAt(1));
             note->SetText("changed");
             return table.UpdateRecord(note);
         },
         [](const Texts& after) { return after.size() == 1 && after[0].second == "changed"; }},
        {"delete",
         [](CNoteTable& table, CNote*& note) {
             table.LoadAll(false);
             note = static_cast<CNote*>(table.RecordAt(1));
             const DBStatus s = table.DeleteRecord(note, false);
             if (s == dbOK) {
                 delete note;
                 note = nullptr;
             }
             return s;
         },
         [](const Texts& after) { return after.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t before = 0, writes = 0;
        {
            PatchBytes(path, 0, seed);
            CCrashFileSystem counter;
            CServiceGuard fsGuard(SetFileSystem, &counter);
            CDBEngine e;
            ASSERT_EQ(e.Open(path), 0u);
            CNoteTable table(e);
            before = counter.Writes();
            CNote* note = nullptr;
            ASSERT_EQ(c.act(table, note), dbOK);
            writes = counter.Writes() - before;
            table.Clear();
        }
        int stored = 0, refused = 0, unsure = 0;
        for (uint64_t n = 1; n <= writes; ++n) {
            PatchBytes(path, 0, seed);
            DBStatus status = dbOK;
            {
                CCrashFileSystem fs(CCrashFileSystem::Mode::failFrom, before + n);
                CServiceGuard fsGuard(SetFileSystem, &fs);
                CDBEngine e;
                ASSERT_EQ(e.Open(path), 0u);
                CNoteTable table(e);
                CNote* note = nullptr;
                status = c.act(table, note);
                table.Clear();
            }
            const bool inFile = c.inFile(Stored(path));
            if (status == dbOK) {
                ++stored;
                EXPECT_TRUE(inFile) << "write " << n;
            } else if (status == dbMaybeStored) {
                ++unsure;  // the file could not be read either
            } else {
                ++refused;
                EXPECT_FALSE(inFile) << "write " << n << ": status " << status << " but the change is in the file";
            }
        }
        EXPECT_EQ(unsure, 0);
        EXPECT_GT(refused, 0);
        std::printf("a disk dying at each of a single %s's %llu writes: %d answered stored, %d not stored, %d "
                    "unsure\n",
                    c.name, (unsigned long long)writes, stored, refused, unsure);
    }
}

// An importer's group fails at each flush of its commit (or its disk dies
// at each write of it) while another instance waits for the file lock and
// has taken its turn: what the file holds of the group is decided before
// the lock goes, so the other instance is never given an id that this
// table keeps, and saving the kept records never touches the other's.
TEST_F(BulkAdd, AFailedCommitIsDecidedBeforeAnotherInstanceIsGivenAnId)
{
    SetClock(nullptr);  // two instances really waiting for each other
    const auto seed = FileBytes(path);
    const std::string theirs = "the other user's";
    const uint64_t commitWrites = CountCommitWrites(false);
    const std::vector<CommitFailure> cases = CommitFailures(commitWrites);
    int kept = 0, dropped = 0, twice = 0;
    for (const CommitFailure& c : cases) {
        const bool dies = c.mode == CCrashFileSystem::Mode::failFrom;
        SCOPED_TRACE(testing::Message() << (dies ? "disk dying at write " : "failed flush ") << c.at);
        PatchBytes(path, 0, seed);
        CDBEngine b;
        ASSERT_EQ(b.Open(path), 0u);
        CCrashFileSystem fs(c.mode, 0);
        CServiceGuard fsGuard(SetFileSystem, &fs);
        CDBEngine a;
        ASSERT_EQ(a.Open(path), 0u);
        CNoteTable table(a);
        uint32_t theirId = 0, theirStatus = 0;
        {
            CBulkAdd bulk(a, nullptr);
            ASSERT_EQ(AddGroup(a, table, 3), 0u);
            std::thread other([&] {
                theirStatus = b.AddRecord(kDefects, std::vector<uint8_t>(theirs.begin(), theirs.end()), theirId);
            });
            // Long enough for the waiter to take its turn before the others.
            Clock().SleepMs(3 * kDBTurnAfterMs / 2);
            fs.SetAt((dies ? fs.Writes() : fs.Syncs()) + c.at);
            EXPECT_NE(bulk.Commit(), dbOK);
            other.join();
        }
        ASSERT_EQ(theirStatus, 0u);
        std::vector<uint32_t> ours;
        for (uint32_t i = 1; i <= table.GetCount(); ++i)
            ours.push_back(table.RecordAt(i)->GetId());
        kept += int(ours.size());
        dropped += 3 - int(ours.size());
        twice += int(std::count(ours.begin(), ours.end(), theirId));
        EXPECT_EQ(std::count(ours.begin(), ours.end(), theirId), 0) << "id " << theirId << " given twice";
        // The kept records saved again, as the user's next save would.
        if (!dies) {
            for (uint32_t i = 1; i <= table.GetCount(); ++i)
                EXPECT_EQ(table.UpdateRecord(table.RecordAt(i)), dbOK);
        }
        a.Close();
        const auto stored = Stored(path);
        for (uint32_t i = 1; i <= table.GetCount(); ++i) {
            const auto* note = static_cast<CNote*>(table.RecordAt(i));
            EXPECT_EQ(std::count(stored.begin(), stored.end(), std::pair{note->GetId(), note->Text()}), 1)
                << "note " << note->GetId();
        }
        EXPECT_EQ(std::count(stored.begin(), stored.end(), std::pair{theirId, theirs}), 1);
        while (table.GetCount())
            delete static_cast<CNote*>(table.RecordAt(1)), table.RemoveItemsAt(1, 1);
    }
    std::printf("a group failing at each of 3 flushes and dying at each of %llu writes while another instance "
                "waits: %d records kept, %d taken back, %d ids given twice\n",
                (unsigned long long)commitWrites, kept, dropped, twice);
}

// A group that rides on a caller's file lock is committed inside the
// caller's Unlock. When that commit fails (a flush, or a disk dying at any
// of its writes), the Unlock says so, and so does the importer's next
// Commit, which takes back what the file does not hold: afterwards the
// table holds exactly the group's records that the file holds.
TEST_F(BulkAdd, AGroupFailingInACallersUnlockIsReportedByTheImportersNextCommit)
{
    const auto seed = FileBytes(path);
    const uint64_t unlockWrites = CountCommitWrites(true);
    ASSERT_GT(unlockWrites, 0u) << "the Unlock committed the group";
    const std::vector<CommitFailure> cases = CommitFailures(unlockWrites);
    int kept = 0, dropped = 0;
    for (const CommitFailure& c : cases) {
        const bool dies = c.mode == CCrashFileSystem::Mode::failFrom;
        SCOPED_TRACE(testing::Message() << (dies ? "disk dying at write " : "failed flush ") << c.at);
        PatchBytes(path, 0, seed);
        CCrashFileSystem fs(c.mode, 0);
        CServiceGuard fsGuard(SetFileSystem, &fs);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        CNoteTable table(e);
        ASSERT_EQ(e.Lock(true), 0u);
        {
            CBulkAdd bulk(e, nullptr);
            ASSERT_EQ(AddGroup(e, table, 3), 0u);
            fs.SetAt((dies ? fs.Writes() : fs.Syncs()) + c.at);
            EXPECT_NE(e.Unlock(true), dbOK);
            EXPECT_EQ(table.GetCount(), 3u) << "the table is told by the importer's commit, not inside the Unlock";
            EXPECT_NE(bulk.Commit(), dbOK) << "a failure reported as success";
        }
        e.Close();
        const auto stored = Stored(path);
        for (uint32_t i = 1; i <= table.GetCount(); ++i) {
            const auto* note = static_cast<CNote*>(table.RecordAt(i));
            EXPECT_EQ(std::count(stored.begin(), stored.end(), std::pair{note->GetId(), note->Text()}), 1)
                << "note " << note->GetId() << " kept but not in the file";
        }
        EXPECT_EQ(stored.size(), 1 + table.GetCount()) << "the file holds a note the table dropped";
        kept += int(table.GetCount());
        dropped += 3 - int(table.GetCount());
        table.Clear();
    }
    EXPECT_GT(kept, 0) << "no case left the group in the file";
    EXPECT_GT(dropped, 0);
}
