// Two instances on one file: one of them (B) is cut short after each write
// of a change in turn, as a client that dies on a network folder is; the
// other (A), whose caches were filled before, goes on changing the
// records around it. Whatever A answers must be what a fresh engine reads.
#include "tests/store/EngineTestSupport.h"

#include "platform/FileSystem.h"
#include "store/BulkAdd.h"
#include "store/Checksum.h"
#include "tests/support/CrashFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

// The index is full: the next add moves it.
constexpr uint32_t kSeed = 128;
constexpr uint32_t kMarked = 20;  // deleted in the seed: its slot repeats the next one
// Deleted in the seed in ascending order: their slots, more than a sector's
// worth, repeat the live one before them, so its delete changes them all in
// place.
constexpr uint32_t kLongRunFirst = 81, kLongRunLast = 124;

std::vector<uint8_t> Text(uint32_t id, uint32_t generation, uint32_t size = 0)
{
    return Pattern(id * 1000 + generation, size ? size : 30 + id % 20);
}

// What an engine reads for an id: its status and, when 0, the data.
struct Answer {
    uint32_t status = 0;
    std::vector<uint8_t> data;
    bool operator==(const Answer&) const = default;
};

Answer Read(CDBEngine& e, uint32_t id)
{
    Answer a;
    a.status = e.ReadRecord(kDefects, id, a.data);
    if (a.status)
        a.data.clear();
    return a;
}

struct Change {
    const char* name;
    uint32_t target;  // the record B changes; A changes it and its neighbours
    std::function<uint32_t(CDBEngine&)> act;
};

class CutShort : public EngineTest {
protected:
    void SetUp() override
    {
        seedPath = NewProject(1, "seed.ovr");
        workPath = Path("work.ovr");
        CDBEngine e;
        ASSERT_EQ(e.Open(seedPath), 0u);
        ASSERT_EQ(e.Lock(true), 0u);
        ASSERT_EQ(e.AddTable(kPersons), 0u);
        ASSERT_EQ(e.Unlock(true), 0u);
        for (uint32_t i = 1; i <= kSeed; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(e.AddRecord(kDefects, Text(i, 0), id), 0u);
            ASSERT_EQ(id, i);
        }
        ASSERT_EQ(e.DeleteRecord(kDefects, kMarked), 0u);
        for (uint32_t id = kLongRunFirst; id <= kLongRunLast; ++id)
            ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u);
    }

    void FreshWorkFile()
    {
        std::filesystem::remove(workPath);
        std::filesystem::copy_file(seedPath, workPath);
    }

    // B opened and logged in through fs, its change cut after `writes` of
    // its writes (none: the whole change); returns B's writes of the change.
    uint64_t RunB(const Change& change, std::optional<uint64_t> writes)
    {
        CCrashFileSystem fs(CCrashFileSystem::Mode::cutAfter, 0);
        CServiceGuard fsGuard(SetFileSystem, &fs);
        CDBEngine b;
        EXPECT_EQ(b.Open(workPath), 0u);
        EXPECT_EQ(b.LogIn(2), 0u);
        const uint64_t before = fs.Writes();
        if (writes)
            fs.SetAt(before + *writes);
        const uint32_t status = change.act(b);
        if (!writes) {
            EXPECT_EQ(status, 0u) << change.name;
        }
        b.Close();  // B's end: its locks go with its descriptor
        return fs.Writes() - before;
    }

    std::string seedPath, workPath;
};

TEST_F(CutShort, AnotherInstancesCutShortChangeNeverMisleadsTheNextChange)
{
    const std::vector<Change> changes = {
        {"delete in the middle", 10, [](CDBEngine& b) { return b.DeleteRecord(kDefects, 10); }},
        {"delete of the record a mark repeats", kMarked + 1,
         [](CDBEngine& b) { return b.DeleteRecord(kDefects, kMarked + 1); }},
        {"delete of the last", kSeed, [](CDBEngine& b) { return b.DeleteRecord(kDefects, kSeed); }},
        {"update", 30, [](CDBEngine& b) { return b.UpdateRecord(kDefects, 30, Text(30, 1)); }},
        {"update to another size", 31, [](CDBEngine& b) { return b.UpdateRecord(kDefects, 31, Text(31, 1, 90)); }},
        {"add that moves the index", kSeed + 1,
         [](CDBEngine& b) {
             uint32_t id = 0;
             return b.AddRecord(kDefects, Text(kSeed + 1, 1), id);
         }},
        // Runs of repeated slots, each changed in place.
        {"deletes that make runs of repeated slots", 23,
         [](CDBEngine& b) {
             for (uint32_t id : {21u, 22u, 23u, 24u, 60u, 61u, 62u, 63u, 64u}) {
                 if (const uint32_t s = b.DeleteRecord(kDefects, id))
                     return s;
             }
             return 0u;
         }},
        // At the head no record comes before: the runs grow to three.
        {"deletes at the table's head", 3,
         [](CDBEngine& b) {
             for (uint32_t id : {1u, 2u, 3u}) {
                 if (const uint32_t s = b.DeleteRecord(kDefects, id))
                     return s;
             }
             return 0u;
         }},
        {"delete that changes a run of repeated slots across sectors", kLongRunFirst - 1,
         [](CDBEngine& b) { return b.DeleteRecord(kDefects, kLongRunFirst - 1); }},
        {"update of the image read, the old one erased", 50,
         [](CDBEngine& b) {
             std::vector<uint8_t> old;
             uint32_t readAt = 0, at = 0;
             if (const uint32_t s = b.ReadRecord(kDefects, 50, old, &readAt))
                 return s;
             return uint32_t(b.UpdateReadRecord(kDefects, 50, readAt, ComputeRecordChecksum(old.data(), uint32_t(old.size())),
                                                 Text(50, 1), true, at));
         }},
        {"bulk deletes of stored records", 71,
         [](CDBEngine& b) {
             CBulkAdd bulk(b, nullptr);
             for (uint32_t id : {70u, 71u, 72u}) {
                 if (const uint32_t s = b.DeleteRecord(kDefects, id))
                     return s;
             }
             return uint32_t(bulk.Commit());
         }},
        // The defects' slot changes in place, as an import's counter does.
        {"bulk update and add to another table", 40,
         [](CDBEngine& b) {
             CBulkAdd bulk(b, nullptr);
             if (const uint32_t s = b.UpdateRecord(kDefects, 40, Text(40, 1)))
                 return s;
             uint32_t id = 0;
             if (const uint32_t s = b.AddRecord(kPersons, Text(1, 2), id))
                 return s;
             return uint32_t(bulk.Commit());
         }},
    };
    int cuts = 0, answers = 0, mismatches = 0;
    for (const Change& change : changes) {
        FreshWorkFile();
        const uint64_t writes = RunB(change, std::nullopt);
        ASSERT_GT(writes, 0u) << change.name;
        for (uint64_t cut = 0; cut <= writes; ++cut) {
            SCOPED_TRACE(testing::Message() << change.name << ", B cut after " << cut << " of " << writes
                                            << " writes");
            ++cuts;
            FreshWorkFile();
            CDBEngine a;
            ASSERT_EQ(a.Open(workPath), 0u);
            ASSERT_EQ(a.LogIn(1), 0u);
            for (uint32_t id = 1; id <= kSeed; ++id)
                (void)Read(a, id);  // A's caches: the seed as it was
            RunB(change, cut);

            // A's changes around B's record, each followed by what a fresh
            // engine reads of it and of every record.
            const uint32_t t = change.target;
            auto readsAgree = [&](CDBEngine& c, const char* when) {
                for (uint32_t other = 1; other <= kSeed + 3; ++other) {
                    ++answers;
                    const Answer mine = Read(a, other), theirs = Read(c, other);
                    if (!(mine == theirs)) {
                        ++mismatches;
                        ADD_FAILURE() << when << ": record " << other << " A reads status " << mine.status
                                      << ", a fresh engine " << theirs.status
                                      << (mine.status == theirs.status ? " (other data)" : "");
                    }
                }
            };
            {
                CDBEngine c;
                ASSERT_EQ(c.Open(workPath), 0u);
                readsAgree(c, "after B's end");
            }
            auto check = [&](uint32_t id, uint32_t status, const std::vector<uint8_t>* data) {
                CDBEngine c;
                ASSERT_EQ(c.Open(workPath), 0u);
                ++answers;
                const Answer fresh = Read(c, id);
                bool ok = false;
                if (!data)
                    ok = (status == 0 || status == dbNoRecord) && fresh.status == dbNoRecord;
                else if (status == 0)
                    ok = fresh == Answer{0, *data};
                else
                    ok = status == dbNoRecord && fresh.status == dbNoRecord;
                if (!ok) {
                    ++mismatches;
                    ADD_FAILURE() << "A's change of record " << id << " answered " << status
                                  << ", a fresh engine reads status " << fresh.status;
                }
                readsAgree(c, ("after A's change of record " + std::to_string(id)).c_str());
            };
            auto update = [&](uint32_t id) {
                const auto data = Text(id, 7);
                check(id, a.UpdateRecord(kDefects, id, data), &data);
            };
            auto remove = [&](uint32_t id) { check(id, a.DeleteRecord(kDefects, id), nullptr); };
            update(t);
            update(t - 1);
            remove(t + 1);
            update(t + 2);
            remove(t - 2);
            const auto data = Text(999, 7);
            uint32_t id = 0;
            const uint32_t added = a.AddRecord(kDefects, data, id);
            check(id, added, &data);
        }
    }
    std::printf("two engines, B cut short: %d cut points, %d answers of A checked against a fresh engine, %d "
                "mismatches\n",
                cuts, answers, mismatches);
}

}  // namespace
