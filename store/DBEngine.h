// The record database inside a project file: files, tables and records,
// the file lock, exclusive mode, logins and record edit locks. Every
// operation returns a DBStatus (0 = success); failures inside are thrown as
// a 32-bit status and caught at the operation's surface.
#pragma once

#include "platform/File.h"
#include "store/DBStatus.h"
#include "store/FileFormat.h"
#include "store/FourCC.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBulkAdd;
class CDiskFile;
class CDBTable;

// Orders holes by offset, unsigned.
struct CHoleComparator {
    bool operator()(const dbfmt::Hole& a, const dbfmt::Hole& b) const { return a.offset < b.offset; }
    bool operator()(uint32_t offset, const dbfmt::Hole& b) const { return offset < b.offset; }
};
class CStatusBoxScope;

// Who holds a record's edit lock.
struct DBRecordLockInfo {
    uint16_t slot = 0;
    uint32_t time = 0;    // seconds since 1904, local time
    uint32_t userId = 0;
};

// Tick limits of the waits (60 ticks a second).
constexpr uint32_t kDBWaitLimitTicks = 18000;   // 300 seconds
// Between two tries a wait sleeps from the first step, doubling up to the
// last, so that a freed lock is taken within a few milliseconds.
constexpr uint32_t kDBWaitFirstStepMs = 1;
constexpr uint32_t kDBWaitLastStepMs = 8;
// A waiter for the file lock takes its turn after this long.
constexpr uint32_t kDBTurnAfterMs = 100;
// Another instance holding a single-user file is reported busy this soon.
constexpr uint32_t kDBSingleUserWaitTicks = 300;

// A message from another user as ReadNextUserMessage hands it out; the
// data block is the engine's and FreeUserMessageData releases it.
struct DBUserMessage {
    uint32_t code = 0;
    uint32_t sender = 0;
    uint32_t length = 0;
    uint8_t* data = nullptr;  // length bytes; none when the length is 0
};
void FreeUserMessageData(DBUserMessage& message);

// Where a compaction put a record's image: its offset in the file the
// compacted one replaced, and in the compacted one.
struct DBMovedImage {
    uint32_t id = 0;
    uint32_t from = 0;
    uint32_t to = 0;
};

// Modes of WriteRecord.
enum DBWriteMode : uint16_t {
    dbWriteKeep = 1,         // an existing record is kept (1039)
    dbWriteKeepLarger = 2,   // kept when the new data is smaller (1039), else replaced
    dbWriteReplace = 3,
};

class CDBEngine {
public:
    CDBEngine();
    ~CDBEngine();
    CDBEngine(const CDBEngine&) = delete;
    CDBEngine& operator=(const CDBEngine&) = delete;

    // Files.
    DBStatus Open(const std::string& path);
    // A second engine that only reads, from another thread, the file that
    // holder holds (its file lock, exclusive mode, or a single-user file it
    // has open):
    // a read-only descriptor of its own, no lock taken, the holder's header
    // and directory trusted. The holder keeps its hold until this engine
    // is closed; a change through this engine is refused.
    DBStatus OpenReaderOf(const CDBEngine& holder);
    // A look at a file another instance holds alone: read-only, no lock
    // byte taken or waited for, nothing written. What it reads may be torn
    // by that instance's writes: for words, never for data.
    DBStatus OpenToLook(const std::string& path);
    // Creates a new file; an existing file of that name is never overwritten (1004).
    DBStatus Create(const std::string& path, uint16_t accessType);
    // The same on a file just created empty by the caller (taken over, also
    // on failure). Without flushNow the new blocks wait for the first flush:
    // for a file that is renamed into place only after its final flush.
    DBStatus Create(std::unique_ptr<CDiskFile> file, uint16_t accessType, bool flushNow = true);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // The open found an index, or a record an index names, ending past the
    // file's end: the file was cut short.
    bool IsCutShort() const { return m_cutShort; }
    // After an Open that failed with 1011: whether the table of logged-in
    // users was the damaged block (it is never rewritten blindly, since it
    // holds the logins of others).
    bool OpenFoundDamagedLogins() const { return m_damagedLogins; }
    // After an Open that failed with 1024: whether another instance had the
    // file alone (compaction, recovery, an attachment move) or held it as a
    // single-user project, so the refusal can say so.
    enum class OpenRefusal { none, takenAlone, singleUserInUse };
    OpenRefusal OpenRefusedBecause() const { return m_openRefusal; }
    // Whether this shared engine's last wait for the file lock ended at once
    // (dbBusy) because another instance made the file single-user since it
    // was opened: that one holds the lock until it closes the project, and
    // a file single-user by its header is never written as a shared one.
    bool MetSingleUserHolder() const { return m_metSingleUser; }
    // The open file's name without its folder; empty when closed.
    void GetFilePath(std::string& title) const;
    const std::string& GetFullPath() const { return m_path; }
    CDiskFile* GetFile() const { return m_file.get(); }
    DBStatus SetLockingEnabled(uint16_t flag);
    uint16_t IsLockingEnabled() const { return m_locking; }
    // An engine that only looks, for a thread that cannot ask the user
    // anything: a lock or byte it finds taken is busy at once (no wait, no
    // idling), nothing is told to the user, and nothing in the file or
    // beside it changes (no message purge, no orphaned copy removed, no
    // write). Kept through Close; readers opened of it look only too.
    void SetLookOnly(bool on) { m_lookOnly = on; }
    // The file as its descriptor holds it now, to tell whether it is still
    // the one read: descriptor, whether the path names it, header, length.
    struct FileState {
        FileIdentity identity;
        bool atPath = false;
        uint32_t changeCounter = 0;
        uint32_t opening = 0;
        uint64_t length = 0;
        bool operator==(const FileState&) const = default;
    };
    DBStatus GetFileState(FileState& state);
    // Whether the file is still the one opened, a single-user one also as
    // this engine left it: when not, the user is told (once) and no change
    // is taken from then on.
    DBStatus CheckStillTheFileOpened() { return m_file ? CheckStillAtPath() : DBStatus(dbNoFile); }

    // Tables. A copy gives the index the capacity its records need at once.
    DBStatus AddTable(uint32_t kind, uint32_t capacity = dbfmt::kIndexGrowth);
    DBStatus TableExists(uint32_t kind, dbfmt::DirEntry* entry = nullptr);
    CDBTable* FindTable(uint32_t kind) const;

    // Records.
    DBStatus GetRecordCount(uint32_t kind, uint32_t& count);
    // The entries the table's index holds (0 without an index): unlike the
    // directory's record count, a number the file's length bounds.
    DBStatus GetIndexCount(uint32_t kind, uint32_t& count);
    DBStatus GetRecordSize(uint32_t kind, uint32_t id, uint32_t* size);
    // The ids of the index entries in from..to-1, ascending: what a range of
    // ids taken from the file holds, found without walking the range.
    // A table without an index holds none.
    DBStatus GetRecordIds(uint32_t kind, uint32_t from, uint32_t to, std::vector<uint32_t>& ids);
    // at, when given, gets the offset of the image read: every change of a
    // record appends a new image, so it names the one read (below).
    DBStatus ReadRecord(uint32_t kind, uint32_t id, std::vector<uint8_t>& data, uint32_t* at = nullptr);
    // What tells whether a table changed: its directory entry and its
    // index's live entries, as the file holds them now. Any change of the
    // table's records changes them (an image is never written over).
    DBStatus GetTableState(uint32_t kind, dbfmt::DirEntry& entry, std::vector<dbfmt::IndexEntry>& index);
    // The checksums the record headers of the table's live images hold, in
    // index order, read from the file now: a copy whose images differ from
    // these in their bytes alone (same places, sizes and header) differs
    // here. dbHeaderMismatch for a file without record headers. The headers
    // are read in file order: fileOrder, when it is a permutation of the
    // index's positions (0-based), is taken as that order (a caller that
    // knows the index sorts it beforehand); else the index is sorted here.
    DBStatus GetImageChecksums(uint32_t kind, std::vector<uint16_t>& sums,
                               const std::vector<uint32_t>* fileOrder = nullptr);
    // The positions (0-based) of an index's entries by their offsets.
    static std::vector<uint32_t> FileOrderOf(const std::vector<dbfmt::IndexEntry>& index);
    // position is 1-based; id is set from the index even when the read fails.
    DBStatus ReadRecordAt(uint32_t kind, uint32_t position, std::vector<uint8_t>& data, uint32_t& id,
                          uint32_t* at = nullptr);
    // ReadRecordAt without the copy, for a reader that holds the file
    // exclusively (BeginExclusive): data points into the read-ahead, checked,
    // and stays valid until this engine reads or writes again.
    // storedChecksum, when given, gets the record header's checksum (0 in a
    // file without record headers).
    DBStatus ReadRecordInPlaceAt(uint32_t kind, uint32_t position, const uint8_t*& data, uint32_t& size,
                                 uint32_t& id, uint32_t* at = nullptr, uint16_t* storedChecksum = nullptr)
    {
        const uint16_t* checksum = nullptr;
        const DBStatus s = ReadStoredRecordAt(kind, position, data, size, id, checksum, at);
        if (storedChecksum)
            *storedChecksum = checksum ? *checksum : 0;
        return s;
    }
    // The live index entries of the table in index order (none without an
    // index) and, when given, the index's change counter.
    DBStatus GetIndexEntries(uint32_t kind, std::vector<dbfmt::IndexEntry>& entries, uint32_t* changeCounter = nullptr);
    // Reads at most capacity bytes; size gets the count read.
    DBStatus ReadRecordPart(uint32_t kind, uint32_t id, void* buffer, uint32_t& size, uint32_t capacity);
    DBStatus AddRecord(uint32_t kind, const void* data, uint32_t size, uint32_t& id, uint32_t* at = nullptr);
    DBStatus AddRecord(uint32_t kind, const std::vector<uint8_t>& data, uint32_t& id, uint32_t* at = nullptr)
    {
        return AddRecord(kind, data.data(), uint32_t(data.size()), id, at);
    }
    DBStatus AddRecordFromFile(uint32_t kind, const std::string& path, uint32_t& id);
    DBStatus UpdateRecord(uint32_t kind, uint32_t id, const void* data, uint32_t size);
    DBStatus UpdateRecord(uint32_t kind, uint32_t id, const std::vector<uint8_t>& data)
    {
        return UpdateRecord(kind, id, data.data(), uint32_t(data.size()));
    }
    // An update whose old image must not stay readable (it held a typed
    // password): once the new one is committed, the old bytes are overwritten.
    DBStatus UpdateRecordErasingOld(uint32_t kind, uint32_t id, const std::vector<uint8_t>& data);
    // The update of an image read earlier: only while the index still names
    // the image at readAt (0: whichever it names) and that image's data has
    // the checksum readSum, else dbRecordChanged and nothing written
    // (dbNoRecord once the record is gone). The place alone is not enough:
    // a rewrite of the file can put another image where the one read was.
    // at gets the offset of the image stored.
    DBStatus UpdateReadRecord(uint32_t kind, uint32_t id, uint32_t readAt, uint16_t readSum,
                              const std::vector<uint8_t>& data, bool eraseOld, uint32_t& at);
    DBStatus WriteRecord(uint32_t kind, const void* data, uint32_t size, uint32_t id, uint16_t mode);
    DBStatus DeleteRecord(uint32_t kind, uint32_t id);
    // Extracts into a new file; nothing is left behind on failure.
    DBStatus WriteRecordToFile(uint32_t kind, uint32_t id, const std::string& path);

    // True once after each change of the file (reads only the change counter).
    bool HasChanged();
    uint32_t GetFreeSpace();

    // Blocks.
    DBStatus ReadHeader();
    DBStatus WriteHeader();
    void InitHeader(uint16_t accessType);
    const dbfmt::Header& GetHeader() const { return m_header; }
    dbfmt::Header& Header() { return m_header; }
    DBStatus ReadTableDirectory();
    DBStatus WriteTableDirectory();
    const dbfmt::Directory& GetDirectory() const { return m_directory; }
    DBStatus ReadHoleTable();
    DBStatus WriteHoleTable(bool pad);
    DBStatus AddHole(uint32_t offset, uint32_t size);
    const std::vector<dbfmt::Hole>& GetHoles() const { return m_holes; }
    bool HasRecordHeaders() const { return dbfmt::HasRecordHeaders(m_header.version); }

    // File lock and exclusive mode.
    bool TryLockByte(uint16_t n);
    void UnlockByte(uint16_t n);
    bool IsLockByteTaken(uint16_t n);
    bool IsFileBusy();
    DBStatus WaitWhileFileBusy(uint32_t tickLimit);
    DBStatus WaitForLockByte(uint16_t n, uint32_t tickLimit);
    DBStatus Lock(bool reread);
    DBStatus Unlock(bool write);
    bool IsFileLockHeld() const { return m_fileLockHeld; }
    DBStatus BeginExclusive(uint32_t kind);
    void EndExclusive();
    bool IsExclusive() const { return m_exclusive; }
    int16_t GetExclusiveSlot() const { return m_exclusiveSlot; }

    // Logins.
    DBStatus LogIn(uint32_t userId);
    DBStatus LogOut(uint32_t userId);
    DBStatus IsUserLoggedIn(uint32_t userId, bool& loggedIn);
    // Returns 0xFFFFFFFF without an array.
    DBStatus GetLoggedInUsers(std::vector<uint32_t>* userIds);
    DBStatus RefreshLoginTable();
    uint16_t FindFreeLoginSlot();
    DBStatus UpgradeUserTable();
    DBStatus ReadLoginTable();
    DBStatus WriteLoginTable();
    uint16_t GetOwnLoginSlot() const { return m_ownLoginSlot; }
    const dbfmt::LoginTable& GetLoginTable() const { return *m_loginTable; }

    // Record edit locks.
    DBStatus LockRecord(uint32_t kind, uint32_t id, uint32_t userId);
    DBStatus GetRecordLock(uint32_t kind, uint32_t id, bool& locked, DBRecordLockInfo* info = nullptr);
    DBStatus UnlockRecord(uint32_t kind, uint32_t id);
    DBStatus UnlockUserRecords(uint32_t userId);
    DBStatus ReadLockTable();
    DBStatus WriteLockTable();
    const dbfmt::LockTable& GetLockTable() const { return *m_lockTable; }

    // Messages between users.
    DBStatus PostUserMessage(uint32_t sender, uint32_t code, uint32_t length, const void* data);
    // 1015 when no further message from another user is there.
    DBStatus ReadNextUserMessage(DBUserMessage& message);
    DBStatus PurgeMessages();
    uint32_t GetNextMessageId() const { return m_nextMessageId; }
    void SetNextMessageId(uint32_t id) { m_nextMessageId = id; }
    uint32_t GetCurrentUser() const { return m_currentUser; }
    void SetCurrentUser(uint32_t userId) { m_currentUser = userId; }

    // Maintenance: a copy at a path of the user's, the file rebuilt without
    // dead space in place (the engine then has the new file open).
    DBStatus BackupProjectFile(const std::string& targetPath);
    DBStatus CompactProjectFile();
    // After a backup or compaction that succeeded: whether the flush of the
    // folder after its rename failed (the result is in place; its name may
    // not survive a power loss yet).
    bool RenameLeftUnflushed() const { return m_renameUnflushed; }
    // After a compaction that succeeded: the images it copied of the kind,
    // as the file held them under its hold, by id (an id the old index
    // held twice left out: which image went is not known). Only a record
    // read from the image at from holds what lies at to; taken once.
    std::vector<DBMovedImage> TakeMovedImages(uint32_t kind);
    // Removes the temporary copies that a backup or compaction killed
    // half way left beside the path (named after its file, held by nobody).
    static void RemoveOrphanedCopies(const std::string& beside);
    // Overwrites every image of the kind that no index entry names and
    // that the test picks (an old image that held a typed password).
    DBStatus EraseDeadImages(uint32_t kind,
                             const std::function<bool(uint32_t id, const uint8_t* data, uint32_t size)>& pick);

    // Bulk adds (CBulkAdd): from the first change on, the file lock is held
    // and the changes wait in memory; CommitBulk writes them in one group
    // (the new images, one flush; the entries of stored records, one flush;
    // each table's count, one flush) and releases the lock.
    // lastKind: the table whose records name those of the others (the
    // defects): its count goes last, so that none is seen before what it
    // names.
    void BeginBulk(CBulkAdd* owner, uint32_t lastKind = 0);
    DBStatus CommitBulk();
    void EndBulk();
    bool InBulk() const { return m_bulkOwner != nullptr; }
    CBulkAdd* GetBulk() const { return m_bulkOwner; }
    // Whether the open group has grown large or old enough to commit.
    bool BulkDue() const;
    bool BulkPending() const { return !m_bulkTables.empty() || m_bulkLocked; }
    // The open bulk add's groups change many stored records, none of which
    // may land without the others (numbers moved in a cycle): a table whose
    // stored slots change in more than one place commits by its index
    // moved whole, one word, instead of slot by slot.
    void SetBulkWhole() { m_bulkWhole = true; }
    bool BulkWhole() const { return InBulk() && m_bulkWhole; }
    // The open group must not land (its changes need one that could not
    // be made): its commit fails and takes it back.
    void FailBulk(uint32_t status)
    {
        if (InBulk() && m_bulkFailed == 0)
            m_bulkFailed = status ? status : uint32_t(dbFileError);
    }

    // Every open engine holds lock byte 129 shared; taking it exclusively
    // tells that no other instance has the file open.
    bool TakeFileAlone();
    void ShareFileAgain();
    // TakeFileAlone for an open that must make a shared file single-user:
    // others opening it at the same moment want the same, so the byte is let
    // go while waiting and one of them gets it. Gives up at once when the
    // header says single-user already (another opener won), else after the
    // wait. False leaves the byte shared again where it can.
    bool TakeFileAloneAmongOpeners(uint32_t tickLimit);

    // Inside the engine (and for the engine's own helpers).
    // Raises the table's next id to at least nextId (directory entry written).
    DBStatus RaiseNextId(uint32_t kind, uint32_t nextId);
    // The guarded write of record bytes: refuses (1035) a start inside a fixed block.
    void WriteAt(uint64_t offset, const void* data, uint32_t size);
    // Appending place for size bytes: the end of the file, checked. Holes
    // are never reused (FindHoleForRecord finds none).
    uint32_t FindSpaceForRecord(uint32_t size, bool readHoles = true);
    DBStatus FindHoleForRecord(uint32_t size, uint32_t& offset, uint32_t& holeSize) const;
    // The space of a record that was deleted or replaced stays dead until
    // compaction (an index's, until its table's next move or compaction):
    // nothing to do.
    void ReleaseRecordSpace(uint32_t, uint32_t) {}
    // Flushes what is written so far, unless only this engine knows the
    // file: a record's bytes are durable before what points at them.
    void Barrier();
    // The next write commits the change: from here on, the old bytes of
    // every write are kept, and a failure before the change is durable
    // puts them back.
    void BeginCommit();
    // A write that only tells of a commit (an add's directory entry, whose
    // count and raised next id the committed index proves; the header's
    // change counter follows it). It is made once the change is durable and
    // left for the next flush, whoever makes it, so that it never lands
    // before the commit it tells of.
    void WriteOnceDurable(uint64_t offset, const void* data, uint32_t size);
    // Space for an index at the end of the file, on a 4-byte boundary so
    // that each of its words lies inside one sector.
    uint32_t FindIndexSpace(uint32_t size);
    void TouchedInBulk(CDBTable* table);
    // The entry as the record header at its offset confirms it: a repoint
    // whose offset and size words lie in two sectors can be torn, and the
    // header, durable before any entry named it, gives the image's size.
    dbfmt::IndexEntry ConfirmedEntry(uint32_t kind, const dbfmt::IndexEntry& entry, const uint8_t* header = nullptr);
    void ReadAtOrThrow(uint64_t offset, void* data, uint32_t size);   // short read: 1011
    uint64_t ReadAtSome(uint64_t offset, void* data, uint32_t size);  // short read allowed
    void WriteBlockAt(uint64_t offset, const void* data, uint32_t size);
    void Flush();
    // After a failed change: drop what memory may hold beyond the file.
    void ForgetCaches();
    bool TrustsCache() const { return m_exclusive || m_locking == 0 || m_private || m_bulkLocked || m_reader; }
    // While a maintenance copy has the file to itself (its lock held, or a
    // new file nobody else knows): caches are trusted, and with deferIndexes
    // the indexes, directory entries and header are written once by
    // EndPrivateUse instead of after every record.
    void BeginPrivateUse(bool deferIndexes);
    DBStatus EndPrivateUse();
    bool DefersIndexes() const { return m_deferIndexes; }
    uint32_t DirEntryOffset(uint32_t entry) const
    {
        return m_header.directoryOffset + dbfmt::kDirHeaderSize + dbfmt::kDirEntrySize * entry;
    }
    dbfmt::DirEntry& DirEntryAt(uint32_t entry) { return m_directory.entries[entry]; }
    // Whether the byte range ends inside the file (the cached length is
    // refreshed when it does not).
    bool IsInsideFile(uint64_t offset, uint64_t size);
    // Whether the entry names a whole image of its record: header and
    // checksum as stored (always true in a file without record headers).
    bool IsWholeImage(uint32_t kind, const dbfmt::IndexEntry& entry);

private:
    bool EndsPastFileEnd();
    // At the open, under the file lock: each table's last add that a
    // power loss cut inside its one flush leaves the count (written).
    void DropTornAdds(bool& wrote);
    // opening: the open's own lock, before the header is read (a
    // single-user file's holder is waited for, as another opener may hold
    // the lock for a moment).
    DBStatus LockWithLimit(bool reread, uint32_t tickLimit, bool opening = false);
    // The header in the file says single-user (read without the lock).
    bool FileSaysSingleUser();
    void LockForOperation(bool reread, bool& took, bool changing = false);
    void ReleaseFileLock();
    // The file-replaced refusal: the descriptor no longer the file at the
    // path, or a single-user file's bytes changed under this engine.
    DBStatus CheckStillAtPath();
    // A single-user file's header and length as this engine's own writes
    // left them, and whether the file still has them.
    void NoteFileAsLeft();
    void NoteOwnWrite(uint64_t offset, const void* data, uint64_t size);
    bool IsFileAsLeft() const;
    // A change's journal of old bytes: cleared at its start, and at its
    // end either dropped or, after a failure, written back.
    void StartChange();
    DBStatus EndChange(DBStatus status);
    // A record operation inside the file lock (DBEngine.cpp); inFile tells
    // whether a change answered dbMaybeStored is in the file.
    template <class Body, class Verdict = std::nullptr_t>
    DBStatus RunOperation(bool changing, Body&& body, Verdict&& inFile = nullptr);
    template <class Verdict>
    DBStatus LookUnderLock(Verdict&& inFile);
    // The entry the table holds for the id, as read (none: no record).
    std::optional<dbfmt::IndexEntry> StoredEntry(uint32_t kind, uint32_t id);
    // The same for the login, lock and message tables (DBEngineLocks.cpp).
    template <class Body>
    DBStatus RunSharedOperation(Body&& body);
    CDBTable& TableForOperation(uint32_t kind);
    void ReadRecordData(CDBTable& table, uint32_t kind, const dbfmt::IndexEntry& entry,
                        std::vector<uint8_t>& data);
    // The stored data of a record, checked, without a copy: data points into
    // the read-ahead and stays valid until this engine reads or writes
    // again. checksum points at the verified stored checksum, or is nullptr
    // when the file keeps none.
    const uint8_t* ReadStoredData(uint32_t kind, const dbfmt::IndexEntry& entry, uint32_t& size,
                                  const uint16_t*& checksum);
    // at, when given, gets the offset of the image read.
    DBStatus ReadStoredRecordAt(uint32_t kind, uint32_t position, const uint8_t*& data, uint32_t& size,
                                uint32_t& id, const uint16_t*& checksum, uint32_t* at = nullptr);
    // WriteRecord with the data's checksum already known (nullptr: computed).
    DBStatus WriteRecordChecked(uint32_t kind, const void* data, uint32_t size, uint32_t id, uint16_t mode,
                                const uint16_t* checksum);
    void AppendRecord(CDBTable& table, uint32_t kind, const void* data, uint32_t size, uint32_t& id,
                      bool givenId, const uint16_t* checksum = nullptr, uint32_t* at = nullptr);
    // A record image at offset: header (when the file has them) and data.
    void WriteImage(uint64_t offset, uint32_t kind, uint32_t id, const void* data, uint32_t size,
                    const uint16_t* checksum);
    // While indexes are deferred, bytes appended at the end of the file
    // collect here and go out in large writes.
    void DrainWrites();
    uint64_t FileEnd() const;
    void DeleteRecordInside(CDBTable& table, uint32_t id);
    DBStatus UpdateInside(uint32_t kind, uint32_t id, const void* data, uint32_t size, bool eraseOld,
                          uint32_t readAt = 0, uint16_t readSum = 0, uint32_t* at = nullptr);
    // The checksum of the data of the image the entry names, as the file
    // holds it now.
    uint16_t StoredSumOf(uint32_t kind, const dbfmt::IndexEntry& entry);
    void BumpChangeCounter();
    void CreateInside(const std::string& path, uint16_t accessType, bool flushNow);
    // The new table's index and directory entry, in the order that commits
    // it; a status for a table that cannot be added, file failures thrown.
    uint32_t AddTableInside(uint32_t kind, uint32_t capacity);
    DBStatus OpenInside(const std::string& path);
    // Whether the descriptor is still the file at the path (not renamed
    // away, nor replaced by a rename over it).
    bool IsFileAtPath() const;
    DBStatus ReadLoginTableInside();
    DBStatus RefreshLoginTableInside();
    DBStatus ReadLockTableInside();
    bool IsSlotHeld(uint16_t n) const { return n < m_heldBytes.size() && m_heldBytes.test(n); }
    template <class Test> uint32_t WaitWhile(Test test, uint32_t tickLimit, const bool* hurry = nullptr);
    void FreeLockEntry(dbfmt::LockEntry& e);
    DBStatus GrowHoleTable();
    DBStatus HoldOpenByte();
    bool IsInsideFixedBlock(uint64_t offset) const;
    DBStatus CopyTablesInto(CDBEngine& target, bool compacting, CStatusBoxScope& box);
    DBStatus CopyTablesInside(CDBEngine& target, bool compacting, CStatusBoxScope& box);
    // The records at positions 1 to count of a table, read through the
    // readers on threads of their own, in turns of a run of positions each,
    // and handed to copy in order (Backup.cpp); none when no thread could
    // be started.
    template <class Status, class Copy>
    std::optional<DBStatus> CopyWithReadersBeside(const std::vector<CDBEngine*>& readers, uint32_t kind,
                                                  uint32_t count, Status&& status, Copy&& copy);
    // The tables copied into a new file beside the given path, closed;
    // tempPath names it as soon as it exists, and guard holds it (for the
    // caller to let go once it is renamed). Throws file failures.
    DBStatus WriteCopyBeside(const std::string& beside, bool compacting, CStatusBoxScope& box, std::string& tempPath,
                             std::unique_ptr<CDiskFile>& guard);

    std::unique_ptr<CDiskFile> m_file;
    std::string m_path;
    uint16_t m_locking = 1;
    bool m_cutShort = false;
    uint16_t m_ownLoginSlot = dbfmt::kNoSlot;
    dbfmt::Header m_header;
    std::vector<std::unique_ptr<CDBTable>> m_tables;
    dbfmt::Directory m_directory;
    uint32_t m_lastSeenChange = 0;
    dbfmt::HoleHeader m_holeHeader;
    std::vector<dbfmt::Hole> m_holes;  // sorted by offset
    uint32_t m_holesLoadedAt = 0;
    bool m_holesLoaded = false;
    std::unique_ptr<dbfmt::LoginTable> m_loginTable;
    std::unique_ptr<dbfmt::LockTable> m_lockTable;
    bool m_exclusive = false;
    int16_t m_exclusiveSlot = -1;
    bool m_fileLockHeld = false;
    uint32_t m_nextMessageId = 0;
    uint32_t m_currentUser = 0;
    bool m_damagedLogins = false;
    OpenRefusal m_openRefusal = OpenRefusal::none;
    bool m_metSingleUser = false;

    std::bitset<1024> m_heldBytes;  // lock bytes this engine holds
    bool m_dirty = false;           // written since the last flush
    uint64_t m_writes = 0;          // writes made, to tell whether a failed change wrote
    dbfmt::Header m_storedHeader;   // as last read or written
    struct Undo {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    bool m_journaling = false;
    std::vector<Undo> m_undo;
    std::vector<Undo> m_onceDurable;  // WriteOnceDurable's, waiting for the change's flush
    // The header's bytes as the next write of it stores them.
    void HeaderToWrite(uint8_t* b);
    bool m_toldUnflushed = false;     // some were written since the last flush
    void WriteWaitingForDurable();
    CBulkAdd* m_bulkOwner = nullptr;
    bool m_bulkLocked = false;      // the open group has changes under the file lock
    bool m_bulkOwnsLock = false;    // it took the lock (else a caller holds it)
    uint32_t m_bulkFailed = 0;      // a change of the open group failed: it cannot commit
    std::vector<CDBTable*> m_bulkTables;  // in the order the group first touched them
    uint64_t m_bulkStart = 0;       // ticks
    uint64_t m_bulkFileStart = 0;   // the file's length when the group began
    uint32_t m_bulkLastKind = 0;
    bool m_bulkWhole = false;
    bool m_bulkLockTable = false;       // the edit-lock table in memory is the group's
    bool m_bulkLockTableDirty = false;  // and differs from the file's
    // The edit-lock table the group changed goes out before its lock does.
    void WriteBulkLockTable();
    // The group's end: its tables' bulk state, its lock; lost, what it
    // appended and the caches made from it.
    void EndGroup(bool lost);
    uint64_t m_bulkBytes = 0;
    bool m_forgetOnNextLock = false;
    bool m_private = false;
    bool m_reader = false;  // OpenReaderOf: reads under another engine's hold, never locks or writes
    // Compaction copies the file: a change now would go with the old file.
    bool m_copyingAway = false;
    bool m_renameUnflushed = false;
    // The last compaction's moved images by kind (TakeMovedImages).
    std::vector<std::pair<uint32_t, std::vector<DBMovedImage>>> m_movedImages;
    // Fills m_movedImages from this file's indexes and the copy's, both
    // held by this operation alone.
    DBStatus NoteMovedImages(CDBEngine& copy);
    bool m_lookOnly = false;  // SetLookOnly
    bool m_deferIndexes = false;
    bool m_unnamed = false;  // a new file renamed into place after its final flush
    bool m_toldReplaced = false;
    bool m_drawOpening = false;  // the next header write draws the opening word (dbfmt::Header::opening)
    bool m_leftKnown = false;
    uint8_t m_leftHeader[dbfmt::kHeaderSize] = {};
    uint64_t m_leftLength = 0;
    uint64_t m_knownLength = 0;
    // Read-ahead while nobody else can write (exclusive or single-user):
    // records lie one after another, so one read serves many.
    const uint8_t* ReadAhead(uint64_t offset, uint32_t size);
    // Whether the read-ahead holds the bytes at offset; where, when it does.
    const uint8_t* FindAhead(uint64_t offset, uint32_t size) const;
    // The images of the table's next live entries from the 0-based position
    // on, read in the order they lie in the file: records that updates left
    // out of place cost one read each, never a window each.
    void GatherAhead(const CDBTable& table, uint32_t position);
    // A reader of one run of positions gathers no further than its end
    // (0-based, exclusive; 0: the table's end).
    uint32_t m_gatherEnd = 0;
    std::vector<uint8_t> m_ahead;
    uint64_t m_aheadOffset = 0;  // the span that the pieces lie in
    uint64_t m_aheadSize = 0;    // 0: nothing held
    struct AheadPiece {
        uint64_t offset;
        uint64_t size;
        size_t at;  // in m_ahead
    };
    std::vector<AheadPiece> m_aheadPieces;  // by offset; empty: one window at m_aheadOffset
    std::vector<uint8_t> m_behind;  // bytes at m_behindAt not yet written
    uint64_t m_behindAt = 0;
    uint16_t m_lastChecksum = 0;  // of the record ReadStoredData handed out
};

// File helpers: platform file errors become 1011 (a failed write shows the
// operating system's error text first); a short read is not an error.
DBStatus ReadFileAt(CDiskFile& file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got = nullptr);
DBStatus WriteFileAt(CDiskFile& file, const void* buffer, uint32_t size, uint64_t offset);
DBStatus FillFileRange(CDiskFile& file, uint8_t value, uint32_t size, uint64_t offset);
