#include "app/AttachmentSettings.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/PathChecks.h"
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "model/AttachmentStore.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr uint32_t kNoteNoMove = 1005;
constexpr uint32_t kNoteToProject = 1006;
constexpr uint32_t kNoteToFolder = 1007;

// The attachments folder to a new name, never over an existing one; false
// when it failed (said).
bool RenameAttachmentFolder(const std::string& from, const std::string& to);

}  // namespace

CAttachmentSettingsLogic::CAttachmentSettingsLogic(CDBDoc& doc, int choice, std::string folder)
    : m_choice(choice), m_folder(std::move(folder)), m_doc(doc), m_opening(choice)
{
}

uint32_t CAttachmentSettingsLogic::NoteFor(int choice) const
{
    if (choice == 0 && m_opening == 1)
        return kNoteToProject;
    if (choice == 1 && m_opening == 0)
        return kNoteToFolder;
    return kNoteNoMove;
}

bool CAttachmentSettingsLogic::CheckFolder(int choice, const std::string& folder)
{
    if (choice != 1)
        return true;
    if (folder.empty()) {
        UI().MessageBox("You must specify a directory to hold attachments for this project file.", MsgIcon::none,
                        MsgButtons::ok);
        return false;
    }
    if (folder.size() > kMaxFolderName || folder == "." || folder == ".." ||
        folder.find_first_of("/\\") != std::string::npos || folder.find('\0') != std::string::npos) {
        UI().MessageBox(FormatInt("The directory must be one folder name of at most %d characters, without \"/\" "
                                  "or \"\\\", beside the project file.",
                                  static_cast<long long>(kMaxFolderName)),
                        MsgIcon::none, MsgButtons::ok);
        return false;
    }
    const std::string projectPath = m_doc.GetEngine() ? m_doc.GetEngine()->GetFullPath() : m_doc.GetProjectPath();
    const std::string full = PathJoin(PathDirectory(projectPath), folder);
    // Folder files move with a new name, also one that differs in case
    // alone: the old folder is renamed to it.
    const std::string old = PathJoin(PathDirectory(projectPath), m_doc.GetAttachmentFolderName());
    const bool renaming = m_opening == 1 && !m_doc.GetAttachmentFolderName().empty() &&
                          folder != m_doc.GetAttachmentFolderName() && IsFolder(old);
    if (renaming) {
        // Where case does not count, the new name is the old folder itself.
        if (FileSystem().Exists(full) && !SameFile(full, old)) {
            UI().MessageBox(FormatText("%s already exists. Choose a name that is not in use to rename the "
                                       "attachments directory.",
                                       full),
                            MsgIcon::none, MsgButtons::ok);
            return false;
        }
        return true;
    }
    if (IsFolder(full))
        return true;
    if (!UI().AskOkCancel(FormatText("Attachments directory %s does not exist. Do you want to create it?", full),
                          MsgIcon::question))
        return false;
    std::error_code error;
    if (!std::filesystem::create_directory(full, error) || error) {
        UI().MessageBox("Cannot create directory. Verify the directory name is unique.", MsgIcon::none,
                        MsgButtons::ok);
        return false;
    }
    return true;
}

void ApplyAttachmentSettings(CDBDoc& doc, int openingChoice, int choice, const std::string& typedFolder)
{
    const std::string oldFolder = doc.GetAttachmentFolderName();
    // Only the folder choice takes the box: the folder files stay where
    // the project says they are.
    const std::string folder = choice == 1 ? typedFolder : oldFolder;
    if (choice == openingChoice && folder == oldFolder)
        return;
    const std::string projectFolder = PathDirectory(doc.GetEngine()->GetFullPath());
    const std::string oldPath = PathJoin(projectFolder, oldFolder);
    const std::string newPath = PathJoin(projectFolder, folder);
    const bool wasInFile = doc.GetAttachmentsInProjectFile();
    // Stores the folder name and the place; false (said, and the document
    // as before) when the project information could not be written.
    auto store = [&](const std::string& name, bool inFile) {
        const std::string nameBefore = doc.GetAttachmentFolderName();
        const bool inFileBefore = doc.GetAttachmentsInProjectFile();
        doc.SetAttachmentFolderName(name);
        doc.SetAttachmentsInProjectFile(inFile);
        try {
            doc.SaveProjectInfo();
            return true;
        } catch (uint32_t status) {
            doc.SetAttachmentFolderName(nameBefore);
            doc.SetAttachmentsInProjectFile(inFileBefore);
            WarningBox(FormatInt("Error %d occured while saving the attachment settings. The attachment settings "
                                 "were not changed.",
                                 status));
            return false;
        }
    };

    if (choice == 1 && openingChoice == 1) {
        // A new name for the folder: the folder files go with it.
        const bool renaming =
            !oldFolder.empty() && folder != oldFolder && IsFolder(oldPath) && !SameFile(oldPath, newPath);
        if (renaming && !RenameAttachmentFolder(oldPath, newPath))
            return;
        if (!store(folder, false) && renaming) {
            try {
                FileSystem().RenameNoReplace(newPath, oldPath);
            } catch (const std::exception&) {
                WarningBox("The attachments directory could not be given its old name back. Rename " + newPath +
                           " to " + oldPath + " before attachments are opened.");
            }
        }
        return;
    }

    // Moving: every attachment from the old place to the new. The name of
    // a new folder is stored first, so that whatever reaches it is found.
    const std::string movePath = (choice == 1 ? newPath : oldPath) + "/";
    if (choice == 1 && folder != oldFolder && !store(folder, wasInFile))
        return;
    const uint32_t failures = openingChoice == 0 ? MoveAttachmentsToFolder(doc, movePath)
                                                 : MoveAttachmentsToProject(doc, movePath);
    if (failures == kMoveNotStarted) {
        // Nothing moved (said): the old name is as good as it was.
        if (folder != oldFolder)
            (void)store(oldFolder, wasInFile);  // said when it fails; nothing refers to the new name
        return;
    }
    if (failures) {
        // Each attachment knows its own place: the ones that moved are
        // found, and running the command again moves the rest.
        WarningBox("Not every attachment could be moved, so new attachments are still stored as before. Choose "
                   "Attachment Settings again to move the rest.");
        return;
    }
    (void)store(folder, choice == 0);  // said when it fails; every attachment is found either way
}

namespace {

bool RenameAttachmentFolder(const std::string& from, const std::string& to)
{
    try {
        FileSystem().RenameNoReplace(from, to);
        return true;
    } catch (const std::exception&) {
        // A folder flush that failed after the rename: the rename stands.
        if (!IsFolder(from) && IsFolder(to))
            return true;
    }
    WarningBox(FormatText("The attachments directory could not be renamed to %s. The attachment settings were not "
                          "changed.",
                          to));
    return false;
}

}  // namespace
