// The order in which a command is offered: the active child frame (which
// offers it to its panes first), then the application (which offers it to
// the open document first), last the main frame.
#pragma once

#include "foundation/CommandTarget.h"

#include <functional>
#include <vector>

class CCommandRouter {
public:
    CCommandRouter() = default;
    ~CCommandRouter();
    CCommandRouter(const CCommandRouter&) = delete;
    CCommandRouter& operator=(const CCommandRouter&) = delete;

    std::function<ICommandTarget*()> activeChild;  // may be empty or answer null
    IApplicationCommands* application = nullptr;
    ICommandTarget* mainFrame = nullptr;

    std::vector<ICommandTarget*> Route() const;
    // Enabled state, check and text of the command.
    CCmdUI Update(uint32_t id) const;
    // Runs the command unless its update rule disables it or long work
    // runs (the user is told so); true when a handler ran. Close Project
    // and Exit inside work that may be stopped stop it and run once it has
    // ended (true). The
    // rule is asked again after the application caught up with the file
    // (IApplicationCommands).
    bool Execute(uint32_t id) const;
};
