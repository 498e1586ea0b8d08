/*
 * Runs one workflow action on a list of defects: a single event is filled in by one dialog and a
 * clone of it is added to each defect. kActions ties each command and event type to its messages,
 * state filter and permission. RunOnce filters the list, shows the dialog, catches up with the
 * file, writes defect by defect and then sends the notices. It may call itself for the action that
 * the dialog's answer asks for, passing on only the defects it wrote. RunDefectWorkflow wraps
 * this: hidden defects are dropped first, and a shared CListedOutcomes catches up last.
 */
#include "app/DefectWorkflow.h"
#include "app/WriteGate.h"

#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DefectSearch.h"
#include "app/DefectWrites.h"
#include "app/MailServices.h"
#include "foundation/Dates.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace {

// A null wrongState must go with state filter 0: StateTakes then accepts every status, so the null
// text never reaches a warning.
const ListWorkflowAction kActions[] = {
    {ID_DEFECT_ASSIGN, kEventAssign, "One or more defects will not be assigned because they are in use by another user.",
     "One or more defects will not be assigned because they are closed.", 1, kPermAssignDefects},
    {ID_DEFECT_ESTIMATE, kEventEstimate,
     "One or more defects will not be updated because they are in use by another user.",
     "One or more defects will not be updated because they are closed.", 1, kPermEstimateDefects},
    {ID_DEFECT_FIX, kEventFix, "One or more defects will not be updated because they are in use by another user.",
     "One or more defects will not be updated because they are closed.", 1, kPermFixDefects},
    {ID_DEFECT_VERIFY, kEventVerify,
     "One or more defects will not be verified because they are in use by another user.",
     "One or more defects will not be verified because they are closed.", 1, kPermVerifyDefects},
    {ID_DEFECT_CLOSE, kEventClose, "One or more defects will not be closed because they are in use by another user.",
     "One or more defects will not be closed because they are not open.", 1, kPermCloseDefects},
    {ID_DEFECT_REOPEN, kEventReopen,
     "One or more defects will not be re-opened because they are in use by another user.",
     "One or more defects will not be re-opened because they are not closed.", 2, kPermReopenDefects},
    {ID_DEFECT_RELEASE_NOTES, kEventReleaseNotes,
     "One or more defects will not be released because they are in use by another user.", nullptr, 0,
     kPermReleaseNotes},
    {ID_DEFECT_COMMENT, kEventComment,
     "One or more defects will not be commented because they are in use by another user.", nullptr, 0,
     kPermCommentDefects},
};

bool IsClosed(uint16_t status)
{
    return status == 4 || status == 5;
}

// Tells whether a dialog answer lets the run go on; any other answer ends it before anything is
// written. The save-and-assign and save-and-release answers are accepted just for the events that
// can chain to those actions.
bool Accepts(uint16_t type, int result)
{
    switch (type) {
    case kEventEstimate:
    case kEventFix:
    case kEventReopen: return result == kEventDialogOK || result == kEventDialogSaveAndAssign;
    case kEventVerify:
        return result == kEventDialogOK || result == kEventDialogSaveAndAssign || result == kEventDialogSaveAndRelease;
    default: return result == kEventDialogOK;
    }
}

std::string DisplayNameOr(CUser* person, const char* none)
{
    std::string name = none;
    if (person)
        person->GetDisplayName(name);
    return name;
}

}  // namespace

// The result points into the static table, so it stays valid and is never freed by the caller.
const ListWorkflowAction* WorkflowActionOfCommand(uint32_t command)
{
    for (const ListWorkflowAction& a : kActions)
        if (a.command == command)
            return &a;
    return nullptr;
}

const ListWorkflowAction* WorkflowActionOfEvent(uint16_t type)
{
    for (const ListWorkflowAction& a : kActions)
        if (a.eventType == type)
            return &a;
    return nullptr;
}

namespace {

// Asked twice in a run: before the dialog on the listed defects, and again under the lock on the
// defect as it is then. A defect with status 4 fails filter 1, passes filter 2 and passes filter
// 0.
bool StateTakes(const ListWorkflowAction& action, uint16_t status)
{
    switch (action.stateFilter) {
    case 1: return !IsClosed(status);
    case 2: return IsClosed(status);
    default: return true;
    }
}

// One run and the runs it chains to.
void RunOnce(CDBDoc& doc, uint16_t eventType, std::vector<CDefect*> defects, const WorkflowSteps& steps,
             CListedOutcomes& outcomes)
{
    const ListWorkflowAction* action = WorkflowActionOfEvent(eventType);
    if (!action || defects.empty())
        return;
    // A chained action asks its own rule again, on the defects as they are now.
    if (steps.allowed && !steps.allowed(action->command, defects))
        return;
    // Takes defects out of the list in place, so it may leave the list empty; the check after the
    // state filter covers that too.
    if (steps.dropInUse)
        steps.dropInUse(defects, action->inUse);
    const size_t before = defects.size();
    std::erase_if(defects, [&](CDefect* d) { return !StateTakes(*action, d->GetStatus()); });
    bool wrongState = defects.size() != before;
    if (wrongState)
        UI().Warning(action->wrongState);
    if (defects.empty())
        return;

    // This one event is a template owned by the run. The dialog fills it, and each defect receives
    // its own clone, so no two defects share an event.
    std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(eventType);
    if (!event)
        return;
    event->m_date = GetCurrentDateTime();
    const int result = event->Edit(doc);
    if (!Accepts(eventType, result))
        return;
    // The dialog may have been up a while: the file's limits first.
    CPermittedAct act(doc, action->permission);
    // The refresh can free defects while the list still points to them, so the old list is moved
    // in and only the returned one is used. It comes back empty when the permission is refused.
    defects = CaughtUpDefects(doc, std::move(defects), "Nothing will be written to them.", action->permission, false,
                              &act);
    if (defects.empty())
        return;
    // Stays true for events other than verify, where the chaining conditions below do not look at
    // it.
    bool passed = true;
    if (auto* verify = dynamic_cast<CVerifyEvent*>(event.get()))
        passed = verify->m_passed != 0;

    std::vector<CDefect*> saved;
    // Cleared because the earlier warning has been shown; from here it records only defects found
    // in the wrong state under their lock.
    wrongState = false;
    // The table sorts, and the lists hear, once after the loop.
    std::optional<CDBRecordList::CSortLater> sortOnce;
    if (CDefectTable* table = doc.GetDefectTable())
        sortOnce.emplace(*table);
    // The queue files are written once, after the loop's notices.
    CMailBatch batch;
    for (CDefect* defect : defects) {
        CUser* oldAssignee = nullptr;
        // The event goes into the defect as the file holds it now, which
        // another user may have moved to a state the action does not take.
        const LockedWrite written = WriteListedDefect(doc, *defect, [&](CDefect& fresh) {
            if (!StateTakes(*action, fresh.GetStatus())) {
                wrongState = true;
                return false;
            }
            // Must be read before AddEvent, since an assign event can change the assignee; the
            // mail text below needs the old one.
            oldAssignee = fresh.GetAssignedUser();
            fresh.AddEvent(event->Clone());
            return true;
        });
        // Only a written defect goes on to the mail and to saved. The others are sorted by outcome
        // for Report; a declined one is covered by wrongState.
        if (!outcomes.Note(*defect, written))
            continue;
        saved.push_back(defect);
        if (eventType == kEventAssign) {
            CUser* newAssignee = defect->GetAssignedUser();
            const std::string text = "The following fields changed:\r\rDefect assignment:  [" +
                                     DisplayNameOr(oldAssignee, "not assigned") + "] to [" +
                                     DisplayNameOr(newAssignee, "not assigned") + "]";
            MailService().NotifyDefectChanges(doc, *defect, &text);
            // The person is told of the assignment only when it is new to them; assigning the same
            // user again sends just the change notice.
            if (newAssignee && newAssignee != oldAssignee)
                MailService().NotifyAssignedUser(doc, newAssignee, *defect);
        } else {
            MailService().NotifyDefectChanges(doc, *defect, nullptr);
        }
    }
    // Ends the batch and the delayed sort before the lists are told, so that they read a table
    // already in order.
    batch.End();
    sortOnce.reset();
    doc.NotifyDefectsChanged(saved);
    if (wrongState)
        UI().Warning(action->wrongState);
    outcomes.Report();

    // A verify chains to assignment only if it failed, and to release notes only if it passed.
    // Other combinations of verify result and answer end with this run.
    const bool assignNext = result == kEventDialogSaveAndAssign &&
                            (eventType == kEventEstimate || eventType == kEventFix || eventType == kEventReopen ||
                             (eventType == kEventVerify && !passed));
    const bool releaseNext = eventType == kEventVerify && passed && result == kEventDialogSaveAndRelease;
    // The chain is at most one step long, because Accepts takes only a plain OK for assign and
    // release notes. If nothing was saved, the inner call returns at once. Report has emptied its
    // lists, so the chained run does not repeat earlier messages.
    if (assignNext)
        RunOnce(doc, kEventAssign, saved, steps, outcomes);
    else if (releaseNext)
        RunOnce(doc, kEventReleaseNotes, saved, steps, outcomes);
    // Reached after a chained run has returned, so its mail is delivered and its done is called
    // first. A chained run that ends early calls neither, but this run still does.
    MailService().DeliverQueuedMail();
    if (steps.done)
        steps.done();
}

}  // namespace

void RunDefectWorkflow(CDBDoc& doc, uint16_t eventType, std::vector<CDefect*> defects, const WorkflowSteps& steps)
{
    defects = DropHiddenDefects(doc, std::move(defects), "Nothing will be written to them.");
    if (defects.empty())
        return;
    // Shared by the first run and its chained one, so that a defect found gone in either leads to
    // the refresh at the end.
    CListedOutcomes outcomes(doc);
    RunOnce(doc, eventType, std::move(defects), steps, outcomes);
    // Only once no run holds a defect: deleted ones leave the windows.
    outcomes.CatchUp();
}
