#include "ui/framework/CommandRouter.h"

#include "foundation/AskedPermissions.h"
#include "platform/LongWork.h"
#include "platform/FailureCause.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"

CCommandRouter::~CCommandRouter()
{
    ForgetAfterStoppedWork(this);
}

std::vector<ICommandTarget*> CCommandRouter::Route() const
{
    std::vector<ICommandTarget*> route;
    if (activeChild)
        if (ICommandTarget* child = activeChild())
            route.push_back(child);
    if (application) {
        if (ICommandTarget* doc = application->CommandDocument())
            route.push_back(doc);
        route.push_back(application);
    }
    if (mainFrame)
        route.push_back(mainFrame);
    return route;
}

CCmdUI CCommandRouter::Update(uint32_t id) const
{
    CCmdUI cmdUI(id);
    const std::vector<ICommandTarget*> route = Route();
    for (ICommandTarget* target : route)
        if (target->OnUpdateCommand(cmdUI))
            break;
    if (!cmdUI.EnableWasSet()) {
        bool handled = false;
        for (ICommandTarget* target : route)
            if (target->HasCommand(id)) {
                handled = true;
                break;
            }
        cmdUI.Enable(handled);
    }
    // Inside long work no command can run: the menus, tool bars and keys
    // show so. Close Project and Exit stay, to stop work that may be
    // stopped or be answered that it cannot.
    if (LongWorkRunning())
        cmdUI.Enable(id == ID_FILE_CLOSE || id == ID_APP_EXIT);
    return cmdUI;
}

bool CCommandRouter::Execute(uint32_t id) const
{
    // Long work holds the document and its engine while it pumps events: a
    // command run inside it would change or free them under it. Work the
    // user did not ask for stops for a close, which comes once it has ended.
    if (LongWorkRunning()) {
        if ((id == ID_FILE_CLOSE || id == ID_APP_EXIT) &&
            StopLongWork(this, [this, id] { (void)Execute(id); }))  // refused again: told then
            return true;
        UI().Information(kLongWorkRunningText);
        return false;
    }
    CAskedPermissions asked;
    if (!Update(id).IsEnabled())
        return false;
    asked.Stop();
    // The rule as the menu showed it may be one another instance changed
    // since (a permission denied, a defect hidden): asked again once caught
    // up with the file, and refused with words if the change took it away.
    if (application) {
        ICommandTarget* const child = activeChild ? activeChild() : nullptr;
        application->CatchUpForCommand();
        // A window the catch-up closed (its record deleted meanwhile) hands
        // the command to no other.
        if (child != (activeChild ? activeChild() : nullptr))
            return false;
        if (!Update(id).IsEnabled()) {
            application->TellCommandRefused(asked.Asked());
            return false;
        }
    }
    ClearFailureCause();  // one an earlier command left untold is not this one's
    bool handled = false;
    for (ICommandTarget* target : Route())
        if ((handled = target->OnCommand(id)))
            break;
    TellUntoldFailureCause();
    return handled;
}
