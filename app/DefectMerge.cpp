/*
 * Folds a selection of defects into one kept defect and deletes the rest from the project. The
 * selection is checked and confirmed first, then checked again under the file lock when the
 * project is shared, because both the question and the locking give time for changes. From there
 * the work runs in a fixed order: lock every record, merge in memory, copy attachment data, write
 * the kept defect, delete the others, release the locks, then report and send mail. A failure
 * before or at the write of the kept defect ends the merge with nothing deleted.
 */
#include "app/DefectMerge.h"
#include "app/WriteGate.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DefectSearch.h"
#include "app/DefectWrites.h"
#include "app/DocumentServices.h"
#include "app/HeldFileLock.h"
#include "app/MailServices.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string Number(uint32_t n)
{
    return std::to_string(n);
}

}  // namespace

// Returns an index into numbers, not a defect number, or -1 for an empty list. Of equal numbers
// the earlier one stays: {0, 12, 7, 7} moves from index 0 to 1 to 2 and returns 2. When all are 0,
// the first wins.
int ChooseMergeTarget(const std::vector<uint32_t>& numbers)
{
    int best = -1;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (best < 0) {
            best = int(i);
            continue;
        }
        const uint32_t b = numbers[size_t(best)];
        const uint32_t n = numbers[i];
        // An unnumbered defect loses to any numbered one.
        if (n != 0 && (b == 0 || n < b))
            best = int(i);
    }
    return best;
}

void MergeDefects(CDBDoc& doc, const std::vector<CDefect*>& given, const MergeSteps& steps)
{
    CPermittedAct act(doc, kPermMergeDefects);
    const std::vector<CDefect*> selected =
        CaughtUpDefects(doc, given, "They will not be merged.", kPermMergeDefects, false, &act);
    if (!doc.IsAllowed(kPermMergeDefects))
        return;  // told
    if (selected.size() < 2) {
        UI().Warning("You must select two or more defects to merge.");
        return;
    }
    CDefectTable* table = doc.GetDefectTable();
    if (!table)
        return;
    std::vector<CDefect*> locked;
    bool here = false, elsewhere = false;
    // Captures by reference, so it reports whatever locked, here and elsewhere hold at the time of
    // the call. Both the early check and the locking pass below use it.
    auto refuseInUse = [&] {
        UI().Warning(InUseText("Cannot merge because one or more defects are in use by another user.", here,
                               elsewhere) +
                     "\n\n" + DefectNames(locked));
    };
    // Only a look, taking no locks, so that the user is not asked to confirm a merge that is
    // already blocked. The locking pass after the question decides.
    for (CDefect* defect : selected) {
        const bool open = defect->IsBeingEdited();
        if (open || table->IsRecordLocked(defect)) {
            locked.push_back(defect);
            (open ? here : elsewhere) = true;
        }
    }
    if (!locked.empty()) {
        refuseInUse();
        return;
    }
    if (UI().MessageBox("Warning! After merging the selected defects into the one with the lowest defect number, "
                        "they will be deleted from the database.",
                        MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;

    // The box may have stood open for long: the rights and limits are
    // asked again as the file holds them, under the file lock that the
    // merge's writes keep to the last.
    std::unique_ptr<CHeldFileLock> hold;
    // A project that is not shared leaves hold empty, and the later resets then do nothing.
    if (doc.IsSharedFile() && doc.GetEngine()) {
        uint32_t status = 0;
        hold = HoldFileLockAsking(*doc.GetEngine(), status);
        if (status) {
            UI().Warning(std::string("The defects were not merged. ") + DBStatusText(DBStatus(status)));
            return;
        }
    }
    const std::vector<CDefect*> confirmed =
        CaughtUpDefects(doc, selected, "They will not be merged.", kPermMergeDefects, false, &act);
    if (!doc.IsAllowed(kPermMergeDefects))
        return;  // told
    if (confirmed.size() < 2)
        return;  // told which went

    // Every defect stays locked from here to the last write, and is merged
    // as the file holds it then.
    CListedOutcomes outcomes(doc);
    // Declared after hold, so that an exception also releases the record locks before the file
    // lock, the same order as the explicit releases below.
    std::vector<std::unique_ptr<CRecordEditLock>> locks;
    std::vector<CDefect*> defects;
    for (CDefect* defect : confirmed) {
        locks.push_back(std::make_unique<CRecordEditLock>(doc, kKindDefect, defect));
        const CRecordEditLock& lock = *locks.back();
        if (lock.Held())
            defects.push_back(defect);
        else if (lock.Refusal() == WriteOutcome::gone)
            (void)outcomes.Note(*defect, {WriteOutcome::gone, lock.Status()});  // named with the others below
        else {
            locked.push_back(defect);
            (defect->IsBeingEdited() ? here : elsewhere) = true;
        }
    }
    if (!locked.empty()) {
        // Released before the warning opens, so that nothing stays locked while the box waits for
        // an answer.
        locks.clear();
        hold.reset();
        refuseInUse();
        outcomes.CatchUp();
        return;
    }
    // Defects found gone drop out without stopping the merge while two remain: of three with one
    // gone, the other two are merged.
    if (defects.size() < 2) {
        outcomes.Report();
        locks.clear();
        hold.reset();
        outcomes.CatchUp();
        return;
    }
    std::vector<uint32_t> numbers;
    for (CDefect* defect : defects)
        numbers.push_back(defect->GetNumber());
    // numbers runs parallel to defects, so the index fits both; with at least two entries it
    // cannot be -1.
    CDefect* target = defects[size_t(ChooseMergeTarget(numbers))];
    std::vector<CDefect*> others;
    for (CDefect* defect : defects)
        if (defect != target)
            others.push_back(defect);

    // Composed while the other defects still exist, since the mail goes out after their deletion.
    // Merging 12 and 15 into 7 starts it with "merged into defect #7: 12, 15".
    std::string text = "The following defect(s) merged into defect #" + Number(target->GetNumber()) + ": ";
    for (size_t i = 0; i < others.size(); ++i)
        text += Number(others[i]->GetNumber()) + (i + 1 < others.size() ? ", " : "\r");
    text += "\rMore detail:\r";
    bool conflict = false;
    // 1-based position of the first entry taken over, read before any merging: with 2 entries of
    // its own, the target gives 3. Copying the attachment data and undoing that copy both start
    // here.
    const int firstTaken = target->GetReportedByCount() + 1;
    for (CDefect* other : others) {
        // Counted anew for each defect, as the target grows: with 2 entries, a defect bringing 3
        // is listed as #3, #4, #5, and the next one starts at #6.
        const int a = target->GetReportedByCount();
        const int b = other->GetReportedByCount();
        text += "   Defect #" + Number(other->GetNumber()) + " has become reported by #";
        for (int k = 1; k <= b; ++k)
            text += std::to_string(a + k) + (k < b ? ", " : "\r");
        if (!target->MergeFrom(*other))
            conflict = true;
    }
    // The entries taken over get data of their own: the merged defects'
    // data goes with them when compaction removes them.
    if (CDBEngine* engine = doc.GetEngine())
        if (const DBStatus status = CopyAttachmentsData(doc, *engine, *target, firstTaken); status != dbOK) {
            // The target already carries the merged entries in memory, so its stored state is read
            // back. An exception must not skip the release of the locks and the warning.
            try {
                table->ReloadRecord(target);
            } catch (...) {
                // The refresh reads it again.
            }
            locks.clear();
            hold.reset();
            UI().Warning(std::string("The defects were not merged: the attachments of the merged defects could not "
                                     "be copied. ") + DBStatusText(status));
            outcomes.CatchUp();
            return;
        }
    target->SetDuplicate(false);
    target->Touch();
    // The kept defect is written first: when that fails, nothing is deleted.
    if (const DBStatus status = table->UpdateRecord(target); status != dbOK) {
        // After dbMaybeStored the file may already hold the merged entries, so their copied
        // attachment data has to stay.
        if (CDBEngine* engine = doc.GetEngine(); engine && status != dbMaybeStored)
            RemoveAttachmentsData(doc, *engine, *target, firstTaken);
        locks.clear();
        hold.reset();
        ReportNotWritten({target});
        outcomes.Report();
        if (IListWindow* list = doc.GetListWindow(kListDefects))
            list->Refresh(false);
        outcomes.CatchUp();
        return;
    }
    if (doc.IsSharedFile())
        doc.PostRecordMessage(kMsgRecordChanged, kKindDefect, target->GetId());
    doc.NotifyDefectChanged(target, false);
    std::vector<CDefect*> notDeleted;
    // A failed deletion does not stop the others. That defect remains beside the target, which
    // already holds its entries, and is named in the warning below.
    for (CDefect* other : others) {
        if (table->DeleteRecord(other, true) != dbOK) {
            notDeleted.push_back(other);
            continue;
        }
        if (doc.IsSharedFile())
            doc.PostRecordMessage(kMsgRecordRemoved, kKindDefect, other->GetId());
        AfterListedDelete(doc, *other);
    }
    locks.clear();
    hold.reset();
    if (!notDeleted.empty())
        UI().Warning("These merged defects could not be deleted from the project file: " + DefectNames(notDeleted));
    outcomes.Report();
    // The merge is already stored here, so Cancel only skips the review and undoes nothing.
    if (conflict &&
        UI().MessageBox("One or more of the fields (e.g., Type) conflicted. Do you want to review the resulting defect?",
                        MsgIcon::question, MsgButtons::okCancel, IDCANCEL) == IDOK &&
        steps.review)
        steps.review(*target);
    MailService().NotifyDefectsMerged(doc, *target, text);
    MailService().DeliverQueuedMail();
    // Comes last on each way out once record locking has begun, after both kinds of lock are
    // released.
    outcomes.CatchUp();
}
