#include "platform/FileDialogs.h"
#include "platform/SettingsStore.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

// The dialogs start beside the project and then where the user last was,
// one remembered folder per kind of file.
TEST(FileDialogFolders, StartBesideTheProjectThenWhereTheUserLastWas)
{
    CMemorySettingsStore settings;
    CServiceGuard settingsGuard(SetSettingsStore, &settings);
    CTempDir dir;
    const std::string projects = dir.Path() + "/projects";
    const std::string exports = dir.Path() + "/exports";
    std::filesystem::create_directories(projects);
    std::filesystem::create_directories(exports);
    FileDialogRequest project;
    project.filters = {{"Project Files (*.ovr)", "*.ovr"}, {"All Files (*.*)", "*.*"}};
    FileDialogRequest any;
    any.filters = {{"All Files (*.*)", "*.*"}};

    SetFileDialogProjectPath("");
    EXPECT_EQ(FileDialogStartFolder(project), std::getenv("HOME"));
    SetFileDialogProjectPath(projects + "/a.ovr");
    EXPECT_EQ(FileDialogStartFolder(project), projects);
    EXPECT_EQ(FileDialogStartFolder(any), projects);

    RememberFileDialogFolder(any, exports + "/list.txt");
    EXPECT_EQ(FileDialogStartFolder(any), exports);
    EXPECT_EQ(FileDialogStartFolder(project), projects) << "each kind of file keeps its own";
    // A remembered folder that is gone falls back to the project's.
    std::filesystem::remove(exports);
    EXPECT_EQ(FileDialogStartFolder(any), projects);

    SetFileDialogProjectPath("");
}
