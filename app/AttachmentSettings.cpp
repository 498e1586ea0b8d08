#include "app/AttachmentSettings.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/DefectWrites.h"
#include "app/PathChecks.h"
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kNoteNoMove = 1005;
constexpr uint32_t kNoteToProject = 1006;
constexpr uint32_t kNoteToFolder = 1007;

// The attachments folder to a new name, never over an existing one; false
// when it failed (said).
bool RenameAttachmentFolder(const std::string& from, const std::string& to);

// An attachment whose data is a file of the attachments folder.
struct FolderAttachment {
    std::string defect;      // "#12", or the summary of an unnumbered defect
    std::string fileName;    // as the user attached it
    std::string storedName;  // "%08d.dat"
};

// Every one of the project, the defects marked deleted included (their
// files go only when compaction deletes them).
std::vector<FolderAttachment> FolderAttachments(CDBDoc& doc);
std::string NameList(const std::vector<FolderAttachment>& attachments);
// The folder files of the attachments copied from one folder into the
// other under their names, each whole before it is named; a file there
// already with the same bytes counts as copied. False (said, and the
// copies made taken back) when one cannot be; carried lists the copies
// made.
bool CarryFolderFiles(const std::vector<FolderAttachment>& attachments, const std::string& from,
                      const std::string& to, std::vector<std::string>& carried);
// The defects a move left because another user changed or deleted them
// since this program read them: the windows shown what the file holds,
// and the user who changed each named.
void TellChangedMeanwhile(CDBDoc& doc, const std::vector<uint32_t>& ids);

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
    if (folder == "." || folder == ".." || folder.find_first_of("/\\") != std::string::npos ||
        folder.find('\0') != std::string::npos) {
        UI().MessageBox("The directory must be one folder name, without \"/\" or \"\\\", beside the project file.",
                        MsgIcon::none, MsgButtons::ok);
        return false;
    }
    // The project keeps the name in 64 bytes of UTF-8.
    if (folder.size() > kMaxFolderName) {
        UI().MessageBox(FormatInt("The directory name is too long. It can be at most %d characters long, and a "
                                  "character outside plain ASCII (an accented letter, for instance) counts as two to "
                                  "four of them.",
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

    // An attachment keeps only its file's name: every one in the folder is
    // looked for under the folder's new name as soon as it is stored. So
    // the name changes only once each of them is there.
    const bool renamed = folder != oldFolder && !oldFolder.empty() && !SameFile(oldPath, newPath);
    const std::vector<FolderAttachment> inFolder = renamed ? FolderAttachments(doc) : std::vector<FolderAttachment>();
    if (!inFolder.empty() && !IsFolder(oldPath)) {
        WarningBox(FormatText("The attachments directory %s cannot be found, but it holds attachments of these "
                              "defects:\n\n",
                              oldPath) +
                   NameList(inFolder) +
                   "\n\nRestore it to change the attachments directory. The attachment settings were not changed.");
        return;
    }

    if (choice == 1 && openingChoice == 1) {
        // A new name for the folder: the folder files go with it.
        const bool renaming = renamed && IsFolder(oldPath);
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

    // Moving: every attachment from the old place to the new. A new
    // folder's name is stored first, so that whatever reaches it is found;
    // the folder files of an earlier move that stopped go to the new
    // folder before it (copied, then the name commits, then the old copies
    // go).
    const std::string movePath = (choice == 1 ? newPath : oldPath) + "/";
    if (choice == 1 && folder != oldFolder) {
        std::vector<std::string> carried;
        if (!CarryFolderFiles(inFolder, oldPath, newPath, carried))
            return;
        if (!store(folder, wasInFile)) {
            for (const std::string& copy : carried)
                FileSystem().Remove(copy);
            return;
        }
        // The old copies only take room now. A name that differs only in
        // case, or no folder before, names the new folder or the project's:
        // nothing of it goes.
        if (renamed) {
            for (const FolderAttachment& a : inFolder)
                FileSystem().Remove(PathJoin(oldPath, a.storedName));
            std::error_code ignored;
            std::filesystem::remove(oldPath, ignored);  // only an empty folder goes
        }
    }
    const auto tellChanged = [&](const std::vector<uint32_t>& ids) { TellChangedMeanwhile(doc, ids); };
    const uint32_t failures = openingChoice == 0 ? MoveAttachmentsToFolder(doc, movePath, tellChanged)
                                                 : MoveAttachmentsToProject(doc, movePath, tellChanged);
    if (failures == kMoveNotStarted) {
        // Nothing moved (said): the old name is as good as it was, unless
        // folder files went to the new folder.
        if (folder != oldFolder && inFolder.empty())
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

std::vector<FolderAttachment> FolderAttachments(CDBDoc& doc)
{
    std::vector<FolderAttachment> found;
    CDefectTable* defects = doc.GetDefectTable();
    for (uint32_t i = 1; defects && i <= defects->GetCount(); ++i) {
        const auto* defect = dynamic_cast<const CDefect*>(defects->RecordAt(i));
        if (!defect)
            continue;
        const std::string name = DefectName(*defect);
        for (int e = 1; e <= defect->GetReportedByCount(); ++e) {
            const CReportedBy* entry = defect->GetReportedBy(e);
            for (uint32_t k = 1; entry && k <= entry->GetAttachmentCount(); ++k) {
                const CAttachment* attachment = entry->GetAttachment(k);
                // A stored name that is no folder file names nothing to carry.
                if (attachment && attachment->IsInFolder() &&
                    CAttachment::IsFolderFileName(attachment->GetStoredFileName()))
                    found.push_back({name, attachment->GetFileName(), attachment->GetStoredFileName()});
            }
        }
    }
    return found;
}

std::string NameList(const std::vector<FolderAttachment>& attachments)
{
    constexpr size_t kNamed = 20;
    std::string list;
    for (size_t i = 0; i < attachments.size() && i < kNamed; ++i)
        list += (list.empty() ? "" : ", ") + attachments[i].defect + " (" + attachments[i].fileName + ")";
    if (attachments.size() > kNamed)
        list += FormatInt(" and %d more", static_cast<long long>(attachments.size() - kNamed));
    return list;
}

// The whole file; throws CFileException.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::unique_ptr<CDiskFile> file = FileSystem().Open(path, CDiskFile::readOnly);
    std::vector<uint8_t> bytes(file->Length());
    if (!bytes.empty() && file->ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
        throw CFileException(CFileException::endOfFile, 0, path);
    return bytes;
}

// 1 copied, 0 there already with the same bytes, -1 failed.
int CopyFolderFile(const std::string& source, const std::string& target)
{
    std::string tempPath;
    try {
        const std::vector<uint8_t> bytes = ReadAll(source);
        if (FileSystem().Exists(target))
            return ReadAll(target) == bytes ? 0 : -1;
        std::unique_ptr<CDiskFile> file = FileSystem().CreateUniqueBeside(target, ".part");
        tempPath = file->GetPath();
        if (!bytes.empty())
            file->WriteAt(0, bytes.data(), bytes.size());
        file->Sync();
        file->Close();
        FileSystem().RenameNoReplace(tempPath, target);
        return 1;
    } catch (const std::exception&) {
        // A folder flush that failed after the rename: the copy is in place.
        if (!tempPath.empty() && !FileSystem().Exists(tempPath) && FileSystem().Exists(target))
            return 1;
        if (!tempPath.empty())
            FileSystem().Remove(tempPath);
        return -1;
    }
}

void TellChangedMeanwhile(CDBDoc& doc, const std::vector<uint32_t>& ids)
{
    // Named before the refresh, which frees a deleted one.
    std::vector<std::pair<uint32_t, std::string>> named;
    for (uint32_t id : ids)
        if (const auto* defect = dynamic_cast<const CDefect*>(doc.FindRecord(kKindDefect, id)))
            named.emplace_back(id, DefectName(*defect));
    doc.CatchUpNow();
    std::string changed;
    std::string deleted;
    for (const auto& [id, name] : named) {
        if (!doc.FindRecord(kKindDefect, id)) {
            deleted += (deleted.empty() ? "" : ", ") + name;
            continue;
        }
        const std::string who = doc.LastChangedByName(kKindDefect, id);
        changed += (changed.empty() ? "" : ", ") + name + (who.empty() ? "" : " (by " + who + ")");
    }
    if (!changed.empty())
        WarningBox("These defects were changed by another user after this program read them, so their attachments "
                   "were not moved; they stay where they were, with that user's changes: " +
                   changed);
    if (!deleted.empty())
        WarningBox("These defects were deleted by another user meanwhile, so their attachments were not moved: " +
                   deleted);
}

bool CarryFolderFiles(const std::vector<FolderAttachment>& attachments, const std::string& from,
                      const std::string& to, std::vector<std::string>& carried)
{
    carried.clear();
    std::vector<FolderAttachment> failed;
    for (const FolderAttachment& a : attachments) {
        const std::string source = PathJoin(from, a.storedName);
        // A file that is gone is lost wherever the folder is.
        if (!FileSystem().Exists(source))
            continue;
        const std::string target = PathJoin(to, a.storedName);
        const int copied = CopyFolderFile(source, target);
        if (copied < 0) {
            failed.push_back(a);
            continue;
        }
        if (copied > 0)
            carried.push_back(target);
    }
    if (failed.empty())
        return true;
    for (const std::string& copy : carried)
        FileSystem().Remove(copy);
    carried.clear();
    WarningBox(FormatText("These attachments stay in %s, since they could not be copied to ", from) + to + ":\n\n" +
               NameList(failed) + "\n\nThe attachment settings were not changed.");
    return false;
}

}  // namespace
