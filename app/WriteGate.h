// The one gate for what a user's rights govern. A road opens an act naming
// the command it acts for when it starts; before its first write, or before
// it hands records out (export, print, preview, clipboard, mail), it passes
// the act's gate: under the file lock, which the act keeps from then to its
// end, and after the catch-up with the file, the gate asks the command, the
// rights of the fields that change, and whether the records read are still
// there and may be seen, as the file holds them then. A refusal is told in
// the usual words and nothing is written or handed out.
//
// Every table tells the document of each write of its records
// (IRecordWriteWatch). Writes no right governs by itself (counters,
// claims, a group's member list kept for a permitted act, list values a
// permitted import makes) pass because they happen inside a passed act. A
// write of a governed kind outside any passed act, in a multi-user project
// with a user logged in, is counted (CDBDoc::WriteWatch, and for the whole
// process CGovernedWriteWatch::UnnamedInProcess): the shared test main
// fails any test during which the process count moves.
#pragma once

#include "store/DBRecordList.h"
#include "store/DBStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDBDoc;
class CDBRecord;
class CHeldFileLock;

class CPermittedAct {
public:
    // command: the permission the act is one of (0: one no right governs,
    // such as a person's own settings).
    CPermittedAct(CDBDoc& doc, uint32_t command);
    ~CPermittedAct();
    CPermittedAct(const CPermittedAct&) = delete;
    CPermittedAct& operator=(const CPermittedAct&) = delete;

    // The gate. fieldRights: the rights of the fields the write changes.
    // tail follows the refusal: "You do not have permission to use "X"."
    // + tail. False: told, nothing may be written.
    bool Pass(const std::vector<uint32_t>& fieldRights = {}, const std::string& tail = {});
    // The same for a copy out: records are those read for it; the ones the
    // catch-up freed leave, and so do those the user may no longer see (a
    // defect hidden by the group's limits), named after what.
    bool PassReading(std::vector<CDBRecord*>& records, const std::string& what = {},
                     const std::vector<uint32_t>& fieldRights = {}, const std::string& tail = {});
    // A copy out that quotes records (a mail): all of them, by kind and id,
    // must still be there and be seen, or nothing is handed out; what
    // follows the words ("The mail was not sent.").
    bool PassQuoting(uint32_t kind, const std::vector<uint32_t>& ids, const std::string& what);
    // The first half alone, for a road that reads what the file holds before
    // it asks (an editor's record read again): the lock, then the catch-up.
    // False: the lock could not be had (told).
    bool HoldAndCatchUp(const std::string& tail = {});
    // The second half, once HoldAndCatchUp held.
    bool Ask(const std::vector<uint32_t>& fieldRights = {}, const std::string& tail = {});
    // The file lock a road took for itself (to word its own failure)
    // becomes the act's: kept to its end, let go before a refusal's box.
    void KeepHold(std::unique_ptr<CHeldFileLock> hold);
    // An import's bulk group asks the same rule from the stored images under
    // its own lock (CImportBatch::MayStillUse): its answer passes the act.
    void PassedByStoredImages() { m_passed = true; }
    // A write no right governs that needs no catch-up: a new project's
    // first records (no other instance has the file yet), the user's own
    // last login stamped at the close.
    void PassedWithoutRight() { m_passed = true; }

    bool Passed() const { return m_passed; }
    uint32_t Command() const { return m_command; }
    CDBDoc& Doc() const { return m_doc; }

    // Whether a write of the kind by the document is inside a passed act,
    // or one no right governs.
    static bool WriteIsNamed(CDBDoc& doc, uint32_t kind);

protected:
    // Writes a test makes on purpose outside every user road (its fixture).
    void PassAsFixture() { m_passed = true; }

private:
    CDBDoc& m_doc;
    uint32_t m_command;
    bool m_passed = false;
    bool m_caughtUp = false;
    std::unique_ptr<CHeldFileLock> m_hold;
    CPermittedAct* m_outer = nullptr;
};

// The document's watch over its tables' writes: it counts the governed
// writes made outside a passed act, which the tests read.
class CGovernedWriteWatch : public IRecordWriteWatch {
public:
    explicit CGovernedWriteWatch(CDBDoc& doc) : m_doc(doc) {}
    void WillWrite(uint32_t kind) override
    {
        if (!CPermittedAct::WriteIsNamed(m_doc, kind)) {
            ++m_unnamed;
            m_lastUnnamedKind = kind;
            CountInProcess(kind);
        }
    }
    uint64_t UnnamedWrites() const { return m_unnamed; }
    uint32_t LastUnnamedKind() const { return m_lastUnnamedKind; }
    // The same over every document of the process, for the test main.
    static uint64_t UnnamedInProcess();
    static uint32_t LastUnnamedKindInProcess();

private:
    static void CountInProcess(uint32_t kind);

    CDBDoc& m_doc;
    uint64_t m_unnamed = 0;
    uint32_t m_lastUnnamedKind = 0;
};
