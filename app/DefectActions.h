// The defect editor's eight workflow actions apart from the window: which
// ones a status, the user's permissions, a locked-out form and the mode
// allow, what follows a dialog's answer, where a new event goes in the
// history, and the permission that editing or deleting an event needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDefectEvent;

enum class DefectAction : uint8_t { assign, estimate, fix, verify, close, reopen, releaseNotes, comment };
constexpr size_t kDefectActionCount = 8;

struct DefectActionInfo {
    DefectAction action;
    uint16_t eventType;
    uint32_t permission;
    uint8_t statuses;   // bit (status - 1) set for each status it is enabled for
};
const DefectActionInfo& ActionInfo(DefectAction action);
// The action that makes events of the type; false for none.
bool ActionOfEventType(uint16_t type, DefectAction& action);

// Button and menu command alike; view mode hides and disables them all.
bool IsActionEnabled(DefectAction action, uint16_t status, bool permitted, bool lockedOut, bool viewMode);

// Whether a dialog's answer means the event holds what was entered (OK
// and the two save-and-continue buttons).
bool SavesEvent(int result);

// A new event of the action's kind: nobody, dated now, the kind's defaults.
std::unique_ptr<CDefectEvent> NewActionEvent(DefectAction action, uint32_t now);

// What a dialog's answer to a new event means: keep it or not, and the
// action that runs next for the same defect, if any.
struct ActionOutcome {
    bool keep = false;
    bool followOn = false;
    DefectAction next = DefectAction::assign;
};
ActionOutcome OutcomeOf(DefectAction action, const CDefectEvent& event, int result);

// The 0-based row a new event takes: before the first event dated later,
// so events of equal dates stay in the order they were added.
size_t DateOrderPosition(const std::vector<std::unique_ptr<CDefectEvent>>& events, uint32_t date);

// Edit Action and Delete Action: the event's kind's permission, and on a
// closed defect "Edit Closed Defects" too.
bool MayChangeEvent(const CDefectEvent& event, bool closed, const std::function<bool(uint32_t)>& allowed);
