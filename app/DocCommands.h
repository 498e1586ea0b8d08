// The open project's commands: the command table the application offers
// every command to first, each command's update rule, and its handler.
// Every handler asks its rule again before it acts: a menu item or a key
// may run a command whose rule changed since the menu was drawn (another
// login, a mode switch). The dialogs are reached through
// IDocumentCommandDialogs; the windows layer installs the real ones.
#pragma once

#include "foundation/CommandTarget.h"

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;
class CItemArray;

// Permission numbers of the commands (CSecurity::IsAllowed).
enum DocPermission : uint32_t {
    kPermAddDefects = 1,
    kPermViewDefects = 2,
    kPermEditDefects = 3,
    kPermDeleteDefects = 4,
    kPermAddUsers = 5,
    kPermViewUsers = 6,
    kPermAddUserGroups = 9,
    kPermViewUserGroups = 10,
    kPermAddTestConfigs = 14,
    kPermViewTestConfigs = 15,
    kPermAddFilters = 18,
    kPermViewFilters = 19,
    kPermAddReports = 22,
    kPermViewReports = 23,
    kPermChangeProjectInfo = 27,
    kPermChangeProjectPrefs = 28,
    kPermSetUpFields = 29,
    kPermListActiveUsers = 30,
    kPermAssignDefects = 31,
    kPermFixDefects = 32,
    kPermVerifyDefects = 33,
    kPermCloseDefects = 34,
    kPermReopenDefects = 35,
    kPermCompact = 36,
    kPermSetPassword = 37,
    kPermEstimateDefects = 40,
    kPermCommentDefects = 41,
    kPermAddTasks = 42,
    kPermViewWorkbook = 43,
    kPermReleaseNotes = 46,
    kPermMergeDefects = 47,
    kPermBackup = 48,
    kPermDuplicateDefects = 49,
    kPermAddCustomers = 56,
    kPermViewCustomers = 57,
    kPermAttachmentSettings = 60,
    kPermToggleMode = 61,
    kPermNumberDefects = 62,
    kPermRenumberDefects = 63,
    kPermDefectNumbering = 64,
    kPermSaveTemplate = 67,
};

// What the Attachment Settings dialog edits: the storage choice (0 the
// project file, 1 the folder) and the folder name. The dialog window shows
// it; CheckFolder is its OK.
class CAttachmentSettingsLogic {
public:
    CAttachmentSettingsLogic(CDBDoc& doc, int choice, std::string folder);

    int m_choice;
    std::string m_folder;
    int OpeningChoice() const { return m_opening; }
    // The note's string id for the checked choice (1005, 1006 or 1007).
    uint32_t NoteFor(int choice) const;
    // OK: true when the values can be taken. False: the message was shown
    // and the folder edit gets the focus. Asks before creating a missing
    // folder; with a rename ahead (the folder files move with the name)
    // a missing folder is what it should be.
    bool CheckFolder(int choice, const std::string& folder);
    // The longest folder name the project information keeps.
    static constexpr size_t kMaxFolderName = 64;  // what the project information keeps

private:
    CDBDoc& m_doc;
    int m_opening;
};

// The values of the Find Defects dialog, kept between its runs.
struct FindRequest {
    std::string text;
    int field = 1;   // 1 Summary, 2 Description
    int action = 1;  // 1 select in the defect list, 2 open to view, 3 open to edit
};

class IDocumentCommandDialogs {
public:
    virtual ~IDocumentCommandDialogs() = default;
    // flags: the three numbering flags (0/1); next: the next defect number.
    virtual bool RunDefectNumbering(int flags[3], uint32_t& next) { return false; }
    virtual bool RunGoToDefect(int& number) { return false; }
    virtual bool RunFindDefects(FindRequest& request) { return false; }
    virtual bool RunAttachmentSettings(CAttachmentSettingsLogic& logic) { return false; }
    virtual void RunMergeRecords(CDBDoc& doc) {}
};
IDocumentCommandDialogs& DocumentCommandDialogs();
void SetDocumentCommandDialogs(IDocumentCommandDialogs* dialogs);  // nullptr: the default (cancels)

// Whether the program was started with the debug menu ("--debug-menu").
bool IsDebugMenuOn();
void SetDebugMenuOn(bool on);

// The defects among list (in its order) that the logged-in user may see:
// not marked deleted, within the group's own-defects and visibility limits.
std::vector<CDefect*> VisibleDefects(CDBDoc& doc, const std::vector<CDefect*>& list);
// Go To: the available defect with the number, or none.
CDefect* FindDefectByNumber(CDBDoc& doc, uint32_t number);
// Find: the visible defects whose summary (field 1) or reported-by texts
// (field 2) contain the text, regardless of case.
std::vector<CDefect*> FindDefects(CDBDoc& doc, const std::vector<CDefect*>& searched, const std::string& text,
                                  int field);
// The default name of a backup: the file title without its extension.
std::string BackupDefaultName(const std::string& fileTitle);

// The command table of CDBDoc. One per document.
class CDocumentCommands : public TCommandTarget<CDocumentCommands> {
public:
    explicit CDocumentCommands(CDBDoc& doc) : m_doc(doc) {}
    static const CCommandMap<CDocumentCommands>& CommandMap();

    // --- File and Project Admin
    void OnProjectInfo();
    void OnSetPassword();
    void OnLogInUser();
    void OnBackupProject();
    void OnAttachmentSettings();
    void OnToggleSingleUser();
    void OnCompactProject();
    void OnDefectNumbering();
    void OnSaveProjectTemplate();
    void OnShowActiveUsers();
    void OnMergeRecords();
    // --- Edit
    void OnGoToDefect();
    void OnFindDefects();
    // --- View (list windows)
    void OnViewList(uint32_t id);
    // --- imports, exports and the commands of later subsystems
    void OnLoadPellmarFiles();
    void OnAutoLoadPellmar();
    void OnGetMailDefects();
    void OnServiceCommand(uint32_t id);

    void OnUpdateProjectInfo(CCmdUI& ui);
    void OnUpdateSetPassword(CCmdUI& ui);
    void OnUpdateLogInUser(CCmdUI& ui);
    void OnUpdateBackup(CCmdUI& ui);
    void OnUpdateAttachmentSettings(CCmdUI& ui);
    void OnUpdateToggleSingleUser(CCmdUI& ui);
    void OnUpdateCompact(CCmdUI& ui);
    void OnUpdateDefectNumbering(CCmdUI& ui);
    void OnUpdateSaveTemplate(CCmdUI& ui);
    void OnUpdateShowActiveUsers(CCmdUI& ui);
    void OnUpdateMergeRecords(CCmdUI& ui);
    void OnUpdateGoToDefect(CCmdUI& ui);
    void OnUpdateFindDefects(CCmdUI& ui);
    void OnUpdateViewList(CCmdUI& ui);
    void OnUpdateLoadPellmarFiles(CCmdUI& ui);
    void OnUpdateAutoLoadPellmar(CCmdUI& ui);
    void OnUpdateGetMailDefects(CCmdUI& ui);
    void OnUpdateServiceCommand(CCmdUI& ui);

    // The update rule of a command as a plain answer (also each handler's
    // check when it runs).
    bool IsEnabled(uint32_t id);

    // Pieces of the handlers, for the commands and the attachment moves.
    // Compaction: 0 done, else the failure (already reported).
    uint32_t CompactProject();
    // mode 0 single-user, 1 multi-user; false when refused (reported).
    bool SwitchMode(uint16_t mode);
    // flags and next number as the dialog gives them back.
    void ApplyNumbering(const int flags[3], uint32_t next, uint32_t counterRead);
    // 0, or the failure (the partial file removed).
    uint32_t SaveProjectTemplate(const std::string& path);
    // Stores the dialog's values and moves or renames what they ask; the
    // settings change only once the attachments are where they say. The
    // folder is taken with the folder choice only.
    void ApplyAttachmentSettings(int openingChoice, int choice, const std::string& folder);

    static FindRequest& LastFind();
    static int& LastGoToNumber();

private:
    bool Allowed(uint32_t permission);
    bool MultiUser();
    // The attachments folder to a new name, never over an existing one;
    // false when it failed (said).
    bool RenameAttachmentFolder(const std::string& from, const std::string& to);
    void OpenFoundDefects(std::vector<CDefect*>& found, uint16_t mode);

    CDBDoc& m_doc;
};
