/*
 * Decides whether a write, or a handing out of records, may go ahead, and counts governed writes
 * that no act covers. Open acts form a stack linked through m_outer with g_openAct on top.
 * HoldAndCatchUp settles what the file holds, then Ask checks the rights against that state; Pass
 * runs the two in a row, PassReading goes on to thin the records, and PassQuoting accepts nothing
 * less than the full list. The outcome rests in m_passed, which WriteIsNamed looks for along the
 * stack when a table is about to write.
 */
#include "app/WriteGate.h"

#include "app/DBDoc.h"
#include "app/DefectSearch.h"
#include "app/HeldFileLock.h"
#include "model/Defect.h"
#include "platform/UserInterface.h"
#include "store/Broadcaster.h"
#include "store/DBEngine.h"

#include <algorithm>
#include <atomic>

namespace {

// A plain pointer, unlike the counters below, so acts must be opened, ended and looked up on one
// thread.
CPermittedAct* g_openAct = nullptr;  // the innermost open act
// Writes come from the main thread, but a test's watch may read from any.
std::atomic<uint64_t> g_unnamedInProcess{0};
std::atomic<uint32_t> g_lastUnnamedKind{0};

// A kind found neither here nor in kListFieldKinds passes WriteIsNamed unasked, so a new governed
// kind has to be added to one of them.
bool IsGovernedKind(uint32_t kind)
{
    for (uint32_t k : {kKindDefect, kKindUser, kKindUserGroup, kKindTestConfig, kKindFilter, kKindReport, kKindTask})
        if (k == kind)
            return true;
    return std::find(std::begin(kListFieldKinds), std::end(kListFieldKinds), kind) != std::end(kListFieldKinds);
}

// Keeps the records read for a copy valid across the catch-up: a freed one
// leaves.
class CFreedRecords : public CListener {
public:
    CFreedRecords(CDBDoc& doc, std::vector<CDBRecord*>& records) : m_records(records)
    {
        ListenTo(doc.GetBroadcaster());
    }
    void ListenToMessage(uint32_t message, uintptr_t argument) override
    {
        // The freed record is compared by address and not read; std::erase also takes out its
        // duplicates.
        if (message == kMsgFreeingAllRecords)
            m_records.clear();
        else if (message == kMsgFreeingRecord)
            std::erase(m_records, reinterpret_cast<CDBRecord*>(argument));
    }

private:
    std::vector<CDBRecord*>& m_records;
};

}  // namespace

CPermittedAct::CPermittedAct(CDBDoc& doc, uint32_t command) : m_doc(doc), m_command(command), m_outer(g_openAct)
{
    g_openAct = this;
}

CPermittedAct::~CPermittedAct()
{
    // Puts back the outer act without checking that this one is innermost, so acts must end in
    // reverse order of opening, as nested locals do.
    g_openAct = m_outer;
}

bool CPermittedAct::HoldAndCatchUp(const std::string& tail)
{
    if (m_caughtUp)
        return true;
    CDBEngine* engine = m_doc.GetEngine();
    if (engine && m_doc.IsSharedFile()) {
        // Kept to the act's end: no other instance stores a right between
        // this look and the act's writes.
        uint32_t status = 0;
        // A lock given through KeepHold is used as it is, not asked for a second time.
        if (!m_hold)
            m_hold = HoldFileLockAsking(*engine, status);
        if (!m_hold) {
            UI().Warning(std::string("The project file could not be locked: ") + DBStatusText(status) + tail);
            return false;
        }
        m_doc.CatchUpNow();
    }
    m_caughtUp = true;
    return true;
}

bool CPermittedAct::Ask(const std::vector<uint32_t>& fieldRights, const std::string& tail)
{
    // A new question withdraws an earlier pass, so a refusal leaves the act not passed.
    m_passed = false;
    std::vector<uint32_t> asked{m_command};
    asked.insert(asked.end(), fieldRights.begin(), fieldRights.end());
    for (const uint32_t right : asked)
        if (right && !m_doc.IsAllowed(right)) {
            // Nothing is written now: the others need not wait on the box.
            m_hold.reset();
            // With the lock gone the file may change again, so the next HoldAndCatchUp must lock
            // and catch up anew.
            m_caughtUp = false;
            std::string name;
            m_doc.GetCommandName(right, name);
            UI().Warning("You do not have permission to use \"" + name + "\"." + tail);
            return false;
        }
    m_passed = true;
    return true;
}

void CPermittedAct::KeepHold(std::unique_ptr<CHeldFileLock> hold)
{
    // The first lock stays; a second one is destroyed with the parameter.
    if (!m_hold)
        m_hold = std::move(hold);
}

bool CPermittedAct::Pass(const std::vector<uint32_t>& fieldRights, const std::string& tail)
{
    return HoldAndCatchUp(tail) && Ask(fieldRights, tail);
}

bool CPermittedAct::PassReading(std::vector<CDBRecord*>& records, const std::string& what,
                                const std::vector<uint32_t>& fieldRights, const std::string& tail)
{
    {
        // Must listen before the catch-up starts: a pointer freed there and left in the list would
        // be read by the casts below.
        CFreedRecords freed(m_doc, records);
        if (!HoldAndCatchUp(tail))
            return false;
    }
    if (!Ask(fieldRights, tail))
        return false;
    std::vector<CDefect*> defects;
    for (CDBRecord* record : records)
        if (auto* defect = dynamic_cast<CDefect*>(record))
            defects.push_back(defect);
    if (defects.empty())
        return true;
    const std::vector<CDefect*> seen = DropHiddenDefects(m_doc, defects, what.c_str());
    // Other kinds cast to null and stay. The list may end up empty and the answer still be true,
    // so the caller has to look at what is left.
    std::erase_if(records, [&](CDBRecord* record) {
        auto* defect = dynamic_cast<CDefect*>(record);
        return defect && std::find(seen.begin(), seen.end(), defect) == seen.end();
    });
    return true;
}

bool CPermittedAct::PassQuoting(uint32_t kind, const std::vector<uint32_t>& ids, const std::string& what)
{
    std::vector<CDBRecord*> records;
    for (const uint32_t id : ids)
        if (CDBRecord* record = m_doc.FindRecord(kind, id))
            records.push_back(record);
    // The hidden ones are named there.
    if (!PassReading(records, what, {}, " " + what))
        return false;
    // Ids not found above count as missing too: of 3 ids, one deleted and one hidden leave 1
    // record, and 1 is not 3.
    if (records.size() == ids.size())
        return true;
    // A quote cannot be taken back out of the text: all or nothing.
    m_passed = false;
    if (std::any_of(ids.begin(), ids.end(), [&](uint32_t id) { return !m_doc.FindRecord(kind, id); }))
        UI().Warning((ids.size() == 1 ? "The record it quotes was deleted by another user. "
                                      : "A record it quotes was deleted by another user. ") +
                     what);
    return false;
}

bool CPermittedAct::WriteIsNamed(CDBDoc& doc, uint32_t kind)
{
    if (!IsGovernedKind(kind) || !doc.IsMultiUser() || !doc.GetCurrentUser())
        return true;
    // An outer passed act covers an inner one that has not passed, but an act on another document
    // covers nothing here.
    for (const CPermittedAct* act = g_openAct; act; act = act->m_outer)
        if (&act->m_doc == &doc && act->m_passed)
            return true;
    return false;
}

void CGovernedWriteWatch::CountInProcess(uint32_t kind)
{
    // Stored before the count moves, so a reader who sees the new count finds this kind or a later
    // one.
    g_lastUnnamedKind = kind;
    ++g_unnamedInProcess;
}

uint64_t CGovernedWriteWatch::UnnamedInProcess()
{
    return g_unnamedInProcess;
}

uint32_t CGovernedWriteWatch::LastUnnamedKindInProcess()
{
    return g_lastUnnamedKind;
}
