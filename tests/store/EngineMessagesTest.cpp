#include "tests/store/EngineTestSupport.h"

#include "store/DBTable.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

using namespace dbfmt;

namespace {

constexpr uint32_t kMsgs = FourCC("msgs");

struct Received {
    uint32_t status = 0;
    uint32_t code = 0;
    uint32_t sender = 0;
    std::vector<uint8_t> data;
};

Received Next(CDBEngine& e)
{
    DBUserMessage m;
    Received r;
    r.status = e.ReadNextUserMessage(m);
    r.code = m.code;
    r.sender = m.sender;
    if (m.data)
        r.data.assign(m.data, m.data + m.length);
    EXPECT_EQ(m.data == nullptr, m.length == 0);
    FreeUserMessageData(m);
    EXPECT_EQ(m.data, nullptr);
    return r;
}

}  // namespace

using EngineMessages = EngineTest;

TEST_F(EngineMessages, PostedBetweenTwoEnginesInOrder)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    const uint8_t eight[8] = {'d', 'f', 'c', 't', 0, 0, 0, 7};
    const uint32_t before = a.GetHeader().changeCounter;
    ASSERT_EQ(a.PostUserMessage(1, 1002, 8, eight), 0u);
    ASSERT_EQ(b.PostUserMessage(2, 1003, 3, "xyz"), 0u);
    ASSERT_EQ(a.PostUserMessage(1, 1003, 0, nullptr), 0u);
    // Nine bytes are not posted, and nothing is written.
    const auto bytes = FileBytes(path);
    ASSERT_EQ(a.PostUserMessage(1, 1002, 9, "123456789"), 0u);
    EXPECT_EQ(FileBytes(path), bytes);
    uint32_t count = 0;
    ASSERT_EQ(a.GetRecordCount(kMsgs, count), 0u);
    EXPECT_EQ(count, 3u);
    // The record addition and the message itself each count as a change.
    ASSERT_EQ(b.ReadHeader(), 0u);
    EXPECT_EQ(b.GetHeader().changeCounter, before + 6);

    Received r = Next(b);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.code, 1002u);
    EXPECT_EQ(r.sender, 1u);
    EXPECT_EQ(r.data, std::vector<uint8_t>(eight, eight + 8));
    r = Next(b);  // its own message is passed over
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.code, 1003u);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(Next(b).status, uint32_t(dbNoMessage));

    r = Next(a);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.sender, 2u);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(Next(a).status, uint32_t(dbNoMessage));

    // An instance that opens later sees only what is posted after it opened.
    CDBEngine c;
    ASSERT_EQ(c.Open(path), 0u);
    ASSERT_EQ(c.LogIn(3), 0u);
    EXPECT_EQ(Next(c).status, uint32_t(dbNoMessage));
    ASSERT_EQ(a.PostUserMessage(1, 1002, 2, "hi"), 0u);
    r = Next(c);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(Next(b).code, 1002u);
}

TEST_F(EngineMessages, SingleUserFileNeitherPostsNorReads)
{
    const std::string path = NewProject(0);
    CDBEngine a;
    ASSERT_EQ(a.Open(path), 0u);
    const auto bytes = FileBytes(path);
    EXPECT_EQ(a.PostUserMessage(1, 1002, 4, "abcd"), 0u);
    EXPECT_EQ(FileBytes(path), bytes);
    EXPECT_EQ(Next(a).status, uint32_t(dbNoMessage));
}

TEST_F(EngineMessages, BadMessagesArePassedOverBusyOnesTriedAgain)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    for (uint32_t code = 1; code <= 5; ++code)
        ASSERT_EQ(a.PostUserMessage(1, code, 1, "m"), 0u);
    // 2: data smashed (checksum); 3: deleted; 4: a stored length of 200.
    const IndexEntry second = a.FindTable(kMsgs)->EntryAt0(1);
    PatchBytes(path, second.offset + kRecordHeaderSize + 3, {0x55});
    ASSERT_EQ(a.DeleteRecord(kMsgs, 3), 0u);
    uint8_t big[24] = {};
    StoreBig32(big, 4);
    StoreBig32(big + 8, 1);
    StoreBig32(big + 12, 200);
    ASSERT_EQ(a.UpdateRecord(kMsgs, 4, big, 24), 0u);

    EXPECT_EQ(Next(b).code, 1u);
    // Another instance holds the file lock: busy, and the same message is
    // read once the lock is free.
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    CDBEngine holder;
    ASSERT_EQ(holder.Open(path), 0u);
    ASSERT_EQ(holder.Lock(true), 0u);
    EXPECT_EQ(Next(b).status, uint32_t(dbBusy));
    ASSERT_EQ(holder.Unlock(false), 0u);
    const Received r = Next(b);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.code, 5u);
    EXPECT_EQ(Next(b).status, uint32_t(dbNoMessage));
}

TEST_F(EngineMessages, PurgeLeavesRangesOutsideTheMessagesAlone)
{
    const std::string path = NewProject();
    IndexEntry good;
    uint32_t indexOffset = 0;
    {
        CDBEngine a;
        ASSERT_EQ(a.Open(path), 0u);
        ASSERT_EQ(a.LogIn(1), 0u);
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(a.PostUserMessage(1, 1002, 1, "m"), 0u);
        good = a.FindTable(kMsgs)->EntryAt0(2);
        indexOffset = a.FindTable(kMsgs)->DirEntry().indexOffset;
    }
    // Entry 1 points into the table directory, entry 2 past the end.
    const uint64_t entries = indexOffset + kIndexHeaderSize;
    PatchBig32(path, entries + 4, 400);
    PatchBig32(path, entries + 12 + 4, uint32_t(FileBytes(path).size()) - 10);
    const auto before = FileBytes(path);
    CDBEngine c;
    ASSERT_EQ(c.Open(path), 0u);
    const auto after = FileBytes(path);
    // Only the message table's own entry changed in the directory.
    EXPECT_TRUE(std::equal(before.begin() + 392, before.begin() + 404, after.begin() + 392));
    EXPECT_TRUE(std::equal(before.begin() + 424, before.begin() + 392 + kDirectorySize, after.begin() + 424));
    for (uint32_t k = 0; k < good.size; ++k)
        ASSERT_EQ(after[good.offset + k], 0xFE);
    EXPECT_EQ(c.GetFreeSpace(), good.size);
    uint32_t count = 9;
    ASSERT_EQ(c.GetRecordCount(kMsgs, count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(c.AddTable(FourCC("task")), 0u);  // the directory is intact
}

// The range from the next message to read up to the table's next id comes
// from the file: only the messages its index holds are visited, whatever
// the gap (stepping through four billion ids would hold the file lock for
// hours).
TEST_F(EngineMessages, AGapOfIdsCostsNothing)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    ASSERT_EQ(a.PostUserMessage(1, 7, 0, nullptr), 0u);
    ASSERT_EQ(a.RaiseNextId(kMsgs, 0x10000000), 0u);
    ASSERT_EQ(a.PostUserMessage(1, 8, 0, nullptr), 0u);
    ASSERT_EQ(b.PostUserMessage(2, 9, 0, nullptr), 0u);  // its own: skipped
    ASSERT_EQ(a.RaiseNextId(kMsgs, 0xFFFFFFF0), 0u);
    EXPECT_EQ(Next(b).code, 7u);
    EXPECT_EQ(Next(b).code, 8u);
    EXPECT_EQ(Next(b).status, uint32_t(dbNoMessage));
    EXPECT_EQ(b.GetNextMessageId(), 0xFFFFFFF0u);
    ASSERT_EQ(a.PostUserMessage(1, 10, 0, nullptr), 0u);
    EXPECT_EQ(Next(b).code, 10u);
}

// A message table without an index passes the format's checks: it holds no
// messages, and the first open purges nothing instead of failing.
TEST_F(EngineMessages, ATableWithoutAnIndexIsEmpty)
{
    const std::string path = NewProject();
    uint32_t entryOffset = 0;
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        for (uint32_t i = 0; i < kDirEntryCount; ++i)
            if (e.GetDirectory().entries[i].kind == kMsgs)
                entryOffset = e.DirEntryOffset(i);
    }
    ASSERT_NE(entryOffset, 0u);
    PatchBig32(path, entryOffset + 12, 0);
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    EXPECT_EQ(Next(b).status, uint32_t(dbNoMessage));
}
