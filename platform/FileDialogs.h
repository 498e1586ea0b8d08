// The open- and save-file dialogs. The Qt front shows real ones; tests
// script the answers. Without a front every dialog is cancelled.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

struct FileDialogFilter {
    std::string name;     // e.g. "Project Files (*.ovr)"
    std::string pattern;  // e.g. "*.ovr"
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileDialogFilter> filters;
    std::string proposedName;      // file name, or a path whose folder the dialog starts in
    std::string defaultExtension;  // without the dot; added to a name typed without one
    bool confirmOverwrite = true;  // save dialogs: ask before replacing a file
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // The chosen path, or none when the user cancelled.
    virtual std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) = 0;
    // Several files of one folder; false when the user cancelled. The
    // default asks for one.
    virtual bool AskOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& paths)
    {
        paths.clear();
        if (std::optional<std::string> path = AskOpenFileName(request))
            paths.push_back(*path);
        return !paths.empty();
    }
};

IFileDialogs& FileDialogs();
void SetFileDialogs(IFileDialogs* dialogs);  // nullptr: every dialog is cancelled

// Where the dialogs start: the folder last chosen for the same kind of
// file (the request's first filter), else the folder of the current or
// last project, else the user's home folder. The folders chosen are kept
// in the settings store.
std::string FileDialogStartFolder(const FileDialogRequest& request);
void RememberFileDialogFolder(const FileDialogRequest& request, const std::string& chosenPath);
// The current or last project, named by the application.
void SetFileDialogProjectPath(const std::string& path);

