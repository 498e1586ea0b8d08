/*
 * Carries out commands on many defects against a project file that other users may be changing. A
 * command first calls CaughtUpDefects, which refreshes the document, asks the permission again and
 * drops defects that are gone or hidden. Each remaining defect is then handled on its own, so one
 * failure does not stop the rest. Results are collected during the loop and told in one message
 * per kind afterwards. Refreshing can free defects, so pointers kept from before must be filtered
 * by CFreedDefects or no longer used.
 */
#include "app/DefectWrites.h"
#include "app/WriteGate.h"

#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DefectSearch.h"
#include "app/DocumentServices.h"
#include "app/HeldFileLock.h"
#include "app/ProjectSettings.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/Task.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

#include <algorithm>
#include <cstdio>
#include <memory>

// Number 0 means unnumbered, and the quoted summary stands in. The buffer holds the longest case:
// "#4294967295" is 11 characters plus the terminator.
std::string DefectName(const CDefect& defect)
{
    if (defect.GetNumber() != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "#%u", defect.GetNumber());
        return text;
    }
    return "\"" + defect.GetSummary() + "\"";
}

// Entries must not be null. Two numbered defects and an unnumbered one give, for example: #12,
// #15, "Summary text".
std::string DefectNames(const std::vector<CDefect*>& defects)
{
    std::string names;
    for (CDefect* defect : defects)
        names += (names.empty() ? "" : ", ") + DefectName(*defect);
    return names;
}

void ReportNotWritten(const std::vector<CDefect*>& failed)
{
    if (!failed.empty())
        UI().Warning("These defects could not be written to the project file and were left as they were: " +
                     DefectNames(failed));
}

namespace {

// Keeps a command's defects valid across a refresh: a freed one leaves,
// named while it still exists.
class CFreedDefects : public CListener {
public:
    // Keeps a reference to the caller's list and edits it in place, so the list must outlive this
    // listener.
    CFreedDefects(CDBDoc& doc, std::vector<CDefect*>& defects) : m_defects(defects) { ListenTo(doc.GetBroadcaster()); }
    void ListenToMessage(uint32_t message, uintptr_t argument) override
    {
        if (message == kMsgFreeingAllRecords) {
            // Nothing is named in this case: the command simply ends up with an empty list.
            m_defects.clear();
        } else if (message == kMsgFreeingRecord) {
            auto* record = reinterpret_cast<CDBRecord*>(argument);
            // Compares addresses only, so a freed record that is not in the list, such as one of
            // another table, is ignored.
            const auto found = std::find(m_defects.begin(), m_defects.end(), record);
            if (found == m_defects.end())
                return;
            names += (names.empty() ? "" : ", ") + DefectName(**found);
            m_defects.erase(found);
        }
    }
    std::string names;

private:
    std::vector<CDefect*>& m_defects;
};

}  // namespace

// The order matters: refresh first, then the permission, then the visibility test, so that both
// are judged on current data. goneIsDone keeps quiet about defects already deleted, for commands
// that wanted just that.
std::vector<CDefect*> CaughtUpDefects(CDBDoc& doc, std::vector<CDefect*> defects, const char* what,
                                      uint32_t permission, bool goneIsDone, CPermittedAct* act)
{
    std::string gone;
    {
        // The listener lives only for the refresh. Its names are moved out before it ends, and the
        // list is moved on only after it no longer refers to it.
        CFreedDefects freed(doc, defects);
        doc.CatchUpNow();
        gone = std::move(freed.names);
    }
    // With an act, its Ask decides and the permission argument is not used; without one, the
    // document checks the permission. A refusal gives an empty list and skips the message about
    // deleted defects.
    if (act ? !act->Ask() : doc.TellCommandRefused({permission}))
        return {};
    if (!gone.empty() && !goneIsDone)
        UI().Warning("These defects were deleted by another user meanwhile; nothing was written to them: " + gone);
    return DropHiddenDefects(doc, std::move(defects), what);
}

LockedWrite WriteListedDefect(CDBDoc& doc, CDefect& defect, const std::function<bool(CDefect&)>& change)
{
    CDefectTable* table = doc.GetDefectTable();
    if (!table)
        return {};
    // The cast relies on the defect table passing in one of its own records. The change must act
    // on the record it is given, not on the listed defect.
    return WriteUnderLock(doc, *table, kKindDefect, defect,
                          [&](CDBRecord& record) { return change(static_cast<CDefect&>(record)); });
}

LockedWrite DeleteListedDefect(CDBDoc& doc, CDefect& defect)
{
    CDefectTable* table = doc.GetDefectTable();
    if (!table)
        return {};
    const LockedWrite result = MarkDeletedUnderLock(doc, *table, kKindDefect, defect);
    // The windows and tasks drop the defect only once the file has the deletion; any other outcome
    // leaves them as they are.
    if (result.outcome == WriteOutcome::written)
        AfterListedDelete(doc, defect);
    return result;
}

void DeleteListedDefects(CDBDoc& doc, const std::vector<CDefect*>& given)
{
    CPermittedAct act(doc, kPermDeleteDefects);
    // Passing true for goneIsDone treats a defect another user has deleted as already dealt with,
    // so no warning is shown for it.
    const std::vector<CDefect*> defects =
        CaughtUpDefects(doc, given, "They will not be deleted.", kPermDeleteDefects, true, &act);
    CDefect* last = nullptr;
    CListedOutcomes outcomes(doc);
    std::vector<CDefect*> failed, inUse;
    for (CDefect* defect : defects) {
        const LockedWrite deleted = DeleteListedDefect(doc, *defect);
        if (deleted.outcome == WriteOutcome::written)
            last = defect;
        else if (deleted.outcome == WriteOutcome::inUse)
            inUse.push_back(defect);
        else if (deleted.outcome != WriteOutcome::gone)
            failed.push_back(defect);
        (void)outcomes.Note(*defect, deleted, true);  // the failures are named below
    }
    // Held by another user is no fault of the file.
    if (!inUse.empty())
        UI().Warning("These defects are in use by another user and were not deleted: " + DefectNames(inUse));
    if (!failed.empty())
        UI().Warning("These defects could not be deleted from the project file: " + DefectNames(failed));
    // One notice, with the last deleted defect, follows the loop; there is none if nothing was
    // deleted.
    if (last)
        doc.NotifyDefectChanged(last, false);
    // Deleted by another user already: they leave the windows now.
    outcomes.CatchUp();
}

std::vector<CDefect*> DuplicateListedDefects(CDBDoc& doc, const std::vector<CDefect*>& given)
{
    CDefectTable* table = doc.GetDefectTable();
    std::vector<CDefect*> copies;
    if (!table)
        return copies;
    CPermittedAct act(doc, kPermDuplicateDefects);
    const std::vector<CDefect*> defects =
        CaughtUpDefects(doc, given, "They will not be duplicated.", kPermDuplicateDefects, false, &act);
    std::vector<CDefect*> unnumbered;
    std::vector<CDefect*> numbersEnded;  // past the last number the counter gives
    std::vector<CDefect*> failed;
    for (CDefect* source : defects) {
        // Until AddRecord succeeds the copy belongs to this pointer, so every early continue frees
        // it.
        std::unique_ptr<CDefect> copy = source->Duplicate();
        if (!copy)
            continue;
        // A copy never carries its source's number: without a new one it
        // stays unnumbered. Its number is taken and stored under one hold
        // of the file lock, under which renumbering reads numbers in use.
        copy->SetNumber(0);
        // Declared inside the loop, so the lock is held for one copy at a time and released at
        // each continue. It covers drawing the number, copying the attachments and adding the
        // record.
        std::unique_ptr<CHeldFileLock> hold;
        if (CDBEngine* engine = doc.GetEngine())
            hold = std::make_unique<CHeldFileLock>(*engine);
        // Without the hold a number taken now could be given again.
        if (hold && hold->Status() != 0) {
            failed.push_back(source);
            continue;
        }
        // A source without a number gives a copy without one, and the counter is left alone.
        if (source->GetNumber() != 0) {
            uint32_t number = 0;
            const DBStatus counted = doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
            if (counted == dbOK && number)
                copy->SetNumber(number);
            else
                (counted == dbRangeEnd ? numbersEnded : unnumbered).push_back(source);
        }
        copy->SetId(0);
        // The copy's attachments get data of their own: removing either
        // defect's leaves the other's.
        CDBEngine* engine = doc.GetEngine();
        // Has to come before AddRecord, so that the stored record refers to its own data. A number
        // already drawn is not given back on failure, which can leave a gap.
        if (engine && CopyAttachmentsData(doc, *engine, *copy) != dbOK) {
            failed.push_back(source);
            continue;
        }
        if (const DBStatus added = table->AddRecord(copy.get()); added != dbOK) {
            // With dbMaybeStored the record may be in the file after all, and its attachments must
            // then remain. For other failures the data just copied would belong to no record, so
            // it is removed.
            if (engine && added != dbMaybeStored)
                RemoveAttachmentsData(doc, *engine, *copy);
            failed.push_back(source);
            continue;  // the copy is freed here
        }
        // The table owns the copy from here on; the returned list only points to it.
        copies.push_back(copy.release());
    }
    if (!unnumbered.empty())
        UI().Warning("The defect number counter could not be read: the copies of these defects are not "
                     "numbered: " + DefectNames(unnumbered));
    if (!numbersEnded.empty())
        UI().Warning(DefectNumbersEndText("The copies of these defects are not numbered: " +
                                          DefectNames(numbersEnded) + "."));
    if (!failed.empty())
        UI().Warning("These defects could not be duplicated: the project file refused the copies: " +
                     DefectNames(failed));
    return copies;
}

void AfterListedDelete(CDBDoc& doc, CDefect& defect)
{
    // Only now does the row go (the others heard before the lock went).
    doc.NotifyRecordRemoved(kKindDefect, &defect);
    // With the workbook window open, the removal goes through it; the task table is changed
    // directly only when there is no such window.
    if (IListWindow* workbook = doc.GetListWindow(kListWorkbook))
        workbook->RemoveDefect(&defect);
    else if (CTaskTable* tasks = doc.GetTaskTable())
        tasks->RemoveDefect(&defect, nullptr);
}

// Returns true for a written defect only, so callers can use it as the test for going on. A
// declined write is not collected, because the caller's own change function refused it and knows
// why.
bool CListedOutcomes::Note(CDefect& defect, const LockedWrite& result, bool goneIsDone)
{
    switch (result.outcome) {
    case WriteOutcome::written: return true;
    case WriteOutcome::declined: return false;
    case WriteOutcome::inUse: m_inUse.push_back(&defect); return false;
    case WriteOutcome::gone:
        // Set even when goneIsDone suppresses the message, since the deleted defect must still
        // leave the windows through CatchUp.
        m_anyGone = true;
        if (!goneIsDone)
            m_gone.push_back(&defect);
        return false;
    case WriteOutcome::failed: m_failed.push_back(&defect); return false;
    }
    return false;
}

// Must run before CatchUp: the lists hold plain pointers, and the refresh can free the defects
// they name.
void CListedOutcomes::Report()
{
    ReportNotWritten(m_failed);
    if (!m_inUse.empty())
        UI().Warning("These defects were taken by another user meanwhile and were left as they were: " +
                     DefectNames(m_inUse));
    if (!m_gone.empty())
        UI().Warning("These defects were deleted by another user meanwhile; nothing was written to them: " +
                     DefectNames(m_gone));
    // Emptied so that the same object can serve a chained run. m_anyGone is kept, as the refresh
    // is still to come.
    m_failed.clear();
    m_inUse.clear();
    m_gone.clear();
}

void CListedOutcomes::CatchUp()
{
    // Refreshes only if some defect was found gone. Defect pointers held by the caller may be
    // invalid afterwards, so this belongs at the end of a command.
    if (m_anyGone)
        m_doc.CatchUpNow();
    m_anyGone = false;
}
