// The open project's commands: the command table the application offers
// every command to first, each command's update rule, and its handler.
// Every handler asks its rule again before it acts: a menu item or a key
// may run a command whose rule changed since the menu was drawn (another
// login, a mode switch). The dialogs are reached through
// IDocumentCommandDialogs; the windows layer installs the real ones. The
// operations behind the larger commands live in files of their own
// (ModeSwitch, Compaction, DefectNumbering, ProjectTemplate,
// AttachmentSettings, DefectSearch).
#pragma once

#include "app/AttachmentSettings.h"
#include "foundation/CommandTarget.h"

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;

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
    kPermEditReports = 24,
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

// The default name of a backup: the file title without its extension.
std::string BackupDefaultName(const std::string& fileTitle);

// Log In User: with a name and password, without asking when they are
// valid; else the log-on box. Then the list windows start again for the
// user. False when refused (said) or cancelled.
bool LogInAsCommand(CDBDoc& doc, const char* userName, const char* password);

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
    void OnRefresh();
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

    // Every command's update rule but the mode switch's, which also names
    // the mode it switches to.
    void OnUpdate(CCmdUI& ui);
    void OnUpdateToggleSingleUser(CCmdUI& ui);

    // The update rule of a command as a plain answer (also each handler's
    // check when it runs).
    bool IsEnabled(uint32_t id);
    // The rule asked again after a dialog, caught up with the file first:
    // another instance may have denied the command meanwhile (told then).
    bool AllowedAtAct(uint32_t id);

    static FindRequest& LastFind();
    static int& LastGoToNumber();

private:
    bool Allowed(uint32_t permission);
    bool MultiUser();
    void OpenFoundDefects(std::vector<CDefect*>& found, uint16_t mode);

    CDBDoc& m_doc;
};
