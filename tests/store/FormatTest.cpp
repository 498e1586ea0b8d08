/*
 * Checks the stored form of a project file from both sides: the engine writes and the tests read
 * the raw bytes, or the tests patch bytes and the engine must accept or refuse them. Most patches
 * are made while no engine has the file open, so the next Open meets them. The shared-table test
 * patches behind an open engine instead, and relies on each call reading the table from the file
 * again. Offsets are written out as numbers, so moving a block in the format breaks these tests.
 */
#include "tests/store/EngineTestSupport.h"

#include "store/Checksum.h"
#include "store/DBStatus.h"
#include "store/DBTable.h"
#include "store/FileFormat.h"

using namespace dbfmt;

TEST(FormatChecksum, KnownValues)
{
    EXPECT_EQ(ComputeRecordChecksum("", 0), 0);
    EXPECT_EQ(ComputeRecordChecksum("abc", 3), 0x620B);
    // Sums wrap at 65536 and do not depend on how the bytes are split.
    const auto data = Pattern(7, 10001);
    uint16_t byByte = 0;
    for (uint8_t b : data)
        byByte = ChecksumAdd(byByte, &b, 1);
    EXPECT_EQ(ComputeRecordChecksum(data.data(), uint32_t(data.size())), byByte);
    // The sum of the first 5000 bytes is the starting value for the other 5001, so a split at an
    // odd count must give the same result.
    EXPECT_EQ(ChecksumAdd(ComputeRecordChecksum(data.data(), 5000), data.data() + 5000, 5001), byByte);
    // Every byte value, at starts off any alignment and lengths around the
    // sizes the sum takes in large steps.
    std::vector<uint8_t> every(8192 + 64);
    // Since 7 is odd, each run of 256 bytes takes every value once; i / 256 shifts the next run,
    // so byte 256 is 1 where byte 0 is 0.
    for (size_t i = 0; i < every.size(); ++i)
        every[i] = uint8_t(i * 7 + i / 256);
    // The furthest read ends at 63 + 8192 = 8255, inside the 8256 bytes of the buffer.
    for (size_t start : {0, 1, 33, 63}) {
        for (size_t length : {255, 256, 257, 320, 4095, 8192}) {
            uint16_t expected = 0;
            for (size_t i = 0; i < length; ++i)
                expected = ChecksumAdd(expected, &every[start + i], 1);
            EXPECT_EQ(ComputeRecordChecksum(every.data() + start, uint32_t(length)), expected)
                << "start " << start << " length " << length;
        }
    }
}

TEST(FormatStatus, EveryCodeHasItsText)
{
    EXPECT_STREQ(DBStatusText(dbBusy), "The file is busy.");
    EXPECT_STRNE(DBStatusText(dbChecksumMismatch), DBStatusText(dbHeaderMismatch));
    // 1003 stands for a code without a text of its own, which must fall back to the unknown-error
    // text.
    EXPECT_STREQ(DBStatusText(1003), DBStatusText(dbUnknownError));
}

using FormatFile = EngineTest;

TEST_F(FormatFile, NewFileLayout)
{
    CDBEngine e;
    ASSERT_EQ(e.Create(Path(), 1), 0u);
    e.Close();
    const auto b = FileBytes(Path());
    // The blocks lie back to back. The directory, for example, has 12 bytes before its 32 entries
    // of 20 bytes, so it runs from 392 to 392 + 12 + 640 = 1044, where the logins begin.
    ASSERT_EQ(b.size(), 8796u);
    EXPECT_EQ(LoadBig32(&b[0]), FourCC("dbdb"));
    EXPECT_EQ(LoadBig16(&b[4]), 358);
    EXPECT_EQ(LoadBig16(&b[6]), 1);
    EXPECT_EQ(LoadBig32(&b[8]), 392u);    // directory
    EXPECT_EQ(LoadBig32(&b[12]), 128u);   // system block
    EXPECT_EQ(LoadBig32(&b[16]), 3880u);  // holes
    EXPECT_EQ(LoadBig32(&b[20]), 1044u);  // logins
    EXPECT_EQ(LoadBig32(&b[24]), 0u);     // change counter
    EXPECT_EQ(LoadBig32(&b[28]), 4928u);  // edit locks
    for (size_t i = 32; i < 392; ++i)
        ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(LoadBig32(&b[392]), FourCC("tabl"));
    EXPECT_EQ(LoadBig16(&b[396]), 32);
    EXPECT_EQ(LoadBig16(&b[398]), 1);
    EXPECT_EQ(LoadBig32(&b[404]), FourCC("msgs"));
    EXPECT_EQ(LoadBig32(&b[408]), 0u);
    EXPECT_EQ(LoadBig32(&b[412]), 1u);
    EXPECT_EQ(LoadBig32(&b[416]), 7240u);
    // Slot 0 holds the message table; the other 31 are free. A free slot has offset 0 in the field
    // where slot 0 has 7240, yet the field before it is 1 in both.
    for (int i = 1; i < 32; ++i) {
        const uint8_t* e20 = &b[404 + 20 * i];
        EXPECT_EQ(LoadBig32(e20), FourCC("????"));
        EXPECT_EQ(LoadBig32(e20 + 8), 1u);
        EXPECT_EQ(LoadBig32(e20 + 12), 0u);
    }
    EXPECT_EQ(LoadBig32(&b[1044]), FourCC("user"));
    EXPECT_EQ(LoadBig32(&b[1048]), 128u);
    EXPECT_EQ(LoadBig32(&b[3880]), FourCC("spac"));
    EXPECT_EQ(LoadBig32(&b[3884]), 128u);
    EXPECT_EQ(LoadBig32(&b[4928]), 0u);
    EXPECT_EQ(LoadBig32(&b[4936]), FourCC("????"));
    EXPECT_EQ(LoadBig32(&b[4936 + 14]), 0u);  // time 0 in a new table
    EXPECT_EQ(LoadBig32(&b[7240]), FourCC("indx"));
    EXPECT_EQ(LoadBig32(&b[7244]), 128u);
}

TEST_F(FormatFile, CreateNeverOverwrites)
{
    NewProject();
    const auto before = FileBytes(Path());
    CDBEngine e;
    EXPECT_EQ(e.Create(Path(), 1), uint32_t(dbCreateFailed));
    EXPECT_EQ(FileBytes(Path()), before);
    // A missing folder gives the same status as a file that already exists.
    EXPECT_EQ(e.Create(dir.File("missing/x.ovr"), 1), uint32_t(dbCreateFailed));
}

TEST_F(FormatFile, VersionsOpenedAndRefused)
{
    const std::string path = NewProject();
    const struct {
        uint16_t version;
        uint32_t status;
    } cases[] = {{335, dbVersionTooOld}, {336, 0}, {352, 0}, {357, 0}, {358, 0}, {359, dbVersionTooNew}};
    for (const auto& c : cases) {
        // One file is patched anew each round; the engine of the round before is destroyed by
        // then.
        PatchBig16(path, 4, c.version);
        CDBEngine e;
        EXPECT_EQ(e.Open(path), c.status) << c.version;
        EXPECT_EQ(e.IsOpen(), c.status == 0);
    }
    // The last round left version 359 in the file, so the status expected below also shows that
    // the signature is judged before the version.
    PatchBig32(path, 0, FourCC("xxxx"));
    CDBEngine e;
    EXPECT_EQ(e.Open(path), uint32_t(dbNotProjectFile));
    EXPECT_EQ(e.Open(dir.File("none.ovr")), uint32_t(dbCannotOpen));
}

TEST_F(FormatFile, RecordHeadersFollowTheVersion)
{
    for (uint16_t version : {352, 357, 358, 340}) {
        // Each version needs its own file name, as Create refuses an existing file.
        const std::string path = NewProject(1, "v" + std::to_string(version) + ".ovr");
        PatchBig16(path, 4, version);
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        const auto data = Pattern(version, 100);
        uint32_t id = 0;
        ASSERT_EQ(e.AddRecord(kDefects, data, id), 0u);
        // This copy of the entry outlives Close, after which its offset is used to find the record
        // in the raw bytes.
        const auto entry = e.FindTable(kDefects)->EntryAt0(0);
        // Having a header does not follow from the order of versions: 352 and 358 write one, 340
        // and 357 do not.
        const bool headers = version == 352 || version == 358;
        // The entry's size counts the header: 20 + 100 = 120 bytes, while the length stored inside
        // the header stays 100.
        EXPECT_EQ(entry.size, headers ? 120u : 100u) << version;
        e.Close();
        const auto b = FileBytes(path);
        if (headers) {
            EXPECT_EQ(LoadBig32(&b[entry.offset]), FourCC("RcRd"));
            EXPECT_EQ(LoadBig32(&b[entry.offset + 4]), kDefects);
            EXPECT_EQ(LoadBig32(&b[entry.offset + 8]), id);
            EXPECT_EQ(LoadBig32(&b[entry.offset + 12]), 100u);
            EXPECT_EQ(LoadBig16(&b[entry.offset + 16]), ComputeRecordChecksum(data.data(), 100));
        } else {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + entry.offset));
        }
        // Read back through a fresh opening, both forms must return the bare data, with no header
        // in front.
        ASSERT_EQ(e.Open(path), 0u);
        std::vector<uint8_t> back;
        EXPECT_EQ(e.ReadRecord(kDefects, id, back), 0u);
        EXPECT_EQ(back, data);
    }
}

TEST_F(FormatFile, ShortLoginTableUpgrade)
{
    const std::string path = NewProject();
    for (uint16_t version : {340, 352}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // Only the version word changes, yet it makes the engine use the login table at 1044 in
        // its short form.
        PatchBig16(path, 4, version);
        CDBEngine a;
        ASSERT_EQ(a.Open(path), 0u);
        ASSERT_EQ(a.LogIn(5), 0u);
        auto b = FileBytes(path);
        // Short form: 6-byte entries.
        EXPECT_EQ(LoadBig32(&b[1044 + 20]), 5u);
        EXPECT_EQ(LoadBig16(&b[1044 + 24]), 200);
        const size_t length = b.size();
        ASSERT_EQ(a.UpgradeUserTable(), 0u);
        b = FileBytes(path);
        // The upgrade keeps the record form: 352 becomes 358, both with record headers, and 340
        // becomes 357, both without.
        EXPECT_EQ(LoadBig16(&b[4]), version == 352 ? 358 : 357);
        // The new table is appended at the old end of the file and the header's login offset is
        // pointed at it. Its 2836 bytes equal the room between 1044 and 3880 in a new file.
        EXPECT_EQ(LoadBig32(&b[20]), length);
        EXPECT_EQ(LoadBig32(&b[length + 20]), 5u);
        EXPECT_EQ(b.size(), length + 2836);
        // The login made before the upgrade must carry over, and the same engine must go on
        // working with the moved table.
        bool in = false;
        EXPECT_EQ(a.IsUserLoggedIn(5, in), 0u);
        EXPECT_TRUE(in);
        EXPECT_EQ(a.LogOut(5), 0u);
        a.Close();
        // Back to the original layout for the next round.
        PatchBig32(path, 20, 1044);
    }
}

TEST_F(FormatFile, DirectoryLimits)
{
    CDBEngine e;
    ASSERT_EQ(e.Create(Path(), 1), 0u);
    EXPECT_EQ(e.AddTable(FourCC("msgs")), uint32_t(dbTableExists));
    // The message table already fills one slot, so 30 more bring the count to 31.
    for (int i = 1; i < 31; ++i)
        ASSERT_EQ(e.AddTable(FourCC("t000") + i), 0u) << i;
    // 31 in use is valid; a 32nd would not be.
    EXPECT_EQ(e.AddTable(FourCC("zzzz")), uint32_t(dbDirectoryFull));
    e.Close();
    ASSERT_EQ(e.Open(Path()), 0u);
    EXPECT_EQ(e.GetDirectory().inUse, 31);
    e.Close();
    // This is the in-use count, at byte 398 of the file. Open must refuse 32 although the
    // directory has 32 slots.
    PatchBig16(Path(), 392 + 6, 32);
    EXPECT_EQ(e.Open(Path()), uint32_t(dbFileError));
}

TEST_F(FormatFile, InvalidSharedTables)
{
    const std::string path = NewProject();
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    ASSERT_EQ(e.LogIn(1), 0u);
    // An edit-lock table whose count is 128 is invalid.
    PatchBig32(path, 4928, 128);
    // Starts as true so that the check below proves the failing call sets it to false.
    bool locked = true;
    EXPECT_EQ(e.GetRecordLock(kDefects, 1, locked), uint32_t(dbFileError));
    EXPECT_FALSE(locked);
    EXPECT_EQ(e.LockRecord(kDefects, 1, 1), uint32_t(dbFileError));
    // With the count put back, the same open engine must succeed at once, so the earlier error may
    // not stick.
    PatchBig32(path, 4928, 0);
    EXPECT_EQ(e.LockRecord(kDefects, 1, 1), 0u);
    // An invalid login table is reported, never replaced in the file.
    const auto before = FileBytes(path);
    // The word at 8 in the login table is 1 with one user logged in; 200 makes the table invalid.
    PatchBig32(path, 1044 + 8, 200);
    std::vector<uint32_t> users;
    EXPECT_EQ(e.GetLoggedInUsers(&users), uint32_t(dbFileError));
    EXPECT_EQ(e.LogIn(2), uint32_t(dbFileError));
    PatchBig32(path, 1044 + 8, 1);
    // Matches only if neither failed call wrote to the file and the patched word was 1 before,
    // since the earlier bytes were taken ahead of the patch.
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(e.GetLoggedInUsers(&users), 0u);
    // User 2 must be absent, as that login was refused.
    EXPECT_EQ(users, std::vector<uint32_t>{1});
}
