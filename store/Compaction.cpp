// Compaction: the project rebuilt record by record into a new file beside
// it, which then replaces it in one rename. Until the rename succeeds the
// project stays open and unchanged.
#include "store/DBEngine.h"

#include "foundation/WarningBox.h"
#include "platform/FileSystem.h"
#include "store/DBEngineInternal.h"

#include <vector>

using namespace dbfmt;

namespace {

const char kInUseWarning[] = "Could not compact the file. Please verify it is not in use by someone else.";
const char kReopenFailed[] = "The project file was compacted but could not be opened again. Please open it again.";

}  // namespace

DBStatus CDBEngine::CompactProjectFile()
{
    m_renameUnflushed = false;
    if (!m_file)
        return dbNoFile;
    m_movedImages.clear();
    CStatusBoxScope box("Compacting project file...");
    // Nobody else may have the file open: their changes would go to the
    // file that the rename replaces.
    if (!TakeFileAlone()) {
        box.Close();
        WarningBox(kInUseWarning);
        return dbBusy;
    }
    const std::string projectPath = m_path;
    RemoveOrphanedCopies(projectPath);
    std::string tempPath;
    std::unique_ptr<CDiskFile> guard;
    bool flushed = true;
    const bool took = !m_fileLockHeld;
    uint32_t status = Lock(true);
    m_copyingAway = true;
    if (status == 0) {
        status = DBGuard([&]() -> uint32_t { return WriteCopyBeside(projectPath, true, box, tempPath, guard); });
        if (took)
            (void)Unlock(false);
    }
    if (status == 0) {
        box.Set("Renaming temporary file...");
        status = DBGuard([&]() -> uint32_t {
            // Once renamed, the compacted file is the project's, whatever
            // the folder's flush says: from here on this goes as done.
            flushed = FileSystem().Rename(tempPath, projectPath);
            tempPath.clear();
            return 0;
        });
    }
    guard.reset();
    m_copyingAway = false;
    if (status) {
        if (!tempPath.empty())
            FileSystem().Remove(tempPath);
        m_movedImages.clear();
        ShareFileAgain();
        return status;
    }
    const bool loggedIn = m_locking && m_ownLoginSlot != kNoSlot;
    const uint32_t user = m_currentUser;
    // The copy starts with no edit locks, and the old file's go with it:
    // this instance's open editors take theirs again on the new file.
    std::vector<LockEntry> held;
    if (loggedIn && ReadLockTableInside() == 0)
        for (const LockEntry& e : m_lockTable->entries)
            if (e.kind != kFreeKind && e.slot == m_ownLoginSlot)
                held.push_back(e);
    box.Set("Closing original file...");
    // Nothing more is written to the old file, and no folder names it: its
    // blocks go when it closes, which nobody needs to wait for.
    FileSystem().CloseInBackground(std::move(m_file));
    Close();
    status = Open(projectPath);
    m_renameUnflushed = !flushed;
    if (status == 0 && loggedIn) {
        box.Set("Logging current user back in...");
        status = LogIn(user);
        // One another instance took in the gap stays theirs: the editor
        // that held it finds that out at its save.
        if (status == 0)
            for (const LockEntry& e : held)
                (void)LockRecord(e.kind, e.recordId, e.userId);
    }
    if (status) {
        // The compacted file is in place; only this engine lost it.
        Close();
        box.Close();
        WarningBox(kReopenFailed);
    }
    return status;
}
