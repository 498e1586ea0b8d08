/*
 * A constant table gives each workflow action its event type, permission and a bit mask of
 * statuses, and the functions here answer from it. IsActionEnabled decides whether an action can
 * start, NewActionEvent builds its event, OutcomeOf turns the dialog's answer into keep, drop or
 * follow-on, and DateOrderPosition finds the row. No state is kept between calls.
 */
#include "app/DefectActions.h"

#include "app/DefectEditorModel.h"
#include "app/EventDialogLogic.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/ModelServices.h"

#include <iterator>

namespace {

// Statuses count from 1, so status 1 is bit 0 and status 3 gives 1 << 2 = 4.
constexpr uint8_t Status(uint16_t s)
{
    return uint8_t(1u << (s - 1));
}

constexpr uint8_t kAnyStatus = 0x3F;

// ActionInfo indexes this table with the enum value, so the rows must stand in the order of
// DefectAction. The assertion below checks the number of rows, not their order.
const DefectActionInfo kActions[] = {
    {DefectAction::assign, kEventAssign, kPermAssignDefect,
     Status(kStatusOpen) | Status(kStatusFixed) | Status(kStatusFailedVerification) | Status(kStatusReopened)},
    {DefectAction::estimate, kEventEstimate, 40,
     Status(kStatusOpen) | Status(kStatusFailedVerification) | Status(kStatusReopened)},
    {DefectAction::fix, kEventFix, 32,
     Status(kStatusOpen) | Status(kStatusFailedVerification) | Status(kStatusReopened)},
    {DefectAction::verify, kEventVerify, 33, Status(kStatusFixed)},
    {DefectAction::close, kEventClose, 34,
     Status(kStatusOpen) | Status(kStatusFixed) | Status(kStatusFailedVerification) | Status(kStatusReopened)},
    {DefectAction::reopen, kEventReopen, 35, Status(kStatusPassedClosed) | Status(kStatusClosed)},
    {DefectAction::releaseNotes, kEventReleaseNotes, 46, kAnyStatus},
    {DefectAction::comment, kEventComment, 41, kAnyStatus},
};
static_assert(std::size(kActions) == kDefectActionCount, "a row per action");

}  // namespace

bool SavesEvent(int result)
{
    return result == kEventDialogOK || result == kEventDialogSaveAndAssign || result == kEventDialogSaveAndRelease;
}

const DefectActionInfo& ActionInfo(DefectAction action)
{
    return kActions[size_t(action)];
}

bool ActionOfEventType(uint16_t type, DefectAction& action)
{
    for (const DefectActionInfo& info : kActions)
        if (info.eventType == type) {
            action = info.action;
            return true;
        }
    return false;
}

bool IsActionEnabled(DefectAction action, uint16_t status, bool permitted, bool lockedOut, bool viewMode)
{
    // The range test has to come before Status(status): 0 would make the shift count negative, and
    // 7 or more has no bit in kAnyStatus.
    if (viewMode || lockedOut || !permitted || status < 1 || status > 6)
        return false;
    return (ActionInfo(action).statuses & Status(status)) != 0;
}

std::unique_ptr<CDefectEvent> NewActionEvent(DefectAction action, uint32_t now)
{
    std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(ActionInfo(action).eventType);
    if (event) {
        event->m_person = 0;
        event->m_date = now;
    }
    return event;
}

ActionOutcome OutcomeOf(DefectAction action, const CDefectEvent& event, int result)
{
    ActionOutcome outcome;
    switch (action) {
    case DefectAction::estimate:
    case DefectAction::fix:
    case DefectAction::reopen:
        outcome.keep = result == kEventDialogOK || result == kEventDialogSaveAndAssign;
        outcome.followOn = result == kEventDialogSaveAndAssign;
        // next is set even when nothing follows, so followOn has to be read first.
        outcome.next = DefectAction::assign;
        break;
    case DefectAction::verify: {
        outcome.keep = SavesEvent(result);
        const auto* verify = dynamic_cast<const CVerifyEvent*>(&event);
        // An event of another class counts as not passed. Crossed pairs, such as a failed
        // verification with save-and-release, keep the event and start nothing.
        const bool passed = verify && verify->m_passed;
        if (passed && result == kEventDialogSaveAndRelease) {
            outcome.followOn = true;
            outcome.next = DefectAction::releaseNotes;
        } else if (!passed && result == kEventDialogSaveAndAssign) {
            outcome.followOn = true;
            outcome.next = DefectAction::assign;
        }
        break;
    }
    default: outcome.keep = result == kEventDialogOK; break;
    }
    return outcome;
}

size_t DateOrderPosition(const std::vector<std::unique_ptr<CDefectEvent>>& events, uint32_t date)
{
    // Null and undated (0xFFFFFFFF) entries are stepped over. With dates 10, 20, 20, 30 a new 20
    // goes to index 3; an undated new event goes to the end.
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i] && events[i]->m_date != 0xFFFFFFFF && date != 0xFFFFFFFF && events[i]->m_date > date)
            return i;
    return events.size();
}

bool MayChangeEvent(const CDefectEvent& event, bool closed, const std::function<bool(uint32_t)>& allowed)
{
    DefectAction action;
    if (!ActionOfEventType(event.m_type, action) || !allowed(ActionInfo(action).permission))
        return false;
    return !closed || allowed(kPermEditClosedDefects);
}
