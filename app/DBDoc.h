// The open project: the engine of its file, one in-memory table per record
// kind, the security object, the project information, the project settings
// and counters, and references to the list windows that show its tables.
// Everything else reaches a table through it by a four-character kind.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ProjectSettings.h"
#include "model/DocBase.h"
#include "store/Broadcaster.h"
#include "store/BulkAdd.h"
#include "store/DBRecordList.h"
#include "store/FileFormat.h"
#include "foundation/CommandTarget.h"

class CDBEngine;
class CDocumentCommands;
class CDBRecord;
class CDefect;
class CDefectTable;
class CTaskTable;
class CDBRecordList;
class CFieldValueTable;
class CGovernedWriteWatch;
class CProjectInfo;
class CSecurity;
class CSystemConfigList;
class CUser;
class CUserGroupTable;
class CUserTable;
class IListWindow;
struct DBUserMessage;

// Codes of the messages between users (data: kind and id, big-endian).
constexpr uint32_t kMsgRecordChanged = 1002;
constexpr uint32_t kMsgRecordRemoved = 1003;
// On the document's broadcaster just before a record is freed (argument:
// the record, already out of its table and its list windows): whatever
// holds it lets go. docs/architecture.md names the holders.
constexpr uint32_t kMsgFreeingRecord = 1601;
// Just before every record of the project is freed (closing): argument 0.
constexpr uint32_t kMsgFreeingAllRecords = 1602;
// A record was deleted and left the list windows; it stays in memory,
// marked, until compaction frees it (argument: the record). The editors
// let go of it as of a freed one.
constexpr uint32_t kMsgRecordDeleted = 1603;

// The logged-in user's limits changed (argument 0): the editors let go of
// the records the user may no longer see.
constexpr uint32_t kMsgLimitsChanged = 1604;

// Why records are being freed, for what a window tells its user (hidden:
// the user's limits no longer let them see it).
enum class RecordFreeing : uint8_t { deletedHere, otherUser, compaction, closing, hidden };

// Codes handed to the registered child frames.
constexpr uint32_t kDocUserAdded = 4001;
constexpr uint32_t kDocUserChanged = 4002;
constexpr uint32_t kDocUserRemoved = 4003;
constexpr uint32_t kDocUserGroupAdded = 4004;
constexpr uint32_t kDocUserGroupChanged = 4005;
constexpr uint32_t kDocUserGroupRemoved = 4006;
constexpr uint32_t kDocConfigAdded = 4007;
constexpr uint32_t kDocConfigChanged = 4008;
constexpr uint32_t kDocConfigRemoved = 4009;
// The logged-in user's limits changed: a frame holding a copy of records
// (a preview, a text view) closes.
constexpr uint32_t kDocLimitsChanged = 4010;
// A change that may touch the limits was heard, not yet followed: a window
// that lists records shows again only what the user may see now.
constexpr uint32_t kDocLimitsHeard = 4011;

// The project's own statuses of the open: cancelled (or already told), a
// format level newer than this program's, and the security item or the
// project information missing or unreadable (damage that recovery mends),
// and a single-user project that another instance has open.
constexpr uint32_t kOpenCancelled = 2;
constexpr uint32_t kOpenNewerLevel = 2000;
constexpr uint32_t kOpenSecurityUnreadable = 2001;
constexpr uint32_t kOpenInfoUnreadable = 2002;
constexpr uint32_t kOpenSingleUserInUse = 2003;  // single-user, and open in another instance
constexpr uint32_t kOpenTakenAlone = 2004;       // another instance has the file alone for a while
// A multi-user project whose file another instance holds as a single-user
// one (its open could not make the file shared).
constexpr uint32_t kOpenSharedProjectHeldAlone = 2005;
constexpr uint32_t kNever = 0xFFFFFFFF;

// The text of a failure status of opening or creating a project (empty for
// kOpenCancelled).
std::string OpenFailureText(uint32_t status, const std::string& path);

// The display name of a record kind ("Defect", ...); false (name untouched)
// for a kind without one.
bool GetRecordKindName(uint32_t kind, std::string& name);

// Number of list-field tables and their kinds, in the document's order.
constexpr int kListFieldKindCount = 9;
extern const uint32_t kListFieldKinds[kListFieldKindCount];

// The command target the application offers every command to first
// (its table: app/DocCommands.h).
class CDBDoc : public CDBDocBase, public ICommandTarget {
public:
    // Builds the contents (ResetContents).
    CDBDoc();
    ~CDBDoc() override;
    CDBDoc(const CDBDoc&) = delete;
    CDBDoc& operator=(const CDBDoc&) = delete;

    // Makes this the current document and creates the security object, the
    // project information and every table, with the settings' defaults.
    virtual void ResetContents();
    // Deletes the tables, the security object and the project information,
    // closes and deletes the engine, and stops being the current document.
    void ReleaseContents();

    // --- opening, creating and closing
    // TRUE when the project is open (multi-user: with a user logged in);
    // FALSE after a failure, already reported, and after a recovery run.
    bool OpenProject(const std::string& path, const char* userName, const char* password);
    virtual bool OpenProjectFile(const std::string& path) { return OpenProject(path, nullptr, nullptr); }
    // After a recovery run: the new file when the user asked to open it
    // (once), else empty.
    std::string TakeRecoveredProject() { return std::move(m_recoveredProject); }
    // The open failed only because another instance has the file (its
    // single-user open, a hold alone, a lock it keeps): a later try may do.
    bool OpenRefusedAsBusy() const
    {
        return m_failure == kOpenSingleUserInUse || m_failure == kOpenTakenAlone || m_failure == dbBusy;
    }
    // 0 logged in, 1 the same user was logged in already, -1 refused or
    // cancelled (also when an editor's unsaved changes were not settled).
    int16_t LogInUser(const char* userName, const char* password);
    void RestoreListWindows();
    // Opens the defect list when no list window is visible.
    void EnsureListWindow();
    // Shows the list window of the kind when the user may view it, else
    // closes an open one; the window, or none.
    IListWindow* ShowListWindow(uint32_t listKind);
    // Closes the open list window of the kind, storing its placement.
    void CloseListWindow(uint32_t listKind);
    // mode: 0 single-user, 1 multi-user. A new file only: an existing one is
    // never overwritten, and a file left part-built by a failure is removed.
    bool NewProject(const std::string& path, uint16_t mode);
    // False (nothing done) when an editor's unsaved changes were not
    // settled; safe on a document whose open failed.
    bool CloseProject();

    // --- periodic work and messages between users
    void OnTimerCheck();
    void OnRefresh();
    // The refresh at once, for a command that met another user's change:
    // a failure goes to the status bar as the periodic one's does.
    void CatchUpNow();
    // The same after this instance rebuilt the file (compaction), whose
    // change counter tells nothing of what others changed before.
    void CatchUpAfterRewrite();
    // "Activities/Refresh" is offered in a multi-user project only.
    bool OnUpdateRefresh();
    // A project made multi-user here: the refreshes start from what the
    // file holds now, as after an open.
    void StartLookingForChanges();
    void CheckMailImport();
    void CheckNewDefects();
    void PostUserMessage(uint32_t code, const void* data, uint32_t length);
    // Posts a 1002 or 1003 message about the record.
    void PostRecordMessage(uint32_t code, uint32_t kind, uint32_t id);
    // True for codes 1002 and 1003.
    bool OnUserMessage(const DBUserMessage& message);
    // Both read the file: a message may be late, and the record may have
    // changed again since.
    void OnRecordChangedMessage(uint32_t kind, uint32_t id);
    void OnRecordRemovedMessage(uint32_t kind, uint32_t id);
    // The display name of the user whose message last announced a change
    // or delete of the record; empty when none came.
    std::string LastChangedByName(uint32_t kind, uint32_t id);
    // Reads a record of the table of its kind again when the file holds
    // another image of it (CDBRecordList::ReadAgain), and tells this
    // program's windows of another user's change (and the user of a defect
    // newly assigned to him). A record gone is left as it was.
    DBStatus ReadRecordAgain(uint32_t kind, CDBRecord* record, CDBRecordList::StoredState& state);
    // What a failed bulk add took back from the file (app/ImportBatch.h):
    // an added record goes as another user's delete would; a changed one,
    // read back, and a deleted one, back in its table, are shown again.
    void ForgetUnstoredChange(CDBRecordList& table, CDBRecord* record, CBulkAdd::Change change);
    // Inside an import's group (app/ImportBatch.h): takes the group's file
    // lock when it holds none yet, then takes in the records of the kind
    // that other instances stored, so that a name looked up next is found
    // whoever stored it (taken: those records; changed: the ids of loaded
    // ones the file holds another image of, which the refresh reads).
    // Nothing in a file nobody else writes.
    DBStatus TakeInOthersRecords(uint32_t kind, std::vector<CDBRecord*>* taken = nullptr,
                                 std::vector<uint32_t>* changed = nullptr);
    // The last failure of the periodic work (0: none since it last worked).
    uint32_t GetLastTimerFailure() const { return m_lastTimerFailure; }

    // --- record change notifications
    void NotifyDefectAdded(CDefect* defect);
    void NotifyDefectChanged(CDefect* defect, bool resort);
    // The same for the defects a loop over many changed: the defect list
    // takes them in one go, sorting at most once.
    void NotifyDefectsChanged(const std::vector<CDefect*>& defects);
    void NotifyUserAdded(CUser* person);
    void NotifyUserChanged(CUser* person, bool resort);
    void NotifyUserGroupAdded(CDBRecord* group);
    void NotifyUserGroupChanged(CDBRecord* group, bool resort);
    void NotifyConfigAdded(CDBRecord* config);
    void NotifyConfigChanged(CDBRecord* config, bool resort);
    void NotifyFilterAdded(CDBRecord* filter);
    void NotifyFilterChanged(CDBRecord* filter, bool resort);
    void NotifyReportAdded(CDBRecord* report);
    // The report editor on a new definition of the type (1-4), through the
    // editor service.
    void NewReport(uint16_t type);
    void NotifyReportChanged(CDBRecord* report, bool resort);
    void NotifyTaskAdded(CDBRecord* task);
    void NotifyTaskList(CDBRecord* record);
    // The logged-in user's permissions from the person and group as they
    // are now (a changed person or group takes effect at once).
    void RefreshPermissions();
    // A change that may touch the logged-in user's limits (their person,
    // a group, a filter) was heard or made: FollowUserLimits looks.
    // Windows that show records under the limits (History) hear it at
    // once (kDocLimitsHeard); those that close for it wait for the follow.
    void NoteUserLimitsChanged();
    // When the logged-in user's limits (permissions, group, its own-defects
    // flag, its visibility filter) differ from those the windows were
    // filled under: list windows whose View permission went close, the
    // defect list and the workbook are filled again and the editors let
    // go of what the user may no longer see. The timer's check asks, so
    // that no command is running with a window it would close.
    void FollowUserLimits();
    // Counts the changes of limits the windows followed. A window holding
    // a copy of records keeps the count it was made under and asks before
    // it saves or prints the copy: the file is caught up with and the
    // change followed first, so one stored by another user counts too.
    uint32_t LimitsGeneration() const { return m_limitsGeneration; }
    bool LimitsChangedSince(uint32_t generation);
    // True the first time it is asked after a change of limits: the copies
    // that one change closed are told of in one word.
    bool FirstToTellOfClosedCopies()
    {
        const bool first = m_closedCopiesTold != m_limitsGeneration;
        m_closedCopiesTold = m_limitsGeneration;
        return first;
    }
    // The status bar's count of the defects assigned to the logged-in user
    // once it has changed since it was last shown (the log-on shows it
    // first); cheap when no defect changed. The application's timer asks.
    void FollowAssignedCount();
    // A single-user project has no assignments of its own to count: the
    // status bar says no more of them, as after a single-user open.
    void ForgetAssignedCount();
    // The person lists' Reported and Assigned counts again once a defect
    // was added, changed or removed (here or by another user) since they
    // were counted; the application's timer asks, so a run of changes
    // costs one count.
    void FollowPersonCounts();
    // "1 defect is assigned to you." or "N defects are assigned to you."
    static std::string AssignedCountText(uint32_t count);

    // --- CDBDocBase
    CDBRecordList* GetTable(uint32_t kind) override;
    CDBRecord* FindRecord(uint32_t kind, uint32_t id) override;
    // "<not set>" unless the table has the record.
    void GetRecordName(uint32_t kind, uint32_t id, std::string& name) override;
    uint16_t GetLastNameFirst() override;
    void GetAttachmentFolder(std::string& path) override;
    bool GetAttachmentsInProjectFile() override;
    DBStatus IncrementCounter(uint32_t kind, uint32_t id, uint32_t& value) override;
    // The counter raised to at least atLeast under the file's lock.
    uint32_t RaiseCounter(uint32_t kind, uint32_t id, uint32_t atLeast);
    // Also kMsgRecordDeleted when the record is marked deleted.
    void NotifyRecordRemoved(uint32_t kind, CDBRecord* record) override;
    // kMsgFreeingRecord for a record that has left its table and windows.
    void NotifyFreeingRecord(CDBRecord* record) override;
    // The one way a table's record is freed: its list windows drop it, it
    // leaves its table (and a defect its workbook entry), every holder is
    // told with the cause, then it is deleted. The list windows are not
    // redrawn (a caller freeing many does that once).
    void FreeRecord(CDBRecordList* table, uint32_t kind, CDBRecord* record, RecordFreeing cause);
    // Every open list window sorted and drawn again, and the child frames.
    void RedrawListWindows();
    // The cause of the freeing or deletion being announced (deletedHere
    // outside one).
    RecordFreeing GetFreeingCause() const { return m_freeingCause; }
    // Compacts after purging the records marked deleted (refused while
    // other users are logged in); reports its own failures.
    void OnCompactProject() override;
    uint16_t GetSecurityMode() override;
    CUser* GetCurrentUser() override;
    bool IsAllowed(uint32_t command) override;
    // For a command whose rule said no once caught up with the file (asked:
    // the permissions the rule asked before, foundation/AskedPermissions.h):
    // "You do not have permission to use ..." for the first one denied now;
    // false, nothing said, when none is.
    bool TellCommandRefused(const std::vector<uint32_t>& asked);
    void GetCommandName(uint32_t command, std::string& name) override;

    // --- ICommandTarget: the document's command table
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CCmdUI& cmdUI) override;
    bool HasCommand(uint32_t id) override;
    CDocumentCommands& Commands() { return *m_commands; }

    // --- kinds and names
    // Among equal names (regardless of case) the one at the highest position.
    CDBRecord* FindRecordByName(uint32_t kind, const std::string& name);
    uint32_t GetRecordIdByName(uint32_t kind, const std::string& name);
    // A new list value named name (cut to 255 bytes) at sort position
    // count + 1; its id, or 0 when the kind has no table or the value could
    // not be made or stored.
    uint32_t AddListValue(uint32_t kind, const std::string& name);
    // The engine's locking flag; 0 without a file.
    uint16_t GetAccessMode() const;
    // Opened with locking: other instances may share the file.
    bool IsSharedFile() const { return GetAccessMode() != 0; }
    // For what needs the project to itself: false (nothing said) in a
    // single-user project or when nobody else is logged in; otherwise shows
    // refusal, or that the logins could not be read, and answers true.
    bool RefusedWhileOthersLoggedIn(const std::string& refusal);
    // Another instance has the file open, logged in or not, in either mode
    // (each open holds the file's open byte).
    bool IsOpenElsewhere();

    // --- the project file
    CDBEngine* GetEngine() const { return m_engine.get(); }
    // What the tables' writes met at the gate (app/WriteGate.h).
    const CGovernedWriteWatch& WriteWatch() const { return *m_writeWatch; }
    // Takes the engine over (open and new project).
    void SetEngine(std::unique_ptr<CDBEngine> engine);
    // Gives every table the engine (or none).
    void AttachTablesToEngine();
    const std::string& GetProjectPath() const { return m_projectPath; }
    // False (path unchanged) for a path longer than the platform allows.
    bool SetProjectPath(const std::string& path);

    // --- attachment storage of the project information
    void SetAttachmentsInProjectFile(bool inProjectFile);
    std::string GetAttachmentFolderName() const;
    void SetAttachmentFolderName(const std::string& name);

    // --- 'misc' items 1 and 2 (failures are thrown as 32-bit statuses)
    // Reads item 1 into the security object; a password stored as typed is
    // rewritten as a verifier at once when the file can be written.
    void LoadSecurity();
    // eraseOld: the stored image held a typed password, overwritten once replaced.
    void SaveSecurity(bool eraseOld = false);
    // Reads item 2 and takes its project value.
    void LoadProjectInfo();
    void SaveProjectInfo();

    // --- item 3 and the view settings
    void LoadSettings();
    void CreateSettings();
    void SaveSettings();
    void SetDefectListFilter(uint32_t filterId);
    void SetLastNameFirst(uint16_t flag);
    bool GetDoubleClickEdits();
    void SetDoubleClickEdits(bool flag);
    void SetReportFonts(const std::string& face1, uint16_t size1, const std::string& face2, uint16_t size2,
                        const std::string& face3, uint16_t size3);
    void GetReportFonts(std::string& face1, uint16_t& size1, std::string& face2, uint16_t& size2,
                        std::string& face3, uint16_t& size3) const;
    // Report kind 1 detail, 2 and 4 tabular, 3 list; others: no face, 10.
    void GetReportFont(uint16_t reportKind, std::string& face, uint16_t& size) const;
    const ListSettings& GetListSettings() const { return m_settings.list; }
    ListSettings& ListSettingsBlock() { return m_settings.list; }

    // --- item 4: mail import
    // Item 4 unreadable: nothing changes. A password found in the item
    // moves to the secret store and the item is rewritten without it.
    void LoadSettings2();
    // 0, or the first failure (the engine's status, or dbFileError when the
    // secret store refused the password).
    uint32_t SaveSettings2();
    void SetPrefString1(const std::string& server);
    void SetPrefString2(const std::string& account);
    void SetPrefString3(const std::string& password);
    const MailImportSettings& GetMailImport() const { return m_mail; }
    MailImportSettings& MailImport() { return m_mail; }
    // The secret store's name of this project's POP3 password.
    std::string POP3SecretName() const;

    // --- after the Options sheet: 0 or the first failure of the saves.
    uint32_t ApplyPreferences(bool redrawDefectList);

    // --- counters (items 5, 6, 7)
    uint32_t ReadCounter(uint32_t kind, uint32_t id, uint32_t& value);
    uint32_t WriteCounter(uint32_t kind, uint32_t id, uint32_t value);
    // The new import sequence number (0 with a failure status).
    DBStatus GetCounter6(uint32_t& value);

    // --- item 8
    const NumberingOptions& GetNumberingOptions() const { return m_numbering; }
    NumberingOptions& Numbering() { return m_numbering; }
    uint32_t SaveNumberingOptions();

    // --- owned parts
    CSecurity* GetSecurity() const { return m_security.get(); }
    CProjectInfo* GetProjectInfo() const { return m_projectInfo.get(); }
    CBroadcaster& GetBroadcaster() { return m_broadcaster; }
    uint32_t GetProjectValue() const { return m_projectValue; }
    void SetProjectValue(uint32_t value) { m_projectValue = value; }

    // Typed tables.
    CDefectTable* GetDefectTable() const { return m_defects.get(); }
    CUserTable* GetUserTable() const { return m_persons.get(); }
    CUserGroupTable* GetUserGroupTable() const { return m_groups.get(); }
    CSystemConfigList* GetConfigTable() const { return m_configs.get(); }
    CDBRecordList* GetFilterTable() const { return m_filters.get(); }
    CDBRecordList* GetReportTable() const { return m_reports.get(); }
    CTaskTable* GetTaskTable() const { return m_tasks.get(); }
    CFieldValueTable* GetListFieldTable(uint32_t kind) const;

    // --- list windows (the document refers to them, never owns them)
    IListWindow* GetListWindow(uint32_t listKind) const;
    // The window registers itself when it opens and clears itself (null)
    // when it closes.
    void SetListWindow(uint32_t listKind, IListWindow* window);

    // --- periodic work (the refresh and the imports use them)
    uint32_t m_refreshInterval = 0;     // seconds
    uint32_t m_nextRefresh = 0;         // seconds since 1904
    uint32_t m_pellmarInterval = 0;     // seconds, 0xFFFFFFFF never
    uint32_t m_nextPellmarCheck = 0;
    uint32_t m_mailCheckInterval = 0xFFFFFFFF;
    uint32_t m_nextMailCheck = 0;
    uint32_t m_timerWorkAllowed = 0;
    // The last table directory read from the file (multi-user refresh).
    dbfmt::Directory m_directorySnapshot;
    // Fixed by the contents reset and consulted by the record editors.
    uint32_t m_editorOptions[2] = {0, 1};

    // The mail check interval of an index (1 = 5 minutes ... 9 = 12 hours;
    // 10 and anything else: never).
    static uint32_t MailCheckSeconds(uint16_t index);

private:
    // Steps of the open (a failure is thrown as a 32-bit status).
    void OpenSteps(const std::string& path, const char* userName, const char* password, bool altDown);
    void UpgradeFormat(int16_t level);
    // Loads the list-field table, or adds it (filled with the defaults of
    // baseId when not 0) when the file lacks it; under the file lock.
    void EnsureFieldTable(uint32_t kind, uint16_t baseId, bool fillEmpty = false);
    void EnsureTable(uint32_t kind);
    // Adds the kind's table when the file lacks it (under the caller's file
    // lock); true when it did.
    bool AddTableIfMissing(uint32_t kind);
    void LoadTable(CDBRecordList* table, bool sort);
    void LoadSettingsOrCreate();
    void WriteMissingCounters();
    void ResaveDefects();
    void StartMailWork();
    void ReportFailure(uint32_t status);
    // Logs out of the file and drops the engine after a failed open.
    void DropEngine();
    void RecordWindowPositions();
    void CloseListWindows();
    void BuildNewProject(uint16_t mode);
    // Seconds since 1904, local time.
    static uint32_t Now();
    static uint32_t Later(uint32_t now, uint32_t interval);

    void AlertNewAssignment();
    void FlushPendingAlert();
    void AddLoadedRecord(uint32_t kind, CDBRecord* record);
    // What ReadRecordAgain tells of a record read again; wasMine: a defect
    // was assigned to the user before.
    void AnnounceRecordChanged(uint32_t kind, CDBRecord* record, bool wasMine);
    // The records of the table as the file's index names them: changes and
    // deletes whose message never came, and records a save brought back.
    void CatchUpTable(uint32_t kind, const std::function<void(const std::function<void()>&)>& guard);
    // Loads a record of the file this program does not hold (at: its
    // image's place, 0 when not known) and shows it, unless it is marked
    // deleted.
    void TakeInRecord(CDBRecordList& table, uint32_t kind, uint32_t id, uint32_t at);
    void RemoveRecord(CDBRecordList* table, uint32_t kind, CDBRecord* record);
    // The workbook table's side of the defect notifications.
    void TaskTableAddDefect(CDefect* defect);
    void TaskTableUpdateDefect(CDefect* defect);
    void TaskTableRemoveDefect(CDefect* defect);
    void RebuildDefectTasks();

    void ReadMiscItem(uint32_t id, std::vector<uint8_t>& data);
    // Replaces an item, or writes it with its id when missing.
    uint32_t ReplaceMiscItem(uint32_t id, const std::vector<uint8_t>& data);
    bool HasLoggedInUser() const;
    // The logged-in person in a multi-user project, or none.
    CUser* SettingsPerson();

    std::unique_ptr<CDBEngine> m_engine;
    // Hears every write of the tables (app/WriteGate.h).
    std::unique_ptr<CGovernedWriteWatch> m_writeWatch;
    std::unique_ptr<CDocumentCommands> m_commands;
    std::unique_ptr<CSecurity> m_security;
    std::unique_ptr<CProjectInfo> m_projectInfo;
    std::unique_ptr<CDefectTable> m_defects;
    std::unique_ptr<CUserTable> m_persons;
    std::unique_ptr<CUserGroupTable> m_groups;
    std::unique_ptr<CSystemConfigList> m_configs;
    std::unique_ptr<CDBRecordList> m_filters;
    std::unique_ptr<CDBRecordList> m_reports;
    std::unique_ptr<CTaskTable> m_tasks;
    std::unique_ptr<CFieldValueTable> m_listFields[kListFieldKindCount];
    std::string m_projectPath;
    std::string m_recoveredProject;
    uint32_t m_failure = 0;  // the last failure told (ReportFailure)
    uint32_t m_projectValue = 0;
    ListReportSettings m_settings;
    MailImportSettings m_mail;
    NumberingOptions m_numbering;
    CBroadcaster m_broadcaster;
    RecordFreeing m_freeingCause = RecordFreeing::deletedHere;
    IListWindow* m_listWindows[8] = {};
    // List kinds in the order their windows opened (the stack's fallback).
    std::vector<uint32_t> m_windowOrder;
    uint32_t m_lastTimerFailure = 0;
    int m_refreshDepth = 0;
    bool m_alertPending = false;
    bool m_loginDeletedPending = false;  // told once the look is done
    bool m_changeUnseen = false;
    // Records of the file that the refresh found marked deleted and left
    // out, by kind and id (high and low word), with the image's place: the
    // same image is not read again, another one (a save that brought the
    // record back) is.
    std::unordered_map<uint64_t, uint32_t> m_deletedSeen;
    // The sender of the last message about a record, by kind and id.
    std::unordered_map<uint64_t, uint32_t> m_changedBy;
    // A defect was added, changed or removed since the count was shown.
    bool m_assignedStale = false;
    bool m_personCountsStale = false;
    // The limits the windows were last filled under.
    struct UserLimits {
        std::vector<uint8_t> permissions;
        uint32_t user = 0, group = 0, filter = 0, filterStoredAt = 0, filterStamp = 0;
        bool ownOnly = false, filterGone = false;
        bool operator==(const UserLimits&) const = default;
    };
    UserLimits CurrentUserLimits() const;
    // The list windows the logged-in user may no longer see close.
    void CloseDeniedListWindows();
    // The list windows the last change of limits closed, told once.
    void TellClosedLists();
    std::vector<uint32_t> m_listsClosedUntold;
    UserLimits m_limits;
    bool m_limitsStale = false;
    uint32_t m_limitsGeneration = 0;
    uint32_t m_closedCopiesTold = 0;  // the generation whose closed copies were told of
    uint32_t m_shownAssigned = kNever;  // kNever: not shown since the log-on
};
