// Bulk adds: the engine's groups of changes committed together, and the
// record tables' side of a group that fails.
#include "store/BulkAdd.h"

#include "foundation/Status.h"
#include "platform/File.h"
#include "store/DBEngine.h"
#include "store/DBEngineInternal.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "store/DBTable.h"

#include <algorithm>

namespace {

// A group is committed once its appended bytes or its age reach these:
// other instances wait for the file lock while it is open.
constexpr uint64_t kGroupBytes = 16u << 20;
constexpr uint64_t kGroupTicks = 15;  // a quarter of a second

}  // namespace

// ---- the engine's side ----

void CDBEngine::BeginBulk(CBulkAdd* owner, uint32_t lastKind)
{
    m_bulkOwner = owner;
    m_bulkLastKind = lastKind;
    m_bulkWhole = false;
    m_bulkFailed = 0;
    m_bulkLocked = false;
    m_bulkOwnsLock = false;
    m_bulkTables.clear();
}

bool CDBEngine::BulkDue() const
{
    // A failed group is reported at once.
    return m_bulkFailed != 0 ||
           (m_bulkLocked && (m_bulkBytes >= kGroupBytes || DBTicks() - m_bulkStart >= kGroupTicks));
}

// The group goes out in three steps, each made durable before the next:
// 1. the new images, the new index slots behind each count and the indexes
//    that move whole into new space; nothing that any reader follows yet;
//    with them the index header, its counter raised, of each table whose
//    stored slots change in step 2, so that another instance never goes
//    on from those slots as it cached them, whatever of step 2 landed;
// 2. the entries of records stored before the group that now point at new
//    images (the counters an import raises), each a write of one slot's
//    offset and size words;
// 3. per table, in the order the group first touched them and the table
//    whose records name the others' last, the count word (or the directory
//    entry's offset word of a moved index) that makes its new records
//    visible, so that a record is never seen without the records it names;
//    then, once that is durable, its directory entry with the raised next
//    id, which a later reader takes as proof the adds were stored; the
//    header's change counter with the last. The entries of the last
//    table's records stored before the group change only after the other
//    tables' count words, just before its own: they may name those adds.
//    Those of the other tables go in step 2, so that no number lands ahead
//    of the counter that gave it.
// A failure from step 2 on puts the old bytes back, and the owner looks
// what of the group the file holds, before the lock goes.
DBStatus CDBEngine::CommitBulk()
{
    if (!InBulk() || !m_file)
        return 0;
    if (!m_bulkLocked && m_bulkTables.empty())
        return 0;
    uint32_t status = m_bulkFailed;
    StartChange();
    if (status == 0)
        status = DBGuard([&]() -> uint32_t {
            if (m_locking == 0)
                if (const uint32_t s = CheckStillAtPath())
                    return s;
            for (CDBTable* t : m_bulkTables)
                t->WriteBulkSlots();
            DrainWrites();
            Flush();
            m_journaling = true;
            // Written since the last flush: what a commit word must not land before.
            bool pending = false;
            std::vector<CDBTable*> ordered;
            CDBTable* last = nullptr;
            for (CDBTable* t : m_bulkTables) {
                if (t->Kind() == m_bulkLastKind) {
                    last = t;
                    continue;
                }
                pending = t->WriteBulkRepoints() || pending;  // the counters an import raises
                if (t->BulkAddsOrMoves())
                    ordered.push_back(t);
            }
            for (CDBTable* t : m_bulkTables)
                if (t != last && !t->BulkAddsOrMoves())
                    pending = t->WriteBulkCommit() || pending;
            if (last)
                ordered.push_back(last);
            for (CDBTable* t : ordered) {
                // The last kind's records stored before the group may name
                // what the other tables add: they change after those adds.
                if (t == last) {
                    if (pending)
                        Flush();
                    pending = t->WriteBulkRepoints();
                }
                if (t->BulkAddsOrMoves() && pending)
                    Flush();
                pending = t->WriteBulkCommit() || pending;
            }
            if (const uint32_t s = WriteHeader())
                return s;
            Flush();
            return 0;
        });
    status = EndChange(status);
    EndGroup(status != 0);
    return status;
}

void CDBEngine::EndGroup(bool lost)
{
    for (CDBTable* t : m_bulkTables)
        t->EndBulk(!lost);
    m_bulkTables.clear();
    if (lost) {
        // What the group appended waits for nobody now.
        m_behind.clear();
        ForgetCaches();
        m_knownLength = 0;
        // What of the group the file holds is decided while its lock still
        // keeps every other instance out: none can have been given an id
        // of the group meanwhile.
        if (m_bulkOwner)
            m_bulkOwner->DecideFailed();
    }
    WriteBulkLockTable();
    if (m_bulkLocked && m_bulkOwnsLock)
        ReleaseFileLock();
    m_bulkLocked = false;
    m_bulkOwnsLock = false;
    m_bulkFailed = 0;
}

void CDBEngine::WriteBulkLockTable()
{
    const bool dirty = m_bulkLockTableDirty;
    m_bulkLockTable = false;
    m_bulkLockTableDirty = false;
    // Edit locks, not records: a failure leaves stale entries that the
    // next reader of a dead holder's slot frees.
    if (dirty)
        (void)WriteLockTable();
}

void CDBEngine::EndBulk()
{
    // A group left open is abandoned: its changes never reached a count.
    EndGroup(!m_bulkTables.empty() || m_bulkFailed);
    m_bulkOwner = nullptr;
    m_bulkWhole = false;
}

// ---- the record tables' side ----

CBulkAdd::CBulkAdd(CDBEngine& engine, DropFunc drop, uint32_t lastKind) : m_engine(engine), m_drop(std::move(drop))
{
    m_engine.BeginBulk(this, lastKind);
}

CBulkAdd::~CBulkAdd()
{
    // A failure here took the group back like any other; a caller that
    // must tell the user commits before.
    (void)Commit();
    m_engine.EndBulk();
    TakeBack();
}

void CBulkAdd::CommitWhole()
{
    m_engine.SetBulkWhole();
}

DBStatus CBulkAdd::CommitIfDue()
{
    if (!m_engine.BulkDue() && m_failed.empty() && m_failedStatus == dbOK)
        return dbOK;
    return Commit();
}

DBStatus CBulkAdd::Commit()
{
    DBStatus status = m_engine.CommitBulk();
    if (!m_failed.empty() || m_failedStatus != dbOK) {
        // This group failed, or one that a caller's Unlock committed.
        TakeBack();
        if (status == dbOK)
            status = m_failedStatus;
        m_failedStatus = dbOK;
    }
    if (status != dbOK)
        return status;
    m_done.clear();
    std::vector<std::function<void()>> after;
    after.swap(m_after);
    for (auto& action : after)
        action();
    return dbOK;
}

void CBulkAdd::AfterCommit(std::function<void()> action)
{
    m_after.push_back(std::move(action));
}

uint32_t CBulkAdd::Dropped(uint32_t kind) const
{
    const auto found = m_dropped.find(kind);
    return found == m_dropped.end() ? 0 : found->second;
}

void CBulkAdd::Added(CDBRecordList& table, CDBRecord& record)
{
    m_done.push_back({&table, &record, record.GetId(), Change::added});
}

void CBulkAdd::Changed(CDBRecordList& table, CDBRecord& record)
{
    for (const Done& d : m_done)
        if (d.record == &record && d.table == &table)
            return;  // added or changed in this group already
    m_done.push_back({&table, &record, record.GetId(), Change::changed});
}

void CBulkAdd::Deleted(CDBRecordList& table, CDBRecord& record)
{
    // A record added in this group and deleted again leaves nothing to
    // take back; the object is the caller's from here on.
    const auto added = std::find_if(m_done.begin(), m_done.end(), [&](const Done& d) {
        return d.record == &record && d.table == &table && d.change == Change::added;
    });
    if (added != m_done.end()) {
        m_done.erase(added);
        return;
    }
    std::erase_if(m_done, [&](const Done& d) { return d.record == &record; });
    m_done.push_back({&table, nullptr, record.GetId(), Change::deleted});
}

void CBulkAdd::DecideFailed()
{
    // The file lock is held: what the file holds of the group cannot change.
    // Normally none of it is there; after dbMaybeStored, some may be.
    m_after.clear();
    m_failedStatus = dbFileError;
    std::vector<Done> done;
    done.swap(m_done);
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        bool inFile = false;
        if (it->change != Change::changed) {
            uint32_t size = 0;
            inFile = m_engine.GetRecordSize(it->table->GetKind(), it->id, &size) == dbOK;
        }
        m_failed.push_back({*it, inFile});
    }
}

void CBulkAdd::TakeBack()
{
    std::vector<Decided> failed;
    failed.swap(m_failed);
    for (const Decided& d : failed) {
        CDBRecordList& table = *d.done.table;
        switch (d.done.change) {
        case Change::added:
            if (d.inFile)
                break;
            ++m_dropped[table.GetKind()];
            if (m_drop) {
                m_drop(table, d.done.record, Change::added);
            } else {
                table.RemoveById(d.done.record);
                delete d.done.record;
            }
            break;
        case Change::changed:
            try {
                table.ReloadRecord(d.done.record);
            } catch (...) {
                // The object keeps what it holds; the drop function is told.
            }
            if (m_drop)
                m_drop(table, d.done.record, Change::changed);
            break;
        case Change::deleted: {
            CDBRecord* back = d.inFile ? table.LoadRecord(d.done.id) : nullptr;
            if (m_drop)
                m_drop(table, back, Change::deleted);
            break;
        }
        }
    }
}
