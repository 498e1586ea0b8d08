// The bulk add an import stores its records through (store/BulkAdd.h),
// bound to the project document: a record that a failed commit takes back
// goes as another user's delete would, so that no window keeps it.
#pragma once

#include "store/BulkAdd.h"
#include "store/DBStatus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class CDBDoc;
class CDBEngine;
class CDBRecord;

class CImportBatch {
public:
    explicit CImportBatch(CDBDoc& doc);
    // Commits what is left (a failure there takes it back like any other).
    ~CImportBatch();
    CImportBatch(const CImportBatch&) = delete;
    CImportBatch& operator=(const CImportBatch&) = delete;

    // Between records. After a failure the records of the failed group are
    // gone from the tables: the import stops and holds none of them.
    DBStatus CommitIfDue();
    DBStatus Commit();
    // Runs once the records added so far are committed; never when the
    // commit fails.
    void AfterCommit(std::function<void()> action);
    // The records of a kind that failed commits took back.
    uint32_t Dropped(uint32_t kind) const;
    // Before a number, person or list value is looked up to be checked or
    // added: the records of the kind that other instances stored, taken in
    // under the group's file lock (CDBDoc::TakeInOthersRecords), once per
    // group. taken: those records; changed: the ids of loaded records the
    // file holds another image of.
    DBStatus TakeInOthersRecords(uint32_t kind, std::vector<CDBRecord*>* taken = nullptr,
                                 std::vector<uint32_t>* changed = nullptr);

    // Whether the logged-in user may still use the permission as the file
    // holds the user and the user's group now, read under the group's lock
    // (taken here when it holds none), so that a right taken away while a
    // dialog or question was up holds for the group's writes. Asked once
    // per group; with no login, or in a file nobody else writes, the rule
    // in memory answers.
    DBStatus MayStillUse(uint32_t permission, bool& allowed);

private:
    // A look holds only while the lock it was made under is held.
    void ForgetLooksIfLockWent();

    CDBDoc& m_doc;
    CDBEngine* m_engine = nullptr;
    std::unique_ptr<CBulkAdd> m_bulk;  // none without an open project
    std::set<uint32_t> m_lookedAt;     // the kinds taken in under the group's lock
    std::set<uint32_t> m_allowed;      // the permissions found held under it
};
