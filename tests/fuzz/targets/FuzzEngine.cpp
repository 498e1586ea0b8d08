// The engine on a whole file: open, read every record the indexes hold,
// read the messages, log in and out, take an edit lock, write and delete a
// record, back it up and compact it; then the file's records are recovered
// into a new file, which is opened in turn.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "store/DBEngine.h"
#include "store/Recovery.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <vector>

namespace {

constexpr uint32_t kKindDefect = FourCC("dfct");

void ReadEverything(CDBEngine& engine)
{
    const dbfmt::Directory directory = engine.GetDirectory();
    for (const dbfmt::DirEntry& entry : directory.entries) {
        if (entry.kind == dbfmt::kFreeKind)
            continue;
        uint32_t count = 0;
        (void)engine.GetRecordCount(entry.kind, count);
        // Positions as far as the index goes, never the directory's count.
        if (engine.GetIndexCount(entry.kind, count) == 0)
            for (uint32_t p = 1; p <= count; ++p) {
                std::vector<uint8_t> data;
                uint32_t id = 0;
                if (engine.ReadRecordAt(entry.kind, p, data, id) == dbBadPosition)
                    break;
            }
        std::vector<uint32_t> ids;
        if (engine.GetRecordIds(entry.kind, 0, 0xFFFFFFFF, ids) == 0)
            for (uint32_t id : ids) {
                std::vector<uint8_t> data;
                (void)engine.ReadRecord(entry.kind, id, data);
                uint8_t part[24];
                uint32_t got = 0;
                (void)engine.ReadRecordPart(entry.kind, id, part, got, sizeof part);
                uint32_t size = 0;
                (void)engine.GetRecordSize(entry.kind, id, &size);
            }
    }
}

void ReadMessages(CDBEngine& engine)
{
    engine.SetNextMessageId(1);
    DBUserMessage message;
    // Each call hands out one message or ends; the index bounds the calls.
    for (uint32_t calls = 0; calls < 100000 && engine.ReadNextUserMessage(message) == 0; ++calls)
        FreeUserMessageData(message);
}

void UseAsAnInstance(CDBEngine& engine)
{
    const uint32_t user = 7;
    (void)engine.LogIn(user);
    engine.SetCurrentUser(user);
    ReadEverything(engine);
    ReadMessages(engine);
    engine.GetFreeSpace();
    std::vector<uint32_t> users;
    (void)engine.GetLoggedInUsers(&users);
    if (engine.LockRecord(kKindDefect, 1, user) == 0)
        (void)engine.UnlockRecord(kKindDefect, 1);
    (void)engine.PostUserMessage(user, 1002, 8, "dfct\0\0\0\1");
    const uint8_t image[] = {1, 2, 3, 4};
    uint32_t id = 0;
    if (engine.AddRecord(kKindDefect, image, sizeof image, id) == 0) {
        (void)engine.UpdateRecord(kKindDefect, id, image, 2);
        (void)engine.DeleteRecord(kKindDefect, id);
    }
    (void)engine.UnlockUserRecords(user);
    (void)engine.LogOut(user);
}

}  // namespace

int FuzzEngine(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size);
    {
        CDBEngine engine;
        if (engine.Open(path) == 0) {
            UseAsAnInstance(engine);
            // Both walk the index entries that exist, whatever the counts say.
            (void)engine.BackupProjectFile(FuzzScratchPath("backup.ovr"));
            (void)engine.CompactProjectFile();
        }
    }
    WriteFuzzFile(data, size);  // recovery starts from the bytes as given
    if (RecoverProjectFile(path) == 0) {
        CDBEngine recovered;
        if (recovered.Open(FuzzScratchPath("recovered.ovr")) == 0)
            ReadEverything(recovered);
    }
    return 0;
}
