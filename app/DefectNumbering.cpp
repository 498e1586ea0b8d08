#include "app/DefectNumbering.h"
#include "app/WriteGate.h"

#include "app/CommandText.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DefectWrites.h"
#include "app/MailServices.h"
#include "app/HeldFileLock.h"
#include "app/ProjectSettings.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"
#include "store/DBRecordList.h"
#include "store/FourCC.h"
#include "store/BulkAdd.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string RecordOf(uint32_t i, uint32_t n)
{
    char text[64];
    std::snprintf(text, sizeof text, "Renumbering record %u of %u", i, n);
    return text;
}

}  // namespace

void ApplyDefectNumbering(CDBDoc& doc, const int flags[3], uint32_t next, uint32_t counterRead)
{
    NumberingOptions& options = doc.Numbering();
    bool changed = false;
    for (int i = 0; i < 3; ++i)
        if ((options.bytes[i] != 0) != (flags[i] != 0)) {
            options.bytes[i] = flags[i] ? 1 : 0;
            changed = true;
        }
    if (changed)
        if (const uint32_t s = doc.SaveNumberingOptions())
            WarningBox(FormatInt("Error %d occured while saving the numbering options.", s));
    if (next == counterRead + 1 || next == 0)
        return;
    CDBEngine& engine = *doc.GetEngine();
    // Read, check and write under one hold of the file lock: another user
    // may number defects meanwhile.
    CHeldFileLock lock(engine);
    if (lock.Status()) {
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", lock.Status()));
        return;
    }
    uint32_t counter = 0;
    if (const uint32_t s = doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, counter)) {
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
        return;
    }
    if (next > counterRead + 1) {
        if (counter >= next - 1)
            return;
    } else {
        std::vector<StoredDefectNumber> numbers;
        if (const DBStatus s = ReadStoredDefectNumbers(engine, *doc.GetDefectTable(), numbers)) {
            WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
            return;
        }
        uint32_t highest = 0;
        for (const StoredDefectNumber& n : numbers)
            highest = std::max(highest, n.number);
        if (next <= highest) {
            WarningBox("You must enter a defect number that is higher than the highest defect number.");
            return;
        }
    }
    if (const uint32_t s = doc.WriteCounter(kKindMisc, kMiscLastDefectNumber, next - 1))
        WarningBox(FormatInt("Error %d occured while setting the next defect number.", s));
}


RenumberPlan PlanRenumber(uint32_t start, uint32_t count, std::vector<uint32_t> inUse)
{
    RenumberPlan plan;
    const uint64_t last = uint64_t(start) + count - 1;
    for (uint32_t n : inUse)
        if (n >= start && n <= last)
            plan.clash = true;
    std::sort(inUse.begin(), inUse.end());
    uint64_t k = start;
    for (uint32_t i = 0; i < count; ++i) {
        if (plan.clash)
            while (std::binary_search(inUse.begin(), inUse.end(), uint32_t(k)))
                ++k;
        plan.numbers.push_back(uint32_t(k));
        ++k;
    }
    return plan;
}

namespace {

// The numbers the file's defects hold, those of the given ids aside, and
// the numbers the file holds for those ids (0: none or unnumbered).
DBStatus NumbersInUse(CDBDoc& doc, const std::vector<uint32_t>& exceptIds, std::vector<uint32_t>& inUse,
                      std::unordered_map<uint32_t, uint32_t>* theirs = nullptr)
{
    inUse.clear();
    std::vector<StoredDefectNumber> stored;
    CDBEngine* engine = doc.GetEngine();
    if (!engine || !doc.GetDefectTable())
        return dbNoFile;
    if (const DBStatus status = ReadStoredDefectNumbers(*engine, *doc.GetDefectTable(), stored))
        return status;
    for (const StoredDefectNumber& d : stored) {
        if (!std::binary_search(exceptIds.begin(), exceptIds.end(), d.id)) {
            if (d.number)
                inUse.push_back(d.number);
        } else if (theirs) {
            (*theirs)[d.id] = d.number;
        }
    }
    return dbOK;
}

// The writes of one renumbering (under the file lock), committed in
// groups that each land whole or not at all. A number goes to a defect
// only once no other defect holds it at the group's end: a chain of moves
// starts at its free end, and a cycle is written inside one group, its
// first defect held under its edit lock (and its number left to the
// defect that is to get it) until the cycle comes round to it. A defect
// whose number was to come from one that stays where it is (in use, or
// not written) gets a free number instead: one the run left, else the next
// past every other (the counter raised to it first), else any the file
// holds for no defect.
class CRenumberRun {
public:
    CRenumberRun(CDBDoc& doc, const std::vector<CDefect*>& defects, std::vector<uint32_t> targets,
                 std::vector<uint32_t> stored, std::vector<uint32_t> others, uint32_t highestInUse,
                 CStatusBoxScope& box, CListedOutcomes& outcomes, CBulkAdd& bulk)
        : m_doc(doc), m_defects(defects), m_target(std::move(targets)), m_original(stored), m_cur(std::move(stored)),
          m_others(std::move(others)), m_state(defects.size(), State::pending), m_noted(defects.size(), false),
          m_nextFree(highestInUse), m_box(box), m_outcomes(outcomes), m_bulk(bulk)
    {
        std::sort(m_others.begin(), m_others.end());
        for (uint32_t n : m_cur)
            Hold(n);
        for (uint32_t n : m_target)
            m_nextFree = std::max(m_nextFree, n);
    }

    // Left inside a cycle (an exception): the open group must not land.
    ~CRenumberRun()
    {
        if (m_cycleFirst != kNone)
            m_doc.GetEngine()->FailBulk(dbFileError);
    }
    CRenumberRun(const CRenumberRun&) = delete;
    CRenumberRun& operator=(const CRenumberRun&) = delete;

    void Run()
    {
        const uint32_t n = uint32_t(m_defects.size());
        for (uint32_t i = 0; i < n && !m_groupFailed; ++i) {
            if (m_cur[i] == m_target[i]) {
                m_state[i] = State::done;  // nothing to write
                ++m_finished;
                continue;
            }
            m_work.push_back({i, false});
            Drain();
        }
        // What waits now waits in cycles: each is written in one group.
        for (uint32_t i = 0; i < n && !m_groupFailed; ++i) {
            if (m_state[i] != State::waiting)
                continue;
            OpenCycle(i);
            Drain();
        }
        if (!m_groupFailed)
            m_groupFailed = m_bulk.Commit() != dbOK;
        // Whatever still waits stays where the file has it.
        for (uint32_t i = 0; i < n; ++i)
            if (m_state[i] == State::waiting || m_state[i] == State::pending)
                CannotMove(i);
    }

    // After the last commit, from what the defects hold now (a group that
    // failed was read back from the file): the defects whose number
    // changed, with the numbers they had; those that hold another than
    // planned; those still where they were, named as not written.
    void Outcome(std::vector<RenumberedDefect>& renumbered, std::vector<CDefect*>& changed,
                 std::vector<CDefect*>& elsewhere)
    {
        for (size_t i = 0; i < m_defects.size(); ++i) {
            CDefect* defect = m_defects[i];
            const uint32_t now = defect->GetNumber();
            if (now == m_original[i]) {
                if (now != m_target[i] && !m_noted[i])
                    (void)m_outcomes.Note(*defect, LockedWrite{});  // a failure, named in the report
                continue;
            }
            renumbered.push_back({defect, m_original[i]});
            changed.push_back(defect);
            if (now != m_target[i])
                elsewhere.push_back(defect);
        }
    }
    // The highest number a defect of the run holds or may hold.
    uint32_t Highest() const
    {
        uint32_t highest = m_highestFailed;
        for (CDefect* defect : m_defects)
            highest = std::max(highest, defect->GetNumber());
        return highest;
    }

private:
    enum class State : uint8_t { pending, waiting, done, stuck };
    struct Work {
        uint32_t index;
        bool elsewhere;  // its number is held by a defect that stays where it is
    };

    void Hold(uint32_t number)
    {
        if (number)
            ++m_holders[number];
    }
    bool FreeFor(uint32_t number, uint32_t i) const
    {
        const auto found = m_holders.find(number);
        return found == m_holders.end() || (found->second == 1 && m_cur[i] == number);
    }
    void Leave(uint32_t number)
    {
        if (!number)
            return;
        const auto found = m_holders.find(number);
        if (found == m_holders.end() || --found->second != 0)
            return;
        m_holders.erase(found);
        if (number != m_cycleNumber)
            m_freed.push_back(number);
        if (const auto waiting = m_waiters.find(number); waiting != m_waiters.end()) {
            for (uint32_t w : waiting->second)
                m_work.push_back({w, false});
            m_waiters.erase(waiting);
        }
    }

    // The cycle's first defect keeps its edit lock to the end of the
    // cycle; its number goes on to the defect that is to get it.
    void OpenCycle(uint32_t i)
    {
        auto lock = std::make_unique<CRecordEditLock>(m_doc, kKindDefect, m_defects[i]);
        if (!lock->Held()) {
            NoteRefused(i, LockedWrite{lock->Refusal(), lock->Status()});
            Stuck(i);
            return;
        }
        m_cycleLock = std::move(lock);
        m_cycleFirst = i;
        m_cycleNumber = m_cur[i];
        Leave(m_cur[i]);
    }

    void Drain()
    {
        while (!m_work.empty() && !m_groupFailed) {
            const Work work = m_work.back();
            m_work.pop_back();
            const uint32_t i = work.index;
            if (m_state[i] == State::done || m_state[i] == State::stuck)
                continue;
            if (work.elsewhere) {
                if (const uint32_t number = Spare())
                    Write(i, number);
                else
                    CannotMove(i);
            } else if (FreeFor(m_target[i], i)) {
                Write(i, m_target[i]);
            } else if (m_stuckOn.count(m_target[i])) {
                m_work.push_back({i, true});
            } else {
                m_state[i] = State::waiting;
                m_waiters[m_target[i]].push_back(i);
            }
            // Between groups no number is held twice, and no cycle is open.
            if (m_cycleFirst == kNone && m_bulk.CommitIfDue() != dbOK)
                m_groupFailed = true;
        }
    }

    // A number nobody holds: one the run left, else the next past every
    // other (the counter raised to it first), else any the file holds for
    // no defect; 0 when there is none. The open cycle's first number is
    // taken only by the defect that is to get it.
    uint32_t Spare()
    {
        auto free = [&](uint32_t number) {
            return number != m_cycleNumber && !m_holders.count(number) &&
                   !std::binary_search(m_others.begin(), m_others.end(), number);
        };
        while (!m_freed.empty()) {
            const uint32_t number = m_freed.back();
            m_freed.pop_back();
            if (free(number))
                return number;
        }
        if (m_nextFree < kHighestDefectNumber &&
            m_doc.RaiseCounter(kKindMisc, kMiscLastDefectNumber, m_nextFree + 1) == 0)
            return ++m_nextFree;
        while (m_gapCursor < kHighestDefectNumber)
            if (const uint32_t number = ++m_gapCursor; free(number))
                return number;
        return 0;
    }

    void Write(uint32_t i, uint32_t number)
    {
        m_box.Set(RecordOf(std::min<uint32_t>(m_finished + 1, uint32_t(m_defects.size())), uint32_t(m_defects.size())));
        CDefect& defect = *m_defects[i];
        auto change = [&](CDefect& fresh) {
            fresh.SetNumber(number);
            return true;
        };
        const bool closesCycle = i == m_cycleFirst;
        const LockedWrite written = closesCycle ? WriteHeld(defect, change) : WriteListedDefect(m_doc, defect, change);
        if (written.outcome == WriteOutcome::written) {
            const uint32_t left = m_cur[i];
            m_cur[i] = number;
            Hold(number);
            m_state[i] = State::done;
            ++m_finished;
            if (closesCycle)
                CloseCycle();  // its number was left when the cycle opened
            else
                Leave(left);
            return;
        }
        // Whatever the file holds of it now, the number tried stays its too.
        Hold(number);
        m_stuckOn.insert(number);
        m_highestFailed = std::max(m_highestFailed, number);
        NoteRefused(i, written);
        Stuck(i);
    }

    void CloseCycle()
    {
        m_cycleLock.reset();
        m_cycleFirst = kNone;
        m_cycleNumber = 0;
    }

    // The write of the cycle's first defect, under the lock it holds; a
    // failure fails the group, whose other writes may need this one.
    LockedWrite WriteHeld(CDefect& defect, const std::function<bool(CDefect&)>& change)
    {
        LockedWrite result;
        CDefectTable* table = m_doc.GetDefectTable();
        if (!table || !change(defect)) {
            m_doc.GetEngine()->FailBulk(dbFileError);
            return result;
        }
        defect.Touch();
        result.status = table->UpdateRecord(&defect);
        result.outcome = result.status == dbOK ? WriteOutcome::written : WriteOutcome::failed;
        if (result.status != dbOK)
            m_doc.GetEngine()->FailBulk(result.status);
        if (result.status == dbOK && m_doc.IsSharedFile())
            m_doc.PostRecordMessage(kMsgRecordChanged, kKindDefect, defect.GetId());
        return result;
    }

    void NoteRefused(uint32_t i, const LockedWrite& written)
    {
        m_noted[i] = true;
        (void)m_outcomes.Note(*m_defects[i], written);  // named in the outcomes' report
    }

    // The defect cannot move from where the file has it: named as one that
    // could not be written.
    void CannotMove(uint32_t i)
    {
        if (m_state[i] == State::done || m_state[i] == State::stuck)
            return;
        NoteRefused(i, LockedWrite{});
        Stuck(i);
    }

    // The defect keeps what it holds; the one that was to get its number
    // gets another.
    void Stuck(uint32_t i)
    {
        m_state[i] = State::stuck;
        ++m_finished;
        if (i == m_cycleFirst) {
            // It stays where the file has it, which the next of the cycle
            // may have taken in this group: then the group must not land.
            if (m_holders.count(m_cur[i]))
                m_doc.GetEngine()->FailBulk(dbFileError);
            Hold(m_cur[i]);
            CloseCycle();
        }
        m_stuckOn.insert(m_cur[i]);
        if (const auto waiting = m_waiters.find(m_cur[i]); waiting != m_waiters.end()) {
            for (uint32_t w : waiting->second)
                m_work.push_back({w, true});
            m_waiters.erase(waiting);
        }
    }

    static constexpr uint32_t kNone = 0xFFFFFFFF;
    CDBDoc& m_doc;
    const std::vector<CDefect*>& m_defects;
    std::vector<uint32_t> m_target;
    std::vector<uint32_t> m_original;
    std::vector<uint32_t> m_cur;     // as the open group leaves it
    std::vector<uint32_t> m_others;  // the numbers of the file's other defects, sorted
    std::vector<State> m_state;
    std::vector<bool> m_noted;       // named in the outcomes already
    std::unordered_map<uint32_t, uint32_t> m_holders;  // number -> defects of the run under it
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_waiters;
    std::unordered_set<uint32_t> m_stuckOn;  // numbers held by defects that stay where they are
    std::vector<Work> m_work;
    std::vector<uint32_t> m_freed;  // numbers the run left
    std::unique_ptr<CRecordEditLock> m_cycleLock;
    uint32_t m_cycleFirst = kNone;
    uint32_t m_cycleNumber = 0;  // the open cycle's first defect's number
    uint32_t m_nextFree;
    uint32_t m_gapCursor = 0;
    uint32_t m_highestFailed = 0;
    uint32_t m_finished = 0;
    bool m_groupFailed = false;
    CStatusBoxScope& m_box;
    CListedOutcomes& m_outcomes;
    CBulkAdd& m_bulk;
};

}  // namespace

namespace {

// The numbers the ids hold, sorted by id.
std::vector<uint32_t> SortedIds(const std::vector<CDefect*>& defects)
{
    std::vector<uint32_t> ids;
    for (CDefect* defect : defects)
        ids.push_back(defect->GetId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A failed group's records read back are shown as the file has them.
CBulkAdd::DropFunc ShownAsStored(CDBDoc& doc)
{
    return [&doc](CDBRecordList& table, CDBRecord* record, CBulkAdd::Change change) {
        doc.ForgetUnstoredChange(table, record, change);
    };
}

}  // namespace

void RenumberDefects(CDBDoc& doc, const std::vector<CDefect*>& given, uint32_t start, uint32_t counter,
                     const RenumberSteps& steps)
{
    const char* const notRenumbered = "They will not be renumbered.";
    CPermittedAct act(doc, kPermRenumberDefects);
    std::vector<CDefect*> defects = CaughtUpDefects(doc, given, notRenumbered, kPermRenumberDefects, false, &act);
    uint32_t n = uint32_t(defects.size());
    CDBEngine* engine = doc.GetEngine();
    if (n == 0 || !engine)
        return;
    // Clashes count against every defect the file holds, shown or not.
    std::vector<uint32_t> selectedIds = SortedIds(defects);
    auto cannot = [](uint32_t status) {
        UI().Warning(FormatInt("Cannot complete command. Database error %lld", int(status)));
    };
    std::vector<uint32_t> inUse;
    if (const DBStatus status = NumbersInUse(doc, selectedIds, inUse)) {
        cannot(status);
        return;
    }
    // Numbers end at the highest a defect can have: a plan that passes it
    // is refused before anything is written.
    auto pastTheEnd = [](const RenumberPlan& plan) { return plan.numbers.back() > kHighestDefectNumber; };
    auto tellPastTheEnd = [&] {
        UI().Warning("Renumbering " + std::to_string(n) + (n == 1 ? " defect" : " defects") + " from " +
                     std::to_string(start) + " would give numbers above " + std::to_string(kHighestDefectNumber) +
                     ". Choose a lower starting number.");
    };
    const RenumberPlan asked = PlanRenumber(start, n, inUse);
    if (pastTheEnd(asked)) {
        tellPastTheEnd();
        return;
    }
    if (asked.clash &&
        UI().MessageBox("Renumbering will result in duplicate defect numbers. When duplicate numbers are "
                        "encountered, the next available number will be used.",
                        MsgIcon::exclamation, MsgButtons::okCancel, IDOK) != IDOK)
        return;

    CListedOutcomes outcomes(doc);
    std::vector<RenumberedDefect> renumbered;
    std::vector<CDefect*> changed, elsewhere;
    {
        // Every road that takes a number from the counter stores its defect
        // under the same hold of the file lock: under it, the numbers the
        // file holds are all the numbers given.
        CHeldFileLock lock(*engine);
        if (lock.Status()) {
            cannot(lock.Status());
            return;
        }
        // The rights and limits as the file holds them now, after the
        // question: another instance may have changed them meanwhile.
        defects = CaughtUpDefects(doc, defects, notRenumbered, kPermRenumberDefects, false, &act);
        n = uint32_t(defects.size());
        if (n == 0)
            return;
        selectedIds = SortedIds(defects);
        CStatusBoxScope box(RecordOf(1, n));
        std::unordered_map<uint32_t, uint32_t> theirs;
        uint32_t stored = 0;
        DBStatus status = NumbersInUse(doc, selectedIds, inUse, &theirs);
        if (status == dbOK)
            status = doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, stored);
        if (status != dbOK) {
            box.Close();
            cannot(status);
            return;
        }
        // A clash that arose since the question is skipped too, as it said.
        const RenumberPlan plan = PlanRenumber(start, n, inUse);
        if (pastTheEnd(plan)) {  // another instance took numbers since the question
            box.Close();
            tellPastTheEnd();
            return;
        }
        const uint32_t highest = *std::max_element(plan.numbers.begin(), plan.numbers.end());
        // Reserved before the first save; never lowered, since another
        // instance may have moved the counter meanwhile.
        if (highest > counter)
            if (const uint32_t s = doc.RaiseCounter(kKindMisc, kMiscLastDefectNumber, highest)) {
                box.Close();
                UI().Warning(FormatInt("The defect number counter could not be written (database error %lld). "
                                       "No defect was renumbered.",
                                       s));
                return;
            }
        std::vector<uint32_t> held;
        uint32_t highestInUse = std::max(stored, highest);
        for (uint32_t number : inUse)
            highestInUse = std::max(highestInUse, number);
        for (CDefect* defect : defects) {
            const auto found = theirs.find(defect->GetId());
            held.push_back(found == theirs.end() ? defect->GetNumber() : found->second);
            highestInUse = std::max(highestInUse, held.back());
        }
        uint32_t needed = std::max(stored, highest);
        {
            // The table sorts, and the lists hear, once at the end.
            CDBRecordList::CSortLater sortOnce(*doc.GetDefectTable());
            CBulkAdd bulk(*engine, ShownAsStored(doc), kKindDefect);
            bulk.CommitWhole();
            CRenumberRun run(doc, defects, plan.numbers, std::move(held), inUse, highestInUse, box, outcomes, bulk);
            run.Run();  // its last group committed
            run.Outcome(renumbered, changed, elsewhere);
            needed = std::max(needed, run.Highest());
        }
        // Numbers taken past the others go back when no defect kept one.
        uint32_t now = 0;
        if (doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, now) == 0 && now > needed)
            (void)doc.WriteCounter(kKindMisc, kMiscLastDefectNumber, needed);  // too high only skips numbers
        doc.NotifyDefectsChanged(changed);
    }
    outcomes.Report();
    if (!elsewhere.empty())
        UI().Warning("These defects could not get their new numbers; the project file holds them under these: " +
                     DefectNames(elsewhere));
    if (steps.saved)
        steps.saved(renumbered);
    if (!renumbered.empty())
        UI().MessageBox(renumbered.size() == 1 ? std::string("1 defect was renumbered.")
                                               : FormatInt("%lld defects were renumbered.", static_cast<long long>(renumbered.size())),
                        MsgIcon::information, MsgButtons::ok);
    outcomes.CatchUp();
}

void AssignDefectNumbers(CDBDoc& doc, const std::vector<CDefect*>& given)
{
    CPermittedAct act(doc, kPermNumberDefects);
    const std::vector<CDefect*> defects =
        CaughtUpDefects(doc, given, "They will not be numbered.", kPermNumberDefects, false, &act);
    CDBEngine* engine = doc.GetEngine();
    if (defects.empty() || !engine)
        return;
    const uint32_t count = uint32_t(defects.size());
    auto text = [&](uint32_t i) {
        char line[64];
        std::snprintf(line, sizeof line, "Numbering record %u of %u", i, count);
        return std::string(line);
    };
    CListedOutcomes outcomes(doc);
    // The queue files are written once, after every defect's notice.
    CMailBatch batch;
    uint32_t numbered = 0;
    uint32_t failure = 0;
    {
        CStatusBoxScope box(text(1));
        std::vector<CDefect*> changed;
        // The table sorts, and the lists hear, once at the end.
        std::optional<CDBRecordList::CSortLater> sortOnce(std::in_place, *doc.GetDefectTable());
        {
            // Numbered in groups, each on the file whole or not at all; the
            // counter lands before the numbers it gave.
            CBulkAdd bulk(*engine, ShownAsStored(doc), kKindDefect);
            bulk.CommitWhole();
            std::vector<CDefect*> group;  // numbered in the open group
            auto commit = [&](bool onlyIfDue) {
                const DBStatus status = onlyIfDue ? bulk.CommitIfDue() : bulk.Commit();
                if (status == dbOK && engine->BulkPending())
                    return;  // not due yet
                if (status == dbOK) {
                    numbered += uint32_t(group.size());
                    changed.insert(changed.end(), group.begin(), group.end());
                } else {
                    // Read back from the file: unnumbered, as it holds them.
                    for (CDefect* defect : group)
                        (void)outcomes.Note(*defect, LockedWrite{WriteOutcome::failed, status});  // named
                }
                group.clear();
            };
            for (uint32_t i = 0; i < count && !failure; ++i) {
                box.Set(text(i + 1));
                CDefect* defect = defects[i];
                // The number is taken and stored in one hold of the file
                // lock (the group's): a renumbering reads numbers in use only
                // under it.
                CHeldFileLock lock(*engine);
                if (lock.Status()) {
                    failure = lock.Status();
                    break;
                }
                const LockedWrite written = WriteListedDefect(doc, *defect, [&](CDefect& fresh) {
                    if (fresh.GetNumber() != 0)
                        return false;  // numbered by another user meanwhile
                    uint32_t number = 0;
                    const uint32_t status = doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
                    if (status != dbOK || number == 0) {
                        failure = status ? status : dbUnknownError;
                        return false;
                    }
                    fresh.SetNumber(number);
                    return true;
                });
                if (outcomes.Note(*defect, written)) {
                    group.push_back(defect);
                    bulk.AfterCommit([&doc, defect] { MailService().NotifyNewDefect(doc, *defect); });
                }
                commit(true);
            }
            commit(false);
        }
        sortOnce.reset();
        doc.NotifyDefectsChanged(changed);
    }
    outcomes.Report();
    if (failure == dbRangeEnd) {
        UI().Warning(DefectNumbersEndText(std::to_string(numbered) + " of " + std::to_string(count) +
                                          " defects were numbered."));
    } else if (failure) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "The defect number counter could not be read (database error %u). %u of %u defects were "
                      "numbered.",
                      failure, numbered, count);
        UI().Warning(line);
    }
    batch.End();
    MailService().DeliverQueuedMail();
    outcomes.CatchUp();
}
