/*
 * Drives a record list and its storage engine against a real project file in a temporary
 * directory. Each fixture test gets one file, one engine and one table; a second engine opened on
 * the same path plays a competing instance that locks, rewrites or deletes records behind the
 * table's back. Status codes, the records in memory, the file as read through a fresh engine, and
 * the boxes a recording user interface collected are then compared. Answers and box hooks must be
 * queued before the call that shows the box. The last two tests count bytes and calls through a
 * substitute file system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/ByteOrder.h"
#include "foundation/ItemArray.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "store/FourCC.h"
#include "store/RecordLoadContext.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ProjectFile.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint32_t kKind = FourCC("test");
constexpr uint16_t kImageVersion = 1;
constexpr uint16_t kFieldName = 1;
constexpr uint16_t kFieldNumber = 2;
constexpr uint16_t kFieldId = 3;

// Compared as a whole string, by CHookedUserInterface::Count as well, so it has to match the
// engine side's wording character for character.
const char kBusyText[] = "The database is currently busy. Click Retry to continue waiting, Cancel to abort.";

// A small record kind: a name and a number behind a version word.
class CItem : public CDBRecord {
public:
    // The defaults let NewRecord and CreateRecordFromData build a blank item and have Read fill
    // it.
    CItem(const std::string& itemName = "", int32_t itemNumber = 0)
        : CDBRecord(nullptr), name(itemName), number(itemNumber)
    {
    }

    // Image layout: big-endian version word, length byte, name bytes, big-endian number, delete
    // mark. CItem("b", 2) gives nine bytes: 0 1, 1, 'b', 0 0 0 2, 0. Several tests rely on the
    // name starting three bytes into the data and on equal name lengths giving equal image
    // lengths.
    void Write(CFile& file) const override
    {
        uint8_t head[3];
        StoreBig16(head, kImageVersion);
        // One byte holds the length, so a name may have at most 255 bytes; the longest one stored
        // in these tests has 250.
        head[2] = uint8_t(name.size());
        file.Write(head, 3);
        file.Write(name.data(), uint32_t(name.size()));
        uint8_t tail[5];
        StoreBig32(tail, uint32_t(number));
        tail[4] = m_deleted;
        file.Write(tail, 5);
    }
    // Throws status 1 on a foreign version or a short image. Name and number are assigned only
    // after both were read in full, so a throw leaves the item's old values in place.
    void Read(CFile& file) override
    {
        uint8_t head[3];
        if (file.Read(head, 3) != 3 || LoadBig16(head) != kImageVersion)
            throw uint32_t(1);
        std::string text(head[2], '\0');
        uint8_t tail[4];
        if (file.Read(text.data(), head[2]) != head[2] || file.Read(tail, 4) != 4)
            throw uint32_t(1);
        name = text;
        number = int32_t(LoadBig32(tail));
        // The mark is read apart from the number and may be missing: an image that ends after the
        // number counts as not deleted.
        uint8_t mark = 0;
        SetDeleted(file.Read(&mark, 1) == 1 && mark != 0);
    }
    // Goes through Write on a memory file, so the image handed to an engine and the bytes Write
    // produces cannot drift apart.
    bool SaveToBuffer(std::vector<uint8_t>& image) const override
    {
        CMemFile file;
        Write(file);
        image = file.Detach();
        return true;
    }
    // The two counters let a test tell a callback that ran once from one that never ran or ran
    // twice.
    void OnUpdated() override { ++updated; }
    void OnDeleted() override { ++deleted; }
    void GetName(std::string& text) const override { text = name; }

    std::string name;
    int32_t number = 0;
    int updated = 0;
    int deleted = 0;
};

class CItemTable : public CDBRecordList {
public:
    CItemTable() : CDBRecordList(kKind, nullptr) {}

    // Keeps a copy of the load context before parsing, so a context is recorded even for an image
    // that Read refuses. The copy matters because later loads change the shared context.
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override
    {
        const RecordLoadContext& context = GetRecordLoadContext();
        seen.push_back(context);
        // The unique_ptr frees the item when Read throws; release() passes ownership to the caller
        // only after a complete read.
        auto item = std::make_unique<CItem>();
        CMemFile file(data, size);
        item->Read(file);
        return item.release();
    }
    CDBRecord* NewRecord() override { return new CItem; }
    // Orders by comparison rather than subtraction, which could overflow for numbers far apart. A
    // field not listed makes all records equal.
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override
    {
        auto* x = static_cast<CItem*>(a);
        auto* y = static_cast<CItem*>(b);
        switch (field) {
        case kFieldName: return x->name.compare(y->name);
        case kFieldNumber: return x->number < y->number ? -1 : (x->number > y->number ? 1 : 0);
        case kFieldId: return x->GetId() < y->GetId() ? -1 : (x->GetId() > y->GetId() ? 1 : 0);
        default: return 0;
        }
    }

    CItem* At(uint32_t index) { return static_cast<CItem*>(RecordAt(index)); }
    // List positions run from 1 to GetCount(), so the loop starts at 1 and includes the count. The
    // result is the list's current order, which is what the sorting tests compare.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (uint32_t i = 1; i <= GetCount(); ++i)
            names.push_back(At(i)->name);
        return names;
    }

    std::vector<RecordLoadContext> seen;
};

// Does something when a box is shown (before the answer goes back).
class CHookedUserInterface : public CRecordingUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer) override
    {
        const int answer = CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
        // The base class has recorded the box and chosen the answer by now, but the caller has not
        // received it. A hook can therefore release another engine's lock at this point, and the
        // caller's next attempt already finds the file free.
        if (onBox)
            onBox(text);
        return answer;
    }
    int Count(const std::string& text) const
    {
        const auto texts = Texts();
        return int(std::count(texts.begin(), texts.end(), text));
    }
    std::function<void(const std::string&)> onBox;
};

// Overwrites bytes in place without telling any engine, so a stored checksum no longer fits the
// data it covers. The shared open mode is used because m_engine has the file open at the same
// time.
void PatchFile(const std::string& path, uint64_t offset, const void* bytes, size_t n)
{
    CDiskFile file(path, CDiskFile::readWriteShared);
    file.WriteAt(offset, bytes, n);
}

// Returns the byte offset of a text that must occur exactly once; with two occurrences a following
// patch could hit the wrong record. Test names such as "second-record" are chosen long enough to
// be unique in the file.
uint64_t FindInFile(const std::string& path, const std::string& text)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(it, bytes.end()) << text;
    EXPECT_EQ(std::search(it + 1, bytes.end(), text.begin(), text.end()), bytes.end()) << text << " twice";
    return uint64_t(it - bytes.begin());
}

// A shared project file with one table of items, opened by the table's
// engine; a second engine on the same file plays another instance.
class RecordTable : public ::testing::Test {
protected:
    // The file has to exist with a table for kKind before the engine opens it. The table works
    // through a pointer to m_engine, which is declared ahead of m_table and so is destroyed after
    // it.
    void SetUp() override
    {
        m_path = m_dir.File("project.ovr");
        ASSERT_TRUE(CreateProjectFile(m_path, {kKind}));
        ASSERT_EQ(m_engine.Open(m_path), 0u);
        m_table.SetEngine(&m_engine);
    }

    // Stores items through another engine, so the table's list stays empty.
    std::vector<uint32_t> Store(const std::vector<std::pair<std::string, int32_t>>& items)
    {
        CDBEngine other;
        EXPECT_EQ(other.Open(m_path), 0u);
        // The ids come back in the order of the items, so ids[1] belongs to the second item passed
        // in.
        std::vector<uint32_t> ids;
        for (const auto& [name, number] : items) {
            std::vector<uint8_t> image;
            CItem(name, number).SaveToBuffer(image);
            uint32_t id = 0;
            EXPECT_EQ(other.AddRecord(kKind, image, id), 0u);
            ids.push_back(id);
        }
        return ids;
    }

    // Asks a newly opened engine, so the answer comes from the file and not from anything m_engine
    // or m_table remembers. Another engine's lock has to be released first, as the busy tests do.
    uint32_t CountInFile()
    {
        CDBEngine other;
        EXPECT_EQ(other.Open(m_path), 0u);
        uint32_t count = 0;
        EXPECT_EQ(other.GetRecordCount(kKind, count), 0u);
        return count;
    }

    // Parses the stored image with a fresh engine and a fresh item. A record that cannot be read
    // yields a marker text that equals no name used here, so the comparison in the test fails with
    // a readable message.
    std::string ReadNameInFile(uint32_t id)
    {
        CDBEngine other;
        EXPECT_EQ(other.Open(m_path), 0u);
        std::vector<uint8_t> image;
        if (other.ReadRecord(kKind, id, image) != 0)
            return "<unreadable>";
        CItem item;
        CMemFile file(std::move(image));
        item.Read(file);
        return item.name;
    }

    CTempDir m_dir;
    std::string m_path;
    CManualClock m_clock;
    CHookedUserInterface m_ui;
    CDBEngine m_engine;
    CItemTable m_table;
    // Members are destroyed in reverse order, so the guards go before the clock and the user
    // interface they installed.
    CServiceGuard<IClock> m_clockGuard{SetClock, &m_clock};
    CServiceGuard<IUserInterface> m_uiGuard{SetUserInterface, &m_ui};
};

// Files that never flush and count the bytes read from one path.
class CReadCountingFileSystem : public IFileSystem {
public:
    explicit CReadCountingFileSystem(const std::string& counted) : m_counted(counted) {}
    // Only a path spelled exactly like the counted one gets counters; other files, such as a
    // backup target, get null pointers and add nothing. The files write through pointers into this
    // object, so it must exist for as long as they are read.
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CCountingFile>(path, mode, path == m_counted ? &read : nullptr,
                                               path == m_counted ? &calls : nullptr);
    }
    uint64_t read = 0;
    uint64_t calls = 0;

private:
    class CCountingFile : public CDiskFile {
    public:
        CCountingFile(const std::string& path, OpenMode mode, uint64_t* read, uint64_t* calls)
            : CDiskFile(path, mode), m_read(read), m_calls(calls)
        {
        }
        uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
        {
            // Counts the bytes actually delivered, not those requested, so a read-ahead that runs
            // past the end of the file adds only what was there. The call itself counts even when
            // it delivers nothing.
            const uint64_t got = CDiskFile::ReadAt(offset, buffer, n);
            if (m_read)
                *m_read += got;
            if (m_calls)
                ++*m_calls;
            return got;
        }
        void Sync() override {}
        void StartWriteback(uint64_t, uint64_t) override {}

    private:
        uint64_t* m_read;
        uint64_t* m_calls;
    };
    std::string m_counted;
};

// The question names the kind by its four-character text as long as no kind name function is set;
// CorruptLastRecordDeletedLeavesTheOthers sets one and expects its name instead.
std::string CorruptQuestion(uint32_t id)
{
    return "test record #" + std::to_string(id) + " is corrupt and cannot be loaded. Do you want to delete it?";
}

}  // namespace

TEST_F(RecordTable, LoadAllKeepsIndexOrderOrSortsAndSetsTheLoadContext)
{
    // Stored in neither name nor number order, so index order, ascending names and descending
    // numbers give three different lists.
    const auto ids = Store({{"charlie", 3}, {"alpha", 1}, {"bravo", 2}});
    m_table.LoadAll(false);
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"charlie", "alpha", "bravo"}));
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_EQ(m_table.At(i)->GetId(), ids[i - 1]);
    EXPECT_EQ(m_table.At(2)->number, 1);
    EXPECT_TRUE(m_ui.shown.empty());
    EXPECT_FALSE(m_engine.IsExclusive());

    // One context per record: the reader sees the kind, the engine, the record's id and its
    // position counted from 1, so the entry seen[0] has position 1.
    ASSERT_EQ(m_table.seen.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_table.seen[i].kind, kKind);
        EXPECT_EQ(m_table.seen[i].engine, &m_engine);
        EXPECT_EQ(m_table.seen[i].id, ids[i]);
        EXPECT_EQ(m_table.seen[i].position, i + 1);
    }
    // Outside a load no reader may reach the engine; id and position stay.
    EXPECT_EQ(GetRecordLoadContext().kind, 0u);
    EXPECT_EQ(GetRecordLoadContext().engine, nullptr);
    EXPECT_EQ(GetRecordLoadContext().id, ids[2]);

    CItemTable sorted;
    sorted.SetEngine(&m_engine);
    sorted.SetPrimarySortField(kFieldName);
    sorted.LoadAll(true);
    EXPECT_EQ(sorted.Names(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));

    CItemTable descending;
    descending.SetEngine(&m_engine);
    descending.SetPrimarySortField(kFieldNumber);
    // Numbers 3, 1, 2 in descending order put charlie (3) first, then bravo (2) and alpha (1).
    descending.SetSortDirection(kSortDescending);
    descending.LoadAll(true);
    EXPECT_EQ(descending.Names(), (std::vector<std::string>{"charlie", "bravo", "alpha"}));
}

TEST_F(RecordTable, WithoutEngineNothingHappens)
{
    CItemTable table;
    table.LoadAll(true);
    EXPECT_EQ(table.GetCount(), 0u);
    // The item lives on the stack, so the table must not take ownership of it. Without an engine
    // each call returns 0, no callback runs and the list stays empty.
    CItem item("x", 1);
    EXPECT_EQ(table.AddRecord(&item), 0u);
    EXPECT_EQ(table.UpdateRecord(&item), 0u);
    EXPECT_EQ(table.DeleteRecord(&item, false), 0u);
    EXPECT_EQ(table.LoadRecord(1), nullptr);
    EXPECT_FALSE(table.IsRecordLocked(&item));
    EXPECT_EQ(item.updated + item.deleted, 0);
    EXPECT_EQ(table.GetCount(), 0u);
}

struct CorruptCase {
    const char* what;
    bool header;   // damage the record header instead of the data
    int answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const CorruptCase& c, std::ostream* os)
{
    *os << c.what;
}

class CorruptRecord : public RecordTable, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptRecord, AsksOnceAndGoesOnWithTheNextRecord)
{
    const CorruptCase c = GetParam();
    const auto ids = Store({{"first", 1}, {"second-record", 2}, {"third", 3}});
    const uint64_t nameAt = FindInFile(m_path, "second-record");
    if (c.header) {
        // The record header sits right before the data (version word, length byte, name).
        const uint64_t dataAt = nameAt - 3;
        // Four bytes starting 20 bytes before the data, that is 23 before the name, are
        // overwritten. The data stays intact, so only the header can give the record away.
        PatchFile(m_path, dataAt - 20, "XXXX", 4);
    } else {
        // Turning 's' into 'S' keeps the length and the layout, and CItem::Read would accept the
        // image. Only the checksum shows that it was changed.
        PatchFile(m_path, nameAt, "S", 1);
    }
    m_ui.Answer(c.answer);

    m_table.LoadAll(false);

    ASSERT_EQ(m_ui.shown.size(), 1u);
    EXPECT_EQ(m_ui.shown[0].text, CorruptQuestion(ids[1]));
    EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::okCancel);
    // The record is missing from the list whichever answer was given; the answer decides only
    // about the file. Three records become two after IDOK and stay three after IDCANCEL.
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(CountInFile(), c.answer == IDOK ? 2u : 3u);
    EXPECT_FALSE(m_engine.IsExclusive());
}

INSTANTIATE_TEST_SUITE_P(Table, CorruptRecord,
                         ::testing::Values(CorruptCase{"ChecksumDelete", false, IDOK},
                                           CorruptCase{"ChecksumKeep", false, IDCANCEL},
                                           CorruptCase{"HeaderDelete", true, IDOK},
                                           CorruptCase{"HeaderKeep", true, IDCANCEL}),
                         [](const auto& param) { return std::string(param.param.what); });

// With the damaged record in last place, the deletion leaves nothing to go on with, and the load
// must end there with the first record kept.
TEST_F(RecordTable, CorruptLastRecordDeletedLeavesTheOthers)
{
    const auto ids = Store({{"first", 1}, {"last-record", 2}});
    PatchFile(m_path, FindInFile(m_path, "last-record"), "L", 1);
    m_ui.Answer(IDOK);
    SetRecordKindNameFunc([](uint32_t kind) { return std::string(kind == kKind ? "Item" : "?"); });
    m_table.LoadAll(false);
    // The function is global and is reset before the assertions, because a failing ASSERT returns
    // at once and would leave the name in force for later tests.
    SetRecordKindNameFunc(nullptr);
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"first"}));
    ASSERT_EQ(m_ui.shown.size(), 1u);
    EXPECT_EQ(m_ui.shown[0].text, "Item record #" + std::to_string(ids[1]) +
                                      " is corrupt and cannot be loaded. Do you want to delete it?");
    EXPECT_EQ(CountInFile(), 1u);
}

TEST_F(RecordTable, ReaderThatThrowsEndsTheLoadAndExclusiveMode)
{
    Store({{"good", 1}});
    {
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        // Version word 9 makes CItem::Read throw 1. The engine stored the image itself, so its
        // checksum fits: the record counts as unreadable for this reader, not as corrupt, and no
        // box offers to delete it.
        const std::vector<uint8_t> future{0, 9, 0, 0, 0, 0, 0};  // a version this reader refuses
        uint32_t id = 0;
        ASSERT_EQ(other.AddRecord(kKind, future, id), 0u);
    }
    try {
        m_table.LoadAll(true);
        FAIL() << "no status thrown";
    } catch (uint32_t status) {
        EXPECT_EQ(status, 1u);
    }
    EXPECT_FALSE(m_engine.IsExclusive());
    // Records loaded before the throw stay in the list; the load does not roll back.
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"good"}));
    EXPECT_TRUE(m_ui.shown.empty());
}

TEST_F(RecordTable, ReadFailureStopsTheLoadWithoutOfferingToDelete)
{
    Store({{"first", 1}, {"second", 2}, {"third-at-end", 3}});
    // Cut the last record short: its data cannot be read in full.
    const uint64_t length = ReadFileBytes(m_path).size();
    // The record stored last lies at the end of the file, so losing two bytes takes its delete
    // mark and the last byte of its number. The read fails as a file error, which must not be
    // mistaken for a corrupt record that the user could delete.
    ASSERT_EQ(::truncate(m_path.c_str(), off_t(length - 2)), 0);

    try {
        m_table.LoadAll(false);
        FAIL() << "no status thrown";
    } catch (uint32_t status) {
        EXPECT_EQ(status, uint32_t(dbFileError));
    }
    EXPECT_TRUE(m_ui.shown.empty());
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(m_engine.IsExclusive());
    // The load context lets go of the engine on the error path too, not only after a complete
    // load.
    EXPECT_EQ(GetRecordLoadContext().engine, nullptr);
}

TEST_F(RecordTable, BusyFileStopsTheLoadWithoutOfferingToDelete)
{
    Store({{"first", 1}});
    CDBEngine other;
    ASSERT_EQ(other.Open(m_path), 0u);
    // The other engine holds the lock for the whole load. Unlike AddRecord, LoadAll shows no retry
    // box: it throws dbBusy and leaves the list empty.
    ASSERT_EQ(other.Lock(false), 0u);
    try {
        m_table.LoadAll(false);
        FAIL() << "no status thrown";
    } catch (uint32_t status) {
        EXPECT_EQ(status, uint32_t(dbBusy));
    }
    EXPECT_TRUE(m_ui.shown.empty());
    EXPECT_EQ(m_table.GetCount(), 0u);
    (void)other.Unlock(false);

    // The same table loads normally once the lock is gone, so the failed attempt left nothing
    // behind that would block or duplicate records.
    m_table.LoadAll(false);
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"first"}));
}

TEST_F(RecordTable, AddGivesTheIdBeforeTheSortedInsert)
{
    // Sorted by id, newest first: a record inserted while its id is still 0
    // would land last.
    m_table.SetPrimarySortField(kFieldId);
    m_table.SetSortDirection(kSortDescending);
    // A record that was added belongs to the table, which is why the tests allocate them with new
    // and do not delete them. The ids are given in order, 1 to 3, so newest first means c, b, a.
    auto* a = new CItem("a", 1);
    auto* b = new CItem("b", 2);
    auto* c = new CItem("c", 3);
    for (CItem* item : {a, b, c})
        ASSERT_EQ(m_table.AddRecord(item), 0u);
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(a->GetId(), 1u);
    EXPECT_EQ(c->GetId(), 3u);
    EXPECT_EQ(ReadNameInFile(b->GetId()), "b");
    EXPECT_EQ(m_table.FindById(2), b);
    EXPECT_EQ(m_table.FindById(99), nullptr);
}

TEST_F(RecordTable, UpdateRewritesAndCallsOnUpdated)
{
    auto* item = new CItem("before", 1);
    ASSERT_EQ(m_table.AddRecord(item), 0u);
    item->name = "after";
    EXPECT_EQ(m_table.UpdateRecord(item), 0u);
    // The callback must run exactly once, after a successful write; the failing updates further
    // down expect 0.
    EXPECT_EQ(item->updated, 1);
    EXPECT_EQ(ReadNameInFile(item->GetId()), "after");
}

TEST_F(RecordTable, BusyRetryWaitsAgainAndSucceeds)
{
    CDBEngine other;
    ASSERT_EQ(other.Open(m_path), 0u);
    ASSERT_EQ(other.Lock(false), 0u);
    m_ui.Answer(IDRETRY);
    // The lock is released while the box is up. The first attempt fails, the box is answered with
    // IDRETRY, and the second attempt goes through, which is why exactly one box is expected.
    m_ui.onBox = [&](const std::string&) { (void)other.Unlock(false); };

    auto* item = new CItem("patient", 1);
    EXPECT_EQ(m_table.AddRecord(item), 0u);
    ASSERT_EQ(m_ui.shown.size(), 1u);
    EXPECT_EQ(m_ui.shown[0].text, kBusyText);
    EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::retryCancel);
    EXPECT_EQ(m_ui.shown[0].answer, IDRETRY);
    EXPECT_EQ(m_table.GetCount(), 1u);
    EXPECT_NE(item->GetId(), 0u);
    EXPECT_EQ(ReadNameInFile(item->GetId()), "patient");
}

TEST_F(RecordTable, BusyCancelAbandonsTheAdd)
{
    CDBEngine other;
    ASSERT_EQ(other.Open(m_path), 0u);
    ASSERT_EQ(other.Lock(false), 0u);
    // Two answers for two boxes: the lock is held throughout, so the retry runs into it again and
    // the second box ends the add with dbBusy.
    m_ui.Answer(IDRETRY);
    m_ui.Answer(IDCANCEL);

    // On the stack, because an abandoned add must not take ownership. The item also keeps id 0, so
    // it can be told from a stored one.
    CItem item("impatient", 1);
    EXPECT_EQ(m_table.AddRecord(&item), uint32_t(dbBusy));
    EXPECT_EQ(m_ui.Count(kBusyText), 2);
    EXPECT_EQ(m_table.GetCount(), 0u);
    EXPECT_EQ(item.GetId(), 0u);
    (void)other.Unlock(false);
    EXPECT_EQ(CountInFile(), 0u);
}

TEST_F(RecordTable, FailedUpdateRestoresTheRecordFromTheFile)
{
    auto* item = new CItem("stored", 5);
    ASSERT_EQ(m_table.AddRecord(item), 0u);

    CDBEngine other;
    ASSERT_EQ(other.Open(m_path), 0u);
    ASSERT_EQ(other.Lock(false), 0u);
    // Cancel ends the update with dbBusy, but putting the old values back takes a read of the
    // file. The hook below frees the lock in time for that read; the update itself is not tried
    // again.
    m_ui.Answer(IDCANCEL);
    // The other instance lets go after the user gave up.
    m_ui.onBox = [&](const std::string&) { (void)other.Unlock(false); };

    item->name = "edited";
    item->number = 6;
    EXPECT_EQ(m_table.UpdateRecord(item), uint32_t(dbBusy));
    EXPECT_EQ(item->updated, 0);
    // Both edited fields are back to what the file holds, so memory does not show a change that
    // was never saved.
    EXPECT_EQ(item->name, "stored");
    EXPECT_EQ(item->number, 5);
    EXPECT_EQ(ReadNameInFile(item->GetId()), "stored");
}

TEST_F(RecordTable, FailedUpdateOfAVanishedRecordReportsItsStatus)
{
    auto* item = new CItem("gone", 1);
    ASSERT_EQ(m_table.AddRecord(item), 0u);
    {
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        ASSERT_EQ(other.DeleteRecord(kKind, item->GetId()), 0u);
    }
    item->name = "edited";
    // A missing record is no reason to wait or to ask, so the status comes back without a box and
    // without OnUpdated.
    EXPECT_EQ(m_table.UpdateRecord(item), uint32_t(dbNoRecord));
    EXPECT_EQ(item->updated, 0);
    EXPECT_TRUE(m_ui.shown.empty());
}

TEST_F(RecordTable, DeleteRemovesFromListAndFileButKeepsTheObject)
{
    auto* keep = new CItem("keep", 1);
    CItem* gone = new CItem("gone", 2);
    ASSERT_EQ(m_table.AddRecord(keep), 0u);
    ASSERT_EQ(m_table.AddRecord(gone), 0u);

    // With false the record leaves both the list and the file, and ownership returns to the
    // caller, who has to delete the object.
    EXPECT_EQ(m_table.DeleteRecord(gone, false), 0u);
    EXPECT_EQ(gone->deleted, 1);
    EXPECT_TRUE(gone->IsDeleted());
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(CountInFile(), 1u);
    EXPECT_EQ(gone->name, "gone");  // still alive for the caller
    delete gone;
}

TEST_F(RecordTable, MarkDeletedKeepsTheRecordInListAndFile)
{
    auto* item = new CItem("marked", 1);
    ASSERT_EQ(m_table.AddRecord(item), 0u);
    item->name = "marked2";  // the rewritten image carries the change
    // With true the record is rewritten with its mark set instead of being removed. It stays in
    // the list, still owned by the table, and any other pending change is saved along with the
    // mark.
    EXPECT_EQ(m_table.DeleteRecord(item, true), 0u);
    EXPECT_TRUE(item->IsDeleted());
    EXPECT_EQ(item->deleted, 1);
    EXPECT_EQ(m_table.GetCount(), 1u);
    EXPECT_EQ(ReadNameInFile(item->GetId()), "marked2");
}

TEST_F(RecordTable, FailedDeleteClearsTheMarkAndCallsNothing)
{
    auto* item = new CItem("stays", 1);
    ASSERT_EQ(m_table.AddRecord(item), 0u);
    CDBEngine other;
    ASSERT_EQ(other.Open(m_path), 0u);
    ASSERT_EQ(other.Lock(false), 0u);

    // Runs both ways of deleting on the same item. This works because each failure has to leave
    // the item unmarked, uncalled and still listed; each pass also needs its own queued answer, as
    // each shows a box.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "mark deleted" : "delete");
        m_ui.Answer(IDCANCEL);
        EXPECT_EQ(m_table.DeleteRecord(item, keep), uint32_t(dbBusy));
        EXPECT_FALSE(item->IsDeleted());
        EXPECT_EQ(item->deleted, 0);
        EXPECT_EQ(m_table.GetCount(), 1u);
    }
    (void)other.Unlock(false);
    EXPECT_EQ(CountInFile(), 1u);
}

TEST_F(RecordTable, LoadRecordInsertsInSortedPlaceAndReloadRefreshes)
{
    m_table.SetPrimarySortField(kFieldName);
    Store({{"bravo", 2}, {"delta", 4}});
    m_table.LoadAll(true);
    // Added by another engine after the load, so the table does not know the record until
    // LoadRecord fetches it by id.
    const auto added = Store({{"charlie", 3}});

    CDBRecord* loaded = m_table.LoadRecord(added[0]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetId(), added[0]);
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"bravo", "charlie", "delta"}));
    EXPECT_EQ(GetRecordLoadContext().id, added[0]);
    // A single load has no place in a sequence, so the context's position carries the id as well.
    EXPECT_EQ(GetRecordLoadContext().position, added[0]);
    // An id that is not in the file gives null and leaves the list as it was.
    EXPECT_EQ(m_table.LoadRecord(999), nullptr);
    EXPECT_EQ(m_table.GetCount(), 3u);

    // Another instance renames "delta" to "alpha".
    CItem* delta = m_table.At(3);
    {
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        std::vector<uint8_t> image;
        CItem("alpha", 1).SaveToBuffer(image);
        ASSERT_EQ(other.UpdateRecord(kKind, delta->GetId(), image), 0u);
    }
    // The reload fills the existing object, so the pointer stays valid, and then moves it to its
    // sorted place: "delta" at position 3 becomes "alpha" at position 1. OnUpdated runs once for
    // it.
    m_table.ReloadRecord(delta);
    EXPECT_EQ(delta->name, "alpha");
    EXPECT_EQ(delta->updated, 1);
    EXPECT_EQ(m_table.Names(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));

    CItem stranger("stranger", 0);
    stranger.SetId(999);
    // ReloadRecord reports a record missing from the file by throwing a status, where LoadRecord
    // returns null.
    EXPECT_THROW(m_table.ReloadRecord(&stranger), uint32_t);
}

TEST_F(RecordTable, IsRecordLockedSeesOwnLocksAndAnUnreadableLockTable)
{
    auto* item = new CItem("locked", 1);
    ASSERT_EQ(m_table.AddRecord(item), 0u);
    EXPECT_FALSE(m_table.IsRecordLocked(item));
    EXPECT_FALSE(m_table.IsRecordLocked(nullptr));

    // The login with number 7 comes first; the lock is then taken under the same number.
    ASSERT_EQ(m_engine.LogIn(7), 0u);
    ASSERT_EQ(m_engine.LockRecord(kKind, item->GetId(), 7), 0u);
    EXPECT_TRUE(m_table.IsRecordLocked(item));
    ASSERT_EQ(m_engine.UnlockRecord(kKind, item->GetId()), 0u);
    EXPECT_FALSE(m_table.IsRecordLocked(item));

    // A count word of 128 or more makes the lock table unreadable.
    uint8_t count[4];
    // 0xFF is 255, above the limit of 127. When the lock table cannot be read, the record counts
    // as locked although nobody holds it, so a caller is refused rather than let through.
    StoreBig32(count, 0xFF);
    PatchFile(m_path, m_engine.GetHeader().lockTableOffset, count, 4);
    EXPECT_TRUE(m_table.IsRecordLocked(item));
}

TEST(RecordTableCopies, CopySortedCopyAndSelectShareTheRecords)
{
    CItemTable table;
    table.SetPrimarySortField(kFieldName);
    // Numbers run against the names: a has 3, b has 2, c has 1. Sorting by number in descending
    // order therefore puts a first and c last.
    for (auto [name, number] : std::vector<std::pair<std::string, int>>{{"b", 2}, {"c", 1}, {"a", 3}})
        table.InsertSorted(new CItem(name, number));
    ASSERT_EQ(table.Names(), (std::vector<std::string>{"a", "b", "c"}));

    std::unique_ptr<CDBRecordList> copy(table.Copy());
    ASSERT_EQ(copy->GetCount(), 3u);
    EXPECT_EQ(copy->RecordAt(1), table.RecordAt(1));
    EXPECT_EQ(copy->GetKind(), kKind);
    EXPECT_EQ(copy->GetPrimarySortField(), kFieldName);
    // Copies hold the same pointers but do not own them; if they did, each record would be freed
    // twice. The table is declared first and so outlives the copies.
    EXPECT_FALSE(copy->OwnsRecords());

    std::unique_ptr<CDBRecordList> byNumber(table.SortedCopy(kFieldNumber, kSortDescending));
    ASSERT_EQ(byNumber->GetCount(), 3u);
    EXPECT_EQ(static_cast<CItem*>(byNumber->RecordAt(1))->name, "a");
    EXPECT_EQ(static_cast<CItem*>(byNumber->RecordAt(3))->name, "c");
    EXPECT_FALSE(byNumber->OwnsRecords());

    // The two extra arguments of Select are passed on to the callback. With a limit of 1, a (3)
    // and b (2) are taken and c (1) is not, and the selection keeps the table's order.
    auto numberAbove = [](CDBRecord* record, uintptr_t limit, uintptr_t) {
        return static_cast<CItem*>(record)->number > int(limit);
    };
    std::unique_ptr<CItemArray> selection(table.Select(numberAbove, 1, 0));
    ASSERT_EQ(selection->GetCount(), 2u);
    void* first = nullptr;
    ASSERT_TRUE(selection->GetAt(1, &first));
    EXPECT_EQ(first, table.RecordAt(1));
    EXPECT_EQ(table.Select(nullptr, 0, 0), nullptr);

    // The base table has no fields.
    CDBRecordList plain(kKind, nullptr);
    std::string name = "x";
    EXPECT_FALSE(plain.GetFieldName(1, name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(plain.GetFieldCount(), 0u);
    // Filled with nonzero values, so the checks show that GetFieldInfo clears the descriptor and
    // does not merely leave it alone. The "x" in name does the same for GetFieldName.
    FieldDescriptor descriptor{"n", 1, 2, 3};
    plain.GetFieldInfo(1, descriptor);
    EXPECT_EQ(descriptor.name, "");
    EXPECT_EQ(descriptor.flags + descriptor.field + descriptor.reserved, 0);
    EXPECT_EQ(plain.NewRecord(), nullptr);
}

// Two tables on two engines play two instances that loaded the same record.
TEST_F(RecordTable, AnUpdateWritesOnlyOverTheImageItsRecordWasReadFrom)
{
    auto* mine = new CItem("first", 1);
    ASSERT_EQ(m_table.AddRecord(mine), 0u);
    CDBEngine otherEngine;
    ASSERT_EQ(otherEngine.Open(m_path), 0u);
    CItemTable theirs;
    theirs.SetEngine(&otherEngine);
    theirs.LoadAll(false);
    ASSERT_EQ(theirs.GetCount(), 1u);
    CItem* their = theirs.At(1);

    // Their change lands; mine, made on the image read before it, does not.
    their->name = "theirs";
    ASSERT_EQ(theirs.UpdateRecord(their), 0u);
    mine->name = "mine";
    EXPECT_EQ(m_table.UpdateRecord(mine), uint32_t(dbRecordChanged));
    EXPECT_EQ(ReadNameInFile(mine->GetId()), "theirs");
    EXPECT_EQ(mine->name, "theirs");  // read back, still at the old place
    // Refused a second time although the name was already read back: the failed update restores
    // the values but not the place they came from. Only ReadAgain makes the record current, which
    // it reports as reread, then as same when nothing changed in between.
    EXPECT_EQ(m_table.UpdateRecord(mine), uint32_t(dbRecordChanged));
    CDBRecordList::StoredState state{};
    ASSERT_EQ(m_table.ReadAgain(mine, state), 0u);
    EXPECT_EQ(state, CDBRecordList::StoredState::reread);
    ASSERT_EQ(m_table.ReadAgain(mine, state), 0u);
    EXPECT_EQ(state, CDBRecordList::StoredState::same);
    mine->name = "mine";
    ASSERT_EQ(m_table.UpdateRecord(mine), 0u);
    EXPECT_EQ(ReadNameInFile(mine->GetId()), "mine");

    // A delete mark of theirs: what I read again is gone and stays as it was.
    ASSERT_EQ(theirs.ReadAgain(their, state), 0u);
    ASSERT_EQ(theirs.DeleteRecord(their, true), 0u);
    ASSERT_EQ(m_table.ReadAgain(mine, state), 0u);
    // Gone covers two cases: the stored image carries a delete mark, as here, or the record is
    // missing from the file, as at the end. ReadAgain returns 0 in both, so the state has to be
    // checked and not just the status.
    EXPECT_EQ(state, CDBRecordList::StoredState::gone);
    EXPECT_FALSE(mine->IsDeleted());
    mine->number = 2;
    EXPECT_EQ(m_table.DeleteRecord(mine, true), uint32_t(dbRecordChanged));
    EXPECT_EQ(m_table.UpdateRecord(mine), uint32_t(dbRecordChanged));
    ASSERT_EQ(otherEngine.DeleteRecord(kKind, mine->GetId()), 0u);
    // While the marked record was still in the file the answer was dbRecordChanged; once it is
    // really removed, the status turns into dbNoRecord.
    EXPECT_EQ(m_table.UpdateRecord(mine), uint32_t(dbNoRecord));
    ASSERT_EQ(m_table.ReadAgain(mine, state), 0u);
    EXPECT_EQ(state, CDBRecordList::StoredState::gone);
    EXPECT_EQ(CountInFile(), 0u);
}

TEST_F(RecordTable, TheIndexTellsWhichRecordsInMemoryAreStale)
{
    auto* same = new CItem("same", 1);
    auto* changed = new CItem("changed", 2);
    auto* removed = new CItem("removed", 3);
    for (CItem* item : {same, changed, removed})
        ASSERT_EQ(m_table.AddRecord(item), 0u);
    CDBEngine other;
    ASSERT_EQ(other.Open(m_path), 0u);
    std::vector<uint8_t> image;
    CItem("changed by them", 2).SaveToBuffer(image);
    ASSERT_EQ(other.UpdateRecord(kKind, changed->GetId(), image), 0u);
    ASSERT_EQ(other.DeleteRecord(kKind, removed->GetId()), 0u);
    const auto added = Store({{"new", 4}});

    CDBRecordList::StaleRecords stale;
    uint32_t counter = 0;
    ASSERT_EQ(m_table.FindStale(stale, counter), 0u);
    // Unknown holds index entries the table has no record for, changed holds records whose image
    // was replaced, and removed holds records no longer in the index. The record named "same"
    // appears in none of them.
    ASSERT_EQ(stale.unknown.size(), 1u);
    EXPECT_EQ(stale.unknown[0].id, added[0]);
    EXPECT_EQ(stale.changed, std::vector<uint32_t>{changed->GetId()});
    EXPECT_EQ(stale.removed, std::vector<uint32_t>{removed->GetId()});
    const uint32_t before = counter;
    ASSERT_EQ(other.UpdateRecord(kKind, same->GetId(), image), 0u);
    ASSERT_EQ(m_table.FindStale(stale, counter), 0u);
    EXPECT_NE(counter, before);
    // FindStale only reports and refreshes nothing, so "changed" is listed again next to "same".
    // Two entries and not three show that the lists are filled anew on each call.
    EXPECT_EQ(stale.changed.size(), 2u);
}

TEST_F(RecordTable, AfterCompactionOnlyRecordsReadFromTheCopiedImageTakeTheirNewPlaces)
{
    auto* a = new CItem("a", 1);
    auto* b = new CItem("b", 2);
    auto* c = new CItem("c", 3);
    ASSERT_EQ(m_table.AddRecord(a), 0u);
    a->number = 10;
    ASSERT_EQ(m_table.UpdateRecord(a), 0u);  // a dead image before b, for compaction to drop
    ASSERT_EQ(m_table.AddRecord(b), 0u);
    ASSERT_EQ(m_table.AddRecord(c), 0u);
    {
        // Changed by another instance, not heard here.
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        std::vector<uint8_t> image;
        CItem("c by them", 3).SaveToBuffer(image);
        ASSERT_EQ(other.UpdateRecord(kKind, c->GetId(), image), 0u);
    }
    const uint32_t before = b->GetStoredAt();
    ASSERT_EQ(m_engine.CompactProjectFile(), 0u);
    b->number = 20;
    // Compaction moved b's image, but b still remembers the old place, so the update is refused
    // until TakeStoredPlaces has run. The refusal also reads b back, which is why its number is
    // set again afterwards.
    EXPECT_EQ(m_table.UpdateRecord(b), uint32_t(dbRecordChanged));
    std::vector<uint32_t> stale;
    // Takes the moves from the engine after the compaction. Records a and b were read from the
    // images that were copied and get new places; c was read from an image that another instance
    // had replaced since, so its id is returned as stale and its place is not updated.
    m_table.TakeStoredPlaces(m_engine.TakeMovedImages(kKind), stale);
    EXPECT_EQ(stale, std::vector<uint32_t>{c->GetId()});
    EXPECT_NE(b->GetStoredAt(), before);
    b->number = 20;
    EXPECT_EQ(m_table.UpdateRecord(b), 0u);
    EXPECT_EQ(m_table.UpdateRecord(a), 0u);
    EXPECT_EQ(m_table.UpdateRecord(c), uint32_t(dbRecordChanged));
    EXPECT_EQ(c->name, "c by them");
}

// Compaction packs the images from the same place on: a record's image
// another instance changed can land where the old copy in memory was read.
// Also from a file without record headers, whose checksums memory takes
// from the bytes: they are the ones the compacted file's headers keep.
TEST_F(RecordTable, AnOldCopyIsRefusedWhereARewriteOfTheFilePutTheNewerImage)
{
    for (const uint16_t version : {dbfmt::kVersionNew, uint16_t(357)}) {
        SCOPED_TRACE(version);
        const std::string path = m_dir.File("rewritten" + std::to_string(version) + ".ovr");
        ASSERT_TRUE(CreateProjectFile(path, {kKind}));
        {
            std::fstream header(path, std::ios::in | std::ios::out | std::ios::binary);
            // The version is a big-endian word at offset 4, written before any engine opens the
            // file. For 357 the two bytes are 1 and 101, and the engine then treats the file as
            // one without record headers.
            header.seekp(4);
            const char big[2] = {char(version >> 8), char(version & 0xFF)};
            header.write(big, 2);
        }
        CDBEngine engine;
        ASSERT_EQ(engine.Open(path), 0u);
        ASSERT_EQ(engine.HasRecordHeaders(), version == dbfmt::kVersionNew);
        CItemTable table;
        table.SetEngine(&engine);
        auto* a = new CItem("mine", 1);
        ASSERT_EQ(table.AddRecord(a), 0u);
        ASSERT_EQ(engine.CompactProjectFile(), 0u);
        std::vector<uint32_t> stale;
        table.TakeStoredPlaces(engine.TakeMovedImages(kKind), stale);
        ASSERT_TRUE(stale.empty());
        // After the first compaction a is current at this offset. The rest of the test brings a
        // different image to exactly the same offset.
        const uint32_t readAt = a->GetStoredAt();
        {
            CDBEngine other;
            ASSERT_EQ(other.Open(path), 0u);
            std::vector<uint8_t> image;
            // "them" and "mine" both have four letters, so both images take 12 bytes and the next
            // compaction can put the new one where the old one was.
            CItem("them", 2).SaveToBuffer(image);  // as long as this instance's image
            ASSERT_EQ(other.UpdateRecord(kKind, a->GetId(), image), 0u);
        }
        ASSERT_EQ(engine.CompactProjectFile(), 0u);
        std::vector<dbfmt::IndexEntry> entries;
        ASSERT_EQ(engine.GetIndexEntries(kKind, entries), 0u);
        ASSERT_EQ(entries.size(), 1u);
        // With equal offset and equal length, a check of the place alone would let the old copy
        // overwrite the newer image. If the offsets differed, the refusal below would prove
        // nothing about this case, hence an ASSERT.
        ASSERT_EQ(entries[0].offset, readAt);  // what the fixture must show
        ASSERT_TRUE(engine.HasRecordHeaders()) << "the copy writes record headers";

        a->number = 5;
        // TakeStoredPlaces is deliberately not called after the second compaction, so a still
        // stands for the image it was read from and the update must be refused.
        EXPECT_EQ(table.UpdateRecord(a), uint32_t(dbRecordChanged));
        EXPECT_EQ(a->name, "them");
        std::vector<uint8_t> stored;
        ASSERT_EQ(engine.ReadRecord(kKind, a->GetId(), stored), 0u);
        CItem inFile("", 0);
        CMemFile file(std::move(stored));
        inFile.Read(file);
        EXPECT_EQ(inFile.name, "them");
        EXPECT_EQ(inFile.number, 2);
        // Read again, the record is the newer image, and a save of it goes.
        CDBRecordList::StoredState state = CDBRecordList::StoredState::same;
        ASSERT_EQ(table.ReadAgain(a, state), 0u);
        EXPECT_EQ(state, CDBRecordList::StoredState::reread);
        a->number = 6;
        EXPECT_EQ(table.UpdateRecord(a), 0u);
    }
}

// Every item stored again once, in random order, leaves its image at the
// end of the file in no order, as a project's edits do until it is
// compacted. Loading the table, backing the file up and compacting it
// still read each byte of the file about once (not a read-ahead window for
// each record out of place), and give every item in index order.
TEST_F(RecordTable, AnEditedFileIsReadAboutOnceByTheLoadTheBackupAndTheCompaction)
{
    constexpr uint32_t kItems = 6000;  // about 3.4 MB once edited: several read-ahead windows
    CReadCountingFileSystem fs(m_path);
    CServiceGuard fsGuard(SetFileSystem, &fs);
    // The engine's file was opened through the previous file system. It is closed here and opened
    // again after the setup, so that its reads go through the counter.
    m_engine.Close();
    std::vector<std::string> names;
    {
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        // One lock spans all 12,000 writes, 6,000 adds and 6,000 updates.
        ASSERT_EQ(other.Lock(true), 0u);
        std::vector<uint32_t> ids;
        for (uint32_t i = 1; i <= kItems; ++i) {
            std::vector<uint8_t> image;
            CItem(std::string(250, char('a' + i % 26)), int32_t(i)).SaveToBuffer(image);
            uint32_t id = 0;
            ASSERT_EQ(other.AddRecord(kKind, image, id), 0u);
            ids.push_back(id);
            names.push_back(std::to_string(i) + std::string(240, 'e'));
        }
        // A fixed seed, so repeated runs with the same standard library use the same order.
        std::mt19937 random(17);
        std::shuffle(ids.begin(), ids.end(), random);
        for (const uint32_t id : ids) {
            std::vector<uint8_t> image;
            // Relies on the ids of a fresh file running from 1 without gaps, so id 1 takes
            // names[0]. Each name starts with its number, which lets the later comparison detect
            // records in the wrong order.
            CItem(names[id - 1], int32_t(id)).SaveToBuffer(image);
            ASSERT_EQ(other.UpdateRecord(kKind, id, image), 0u);
        }
        ASSERT_EQ(other.Unlock(true), 0u);
    }
    const uint64_t size = std::filesystem::file_size(m_path);
    ASSERT_GT(size, uint64_t(kItems) * 2 * 250);
    ASSERT_EQ(m_engine.Open(m_path), 0u);

    // Reset after Open, so that only the load is counted; the backup and the compaction get their
    // own resets.
    fs.read = 0;
    m_table.LoadAll(false);
    // The limit is one and a half times the file size, about 5.1 MB for 3.4 MB. That leaves room
    // for the index and for overlapping windows, but not for a window per record.
    EXPECT_LT(fs.read, size * 3 / 2) << "the load";
    EXPECT_EQ(m_table.Names(), names);

    fs.read = 0;
    ASSERT_EQ(m_engine.BackupProjectFile(m_dir.File("backup.ovr")), 0u);
    EXPECT_LT(fs.read, size * 3 / 2) << "the backup";

    fs.read = 0;
    ASSERT_EQ(m_engine.CompactProjectFile(), 0u);
    EXPECT_LT(fs.read, size * 3 / 2) << "the compaction";
    // Few bytes read would mean little if the results were wrong, so the compacted file and the
    // backup are both loaded in full and compared in index order.
    for (const std::string& path : {m_path, m_dir.File("backup.ovr")}) {
        CDBEngine copy;
        ASSERT_EQ(copy.Open(path), 0u);
        CItemTable table;
        table.SetEngine(&copy);
        table.LoadAll(false);
        EXPECT_EQ(table.Names(), names) << path;
    }
}

// The load reads the table's images in file order, one piece for neighbours
// a few bytes apart, and never the large records of other kinds that lie
// between them.
TEST_F(RecordTable, TheLoadReadsCloseImagesInOnePieceAndSkipsOtherKindsLargeRecords)
{
    constexpr uint32_t kOther = FourCC("big!");
    constexpr uint32_t kGroups = 40;
    m_engine.Close();
    // The file made by SetUp has a table for kKind only. It is replaced by one with both kinds,
    // after the engine has closed it.
    std::filesystem::remove(m_path);
    ASSERT_TRUE(CreateProjectFile(m_path, {kKind, kOther}));
    std::vector<std::string> names;
    uint64_t large = 0;
    {
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        ASSERT_EQ(other.Lock(true), 0u);
        // ASSERT_EQ returns only from the lambda, which therefore has to return void; a failure is
        // recorded but does not stop the loop.
        auto add = [&](uint32_t kind, const std::vector<uint8_t>& image) {
            uint32_t id = 0;
            ASSERT_EQ(other.AddRecord(kind, image, id), 0u);
        };
        // Each group lies in the file as item, 100 bytes, item, 20,000 bytes. The pair can be read
        // across the small gap in one piece, while the large record separates it from the next
        // pair. Forty groups make 800,000 bytes that the load has no need to read.
        for (uint32_t g = 0; g < kGroups; ++g) {
            for (int k = 0; k < 2; ++k) {
                names.push_back(std::to_string(g) + "." + std::to_string(k) + std::string(200, 'n'));
                std::vector<uint8_t> image;
                CItem(names.back(), int32_t(g)).SaveToBuffer(image);
                add(kKind, image);
                if (k == 0)
                    add(kOther, std::vector<uint8_t>(100, 's'));  // a small gap: one piece
            }
            add(kOther, std::vector<uint8_t>(20000, 'L'));  // a large one: the next piece
            large += 20000;
        }
        ASSERT_EQ(other.Unlock(true), 0u);
    }
    const uint64_t size = std::filesystem::file_size(m_path);
    CReadCountingFileSystem fs(m_path);
    CServiceGuard fsGuard(SetFileSystem, &fs);
    ASSERT_EQ(m_engine.Open(m_path), 0u);
    // Opening the file reads too, so both counters start again just before the load.
    fs.read = fs.calls = 0;
    m_table.LoadAll(false);
    EXPECT_EQ(m_table.Names(), names);
    EXPECT_LT(fs.read, size - large) << "read the other kind's large records";
    // The limit is 60 calls for 80 images. One call per pair takes 40 and leaves some for the
    // index; one call per image would take 80 and fail.
    EXPECT_LT(fs.calls, kGroups * 3 / 2) << "a read for each image, not each pair";
}
