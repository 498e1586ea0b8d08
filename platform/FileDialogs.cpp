/*
 * Routes dialog requests to whichever dialog object is installed and works out the folder a dialog
 * starts in. A folder remembered after a choice goes to the settings store under a key built from
 * the request, and the next lookup with an equal key reads it back. The installed object and the
 * project path are plain globals shared by these functions.
 */
#include "platform/FileDialogs.h"

#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"

#include <cstdlib>

namespace {

class CCancellingFileDialogs : public IFileDialogs {
public:
    std::optional<std::string> AskSaveFileName(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> AskOpenFileName(const FileDialogRequest&) override { return std::nullopt; }
};

CCancellingFileDialogs g_cancelling;
IFileDialogs* g_dialogs = nullptr;
std::string g_projectPath;

std::string FolderSettingName(const FileDialogRequest& request)
{
    // First filter "*.ovr" gives the key "FileDialogFolder *.ovr"; later filters don't count, and
    // a request without filters uses "*".
    const std::string pattern = request.filters.empty() ? std::string("*") : request.filters.front().pattern;
    return "FileDialogFolder " + pattern;
}

}  // namespace

IFileDialogs& FileDialogs()
{
    return g_dialogs ? *g_dialogs : g_cancelling;
}

void SetFileDialogs(IFileDialogs* dialogs)
{
    g_dialogs = dialogs;
}

std::string FileDialogStartFolder(const FileDialogRequest& request)
{
    const std::optional<SettingValue> kept = SettingsStore().Get(FolderSettingName(request));
    // A folder deleted since it was stored fails Exists, and the project's folder is tried next.
    if (kept && kept->type == SettingType::text && !kept->bytes.empty() && FileSystem().Exists(kept->bytes))
        return kept->bytes;
    const std::string project = PathDirectory(g_projectPath);
    if (!project.empty() && FileSystem().Exists(project))
        return project;
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}

void RememberFileDialogFolder(const FileDialogRequest& request, const std::string& chosenPath)
{
    const std::string folder = PathDirectory(chosenPath);
    if (!folder.empty())
        SettingsStore().SetText(FolderSettingName(request), folder);
}

void SetFileDialogProjectPath(const std::string& path)
{
    g_projectPath = path;
}

