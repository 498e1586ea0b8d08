// The multi-user half of the engine: the file lock, exclusive mode, logins
// and record edit locks. Nothing here does anything in a single-user file.
#include "store/DBEngine.h"

#include "foundation/ByteOrder.h"
#include "foundation/Dates.h"
#include "foundation/Idle.h"
#include "foundation/Status.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/DBEngineInternal.h"
#include "store/DBTable.h"

#include <algorithm>
#include <cstring>

using namespace dbfmt;

namespace {

const char kFileReplacedText[] =
    "The project file was moved or replaced by another program. Nothing more can be saved in it: "
    "please close the project and open it again.";

}  // namespace

// ---- lock bytes ----

bool CDBEngine::TryLockByte(uint16_t n)
{
    // A byte this engine holds is never locked again: an open file
    // description would grant it twice without complaint.
    if (!m_file || IsSlotHeld(n))
        return false;
    bool ok = false;
    try {
        ok = m_file->TryLockByte(kLockByteBase + n);
    } catch (...) {
        ok = false;
    }
    if (ok)
        m_heldBytes.set(n);
    return ok;
}

void CDBEngine::UnlockByte(uint16_t n)
{
    if (!m_file)
        return;
    try {
        Flush();
    } catch (...) {
    }
    if (!IsSlotHeld(n))
        return;
    try {
        m_file->UnlockByte(kLockByteBase + n);
    } catch (...) {
    }
    m_heldBytes.reset(n);
}

bool CDBEngine::IsLockByteTaken(uint16_t n)
{
    if (n == m_ownLoginSlot || IsSlotHeld(n))
        return true;
    if (!m_file)
        return true;
    try {
        return m_file->IsByteLockedByOther(kLockByteBase + n);
    } catch (...) {
        return true;
    }
}

bool CDBEngine::IsFileBusy()
{
    if (m_locking == 0 || !m_file)
        return false;
    try {
        // The whole range at once: it is asked twice for every change.
        return m_file->IsByteLockedByOther(kBusyTestOffset, kBusyTestSize);
    } catch (...) {
        return true;
    }
}

// Tries again after a short sleep that doubles up to a limit, so that a
// freed lock is seen within milliseconds; the idle hook is called every 5
// ticks. The deadline is measured on the monotonic clock.
template <class Test> uint32_t CDBEngine::WaitWhile(Test test, uint32_t tickLimit, const bool* hurry)
{
    constexpr uint64_t kIdleMs = 5 * 1000 / 60;
    const uint64_t deadline = Clock().MonotonicMs() + (uint64_t(tickLimit) * 1000 + 59) / 60;
    if (!test())
        return 0;
    if (m_lookOnly)
        return dbBusy;
    uint64_t nextIdle = Clock().MonotonicMs() + kIdleMs;
    uint32_t step = kDBWaitFirstStepMs;
    for (;;) {
        const uint64_t now = Clock().MonotonicMs();
        if (now >= deadline) {
            test();
            return dbBusy;
        }
        Clock().SleepMs(uint32_t(std::min<uint64_t>(step, deadline - now)));
        // A waiter whose turn it is tries at the shortest step: the others
        // wait for it.
        step = hurry && *hurry ? kDBWaitFirstStepMs : std::min(step * 2, kDBWaitLastStepMs);
        if (Clock().MonotonicMs() >= nextIdle) {
            IdleHook(16);
            nextIdle = Clock().MonotonicMs() + kIdleMs;
        }
        if (!test())
            return 0;
    }
}

DBStatus CDBEngine::WaitWhileFileBusy(uint32_t tickLimit)
{
    return WaitWhile([this] { return IsFileBusy(); }, tickLimit);
}

DBStatus CDBEngine::WaitForLockByte(uint16_t n, uint32_t tickLimit)
{
    return WaitWhile([this, n] { return IsLockByteTaken(n); }, tickLimit);
}

// ---- the open byte ----

DBStatus CDBEngine::HoldOpenByte()
{
    auto refused = [this] {
        try {
            return !m_file->TryLockByte(kLockByteBase + kOpenLockByte, false);
        } catch (...) {
            return true;
        }
    };
    return WaitWhile(refused, kDBSingleUserWaitTicks);
}

bool CDBEngine::TakeFileAlone()
{
    if (!m_file)
        return false;
    try {
        // Turns this description's shared lock into an exclusive one; refused
        // while any other description holds the byte.
        return m_file->TryLockByte(kLockByteBase + kOpenLockByte, true);
    } catch (...) {
        return false;
    }
}

bool CDBEngine::TakeFileAloneAmongOpeners(uint32_t tickLimit)
{
    if (!m_file)
        return false;
    const uint64_t openByte = kLockByteBase + kOpenLockByte;
    bool alone = false;
    auto refused = [&] {
        try {
            // From shared first; from nothing on later tries.
            alone = m_file->TryLockByte(openByte, true);
            if (alone)
                return false;
            m_file->UnlockByte(openByte);
        } catch (...) {
            alone = false;
        }
        // Another opener made it single-user meanwhile: it is that one's now.
        uint8_t peek[8] = {};
        try {
            return !(ReadAtSome(0, peek, sizeof peek) == sizeof peek && LoadBig16(peek + 6) == 0);
        } catch (...) {
            return true;
        }
    };
    (void)WaitWhile(refused, tickLimit);  // alone tells how it ended
    if (!alone)
        ShareFileAgain();
    return alone;
}

void CDBEngine::ShareFileAgain()
{
    if (!m_file)
        return;
    try {
        m_file->TryLockByte(kLockByteBase + kOpenLockByte, false);
    } catch (...) {
    }
}

// ---- the file lock ----

DBStatus CDBEngine::Lock(bool reread)
{
    const bool heldBefore = m_fileLockHeld && m_locking != 0;
    const uint32_t s = LockWithLimit(reread, kDBWaitLimitTicks);
    if (s == 0 && InBulk() && !m_bulkLocked && m_file) {
        // The open group's lock from here to its commit, whoever asked.
        // What this engine cached before the lock may be another
        // instance's past by now, and the group trusts its cache until the
        // commit: the ids, counters and slots it takes are read again here.
        // (A file nobody else writes is trusted as this engine left it.)
        if (m_locking != 0 && !m_exclusive && !m_private && !m_deferIndexes) {
            for (auto& t : m_tables)
                if (!t->InBulk())
                    t->Doubt();
            m_aheadSize = 0;
        }
        m_bulkLocked = true;
        m_bulkOwnsLock = !heldBefore;
        m_bulkStart = DBTicks();
        m_bulkBytes = 0;
        m_knownLength = m_file->Length();
        m_bulkFileStart = m_knownLength;
    }
    return s;
}

bool CDBEngine::FileSaysSingleUser()
{
    uint8_t peek[8] = {};
    try {
        return ReadAtSome(0, peek, sizeof peek) == sizeof peek && LoadBig32(peek) == kMagic && LoadBig16(peek + 6) == 0;
    } catch (...) {
        return false;
    }
}

DBStatus CDBEngine::LockWithLimit(bool reread, uint32_t tickLimit, bool opening)
{
    if (m_locking == 0 || m_fileLockHeld || m_exclusive || m_reader)
        return 0;
    if (!m_file)
        return dbNoFile;
    m_metSingleUser = false;
    // One wait for both: the file busy (another's exclusive slot, or a
    // long waiter's turn) and the lock byte taken. A waiter that has waited
    // a while takes the turn byte, which the others' busy test sees: they
    // then let it have the lock first, so that no waiter loses the race for
    // the freed lock again and again.
    const uint64_t start = Clock().MonotonicMs();
    bool turn = false;
    bool got = false;
    auto waiting = [&] {
        if (!turn && Clock().MonotonicMs() - start >= kDBTurnAfterMs)
            turn = TryLockByte(kTurnByte);
        if (IsFileBusy() || !TryLockByte(kFileLockByte)) {
            // Made single-user by the holder since this engine opened it:
            // the lock comes back only when that one closes the project.
            if (!opening && m_header.accessType != 0 && FileSaysSingleUser()) {
                m_metSingleUser = true;
                return false;
            }
            return true;
        }
        // An instance that entered exclusive mode meanwhile is reading: let it finish.
        if (IsFileBusy()) {
            UnlockByte(kFileLockByte);
            return true;
        }
        got = true;
        return false;
    };
    const uint32_t waited = WaitWhile(waiting, tickLimit, &turn);
    if (turn)
        UnlockByte(kTurnByte);
    if (m_metSingleUser)
        return dbBusy;
    if (!got)
        return waited ? waited : uint32_t(dbLockFailed);
    // Changes written into a file that was renamed away or replaced at its
    // path would be read by nobody: refused.
    if (const uint32_t s = CheckStillAtPath()) {
        UnlockByte(kFileLockByte);
        return s;
    }
    m_fileLockHeld = true;
    if (reread) {
        const dbfmt::Header known = m_header, stored = m_storedHeader;
        if (const uint32_t s = ReadHeader()) {
            UnlockByte(kFileLockByte);
            m_fileLockHeld = false;
            return s;
        }
        // Made single-user by another instance that has closed it since:
        // written as shared, it would be written beside that one's next
        // open. The header stays as known, so every later lock says so too.
        if (!opening && known.accessType != 0 && m_header.accessType == 0) {
            m_header = known;
            m_storedHeader = stored;
            UnlockByte(kFileLockByte);
            m_fileLockHeld = false;
            m_metSingleUser = true;
            return dbBusy;
        }
    }
    return 0;
}

DBStatus CDBEngine::CheckStillAtPath()
{
    // A single-user file is trusted as this engine left it: bytes that
    // changed under it (a file copied over it in place, a restore, a sync
    // tool) are another file now, as one renamed over it would be.
    if (IsFileAtPath() && (m_locking != 0 || IsFileAsLeft()))
        return 0;
    if (!m_toldReplaced && !m_lookOnly)  // once: refreshes keep trying
        UI().MessageBox(kFileReplacedText, MsgIcon::exclamation, MsgButtons::ok);
    m_toldReplaced = true;
    return dbFileError;
}

DBStatus CDBEngine::Unlock(bool write)
{
    uint32_t s = 0;
    if (InBulk() && m_bulkLocked) {
        // The bulk add's group keeps the lock to its commit; a group that
        // rode on the caller's lock commits before the caller lets it go.
        if (m_bulkOwnsLock)
            return 0;
        s = CommitBulk();
    }
    if (write && m_file) {
        uint8_t now[kHeaderSize], stored[kHeaderSize];
        EncodeHeader(m_header, now);
        EncodeHeader(m_storedHeader, stored);
        if (s == 0 && std::memcmp(now, stored, sizeof now) != 0)
            s = WriteHeader();
        if (s == 0)
            s = DBGuard([&]() -> uint32_t {
                Flush();
                return 0;
            });
    }
    ReleaseFileLock();
    // A failed header write or flush is reported in every mode: the change
    // it ends is not safely stored.
    return s;
}

// ---- exclusive mode ----

DBStatus CDBEngine::BeginExclusive(uint32_t kind)
{
    if (!m_file)
        return dbNoFile;
    // A bulk add's group holds the file lock: loads go with it.
    if (m_locking == 0 || m_exclusive || InBulk())
        return 0;
    // Entered under the file lock, so no other instance is half way through
    // a change while this one reads.
    const bool took = !m_fileLockHeld;
    if (const uint32_t s = Lock(true))
        return s;
    auto release = [&] {
        if (took && m_fileLockHeld) {
            UnlockByte(kFileLockByte);
            m_fileLockHeld = false;
        }
    };
    if (const uint32_t s = ReadTableDirectory()) {
        release();
        return s;
    }
    CDBTable* table = FindTable(kind);
    if (!table) {
        release();
        return dbNoTable;
    }
    table->DropCache();
    for (auto& t : m_tables)
        t->Untrust();
    m_aheadSize = 0;
    for (int16_t k = 0; k < int16_t(kExclusiveSlots); ++k) {
        if (TryLockByte(uint16_t(kExclusiveFirstByte + k))) {
            m_exclusiveSlot = k;
            m_exclusive = true;
            break;
        }
    }
    release();
    return m_exclusive ? 0u : uint32_t(dbNoExclusiveSlot);
}

void CDBEngine::EndExclusive()
{
    if (m_locking == 0 || !m_exclusive)
        return;
    UnlockByte(uint16_t(kExclusiveFirstByte + m_exclusiveSlot));
    m_exclusive = false;
    m_aheadSize = 0;
    std::vector<uint8_t>().swap(m_ahead);
    m_aheadPieces.clear();
    m_exclusiveSlot = -1;
}

// ---- the frame of login and edit-lock operations ----

// Read-change-write of the shared tables happens under the file lock.
template <class Body>
DBStatus CDBEngine::RunSharedOperation(Body&& body)
{
    if (!m_file)
        return dbNoFile;
    if (m_locking == 0)
        return dbOK;
    bool took = false;
    bool locked = false;
    const DBStatus status = DBGuard([&]() -> uint32_t {
        LockForOperation(true, took);
        locked = true;
        body();
        locked = false;
        if (took)
            (void)Unlock(false);
        return 0;
    });
    if (status != dbOK && locked && took)
        (void)Unlock(false);
    return status;
}

// ---- logins ----

DBStatus CDBEngine::ReadLoginTableInside()
{
    const bool longForm = HasLongLoginTable(m_header.version);
    std::vector<uint8_t> b(longForm ? kLoginTableLong : kLoginTableShort);
    const uint32_t s = DBGuard([&]() -> uint32_t {
        ReadAtOrThrow(m_header.loginOffset, b.data(), uint32_t(b.size()));
        return 0;
    });
    if (s) {
        *m_loginTable = EmptyLoginTable();
        return s;
    }
    DecodeLoginTable(b.data(), longForm, *m_loginTable);
    if (!IsValid(*m_loginTable)) {
        // Never replaced in the file: live logins would be erased.
        *m_loginTable = EmptyLoginTable();
        return dbFileError;
    }
    return 0;
}

DBStatus CDBEngine::ReadLoginTable()
{
    if (!m_file)
        return dbNoFile;
    return ReadLoginTableInside();
}

DBStatus CDBEngine::WriteLoginTable()
{
    if (!m_file)
        return dbNoFile;
    return DBGuard([&]() -> uint32_t {
        const bool longForm = HasLongLoginTable(m_header.version);
        std::vector<uint8_t> b(longForm ? kLoginTableLong : kLoginTableShort);
        EncodeLoginTable(*m_loginTable, longForm, b.data());
        WriteBlockAt(m_header.loginOffset, b.data(), uint32_t(b.size()));
        return 0;
    });
}

DBStatus CDBEngine::RefreshLoginTableInside()
{
    if (const uint32_t s = ReadLoginTableInside())
        return s;
    LoginTable& t = *m_loginTable;
    uint32_t live = 0;
    bool cleared = false;
    for (LoginEntry& e : t.entries) {
        if (e.userId == 0)
            continue;
        if (!IsLockByteTaken(e.slot)) {
            e.userId = 0;
            e.slot = 0;
            cleared = true;
        } else {
            ++live;
        }
    }
    t.count = live;
    if (cleared) {
        ++t.changeCounter;
        return WriteLoginTable();
    }
    return 0;
}

DBStatus CDBEngine::RefreshLoginTable()
{
    return RunSharedOperation([&] {
        if (const uint32_t r = RefreshLoginTableInside())
            ThrowStatus(r);
    });
}

uint16_t CDBEngine::FindFreeLoginSlot()
{
    for (uint16_t n = kLoginFirstSlot; n <= kLoginLastSlot; ++n)
        if (TryLockByte(n))
            return n;
    return kNoSlot;
}

DBStatus CDBEngine::LogIn(uint32_t userId)
{
    return RunSharedOperation([&] {
        if (const uint32_t r = RefreshLoginTableInside())
            ThrowStatus(r);
        LoginTable& t = *m_loginTable;
        LoginEntry* free = nullptr;
        for (LoginEntry& e : t.entries) {
            if (e.userId != 0 && e.userId == userId)
                ThrowStatus(dbAlreadyLoggedIn);
            if (e.userId == 0 && !free)
                free = &e;
        }
        if (!free)
            ThrowStatus(dbLoginTableFull);
        const uint16_t slot = FindFreeLoginSlot();
        if (slot == kNoSlot)
            ThrowStatus(dbLoginTableFull);
        // The slot was free, so edit locks recorded with it are a dead
        // instance's: left, they would look live again under this login.
        if (const uint32_t r = ReadLockTableInside()) {
            UnlockByte(slot);
            ThrowStatus(r);
        }
        bool stale = false;
        for (LockEntry& e : m_lockTable->entries)
            if (e.kind != kFreeKind && e.slot == slot) {
                FreeLockEntry(e);
                stale = true;
            }
        if (stale) {
            ++m_lockTable->changeCounter;
            if (const uint32_t r = WriteLockTable()) {
                UnlockByte(slot);
                ThrowStatus(r);
            }
        }
        const uint16_t oldSlot = m_ownLoginSlot;
        const uint32_t oldUser = m_currentUser;
        *free = LoginEntry{};
        free->userId = userId;
        free->slot = slot;
        ++t.count;
        ++t.changeCounter;
        m_ownLoginSlot = slot;
        m_currentUser = userId;
        if (const uint32_t r = WriteLoginTable()) {
            m_ownLoginSlot = oldSlot;
            m_currentUser = oldUser;
            UnlockByte(slot);
            ThrowStatus(r);
        }
    });
}

DBStatus CDBEngine::LogOut(uint32_t userId)
{
    return RunSharedOperation([&] {
        if (const uint32_t r = RefreshLoginTableInside())
            ThrowStatus(r);
        LoginTable& t = *m_loginTable;
        LoginEntry* own = nullptr;
        for (LoginEntry& e : t.entries)
            if (e.userId != 0 && e.userId == userId && e.slot == m_ownLoginSlot) {
                own = &e;
                break;
            }
        if (!own)
            ThrowStatus(dbNotLoggedIn);
        *own = LoginEntry{};
        if (t.count > 0)
            --t.count;
        ++t.changeCounter;
        if (const uint32_t r = WriteLoginTable())
            ThrowStatus(r);
        const uint16_t slot = m_ownLoginSlot;
        m_ownLoginSlot = kNoSlot;
        m_currentUser = 0;
        UnlockByte(slot);
    });
}

DBStatus CDBEngine::IsUserLoggedIn(uint32_t userId, bool& loggedIn)
{
    loggedIn = false;
    return RunSharedOperation([&] {
        if (const uint32_t r = RefreshLoginTableInside())
            ThrowStatus(r);
        for (const LoginEntry& e : m_loginTable->entries)
            if (e.userId != 0 && e.userId == userId)
                loggedIn = true;
    });
}

DBStatus CDBEngine::GetLoggedInUsers(std::vector<uint32_t>* userIds)
{
    if (!userIds)
        return dbUnknownError;
    return RunSharedOperation([&] {
        if (const uint32_t r = RefreshLoginTableInside())
            ThrowStatus(r);
        userIds->clear();
        for (const LoginEntry& e : m_loginTable->entries)
            if (e.userId != 0)
                userIds->push_back(e.userId);
    });
}

DBStatus CDBEngine::UpgradeUserTable()
{
    if (!m_file)
        return dbNoFile;
    if (HasLongLoginTable(m_header.version))
        return 0;
    bool took = false;
    bool locked = false;
    uint16_t oldVersion = m_header.version;
    uint32_t oldOffset = m_header.loginOffset;
    StartChange();
    uint32_t s = DBGuard([&]() -> uint32_t {
        LockForOperation(true, took, true);
        locked = true;
        if (HasLongLoginTable(m_header.version))
            return 0;
        if (const uint32_t r = ReadLoginTableInside())
            return r;
        if (m_locking)
            if (const uint32_t r = RefreshLoginTableInside())
                return r;
        oldVersion = m_header.version;
        oldOffset = m_header.loginOffset;
        const uint32_t at = FindSpaceForRecord(kLoginTableLong);
        m_header.loginOffset = at;
        m_header.version = oldVersion == 352 ? 358 : 357;
        if (const uint32_t r = WriteLoginTable())
            return r;
        // The new table is durable before the header, in one sector, points at it.
        Barrier();
        BeginCommit();
        if (const uint32_t r = WriteHeader())
            return r;
        Flush();
        return 0;
    });
    s = EndChange(s);
    if (s) {
        m_header.version = oldVersion;
        m_header.loginOffset = oldOffset;
    }
    if (locked && took)
        ReleaseFileLock();
    return s;
}

// ---- record edit locks ----

DBStatus CDBEngine::ReadLockTableInside()
{
    // While a bulk add's group holds the file lock nobody else can change
    // the table: read once, written at the commit.
    if (m_bulkLocked && m_bulkLockTable)
        return 0;
    std::vector<uint8_t> b(kLockTableSize);
    const uint32_t s = DBGuard([&]() -> uint32_t {
        ReadAtOrThrow(m_header.lockTableOffset, b.data(), kLockTableSize);
        return 0;
    });
    if (s) {
        *m_lockTable = EmptyLockTable();
        return dbFileError;
    }
    DecodeLockTable(b.data(), *m_lockTable);
    if (!IsValid(*m_lockTable)) {
        *m_lockTable = EmptyLockTable();
        return dbFileError;
    }
    m_bulkLockTable = m_bulkLocked;
    return 0;
}

DBStatus CDBEngine::ReadLockTable()
{
    if (!m_file)
        return dbNoFile;
    return ReadLockTableInside();
}

DBStatus CDBEngine::WriteLockTable()
{
    if (!m_file)
        return dbNoFile;
    if (m_bulkLocked && m_bulkLockTable) {
        m_bulkLockTableDirty = true;
        return 0;
    }
    return DBGuard([&]() -> uint32_t {
        std::vector<uint8_t> b(kLockTableSize);
        EncodeLockTable(*m_lockTable, b.data());
        WriteBlockAt(m_header.lockTableOffset, b.data(), kLockTableSize);
        return 0;
    });
}

void CDBEngine::FreeLockEntry(LockEntry& e)
{
    e = LockEntry{kFreeKind, 0, 0, 0, kNotSet};
}

DBStatus CDBEngine::LockRecord(uint32_t kind, uint32_t id, uint32_t userId)
{
    return RunSharedOperation([&] {
        if (const uint32_t r = ReadLockTableInside())
            ThrowStatus(r);
        LockTable& t = *m_lockTable;
        LockEntry* use = nullptr;
        LockEntry* firstFree = nullptr;
        for (LockEntry& e : t.entries) {
            if (e.kind == kind && e.recordId == id && kind != kFreeKind) {
                if (IsLockByteTaken(e.slot))
                    ThrowStatus(dbRecordLocked);
                use = &e;  // its holder is gone
                break;
            }
            if (e.kind == kFreeKind && !firstFree)
                firstFree = &e;
        }
        if (!use)
            use = firstFree;
        if (!use)
            ThrowStatus(dbRecordLocked);
        *use = LockEntry{kind, id, userId, m_ownLoginSlot, GetCurrentDateTime()};
        ++t.changeCounter;
        if (const uint32_t r = WriteLockTable())
            ThrowStatus(r);
    });
}

DBStatus CDBEngine::GetRecordLock(uint32_t kind, uint32_t id, bool& locked, DBRecordLockInfo* info)
{
    locked = false;
    return RunSharedOperation([&] {
        if (const uint32_t r = ReadLockTableInside())
            ThrowStatus(r);
        LockTable& t = *m_lockTable;
        for (LockEntry& e : t.entries) {
            if (e.kind != kind || e.recordId != id || kind == kFreeKind)
                continue;
            if (!IsLockByteTaken(e.slot)) {
                FreeLockEntry(e);
                ++t.changeCounter;
                if (const uint32_t r = WriteLockTable())
                    ThrowStatus(r);
                break;
            }
            locked = true;
            if (info)
                *info = DBRecordLockInfo{e.slot, e.time, e.userId};
            break;
        }
    });
}

DBStatus CDBEngine::UnlockRecord(uint32_t kind, uint32_t id)
{
    return RunSharedOperation([&] {
        if (const uint32_t r = ReadLockTableInside())
            ThrowStatus(r);
        LockTable& t = *m_lockTable;
        for (LockEntry& e : t.entries) {
            if (e.kind != kind || e.recordId != id || kind == kFreeKind)
                continue;
            // Another live instance's lock stays.
            if (e.slot != m_ownLoginSlot && IsLockByteTaken(e.slot))
                ThrowStatus(dbRecordLocked);
            FreeLockEntry(e);
            ++t.changeCounter;
            if (const uint32_t r = WriteLockTable())
                ThrowStatus(r);
            break;
        }
    });
}

DBStatus CDBEngine::UnlockUserRecords(uint32_t userId)
{
    return RunSharedOperation([&] {
        if (const uint32_t r = ReadLockTableInside())
            ThrowStatus(r);
        LockTable& t = *m_lockTable;
        bool freed = false;
        // A user id is logged in once at most: every entry of it is its own.
        for (LockEntry& e : t.entries)
            if (e.kind != kFreeKind && e.userId == userId) {
                FreeLockEntry(e);
                freed = true;
            }
        if (freed) {
            ++t.changeCounter;
            if (const uint32_t r = WriteLockTable())
                ThrowStatus(r);
        }
    });
}
