// What the project document needs of the application shell beyond the list
// windows and child frames: the tray alert for new assignments, the
// question to the open editors before a close, and the stacking order of
// the list windows. The shell installs its own; the defaults below keep
// the document running alone.
#pragma once

#include <vector>

class IListWindow;

class IShellService {
public:
    virtual ~IShellService() = default;
    // Whether another program's window is active (new assignments then go
    // to the tray icon instead of the sound).
    virtual bool IsAppInBackground() { return false; }
    // Starts the tray icon's new-assignment alert; never blocks.
    virtual void NotifyNewAssignment() {}
    // Asks every open editor with unsaved changes whether to save them;
    // false when the user cancelled (the close, login or exit stops).
    virtual bool QuerySaveEditors() { return true; }
    // The open list windows from the bottom of the window stack to the
    // top; false when the shell cannot tell (the document then uses the
    // order in which the windows opened).
    virtual bool GetListWindowStack(std::vector<IListWindow*>& bottomToTop) { return false; }
};

IShellService& ShellService();
void SetShellService(IShellService* service);  // nullptr restores the default
