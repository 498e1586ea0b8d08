#include "app/DefectNumbering.h"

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

#include <algorithm>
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

// The writes of one renumbering (under the file lock), ordered so that a
// number goes to a defect only once the file holds no other defect under
// it: a write that fails leaves its defect numbers nobody else gets. A
// cycle of moves passes through a number past all others; a defect whose
// number was to come from one that could not be written gets such a
// number instead.
class CRenumberRun {
public:
    CRenumberRun(CDBDoc& doc, const std::vector<CDefect*>& defects, std::vector<uint32_t> targets,
                 std::vector<uint32_t> stored, uint32_t highestInUse, CStatusBoxScope& box,
                 CListedOutcomes& outcomes)
        : m_doc(doc), m_defects(defects), m_target(std::move(targets)), m_original(stored), m_cur(std::move(stored)),
          m_state(defects.size(), State::pending), m_passing(defects.size(), false), m_wrote(defects.size(), false),
          m_retargeted(defects.size(), false),
          m_nextFree(highestInUse), m_box(box), m_outcomes(outcomes)
    {
        for (uint32_t n : m_cur)
            Hold(n);
        for (uint32_t n : m_target)
            m_nextFree = std::max(m_nextFree, n);
    }

    void Run()
    {
        const uint32_t n = uint32_t(m_defects.size());
        for (uint32_t i = 0; i < n; ++i) {
            m_work.push_back({i, false});
            Drain();
        }
        // What waits now waits in cycles: one of each moves aside first.
        for (uint32_t i = 0; i < n; ++i) {
            if (m_state[i] != State::waiting || m_passing[i])
                continue;
            if (const uint32_t aside = Spare())
                Write(i, aside, false);
            else
                CannotMove(i);
            Drain();
        }
        // Nothing should wait now; whatever does stays where the file has it.
        for (uint32_t i = 0; i < n; ++i)
            if (m_state[i] == State::waiting || m_state[i] == State::pending)
                CannotMove(i);
    }

    // The defects written, with the numbers they had.
    std::vector<RenumberedDefect> Renumbered() const
    {
        std::vector<RenumberedDefect> renumbered;
        for (size_t i = 0; i < m_defects.size(); ++i)
            if (m_wrote[i])
                renumbered.push_back({m_defects[i], m_original[i]});
        return renumbered;
    }
    std::vector<CDefect*> Changed() const
    {
        std::vector<CDefect*> changed;
        for (size_t i = 0; i < m_defects.size(); ++i)
            if (m_wrote[i])
                changed.push_back(m_defects[i]);
        return changed;
    }
    // Defects the file holds under a number other than the one planned.
    const std::vector<CDefect*>& Elsewhere() const { return m_elsewhere; }
    // The highest number a defect of the run holds or may hold.
    uint32_t Highest() const
    {
        uint32_t highest = m_highestFailed;
        for (uint32_t number : m_cur)
            highest = std::max(highest, number);
        return highest;
    }

private:
    enum class State : uint8_t { pending, waiting, done, stuck };
    struct Work {
        uint32_t index;
        bool elsewhere;  // its number is held by a defect that could not be written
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
        if (const auto waiting = m_waiters.find(number); waiting != m_waiters.end()) {
            for (uint32_t w : waiting->second)
                m_work.push_back({w, false});
            m_waiters.erase(waiting);
        }
    }

    void Drain()
    {
        while (!m_work.empty()) {
            const Work work = m_work.back();
            m_work.pop_back();
            const uint32_t i = work.index;
            if (m_state[i] == State::done || m_state[i] == State::stuck)
                continue;
            if (work.elsewhere) {
                m_retargeted[i] = true;
                if (m_passing[i]) {
                    m_state[i] = State::done;  // it stays where it went aside
                    ++m_finished;
                    m_elsewhere.push_back(m_defects[i]);
                } else if (const uint32_t number = Spare()) {
                    Write(i, number, true);
                } else {
                    CannotMove(i);
                }
            } else if (FreeFor(m_target[i], i)) {
                Write(i, m_target[i], true);
            } else if (m_stuckOn.count(m_target[i])) {
                m_work.push_back({i, true});
            } else {
                m_state[i] = State::waiting;
                m_waiters[m_target[i]].push_back(i);
            }
        }
    }

    // A number past every other: one a defect moved aside through and
    // left again, else the next, the counter raised to it first; 0 when
    // the counter cannot be written.
    uint32_t Spare()
    {
        if (!m_spare.empty()) {
            const uint32_t number = m_spare.back();
            m_spare.pop_back();
            return number;
        }
        if (m_nextFree >= kHighestDefectNumber)
            return 0;  // none is left: the defect stays where it is
        if (m_doc.RaiseCounter(kKindMisc, kMiscLastDefectNumber, m_nextFree + 1) != 0)
            return 0;
        return ++m_nextFree;
    }

    void Write(uint32_t i, uint32_t number, bool final)
    {
        m_box.Set(RecordOf(std::min<uint32_t>(m_finished + 1, uint32_t(m_defects.size())), uint32_t(m_defects.size())));
        CDefect& defect = *m_defects[i];
        const LockedWrite written = WriteListedDefect(m_doc, defect, [&](CDefect& fresh) {
            fresh.SetNumber(number);
            return true;
        });
        if (written.outcome == WriteOutcome::written) {
            const uint32_t left = m_cur[i];
            m_cur[i] = number;
            Hold(number);
            m_wrote[i] = true;
            if (final) {
                m_state[i] = State::done;
                ++m_finished;
                if (m_retargeted[i])
                    m_elsewhere.push_back(&defect);
                if (m_passing[i])
                    m_spare.push_back(left);  // nobody holds it now
            } else {
                m_passing[i] = true;  // still waiting for its target
            }
            Leave(left);
            return;
        }
        // Whatever the file holds of it now, the number tried stays its too.
        Hold(number);
        m_stuckOn.insert(number);
        m_highestFailed = std::max(m_highestFailed, number);
        if (m_wrote[i] && written.outcome != WriteOutcome::gone)
            m_elsewhere.push_back(&defect);
        else
            (void)m_outcomes.Note(defect, written);  // named in the outcomes' report
        Stuck(i);
    }

    // The defect cannot move from where the file has it: named as one that
    // could not be written.
    void CannotMove(uint32_t i)
    {
        if (m_wrote[i])
            m_elsewhere.push_back(m_defects[i]);
        else
            (void)m_outcomes.Note(*m_defects[i], LockedWrite{});  // a failure, named in the report
        Stuck(i);
    }

    // The defect keeps what it holds; the one that was to get its number
    // gets another.
    void Stuck(uint32_t i)
    {
        m_state[i] = State::stuck;
        ++m_finished;
        m_stuckOn.insert(m_cur[i]);
        if (const auto waiting = m_waiters.find(m_cur[i]); waiting != m_waiters.end()) {
            for (uint32_t w : waiting->second)
                m_work.push_back({w, true});
            m_waiters.erase(waiting);
        }
    }

    CDBDoc& m_doc;
    const std::vector<CDefect*>& m_defects;
    std::vector<uint32_t> m_target;
    std::vector<uint32_t> m_original;
    std::vector<uint32_t> m_cur;  // as the file holds it
    std::vector<State> m_state;
    std::vector<bool> m_passing;  // aside, on its way to its target
    std::vector<bool> m_wrote;
    std::vector<bool> m_retargeted;  // its number held by a defect that could not be written
    std::unordered_map<uint32_t, uint32_t> m_holders;  // number -> defects of the run under it
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_waiters;
    std::unordered_set<uint32_t> m_stuckOn;  // numbers held by defects that could not be written
    std::vector<Work> m_work;
    std::vector<CDefect*> m_elsewhere;
    std::vector<uint32_t> m_spare;
    uint32_t m_nextFree;
    uint32_t m_highestFailed = 0;
    uint32_t m_finished = 0;
    CStatusBoxScope& m_box;
    CListedOutcomes& m_outcomes;
};

}  // namespace

void RenumberDefects(CDBDoc& doc, const std::vector<CDefect*>& given, uint32_t start, uint32_t counter,
                     const RenumberSteps& steps)
{
    const std::vector<CDefect*> defects = CaughtUpDefects(doc, given, "They will not be renumbered.", kPermRenumberDefects);
    const uint32_t n = uint32_t(defects.size());
    CDBEngine* engine = doc.GetEngine();
    if (n == 0 || !engine)
        return;
    // Clashes count against every defect the file holds, shown or not.
    std::vector<uint32_t> selectedIds;
    for (CDefect* defect : defects)
        selectedIds.push_back(defect->GetId());
    std::sort(selectedIds.begin(), selectedIds.end());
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
    std::vector<CDefect*> elsewhere;
    {
        CStatusBoxScope box(RecordOf(1, n));
        // Every road that takes a number from the counter stores its defect
        // under the same hold of the file lock: under it, the numbers the
        // file holds are all the numbers given.
        CHeldFileLock lock(*engine);
        std::unordered_map<uint32_t, uint32_t> theirs;
        uint32_t stored = 0;
        DBStatus status = DBStatus(lock.Status());
        if (status == dbOK)
            status = NumbersInUse(doc, selectedIds, inUse, &theirs);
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
        CRenumberRun run(doc, defects, plan.numbers, std::move(held), highestInUse, box, outcomes);
        {
            // The table sorts, and the lists hear, once at the end.
            CDBRecordList::CSortLater sortOnce(*doc.GetDefectTable());
            run.Run();
        }
        renumbered = run.Renumbered();
        elsewhere = run.Elsewhere();
        // Numbers taken for moving aside go back when no defect kept one.
        const uint32_t needed = std::max({stored, highest, run.Highest()});
        uint32_t now = 0;
        if (doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, now) == 0 && now > needed)
            (void)doc.WriteCounter(kKindMisc, kMiscLastDefectNumber, needed);  // too high only skips numbers
        doc.NotifyDefectsChanged(run.Changed());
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
    const std::vector<CDefect*> defects = CaughtUpDefects(doc, given, "They will not be numbered.", kPermNumberDefects);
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
    uint32_t numbered = 0;
    uint32_t failure = 0;
    {
        CStatusBoxScope box(text(1));
        std::vector<CDefect*> changed;
        // The table sorts, and the lists hear, once at the end.
        std::optional<CDBRecordList::CSortLater> sortOnce(std::in_place, *doc.GetDefectTable());
        for (uint32_t i = 0; i < count && !failure; ++i) {
            box.Set(text(i + 1));
            CDefect* defect = defects[i];
            // The number is taken and stored in one hold of the file lock: a
            // renumbering reads numbers in use only under it.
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
            if (!outcomes.Note(*defect, written))
                continue;
            ++numbered;
            changed.push_back(defect);
            MailService().NotifyNewDefect(doc, *defect);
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
    MailService().DeliverQueuedMail();
    outcomes.CatchUp();
}
