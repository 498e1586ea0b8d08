// The workflow actions on many defects at once (the defect list's): one
// event entered once and added to each defect, each written under its edit
// lock, the mail it sends, and the action a dialog's answer chains to.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CDBDoc;
class CDefect;

struct ListWorkflowAction {
    uint32_t command;
    uint16_t eventType;
    const char* inUse;       // the defects in use are dropped with this
    const char* wrongState;  // null: no state filter
    int stateFilter;         // 0 none, 1 drop closed, 2 drop open
    uint32_t permission;     // the command's, asked again at the act
};
// The action of a command or of an event type; none for others.
const ListWorkflowAction* WorkflowActionOfCommand(uint32_t command);
const ListWorkflowAction* WorkflowActionOfEvent(uint16_t type);

// What the bulk workflow asks of the window that runs it: allowed tells
// whether the action's command may run on the defects now (asked again
// for a chained action); dropInUse takes out the defects in use here or
// by another user and tells the user with the message; done follows each
// run, chained ones too.
struct WorkflowSteps {
    std::function<bool(uint32_t command, const std::vector<CDefect*>& defects)> allowed;
    std::function<void(std::vector<CDefect*>& defects, const char* message)> dropInUse;
    std::function<void()> done;
};

// The event's dialog once, then the event added to each defect as the
// file holds it under its edit lock (a defect another user deleted or
// moved to a state the action does not take is left, and said); mails the
// changes (and a new assignee), then runs the action the answer chains to
// on the defects written. Deleted defects leave the windows at the end.
void RunDefectWorkflow(CDBDoc& doc, uint16_t eventType, std::vector<CDefect*> defects, const WorkflowSteps& steps);
